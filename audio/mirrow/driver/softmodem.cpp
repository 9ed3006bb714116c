// The soft-modem side device's request for the AC-link interface table. The table goes to an
// address the caller puts in the buffer, so only a kernel-mode caller is served.
#include "mirrow/driver/ctldev.h"
#include "mirrow/driver/modemlink.h"

NTSTATUS SoftModemDeviceControl(PIRP Irp) {
    Irp->IoStatus.Status = STATUS_SUCCESS;
    Irp->IoStatus.Information = 0;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        const auto& p = stack->Parameters.DeviceIoControl;
        if (p.IoControlCode != IOCTL_SOFTMODEM_GET_INTERFACE || Irp->RequestorMode != KernelMode ||
            p.InputBufferLength < sizeof(ULONG) || p.OutputBufferLength < sizeof(ULONG) || !Irp->SystemBuffer) {
            Irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        } else {
            auto* table = *static_cast<ModemLinkInterface**>(Irp->SystemBuffer);
            Irp->IoStatus.Status = GetModemLinkInterface(table);
            if (NT_SUCCESS(Irp->IoStatus.Status)) {
                *static_cast<ULONG*>(Irp->SystemBuffer) = 0;
                Irp->IoStatus.Information = sizeof(ULONG);
            }
        }
    }
    NTSTATUS status = Irp->IoStatus.Status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}
