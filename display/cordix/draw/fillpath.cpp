// DrvFillPath: a path of straight lines turned into clipped edges and walked scanline by scanline,
// each covered span sent as a next-scan packet after one setup packet with the brush.
#include "cordix/draw/draw.h"

#include "cordix/core/entries.h"
#include "cordix/ring/pm4.h"

namespace {

#define PM4_FILL_SETUP 0xC0009800u
#define PM4_SPAN 0xC0011D00u
#define FILL_RESERVE 256
#define EDGE_CATEGORY 0x2000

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

VOID vSkipErrorTerm(LONG* plError, LONG lErrorUp, LONG lErrorDown, LONG cRows, LONG* px, LONG iXDir) {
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
FILLEDGE* pAddEdge(FILLEDGE* pHead, FILLEDGE* pFree, POINTFIX ptfxStart, POINTFIX ptfxEnd, const RECTL* prclClip) {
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

BOOL bBuildEdgeList(FILLEDGE* pHead, FILLEDGE* pStore, PATHOBJ* ppo, PATHDATA* ppd, BOOL bMore, const RECTL* prclClip) {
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

VOID vStepActiveEdges(FILLEDGE* pActive) {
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

VOID vMergeNewEdges(FILLEDGE* pActive, FILLEDGE* pHead, LONG y) {
    FILLEDGE* pAfter = pActive;
    while (pHead->pNext != pHead && pHead->pNext->yStart == y) {
        FILLEDGE* pe = pHead->pNext;
        pHead->pNext = pe->pNext;
        while (pAfter->pNext != pActive && pAfter->pNext->x < pe->x) pAfter = pAfter->pNext;
        pe->pNext = pAfter->pNext;
        pAfter->pNext = pe;
    }
}

BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvFillPath - EXIT bRet = %lx", static_cast<ULONG>(b));
    return b;
}

BOOL bPunt(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvFillPath - PUNTING CALL");
    Punt punt(ppdev);
    RECTL rcl = rclPathBounds(ppo);
    SURFOBJ* psoPunt = punt.psoTarget(pso, &rcl, TRUE);
    if (!punt.bVisible()) return bExit(TRUE);
    return bExit(EngFillPath(psoPunt, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
}

// Edges the path can make: one per point after a sub-path's first, and one closing each sub-path.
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

}  // namespace

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    TRACE_ENTRY("DrvFillPath");
    if (!ppo || ppo->cCurves < 3) return bExit(TRUE);
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return bExit(EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
    if (!(pdsurf->flags & DS_VIDEO)) return bExit(EngFillPath(pdsurf->pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
    if ((mix & 0xFF) != ((mix >> 8) & 0xFF) || ppo->fl != 0) return bExit(FALSE);
    ULONG rop3 = ulMixToRop3(mix);
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    if (ppdev->flCaps & CAPS_NO_FILLPATH) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvFillPath - Punt because FillPath disabled");
        return bPunt(ppdev, pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    }
    if (pch->flags & CH_PORTRAIT) return bPunt(ppdev, pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    if (pco && pco->iDComplexity == DC_COMPLEX) return bExit(FALSE);
    RECTL rclClip = {0, 0, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
    if (pco && pco->iDComplexity == DC_RECT) rclClip = pco->rclBounds;

    ULONG cEdges = cEdgesOf(ppo);
    PATHDATA pd;
    BOOL bMore = PATHOBJ_bEnum(ppo, &pd);
    auto* pStore = static_cast<FILLEDGE*>(DbgEngAllocMem(EDGE_CATEGORY, 0, (cEdges ? cEdges : 1) * sizeof(FILLEDGE), ALLOC_TAG));
    if (!pStore) return bExit(FALSE);
    FILLEDGE head, active;
    if (!bBuildEdgeList(&head, pStore, ppo, &pd, bMore, &rclClip)) {
        DbgEngFree(pStore);
        return bExit(FALSE);
    }

    HWCONTEXT* pHw = ppdev->pHw;
    LONG cReserve = pHw->iMaxAlloc < FILL_RESERVE ? pHw->iMaxAlloc : FILL_RESERVE;
    ULONG* p = PM4_RESERVE(pHw, cReserve);
    ULONG* pEnd = p + cReserve;
    ULONG* pHeader = p++;
    if (!bPutFillWords(&p, pdsurf, rop3, pbo, pptlBrushOrg)) {
        DbgEngFree(pStore);
        return bExit(FALSE);  // nothing committed: the next reservation writes over the words
    }
    *pHeader = PM4_FILL_SETUP | PM4_COUNT(p - pHeader);

    active.pNext = &active;
    active.x = 0x7FFFFFFF;
    LONG y = 0;
    BOOL bWinding = (flOptions & FP_WINDINGMODE) != 0;
    for (;;) {
        if (active.pNext != &active) vStepActiveEdges(&active);
        if (active.pNext == &active) {
            if (head.pNext == &head) break;
            y = head.pNext->yStart;
        }
        if (active.pNext != &active && active.pNext->pNext != &active) vSortActiveEdges(&active);
        if (head.pNext != &head && head.pNext->yStart == y) vMergeNewEdges(&active, &head, y);
        for (FILLEDGE* pLeft = active.pNext; pLeft != &active;) {
            FILLEDGE* pRight = pLeft->pNext;
            if (bWinding) {
                LONG lWinding = pLeft->iWinding;
                while (pRight != &active && (lWinding += pRight->iWinding) != 0) pRight = pRight->pNext;
            }
            if (pRight == &active) break;
            if (pLeft->x < pRight->x) {
                LONG left = pLeft->x > rclClip.left ? pLeft->x : rclClip.left;
                LONG right = pRight->x < rclClip.right ? pRight->x : rclClip.right;
                if (static_cast<SHORT>(left) < static_cast<SHORT>(right)) {
                    if (pEnd - p < 3) {
                        PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
                        p = PM4_RESERVE(pHw, cReserve);
                        pEnd = p + cReserve;
                    }
                    *p++ = PM4_SPAN;
                    *p++ = 1u << 16 | static_cast<ULONG>(y);
                    *p++ = ulHiLo(right, left);
                }
            }
            pLeft = pRight->pNext;
        }
        ++y;
    }
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    DbgEngFree(pStore);
    return bExit(TRUE);
}
