// The control device "\Device\UmoAUD": the idle power-down settings, changed from user mode.
#include "mirrow/driver/ctldev.h"

#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/pmtimer.h"

// Answers each request to the control device on the spot and completes its IRP with no data
// returned. The power-down and timer requests check their input, then change the settings under
// gPowerMutex, so two callers cannot interleave. Major functions other than device control succeed
// without doing anything.
NTSTATUS DispatchControlDevice(PIRP Irp) {
    Irp->IoStatus.Status = STATUS_SUCCESS;
    Irp->IoStatus.Information = 0;
    PIO_STACK_LOCATION stack = IoGetCurrentIrpStackLocation(Irp);
    if (stack->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        const ULONG length = stack->Parameters.DeviceIoControl.InputBufferLength;
        const ULONG* input = static_cast<const ULONG*>(Irp->SystemBuffer);
        switch (stack->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_UMOAUD_POWERDOWN_CONTROL:
            // Three ULONGs, 12 bytes, are read below; a shorter or absent buffer is turned away
            // before the mutex is taken.
            if (length < 3 * sizeof(ULONG) || !input) {
                Irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
                break;
            }
            KeWaitForSingleObject(&gPowerMutex, Executive, KernelMode, FALSE, nullptr);
            SetPowerDownControl(input[0], input[1] != 0, input[2] != 0);
            KeReleaseMutex(&gPowerMutex, FALSE);
            break;
        case IOCTL_UMOAUD_TIMER_CONTROL:
            if (length < sizeof(ULONG) || !input) {
                Irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
                break;
            }
            KeWaitForSingleObject(&gPowerMutex, Executive, KernelMode, FALSE, nullptr);
            SetPmTimer(input[0] != 0);
            KeReleaseMutex(&gPowerMutex, FALSE);
            break;
        case IOCTL_UMOAUD_NOP:
            break;
        default:
            Irp->IoStatus.Status = STATUS_INVALID_PARAMETER;
        }
    }
    // Copied first, because the IRP may already be freed once IoCompleteRequest returns.
    NTSTATUS status = Irp->IoStatus.Status;
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    return status;
}
