// State of the miniport outside the mode manager, kept in the extension's last group: the layer's
// operating-system services record and the shared buffers.
#pragma once

#include "hollin/hal/oshost.h"
#include "hollin/miniport/src/dx.h"
#include "hollin/miniport/src/extension.h"
#include "hollin/miniport/src/grab.h"
#include "hollin/miniport/src/handouts.h"
#include "hollin/miniport/src/hooks.h"

typedef struct _ZAN_OTHER_STATE {
    HALOSHOST Host;
    PVOID pSoftTrapData;         // BM_SOFTTRAPDATA
    ULONG ulCommonPhysical;      // bus addresses of the two blocks (below 4 GB)
    ULONG ulSoftTrapPhysical;
    BOOLEAN bReservedAllocated;
    UCHAR aucPad[3];
    ULONG aulReserved[2];        // words 2 and 3 of the reserved buffer
    ZAN_HANDOUT Handouts[ZAN_HANDOUTS];
    struct _ZAN_BUFFER* pBuffers;       // the shared-buffer list
    struct _VP_DMA_ADAPTER* pDmaAdapter;  // made on the first PCI buffer, kept for the driver's life
    ZAN_GRAB_STATE Grab;
    ZAN_HOOK_STATE Hooks;
    // The notification routine a kernel client registered, with its context; none: nullptr.
    PZAN_NOTIFY_CALLBACK pfnNotify;
    PVOID pvNotifyContext;
    ZAN_DX_STATE Dx;
    ULONG ulInterruptCount;  // soft traps and retraces served
    struct _ZAN_VGA_STATE* pVga;  // with VGA emulation on: the VGA side's state (pool)
} ZAN_OTHER_STATE, *PZAN_OTHER_STATE;
static_assert(sizeof(ZAN_OTHER_STATE) <= ZAN_OTHER_STATE_SIZE);

inline PZAN_OTHER_STATE ZanOtherState(PZAN_DEVICE_EXTENSION pExt) {
    return reinterpret_cast<PZAN_OTHER_STATE>(pExt->aucOtherState);
}
