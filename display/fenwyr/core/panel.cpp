// Panel expansion: a mode smaller than the flat panel is stretched to it by the ratios the miniport's
// codes name, or placed in its middle. The pointer and the overlay live in panel coordinates and are
// mapped through the ratios and offsets kept here.
#include "fenwyr/core/pdev.h"

#include <initializer_list>
#include <utility>

namespace {
// Keeps the scale and offset from mode to panel in the PDEV and applies them to the overlay
// window. A ratio packs numerator and denominator into the high and low word, so this one is 1/1.
// vPanelExpansion is the entry point: kind 2 computes ratios and offsets, and kind 3 maps the
// window through them and sends it by FIFO, so 2 has to run before 3. Kind 1 clips the window to
// the panning viewport and writes registers directly, and kind 4 clears the source offset that
// path uses.
constexpr ULONG kOneToOne = 0x10001;
constexpr ULONG kPanelModeExpand = 2, kPanelModeFixed = 3;

// ulRatio is numerator over denominator: 0x50004 is 5/4 and takes 1024 to 1280.
struct EXPANSIONCODE {
    ULONG ulCode, ulRatio;
};
const EXPANSIONCODE kHorizontal[] = {{3, 0x90008}, {4, 0x50004}, {6, 0x30002}, {7, 0x20001}};
const EXPANSIONCODE kVertical[] = {{2, 0x40003}, {5, 0x40003}, {4, 0x50004}, {6, 0x50004}, {7, 0x30002},
                                   {8, 0x20001}, {9, 0x90004}, {11, 0xB0005}, {12, 0x70003}, {14, 0x50002},
                                   {15, 0x40001}};

template <size_t N>
ULONG ulRatioOf(const EXPANSIONCODE (&a)[N], ULONG ulCode) {
    for (const EXPANSIONCODE& e : a)
        if (e.ulCode == ulCode) return e.ulRatio;
    // No table entry is 0, so the callers can use it as "code not listed".
    return 0;
}

// The mode's size on the panel under a ratio.
LONG lExpanded(LONG lMode, ULONG ulRatio) { return lMode * static_cast<LONG>(ulRatio >> 16) / static_cast<LONG>(ulRatio & 0xFFFF); }

VOID vComputePanelExpansion(PDEV* ppdev) {
    ULONG ulPanelMode = ulConfig(ppdev, CFG_PANEL_MODE);
    // Returning here keeps the one-to-one ratios and zero offsets that vPanelExpansion has just
    // set.
    if (!(ulConfig(ppdev, CFG_OUTPUTS) & 0x2) || ulPanelMode == kPanelModeFixed || ppdev->pan.bEnabled) return;
    LONG P = ppdev->usPanelWidth, M = ppdev->usModeWidth;
    if (ulPanelMode != kPanelModeExpand || ((M == 1152 || M == 1280) && M < P)) {
        ppdev->ulHRatio = kOneToOne;
        // Half the spare width, rounded down to a multiple of 8: a 1280 mode on a 1400 panel gives
        // 60, then 56.
        ppdev->lHOffset = ((P - M) / 2) & 0xFFF8;
    } else if (ULONG ulRatio = ulRatioOf(kHorizontal, ulConfig(ppdev, CFG_EXPANSION_H))) {
        ppdev->ulHRatio = ulRatio;
        ppdev->lHOffset = ((P - lExpanded(M, ulRatio)) / 2) & 0xFFF8;
    } else if (P == 1280 && M == 640) {
        // Without a listed code, this one pair still doubles and fills the panel exactly.
        ppdev->ulHRatio = 0x20001;
        ppdev->lHOffset = 0;
    }
    P = ppdev->usPanelHeight, M = ppdev->usModeHeight;
    if (ulPanelMode != kPanelModeExpand || ((M == 864 || M == 1024) && M < P)) {
        ppdev->ulVRatio = kOneToOne;
        // Vertical offsets are not rounded. An unlisted code in expand mode leaves the height at
        // one to one with offset 0.
        ppdev->lVOffset = (P - M) / 2;
    } else if (ULONG ulRatio = ulRatioOf(kVertical, ulConfig(ppdev, CFG_EXPANSION_V))) {
        ppdev->ulVRatio = ulRatio;
        ppdev->lVOffset = (P - lExpanded(M, ulRatio)) / 2;
    }
}
}  // namespace

VOID vPanelExpansion(PDEV* ppdev, ULONG ulKind) {
    switch (ulKind) {
    case 2:
        // Reset first, because vComputePanelExpansion does not set the fields on every path and
        // old values would remain.
        ppdev->ulHRatio = ppdev->ulVRatio = kOneToOne;
        ppdev->lHOffset = ppdev->lVOffset = 0;
        vComputePanelExpansion(ppdev);
        return;
    case 4: ppdev->ulOverlaySrcOffset = 0; return;
    case 1:
        if ((ppdev->flStatus & STAT_STREAMS) && ppdev->pan.bEnabled) {
            // Works on copies, so ov keeps the unclipped position for the next pan.
            LONG x = ppdev->ov.xScreen, y = ppdev->ov.yScreen;
            ULONG ulStart = ppdev->ov.ulStart;
            vPanOverlayWindow(ppdev, &x, &y, &ulStart);
            vWriteOverlayWindowMmio(ppdev, x, y, ulStart);
        }
        return;
    case 3:
        if (ppdev->flStatus & STAT_STREAMS) {
            LONG x = ppdev->ov.xScreen, y = ppdev->ov.yScreen;
            vPanelMapWindow(ppdev, &x, &y);
            vWritePanelOverlay(ppdev, x, y);
        }
        return;
    default: return;
    }
}

