// Strips to the engine: horizontal and vertical runs as one-pixel rectangles, diagonal runs as
// 45-degree line commands, styled runs cut into their dashes.
#include "fenwyr/draw/lines.h"

namespace {
constexpr ULONG kRectUp = 0x49000000;  // y decreasing
constexpr ULONG kLine = 0x58000000;

ULONG ulCommand(ULONG ulBase, ULONG ulRop) { return ulBase | ulRop << 16 | (bRopNeedsColor(ulRop) ? kColor : 0); }

// A rectangle command and its one rectangle, as its own packet.
BOOL bRect(PDEV* ppdev, ULONG ulCmd, LONG x, LONG y, ULONG ulSize) {
    FIFOPACKET pkt;
    if (!bLineHeader(ppdev, &pkt, ulCmd, 2)) return FALSE;
    vFifoPut(&pkt, ulXY(x, y));
    vFifoPut(&pkt, ulSize);
    return TRUE;
}

LONG lTotal(const STRIPREC* psr) {
    LONG l = 0;
    for (ULONG i = 0; i < psr->cStrips; ++i) l += psr->alStrips[i];
    return l;
}

// The style walk over `c` pixels from the current entry: calls `dash(offset, count)` for each piece
// that is drawn and moves the walk past them.
template <typename F>
VOID vWalkStyle(STYLESTATE* pls, LONG c, F dash) {
    LONG lDone = 0;
    while (lDone < c) {
        LONG l = pls->lRemaining < c - lDone ? pls->lRemaining : c - lDone;
        if (pls->ulMask == 0) dash(lDone, l);
        lDone += l;
        pls->lRemaining -= l;
        if (pls->lRemaining == 0) {
            pls->plCurrent = pls->plCurrent == pls->plLast ? pls->plFirst : pls->plCurrent + 1;
            pls->lRemaining = *pls->plCurrent;
            pls->ulMask = ~pls->ulMask;
        }
    }
}
}  // namespace

BOOL bLineHeader(PDEV* ppdev, FIFOPACKET* pkt, ULONG ulCmd, ULONG cMore, BOOL bAlwaysPair) {
    BOOL bPair = FALSE;
    if (ppdev->ulTextDstOffset != ppdev->ulScreenOffset) {
        bPair = bAlwaysPair || !ppdev->bSecondaryLoaded;
        ulCmd |= bPair ? 0x1400 : 0x1000;
        ppdev->bSecondaryLoaded = 1;
    }
    if (!bFifoBegin(pkt, ppdev, 1 + (bPair ? 2 : 0) + ((ulCmd & kColor) ? 1 : 0) + cMore)) return FALSE;
    vFifoPut(pkt, ulCmd);
    if (bPair) {
        vFifoPut(pkt, ppdev->ulTextDstOffset);
        vFifoPut(pkt, ppdev->ulTextDstDesc);
    }
    if (ulCmd & kColor) vFifoPut(pkt, ppdev->ulSolidColor);
    return TRUE;
}

VOID vIntegerLine(PDEV* ppdev, LONG x0, LONG y0, LONG x1, LONG y1, ULONG ulRop) {
    FIFOPACKET pkt;
    BOOL bUp = x0 == x1 && y1 < y0;
    if (!bLineHeader(ppdev, &pkt, ulCommand(bUp ? kRectUp : kRect, ulRop), 2, TRUE)) return;
    if (y0 == y1) {
        vFifoPut(&pkt, ulXY(x0 < x1 + 1 ? x0 : x1 + 1, y0));
        vFifoPut(&pkt, ulXY(x1 > x0 ? x1 - x0 : x0 - x1, 1));
    } else {
        vFifoPut(&pkt, ulXY(x0, y0));
        vFifoPut(&pkt, ulXY(1, y1 > y0 ? y1 - y0 : y0 - y1));
    }
}

namespace {
// Each strip as one rectangle of the size `size(length)` at the record's point, which `step(length)`
// then moves on; one command for them all, or one before each strip on chips that cannot continue.
template <typename Size, typename Step>
VOID vStripRects(PDEV* ppdev, STRIPREC* psr, ULONG ulCmd, Size size, Step step) {
    FIFOPACKET pkt;
    if (!bLineHeader(ppdev, &pkt, ulCmd, 0)) return;
    for (ULONG i = 0; i < psr->cStrips; ++i) {
        if (i > 0 && !ppdev->bContinue) {
            if (!bLineHeader(ppdev, &pkt, ulCmd, 2)) return;
        } else if (!bFifoMore(&pkt, 2)) {
            return;
        }
        vFifoPut(&pkt, ulXY(psr->x, psr->y));
        vFifoPut(&pkt, size(psr->alStrips[i]));
        step(psr->alStrips[i]);
    }
}
}  // namespace

VOID vStripsHorizontal(PDEV* ppdev, STRIPREC* psr, ULONG ulRop, STYLESTATE*) {
    LONG dy = (psr->flFlips & FL_FLIP_V) ? -1 : 1;
    vStripRects(
        ppdev, psr, ulCommand(kRect, ulRop), [](LONG l) { return ulXY(l, 1); },
        [psr, dy](LONG l) { psr->x += l, psr->y += dy; });
}

