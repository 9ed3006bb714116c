// The overlay's register-level operations: values are staged in a shadow shared by both overlays and
// both views, then written into the chosen overlay's bank at a blank edge, so that no frame shows a
// half-programmed overlay.
#include <initializer_list>

#include "lomvex/ddraw/dd.h"

namespace {
// Keeps one software copy of the overlay's registers, fills it step by step and writes it out in
// vCommitOverlay. The staging calls work on gOverlayShadow and on the record gCurOverlay selects,
// while register writes land in the bank chosen by vSelectOverlayBank, so callers must set both.
// Mode and pitch are staged before scaling, and the format before the commit. Window and address
// calls can also write at once, through their when argument. Keys, line buffer settings and the
// enable bit bypass the shadow.
constexpr UCHAR kAddressControl = 0x31, kBank = 0x32;
constexpr ULONG kFieldWaitMs = 40;

// There is a single copy for both overlays, so a pass has to stage everything it commits; what it
// leaves out is still the previous pass's value.
struct SHADOW {
    // The pitch is held in 4-byte units. The factors are 16-bit fractions, where 0x8000 stands for
    // one half.
    USHORT usPitch4, usHFactor, usVFactor, usV2Factor;
    UCHAR jV2Enable, jMode, jShift;
    ULONG left, top, right, bottom;
    // Plane addresses are in 4-byte units as well.
    ULONG ulY, ulV, ulU;
    UCHAR jAddressMode;
    ULONG ulFifoClass;
    USHORT usThreshold;
    ULONG ulFormat;
    USHORT usCode;
};
SHADOW gOverlayShadow;
// Zero-based, whereas a surface's dwReserved1 counts overlays from 1.
ULONG gCurOverlay;

// With 2 or 3 a staging call also writes the hardware; other values only fill the shadow.
BOOL bNow(ULONG when) { return when == 2 || when == 3; }

BOOL bHoldsLatch(const PDEV* ppdev) {
    return (ppdev->ulChipCode == 14 && ppdev->ulRevision >= 0x30) || ppdev->ulChipCode == 16;
}
// On chips bHoldsLatch does not name, this does nothing and the blank-edge wait alone guards the
// update.
VOID vHold(PDEV* ppdev, BOOL bOn) {
    if (bHoldsLatch(ppdev)) vModifyVideoReg(ppdev, kAddressControl, bOn ? 0xC0 : 0x00, 0xC0);
}

// The lowest byte goes first. Three bytes of 4-byte units reach 64 MB, which is the limit
// ulSetOverlayAddress tests for.
VOID vWrite3(PDEV* ppdev, UCHAR index, ULONG v) {
    vVideoWrite(ppdev, index, static_cast<UCHAR>(v));
    vVideoWrite(ppdev, index + 1, static_cast<UCHAR>(v >> 8));
    vVideoWrite(ppdev, index + 2, static_cast<UCHAR>(v >> 16));
}

VOID vWriteWindow(PDEV* ppdev) {
    const SHADOW& s = gOverlayShadow;
    vVideoWrite(ppdev, 0x01, static_cast<UCHAR>(s.left));
    vVideoWrite(ppdev, 0x02, static_cast<UCHAR>(s.right));
    // Bits 8 to 11 of both edges share this register, right above left: left 0x120 and right 0x3A0
    // give 0x31.
    vVideoWrite(ppdev, 0x03, static_cast<UCHAR>(((s.right >> 8) & 0x0F) << 4 | ((s.left >> 8) & 0x0F)));
    vVideoWrite(ppdev, 0x04, static_cast<UCHAR>(s.top));
    vVideoWrite(ppdev, 0x05, static_cast<UCHAR>(s.bottom));
    vVideoWrite(ppdev, 0x06, static_cast<UCHAR>(((s.bottom >> 8) & 0x0F) << 4 | ((s.top >> 8) & 0x0F)));
}

BOOL bYV12() { return gOverlayShadow.usCode == 8; }

// Writes the start addresses under the address latch, then the address mode.
VOID vWriteAddresses(PDEV* ppdev, ULONG mode) {
    vModifyVideoReg(ppdev, kAddressControl, 0x20, 0x20);
    vWrite3(ppdev, 0x07, gOverlayShadow.ulY);
    if (bYV12()) {
        vWrite3(ppdev, 0x0A, gOverlayShadow.ulU);
        vWrite3(ppdev, 0x0D, gOverlayShadow.ulV);
    }
    vModifyVideoReg(ppdev, kAddressControl, 0x00, 0x20);
    // Bit 0x20 is the latch just released, so it is stripped from the mode of a packed format.
    vModifyVideoReg(ppdev, kAddressControl, static_cast<UCHAR>(bYV12() ? mode : mode & 0x1F), 0x3A);
}

// Waits for the edge of a blank at which the overlay being programmed may change.
VOID vWaitForOverlayEdge(PDEV* ppdev, BOOL bCommit) {
    if (!bClone(ppdev)) {
        vWaitBlankStart(ppdev, ppdev->pfnInVBlank);
    } else if (gCurOverlay == 0) {
        vWaitBlankStart(ppdev, ppdev->pfnInVBlank);
    } else if (bCommit && ppdev->cyScreen < 480) {
        // A clone's overlay 2 commits at the end of a blank instead of its start. Below 480 lines
        // that blank is read through pfnInVBlank, otherwise from CRT2.
        vWaitBlankEnd(ppdev, ppdev->pfnInVBlank);
    } else if (bCommit) {
        vWaitBlankEnd(ppdev, bInVBlankCrt2);
    } else {
        vWaitBlankStart(ppdev, bInVBlankCrt2);
    }
}

ULONG ulCeil(ULONG a, ULONG b) { return (a + b - 1) / b; }
}  // namespace

