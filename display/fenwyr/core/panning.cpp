// A flat panel smaller than the mode shows a viewport of the desktop: the pointer drags it along,
// and the panel's timing is trimmed where the viewport's last column or row of tiles is partial.
#include "fenwyr/core/pdev.h"

namespace {
constexpr ULONG REG_PRIMARY_START = 0x81C0;
constexpr ULONG REG_STREAMS_WINDOW = 0x81F4;

// The timing overrides are the display's, shared by every device of the driver.
struct PANELTIMING {
    BYTE jSr54, jCr01, jSr56, jCr5E, jCr07, jCr12;
    // Each flag marks its saved registers as valid; while it is FALSE there is nothing to restore.
    BOOL bColumns, bRows;  // which overrides are in place
};
PANELTIMING gTiming;

// Expects l >= 0 and m > 0: 376 rounded to 32 is 407 / 32 * 32 = 384.
LONG lRoundUp(LONG l, LONG m) { return (l + m - 1) / m * m; }

// Reads the origin from ppdev->pan, so the caller must store it first. With a 1400 x 1050 desktop
// at 32 bits and a 1024 x 768 viewport, h is 376, l is 384 and m is 768 + 288 = 1056, so d is 6
// rows past the desktop's end.
VOID vAdjustPanelTiming(PDEV* ppdev) {
    if (ppdev->cBitsPerPel != 16 && ppdev->cBitsPerPel != 32) return;
    const PANREC& p = ppdev->pan;
    LONG W = ppdev->cxScreen, H = ppdev->cyScreen, vw = p.cx, vh = p.cy;
    LONG h = W - vw, g = ppdev->cBitsPerPel == 16 ? 64 : 32, l = lRoundUp(h, g);
    LONG m = vh + lRoundUp(H - vh, 16), d = m - H;
    // TRUE while the origin is above its lowest position, H - vh.
    BOOL bBottom = p.y < H - vh;
    LONG o = (bBottom || (vw == 1400 && vh == 1050 && W == 1600 && H == 1200)) ? vh : vh - d;
    LONG r = p.x < h ? vw : W - l;
    if (ppdev->flStatus & STAT_STREAMS) {
        // The high half holds the width less one, the low half the height: 1016 x 762 gives 1015
        // << 16 | 762.
        vWriteReg(ppdev, REG_STREAMS_WINDOW, static_cast<ULONG>(o + (r << 16) - 0x10000));
        return;
    }
    BYTE jCr11 = jReadCrtc(ppdev, 0x11);
    // Bit 7 of CR11 write-protects CR00 to CR07, so CR01 and CR07 could not be changed without
    // clearing it.
    vWriteCrtc(ppdev, 0x11, jCr11 & 0x7F);
    // The flag limits the save to the first call at the edge; a second save would take the trimmed
    // values for the originals.
    if (p.x >= h && vw + l != W && !gTiming.bColumns) {
        gTiming.jSr54 = jReadSeq(ppdev, 0x54);
        gTiming.jCr01 = jReadCrtc(ppdev, 0x01);
        vWriteSeq(ppdev, 0x54, gTiming.jSr54 & 0xEF);
        // Counted in 8-pixel characters, less one: 1024 / 8 - 8 / 8 - 1 = 126.
        vWriteCrtc(ppdev, 0x01, static_cast<BYTE>(vw / 8 - (vw + l - W) / 8 - 1));
        gTiming.bColumns = TRUE;
    }
    if (!bBottom && m != H && !gTiming.bRows) {
        gTiming.jCr12 = jReadCrtc(ppdev, 0x12);
        gTiming.jCr07 = jReadCrtc(ppdev, 0x07);
        gTiming.jCr5E = jReadCrtc(ppdev, 0x5E);
        gTiming.jSr56 = jReadSeq(ppdev, 0x56);
        // The last row shown, 767 - 6 = 761 = 0x2F9: CR12 takes 0xF9, bits 8 and 9 go to bits 1
        // and 6 of CR07, and bit 10 to bit 1 of CR5E.
        ULONG v = static_cast<USHORT>((vh - 1) - d);
        vWriteCrtc(ppdev, 0x5E, static_cast<BYTE>((gTiming.jCr5E & 0xFD) | (v & 0x400) >> 9));
        vWriteCrtc(ppdev, 0x07, static_cast<BYTE>((gTiming.jCr07 & 0xBD) | (v & 0x100) >> 7 | (v & 0x200) >> 3));
        vWriteCrtc(ppdev, 0x12, static_cast<BYTE>(v));
        vWriteSeq(ppdev, 0x56, gTiming.jSr56 & 0xEF);
        gTiming.bRows = TRUE;
    }
    if (p.x < h && gTiming.bColumns) {
        vWriteSeq(ppdev, 0x54, gTiming.jSr54);
        vWriteCrtc(ppdev, 0x01, gTiming.jCr01);
        gTiming.bColumns = FALSE;
    }
    if (bBottom && gTiming.bRows) {
        vWriteSeq(ppdev, 0x56, gTiming.jSr56);
        vWriteCrtc(ppdev, 0x5E, gTiming.jCr5E);
        vWriteCrtc(ppdev, 0x07, gTiming.jCr07);
        vWriteCrtc(ppdev, 0x12, gTiming.jCr12);
        gTiming.bRows = FALSE;
    }
    vWriteCrtc(ppdev, 0x11, jCr11);
}
}  // namespace

