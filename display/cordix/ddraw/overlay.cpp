// The overlay engine: the atomic register update, show and hide, colour keys, flips, the clip of the
// destination against the controller's desktop (panned or spread over two controllers) and the owner
// watch. Every register goes straight into the primary controller's window, none through the ring.
#include <algorithm>
#include <iterator>

#include "cordix/ddraw/overlay.h"
#include "cordix/ddraw/surface.h"
#include "cordix/ddraw/vport.h"

namespace {

ULONG ulRead(PDEV* ppdev, ULONG ul) { return ulReadRegister(ppdev->pHw, ul); }
VOID vWrite(PDEV* ppdev, ULONG ul, ULONG ulValue) { vWriteRegister(ppdev->pHw, ul, ulValue); }
// The clear mask is applied before the set mask, so a bit in both ends up set. vOVDstColorkey
// relies on this when it clears 0x30 and sets 0x20.
VOID vModify(PDEV* ppdev, ULONG ul, ULONG ulClear, ULONG ulSet) { vWrite(ppdev, ul, (ulRead(ppdev, ul) & ~ulClear) | ulSet); }

BOOL bEnabled(PDEV* ppdev) { return (ppdev->flStatus & STAT_OV_ENABLED) != 0; }

// Rectangles that do not meet give a result with its edges crossed, so test it with bEmpty, which
// counts that as empty, before using a width or height.
RECTL rclIntersect(const RECTL& a, const RECTL& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
BOOL bEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// An application's position may lie anywhere: keep every coordinate the arithmetic below meets
// within the chip's signed 16-bit range, so no sum overflows.
LONG lClamp(LONGLONG ll) { return static_cast<LONG>(std::clamp<LONGLONG>(ll, -0x8000, 0x7FFF)); }

// How much of the source a share (16.16) of its extent shows.
LONG lShare(LONG lSource, LONG lShown, LONG lWhole) {
    // With 300 of 600 pixels shown, the share is 32768 and a source of 320 gives 160; fractions
    // round down. lWhole must not be zero, which vOVPanViewport ensures by calling this only for a
    // non-empty clip.
    const LONGLONG llShare = (static_cast<LONGLONG>(lShown) << 16) / lWhole;
    return static_cast<LONG>((lSource * llShare) >> 16);
}

}  // namespace

// Needs ppdev->pDirectDraw to be set. Code that can run without DirectDraw, such as vOVRefresh and
// the owner callback, tests it first.
OVSTATE* povOf(PDEV* ppdev) { return &ppdev->pDirectDraw->ov; }

RECTL rclOVClipSource(const CH* pch, const RECTL& rcl) {
    const RECTL r = rclIntersect(rcl, {0, 0, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)});
    return bEmpty(r) ? RECTL{0, 0, 0, 0} : r;
}

// Sets the request bit, then waits for the chip to grant it in bit 3. Pair it with
// vOVAtomicUpdateUnlock; the overlay registers written in between form one update.
VOID vOVAtomicUpdateLock(PDEV* ppdev) {
    vModify(ppdev, OV_LOCK, 0, 1);
    while (!(ulRead(ppdev, OV_LOCK) & 8)) {
    }
}

VOID vOVAtomicUpdateUnlock(PDEV* ppdev) {
    vModify(ppdev, OV_LOCK, 1, 0);
    // Writing 2 clears the vertical blank bit. It is done after the release, so the bit
    // bOVAtomicUpdatePending finds set comes from a blank that followed the update.
    vWrite(ppdev, OV_DISPLAY_STATUS, 2);
}

// Besides answering, this drops STAT_OV_PENDING once the update has been taken, so later calls
// return early without reading the chip.
BOOL bOVAtomicUpdatePending(PDEV* ppdev) {
    OVSTATE* pov = povOf(ppdev);
    // Bob and interleaved overlays of the library do not wait for the blank: their pending mark is
    // dropped at once.
    if (pov->bLibrary && (pov->dwOverFlags & (DDOVER_BOB | DDOVER_INTERLEAVED))) ppdev->flStatus &= ~STAT_OV_PENDING;
    if (!(ppdev->flStatus & STAT_OV_PENDING)) return FALSE;
    // Runs until no controller bits are left above n. Controller 0's status is the one tested; a
    // bit for a third controller trips the assertion.
    for (ULONG n = 0; ppdev->flControllers >> n; ++n) {
        if (n >= 2) {
            CDX_ASSERT(FALSE, "Too many controllers owned!");
            break;
        }
        // Bit 1 is set by the vertical blank after the unlock cleared it.
        if (n == 0 && (ppdev->flControllers & 1) && !(ulRead(ppdev, OV_DISPLAY_STATUS) & 2)) return TRUE;
    }
    ppdev->flStatus &= ~STAT_OV_PENDING;
    return FALSE;
}