VOID vStripsVertical(PDEV* ppdev, STRIPREC* psr, ULONG ulRop, STYLESTATE*) {
    BOOL bUp = psr->flFlips & FL_FLIP_V;
    LONG x = psr->x, y = psr->y;
    if (bUp && (ppdev->flDriver & DRV_WIDE_ROUNDING) && ppdev->bTiled) {
        // These chips draw upward rectangles wrongly in tiled modes: each strip goes down from its
        // top pixel, last strip first.
        ULONG ulCmd = ulCommand(kRect, ulRop);
        LONG lTop = y - lTotal(psr);
        for (ULONG i = psr->cStrips; i-- > 0;) {
            LONG lStart = y;  // the strip's first (lowest) row
            for (ULONG k = 0; k < i; ++k) lStart -= psr->alStrips[k];
            if (!bRect(ppdev, ulCmd, x + static_cast<LONG>(i), lStart - psr->alStrips[i] + 1,
                       ulXY(1, psr->alStrips[i])))
                return;
        }
        psr->x = x + static_cast<LONG>(psr->cStrips), psr->y = lTop;
        return;
    }
    vStripRects(
        ppdev, psr, ulCommand(bUp ? kRectUp : kRect, ulRop), [](LONG l) { return ulXY(1, l); },
        [psr, bUp](LONG l) { psr->x += 1, psr->y += bUp ? -l : l; });
}

namespace {
// One 45-degree run per line command: axial step 2m, diagonal step 0, error m - 1, length m.
VOID vDiagonalStrips(PDEV* ppdev, STRIPREC* psr, ULONG ulRop, BOOL bVertical) {
    BOOL bUp = psr->flFlips & FL_FLIP_V;
    ULONG ulDirection = bVertical ? (bUp ? 0x6000 : 0xE000) : (bUp ? 0x4000 : 0xC000);
    ULONG ulCmd = ulCommand(kLine, ulRop);
    LONG x = psr->x, y = psr->y;
    for (ULONG i = 0; i < psr->cStrips; ++i) {
        FIFOPACKET pkt;
        LONG m = psr->alStrips[i];
        if (i == 0) {
            if (!bLineHeader(ppdev, &pkt, ulCmd, 3)) return;
        } else {
            // Later strips carry the command again, without its colour.
            BOOL bPair = ppdev->ulTextDstOffset != ppdev->ulScreenOffset;
            if (!bFifoBegin(&pkt, ppdev, 4)) return;
            vFifoPut(&pkt, (ulCmd & ~kColor) | (bPair ? 0x1000 : 0));
        }
        vFifoPut(&pkt, ulXY(x, y));
        vFifoPut(&pkt, static_cast<ULONG>(m) << 17);
        vFifoPut(&pkt, static_cast<ULONG>(m - 1) << 16 | ulDirection | (static_cast<ULONG>(m) & 0x1FFF));
        LONG lAlong = bVertical ? m - 1 : m, lAcross = bVertical ? m : m - 1;
        x += lAlong;
        y += bUp ? -lAcross : lAcross;
    }
    psr->x = x, psr->y = y;
}
}  // namespace

VOID vStripsDiagHorizontal(PDEV* ppdev, STRIPREC* psr, ULONG ulRop, STYLESTATE*) {
    vDiagonalStrips(ppdev, psr, ulRop, FALSE);
}
VOID vStripsDiagVertical(PDEV* ppdev, STRIPREC* psr, ULONG ulRop, STYLESTATE*) {
    vDiagonalStrips(ppdev, psr, ulRop, TRUE);
}

VOID vStyledStripsHorizontal(PDEV* ppdev, STRIPREC* psr, ULONG ulRop, STYLESTATE* pls) {
    ULONG ulCmd = ulCommand(kRect, ulRop);
    LONG x = psr->x, y = psr->y, dy = (psr->flFlips & FL_FLIP_V) ? -1 : 1;
    for (ULONG i = 0; i < psr->cStrips; ++i) {
        vWalkStyle(pls, psr->alStrips[i], [&](LONG lAt, LONG c) { bRect(ppdev, ulCmd, x + lAt, y, ulXY(c, 1)); });
        x += psr->alStrips[i];
        y += dy;
    }
    psr->x = x, psr->y = y;
}

VOID vStyledStripsVertical(PDEV* ppdev, STRIPREC* psr, ULONG ulRop, STYLESTATE* pls) {
    BOOL bUp = psr->flFlips & FL_FLIP_V;
    ULONG ulCmd = ulCommand(bUp ? kRectUp : kRect, ulRop);
    LONG x = psr->x, y = psr->y;
    for (ULONG i = 0; i < psr->cStrips; ++i) {
        vWalkStyle(pls, psr->alStrips[i],
                   [&](LONG lAt, LONG c) { bRect(ppdev, ulCmd, x, bUp ? y - lAt : y + lAt, ulXY(1, c)); });
        x += 1;
        y += bUp ? -psr->alStrips[i] : psr->alStrips[i];
    }
    psr->x = x, psr->y = y;
}
