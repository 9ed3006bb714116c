// The overlay engine: showing and hiding, the position clipped to the first controller's view, the
// double-buffered flips, the pending-update test and the owner's death.
#include <algorithm>
#include <iterator>

#include "gastrel/ddraw/overlay.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/miniport.h"

// Drives the overlay scaler from the state kept in the PDEV. vOVShow sets format and colour
// control, vOVPanViewport clips destination and source to the view, vOVAtomicPosition turns the
// clipped rectangles into window, scaler and plane addresses, and vOVAtomicFlip writes those
// addresses into one of two base sets and selects it. A flip enters at vOVAtomicPosition and
// reuses the clipped rectangles. STAT_OVERLAY_SHOWN gates placement and flips, and
// STAT_OVERLAY_PENDING marks an update that has not yet landed. The update, follow-view and flip
// paths wrap their register writes in the lock and unlock pair.
#define IOCTL_KEL_ACQUIRE_OVERLAY 0x232100
#define IOCTL_KEL_RELEASE_OVERLAY 0x232104
#define REG_CLOCK_INDEX 0x08
#define REG_CLOCK_DATA 0x0C

namespace {

ULONG ulRd(PDEV* ppdev, ULONG r) { return ulReadRegister(ppdev->pHw, r); }
VOID vWr(PDEV* ppdev, ULONG r, ULONG v) { vWriteRegister(ppdev->pHw, r, v); }

// Reads a clock register through the index and data pair: the low six index bits become 8 and bit
// 7 is set. The old index is put back so that other users of the pair find it unchanged. The
// answer, 0 to 3, is used as a shift, so 2 makes the scaler count four times the source width.
ULONG ulOVGetClockDivider(PDEV* ppdev) {
    ULONG ulSaved = ulRd(ppdev, REG_CLOCK_INDEX);
    vWr(ppdev, REG_CLOCK_INDEX, (ulSaved & ~0x37u) | 0x88);
    ULONG ul = ulRd(ppdev, REG_CLOCK_DATA);
    vWr(ppdev, REG_CLOCK_INDEX, ulSaved);
    return (ul >> 8) & 3;
}

// With both flags set a surface holds two fields on alternate lines. The pitch is then doubled,
// the line count and the vertical increment are halved, and the second field starts one line
// lower; these adjustments belong together.
BOOL bBobInterleaved(PDEV* ppdev) { return (ppdev->flOvFlags & DDOVER_BOB) && (ppdev->flOvFlags & DDOVER_INTERLEAVED); }

// Bob over the fields an auto-flipping port interleaves into its surfaces.
BOOL bBobPortFields(PDEV* ppdev) {
    return (ppdev->flOvFlags & DDOVER_BOB) && (ppdev->flOvFlags & DDOVER_AUTOFLIP) && ppdev->bOvVpInterleaved;
}

}  // namespace

// Bit 0 asks for the lock and bit 3 is the overlay's answer, so the poll has to come before the
// caller's first register write.
VOID vOVAtomicUpdateLock(PDEV* ppdev) {
    vWr(ppdev, OV_LOCK, ulRd(ppdev, OV_LOCK) | 1);
    vPollChip("vOVAtomicUpdateLock - the overlay did not take the lock", [&]() { return (ulRd(ppdev, OV_LOCK) & 8) != 0; });
}

// Bit 1 of register 0x05C is written after the lock is dropped. It is the bit
// bOVAtomicUpdatePending tests for the first controller to learn whether the update has landed.
VOID vOVAtomicUpdateUnlock(PDEV* ppdev) {
    vWr(ppdev, OV_LOCK, ulRd(ppdev, OV_LOCK) & ~1u);
    vWr(ppdev, 0x05C, ulRd(ppdev, 0x05C) | 2);
}