namespace {
LONG lRatio(LONG v, ULONG ulRatio) { return v * static_cast<LONG>(ulRatio >> 16) / static_cast<LONG>(ulRatio & 0xFFFF); }
ULONG ulRatioUp(ULONG v, ULONG ulRatio) {
    ULONG n = ulRatio >> 16, d = ulRatio & 0xFFFF;
    // Rounds up, where lRatio cuts off: 101 at 5/4 is 126.25 and becomes 127. A zero denominator
    // returns v unchanged.
    return d ? (v * n + d - 1) / d : v;
}
}  // namespace

ULONG ulStreamScale(ULONG s, ULONG d, ULONG ulMask) {
    // 0x8000 stands for equal sizes; 320 shown as 640 gives 0x4000. The product is taken in 64
    // bits so it cannot overflow, and a zero d falls back to 0x8000.
    return s == d || d == 0 ? 0x8000 : static_cast<ULONG>(static_cast<ULONGLONG>(s) * 32768 / d) & ulMask;
}
ULONG ulWindowStart(LONG x, LONG y) {
    // Both coordinates are stored plus one in 11-bit fields, so (0, 0) becomes 0x10001.
    return ((static_cast<ULONG>(x + 1) << 16) & 0x7FF0000) | (static_cast<ULONG>(y + 1) & 0x7FF);
}
// The width is stored less one but the height as it is: 640 by 480 gives 0x027F01E0. A width of 0
// would wrap to the largest value.
ULONG ulWindowSize(ULONG w, ULONG h) { return (((w - 1) << 16) & 0x7FF0000) | (h & 0x7FF); }

VOID vPanelMapWindow(PDEV* ppdev, LONG* px, LONG* py) {
    if (ulConfig(ppdev, CFG_PANEL_MODE) == kPanelModeFixed ||
        (ppdev->ulHRatio == kOneToOne && ppdev->ulVRatio == kOneToOne && !ppdev->lHOffset && !ppdev->lVOffset))
        return;
    OVERLAYSTATE& ov = ppdev->ov;
    *px = lRatio(*px, ppdev->ulHRatio) + ppdev->lHOffset;
    *py = lRatio(*py, ppdev->ulVRatio) + ppdev->lVOffset;
    // The old reduction code goes first, as a window that needs none returns before a new one is
    // set.
    ov.ulControl &= ~0x70000u;
    ov.cxExpanded = ulRatioUp(ov.cxDst, ppdev->ulHRatio);
    ov.cyExpanded = ulRatioUp(ov.cyDst, ppdev->ulVRatio);
    ULONG S = ov.cxSrc, E = ov.cxExpanded;
    ov.cxEffective = S;
    // At twice the target width the horizontal scale would reach 0x10000 and no longer fit its 16
    // bits, so from there on the source width is reduced.
    if (E == 0 || S < 2 * E) return;
    BOOL bNew = ppdev->ulDeviceId == DEVICE_7F09 || ppdev->ulFamilyId == DEVICE_7F07;
    static const ULONG aulBelow[] = {4, 8, 16, 32, 64};
    static const ULONG aulOld[][2] = {{0x20000, 2}, {0x20000, 2}, {0x30000, 3}, {0x40000, 4}, {0x50000, 5}};
    static const ULONG aulNew[][2] = {{0x20000, 2}, {0x30000, 3}, {0x40000, 4}, {0x50000, 5}, {0x60000, 6}};
    ULONG ulCode = 0x60000, ulShift = 6;
    for (size_t i = 0; i < 5; ++i)
        if (S < aulBelow[i] * E) {
            // With S = 1920 and E = 400, S is below 8 * E: newer devices take 0x30000 and 1920 >>
            // 3 = 240, the others 0x20000 and 1920 >> 2 = 480.
            ulCode = bNew ? aulNew[i][0] : aulOld[i][0];
            ulShift = bNew ? aulNew[i][1] : aulOld[i][1];
            break;
        }
    ov.ulControl |= ulCode;
    ov.cxEffective = S >> ulShift;
}

