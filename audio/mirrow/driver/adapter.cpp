// Driver entry, device addition and the dispatch hooks the driver puts in front of the port class.
#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/ctldev.h"
#include "mirrow/driver/gamechild.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/startup.h"
#include "mirrow/driver/topology.h"
#include "mirrow/driver/wavemini.h"

MINIPORT_CREATORS MiniportCreators = {CreateUmo740Topology, CreateUmo740Wave};

NTSTATUS DriverEntry(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath) {
    PAGED_CODE();
    NTSTATUS status = PcInitializeAdapterDriver(DriverObject, RegistryPath, AddDevice);
    // Without the port class there is no driver to run: the failure is the load's result.
    if (!NT_SUCCESS(status)) return status;
    DriverObject->MajorFunction[IRP_MJ_CREATE] = DispatchCreateClose;
    DriverObject->MajorFunction[IRP_MJ_CLOSE] = DispatchCreateClose;
    DriverObject->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = DispatchCreateClose;
    DriverObject->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchIoControl;
    DriverObject->MajorFunction[IRP_MJ_PNP] = Game_Pnp;
    DriverObject->MajorFunction[IRP_MJ_POWER] = Game_Power;

    ReadStraps();
    status = ReadParameters(RegistryPath);
    if (!NT_SUCCESS(status)) return status;
    if (ModelType == kModelTypeWaits) {
        LARGE_INTEGER wait;
        wait.QuadPart = -30000000LL;
        KeDelayExecutionThread(KernelMode, FALSE, &wait);
    }
    gDriverObject = DriverObject;
    if (IoIsWdmVersionAvailable(1, 0x10))
        gwWdmVersion = 0xA500;
    else if (IoIsWdmVersionAvailable(1, 5))
        gwWdmVersion = 0x9A00;
    else if (IoIsWdmVersionAvailable(1, 0))
        gwWdmVersion = 0x9800;
    else
        gwWdmVersion = 0;
    return STATUS_SUCCESS;
}

NTSTATUS AddDevice(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT PhysicalDeviceObject) {
    PAGED_CODE();
    if (gModemInfo.EnumModem && !PellatModemDevObj) {
        UNICODE_STRING name;
        RtlInitUnicodeString(&name, u"\\Device\\UmoSoftModem");
        PDEVICE_OBJECT device = nullptr;
        if (NT_SUCCESS(IoCreateDevice(DriverObject, sizeof(PDEVICE_OBJECT), &name, FILE_DEVICE_UNKNOWN, 0, FALSE,
                                      &device))) {
            device->Flags |= DO_BUFFERED_IO;
            device->Flags &= ~DO_DEVICE_INITIALIZING;
            *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension) = PhysicalDeviceObject;
            PellatModemDevObj = device;
        }
    }
    return PcAddAdapterDevice(DriverObject, PhysicalDeviceObject, StartDevice, 4, 256);
}

NTSTATUS DispatchCreateClose(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    if (DeviceObject == PellatModemDevObj || DeviceObject == TimerDevObj || DeviceTag(DeviceObject) == kChildDeviceTag) {
        Irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    return PcDispatchIrp(DeviceObject, Irp);
}

NTSTATUS DispatchIoControl(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    PAGED_CODE();
    if (PellatModemDevObj && DeviceObject == PellatModemDevObj) return SoftModemDeviceControl(Irp);
    if (TimerDevObj && DeviceObject == TimerDevObj) return DispatchControlDevice(Irp);
    if (DeviceTag(DeviceObject) == kChildDeviceTag) {
        Irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(Irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    return PcDispatchIrp(DeviceObject, Irp);
}