// Asks the miniport for the overlay with pitch, line count and a format code, in that order. A
// format without a code fails before the miniport is asked. Success marks nothing in the PDEV:
// vOVShow sets the shown flag and vOVAtomicPosition records the surface.
BOOL bOVAcquireOverlay(PDEV* ppdev, CH* pch) {
    if (ppdev->flStatus & STAT_OVERLAY_SHOWN) return FALSE;
    ULONG ulCode;
    switch (pch->ulColorFormat) {
    case 0x300:
    case 0x400: ulCode = 7; break;
    case 0x600: ulCode = 8; break;
    case 0x900: ulCode = 5; break;
    case 0xA00: ulCode = 3; break;
    case 0xB00: ulCode = 1; break;
    case 0xC00: ulCode = 2; break;
    default: return FALSE;
    }
    ULONG aulIn[3] = {static_cast<ULONG>(pch->lPitch), pch->cy, ulCode};
    return bMiniportRequest(ppdev->hDriver, IOCTL_KEL_ACQUIRE_OVERLAY, aulIn, sizeof aulIn, nullptr, 0);
}

VOID vOVReleaseOverlay(PDEV* ppdev) { bMiniportRequest(ppdev->hDriver, IOCTL_KEL_RELEASE_OVERLAY, nullptr, 0, nullptr, 0); }

// Toggles bit 30 of OV_SCALE_CNTL together with STAT_OVERLAY_VISIBLE, and writes the register just
// when the flag changes. A shown overlay can be invisible, for instance when it lies wholly
// outside the view; it keeps its owner and comes back at the next placement that fits.
VOID vOVSetVisible(PDEV* ppdev, BOOL bVisible) {
    if (!(ppdev->flStatus & STAT_OVERLAY_SHOWN)) {
        vDebugPrint(DL_FAIL, "vOVSetVisible - overlay not enabled!");
        return;
    }
    const BOOL bNow = (ppdev->flStatus & STAT_OVERLAY_VISIBLE) != 0;
    if (bVisible && !bNow) {
        ppdev->flStatus |= STAT_OVERLAY_VISIBLE;
        vWr(ppdev, OV_SCALE_CNTL, ulRd(ppdev, OV_SCALE_CNTL) | 0x40000000);
    } else if (!bVisible && bNow) {
        ppdev->flStatus &= ~STAT_OVERLAY_VISIBLE;
        vWr(ppdev, OV_SCALE_CNTL, ulRd(ppdev, OV_SCALE_CNTL) & ~0x40000000u);
    }
}

