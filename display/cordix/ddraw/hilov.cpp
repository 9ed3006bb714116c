// The HIL's overlay services: the video library drives the overlay's plane offsets and source.
#include "cordix/ddraw/hil.h"
#include "cordix/ddraw/overlay.h"

VOID vDdHilSetOverlayOwner(PDEV* ppdev, ULONG ulValue) { povOf(ppdev)->bLibrary = ulValue == 1; }

VOID vDdHilFlipOverlay(PDEV* ppdev, ULONG ulY, ULONG ulU, ULONG ulV, DWORD dwFlipFlags, DWORD dwUpdateFlags) {
    OVSTATE* pov = povOf(ppdev);
    pov->dwOverFlags &= ~(DDOVER_BOB | DDOVER_INTERLEAVED);
    pov->dwFlipFlags &= ~(DDFLIP_EVEN | DDFLIP_ODD);
    ULONG aul[3] = {ulY & ~15u, ulU & ~15u, ulV & ~15u};
    // The odd field starts one line lower.
    if (((dwUpdateFlags & DDOVER_AUTOFLIP) || !pov->bLibBob) && (dwFlipFlags & DDFLIP_ODD) &&
        (ppdev->flStatus & STAT_OV_ENABLED) && pov->pch)
        for (ULONG& ul : aul) ul += pov->pch->lPitch;
    for (ULONG i = 0; i < 3; ++i) pov->aulLibPlane[i] = aul[i];
    pov->dwFlipFlags |= dwFlipFlags;
    pov->dwOverFlags |= dwUpdateFlags;
    if (pov->pch) vOVOverlayFlip(ppdev, pov->pch);
}

VOID vDdHilSetOverlaySource(PDEV* ppdev, LONG lLeft, LONG lRight, LONG lTop, LONG lBottom) {
    OVSTATE* pov = povOf(ppdev);
    pov->rclSrc = {lLeft, lTop, lRight, lBottom};
    if (pov->pch) pov->rclSrc = rclOVClipSource(pov->pch, pov->rclSrc);
    if (pov->pch) vOVPanViewport(ppdev, pov->pch, pov->rclDst.left, pov->rclDst.top, 0);
}

BOOL ulDdHilGetEcpShift(PDEV* ppdev, ULONG* pul) {
    *pul = povOf(ppdev)->ulEcpShift;
    return TRUE;
}