VOID vOVShow(PDEV* ppdev, CH* pch, BOOL bShow) {
    OVSTATE* pov = povOf(ppdev);
    if (!bShow) {
        if (!bEnabled(ppdev)) return;
        // Has to come before STAT_OV_ENABLED is cleared, because vOVSetVisible does nothing on an
        // overlay that is not enabled.
        vOVSetVisible(ppdev, FALSE);
        // The hide is itself an update the chip has yet to take, so the pending mark is left set
        // whatever it was before.
        ppdev->flStatus = (ppdev->flStatus & ~(STAT_OV_ENABLED | STAT_OV_PENDING)) | STAT_OV_PENDING;
        // From here on the buffer set, bases and clip go back to zero, so the next show does not
        // start from the old surface's state.
        pov->iBufferSet = 0;
        pov->pch = nullptr;
        std::fill(std::begin(pov->aulBase), std::end(pov->aulBase), 0);
        pov->rclDstClip = {};
        vWrite(ppdev, OV_DST_START, 0);
        vWrite(ppdev, OV_DST_END, 0);
        vModify(ppdev, OV_SCALE_CNTL, 0, 0x80000000);
        return;
    }
    CDX_ASSERT(!(ppdev->flCaps & CAPS_NO_OVERLAY), "vOVshow - DISABLE_OVERLAY is active vOVShow is invalid!");
    CDX_ASSERT(!(pch->flags & CH_TILED), "vOVshow - tiled overlay surfaces are not supported!");
    // Set first, since vOVSetVisible and vOVPanViewport check it and would otherwise ignore the
    // calls that follow a show.
    ppdev->flStatus |= STAT_OV_ENABLED;
    const BOOL bT900 = bAsicT900(ppdev->ulChipFamily);
    if (bT900) pov->ulEcpShift = ulOVGetECPShift(ppdev->pHw);
    pov->pch = pch;
    pov->ulFormat = pch->ulColorFormat & 0xF00;
    // The mask clears the format field and the bits about to be added, so the additions cannot
    // carry into neighbouring bits. Bit 31, which the hide sets, comes out clear as well.
    ULONG ul = (ulRead(ppdev, OV_SCALE_CNTL) & 0x3EFFF0FF) + pov->ulFormat + 0x41000000;
    if (bT900) ul &= ~0xE0u;
    switch (pov->ulFormat) {
    case OVF_RGB555:
    case OVF_RGB565:
    case OVF_RGB32: ul |= 0xC; break;
    case OVF_YVU9:
    case OVF_YUV420:
    case OVF_YUY2:
    // For YUV formats these two bits follow the source key, while the RGB formats above set them
    // in either case. The caller must therefore have settled bSrcKey.
    case OVF_UYVY: ul = pov->bSrcKey ? (ul | 0xC) : (ul & ~0xCu); break;
    default: CDX_ASSERT(FALSE, "vOVShow - invalid overlay format!");
    }
    vWrite(ppdev, OV_SCALE_CNTL, ul);
    vModify(ppdev, OV_FLIP_CNTL, 0x330, 0x200);
}

VOID vOVSetVisible(PDEV* ppdev, BOOL bVisible) {
    if (!bEnabled(ppdev)) {
        vDebugPrint(DL_DECISION, "vOVSetVisible - overlay not enabled!");
        return;
    }
    // The chip is written only when the state changes, so repeated calls cost nothing.
    const BOOL bNow = (ppdev->flStatus & STAT_OV_VISIBLE) != 0;
    if (bVisible && !bNow) {
        ppdev->flStatus |= STAT_OV_VISIBLE;
        vModify(ppdev, OV_SCALE_CNTL, 0, 0x40000000);
        vWrite(ppdev, OV_BASE_ADDR, ulRead(ppdev, OV_WINDOW_BASE) << 16);
    } else if (!bVisible && bNow) {
        ppdev->flStatus &= ~STAT_OV_VISIBLE;
        vModify(ppdev, OV_SCALE_CNTL, 0x40000000, 0);
    }
}

