// DrvFillPath: a path of straight edges walked scanline by scanline, each covered span a span packet
// after one set-up packet with the brush; what the ring cannot draw is declined or goes to the engine.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/edges.h"

namespace {

// Fills a path by turning it into a list of edges, walking that list by scanline and writing one
// three-dword packet for each span. The set-up packet with the brush goes first, and the spans
// that follow rely on it. Surfaces outside video memory, portrait blocks and the disabled case are
// handed to EngFillPath. Other cases the code does not draw return FALSE, which leaves the fill to
// GDI; those returns come before the ring space for the fill is reserved, so nothing is half
// drawn.
#define PM4_FILL_SETUP 0xC0009800u
#define PM4_SPAN 0xC0011D00u
#define FILL_RESERVE 256
#define EDGE_CATEGORY 0x2000

BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvFillPath - EXIT bRet = %lx", static_cast<ULONG>(b));
    return b;
}

BOOL bPunt(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) {
    RECTFX rcfx;
    PATHOBJ_vGetBounds(ppo, &rcfx);
    // The 28.4 bounds are widened to whole pixels, down at left and top and up at right and
    // bottom: 24 to 40 (1.5 to 2.5) becomes 1 to 3.
    RECTL rclArea = {rcfx.xLeft >> 4, rcfx.yTop >> 4, (rcfx.xRight + 15) >> 4, (rcfx.yBottom + 15) >> 4};
    return bExit(bPuntedTo(ppdev, pso, rclArea, [&](SURFOBJ* psoT) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvFillPath - PUNTING CALL");
        return EngFillPath(psoT, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    }));
}

}  // namespace

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    TRACE_ENTRY("DrvFillPath");
    if (!ppo || ppo->cCurves <= 2) return bExit(TRUE);
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return bExit(EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
    if (!(pdsurf->flags & DS_DEVICE)) return bExit(EngFillPath(pdsurf->pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions));
    // The set-up carries a single raster operation, so both mix bytes must agree. Paths with any
    // flag set are declined too.
    if (((mix >> 8) & 0xFF) != (mix & 0xFF) || ppo->fl != 0) return bExit(FALSE);
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    if (ppdev->flDisable & DIS_FILL_PATH) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvFillPath - Punt because FillPath disabled");
        return bPunt(ppdev, pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    }
    if (pch->flCH & CH_PORTRAIT) return bPunt(ppdev, pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    if (pco && pco->iDComplexity == DC_COMPLEX) return bExit(FALSE);
    RECTL rclClip = {0, 0, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
    if (pco && pco->iDComplexity == DC_RECT) rclClip = pco->rclBounds;

    // The edges are counted from the path itself: the engine's curve count is not trusted to size them.
    ULONG cEdges = cEdgesOf(ppo);
    PATHDATA pd;
    // There is no PATHOBJ_vEnumStart here, so the path must stand at its first record once
    // cEdgesOf has counted it. This batch and bMore are passed on to bBuildEdgeList.
    BOOL bMore = PATHOBJ_bEnum(ppo, &pd);
    // Room for at least one edge, so the size is never zero. The store has to outlive vWalkSpans,
    // and each later exit frees it.
    auto* pStore = static_cast<FILLEDGE*>(DbgEngAllocMem(EDGE_CATEGORY, 0, (cEdges ? cEdges : 1) * sizeof(FILLEDGE), ALLOC_TAG));
    if (!pStore) return bExit(FALSE);
    FILLEDGE head;
    BLIT b;
    // The brush is prepared only once the edge list stands; if either step fails, the store is
    // freed and the call declined.
    if (!bBuildEdgeList(&head, pStore, ppo, &pd, bMore, &rclClip, kSpanX) ||
        !bPrepareBlit(&b, ppdev, gajMixToRop3[mix & 0xF], nullptr, pch, pbo, pptlBrushOrg)) {
        DbgEngFree(pStore);
        return bExit(FALSE);
    }

    HWCONTEXT* pHw = ppdev->pHw;
    LONG cReserve = pHw->lMaxAlloc < FILL_RESERVE ? pHw->lMaxAlloc : FILL_RESERVE;
    // Two dwords for the header and control word, cHead for the brush and three for a span: a
    // cHead of 67 needs 72.
    if (cReserve < static_cast<LONG>(b.cHead) + 2 + 3) {  // the set-up and one span in one reservation
        DbgEngFree(pStore);
        return bExit(FALSE);
    }
    ULONG* p = pulPM4Reserve(pHw, cReserve);
    ULONG* pEnd = p + cReserve;
    *p++ = PM4_FILL_SETUP | b.cHead << 16;
    *p++ = b.ulControl;
    for (ULONG i = 0; i < b.cHead; ++i) *p++ = b.aulHead[i];
    vWalkSpans(&head, (flOptions & FP_WINDINGMODE) != 0, &rclClip, [&](LONG y, LONG left, LONG right) {
        // A span packet is never split between reservations. With 256 dwords and a cHead of 2, the
        // set-up takes 4 and 84 spans fill the rest; the next span submits them and reserves
        // afresh, without repeating the set-up.
        if (pEnd - p < 3) {
            vPM4Submit(pHw, p);
            p = pulPM4Reserve(pHw, cReserve);
            pEnd = p + cReserve;
        }
        *p++ = PM4_SPAN;
        *p++ = 1u << 16 | (static_cast<ULONG>(y) & 0xFFFF);
        *p++ = static_cast<ULONG>(right) << 16 | (static_cast<ULONG>(left) & 0xFFFF);
    });
    // Sends the last, partly filled reservation up to p, or the set-up alone if the walk gave no
    // span.
    vPM4Submit(pHw, p);
    DbgEngFree(pStore);
    return bExit(TRUE);
}
