// DdUpdateOverlay, DdSetOverlayPosition and the overlay part of DdFlip, with the reservation of the
// overlay and its bandwidth from the miniport.
#include <algorithm>

#include "cordix/core/miniport.h"
#include "cordix/ddraw/overlay.h"
#include "cordix/video/subpic.h"
#include "cordix/ddraw/surface.h"

namespace {

constexpr ULONG kReserveOverlay = 0x232100, kReleaseOverlay = 0x232104;

PDEV* ppdevOf(DD_DIRECTDRAW_GLOBAL* lpDD) { return static_cast<PDEV*>(lpDD->dhpdev); }

// The miniport's code for the format it reserves bandwidth for; 0 for a format it is not told about.
ULONG ulReserveFormat(ULONG ulDatatype) {
    switch (ulDatatype) {
    case 3:
    case 4: return 7;
    case 6: return 8;
    case 9: return 5;
    case 10: return 3;
    case 11: return 1;
    case 12: return 2;
    default: return 0;
    }
}

}  // namespace

// Answers FALSE both when an overlay is already enabled and when the miniport refuses the
// bandwidth; DdUpdateOverlay turns either into DDERR_OUTOFCAPS. A format without a miniport code
// succeeds with no request made.
BOOL bDdReserveOverlay(PDEV* ppdev, CH* pch) {
    if (ppdev->flStatus & STAT_OV_ENABLED) return FALSE;
    const ULONG ulFormat = ulReserveFormat(pch->ulDatatype);
    if (!ulFormat) return TRUE;
    ULONG aulIn[3] = {pch->lPitch, pch->cy, ulFormat};
    return bMiniportRequest(ppdev->hDriver, kReserveOverlay, aulIn, sizeof aulIn, nullptr, 0);
}

// Hands back the result of EngDeviceIoControl, where zero means success, the opposite sense of
// bDdReserveOverlay.
ULONG ulDdReleaseOverlay(PDEV* ppdev) {
    DWORD cbReturned = 0;
    return EngDeviceIoControl(ppdev->hDriver, kReleaseOverlay, nullptr, 0, nullptr, 0, &cbReturned);
}