VOID vOVShow(PDEV* ppdev, CH* pch, BOOL bShow) {
    if (!bShow) {
        if (!(ppdev->flStatus & STAT_OVERLAY_SHOWN)) return;
        // This must run while STAT_OVERLAY_SHOWN is still set, because vOVSetVisible refuses to
        // act without it.
        vOVSetVisible(ppdev, FALSE);
        ppdev->flStatus = (ppdev->flStatus & ~STAT_OVERLAY_SHOWN) | STAT_OVERLAY_PENDING;
        // The next overlay starts again with base set 0 and carries over neither plane addresses
        // nor a destination clip.
        ppdev->ulOvBuffer = 0;
        ppdev->pchOverlay = nullptr;
        ppdev->aulOvPlane[0] = ppdev->aulOvPlane[1] = ppdev->aulOvPlane[2] = 0;
        ppdev->rclOvDstClip = {};
        vWr(ppdev, OV_DST_START, 0);
        vWr(ppdev, OV_DST_END, 0);
        vWr(ppdev, OV_SCALE_CNTL, ulRd(ppdev, OV_SCALE_CNTL) | 0x80000000);
        return;
    }
    // The refusals from here on return nothing to the caller. If the overlay was not shown before,
    // the missing STAT_OVERLAY_SHOWN makes the following vOVPanViewport do nothing.
    if (ppdev->flDisable & DIS_OVERLAY) {
        vDebugPrint(DL_FAIL, "vOVshow - DISABLE_OVERLAY is active vOVShow is invalid!");
        return;
    }
    if (pch->flCH & CH_TILED) {
        vDebugPrint(DL_FAIL, "vOVshow - tiled overlay surfaces are not supported!");
        return;
    }
    const ULONG ulFormat = pch->ulColorFormat;
    if (!bOvRgbFormat(ulFormat) && !bOvYuvFormat(ulFormat)) {
        vDebugPrint(DL_FAIL, "vOVShow - invalid overlay format!");
        return;
    }
    ppdev->flStatus |= STAT_OVERLAY_SHOWN;
    ppdev->ulOvClockShift = ulOVGetClockDivider(ppdev);
    // The mask clears the old format in bits 8 to 11 along with bits 24, 30 and 31; bit 31 is the
    // one the hide path sets. The format codes, 0x300 to 0xC00, already sit in place and are ORed
    // in unshifted.
    ULONG ulScale = (ulRd(ppdev, OV_SCALE_CNTL) & 0x3EFFF0FF) | ulFormat;
    const ULONG c = ulRd(ppdev, OV_COLOR_CNTL) & 0x7F;
    if (bOvRgbFormat(ulFormat) || ppdev->bOvSrcKey)
        ulScale |= 0x4100000C;
    else
        ulScale = (ulRd(ppdev, OV_SCALE_CNTL) & 0x3EFFF0F3) | ulFormat | 0x41000000;
    if (bOvRgbFormat(ulFormat) || !ppdev->bOvFieldDriven) {
        // 0x101000 is 0x10 in both saturation fields, the same values that ulOvSatU and ulOvSatV
        // start with below.
        vWr(ppdev, OV_COLOR_CNTL, c | 0x101000);
    } else {
        if (!ppdev->bOvColorInit) {
            ppdev->ulOvSatU = ppdev->ulOvSatV = 0x10;
            ppdev->bOvColorInit = TRUE;
        }
        vWr(ppdev, OV_COLOR_CNTL, c | ppdev->ulOvSatV << 16 | ppdev->ulOvSatU << 8);
        // vOVSetupColorConversion reads the U saturation back from OV_COLOR_CNTL, so the write
        // above has to come first.
        if (ppdev->ulAsicFamily == 3 || ppdev->ulAsicFamily == 4 || ppdev->ulAsicFamily == 21) vOVSetupColorConversion(ppdev);
    }
    vWr(ppdev, OV_SCALE_CNTL, ulScale);
    vWr(ppdev, OV_FLIP_CNTL, (ulRd(ppdev, OV_FLIP_CNTL) & ~0x130u) | 0x200);
}

VOID vOVFollowView(PDEV* ppdev, BOOL bShowAgain) {
    if (!(ppdev->flStatus & STAT_OVERLAY_SHOWN) || !ppdev->pchOverlay) return;
    CH* pch = ppdev->pchOverlay;
    vOVAtomicUpdateLock(ppdev);
    if (bShowAgain) vOVShow(ppdev, pch, TRUE);
    vOVPanViewport(ppdev, pch, ppdev->rclOvDst.left, ppdev->rclOvDst.top, 0);
    vOVAtomicUpdateUnlock(ppdev);
}