VOID vPanToPointer(PDEV* ppdev, LONG x, LONG y) {
    PANREC& p = ppdev->pan;
    if (!p.bEnabled) return;
    LONG vx = p.x, vy = p.y, vw = p.cx, vh = p.cy, W = ppdev->cxScreen, H = ppdev->cyScreen;
    LONG g = ppdev->cBitsPerPel == 16 ? 64 : 32;
    BOOL bTileBpp = ppdev->cBitsPerPel == 16 || ppdev->cBitsPerPel == 32;
    if (ppdev->cBitsPerPel == 24 && (x & 3)) x = (x + 3) & ~3;
    // A forced pan rewrites the start address even when the pointer is inside the viewport.
    BOOL bChanged = ppdev->bForcePan;
    LONG xMisaligned = 0, yMisaligned = 0;
    if (x < vx) {
        vx = x, bChanged = TRUE;
    } else if (x >= vx + vw) {
        x = x < W - 1 ? x : W - 1;
        // The pointer ends up in the viewport's last column: x = 1100 with a width of 1024 gives
        // 77.
        vx = x - vw + 1, bChanged = TRUE;
        if (bTileBpp && ((vx + vw) % g || W % g)) xMisaligned = 1;
    }
    if (y < vy) {
        vy = y, bChanged = TRUE;
    } else if (y >= vy + vh) {
        y = y < H - 1 ? y : H - 1;
        vy = y - vh + 1, bChanged = TRUE;
        if (bTileBpp && ((vy + vh) % 16 || H % 16)) yMisaligned = 1;
    }
    // The origin is stored as USHORT, where -1 would become 65535.
    if (vx < 0) vx = 0;
    if (vy < 0) vy = 0;
    if (bChanged) {
        ULONG ulStart;
        if (ppdev->bTiled) {
            // A tiled primary starts on a whole tile: a partial one rounds up.
            vy = (yMisaligned + vy / 16) * 16;
            vx = (xMisaligned + vx / g) * g;
            // A tile is 128 bytes by 16 rows, 2,048 bytes, so a step of one tile is 64 pixels * 32
            // or 32 pixels * 64.
            ulStart = static_cast<ULONG>(vy) * static_cast<ULONG>(ppdev->lDelta) +
                      static_cast<ULONG>(vx) * (ppdev->cBitsPerPel == 16 ? 32u : 64u);
        } else {
            ulStart = static_cast<ULONG>(vy) * static_cast<ULONG>(ppdev->lDelta) +
                      static_cast<ULONG>(vx) * static_cast<ULONG>(ppdev->cjPel);
        }
        // Kept without ulScreenOffset, which is added only for the register.
        ppdev->ulPanStart = ulStart;
        vWriteReg(ppdev, REG_PRIMARY_START, (ulStart + ppdev->ulScreenOffset) & ~3u);
        if ((ppdev->flStatus & STAT_STREAMS) && (ppdev->flStatus & STAT_OVERLAY_VISIBLE)) vPanelExpansion(ppdev, 1);
    }
    p.x = static_cast<USHORT>(vx), p.y = static_cast<USHORT>(vy);
    p.bActive = vx != 0 || vy != 0;
    // vMovePointer places the hardware cursor from these viewport-relative coordinates.
    ppdev->xViewportPointer = x - vx, ppdev->yViewportPointer = y - vy;
    ppdev->bForcePan = 0;
    vAdjustPanelTiming(ppdev);
}

VOID vAimViewportAtPointer(PDEV* ppdev) {
    PANREC& p = ppdev->pan;
    auto clamp = [](LONG v, LONG hi) {
        v = v > hi ? hi : v;
        return v < 0 ? 0 : v;
    };
    // The upper limit is applied before zero, so a viewport as large as the desktop gets 0 and not
    // -1.
    p.x = static_cast<USHORT>(clamp(ppdev->xDesktopPointer - p.cx / 2, ppdev->cxScreen - p.cx - 1));
    p.y = static_cast<USHORT>(clamp(ppdev->yDesktopPointer - p.cy / 2, ppdev->cyScreen - p.cy - 1));
    // Only the origin has changed so far; the flag makes the next vPanToPointer program it.
    ppdev->bForcePan = 1;
}

ULONG ulPanOffset(const PDEV* ppdev) { return ppdev->ulPanStart; }