VOID vWritePanelOverlay(PDEV* ppdev, LONG x, LONG y) {
    OVERLAYSTATE& ov = ppdev->ov;
    ov.xScreen = x, ov.yScreen = y;
    ov.ulWindowStart = ulWindowStart(x, y);
    BOOL bExpanded = (ulConfig(ppdev, CFG_OUTPUTS) & ~1u) != 0;
    // The expanded size is used as soon as an output other than bit 0x1 is on.
    ULONG w = bExpanded ? ov.cxExpanded : ov.cxDst, h = bExpanded ? ov.cyExpanded : ov.cyDst;
    ov.ulWindowSize = ulWindowSize(w, h);
    ov.ulHScale = ulStreamScale(ov.cxEffective, w, 0xFFFF);
    // Bit 0x40000 is added when a source line exceeds 2048 bytes and the height is scaled: 720
    // pixels of 3 bytes make 2160.
    ov.ulVScale = ulStreamScale(ov.cySrc, h, 0xFFFFF) | (ov.cxSrc * ov.cjPel > 2048 && ov.cySrc != h ? 0x40000 : 0);
    // Six registers, each a load command and its value, make twelve dwords. Change the count along
    // with the list below.
    if (!vFifoReserve(ppdev, 12)) return;
    for (auto [r, v] : {std::pair<ULONG, ULONG>{0xB4, ov.ulStart}, {0xBE, ov.ulWindowStart}, {0xBF, ov.ulWindowSize},
                        {0xA6, ov.ulHScale}, {0xB8, ov.ulVScale}, {0xA4, ov.ulControl}}) {
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_ENGINE_LOAD | r);
        vFifoWriteDword(ppdev->pulFifo, 0, v);
    }
}

VOID vClipToViewport(PDEV* ppdev, LONG* px, LONG* py, ULONG* pw, ULONG* ph, ULONG* pxSkip, ULONG* pySkip) {
    const PANREC& p = ppdev->pan;
    const OVERLAYSTATE& ov = ppdev->ov;
    // The left edge is rounded down to a multiple of 4, and horizontal positions and skips are
    // measured from X4.
    LONG X = p.x, Y = p.y, X4 = X & ~3, VW = p.cx, VH = p.cy;
    LONG x = *px, y = *py, w = static_cast<LONG>(*pw), h = static_cast<LONG>(*ph);
    *pxSkip = *pySkip = 0;
    // A window wholly outside shrinks to one pixel at (1, 1) instead of being switched off.
    auto collapse = [&] { x = y = 1, w = h = 1; };
    BOOL bGone = FALSE;
    if (x < X && x + w <= X) collapse(), bGone = TRUE;
    else if (x < X) {
        *pxSkip = ov.cxDst ? static_cast<ULONG>(X4 - x) * ov.cxSrc / ov.cxDst : 0;
        // With X = 102, X4 is 100: a window at 50 of width 200 loses 50 and keeps 150. If its
        // source is twice as wide, the skip is 100 source pixels.
        w += x - X4;
        x = 0;
    } else if (x > X + VW) collapse(), bGone = TRUE;
    else {
        // The right edge is cut while x is still a screen coordinate; only then is x made relative
        // to the viewport.
        if (x + w > X + VW) w = X + VW - x;
        x -= X4;
    }
    // Skipped after a horizontal collapse, which has already set y and h.
    if (!bGone) {
        if (y < Y && y + h <= Y) collapse();
        else if (y < Y) {
            *pySkip = ov.cyDst ? static_cast<ULONG>(Y - y) * ov.cySrc / ov.cyDst : 0;
            h += y - Y;
            y = 0;
        } else if (y > Y + VH) collapse();
        else {
            if (y + h > Y + VH) h = Y + VH - y;
            y -= Y;
        }
    }
    *px = x, *py = y, *pw = static_cast<ULONG>(w > 0 ? w : 1), *ph = static_cast<ULONG>(h > 0 ? h : 1);
}

VOID vPanOverlayWindow(PDEV* ppdev, LONG* px, LONG* py, ULONG* pulStart) {
    OVERLAYSTATE& ov = ppdev->ov;
    ULONG w = ov.cxDst, h = ov.cyDst, xSkip = 0, ySkip = 0;
    vClipToViewport(ppdev, px, py, &w, &h, &xSkip, &ySkip);
    ov.cxExpanded = w;
    ov.cyExpanded = h > 2 ? h - 2 : h;
    ULONG cj = ySkip * ov.cjStride + ppdev->ulOverlaySrcOffset + xSkip * ov.cjPel;
    // Aligns the start downwards: 3-byte pixels to a group of eight, so a skip of 13 gives 39 - 15
    // = 24 bytes, other sizes to 16 bytes.
    cj = ov.cjPel == 3 ? cj - (xSkip & 7) * 3 : cj & ~15u;
    ppdev->ulOverlaySrcOffset = cj;
    *pulStart = cj + ppdev->fpOverlayCurrent;
}

VOID vWriteOverlayWindowMmio(PDEV* ppdev, LONG x, LONG y, ULONG ulStart) {
    const OVERLAYSTATE& ov = ppdev->ov;
    vWriteReg(ppdev, 0x81D0, ulStart);
    vWriteReg(ppdev, 0x81FC, ulWindowSize(ov.cxExpanded, ov.cyExpanded));
    ULONG ulWin = ulWindowStart(x, y);
    // Takes back the one that ulWindowStart added to x on this platform; y keeps its own.
    if (ppdev->ulPlatformCode == PLATFORM_2000) ulWin -= 0x10000;
    vWriteReg(ppdev, 0x81F8, ulWin);
}