// Moves the destination to x, y at its old size, clips it to the view, and cuts the source in
// proportion. The pan lock rectangle gives the full extent and the view gives the part of it on
// screen. It needs a shown overlay and rectangles stored by an earlier update.
VOID vOVPanViewport(PDEV* ppdev, CH* pch, LONG x, LONG y, ULONG iController) {
    if (!(ppdev->flStatus & STAT_OVERLAY_SHOWN)) return;
    const RECTL V = ppdev->arclView[iController & 1], P = ppdev->arclPanLock[iController & 1];
    RECTL& d = ppdev->rclOvDst;
    d = {x, y, x + (d.right - d.left), y + (d.bottom - d.top)};
    const LONG L = std::max(x, P.left), T = std::max(y, P.top), R = std::min(d.right, P.right), B = std::min(d.bottom, P.bottom);
    RECTL& c = ppdev->rclOvDstClip;
    c = {std::max(V.left, x), std::max(V.top, y), std::min(V.right, d.right), std::min(V.bottom, d.bottom)};
    const RECTL& s = ppdev->rclOvSrc;
    RECTL& sc = ppdev->rclOvSrcClip;
    if (R <= L || B <= T || c.right <= c.left || c.bottom <= c.top) {
        // Nothing of the destination lies in the pan lock or the view: there is no ratio to take.
        sc = s;
    } else {
        // The visible share is a 16.16 fraction of the source width, worked in 64 bits. With 300
        // of 400 destination pixels visible and a source 200 wide, the share is 49152 and w is
        // 150.
        const LONG w = static_cast<LONG>((static_cast<LONGLONG>(c.right - c.left) << 16) / (R - L) * (s.right - s.left) >> 16);
        const LONG h = static_cast<LONG>((static_cast<LONGLONG>(c.bottom - c.top) << 16) / (B - T) * (s.bottom - s.top) >> 16);
        // A cut left edge keeps the source's right edge: with w 150 and a source of 0 to 200 the
        // clip starts at 50. A cut right edge keeps the left one, and the vertical pair works
        // alike.
        sc.left = L < V.left ? s.right - w : s.left;
        sc.right = V.right < R ? s.left + w : s.right;
        sc.top = T < V.top ? s.bottom - h : s.top;
        sc.bottom = V.bottom < B ? s.top + h : s.bottom;
    }
    // This loads the default filter and clears the filter control bits for YUV, so it must precede
    // vOVAtomicPosition, which may choose another row and set some of those bits.
    vOVScaling(ppdev, pch);
    vWr(ppdev, OV_DEINTERLACE, 0xAAAAA);
    vOVAtomicPosition(ppdev, pch);
}