ULONG gCurOverlayIndex() { return gCurOverlay; }
VOID vSetCurOverlay(ULONG index) { gCurOverlay = index & 1; }
VOID vSetAddressMode(ULONG mode) { gOverlayShadow.jAddressMode = static_cast<UCHAR>(mode); }

VOID vSelectOverlayBank(PDEV* ppdev, ULONG bOverlay2) { vModifyVideoReg(ppdev, kBank, bOverlay2 ? 1 : 0, 1); }

// Adds the offsets already stored in the current record to the surface's address. An address that
// is not a multiple of 4, or lies at 64 MB or beyond, returns 2 but is staged, and written if
// asked, all the same.
ULONG ulSetOverlayAddress(PDEV* ppdev, FLATPTR fpVidMem, ULONG when, ULONG mode) {
    const OVERLAYREC& o = ppdev->aOverlay[gCurOverlay];
    ULONG fp = static_cast<ULONG>(fpVidMem);
    gOverlayShadow.ulY = (o.ulOffsetY + fp) >> 2;
    gOverlayShadow.ulV = (o.ulOffsetV + fp) >> 2;
    gOverlayShadow.ulU = (o.ulOffsetU + fp) >> 2;
    gOverlayShadow.jAddressMode = static_cast<UCHAR>(mode);
    if (bNow(when)) {
        vHold(ppdev, TRUE);
        vWriteAddresses(ppdev, mode);
        vHold(ppdev, FALSE);
    }
    return (fp & 0xFC000003) ? 2 : 1;
}

ULONG ulSetFieldAddress(PDEV* ppdev, FLATPTR fpVidMem, ULONG index, ULONG mode) {
    vSetCurOverlay(index);
    // The line counter is compared per field, so an interlaced screen counts half its lines.
    ULONG cy = ppdev->bInterlaced ? ppdev->cyScreen / 2 : ppdev->cyScreen;
    LONG t = ppdev->aOverlay[gCurOverlay].rcDst.top;
    ULONG top = (t <= 0 || t >= 0xFFF0 || static_cast<ULONG>(t) > ppdev->cyScreen) ? 0 : static_cast<ULONG>(t);
    // Out of the lines just above the overlay and out of the picture; bounded in case the counter stops.
    LONGLONG llEnd = llNow() + llFrequency() * kFieldWaitMs / 1000;
    for (;;) {
        ULONG line = ppdev->pfnGetScanLine(ppdev);
        if (!(line < cy || top - line < 30) || llNow() >= llEnd) break;
    }
    return ulSetOverlayAddress(ppdev, fpVidMem, 2, mode);
}

