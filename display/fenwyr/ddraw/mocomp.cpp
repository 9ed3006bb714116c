// What remains of motion compensation on this device: the surface a flip or an overlay update put on
// screen is recorded, and the engine's status tells whether it still draws.
#include "fenwyr/ddraw/ddraw.h"

BOOL bMoCompTrackSurface(PDEV* ppdev, PVOID psurf) {
    ppdev->psurfMoCompShown = psurf;
    // No motion-compensation context is ever opened, so nothing further is handed on.
    return TRUE;
}

BOOL bEngineBusy(PDEV* ppdev) { return (ulReadReg(ppdev, REG_STATUS) & STATUS_IDLE) != STATUS_IDLE; }