VOID vOVDstColorkey(PDEV* ppdev, CH*, BOOL bOn) { vModify(ppdev, OV_KEY_CNTL, 0x30, bOn ? 0x20 : 0x10); }

VOID vOVSrcColorkey(PDEV* ppdev, CH*, BOOL bOn) { vModify(ppdev, OV_KEY_CNTL, bOn ? 0 : 0x103, bOn ? 0x103 : 0); }

// Turns a desktop colour into the 24-bit form the key compares, as a low and a high bound that
// differ just in the top byte. Index 0x12 at 8 bits becomes 0x121212 to 0xFF121212; green 0x07E0
// in 5:6:5 becomes 0x00FC00 to 0xFF00FC00.
VOID vOVSetDstColorkey(PDEV* ppdev, CH* pchPrimary, ULONG ulColor) {
    ULONG ulLow = ulColor, ulHigh = ulColor;
    switch (ppdev->cjPixel) {
    case 1:
        ulLow = (ulColor & 0xFF) * 0x010101;
        ulHigh = ulLow | 0xFF000000;
        break;
    case 2: {
        // Either the surface's format or the screen's green mask can mark 5:5:5. pchPrimary may be
        // null, and then the mask alone decides.
        const BOOL b555 = (pchPrimary && pchPrimary->ulColorFormat == OVF_RGB555) || ppdev->flGreen == 0x3E0;
        const ULONG r = b555 ? (ulColor >> 10) & 0x1F : (ulColor >> 11) & 0x1F;
        const ULONG g = b555 ? ((ulColor >> 5) & 0x1F) << 11 : ((ulColor >> 5) & 0x3F) << 10;
        ulLow = r << 19 | g | (ulColor & 0x1F) << 3;
        ulHigh = ulLow | 0xFF000000;
        break;
    }
    case 3:
    case 4: ulHigh = ulColor | 0xFF000000; break;
    default: break;
    }
    vWrite(ppdev, OV_GRPH_KEY_LOW, ulLow);
    vWrite(ppdev, OV_GRPH_KEY_HIGH, ulHigh);
}

// Spreads the colour over three 10-bit fields. The source's bits go to the top of a field, and the
// high bound fills the bits below, so a shade that differs only there still matches. Green 0x07E0
// in 5:6:5 gives 0x000FC000 to 0x01FFFC1F.
VOID vOVSetSrcColorkey(PDEV* ppdev, CH* pchOverlay, ULONG c) {
    ULONG ulLow = c, ulHigh = c;
    switch (pchOverlay->ulColorFormat & 0xF00) {
    case OVF_RGB555:
        ulLow = ((c >> 10) & 0x1F) << 25 | ((c >> 5) & 0x1F) << 15 | (c & 0x1F) << 5;
        ulHigh = ulLow | 0x01F07C1F;
        break;
    case OVF_RGB565:
        ulLow = ((c >> 11) & 0x1F) << 25 | ((c >> 5) & 0x3F) << 14 | (c & 0x1F) << 5;
        ulHigh = ulLow | 0x01F03C1F;
        break;
    case OVF_RGB32:
        ulLow = ((c >> 16) & 0xFF) << 22 | ((c >> 8) & 0xFF) << 12 | (c & 0xFF) << 2;
        ulHigh = ulLow | 0x300C03;
        break;
    case OVF_YVU9:
    case OVF_YUV420:
    case OVF_YUY2:
        // YUV formats are keyed on luma alone: the other two fields run from 0 to their maximum.
        // Luma 0x10 gives a low bound of 0x10000.
        ulLow = (c & 0xFF) << 12;
        ulHigh = ulLow | 0x3FF003FF;
        break;
    case OVF_UYVY:
        // In UYVY the luma is the second byte, so a shift by 4 brings it to the same place as
        // above: 0x1080 also gives 0x10000.
        ulLow = (c & 0xFF00) << 4;
        ulHigh = ulLow | 0x3FF003FF;
        break;
    default: break;
    }
    vWrite(ppdev, OV_VID_KEY_LOW, ulLow);
    vWrite(ppdev, OV_VID_KEY_HIGH, ulHigh);
}

