// DrvFillPath: a path of straight lines turned into clipped edges and walked scanline by scanline,
// each covered span sent as a next-scan packet after one setup packet with the brush.
#include "cordix/draw/draw.h"

#include "cordix/core/entries.h"
#include "cordix/ring/pm4.h"
#include "sharedcore/edges.h"

namespace {

#define PM4_FILL_SETUP 0xC0009800u
#define PM4_SPAN 0xC0011D00u
// Upper limit in dwords for one reservation; DrvFillPath takes less when the ring's iMaxAlloc is
// lower.
#define FILL_RESERVE 256
#define EDGE_CATEGORY 0x2000

BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvFillPath - EXIT bRet = %lx", static_cast<ULONG>(b));
    return b;
}

// The Punt object has to outlive the engine call, because its destructor writes rotated pixels
// back and gives the borrowed apertures up. Bounds that miss the surface count as success without
// calling the engine.
BOOL bPunt(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvFillPath - PUNTING CALL");
    Punt punt(ppdev);
    RECTL rcl = rclPathBounds(ppo);
    SURFOBJ* psoPunt = punt.psoTarget(pso, &rcl, TRUE);
    if (!punt.bVisible()) return bExit(TRUE);
    return bExit(EngFillPath(psoPunt, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
}

}  // namespace

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    TRACE_ENTRY("DrvFillPath");
    if (!ppo || ppo->cCurves < 3) return bExit(TRUE);
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return bExit(EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
    if (!(pdsurf->flags & DS_VIDEO)) return bExit(EngFillPath(pdsurf->pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
    // The foreground mix is in the low byte and the background mix in the next one. A differing
    // pair or any path flag is refused with FALSE, not punted.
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
    // Without a rectangular clip the surface itself bounds the edges, so the edge list and the
    // span walk share one rectangle in either case.
    RECTL rclClip = {0, 0, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
    if (pco && pco->iDComplexity == DC_RECT) rclClip = pco->rclBounds;

    ULONG cEdges = cEdgesOf(ppo);
    PATHDATA pd;
    BOOL bMore = PATHOBJ_bEnum(ppo, &pd);
    // A count of zero still allocates one entry, so the size passed is never 0. The edges live in
    // this block while the list head is on the stack, so it may be freed only after the walk or a
    // failed build.
    auto* pStore = static_cast<FILLEDGE*>(DbgEngAllocMem(EDGE_CATEGORY, 0, (cEdges ? cEdges : 1) * sizeof(FILLEDGE), ALLOC_TAG));
    if (!pStore) return bExit(FALSE);
    FILLEDGE head;
    if (!bBuildEdgeList(&head, pStore, ppo, &pd, bMore, &rclClip, kSpanX)) {
        DbgEngFree(pStore);
        return bExit(FALSE);
    }

    HWCONTEXT* pHw = ppdev->pHw;
    LONG cReserve = pHw->iMaxAlloc < FILL_RESERVE ? pHw->iMaxAlloc : FILL_RESERVE;
    ULONG* p = PM4_RESERVE(pHw, cReserve);
    ULONG* pEnd = p + cReserve;
    // The header slot is left open because the brush decides how many words follow; it is filled
    // in once p shows the length.
    ULONG* pHeader = p++;
    if (!bPutFillWords(&p, pdsurf, rop3, pbo, pptlBrushOrg)) {
        DbgEngFree(pStore);
        return bExit(FALSE);  // nothing committed: the next reservation writes over the words
    }
    *pHeader = PM4_FILL_SETUP | PM4_COUNT(p - pHeader);

    // The spans continue in the reservation that holds the setup packet. The callback moves p and
    // pEnd by reference, so the commit after the walk covers whatever the last reservation
    // contains, even the setup alone.
    vWalkSpans(&head, (flOptions & FP_WINDINGMODE) != 0, &rclClip, [&](LONG y, LONG left, LONG right) {
        // A span takes three dwords and must not be split. A fresh reservation of 256 dwords holds
        // 85 spans (255 dwords); the 86th commits it and reserves again.
        if (pEnd - p < 3) {
            PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
            p = PM4_RESERVE(pHw, cReserve);
            pEnd = p + cReserve;
        }
        *p++ = PM4_SPAN;
        *p++ = 1u << 16 | static_cast<ULONG>(y);
        *p++ = ulHiLo(right, left);
    });
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    DbgEngFree(pStore);
    return bExit(TRUE);
}
