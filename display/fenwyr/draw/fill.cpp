// Fills: solid colour, monochrome pattern in the stream, colour pattern through the pattern cache.
#include <cstring>

#include "fenwyr/draw/blt.h"

namespace {
// Turns a list of rectangles into fill commands for the drawing engine. bFillRects chooses the
// form from the brush record: no record means a solid colour, BR_MONO repeats an eight-byte
// pattern after each rectangle, and any other record is loaded into the pattern cache before the
// fill that reads it. The helpers append rectangles to the packet the caller has already opened,
// so the header and its colours must be put first.
constexpr ULONG kMonoPattern = 0x3;
constexpr ULONG kMonoPatternTransparent = 0x13;
constexpr ULONG kColorPattern = 0x8;
constexpr ULONG kPatternLoad = 0x4BCC1440;
constexpr ULONG kPatternLoadStart = 20;

// cPerRect must match what is put for one rectangle: 2 dwords without a pattern, 4 with one. Room
// is reserved one rectangle at a time, so empty ones take none, and FALSE can come after earlier
// rectangles were already put.
BOOL bPutRects(FIFOPACKET* pkt, RECTL* prcl, ULONG c, ULONG cPerRect, const ULONG* pulPattern) {
    for (ULONG i = 0; i < c; ++i) {
        if (bEmpty(prcl[i])) continue;
        if (!bFifoMore(pkt, cPerRect)) return FALSE;
        vFifoPut(pkt, ulXY(prcl[i].left, prcl[i].top));
        vFifoPut(pkt, ulSize(prcl[i]));
        if (pulPattern) {
            vFifoPut(pkt, pulPattern[0]);
            vFifoPut(pkt, pulPattern[1]);
        }
    }
    return TRUE;
}

BOOL bColorPatternRects(FIFOPACKET* pkt, RECTL* prcl, ULONG c) {
    BOOL bSplit = pkt->ppdev->cjPel == 4;
    for (ULONG i = 0; i < c; ++i) {
        RECTL r = prcl[i];
        if (bEmpty(r)) continue;
        LONG cx = r.right - r.left;
        // A width of 5 from column 10 becomes columns 10 to 13 and 13 to 15. The second piece is 1
        // to 3 wide, so neither piece falls back into the range.
        if (bSplit && cx >= 4 && cx <= 6) {
            // The engine draws colour patterns 4 to 6 pixels wide wrongly at 32 bpp: two pieces.
            RECTL a = {r.left, r.top, r.left + 3, r.bottom}, b = {r.left + 3, r.top, r.right, r.bottom};
            if (!bPutRects(pkt, &a, 1, 2, nullptr) || !bPutRects(pkt, &b, 1, 2, nullptr)) return FALSE;
            continue;
        }
        if (!bPutRects(pkt, &r, 1, 2, nullptr)) return FALSE;
    }
    return TRUE;
}
}  // namespace

BOOL bFillRects(PDEV* ppdev, BRUSHREC* prb, RECTL* prcl, ULONG c, ULONG ulRop3, ULONG ulColor) {
    FIFOPACKET pkt;
    if (!prb) {
        // With no pattern to copy, 0xF0 (pattern copy) is sent as 0xCC (source copy); other
        // operations keep their code.
        ULONG ulCmd = (ulRop3 == 0xF0 ? 0xCCu : ulRop3) << 16 | kRect | kColor;
        // The count includes the command itself: 2 is the command and the colour. bPutRects
        // reserves the room for the rectangles.
        if (!bBeginTarget(&pkt, ppdev, ulCmd, ulCmd | kNewPrimary, 2)) return FALSE;
        vFifoPut(&pkt, ulColor);
        if (!bPutRects(&pkt, prcl, c, 2, nullptr)) return FALSE;
        if (ppdev->flDriver & DRV_IDLE_AFTER_FILL) return vWaitForIdle(ppdev);
        return TRUE;
    }
    if (prb->flBrush & BR_MONO) {
        BOOL bTransparent = prb->bTransparent;
        ULONG ulCmd = ulRop3 << 16 | kRect | kColor | (bTransparent ? kMonoPatternTransparent : kMonoPattern);
        // A transparent pattern sends no background colour, so the count here and the conditional
        // put below must change together.
        if (!bBeginTarget(&pkt, ppdev, ulCmd, ulCmd | kNewPrimary, bTransparent ? 2 : 3)) return FALSE;
        vFifoPut(&pkt, prb->ulFore);
        if (!bTransparent) vFifoPut(&pkt, prb->ulBack);
        ULONG aul[2];
        std::memcpy(aul, prb->pjAligned, 8);
        return bPutRects(&pkt, prcl, c, 4, aul);
    }
    // Load the aligned pattern into the cache, then fill from it.
    if (!bFifoBegin(&pkt, ppdev, 5)) return FALSE;
    vFifoPut(&pkt, kPatternLoad);
    vFifoPut(&pkt, ppdev->ulPatOffset);
    vFifoPut(&pkt, ppdev->ulPatDesc);
    vFifoPut(&pkt, 0);
    vFifoPut(&pkt, 0x00080008);
    for (ULONG i = 0; i < ppdev->cjPattern / 4; ++i) {
        ULONG ul;
        std::memcpy(&ul, prb->pjAligned + 4 * i, 4);
        vFifoPut(&pkt, ul);
    }
    ULONG ulCmd = ulRop3 << 16 | kRect | kColorPattern;
    if (!bBeginTarget(&pkt, ppdev, ulCmd, ulCmd | kNewPrimary, 1, kPatternLoadStart)) return FALSE;
    return bColorPatternRects(&pkt, prcl, c);
}