// Fills the table of buffer offsets. It reads dwOverFlags, so the caller must have stored the new
// flags before.
VOID vOVFlipSetup(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, BOOL bAutoflip) {
    OVSTATE* pov = povOf(ppdev);
    CH* pch = pchOfSurface(lcl);
    if (!pch) return;
    // Slots that no surface claims below still point at the surface itself, not at an earlier
    // overlay's memory.
    std::fill(std::begin(pov->aulFlipOffset), std::end(pov->aulFlipOffset), pch->pjLinear);
    if (!bAutoflip) return;
    ULONG ulField = 0;
    bGetVPFieldFlag(pvpOf(ppdev), &ulField);
    pov->bPortField = ulField != 0;
    // The surface itself, then its flip chain or the video port's set.
    ULONG iNext = 0;
    auto place = [&](DD_SURFACE_LOCAL* p) {
        CH* pchOne = pchOfSurface(p);
        if (!pchOne) return;
        // The video port's own index wins; a negative answer means it does not know the surface,
        // which then takes the next slot. Surfaces beyond the six slots are left out.
        LONG i = lOVBufferIndexOfSurface(pvpOf(ppdev), p);
        if (i < 0) i = static_cast<LONG>(iNext);
        if (i >= 6) return;
        pov->aulFlipOffset[i] = pchOne->pjLinear;
        iNext = static_cast<ULONG>(i) + 1;
        // Two fields woven into one buffer take two slots. The second field starts one line
        // further down, at two bytes a pixel: 720 pixels of pitch put it 1440 bytes on.
        if (((pov->dwOverFlags & DDOVER_INTERLEAVED) || pov->bPortField) && i + 1 < 6) {
            pov->aulFlipOffset[i + 1] = pchOne->pjLinear + 2 * pchOne->lPitchPixels;
            iNext = static_cast<ULONG>(i) + 2;
        }
    };
    place(lcl);
    for (DD_ATTACHLIST* pal = lcl->lpAttachList; pal; pal = pal->lpLink)
        if (pal->lpAttached && pal->lpAttached != lcl) place(pal->lpAttached);
}

VOID vOVOverlayFlip(PDEV* ppdev, CH* pch) {
    if (!bEnabled(ppdev)) return;
    vOVAtomicUpdateLock(ppdev);
    vOVAtomicPosition(ppdev, pch);
    vOVAtomicUpdateUnlock(ppdev);
}

// Picks the controller by the destination's top left corner when the desktop spans two. In a
// single desktop the output parameters are left alone, so the caller must fill them beforehand.
// With desktop 1 starting at x = 1024 to the right of the first, a corner at 1100 selects
// controller 1.
VOID GetExtendedDesktopConfig(PDEV* ppdev, POINTL ptl, RECTL* prclVisible, RECTL* prclViewport, ULONG* piController) {
    OVSTATE* pov = povOf(ppdev);
    ppdev->flOptions &= ~OPT_OV_SECOND_DESKTOP;
    const BOOL bSide = (ppdev->flStatus & STAT_SIDE_BY_SIDE) != 0, bStacked = (ppdev->flStatus & STAT_STACKED) != 0;
    if (!bSide && !bStacked) {
        pov->ulDesktopConfig = 0;
        return;
    }
    const BOOL bFirst = (ppdev->flStatus & STAT_VIEW0_FIRST) != 0;
    BOOL bController0;
    if (bSide) {
        pov->ulDesktopConfig = bFirst ? 1 : 2;
        bController0 = bFirst ? ptl.x < ppdev->rclDesk[1].left : ptl.x >= ppdev->rclDesk[0].left;
    } else {
        pov->ulDesktopConfig = bFirst ? 3 : 4;
        bController0 = bFirst ? ptl.y < ppdev->rclDesk[1].top : ptl.y >= ppdev->rclDesk[1].bottom;
    }
    if (!bController0) ppdev->flOptions |= OPT_OV_SECOND_DESKTOP;
    *piController = bController0 ? 0 : 1;
    *prclVisible = *prclViewport = ppdev->rclScreen;
}

