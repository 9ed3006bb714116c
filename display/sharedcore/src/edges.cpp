#include "sharedcore/edges.h"

VOID vAdjustErrorTerm(LONG* plError, LONG lErrorUp, LONG lErrorDown, LONG cSteps, LONG* px, LONG iXDir) {
    LONGLONG s = *plError + static_cast<LONGLONG>(lErrorUp) * cSteps;
    if (s >= 0) {
        LONGLONG n = s / lErrorDown + 1;
        *px += static_cast<LONG>(n) * iXDir;
        *plError = static_cast<LONG>(s - lErrorDown * n);
    } else {
        *plError = static_cast<LONG>(s);
    }
}

namespace {
BOOL bFits(LONGLONG ll) { return ll >= -0x7FFFFFFFLL - 1 && ll <= 0x7FFFFFFFLL; }
}  // namespace

// The arithmetic runs in 64 bits; an edge whose numbers do not fit the record's 32 is refused.
FILLEDGE* pAddEdge(FILLEDGE* pHead, FILLEDGE* pFree, POINTFIX ptfxStart, POINTFIX ptfxEnd, const RECTL* prclClip,
                   FIX fxLimit) {
    if (ptfxStart.x < -fxLimit - 1 || ptfxStart.x > fxLimit || ptfxEnd.x < -fxLimit - 1 || ptfxEnd.x > fxLimit)
        return nullptr;
    LONGLONG dy = static_cast<LONGLONG>(ptfxEnd.y) - ptfxStart.y;
    if (dy == 0) return pFree;
    POINTFIX ptfxTop = ptfxStart, ptfxBottom = ptfxEnd;
    pFree->iWinding = 1;
    if (dy < 0) {
        pFree->iWinding = -1;
        ptfxTop = ptfxEnd, ptfxBottom = ptfxStart;
        dy = -dy;
    }
    LONGLONG dx = static_cast<LONGLONG>(ptfxBottom.x) - ptfxTop.x;
    if (!bFits(dy) || !bFits(dx) || !bFits(-dx)) return nullptr;
    if (dx >= 0) {
        pFree->iXDir = 1;
        pFree->lError = -1;
    } else {
        pFree->iXDir = -1;
        dx = -dx;
        pFree->lError = static_cast<LONG>(-dy);
    }
    if (dx >= dy) {
        pFree->dxWhole = static_cast<LONG>(dx / dy * pFree->iXDir);
        pFree->lErrorUp = static_cast<LONG>(dx % dy);
    } else {
        pFree->dxWhole = 0;
        pFree->lErrorUp = static_cast<LONG>(dx);
    }
    pFree->lErrorDown = static_cast<LONG>(dy);
    LONGLONG ys = (static_cast<LONGLONG>(ptfxTop.y) + 15) & ~15LL;
    if (ys < static_cast<LONGLONG>(prclClip->top) * 16) ys = static_cast<LONGLONG>(prclClip->top) * 16;
    LONGLONG yEnd = (static_cast<LONGLONG>(ptfxBottom.y) + 15) >> 4;
    if (prclClip->bottom < yEnd) yEnd = prclClip->bottom;
    if (yEnd - (ys >> 4) <= 0) return pFree;
    pFree->yStart = static_cast<LONG>(ys >> 4);
    pFree->cScans = static_cast<LONG>(yEnd - (ys >> 4));
    LONGLONG x = ptfxTop.x;
    if (ys != ptfxTop.y) {
        LONGLONG cSteps = ys - ptfxTop.y;
        x += static_cast<LONGLONG>(pFree->dxWhole) * cSteps;
        LONGLONG s = pFree->lError + static_cast<LONGLONG>(pFree->lErrorUp) * cSteps;
        if (s >= 0) {
            LONGLONG n = s / pFree->lErrorDown + 1;
            x += n * pFree->iXDir;
            s -= static_cast<LONGLONG>(pFree->lErrorDown) * n;
        }
        if (!bFits(x) || !bFits(x + 15)) return nullptr;
        pFree->lError = static_cast<LONG>(s);
    }
    pFree->x = static_cast<LONG>((x + 15) >> 4);
    LONGLONG d = pFree->iXDir > 0 ? ((x + 15) & ~15LL) - x : (x - 1) & 15;
    LONGLONG e = (pFree->lError - d * pFree->lErrorDown) >> 4;
    if (!bFits(e)) return nullptr;
    pFree->lError = static_cast<LONG>(e);
    FILLEDGE* pPrev = pHead;
    while (pPrev->pNext != pHead &&
           (pPrev->pNext->yStart < pFree->yStart || (pPrev->pNext->yStart == pFree->yStart && pPrev->pNext->x < pFree->x)))
        pPrev = pPrev->pNext;
    pFree->pNext = pPrev->pNext;
    pPrev->pNext = pFree;
    return pFree + 1;
}