BOOL bSetOverlayWindow(PDEV* ppdev, LONG left, LONG top, LONG right, LONG bottom, ULONG bInterlaced, ULONG when) {
    if (bInterlaced) {
        top /= 2;
        bottom /= 2;
        // Halving can leave no lines at all: 10 to 11 becomes 5 to 5, which is widened to 5 to 6.
        if (top == bottom) ++bottom;
    }
    // Clipping changes the window only; the source offsets and scaling stay as staged.
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (right > static_cast<LONG>(ppdev->cxScreen)) right = static_cast<LONG>(ppdev->cxScreen);
    if (bottom > static_cast<LONG>(ppdev->cyScreen)) bottom = static_cast<LONG>(ppdev->cyScreen);
    if (ppdev->ulBridgeKind > 1 && ((ppdev->flPaths == 0x1A && gCurOverlay == 1) || ppdev->flPaths == 0x22))
        top = lAdjustTVLine(ppdev, top);
    // Comes after the clamp, which uses the undoubled screen height: on a 320x240 screen, bottom
    // 240 becomes 480.
    if (ppdev->cxScreen < 640) top *= 2, bottom *= 2;
    SHADOW& s = gOverlayShadow;
    s.left = static_cast<ULONG>(left);
    s.top = static_cast<ULONG>(top < 0 ? 0 : top);
    s.right = static_cast<ULONG>(right);
    s.bottom = static_cast<ULONG>(bottom);
    if (bNow(when)) {
        vWaitForOverlayEdge(ppdev, FALSE);
        vWriteWindow(ppdev);
    }
    return TRUE;
}

// Moves a window's top to a line the TV scaler's repeating cycle allows. Negative lines, other
// pixel sizes and other modes pass through unchanged.
LONG lAdjustTVLine(PDEV* ppdev, LONG y) {
    if (ppdev->cjPixel != 1 || y < 0) return y;
    ULONG t = jCrtcRead(ppdev, 0x36) & 3;
    LONG cx = static_cast<LONG>(ppdev->cxScreen), cy = static_cast<LONG>(ppdev->cyScreen);
    if (cx == 640 && cy == 480 && t == 1) {
        static const LONG kTarget[13] = {0, 3, 3, 3, 4, 4, 4, 7, 8, 8, 8, 11, 12};
        LONG r = y % 13;
        return y - r + kTarget[r];
    }
    if (cx == 640 && cy == 480 && t == 2) {
        // Every fifth line from 2 is a target: 9 moves to 7 and 6 moves back to 2.
        LONG r = y % 5;
        if (r == 2) return y;
        // The line before the cycle's target would be negative in the first cycle: it stays at 0.
        LONG v = r > 2 ? y - r + 2 : y - r - 3;
        return v < 0 ? 0 : v;
    }
    if (cx == 800 && cy == 600 && t == 2) {
        static const LONG kTarget[25] = {0, 3, 3, 3, 3, 3, 6, 7, 7, 7, 10, 10, 10, 13, 14, 14, 14, 17, 17, 17, 20, 21, 21, 21, 24};
        LONG r = y % 25;
        return y - r + kTarget[r];
    }
    return y;
}