// Handles hide first, then checks and reserves, stores the new state in OVSTATE, and last programs
// the chip under the atomic lock. Each return is DDHAL_DRIVER_HANDLED, with the outcome in ddRVal.
DWORD APIENTRY DdUpdateOverlay(DD_UPDATEOVERLAYDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    vDebugPrint(DL_ENTRY, "DdUpdateOverlay - ENTRY");
    OVSTATE* pov = povOf(ppdev);
    DD_SURFACE_LOCAL* lcl = lpData->lpDDSrcSurface;
    CH* pch = pchOfSurface(lcl);
    const DWORD fl = lpData->dwFlags;
    lpData->ddRVal = DD_OK;
    // Forgets the surface left by the last flip, so bDdOverlayShowsMemory no longer holds up a
    // lock on it.
    pov->fpMemory = 0;
    // The subtraction is done in 64 bits so that extreme coordinates cannot overflow, and an
    // upside-down rectangle counts as 0 lines.
    pov->cSourceLines = static_cast<ULONG>(std::max<LONGLONG>(static_cast<LONGLONG>(lpData->rSrc.bottom) - lpData->rSrc.top, 0));
    const DDPIXELFORMAT& pf = lcl->lpGbl->ddpfSurface;
    pov->dwFourCC = (pf.dwFlags & DDPF_FOURCC) ? pf.dwFourCC : 0;
    const BOOL bOurs = pch && pch == pov->pch;
    if (fl & DDOVER_HIDE) {
        // Hiding a surface the overlay does not show succeeds without touching the chip. Otherwise
        // the overlay goes off before its bandwidth is given back.
        if ((ppdev->flStatus & STAT_OV_ENABLED) && bOurs) {
            vOVShow(ppdev, pch, FALSE);
            ulDdReleaseOverlay(ppdev);
        }
        return DDHAL_DRIVER_HANDLED;
    }
    if (!pch) {
        CDX_ASSERT(FALSE, "DdUpdateOverlay - Null pCHSrc");
        lpData->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    if (pch->ulDatatype == 5) {
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!bOurs) {
        // Without DDOVER_SHOW, an update for a surface not on the overlay is accepted and ignored.
        // A surface already shown skips this block and keeps its reservation.
        if (!(fl & DDOVER_SHOW)) return DDHAL_DRIVER_HANDLED;
        if (!bDdReserveOverlay(ppdev, pch)) {
            vDebugPrint(DL_DECISION, "Some other Overlay is already visible");
            vDebugPrint(DL_DECISION, "or not enough bandwidth");
            lpData->ddRVal = DDERR_OUTOFCAPS;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    if (fl & (DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE)) {
        // The override flag takes the key from the call, otherwise from the source surface. Just
        // the low value is used, so a key range shrinks to one colour.
        const DDCOLORKEY& key = (fl & DDOVER_KEYSRCOVERRIDE) ? lpData->overlayFX.dckSrcColorkey : lcl->ddckCKSrcOverlay;
        vOVSetSrcColorkey(ppdev, pch, key.dwColorSpaceLowValue);
        // Must be set before vOVShow, which reads it to set up keying for the YUV formats.
        pov->bSrcKey = TRUE;
        vOVSrcColorkey(ppdev, pch, TRUE);
    } else {
        pov->bSrcKey = FALSE;
        vOVSrcColorkey(ppdev, pch, FALSE);
    }
    CH* pchDest = pchOrPrimary(ppdev, lpData->lpDDDestSurface);
    if (fl & (DDOVER_KEYDEST | DDOVER_KEYDESTOVERRIDE)) {
        // Without a destination surface there is no stored key to read, so the one in the call is
        // used.
        const DDCOLORKEY& key = (fl & DDOVER_KEYDESTOVERRIDE) || !lpData->lpDDDestSurface
                                    ? lpData->overlayFX.dckDestColorkey
                                    : lpData->lpDDDestSurface->ddckCKDestOverlay;
        vOVSetDstColorkey(ppdev, pchDest, key.dwColorSpaceLowValue);
        vOVDstColorkey(ppdev, pchDest, TRUE);
    } else {
        vOVDstColorkey(ppdev, pchDest, FALSE);
    }
    // These fields must be filled before the calls below: vOVFlipSetup reads the flags, and
    // vOVPanViewport takes the destination's size and the source rectangle from here.
    pov->rclDst = lpData->rDest;
    pov->rclSrc = rclOVClipSource(pch, lpData->rSrc);
    pov->dwOverFlags = fl;
    if (pov->dwFourCC == MAKEFOURCC('I', 'M', 'C', '4') || pov->dwFourCC == MAKEFOURCC('Y', 'V', '1', '2'))
        vSubpicOverlayUpdate(ppdev, lpData->rSrc, lpData->rDest);
    vOVFlipSetup(ppdev, lcl, (fl & DDOVER_AUTOFLIP) && (lcl->ddsCaps.dwCaps & DDSCAPS_VIDEOPORT));
    vOVAtomicUpdateLock(ppdev);
    // The show comes before the pan, since vOVPanViewport returns at once while the overlay is not
    // enabled. Both sit inside one lock so that they reach the screen together.
    vOVShow(ppdev, pch, TRUE);
    vOVPanViewport(ppdev, pch, lpData->rDest.left, lpData->rDest.top, 0);
    vOVAtomicUpdateUnlock(ppdev);
    vDebugPrint(DL_ENTRY, "DdUpdateOverlay - EXIT");
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdSetOverlayPosition(DD_SETOVERLAYPOSITIONDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    CH* pch = pchOfSurface(lpData->lpDDSrcSurface);
    if (!pch) {
        lpData->ddRVal = DDERR_EXCEPTION;
        return DDHAL_DRIVER_HANDLED;
    }
    // The position of a surface not on the overlay is not remembered; the call still reports
    // success. The pan keeps the size stored by the last update.
    if (pch == povOf(ppdev)->pch) {
        vOVAtomicUpdateLock(ppdev);
        vOVPanViewport(ppdev, pch, lpData->lXPos, lpData->lYPos, 0);
        vOVAtomicUpdateUnlock(ppdev);
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD ulDdFlipOverlay(PDEV* ppdev, DD_FLIPDATA* lpData) {
    OVSTATE* pov = povOf(ppdev);
    CH* pchCurrent = pchOfSurface(lpData->lpSurfCurr);
    CH* pchTarget = pchOfSurface(lpData->lpSurfTarg);
    CDX_ASSERT(pchCurrent, "DdFlip: Invalid Current Cache Handle");
    CDX_ASSERT(pchTarget, "DdFlip: Invalid Target Cache Handle");
    if (!pchCurrent || !pchTarget) {
        lpData->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    // Kept for vOVAtomicFlip, which picks the field to show from the even and odd flags.
    pov->dwFlipFlags = lpData->dwFlags;
    // An overlay busy with another surface refuses the flip; with no surface shown the flip goes
    // on and pov->pch stays null.
    if (pov->pch && pov->pch != pchCurrent) {
        lpData->ddRVal = DDERR_OUTOFCAPS;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    if (bOVAtomicUpdatePending(ppdev)) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // The target becomes the surface the overlay shows; the current one stays on screen until the
    // hardware takes the flip.
    if (pov->pch) pov->pch = pchTarget;
    vOVOverlayFlip(ppdev, pchTarget);
    // Remembers the surface being left, as it may be scanned out until the flip is taken. Until
    // then bDdOverlayShowsMemory makes DdLock answer DDERR_WASSTILLDRAWING for it.
    pov->fpMemory = lpData->lpSurfCurr->lpGbl->fpVidMem;
    lpData->ddRVal = DD_OK;
    vDebugPrint(DL_ENTRY, "Exit DDFlip");
    return DDHAL_DRIVER_HANDLED;
}

BOOL bDdOverlayShowsMemory(PDEV* ppdev, DD_SURFACE_LOCAL* lcl) {
    if (!ppdev->pDirectDraw || !lcl || !lcl->lpGbl || !(lcl->ddsCaps.dwCaps & (DDSCAPS_OVERLAY | DDSCAPS_VIDEOPORT)))
        return FALSE;
    const OVSTATE* pov = povOf(ppdev);
    // A zero fpMemory means no flip is remembered, so a surface at address 0 does not match by
    // accident. The pending test comes last because it reads the chip and may clear
    // STAT_OV_PENDING.
    return pov->fpMemory && lcl->lpGbl->fpVidMem == pov->fpMemory && bOVAtomicUpdatePending(ppdev);
}
