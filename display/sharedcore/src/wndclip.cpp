/*
 * Fills a block of one count word followed by clip rectangles cut to the window's client
 * rectangle, and returns FALSE only when a complex clip still has rectangles left after the
 * enumeration.
 */
#include "sharedcore/wndclip.h"
#include "sharedcore/rect.h"

#include <algorithm>

BOOL bRebuildWndRects(WNDOBJ* pwo, ULONG* pulBlock, ULONG cMax) {
    auto* arcl = reinterpret_cast<RECTL*>(pulBlock + 1);
    CLIPOBJ* pco = &pwo->coClient;
    switch (pco->iDComplexity) {
    case DC_TRIVIAL:
        pulBlock[0] = 1;
        arcl[0] = pwo->rclClient;
        return TRUE;
    case DC_RECT:
        pulBlock[0] = bIntersect(&pco->rclBounds, &pwo->rclClient, &arcl[0]) ? 1 : 0;
        return TRUE;
    case DC_COMPLEX: {
        WNDOBJ_cEnumStart(pwo, CT_RECTANGLES, CD_ANY, cMax);
        BOOL bMore = WNDOBJ_bEnum(pwo, static_cast<ULONG>(sizeof(ULONG) + cMax * sizeof(RECTL)), pulBlock);
        // The enumerated rectangles are cut in place, and min keeps the count within the cMax
        // entries the block has room for.
        pulBlock[0] = static_cast<ULONG>(cIntersect(arcl, &pwo->rclClient, static_cast<LONG>(std::min(pulBlock[0], cMax))));
        return !bMore;
    }
    default:
        return TRUE;
    }
}
