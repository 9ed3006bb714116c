// The later parts' places, answered as the device does without them.
#include "mirrow/driver/seams.h"

#include "mirrow/driver/adptcomm.h"

BOOLEAN GamePortChildExists() { return FALSE; }

NTSTATUS Game_Pnp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    // Removal of the audio device takes the adapter's control device and its link with it.
    if (IoGetCurrentIrpStackLocation(Irp)->MinorFunction == IRP_MN_REMOVE_DEVICE && TimerDevObj) {
        IoDeleteSymbolicLink(&gControlLinkName);
        IoDeleteDevice(TimerDevObj);
        TimerDevObj = nullptr;
    }
    return PcDispatchIrp(DeviceObject, Irp);
}

NTSTATUS Game_Power(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return PcDispatchIrp(DeviceObject, Irp); }

BOOLEAN SoftModemLinkActive() { return FALSE; }
void SoftModemResume() {}
void SoftModemPowerDown() {}
void SoftModemPowerDownDaa() {}
void SetModemPciBits() {}
NTSTATUS GetModemLinkInterface(PVOID) { return STATUS_NOT_SUPPORTED; }