// Moves the stored destination to x, y, clips it, and cuts the source to match. DdUpdateOverlay,
// DdSetOverlayPosition and vOVRefresh hold the atomic lock around it.
VOID vOVPanViewport(PDEV* ppdev, CH* pch, LONG x, LONG y, ULONG iController) {
    if (!bEnabled(ppdev)) return;
    OVSTATE* pov = povOf(ppdev);
    DDPDEV* pdd = ppdev->pDirectDraw;
    iController = std::min<ULONG>(iController, 1);
    RECTL rclV = ppdev->rclView[iController], rclP = ppdev->rclDesk[iController];
    RECTL& d = pov->rclDst;
    LONGLONG cx = static_cast<LONGLONG>(d.right) - d.left, cy = static_cast<LONGLONG>(d.bottom) - d.top;
    d = {lClamp(x), lClamp(y), lClamp(static_cast<LONGLONG>(x) + cx), lClamp(static_cast<LONGLONG>(y) + cy)};
    // The extent is taken again after clamping, as the shares below refer to the clamped
    // rectangle. At x = 40000 both edges become 32767, the width is 0 and the clip comes out
    // empty.
    cx = static_cast<LONGLONG>(d.right) - d.left, cy = static_cast<LONGLONG>(d.bottom) - d.top;
    if (bAsicT900(ppdev->ulChipFamily)) GetExtendedDesktopConfig(ppdev, {d.left, d.top}, &rclV, &rclP, &iController);
    pov->iController = iController;
    pov->rclController = rclV;

    // Clipped first: nothing below divides by an extent that may be empty. The source keeps the share
    // of the whole destination that stays visible.
    const RECTL rclDv = rclIntersect(rclIntersect(d, rclP), rclV);
    pov->rclDstClip = rclDv;
    RECTL& s = pov->rclSrcClip;
    s = pov->rclSrc;
    if (!bEmpty(rclDv)) {
        const LONG cxSrc = s.right - s.left, cySrc = s.bottom - s.top;
        // A source 320 wide on a destination 640 wide, of which 320 pixels remain, shows 160. Cut
        // on the right, it keeps its first 160 columns; cut on the left, its last 160.
        const LONG cxShown = lShare(cxSrc, rclDv.right - rclDv.left, static_cast<LONG>(cx));
        const LONG cyShown = lShare(cySrc, rclDv.bottom - rclDv.top, static_cast<LONG>(cy));
        const BOOL bLeft = rclDv.left > d.left, bRight = rclDv.right < d.right;
        const BOOL bTop = rclDv.top > d.top, bBottom = rclDv.bottom < d.bottom;
        // Cut on the side the destination was cut; cut on both, the source keeps its share of each.
        if (bLeft && bRight) s.left += lShare(cxSrc, rclDv.left - d.left, static_cast<LONG>(cx));
        else if (bLeft) s.left = s.right - cxShown;
        // Relies on s.left being final, so the left edge has to be settled first.
        if (bLeft || bRight) s.right = s.left + cxShown;
        if (bTop && bBottom) s.top += lShare(cySrc, rclDv.top - d.top, static_cast<LONG>(cy));
        else if (bTop) s.top = s.bottom - cyShown;
        if (bTop || bBottom) s.bottom = s.top + cyShown;
    }
    vOVScaling(ppdev, pch);
    if (bAsicT900(ppdev->ulChipFamily)) {
        const LONG cxSrc = s.right - s.left;
        // The scale from source to screen in 16.16, raised by the chip's clock shift, or 0 for an
        // empty source. With no shift, 720 source pixels shown on 540 give 0xC000, just past the
        // limit tested below, and on 360 give 0x8000, which fails it.
        const ULONGLONG G = cxSrc > 0 ? (static_cast<ULONGLONG>(std::max<LONG>(rclDv.right - rclDv.left, 0))
                                         << pov->ulEcpShift << 16) / static_cast<ULONG>(cxSrc)
                                      : 0;
        if (pov->bLibrary) {
            pov->bLibBob = pdd->ulAdaptiveDeinterlace && G > 0xBFFF;
            pov->bPortBob = FALSE;
        } else {
            pov->bPortBob = pdd->ulVPEAdaptiveDeinterlace && pov->bPortField && G > 0xBFFF;
        }
    }
    const DWORD fl = pov->dwOverFlags;
    const BOOL bWeaveOff = !pov->bLibrary && (fl & DDOVER_AUTOFLIP) && (fl & DDOVER_BOB) && pov->bPortBob &&
                           (pov->bPortField || (fl & DDOVER_INTERLEAVED));
    vWrite(ppdev, OV_DEINTERLACE, bWeaveOff ? 0 : 0xAAAAA);
    vOVAtomicPosition(ppdev, pch);
}