VOID vOVAtomicPosition(PDEV* ppdev, CH* pch) {
    // vOVAtomicFlip takes its surface from ppdev->pchOverlay and not from an argument, so it is
    // set first. It is recorded even when nothing is visible, which lets a later pan find the
    // overlay again.
    ppdev->pchOverlay = pch;
    const RECTL V = ppdev->arclView[0];
    RECTL d = ppdev->rclOvDstClip;
    const RECTL& s = ppdev->rclOvSrcClip;
    if (d.bottom <= d.top || d.right <= d.left || d.right <= V.left || d.left >= V.right || d.bottom <= V.top || d.top >= V.bottom ||
        s.right <= s.left || s.bottom <= s.top) {
        vOVSetVisible(ppdev, FALSE);
        return;
    }
    if (ppdev->flStatus & STAT_CRTC_INTERLACED) {
        if (d.bottom <= V.bottom - V.top || d.top == 0) d.bottom += 1;
        if (d.right <= V.right - V.left || d.left == 0) d.right += 1;
        ppdev->rclOvDstClip = d;
    }
    // Window positions are relative to the first controller's view, and the end is inclusive. A
    // clip from 100, 50 to 740, 530 in a view at 0, 0 gives start 50 and 100, end 529 and 739.
    vWr(ppdev, OV_DST_START, static_cast<ULONG>(d.top - V.top) << 16 | (static_cast<ULONG>(d.left - V.left) & 0xFFFF));
    vWr(ppdev, OV_DST_END, static_cast<ULONG>(d.bottom - V.top - 1) << 16 | (static_cast<ULONG>(d.right - V.left - 1) & 0xFFFF));
    ULONG p = 1, q = 1;
    vOVProgramScaler(ppdev, pch, &p, &q);
    const ULONG ulFormat = pch->ulColorFormat;
    ULONG n = pch->cy;
    // A doubled pitch reads every other line: half the lines, or the fetch runs past the surface.
    if (bBobInterleaved(ppdev) || bBobPortFields(ppdev)) n /= 2;
    // The chroma planes have fewer lines: for n = 480 the last line is 119 in format 0x900, 239 in
    // 0xA00 and 479 otherwise.
    ULONG m1 = ulFormat == 0x900 ? (n - 1) >> 2 : ulFormat == 0xA00 ? (n - 1) >> 1 : n - 1;
    vWr(ppdev, OV_P1_LINES, (n - 1) << 16 | 0xFFF);
    vWr(ppdev, OV_P23_LINES, m1 << 16 | 0x7FF);

    const ULONG A = pch->ulAddress - ulAddress(ppdev->pHw->pjVideoMemory), P = static_cast<ULONG>(pch->lPitch), b = pch->cjPel;
    // The chroma planes begin after this many luma lines. It is the surface's full height, so
    // clipping the source does not move them.
    const ULONG H = ppdev->ulOvSrcHeight;
    LONG x = s.left;
    const ULONG y = static_cast<ULONG>(s.top);
    ULONG Y, U, V2;
    LONG xAligned = x;
    if (ulFormat == 0x900) {
        Y = A + y * P + static_cast<ULONG>(x) * b;
        // Here V comes before U, each a quarter of the luma in both directions. With A = 0, P =
        // 640, H = 480 and the source at its origin, V starts at 307200 and U at 326400.
        V2 = A + H * P + (y / 4) * (P / 4) + (static_cast<ULONG>(x) / 4) * b;
        U = V2 + (H / 4) * (P / 4);
    } else if (ulFormat == 0xA00) {
        Y = A + y * P + static_cast<ULONG>(x) * b;
        const ULONG ulChroma = A + H * P + (y / 2) * (P / 2) + (static_cast<ULONG>(x) / 2) * b;
        if (ppdev->bOvFieldDriven) {
            Y = ppdev->aulOvPlane[0] + y * P + static_cast<ULONG>(x) * b;
            U = ppdev->aulOvPlane[1] + (y / 2) * P + (static_cast<ULONG>(x) / 2) * b;
            V2 = ppdev->aulOvPlane[2] + (y / 2) * P + (static_cast<ULONG>(x) / 2) * b;
        } else if (ppdev->ulOvFourCC == fcc('I', 'M', 'C', '4')) {
            // In IMC4 the two chroma planes share their lines, V half a pitch to the right of U.
            // In the other two layouts one plane follows the other, U first for IYUV and V first
            // otherwise.
            U = ulChroma, V2 = U + P / 2;
        } else if (ppdev->ulOvFourCC == fcc('I', 'Y', 'U', 'V')) {
            U = ulChroma, V2 = U + (H / 2) * (P / 2);
        } else {
            V2 = ulChroma, U = V2 + (H / 2) * (P / 2);
        }
    } else {
        // Bases fall on 16 bytes, which is four pixels in format 0x600 and eight in the two-byte
        // formats. For x = 13 these give 12 and 8; the remaining 1 or 5 pixels go to
        // vOVProgramXWords as the start offset.
        xAligned = ulFormat == 0x600 ? x & ~3 : x & ~7;
        // An interleaving port's surface holds a field every other line.
        const BOOL bFieldLines = bOvYuvFormat(ulFormat) && (ppdev->flOvFlags & DDOVER_AUTOFLIP) &&
                                 !(ppdev->flOvFlags & DDOVER_INTERLEAVED) && ppdev->bOvVpInterleaved;
        Y = (A + (bFieldLines ? 2 : 1) * y * P + static_cast<ULONG>(xAligned) * b) & 0x3FFFFF0;
        U = ulFormat == 0x600 || bOvYuvFormat(ulFormat) ? Y : 0;
        V2 = bOvYuvFormat(ulFormat) ? Y : 0;
    }
    vOVProgramXWords(ppdev, pch, x, xAligned, p, q);
    // 1 << (p - 1) is the factor of the fetch-width code, so the filter is picked for the scaling
    // that is left. The choice lands in aulOvFilter and must come before the loop that writes it
    // to the registers.
    if (bOvYuvFormat(ulFormat)) vOVSelectFilter(ppdev, 1u << (p ? p - 1 : 0));
    for (ULONG i = 0; i < 5; ++i) vWr(ppdev, OV_FILTER + 4 * i, ppdev->aulOvFilter[i]);
    if (bBobInterleaved(ppdev) && (ppdev->flOvField & 0x4) && !ppdev->bOvFieldDriven) Y += P;
    vOVAtomicFlip(ppdev, Y, U, V2);
    // The overlay is made visible last, when window, scaler and addresses are all programmed.
    vOVSetVisible(ppdev, TRUE);
}

