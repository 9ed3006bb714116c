// The strip routines: runs of a line's pixels as rectangle commands (one pixel high or wide) and, for
// diagonal runs, as line commands. Off the screen the first command loads the destination pair.
#include "jorvak/draw/blt.h"
#include "jorvak/draw/lines.h"

namespace {

constexpr ULONG CMD_RECT_DOWN = 0x4B000000;  // left to right, top to bottom
constexpr ULONG CMD_RECT_UP = 0x49000000;    // left to right, bottom to top
constexpr ULONG CMD_LINE = 0x58000000;
constexpr ULONG CMD_COLOUR = 0x8000;
constexpr ULONG CMD_DST_PAIR = 0x1400;    // the destination pair follows
constexpr ULONG CMD_DST_LOADED = 0x1000;  // the pair loaded before

// The mixes that read no colour: black, invert and white.
BOOL bColoured(ULONG rop) { return rop != 0x00 && rop != 0x55 && rop != 0xFF; }
ULONG ulCommand(ULONG ulBase, ULONG rop) { return ulBase | rop << 16 | (bColoured(rop) ? CMD_COLOUR : 0); }
BOOL bOnScreen(PDEV* ppdev) { return ppdev->ulDstOffset == ppdev->ulPrimaryOffset; }

// The command, with the destination pair off the screen, and the colour.
VOID vHeader(PDEV* ppdev, ULONG ulCmd, ULONG cScreen, ULONG cOff) {
    BOOL bScreen = bOnScreen(ppdev);
    vFifoReserve(ppdev, bScreen ? cScreen : cOff);
    vFifoWrite(ppdev, ulCmd | (bScreen ? 0 : CMD_DST_PAIR));
    if (!bScreen) {
        vFifoWrite(ppdev, ppdev->ulDstOffset);
        vFifoWrite(ppdev, ppdev->ulDstDesc);
        ppdev->bDstLoaded = TRUE;
    }
    if (ulCmd & CMD_COLOUR) vFifoWrite(ppdev, ppdev->ulTextForeColor);
}

VOID vRectWords(PDEV* ppdev, LONG x, LONG y, LONG cx, LONG cy, ULONG cReserve) {
    vFifoReserve(ppdev, cReserve);
    vFifoWrite(ppdev, ulPoint(x, y));
    vFifoWrite(ppdev, ulPoint(cx, cy));
}

LONG lStep(const STRIPRUN* pstrip) { return (pstrip->flStrips & FL_FLIP_V) ? -1 : 1; }

VOID vStripSolidHorizontal(PDEV* ppdev, STRIPRUN* pstrip, ULONG rop, STYLESTATE*) {
    vHeader(ppdev, ulCommand(CMD_RECT_DOWN, rop), 2, 4);
    LONG x = pstrip->x, y = pstrip->y, dy = lStep(pstrip);
    for (ULONG i = 0; i < pstrip->cStrips; ++i) {
        vRectWords(ppdev, x, y, pstrip->alStrips[i], 1, 4);
        x += pstrip->alStrips[i];
        y += dy;
    }
    pstrip->x = x;
    pstrip->y = y;
}

VOID vStripSolidVertical(PDEV* ppdev, STRIPRUN* pstrip, ULONG rop, STYLESTATE*) {
    BOOL bUp = (pstrip->flStrips & FL_FLIP_V) != 0;
    LONG x = pstrip->x, y = pstrip->y;
    if (bUp && (ppdev->flModeAttributes & MODE_LINEAR_64) && ppdev->bTrueColor) {
        // These modes draw the runs top first, downwards, last run first.
        LONG cy = 0;
        for (ULONG i = 0; i < pstrip->cStrips; ++i) cy += pstrip->alStrips[i];
        vHeader(ppdev, ulCommand(CMD_RECT_DOWN, rop), 2, 4);
        LONG xr = x + static_cast<LONG>(pstrip->cStrips) - 1, yr = y - cy + 1;
        for (ULONG i = pstrip->cStrips; i-- > 0;) {
            vRectWords(ppdev, xr, yr, 1, pstrip->alStrips[i], 4);
            yr += pstrip->alStrips[i];
            --xr;
        }
        pstrip->x = x + static_cast<LONG>(pstrip->cStrips);
        pstrip->y = y - cy;
        return;
    }
    vHeader(ppdev, ulCommand(bUp ? CMD_RECT_UP : CMD_RECT_DOWN, rop), 2, 4);
    for (ULONG i = 0; i < pstrip->cStrips; ++i) {
        vRectWords(ppdev, x, y, 1, pstrip->alStrips[i], 4);
        y += bUp ? -pstrip->alStrips[i] : pstrip->alStrips[i];
        ++x;
    }
    pstrip->x = x;
    pstrip->y = y;
}

// Diagonal runs as line commands: start, axial and diagonal increments, then the error term, the
// octant and the length.
VOID vStripSolidDiagonal(PDEV* ppdev, STRIPRUN* pstrip, ULONG rop) {
    BOOL bYMajor = (pstrip->flStrips & FL_Y_MAJOR) != 0, bDown = !(pstrip->flStrips & FL_FLIP_V);
    ULONG ulOctant = (bDown ? 0x8000 : 0) | 0x4000 | (bYMajor ? 0x2000 : 0);
    ULONG ulCmd = ulCommand(CMD_LINE, rop);
    LONG x = pstrip->x, y = pstrip->y, dy = lStep(pstrip);
    for (ULONG i = 0; i < pstrip->cStrips; ++i) {
        LONG l = pstrip->alStrips[i];
        if (i == 0) {
            vHeader(ppdev, ulCmd, 5, 7);
        } else {
            vFifoReserve(ppdev, 4);
            vFifoWrite(ppdev, (ulCmd & ~CMD_COLOUR) | (bOnScreen(ppdev) ? 0 : CMD_DST_LOADED));
        }
        vFifoWrite(ppdev, ulPoint(x, y));
        vFifoWrite(ppdev, static_cast<ULONG>(2 * l) << 16);
        vFifoWrite(ppdev, static_cast<ULONG>(l - 1) << 16 | ulOctant | static_cast<ULONG>(l));
        if (bYMajor) {
            x += l - 1;
            y += dy * l;
        } else {
            x += l;
            y += dy * (l - 1);
        }
    }
    pstrip->x = x;
    pstrip->y = y;
}

VOID vStripSolidDiagonalHorizontal(PDEV* ppdev, STRIPRUN* pstrip, ULONG rop, STYLESTATE*) {
    vStripSolidDiagonal(ppdev, pstrip, rop);
}
VOID vStripSolidDiagonalVertical(PDEV* ppdev, STRIPRUN* pstrip, ULONG rop, STYLESTATE*) {
    vStripSolidDiagonal(ppdev, pstrip, rop);
}

// One dash of a styled run; the destination pair goes with the first of the whole path.
VOID vStyledPiece(PDEV* ppdev, ULONG ulCmd, LONG x, LONG y, LONG cx, LONG cy) {
    if (bOnScreen(ppdev)) {
        vFifoReserve(ppdev, 2);
        vFifoWrite(ppdev, ulCmd);
    } else if (ppdev->bDstLoaded) {
        vFifoReserve(ppdev, 2);
        vFifoWrite(ppdev, ulCmd | CMD_DST_LOADED);
    } else {
        vFifoReserve(ppdev, 4);
        vFifoWrite(ppdev, ulCmd | CMD_DST_PAIR);
        vFifoWrite(ppdev, ppdev->ulDstOffset);
        vFifoWrite(ppdev, ppdev->ulDstDesc);
        ppdev->bDstLoaded = TRUE;
    }
    if (ulCmd & CMD_COLOUR) vFifoWrite(ppdev, ppdev->ulTextForeColor);
    vRectWords(ppdev, x, y, cx, cy, 2);
}

// Cuts the run of l pixels where the style's steps end; piece(offset, length) for each dash.
template <typename F>
VOID vStyleRun(STYLESTATE* pls, LONG l, F piece) {
    LONG at = 0;
    while (at < l) {
        LONG k = l - at < pls->cStyleLeft ? l - at : pls->cStyleLeft;
        if (k > 0 && pls->flStyleMask == 0) piece(at, k);
        at += k;
        pls->cStyleLeft -= k;
        if (pls->cStyleLeft == 0) {
            pls->flStyleMask = ~pls->flStyleMask;
            pls->pStyleCur = pls->pStyleCur == pls->pStyleLast ? pls->pStyleFirst : pls->pStyleCur + 1;
            pls->cStyleLeft = *pls->pStyleCur;
        }
    }
}

VOID vStripStyledHorizontal(PDEV* ppdev, STRIPRUN* pstrip, ULONG rop, STYLESTATE* pls) {
    ULONG ulCmd = ulCommand(CMD_RECT_DOWN, rop);
    LONG x = pstrip->x, y = pstrip->y, dy = lStep(pstrip);
    for (ULONG i = 0; i < pstrip->cStrips; ++i) {
        LONG l = pstrip->alStrips[i];
        vStyleRun(pls, l, [&](LONG at, LONG k) { vStyledPiece(ppdev, ulCmd, x + at, y, k, 1); });
        x += l;
        y += dy;
    }
    pstrip->x = x;
    pstrip->y = y;
}

VOID vStripStyledVertical(PDEV* ppdev, STRIPRUN* pstrip, ULONG rop, STYLESTATE* pls) {
    LONG dy = lStep(pstrip);
    ULONG ulCmd = ulCommand(dy < 0 ? CMD_RECT_UP : CMD_RECT_DOWN, rop);
    LONG x = pstrip->x, y = pstrip->y;
    for (ULONG i = 0; i < pstrip->cStrips; ++i) {
        LONG l = pstrip->alStrips[i];
        vStyleRun(pls, l, [&](LONG at, LONG k) { vStyledPiece(ppdev, ulCmd, x, y + dy * at, 1, k); });
        y += dy * l;
        ++x;
    }
    pstrip->x = x;
    pstrip->y = y;
}

}  // namespace

// Styled lines are never folded onto the diagonal, and only the low two flag bits pick a routine.
const PFNSTRIP gapfnStrip[16] = {
    vStripSolidHorizontal, vStripSolidVertical, vStripSolidDiagonalHorizontal, vStripSolidDiagonalVertical,
    nullptr, nullptr, nullptr, nullptr,
    vStripStyledHorizontal, vStripStyledVertical, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};
