// DirectDraw's overlay callbacks: UpdateOverlay, SetOverlayPosition and the flip of an overlay chain.
#include "gastrel/ddraw/overlay.h"
#include "gastrel/video/vl.h"

// Carries DirectDraw's overlay requests to the engine and reports the outcome in ddRVal. An update
// checks the request, acquires the hardware if the surface is not yet the current overlay, sets
// the keys, stores rectangles and flags in the PDEV, then shows and places the surface under the
// update lock. A move and a flip work from that stored state: the move keeps the destination's
// size, the flip keeps the clipped rectangles. ppdev->pchOverlay names the surface that holds the
// scaler, and update, move and flip compare their own surface with it.
DWORD APIENTRY DdUpdateOverlay(DD_UPDATEOVERLAYDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdUpdateOverlay") || !lpData->lpDDSrcSurface) {
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    DD_SURFACE_LOCAL* lclSrc = lpData->lpDDSrcSurface;
    RECTL rSrc = lpData->rSrc, rDest = lpData->rDest;
    ppdev->fpOvPrevious = 0;
    ppdev->ulOvSrcHeight = lclSrc->lpGbl->wHeight;
    ppdev->ulOvFourCC = (lclSrc->lpGbl->ddpfSurface.dwFlags & DDPF_FOURCC) ? lclSrc->lpGbl->ddpfSurface.dwFourCC : 0;
    CH* pchSrc = pchOfSurface(ppdev, lclSrc);
    if (lpData->dwFlags & DDOVER_HIDE) {
        if (!pchSrc) vDebugPrint(DL_FAIL, "DdUpdateOverlay - Null pCHSrc");
        // Hiding a surface that is not the current overlay returns DD_OK and leaves the screen
        // alone. For the current one the scaler is switched off first and the miniport's grant is
        // given back after it.
        if ((ppdev->flStatus & STAT_OVERLAY_SHOWN) && pchSrc && pchSrc == ppdev->pchOverlay) {
            vOVShow(ppdev, pchSrc, FALSE);
            vOVReleaseOverlay(ppdev);
        }
        return DDHAL_DRIVER_HANDLED;
    }
    if (!pchSrc) {
        vDebugPrint(DL_FAIL, "DdUpdateOverlay - Null pCHSrc");
        lpData->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    if (pchSrc->ulColorFormat == 5) {
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return DDHAL_DRIVER_HANDLED;
    }
    // The rectangles come from the caller: a source outside the surface, or either one empty, has no
    // scaling to program.
    if (rSrc.left < 0 || rSrc.top < 0 || rSrc.right <= rSrc.left || rSrc.bottom <= rSrc.top || static_cast<ULONG>(rSrc.right) > pchSrc->cx ||
        static_cast<ULONG>(rSrc.bottom) > pchSrc->cy || rDest.right <= rDest.left || rDest.bottom <= rDest.top ||
        rDest.right - rDest.left > 0x7FFF || rDest.bottom - rDest.top > 0x7FFF) {
        lpData->ddRVal = DDERR_INVALIDRECT;
        return DDHAL_DRIVER_HANDLED;
    }
    CH* pchDst = pchOrPrimary(ppdev, lpData->lpDDDestSurface);
    if (pchSrc != ppdev->pchOverlay) {
        // Without DDOVER_SHOW an update of a surface that is not the overlay ends here with DD_OK.
        // With it, bOVAcquireOverlay refuses while another overlay is shown, so that one must be
        // hidden first.
        if (!(lpData->dwFlags & DDOVER_SHOW)) return DDHAL_DRIVER_HANDLED;
        if (!bOVAcquireOverlay(ppdev, pchSrc)) {
            vDebugPrint(0x10000020, "Some other Overlay is already visible");
            vDebugPrint(0x10000020, "or not enough bandwidth");
            lpData->ddRVal = DDERR_OUTOFCAPS;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    if (lpData->dwFlags & (DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE)) {
        const DDCOLORKEY& key = (lpData->dwFlags & DDOVER_KEYSRCOVERRIDE) ? lpData->overlayFX.dckSrcColorkey : lclSrc->ddckCKSrcOverlay;
        // vOVShow reads bOvSrcKey when it builds OV_SCALE_CNTL, and the accumulator phases depend
        // on it too, so the key is settled before the show below.
        ppdev->bOvSrcKey = TRUE;
        vOVSetSrcColorkey(ppdev, pchSrc, key.dwColorSpaceLowValue);
    } else {
        ppdev->bOvSrcKey = FALSE;
    }
    vOVSrcColorkey(ppdev, ppdev->bOvSrcKey);
    const BOOL bDstKey = (lpData->dwFlags & (DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE)) != 0;
    if (bDstKey) {
        const DDCOLORKEY& key = (lpData->dwFlags & DDOVER_KEYDESTOVERRIDE) || !lpData->lpDDDestSurface
                                    ? lpData->overlayFX.dckDestColorkey
                                    : lpData->lpDDDestSurface->ddckCKDestOverlay;
        vOVSetDstColorkey(ppdev, pchDst, key.dwColorSpaceLowValue);
    }
    vOVDstColorkey(ppdev, bDstKey);
    // vOVPanViewport moves this rectangle but takes its width and height from here, so it must be
    // stored before the placement.
    ppdev->rclOvDst = rDest;
    ppdev->rclOvSrc = rSrc;
    // Only a video port flips an overlay by itself: asked of another surface, the flips stay the caller's.
    const BOOL bPortSurface = (lclSrc->ddsCaps.dwCaps & DDSCAPS_VIDEOPORT) != 0;
    ppdev->flOvFlags = bPortSurface ? lpData->dwFlags : lpData->dwFlags & ~DDOVER_AUTOFLIP;
    if (bIsMcFourCC(lclSrc->lpGbl->ddpfSurface) && !(ppdev->flMiniportCaps & MPCAPS_NO_DECODER)) {
        vDebugPrint(0x10000020, "rSrc %ld, %ld, %ld, %ld", rSrc.left, rSrc.top, rSrc.right, rSrc.bottom);
        vVLAdjustOverlayUpdate(lpData);
        ppdev->rclOvSrc = rSrc = lpData->rSrc;
    }
    vOVFlipSetup(ppdev, lclSrc, (ppdev->flOvFlags & DDOVER_AUTOFLIP) != 0);
    vOVAtomicUpdateLock(ppdev);
    // The show sets STAT_OVERLAY_SHOWN, without which vOVPanViewport returns at once, hence this
    // order.
    vOVShow(ppdev, pchSrc, TRUE);
    vOVPanViewport(ppdev, pchSrc, rDest.left, rDest.top, 0);
    vOVAtomicUpdateUnlock(ppdev);
    if (ppdev->ulOvFourCC == fcc('I', 'M', 'C', '4') || ppdev->ulOvFourCC == fcc('Y', 'V', '1', '2')) vVLSetOverlayRects(&rDest, &rSrc, 0, 0, 0);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdSetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdSetOverlayPosition")) return DDHAL_DRIVER_HANDLED;
    CH* pch = pchOfSurface(ppdev, lpData->lpDDSrcSurface);
    if (!pch) {
        lpData->ddRVal = DDERR_EXCEPTION;
        return DDHAL_DRIVER_HANDLED;
    }
    if (pch == ppdev->pchOverlay) vOVPanViewport(ppdev, pch, lpData->lXPos, lpData->lYPos, 0);
    return DDHAL_DRIVER_HANDLED;
}

DWORD dwDdFlipOverlay(PDEV* ppdev, DD_FLIPDATA* lpData) {
    CH* pchCurr = pchOfSurface(ppdev, lpData->lpSurfCurr);
    CH* pchTarg = pchOfSurface(ppdev, lpData->lpSurfTarg);
    if (!pchCurr || !pchTarg) {
        vDebugPrint(DL_FAIL, !pchCurr ? "DdFlip: Invalid Current Cache Handle" : "DdFlip: Invalid Target Cache Handle");
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    // Bit 0x4 picks the field: vOVAtomicPosition can start a line lower for it, and vOVAtomicFlip
    // copies it into the flip register under bob.
    ppdev->flOvField = lpData->dwFlags;
    if (ppdev->pchOverlay && ppdev->pchOverlay != pchCurr) {
        lpData->ddRVal = DDERR_OUTOFCAPS;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    // The callback does not wait: while the last flip is pending the caller gets
    // DDERR_WASSTILLDRAWING and has to ask again.
    if (bOVAtomicUpdatePending(ppdev)) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // Once shown, pchTarg becomes the current overlay here, so the next flip must name it as
    // lpSurfCurr or be turned away above.
    vOVAtomicFlipSurface(ppdev, pchTarg, pchCurr);
    ppdev->fpOvPrevious = lpData->lpSurfCurr->lpGbl->fpVidMem;
    vDebugPrint(0x10000020, "Exit DDFlip");
    return DDHAL_DRIVER_HANDLED;
}