// Writes the plane addresses and pitches into one base set, then selects that set through
// OV_FLIP_CNTL. Moves come through here as well as flips, so a plain move also changes sets and
// leaves the overlay pending.
VOID vOVAtomicFlip(PDEV* ppdev, ULONG ulY, ULONG ulU, ULONG ulV) {
    if (ppdev->ulOvBuffer > 1) {
        vDebugPrint(DL_FAIL, "vOVAtomicFlip - bogus base address for overlay!");
        return;
    }
    CH* pch = ppdev->pchOverlay;
    if (!pch) return;
    ppdev->flStatus |= STAT_OVERLAY_PENDING;
    const ULONG P = static_cast<ULONG>(pch->lPitch);
    ULONG p = (P / 16 * 16) & 0x3FFFFF0;
    ULONG f = ulRd(ppdev, OV_FLIP_CNTL);
    // The library's fields go into the set the chip is not showing.
    if (ppdev->bOvFieldDriven) ppdev->ulOvBuffer = (f & 7) == 0 ? 1 : 0;
    const BOOL bAutoFlip = (ppdev->flOvFlags & DDOVER_AUTOFLIP) != 0;
    ULONG ulFourth = 0;
    if (bAutoFlip) {
        // The port flips: every buffer it fills gets the same place in its surface.
        const ULONG ulShown = pch->ulAddress;
        ulU = ulY + (ppdev->aulOvFlipBase[1] - ulShown);
        ulV = ulY + (ppdev->aulOvFlipBase[2] - ulShown);
        ulFourth = ulY + (ppdev->aulOvFlipBase[3] - ulShown);
        // ulY is changed last, because the three lines above still need the address within the
        // shown surface. The U and V arguments are dropped in this mode: the slots carry whole
        // buffers instead of planes.
        ulY += ppdev->aulOvFlipBase[0] - ulShown;
        f = (f & 0xFFFFFCF8u) | 0x40000;
        vWr(ppdev, OV_FLIP_CNTL, f);
        ULONG ulMode = 0;
        if (bVPGetCaptureMode(ppdev, &ulMode) == TRUE) ppdev->bOvVpInterleaved = ulMode != 0;
    }
    // This condition matches the one that halves the line count in vOVAtomicPosition. If only one
    // of them changed, the fetch would cover the wrong number of lines.
    if ((ppdev->flOvFlags & DDOVER_BOB) && ((ppdev->flOvFlags & DDOVER_INTERLEAVED) || (bAutoFlip && ppdev->bOvVpInterleaved))) p *= 2;
    ulY &= 0x3FFFFF0, ulU &= 0x3FFFFF0, ulV &= 0x3FFFFF0, ulFourth &= 0x3FFFFF0;
    const ULONG ulFormat = pch->ulColorFormat;
    // Fills the three bases of a set and points the low bits of f at it: 0 for the first set, 3
    // for the second. Nothing switches yet, since f reaches the register at the end of the method.
    auto write_set_of = [&](ULONG iSet, ULONG y, ULONG u, ULONG v) {
        if (iSet == 0) {
            f &= ~7u;
            vWr(ppdev, OV_BASE0, y), vWr(ppdev, OV_BASE0 + 4, u), vWr(ppdev, OV_BASE0 + 8, v);
        } else {
            f = (f & ~4u) | 3;
            vWr(ppdev, OV_BASE1, y), vWr(ppdev, OV_BASE1 + 4, u), vWr(ppdev, OV_BASE1 + 8, v);
        }
    };
    auto write_set = [&](ULONG y, ULONG u, ULONG v) { write_set_of(ppdev->ulOvBuffer, y, u, v); };
    if (ulFormat == 0x900) {
        vWr(ppdev, OV_PITCH0, p);
        vWr(ppdev, OV_PITCH1, (P >> 2) & 0x3FFFFF0);
        // Bit 0 marks the bases that go with OV_PITCH1. The addresses are already cut to 16 bytes,
        // so the bit is free.
        write_set(ulY, ulU | 1, ulV | 1);
    } else if (ulFormat == 0xA00 && ppdev->bOvFieldDriven) {
        // Both sets: the second one a field lower.
        vWr(ppdev, OV_PITCH0, p);
        write_set_of(0, ulY, ulU | 1, ulV | 1);
        vWr(ppdev, OV_PITCH1, p);
        write_set_of(1, ulY | 1, ulU | 1, ulV | 1);
    } else if (ulFormat == 0xA00) {
        vWr(ppdev, OV_PITCH0, p);
        // IMC4 steps a whole luma pitch because U and V lie side by side. The other layouts step
        // half of it, 320 bytes for a pitch of 640.
        vWr(ppdev, OV_PITCH1, ppdev->ulOvFourCC == fcc('I', 'M', 'C', '4') ? p : (p / 2) & 0x3FFFFF0);
        write_set(ulY, ulU | 1, ulV | 1);
    } else if (bAutoFlip) {
        vWr(ppdev, OV_BASE0, ulY), vWr(ppdev, OV_BASE0 + 4, ulU), vWr(ppdev, OV_BASE0 + 8, ulV), vWr(ppdev, OV_BASE1, ulFourth);
        vWr(ppdev, OV_PITCH0, p);
    } else if (ppdev->ulOvBuffer == 0) {
        vWr(ppdev, OV_PITCH0, p);
        write_set(ulY, ulU, ulV);
    } else {
        vWr(ppdev, OV_PITCH1, p);
        write_set(ulY | 1, ulU, ulV);
    }
    // The library's own addresses stay: every re-position starts from them.
    if (!ppdev->bOvFieldDriven) ppdev->aulOvPlane[0] = ulY, ppdev->aulOvPlane[1] = ulU, ppdev->aulOvPlane[2] = ulV;
    // The next call writes the other set, so the addresses being shown are not overwritten.
    ppdev->ulOvBuffer ^= 1;
    // With bob the field bit follows the flip, unless the fields come interleaved from the library
    // (or, for DirectDraw, from an auto-flipping port).
    const FLONG flDeciding = ppdev->bOvFieldDriven ? DDOVER_INTERLEAVED : DDOVER_AUTOFLIP;
    if (!(ppdev->flOvFlags & DDOVER_BOB))
        f &= ~0xC0000u;
    else if (!(ppdev->flOvFlags & flDeciding))
        f = (f & ~0x40000u) | ((ppdev->flOvField & 0x4) ? 0x40000 : 0);
    // The select bits go out last, after bases and pitches. Bit 6 is inverted on each pass, so the
    // register changes even when the rest of f does not.
    vWr(ppdev, OV_FLIP_CNTL, f ^ 0x40);
}