namespace {
// The line-skipping second factor the decoder display path scales the other field with.
VOID vSecondFactor(ULONG sh, ULONG d) {
    // s2 is the height one of the doubled steps covers. For sh 480 and d 240 it is 480 / 4 = 120,
    // and f becomes (119 << 16) / 240 = 32494.
    const ULONG s2 = d < sh ? sh / ((sh / d) * 2) : sh / 2;
    ULONG f = 0, enable = 8;
    if (d > s2) {
        f = ((s2 << 16) - 0x10000) / d, enable = 0;
    } else if (d < s2) {
        const ULONG q = (s2 - 1) / d;
        if (q < 2) f = ((s2 - 1 - d) << 16) / d;
        else f = ((s2 - 1) % (q * d)) ? ((s2 - 1 - q * d) << 16) / (q * d) : 0;
    }
    gOverlayShadow.usV2Factor = static_cast<USHORT>(f);
    gOverlayShadow.jV2Enable = static_cast<UCHAR>(enable);
}

// bMC: decoded pictures, whose zooms reach the last source sample exactly and whose TV height rule
// leaves out the queued-flip case.
ULONG ulScale(PDEV* ppdev, ULONG dw, ULONG dh, ULONG sw, ULONG sh, ULONG pitch, ULONG bFilter, BOOL bMC) {
    if (!bMC) {
        if (dw > sw) ++dw;
        if (dh > sh) ++dh;
        if (dh == 480 && sh == 480) dh = 481;
    }
    // Nothing is staged on this return, so the earlier factors remain. The test also keeps zero
    // out of the divisions below.
    if (dw < 1 || dh < 1 || sw < 1 || sh < 1) return 2;
    // Matches bSetOverlayWindow, which doubles the window's lines on such narrow screens.
    if (ppdev->cxScreen < 640) dh *= 2;
    ULONG hf, mode, shift = 0;
    if (dw == sw) {
        hf = 0, mode = 5;
    } else if (dw > sw) {
        // Going from 320 to 640, the ordinary path has made dw 641 and gets (320 << 16) / 643 =
        // 32615; the decoder path gets (319 << 16) / 640 = 32665.
        hf = bMC ? ((sw << 16) - 0x10000) / dw : (sw << 16) / (dw + 2), mode = 4;
    } else {
        while ((dw << (shift + 1)) <= sw && shift < 7) ++shift;
        // Powers of two are taken out first and the factor covers the rest: 1440 to 320 gives
        // shift 2, d 1280 and hf (160 << 16) / 1280 = 8192.
        ULONG d = dw << shift;
        hf = (sw % d) ? ((sw - d) << 16) / d : 0;
        mode = 1;
    }
    BOOL bTV = (ppdev->bNoBridgeScaler == 1 && ppdev->flPaths == 0x1A && gCurOverlay == 1) || ppdev->flPaths == 0x22 ||
               (!bMC && ppdev->bForceQueuedFlip == 1);
    if (bTV) {
        // The TV scaler changes the line count, so the height is stretched to suit: 400 lines
        // become 500 in the first case and 640 in the second.
        ULONG t = jCrtcRead(ppdev, 0x36) & 3;
        if (t == 1 && ppdev->cxScreen == 640 && ppdev->cyScreen == 480) dh = dh * 125 / 100;
        else if (t == 2 && ppdev->cxScreen == 640 && ppdev->cyScreen == 480) dh = dh * 16 / 10;
        else if (t == 2 && ppdev->cxScreen == 800 && ppdev->cyScreen == 600) dh = dh * 128 / 100;
    }
    const ULONG shOrig = sh;
    ULONG vf, d = dh;
    if (dh == sh) {
        vf = 0, mode |= 0x0A;
    } else if (dh > sh) {
        vf = bMC ? ((sh - 1) << 16) / dh : (sh << 16) / (dh + 2), mode |= 8;
    } else {
        if (bMC) --sh;
        // From a ratio of 2 up, whole lines are skipped by enlarging the pitch, and vf covers the
        // remainder. For 1080 to 400, n is 2, d is 800, vf is (280 << 16) / 800 = 22937 and the
        // staged pitch doubles.
        ULONG n = sh / dh;
        mode |= 2;
        if (n < 2) {
            vf = ((sh - dh) << 16) / dh;
        } else {
            if (!(gOverlayShadow.jAddressMode & 8) && ((n * pitch) & ~3u) > 0x3FFC) {
                gOverlayShadow.jAddressMode |= 8;
                pitch *= 2;
            }
            // The pitch register has 12 bits of 4-byte units, so 0x3FFC is the largest it can
            // hold. Beyond that the skip is cut down and vf takes its maximum.
            if (((n * pitch) & ~3u) > 0x3FFC) {
                n = 0x1FFE / pitch;
                vf = 0xFFFF;
            } else {
                d = n * dh;
                vf = (sh % d) ? ((sh - d) << 16) / d : 0;
            }
            ulSetOverlayPitch(ppdev, n * pitch);
        }
    }
    const BOOL bDecoderPath = (jVideoRead(ppdev, kBank) & 0x40) != 0;
    if (bMC && bDecoderPath) {
        vSecondFactor(shOrig, d);
    } else if (bDecoderPath) {
        vVideoWrite(ppdev, 0x64, static_cast<UCHAR>(2 * vf));
        vVideoWrite(ppdev, 0x65, static_cast<UCHAR>((2 * vf) >> 8));
    } else if (jVideoRead(ppdev, kAddressControl) & 0x40) {
        vf *= 2;
    }
    // Without filtering, a 1:1 picture's mode 0x0F is reduced to 0x03.
    if (!bFilter) mode &= ~0x0Cu;
    gOverlayShadow.usHFactor = static_cast<USHORT>(hf);
    gOverlayShadow.jMode = static_cast<UCHAR>(mode);
    gOverlayShadow.jShift = static_cast<UCHAR>(shift);
    gOverlayShadow.usVFactor = static_cast<USHORT>(vf);
    return 1;
}
}  // namespace

