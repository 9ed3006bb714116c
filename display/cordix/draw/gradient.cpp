// DrvGradientFill: one rectangle with a horizontal or vertical gradient, drawn by the 3D engine as a
// Gouraud-shaded rectangle per clip rectangle; everything else goes to the engine.
#include "cordix/draw/engine3d.h"

#include "cordix/core/entries.h"
#include "cordix/core/modules.h"
#include "cordix/ring/pm4.h"

#include <algorithm>

namespace {

// Dwords one rectangle takes in the ring; through cdwGradientRect it sets the sizes
// DrvGradientFill gives to ClipBatches.
#define GRADIENT_RECT_DWORDS 17
// Three corners of x, y and colour: upper left, upper right, lower right.
#define GRADIENT_VERTICES 9

BOOL bExit(BOOL b) {
    TRACE_EXIT("DrvGradientFill");
    return b;
}

// Vertex channels have 16 bits and the upper eight are kept, with alpha forced to 0xFF. Red
// 0x8000, green 0xFFFF and blue 0x00FF give 0xFF80FF00.
ULONG ulVertexColor(const TRIVERTEX& v) {
    return 0xFF000000 | ULONG(v.Red >> 8) << 16 | ULONG(v.Green >> 8) << 8 | ULONG(v.Blue >> 8);
}

}  // namespace

// Every refusal comes before the first ring reservation, so DrvGradientFill can still punt the
// whole call. The two vertices must arrive ordered, upper left first.
BOOL bGradientSetup(PDEV* ppdev, CH* pchDst, TRIVERTEX* pvUL, TRIVERTEX* pvLR, ULONG* pulVertices, ULONG ulMode) {
    // bSaveFloat stands last in the condition: a refusal by an earlier test leaves no
    // floating-point state saved, and passing it is matched by the vRestoreFloat below.
    if (ppdev->iBitmapFormat == BMF_32BPP || pchDst->ulColorFormat == 0xFFFFFFFF || !gpvFloatSave ||
        (ulMode != GRADIENT_FILL_RECT_H && ulMode != GRADIENT_FILL_RECT_V) || !bSaveFloat())
        return FALSE;
    // The upper right corner has no vertex of its own. A horizontal gradient depends on x alone,
    // so it takes the right vertex's colour; a vertical one depends on y, so it takes the top
    // vertex's.
    ULONG ulUR = ulVertexColor(ulMode == GRADIENT_FILL_RECT_H ? *pvLR : *pvUL);
    ULONG aul[GRADIENT_VERTICES] = {FLOAT_BITS(pvUL->x), FLOAT_BITS(pvUL->y), ulVertexColor(*pvUL),
                                    FLOAT_BITS(pvLR->x), FLOAT_BITS(pvUL->y), ulUR,
                                    FLOAT_BITS(pvLR->x), FLOAT_BITS(pvLR->y), ulVertexColor(*pvLR)};
    // The coordinates are already stored as bit patterns, so what follows is integer work and
    // needs no floating-point state.
    vRestoreFloat();
    std::copy(aul, aul + GRADIENT_VERTICES, pulVertices);
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = pPutIdleWords(PM4_RESERVE(pHw, 16));
    *p++ = 0x0006070E;
    *p++ = 2;
    p = pPutDestination3D(p, pchDst, 0x34);
    *p++ = 0x21F;
    *p++ = 1;
    *p++ = 0x000009B0;
    *p++ = 0;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    return TRUE;
}

VOID vGradientDrawRects(PDEV* ppdev, CH*, ULONG* pulVertices, LONG cReserve, ULONG* pulEnum) {
    // The callback puts the same nine dwords for each rectangle: the corners of the full gradient,
    // not of the clipped piece, so the colours do not shift from one clip rectangle to the next.
    vDrawRects3D(ppdev, cReserve, pulEnum, 0xC00A2500, 8,
                 [pulVertices](ULONG* p) { return std::copy(pulVertices, pulVertices + GRADIENT_VERTICES, p); });
}

// DrvGradientFill calls these pointers without testing them, so they must be installed whenever
// CAPS_NO_GRADIENT is clear. Another chip family gets FALSE and the pointers stay as they were.
BOOL bInstallGradientFill(PDEV* ppdev) {
    if (!bAsicT900(ppdev->ulChipFamily)) {
        CDX_ASSERT(FALSE, "Not a valid asic for GradientFill support?");
        return FALSE;
    }
    ppdev->bGradientSetup = bGradientSetup;
    ppdev->vGradientDrawRects = vGradientDrawRects;
    ppdev->vGradientFinish = vStretchFinish;
    ppdev->cdwGradientRect = GRADIENT_RECT_DWORDS;
    return TRUE;
}