// Fills the table that vOVAtomicFlip reads for an auto-flipping port, and does nothing for other
// surfaces. ppdev->flOvFlags must already hold the new flags, because the interleaved one decides
// how many places a surface takes.
VOID vOVFlipSetup(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, BOOL bAutoFlip) {
    CH* pch = bAutoFlip ? pchOfSurface(ppdev, lcl) : nullptr;
    if (!pch) return;
    // Places that no surface claims keep the address of the first one, so a port that steps onto
    // them still shows this surface.
    std::fill(std::begin(ppdev->aulOvFlipBase), std::end(ppdev->aulOvFlipBase), pch->ulAddress);
    ULONG ulMode = 0;
    if (bVPGetCaptureMode(ppdev, &ulMode) == TRUE) ppdev->bOvVpInterleaved = ulMode != 0;
    const BOOL bTwoFields = (ppdev->flOvFlags & DDOVER_INTERLEAVED) || ppdev->bOvVpInterleaved;
    // Surfaces the port gave no index take the next places in turn; an interleaved one takes two,
    // its second field a line lower.
    ULONG iNext = 0;
    auto place = [&](DD_SURFACE_LOCAL* p) {
        CH* pchOne = pchOfSurface(ppdev, p);
        if (!pchOne) return;
        ULONG i = ulVPSurfaceBufferIndex(ppdev, p->lpGbl);
        if (i == VP_NO_BUFFER) i = iNext;
        if (i >= 6) return;
        ppdev->aulOvFlipBase[i] = pchOne->ulAddress;
        iNext = i + 1;
        // Two interleaved surfaces without an index thus fill places 0 to 3, the first taking 0
        // and 1. The step of 2 * lPitchPels bytes is one line at two bytes per pixel.
        if (bTwoFields && i + 1 < 6) ppdev->aulOvFlipBase[i + 1] = pchOne->ulAddress + 2 * pchOne->lPitchPels, iNext = i + 2;
    };
    place(lcl);
    for (DD_ATTACHLIST* pal = lcl->lpAttachList; pal; pal = pal->lpLink)
        if (pal->lpAttached && pal->lpAttached != lcl) place(pal->lpAttached);
}

