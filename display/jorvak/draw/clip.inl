// The clip enumeration every drawing path shares: batches of up to 50 rectangles.
#pragma once

template <typename F>
BOOL bEnumClip(CLIPOBJ* pco, const RECTL* prclDst, ULONG iDirection, F bDraw) {
    if (!pco || pco->iDComplexity == DC_TRIVIAL) return bDraw(BLTRECTS{prclDst, 1});
    if (pco->iDComplexity == DC_RECT) {
        RECTL r;
        if (!bIntersect(prclDst, &pco->rclBounds, &r)) return TRUE;
        return bDraw(BLTRECTS{&r, 1});
    }
    struct {
        ULONG c;
        RECTL arcl[50];
    } e;
    static_assert(sizeof e == 804);
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, iDirection, 0);
    BOOL bMore;
    do {
        bMore = CLIPOBJ_bEnum(pco, sizeof e, reinterpret_cast<ULONG*>(&e));
        ULONG c = cIntersect(prclDst, e.arcl, e.c > 50 ? 50 : e.c);
        if (c && !bDraw(BLTRECTS{e.arcl, c})) return FALSE;
    } while (bMore);
    return TRUE;
}
