// The edge walk of a filled path both drivers share: the path's straight edges clipped to a
// rectangle's top and bottom, kept in order of first scanline, then x, and walked scanline by
// scanline in alternate or winding mode.
#pragma once

#include "gdi/ddi.h"

struct FILLEDGE {
    FILLEDGE* pNext;
    LONG cScans;
    LONG x;
    LONG yStart;
    LONG lError;
    LONG lErrorUp;
    LONG lErrorDown;
    LONG dxWhole;
    LONG iXDir;
    LONG iWinding;
};
static_assert(sizeof(FILLEDGE) == 40);

inline VOID vSkipErrorTerm(LONG* plError, LONG lErrorUp, LONG lErrorDown, LONG cRows, LONG* px, LONG iXDir) {
    LONGLONG s = *plError + static_cast<LONGLONG>(lErrorUp) * cRows;
    if (s >= 0) {
        LONGLONG n = s / lErrorDown + 1;
        *px += static_cast<LONG>(n) * iXDir;
        *plError = static_cast<LONG>(s - lErrorDown * n);
    } else {
        *plError = static_cast<LONG>(s);
    }
}

// The next free record, the same one when the segment makes no edge, NULL when it cannot be held.
inline FILLEDGE* pAddEdge(FILLEDGE* pHead, FILLEDGE* pFree, POINTFIX ptfxStart, POINTFIX ptfxEnd, const RECTL* prclClip) {
    if (ptfxStart.x < -0x8000 || ptfxStart.x > 0x7FFF || ptfxEnd.x < -0x8000 || ptfxEnd.x > 0x7FFF) return nullptr;
    LONG dy = ptfxEnd.y - ptfxStart.y;
    if (dy == 0) return pFree;
    POINTFIX ptfxTop = ptfxStart, ptfxBottom = ptfxEnd;
    pFree->iWinding = 1;
    if (dy < 0) {
        pFree->iWinding = -1;
        ptfxTop = ptfxEnd, ptfxBottom = ptfxStart;
        dy = -dy;
    }
    if (dy < 0) return nullptr;
    LONG dx = ptfxBottom.x - ptfxTop.x;
    if (dx >= 0) {
        pFree->iXDir = 1;
        pFree->lError = -1;
    } else {
        pFree->iXDir = -1;
        dx = -dx;
        pFree->lError = -dy;
    }
    if (dx < 0) return nullptr;
    if (dx >= dy) {
        pFree->dxWhole = dx / dy * pFree->iXDir;
        pFree->lErrorUp = dx % dy;
    } else {
        pFree->dxWhole = 0;
        pFree->lErrorUp = dx;
    }
    pFree->lErrorDown = dy;
    LONG ys = (ptfxTop.y + 15) & ~15;
    if (ys < prclClip->top * 16) ys = prclClip->top * 16;
    pFree->yStart = ys >> 4;
    LONG yEnd = (ptfxBottom.y + 15) >> 4;
    pFree->cScans = (prclClip->bottom < yEnd ? prclClip->bottom : yEnd) - pFree->yStart;
    if (pFree->cScans <= 0) return pFree;
    LONG x = ptfxTop.x;
    if (ys != ptfxTop.y) {
        x += pFree->dxWhole * (ys - ptfxTop.y);
        vSkipErrorTerm(&pFree->lError, pFree->lErrorUp, pFree->lErrorDown, ys - ptfxTop.y, &x, pFree->iXDir);
    }
    pFree->x = (x + 15) >> 4;
    LONG d = pFree->iXDir > 0 ? ((x + 15) & ~15) - x : (x - 1) & 15;
    pFree->lError = (pFree->lError - d * pFree->lErrorDown) >> 4;
    FILLEDGE* pPrev = pHead;
    while (pPrev->pNext != pHead &&
           (pPrev->pNext->yStart < pFree->yStart || (pPrev->pNext->yStart == pFree->yStart && pPrev->pNext->x < pFree->x)))
        pPrev = pPrev->pNext;
    pFree->pNext = pPrev->pNext;
    pPrev->pNext = pFree;
    return pFree + 1;
}

inline BOOL bBuildEdgeList(FILLEDGE* pHead, FILLEDGE* pStore, PATHOBJ* ppo, PATHDATA* ppd, BOOL bMore, const RECTL* prclClip) {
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
            if (!(pFree = pAddEdge(pHead, pFree, ptfxPrev, ppd->pptfx[i], prclClip))) return FALSE;
            ptfxPrev = ppd->pptfx[i];
        }
        if ((ppd->flags & PD_ENDSUBPATH) && !(pFree = pAddEdge(pHead, pFree, ptfxPrev, ptfxStart, prclClip))) return FALSE;
        if (!bMore) return TRUE;
        bMore = PATHOBJ_bEnum(ppo, ppd);
    }
}

inline VOID vStepActiveEdges(FILLEDGE* pActive) {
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

inline VOID vSortActiveEdges(FILLEDGE* pActive) {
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

inline VOID vMergeNewEdges(FILLEDGE* pActive, FILLEDGE* pHead, LONG y) {
    FILLEDGE* pAfter = pActive;
    while (pHead->pNext != pHead && pHead->pNext->yStart == y) {
        FILLEDGE* pe = pHead->pNext;
        pHead->pNext = pe->pNext;
        while (pAfter->pNext != pActive && pAfter->pNext->x < pe->x) pAfter = pAfter->pNext;
        pe->pNext = pAfter->pNext;
        pAfter->pNext = pe;
    }
}

// Edges the path can make: one per point after a sub-path's first, and one closing each sub-path.
inline ULONG cEdgesOf(PATHOBJ* ppo) {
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

// The scan loop over a built edge list: each covered span of each scanline, cut to the clip
// rectangle's left and right, goes to span(y, left, right) when (as 16-bit values) left < right.
template <typename Span>
VOID vWalkSpans(FILLEDGE* pHead, BOOL bWinding, const RECTL* prclClip, Span&& span) {
    FILLEDGE active;
    active.pNext = &active;
    active.x = 0x7FFFFFFF;
    LONG y = 0;
    for (;;) {
        if (active.pNext != &active) vStepActiveEdges(&active);
        if (active.pNext == &active) {
            if (pHead->pNext == pHead) return;
            y = pHead->pNext->yStart;
        }
        if (active.pNext != &active && active.pNext->pNext != &active) vSortActiveEdges(&active);
        if (pHead->pNext != pHead && pHead->pNext->yStart == y) vMergeNewEdges(&active, pHead, y);
        for (FILLEDGE* pLeft = active.pNext; pLeft != &active;) {
            FILLEDGE* pRight = pLeft->pNext;
            if (bWinding) {
                LONG lWinding = pLeft->iWinding;
                while (pRight != &active && (lWinding += pRight->iWinding) != 0) pRight = pRight->pNext;
            }
            if (pRight == &active) break;
            if (pLeft->x < pRight->x) {
                LONG left = pLeft->x > prclClip->left ? pLeft->x : prclClip->left;
                LONG right = pRight->x < prclClip->right ? pRight->x : prclClip->right;
                if (static_cast<SHORT>(left) < static_cast<SHORT>(right)) span(y, left, right);
            }
            pLeft = pRight->pNext;
        }
        ++y;
    }
}