ULONG bSetOverlayScaling(PDEV* ppdev, ULONG dw, ULONG dh, ULONG sw, ULONG sh, ULONG pitch, ULONG bFilter) {
    return ulScale(ppdev, dw, dh, sw, sh, pitch, bFilter, FALSE);
}

ULONG bSetOverlayScalingMC(PDEV* ppdev, ULONG dw, ULONG dh, ULONG sw, ULONG sh, ULONG pitch, ULONG bFilter) {
    return ulScale(ppdev, dw, dh, sw, sh, pitch, bFilter, TRUE);
}

// Moves one edge out by 4 pixels directly in the registers. The shadow keeps the old edges, so the
// next window write undoes it.
VOID vWidenOverlayWindow(PDEV* ppdev, ULONG x) {
    const ULONG L = gOverlayShadow.left, R = gOverlayShadow.right;
    const ULONG edges = ((R >> 8) << 4) | (L >> 8);
    if (x) {
        // Adding 4 carries out of the low byte here: 0x2FC becomes 0x300, so the right edge's
        // upper bits in register 0x03 go up by one. The left edge borrows in the same way.
        if ((R & 0xFF) >= 252) vVideoWrite(ppdev, 0x03, static_cast<UCHAR>(edges + 0x10));
        vVideoWrite(ppdev, 0x02, static_cast<UCHAR>(R + 4));
    } else {
        if ((L & 0xFF) < 4) vVideoWrite(ppdev, 0x03, static_cast<UCHAR>(edges - 1));
        vVideoWrite(ppdev, 0x01, static_cast<UCHAR>(L - 4));
    }
}

// A pitch that is not a multiple of 4 is rounded down and staged, and the return value 2 reports
// it.
ULONG ulSetOverlayPitch(PDEV*, ULONG pitch) {
    gOverlayShadow.usPitch4 = static_cast<USHORT>(pitch / 4);
    return (pitch & 3) ? 2 : 1;
}

VOID ulSetOverlayFormat(PDEV*, ULONG code) {
    // Indexed by ulFormatCode's result; 6 and 7 are codes it never returns.
    static const UCHAR kValue[9] = {0x08, 0x18, 0x28, 0x38, 0x00, 0x10, 0, 0, 0x0C};
    gOverlayShadow.usCode = static_cast<USHORT>(code);
    gOverlayShadow.ulFormat = code < 9 ? kValue[code] : 0;
}

// An empty destination has no area to share the FIFO over: nothing is set for it.
BOOL vSetOverlayFifo(PDEV*, ULONG area) {
    if (!area) return FALSE;
    // An area of 50000 gives class 2 and threshold (8192 << 10) / 50000 = 167. From 70000 up the
    // class stays at 3, so a 1024x768 window gets 21.
    ULONG c = (area - 10000) / 20000;
    if (c > 3) c = 3;
    static const ULONG kDepth[4] = {2048, 4096, 8192, 16384};
    gOverlayShadow.ulFifoClass = c;
    gOverlayShadow.usThreshold = static_cast<USHORT>((kDepth[c] << 10) / area);
    return TRUE;
}

// Must follow the scaling, whose staged shift picks the granularity for planar pictures. The
// register holds the length less one: width 720 gives 89 for packed formats, and 95 for planar
// ones at shift 0.
VOID vSetLineBufferLength(PDEV* ppdev, ULONG code, ULONG w) {
    ULONG v;
    if (code != 8) {
        v = ulCeil(w, 8) - 1;
    } else {
        switch (gOverlayShadow.jShift) {
        case 3: v = (ulCeil(w, 256) << 5) - 1; break;
        case 4: v = (ulCeil(w, 512) << 6) - 1; break;
        case 5: v = (ulCeil(w, 1024) << 7) - 1; break;
        case 6: v = 0xFF; break;
        default: v = (ulCeil(w, 128) << 4) - 1; break;
        }
    }
    vVideoWrite(ppdev, 0x1F, static_cast<UCHAR>(v));
}