BOOL bBuildEdgeList(FILLEDGE* pHead, FILLEDGE* pStore, PATHOBJ* ppo, PATHDATA* ppd, BOOL bMore, const RECTL* prclClip,
                    FIX fxLimit) {
    pHead->pNext = pHead;
    pHead->yStart = 0x7FFFFFFF;
    FILLEDGE* pFree = pStore;
    POINTFIX ptfxStart = {0, 0}, ptfxPrev = {0, 0};
    for (;;) {
        ULONG i = 0;
        if (ppd->flags & PD_BEGINSUBPATH && ppd->count) {
            ptfxStart = ptfxPrev = ppd->pptfx[0];
            i = 1;
        }
        for (; i < ppd->count; ++i) {
            if (!(pFree = pAddEdge(pHead, pFree, ptfxPrev, ppd->pptfx[i], prclClip, fxLimit))) return FALSE;
            ptfxPrev = ppd->pptfx[i];
        }
        if ((ppd->flags & PD_ENDSUBPATH) && !(pFree = pAddEdge(pHead, pFree, ptfxPrev, ptfxStart, prclClip, fxLimit)))
            return FALSE;
        if (!bMore) return TRUE;
        bMore = PATHOBJ_bEnum(ppo, ppd);
    }
}

VOID vAdvanceEdges(FILLEDGE* pActive) {
    for (FILLEDGE* pPrev = pActive; pPrev->pNext != pActive;) {
        FILLEDGE* pe = pPrev->pNext;
        if (pe->cScans-- == 1) {
            pPrev->pNext = pe->pNext;
            continue;
        }
        pe->x += pe->dxWhole;
        pe->lError += pe->lErrorUp;
        if (pe->lError >= 0) {
            pe->lError -= pe->lErrorDown;
            pe->x += pe->iXDir;
        }
        pPrev = pe;
    }
}

VOID vSortActiveEdges(FILLEDGE* pActive) {
    BOOL bSwapped;
    do {
        bSwapped = FALSE;
        for (FILLEDGE* pPrev = pActive; pPrev->pNext != pActive && pPrev->pNext->pNext != pActive; pPrev = pPrev->pNext) {
            FILLEDGE* a = pPrev->pNext;
            FILLEDGE* b = a->pNext;
            if (b->x < a->x) {
                a->pNext = b->pNext;
                b->pNext = a;
                pPrev->pNext = b;
                bSwapped = TRUE;
            }
        }
    } while (bSwapped);
}

VOID vMoveNewEdges(FILLEDGE* pActive, FILLEDGE* pHead, LONG y) {
    FILLEDGE* pAfter = pActive;
    while (pHead->pNext != pHead && pHead->pNext->yStart == y) {
        FILLEDGE* pe = pHead->pNext;
        pHead->pNext = pe->pNext;
        while (pAfter->pNext != pActive && pAfter->pNext->x < pe->x) pAfter = pAfter->pNext;
        pe->pNext = pAfter->pNext;
        pAfter->pNext = pe;
    }
}

ULONG cEdgesOf(PATHOBJ* ppo) {
    PATHDATA pd;
    BOOL bMore;
    ULONG c = 0;
    PATHOBJ_vEnumStart(ppo);
    do {
        bMore = PATHOBJ_bEnum(ppo, &pd);
        c += pd.count + ((pd.flags & PD_ENDSUBPATH) ? 1 : 0);
    } while (bMore);
    PATHOBJ_vEnumStart(ppo);
    return c;
}