VOID vClearGradientWorkers(PDEV* ppdev) {
    ppdev->bGradientSetup = nullptr;
    ppdev->vGradientDrawRects = nullptr;
    ppdev->vGradientFinish = nullptr;
    ppdev->cdwGradientRect = 0;
}

BOOL APIENTRY DrvGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                              ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
    TRACE_ENTRY("DrvGradientFill");
    const PCSTR pszPunted = "DrvGradientFill - punted to EngGradientFill";
    auto* pdsurf = reinterpret_cast<DSURF*>(psoDest->dhsurf);
    if (!pdsurf || !(pdsurf->flags & DS_VIDEO)) {
        vDebugPrint(DA_CORE | DL_DECISION, "%s", pszPunted);
        return bExit(EngGradientFill(pdsurf ? pdsurf->pso : psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents,
                                     pptlDitherOrg, ulMode));
    }
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    // The Punt object lives until the engine has returned; its destructor then finishes the
    // hand-over.
    auto punt = [&] {
        vDebugPrint(DA_CORE | DL_DECISION, "%s", pszPunted);
        Punt p(ppdev);
        SURFOBJ* psoD = p.psoTarget(psoDest, prclExtents, TRUE);
        if (!p.bVisible()) return bExit(TRUE);
        return bExit(EngGradientFill(psoD, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode));
    };
    if (pch->flags & CH_PORTRAIT) return punt();
    if (ppdev->flCaps & CAPS_NO_GRADIENT) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvGradientFill - Punt because GradientFill disabled");
        return punt();
    }
    if ((ulMode != GRADIENT_FILL_RECT_H && ulMode != GRADIENT_FILL_RECT_V) || nVertex != 2 || nMesh != 1) return punt();
    auto* pgr = static_cast<GRADIENT_RECT*>(pMesh);
    // The engine's mesh names its vertices; one outside the array is not drawn from.
    if (pgr->UpperLeft >= nVertex || pgr->LowerRight >= nVertex) return punt();
    // Copies, because the swaps below must not reach the engine's array, which a later punt still
    // passes on.
    TRIVERTEX a = pVertex[pgr->UpperLeft], b = pVertex[pgr->LowerRight];
    if (a.x == b.x || a.y == b.y) return bExit(TRUE);
    // Horizontal example: a = (10, 0) and b = (0, 20) become (10, 20) and (0, 0) here, and the
    // next swap makes them (0, 0) and (10, 20). Each colour has stayed with its x.
    if ((a.x < b.x) != (a.y < b.y)) {
        // One above and right of the other: the gradient's direction keeps its colours.
        if (ulMode == GRADIENT_FILL_RECT_H)
            std::swap(a.y, b.y);
        else
            std::swap(a.x, b.x);
    }
    // Both axes now run the same way, so testing the gradient's own axis orders the other one too.
    if (ulMode == GRADIENT_FILL_RECT_H ? b.x < a.x : b.y < a.y) std::swap(a, b);
    CDX_ASSERT(a.x < b.x && a.y < b.y, "DrvGradientFill - UpperLeft and LowerRight are ordered");
    CDX_ASSERT(prclExtents->left == a.x && prclExtents->top == a.y && prclExtents->right == b.x && prclExtents->bottom == b.y,
               "DrvGradientFill - prclDsts correspond to UpperLeft and LowerRight");
    ClipBatches batches(ppdev, pco, prclExtents, static_cast<LONG>(ppdev->cdwGradientRect),
                        RECTS_PER_BATCH * static_cast<LONG>(ppdev->cdwGradientRect));
    if (batches.bEmpty()) return bExit(TRUE);
    ULONG aulVertices[GRADIENT_VERTICES];
    // Nothing has been drawn when setup refuses, so the engine can take over the full rectangle.
    if (!ppdev->bGradientSetup(ppdev, pch, &a, &b, aulVertices, ulMode)) return punt();
    batches.vDraw([&](LONG cReserve, ULONG* pul) { ppdev->vGradientDrawRects(ppdev, pch, aulVertices, cReserve, pul); });
    ppdev->vGradientFinish(ppdev);
    return bExit(TRUE);
}
