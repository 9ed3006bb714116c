// What the driver's core needs of its video and Direct3D code. Until those exist the device answers
// as one without DirectDraw, overlay or Direct3D contexts.
#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

BOOL bEnableVideoHardware(PDEV*) { return TRUE; }

VOID vVideoSuspendResume(PDEV* ppdev, ULONG fl) {
    ppdev->jQueuedBlits = 0;
    if (fl == 0 && vFifoReserve(ppdev, 2)) {
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_ENGINE_LOAD | 0xBB);
        vFifoWriteDword(ppdev->pulFifo, 4, 0);
    }
}

VOID vD3DInvalidateContexts(PDEV* ppdev, ULONG) { ppdev->pShared->pvD3DContext = nullptr; }

// ---- entry points of the DirectDraw code
BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV, DD_HALINFO*, DWORD*, VIDEOMEMORY*, DWORD*, DWORD*) { return FALSE; }
BOOL APIENTRY DrvEnableDirectDraw(DHPDEV, DD_CALLBACKS*, DD_SURFACECALLBACKS*, DD_PALETTECALLBACKS*) { return FALSE; }
VOID APIENTRY DrvDisableDirectDraw(DHPDEV) {}