// Loads the addresses into one of two buffer sets and then switches the chip to that set, so the
// picture changes in one step. Packed bob with interleaved fields is the exception: there both
// sets get the same buffer.
VOID vOVAtomicFlip(PDEV* ppdev, ULONG m, ULONG b, ULONG c) {
    OVSTATE* pov = povOf(ppdev);
    CH* pch = pov->pch;
    if (pov->iBufferSet > 1) CDX_ASSERT(FALSE, "vOVAtomicFlip - bogus base address for overlay!");
    ppdev->flStatus |= STAT_OV_PENDING;
    if (!pch) return;
    const DWORD fl = pov->dwOverFlags;
    ULONG ulPitch = pch->lPitch & ~15u;
    ULONG ulFlip = ulRead(ppdev, OV_FLIP_CNTL);
    ULONG iSet = pov->iBufferSet & 1;
    if (pov->bLibrary) {
        // For the library the chip's own selection decides: if set 0 is selected now, set 1 is
        // loaded, otherwise set 0. iBufferSet alone decides for other overlays.
        iSet = (ulFlip & 7) == 0 ? 1 : 0;
        if ((fl & DDOVER_BOB) && pov->bLibBob) {
            ulFlip = (ulFlip & ~0x40307u) + 0x40000;
            // Library bob ignores the addresses passed in and builds them from the surface's
            // offset in video memory plus the stored plane offsets.
            const ULONG ulSurface = pch->pjLinear - ulAddress(ppdev->pHw->pjVideoMemory);
            m = ulSurface + pov->aulLibPlane[0];
            b = ulSurface + pov->aulLibPlane[1];
            c = ulSurface + pov->aulLibPlane[2];
        }
    }
    // Addresses are cut to multiples of 16, which frees the low bits for flags. Bit 0, set further
    // down, goes with buffers whose pitch is in OV_P23_PITCH.
    m &= 0x7FFFFF0;
    b &= 0x7FFFFF0;
    c &= 0x7FFFFF0;
    const ULONG f = pov->ulFormat;
    const BOOL bPlanar = bOVPlanarFormat(f);
    if (bPlanar) b |= 1, c |= 1;
    const BOOL bLibWeave = pov->bLibrary && !(fl & DDOVER_AUTOFLIP) && pov->bLibBob;
    // Doubling the pitch skips every other line, so one field is read from a buffer that holds
    // both: 1440 becomes 2880.
    if ((fl & DDOVER_BOB) && ((fl & DDOVER_INTERLEAVED) || pov->bPortField) && !bLibWeave) ulPitch *= 2;
    const ULONG iFirst = iSet ? 3 : 0;
    if (bPlanar) {
        // Chroma pitch for a luma pitch of 720: YVU9 takes 11 * 16 = 176, and half-pitch chroma
        // takes 360 rounded down to 352. Full-pitch chroma keeps 720.
        ULONG ulChroma = ulPitch;
        if (f == OVF_YVU9) ulChroma = ((ulPitch >> 6) & 0xFFFF) * 16;
        else if (!bOVFullPitchChroma(pov)) ulChroma = (ulPitch / 2) & ~15u;
        vWrite(ppdev, OV_P1_PITCH, ulPitch);
        vWrite(ppdev, OV_P23_PITCH, ulChroma);
        vWrite(ppdev, OV_BUF_BASE + 4 * iFirst, m);
        vWrite(ppdev, OV_BUF_BASE + 4 * iFirst + 4, b);
        vWrite(ppdev, OV_BUF_BASE + 4 * iFirst + 8, c);
    } else if ((fl & DDOVER_BOB) && (fl & DDOVER_INTERLEAVED)) {
        // Both fields in one buffer: both sets name it.
        vWrite(ppdev, OV_BUF_BASE, m);
        vWrite(ppdev, OV_BUF_BASE + 4, b);
        vWrite(ppdev, OV_BUF_BASE + 8, c);
        vWrite(ppdev, OV_BUF_BASE + 12, m | 1);
        vWrite(ppdev, OV_P1_PITCH, ulPitch);
        vWrite(ppdev, OV_P23_PITCH, ulPitch);
    } else {
        vWrite(ppdev, OV_BUF_BASE + 4 * iFirst, iSet ? (m | 1) : m);
        vWrite(ppdev, OV_BUF_BASE + 4 * iFirst + 4, b);
        vWrite(ppdev, OV_BUF_BASE + 4 * iFirst + 8, c);
        vWrite(ppdev, iSet ? OV_P23_PITCH : OV_P1_PITCH, ulPitch);
    }
    if (!pov->bLibrary) {
        pov->aulBase[0] = m;
        pov->aulBase[1] = b;
        pov->aulBase[2] = c;
    }
    // The next flip loads the other set, leaving the one just selected undisturbed.
    pov->iBufferSet = iSet ^ 1;
    // The low three bits select the set by its first buffer, 0 or 3.
    ulFlip = (ulFlip & ~7u) | iFirst;
    if (!(fl & DDOVER_BOB)) {
        ulFlip &= ~0xC0000u;
    } else {
        if (bLibWeave) ulFlip = (ulFlip & ~0x10000u) | ((pov->dwFlipFlags & DDFLIP_EVEN) ? 0x10000 : 0);
        if (pov->bLibrary ? !(fl & DDOVER_INTERLEAVED) : !(fl & DDOVER_AUTOFLIP))
            ulFlip = (ulFlip & ~0x40000u) | ((pov->dwFlipFlags & DDFLIP_ODD) ? 0x40000 : 0);
    }
    // Bit 6 changes on each flip, so the value written differs from the one read even when nothing
    // else changed.
    vWrite(ppdev, OV_FLIP_CNTL, ulFlip ^ 0x40);
    vDebugPrint(DL_DECISION, "vOVAtomicFlip - EXIT");
}

