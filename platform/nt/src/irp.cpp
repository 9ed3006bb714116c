// Completion of I/O request packets.
#include "internal.h"
#include "nt/irp.h"

// The first completion wins: a second one is reported and leaves the stored priority boost
// unchanged.
VOID NTAPI IoCompleteRequest(PIRP irp, CHAR priority_boost) {
    if (irp->Completed) {
        plat::nt::detail::report_kernel_error("IoCompleteRequest: request completed twice");
        return;
    }
    irp->Completed = TRUE;
    irp->PriorityBoost = priority_boost;
}
