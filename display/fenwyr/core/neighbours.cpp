// What the driver's core needs of its pointer, video, panel and Direct3D code. Until those exist the
// device answers as one without a hardware pointer, DirectDraw, overlay, panel expansion or
// Direct3D contexts.
#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

BOOL bEnablePointer(PDEV* ppdev) {
    vResetPointer(ppdev, 0);
    return TRUE;
}

VOID vResetPointer(PDEV* ppdev, ULONG) {
    if (ppdev->pMiniportWords) ppdev->pMiniportWords[0] = ppdev->pMiniportWords[1] = 0;
}

BOOL bEnableVideoHardware(PDEV*) { return TRUE; }

VOID vVideoSuspendResume(PDEV* ppdev, ULONG fl) {
    ppdev->jQueuedBlits = 0;
    if (fl == 0 && vFifoReserve(ppdev, 2)) {
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_ENGINE_LOAD | 0xBB);
        vFifoWriteDword(ppdev->pulFifo, 4, 0);
    }
}

ULONG ulPanelExpansion(PDEV*, ULONG) { return 0; }

VOID vD3DInvalidateContexts(PDEV* ppdev, ULONG) { ppdev->pShared->pvD3DContext = nullptr; }

// ---- entry points of the pointer and DirectDraw code
VOID APIENTRY DrvMovePointer(SURFOBJ*, LONG, LONG, RECTL*) {}

ULONG APIENTRY DrvSetPointerShape(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG, RECTL*, FLONG) {
    return SPS_DECLINE;
}

BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV, DD_HALINFO*, DWORD*, VIDEOMEMORY*, DWORD*, DWORD*) { return FALSE; }
BOOL APIENTRY DrvEnableDirectDraw(DHPDEV, DD_CALLBACKS*, DD_SURFACECALLBACKS*, DD_PALETTECALLBACKS*) { return FALSE; }
VOID APIENTRY DrvDisableDirectDraw(DHPDEV) {}