// Called by the engine when the process that owns the overlay goes away. The object pointer is
// dropped because returning TRUE lets the engine free the object, and a later delete must not use
// it.
BOOL APIENTRY bCallback_OverlayCroaked(DRIVEROBJ* pdo) {
    auto* ppdev = static_cast<PDEV*>(pdo->pvObj);
    if (ppdev && ppdev->pDirectDraw) {
        OVSTATE* pov = povOf(ppdev);
        pov->hOwner = 0;
        pov->hOwnerObj = nullptr;
    }
    return TRUE;
}

// An earlier watch is removed first, so at most one object is held. If it cannot be deleted, the
// former owner stays and the answer is FALSE.
BOOL bOVWatchOwner(PDEV* ppdev) {
    OVSTATE* pov = povOf(ppdev);
    if (pov->hOwnerObj) {
        if (!EngDeleteDriverObj(pov->hOwnerObj, FALSE, FALSE)) return FALSE;
        pov->hOwnerObj = nullptr;
    }
    pov->hOwnerObj = EngCreateDriverObj(ppdev, bCallback_OverlayCroaked, ppdev->hdevEng);
    pov->hOwner = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(EngGetProcessHandle()));
    return TRUE;
}

VOID vOVForgetOwner(PDEV* ppdev) {
    OVSTATE* pov = povOf(ppdev);
    // The pointer is kept if the delete fails, so a later call can try again; the owner is
    // forgotten in either case.
    if (pov->hOwnerObj && EngDeleteDriverObj(pov->hOwnerObj, FALSE, FALSE)) pov->hOwnerObj = nullptr;
    pov->hOwner = 0;
}

// Programs the overlay again from its stored state, at the position it already has. bShow also
// rewrites the format and scaling control; without it just the position and clip are redone.
VOID vOVRefresh(PDEV* ppdev, BOOL bShow) {
    if (!ppdev->pDirectDraw || !bEnabled(ppdev)) return;
    OVSTATE* pov = povOf(ppdev);
    CH* pch = pov->pch;
    if (!pch) return;
    vOVAtomicUpdateLock(ppdev);
    if (bShow) vOVShow(ppdev, pch, TRUE);
    vOVPanViewport(ppdev, pch, pov->rclDst.left, pov->rclDst.top, 0);
    vOVAtomicUpdateUnlock(ppdev);
}