// A flip is a re-position with another surface: the clipped rectangles stay, and scaler and
// addresses are worked out anew from the new surface's format and pitch.
VOID vOVAtomicFlipSurface(PDEV* ppdev, CH* pchNew, CH* pchOld) {
    (void)pchOld;
    if (!(ppdev->flStatus & STAT_OVERLAY_SHOWN)) return;
    vOVAtomicUpdateLock(ppdev);
    vOVAtomicPosition(ppdev, pchNew);
    vOVAtomicUpdateUnlock(ppdev);
}

// Answers TRUE until bit 1 is set in the status register of each owned controller. The pending
// flag is dropped just once they all agree, so later calls return early without reading the chip.
// With no controller owned, nothing is left to wait for.
BOOL bOVAtomicUpdatePending(PDEV* ppdev) {
    // The library flips field by field itself: its bob and interleaved flips wait for no blank.
    if (ppdev->bOvFieldDriven && (ppdev->flOvFlags & (DDOVER_BOB | DDOVER_INTERLEAVED))) ppdev->flStatus &= ~STAT_OVERLAY_PENDING;
    if (!(ppdev->flStatus & STAT_OVERLAY_PENDING)) return FALSE;
    static const ULONG kStatus[2] = {0x05C, 0x3FC};
    for (ULONG i = 0; i < 2; ++i) {
        if (!(ppdev->flControllers & (1u << i))) continue;
        if (!(ulRd(ppdev, kStatus[i]) & 2)) return TRUE;
    }
    if (ppdev->flControllers & ~3u) vDebugPrint(DL_FAIL, "Too many controllers owned!");
    ppdev->flStatus &= ~STAT_OVERLAY_PENDING;
    return FALSE;
}

// GDI calls this when the object that tracks the overlay's owner goes away. Clearing pdoOverlay
// keeps the PDEV from holding a dead pointer, and TRUE lets GDI delete the object.
BOOL APIENTRY bCallback_OverlayCroaked(DRIVEROBJ* pdo) {
    if (auto* ppdev = static_cast<PDEV*>(pdo->pvObj)) ppdev->pdoOverlay = nullptr;
    return TRUE;
}