VOID vSetLineBufferMode(PDEV* ppdev, ULONG bWide) {
    UCHAR wide = bWide ? 0x04 : 0;
    switch (ppdev->pGlobal->flOverlayInUse & 3) {
    case 0:
        if (!bClone(ppdev)) {
            UCHAR sr32 = jSeqRead(ppdev, 0x32) & 0xC0;
            if (sr32 == 0x00 || sr32 == 0xC0) {
                // When both path bits agree, a lone overlay uses the mode bit in the bank register
                // rather than a per-overlay bit.
                vModifyVideoReg(ppdev, kBank, bWide ? 0x10 : 0, 0x10);
            } else {
                vModifyVideoReg(ppdev, kBank, 0, 0x01);
                vModifyVideoReg(ppdev, kAddressControl, wide, 0x04);
            }
        } else {
            // A clone shows both overlays, so each bank gets the same setting, and the
            // lone-overlay bit 0x10 is cleared on the way.
            vModifyVideoReg(ppdev, kBank, 0, 0x11);
            vModifyVideoReg(ppdev, kAddressControl, wide, 0x04);
            vModifyVideoReg(ppdev, kBank, 0x01, 0x11);
            vModifyVideoReg(ppdev, kAddressControl, wide, 0x04);
        }
        break;
    case 1:
    case 2: {
        ULONG bOther2 = (ppdev->pGlobal->flOverlayInUse & 3) == 2;  // the overlay already showing
        // The overlay already up may be using the lone-overlay mode. It is given its own wide
        // setting before that mode is dropped and the newcomer's bank is selected.
        if (jVideoRead(ppdev, kBank) & 0x10) {
            vModifyVideoReg(ppdev, kBank, bOther2 ? 0x01 : 0x00, 0x11);
            vModifyVideoReg(ppdev, kAddressControl, 0x04, 0x04);
        }
        vModifyVideoReg(ppdev, kBank, bOther2 ? 0x00 : 0x01, 0x11);
        vModifyVideoReg(ppdev, kAddressControl, wide, 0x04);
        break;
    }
    default: break;
    }
}

VOID vSetKeyMode(PDEV* ppdev, ULONG mode) { vModifyVideoReg(ppdev, 0x2F, static_cast<UCHAR>(mode), 0x0F); }

// The highest byte goes first, the reverse of vWrite3.
VOID vSetKeyRegs(PDEV* ppdev, UCHAR index, ULONG key) {
    vVideoWrite(ppdev, index, static_cast<UCHAR>(key >> 16));
    vVideoWrite(ppdev, index + 1, static_cast<UCHAR>(key >> 8));
    vVideoWrite(ppdev, index + 2, static_cast<UCHAR>(key));
}

VOID vSetOverlayEnable(PDEV* ppdev, ULONG on) {
    if (ppdev->cxScreen < 640) {
        if (on) {
            if (ppdev->flDisplayDevices & (PATH_TV | PATH_LCD)) vModifyBridgeReg(ppdev, 0x16, 0x00, 0x08);
            // Derived from the saved value and not from the register, so enabling twice gives the
            // same result: saved 4 becomes 9.
            jModifySeqReg(ppdev, 0x2C, static_cast<UCHAR>(((ppdev->jSavedSR2C & 0x1F) * 2 + 1) & 0x1F), 0x1F);
            // Bit 3 of this VGA register halves the dot clock; it is cleared while the overlay
            // shows and set again when it goes.
            jModifySeqReg(ppdev, 0x01, 0x00, 0x08);
        } else {
            vSeqWrite(ppdev, 0x2C, ppdev->jSavedSR2C);
            jModifySeqReg(ppdev, 0x01, 0x08, 0x08);
        }
    }
    vModifyVideoReg(ppdev, 0x30, on ? 0x02 : 0x00, 0x02);
}

// Writes the whole shadow to the selected bank between taking and releasing the hold. It does not
// enable the overlay; the caller does that afterwards.
VOID vCommitOverlay(PDEV* ppdev) {
    const SHADOW& s = gOverlayShadow;
    vHold(ppdev, TRUE);
    vWaitForOverlayEdge(ppdev, TRUE);
    vVideoWrite(ppdev, 0x10, static_cast<UCHAR>(s.usPitch4));
    vModifyVideoReg(ppdev, 0x12, static_cast<UCHAR>(s.usPitch4 >> 8), 0x0F);
    if (bYV12()) {
        vVideoWrite(ppdev, 0x11, static_cast<UCHAR>(s.usPitch4 / 2));
        // Chroma uses half the pitch, and its bits 8 to 11 go in the upper nibble: 0x400 units
        // halve to 0x200, and 0x400 >> 5 gives 0x20.
        vModifyVideoReg(ppdev, 0x12, static_cast<UCHAR>(s.usPitch4 >> 5), 0xF0);
        vModifyVideoReg(ppdev, kAddressControl, 0x20, 0x20);
        vWrite3(ppdev, 0x0A, s.ulU);
        vWrite3(ppdev, 0x0D, s.ulV);
        vModifyVideoReg(ppdev, kAddressControl, 0x00, 0x20);
    }
    vVideoWrite(ppdev, 0x18, static_cast<UCHAR>(s.usHFactor));
    vVideoWrite(ppdev, 0x19, static_cast<UCHAR>(s.usHFactor >> 8));
    vVideoWrite(ppdev, 0x1A, static_cast<UCHAR>(s.usVFactor));
    vVideoWrite(ppdev, 0x1B, static_cast<UCHAR>(s.usVFactor >> 8));
    // The shift takes the low three bits and the mode the four above: mode 0x0B with shift 2 gives
    // 0x5A.
    vModifyVideoReg(ppdev, 0x1C, static_cast<UCHAR>(s.jMode << 3 | s.jShift), 0x7F);
    vModifyVideoReg(ppdev, kBank, s.jV2Enable, 0x08);
    vVideoWrite(ppdev, 0x64, static_cast<UCHAR>(s.usV2Factor));
    vVideoWrite(ppdev, 0x65, static_cast<UCHAR>(s.usV2Factor >> 8));
    vWriteWindow(ppdev);
    vModifyVideoReg(ppdev, kAddressControl, 0x20, 0x20);
    vWrite3(ppdev, 0x07, s.ulY);
    vModifyVideoReg(ppdev, kAddressControl, 0x00, 0x20);
    // The mask leaves out 0x20, so the latch released just above is not disturbed.
    vModifyVideoReg(ppdev, kAddressControl, s.jAddressMode, 0x1A);
    vModifyVideoReg(ppdev, 0x2E, static_cast<UCHAR>(s.ulFifoClass << 6), 0xC0);
    vVideoWrite(ppdev, 0x2C, static_cast<UCHAR>(s.usThreshold));
    // The mask spares bit 0x02, the enable bit, so a commit neither shows nor hides the overlay.
    vModifyVideoReg(ppdev, 0x30, static_cast<UCHAR>(s.ulFormat), 0x7C);
    vHold(ppdev, FALSE);
}

VOID vSetFullWidth(PDEV* ppdev, ULONG on) { vModifyVideoReg(ppdev, kAddressControl, on ? 1 : 0, 0x01); }
VOID vSetFullHeight(PDEV* ppdev, ULONG on) { vModifyVideoReg(ppdev, kBank, on ? 0x04 : 0, 0x04); }

// Unlocks the registers and clears both banks. When the read-back is not 0xA1 it returns before
// touching anything else.
BOOL bInitOverlayRegs(PDEV* ppdev) {
    vVideoWrite(ppdev, 0x00, 0x86);
    if (jVideoRead(ppdev, 0x00) != 0xA1) return FALSE;
    // Both overlays end up disabled and bank 1 stays selected, so a caller must choose its bank
    // again.
    for (ULONG bank = 0; bank < 2; ++bank) {
        vModifyVideoReg(ppdev, kBank, static_cast<UCHAR>(0x80 | bank), 0x81);
        vModifyVideoReg(ppdev, 0x30, 0x00, 0x02);
        vModifyVideoReg(ppdev, kAddressControl, 0x02, 0x02);
        vModifyVideoReg(ppdev, 0x1C, 0x60, 0x60);
        vModifyVideoReg(ppdev, 0x2E, 0x04, 0x1F);
        for (UCHAR r : {0x13, 0x14, 0x15, 0x16, 0x17, 0x1D, 0x1E}) vVideoWrite(ppdev, r, 0);
    }
    vWriteIndexedReg(ppdev->ulVgaIoBase, 0x33, 0xF0);
    return TRUE;
}

VOID vInitOverlay(PDEV* ppdev) {
    bInitOverlayRegs(ppdev);
    // An fpShown of 0 marks the overlay as free to take a surface.
    for (OVERLAYREC& o : ppdev->aOverlay) o.fpShown = o.bInterleaved = o.bFieldFlip = 0;
    vGetVideoColorSettings(ppdev);
    jModifySeqReg(ppdev, 0x21, 0xA0, 0xB0);
}

// Acts on the selected bank only, and leaves the clock settings vSetOverlayEnable changes on
// narrow screens as they are.
VOID vOverlayOff(PDEV* ppdev) { vModifyVideoReg(ppdev, 0x30, 0x00, 0x02); }
