// DrvGradientFill: one rectangle shaded along x or y through the engine's gradient registers, a
// register group per clip rectangle; meshes of triangles and what the registers cannot shade go to
// the engine.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"

#include <initializer_list>

namespace {

// Shades one rectangle by loading a start colour and a step per channel into the gradient
// registers, then drawing each clip rectangle against them. DrvGradientFill checks the call,
// orders the corners and clips, then runs set-up, rectangles and finish through the function
// pointers in the PDEV, which bEnableGradientFill must have filled in. The four-dword state from
// the set-up describes the whole gradient, so every clipped piece is drawn with the same origin
// and size. Calls it cannot shade go to EngGradientFill.
#define REG_GRADIENT 0x1A40
// Three values for each of red, green and blue: step along x, step down y, start.
#define GRADIENT_VALUES 9
// A three-dword rectangle packet and two register writes of two dwords each.
#define GRADIENT_RECT_DWORDS 7
constexpr ULONG kRectsPerBatch = 50;

// Header of a run of register writes: the count less one above the register's dword index. Nine
// values at 0x1A40 give 8 << 16 | 0x690.
ULONG ulType0(ULONG ulRegister, ULONG cDwords) { return (cDwords - 1) << 16 | ulRegister >> 2; }

BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvGradientFill - EXIT");
    return b;
}

// The gradient rectangle's corners, each colour kept with the edge it shades.
VOID vOrderCorners(const TRIVERTEX& a, const TRIVERTEX& b, ULONG ulMode, TRIVERTEX* ptvUL, TRIVERTEX* ptvLR) {
    // A horizontal gradient ties each colour to a left or right edge, a vertical one to a top or
    // bottom edge. When the corners are mirrored, the mode therefore decides which vertex supplies
    // which colour.
    BOOL bHorizontal = ulMode == GRADIENT_FILL_RECT_H;
    *ptvUL = a;
    *ptvLR = b;
    // Here a is the lower left corner and b the upper right. From a = (0, 10) and b = (20, 0) both
    // modes make the rectangle (0, 0) to (20, 10).
    if (b.y < a.y && b.x > a.x) {
        if (bHorizontal) {
            // The left edge keeps a's colour, so only the y values change places.
            ptvUL->y = b.y, ptvLR->y = a.y;
        } else {
            *ptvUL = b, *ptvLR = a;
            // The top edge is b's, so the vertices swap and x is then put right.
            ptvUL->x = a.x, ptvLR->x = b.x;
        }
    } else if (b.y < a.y) {
        *ptvUL = b, *ptvLR = a;
    } else if (b.x < a.x) {
        // Now b is the lower left corner: it supplies the left colour in horizontal mode, while a
        // keeps the top colour in vertical mode.
        if (bHorizontal) {
            *ptvUL = b, *ptvLR = a;
            ptvUL->y = a.y, ptvLR->y = b.y;
        } else {
            ptvUL->x = b.x, ptvLR->x = a.x;
        }
    }
}

}  // namespace

BOOL bEnableGradientFill(PDEV* ppdev) {
    if (!ppdev) return FALSE;
    // DrvGradientFill calls through these pointers without testing them, so this has to run before
    // the first gradient is drawn.
    ppdev->pfnGradientSetup = bGradientSetup;
    ppdev->pfnGradientRects = vGradientFillRects;
    ppdev->pfnGradientFinish = vResetScissors;
    ppdev->cjGradientRectDwords = GRADIENT_RECT_DWORDS;
    return TRUE;
}

VOID vDisableGradientFill(PDEV* ppdev) {
    ppdev->pfnGradientSetup = nullptr;
    ppdev->pfnGradientRects = nullptr;
    ppdev->pfnGradientFinish = nullptr;
}

BOOL bGradientSetup(PDEV* ppdev, CH* pch, TRIVERTEX* ptvUpperLeft, TRIVERTEX* ptvLowerRight, ULONG* pulState, ULONG ulMode) {
    LONG cy = ptvLowerRight->y - ptvUpperLeft->y, cx = ptvLowerRight->x - ptvUpperLeft->x;
    // The order left, top, height, width is what vGradientFillRects expects. It is written even
    // when the call then returns FALSE.
    pulState[0] = static_cast<ULONG>(ptvUpperLeft->x);
    pulState[1] = static_cast<ULONG>(ptvUpperLeft->y);
    pulState[2] = static_cast<ULONG>(cy);
    pulState[3] = static_cast<ULONG>(cx);
    // Besides refusing other modes, this keeps the divisor lSpan from being zero.
    if ((ulMode == GRADIENT_FILL_RECT_H && cx == 0) || (ulMode == GRADIENT_FILL_RECT_V && cy == 0) || ulMode > GRADIENT_FILL_RECT_V)
        return FALSE;
    // The interpolator steps once a byte along x at 3 bytes a pixel; down the rows it steps once a row.
    LONG lSpan = ulMode == GRADIENT_FILL_RECT_H ? cx * (pch->cjPel == 3 ? 3 : 1) : cy;
    const COLOR16 ausStart[3] = {ptvUpperLeft->Red, ptvUpperLeft->Green, ptvUpperLeft->Blue};
    const COLOR16 ausEnd[3] = {ptvLowerRight->Red, ptvLowerRight->Green, ptvLowerRight->Blue};
    ULONG aul[GRADIENT_VALUES];
    for (ULONG i = 0; i < 3; ++i) {
        // Colours gain 8 fraction bits before the division. A channel going from 0 to 0xFF00 over
        // 255 pixels steps by 0x10000; at 3 bytes a pixel the span is 765 and the step 21845. A
        // falling channel gives a negative step, stored as its two's complement.
        LONG lStep = ((static_cast<LONG>(ausEnd[i]) << 8) - (static_cast<LONG>(ausStart[i]) << 8)) / lSpan;
        aul[3 * i] = ulMode == GRADIENT_FILL_RECT_H ? static_cast<ULONG>(lStep) : 0;
        aul[3 * i + 1] = ulMode == GRADIENT_FILL_RECT_V ? static_cast<ULONG>(lStep) : 0;
        aul[3 * i + 2] = static_cast<ULONG>(ausStart[i]) << 8;
    }
    HWCONTEXT* pHw = ppdev->pHw;
    // Seven register writes of two dwords, one header and nine values make exactly 24; another
    // entry in aulSetup needs a larger reservation.
    ULONG* p = pulPM4Reserve(pHw, 24);
    const ULONG aulSetup[][2] = {{0x1748, 0x100}, {0x171C, 0}, {0x1A00, 0x82}, {0x1BC4, 0x20}, {0x1800, 0x100},
                                 {0x146C, ppdev->ulDefaultGmc | 0x08CC300A}, {0x142C, pch->ulPitchOffset}};
    for (const auto& w : aulSetup) {
        *p++ = ulType0(w[0], 1);
        *p++ = w[1];
    }
    *p++ = ulType0(REG_GRADIENT, GRADIENT_VALUES);
    for (ULONG v : aul) *p++ = v;
    vPM4Submit(pHw, p);
    return TRUE;
}

VOID vGradientFillRects(PDEV* ppdev, CH*, const ULONG* pulState, LONG cDwords, const ULONG* pulBatch) {
    HWCONTEXT* pHw = ppdev->pHw;
    // The set-up must have reached the registers before they are read back.
    vPM4Synchronize(pHw);
    ULONG aul[GRADIENT_VALUES];
    // Read before any rectangle of this batch is queued, so these are the values a reload puts
    // back.
    for (ULONG i = 0; i < GRADIENT_VALUES; ++i) aul[i] = ulReadRegister(pHw, REG_GRADIENT + 4 * i);
    ULONG c = pulBatch[0];
    const auto* prcl = reinterpret_cast<const RECTL*>(pulBatch + 1);
    // Entries 1, 4 and 7 are the steps down y. With two or more rectangles and any such step, the
    // registers are loaded again before each rectangle after the first.
    BOOL bReload = c >= 2 && (aul[1] || aul[4] || aul[7]);
    LONG cNeed = static_cast<LONG>(c) * GRADIENT_RECT_DWORDS;
    // Without reloads the whole batch shares one reservation, so it must fit the caller's budget.
    if (!c || (!bReload && cNeed > cDwords)) return;
    ULONG* p = bReload ? nullptr : pulPM4Reserve(pHw, cNeed);
    for (ULONG i = 0; i < c; ++i) {
        const RECTL& r = prcl[i];
        // When reloading, each rectangle has its own reservation and submission: 7 dwords for the
        // first and 7 + 1 + 9 = 17 for the later ones.
        if (bReload) p = pulPM4Reserve(pHw, i ? GRADIENT_RECT_DWORDS + 1 + GRADIENT_VALUES : GRADIENT_RECT_DWORDS);
        if (bReload && i) {
            *p++ = ulType0(REG_GRADIENT, GRADIENT_VALUES);
            for (ULONG v : aul) *p++ = v;
        }
        *p++ = 0xC0011E00;
        *p++ = static_cast<ULONG>(r.top) << 16 | (static_cast<ULONG>(r.left) & 0xFFFF);
        *p++ = static_cast<ULONG>(r.bottom - 1) << 16 | (static_cast<ULONG>(r.right - 1) & 0xFFFF);
        *p++ = ulType0(0x1594, 1);
        *p++ = pulState[0] << 16 | (pulState[1] & 0xFFFF);
        *p++ = ulType0(0x143C, 1);
        *p++ = pulState[2] << 16 | (pulState[3] & 0xFFFF);
        if (bReload) vPM4Submit(pHw, p);
    }
    if (!bReload) vPM4Submit(pHw, p);
}

BOOL APIENTRY DrvGradientFill(SURFOBJ* pso, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                              ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvGradientFill - ENTRY");
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return bExit(EngGradientFill(pso, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode));
    if (!(pdsurf->flags & DS_DEVICE))
        return bExit(EngGradientFill(pdsurf->pso, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode));
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    auto punt = [&] {
        // Without extents the whole surface counts as the area to be drawn.
        RECTL rclArea = prclExtents ? *prclExtents : RECTL{0, 0, pdsurf->cx, pdsurf->cy};
        return bExit(bPuntedTo(ppdev, pso, rclArea, [&](SURFOBJ* psoT) {
            vDebugPrint(DA_CORE | DL_ENTRY, "DrvGradientFill - punted to EngGradientFill");
            return EngGradientFill(psoT, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode);
        }));
    };
    if (pch->flCH & CH_PORTRAIT) return punt();
    if (ppdev->flDisable & DIS_GRADIENT) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvGradientFill - Punt because GradientFill disabled");
        return punt();
    }
    // The registers shade colour channels: palette indices go to the engine.
    if (ulMode > GRADIENT_FILL_RECT_V || nVertex != 2 || nMesh != 1 || !pVertex || !pMesh || !prclExtents || pch->cjPel == 1)
        return punt();
    const auto* pgr = static_cast<const GRADIENT_RECT*>(pMesh);
    // The mesh indexes the vertex array, so both indices are checked before they are used.
    if (pgr->UpperLeft >= nVertex || pgr->LowerRight >= nVertex) return punt();
    const TRIVERTEX& a = pVertex[pgr->UpperLeft];
    const TRIVERTEX& b = pVertex[pgr->LowerRight];
    // An empty rectangle is done without drawing. This also means vOrderCorners never sees equal x
    // or y values, and set-up never divides by zero.
    if (a.x == b.x || a.y == b.y) return bExit(TRUE);
    // The register group's position words are 16 bits.
    for (LONG v : {a.x, a.y, b.x, b.y})
        if (v < -0x8000 || v > 0x7FFF) return punt();
    TRIVERTEX tvUL, tvLR;
    vOrderCorners(a, b, ulMode, &tvUL, &tvLR);
    CDX_ASSERT(tvUL.x < tvLR.x && tvUL.y < tvLR.y, "DrvGradientFill - UpperLeft and LowerRight are ordered");
    CDX_ASSERT(prclExtents->left == tvUL.x && prclExtents->top == tvUL.y && prclExtents->right == tvLR.x &&
                   prclExtents->bottom == tvLR.y,
               "DrvGradientFill - prclDsts correspond to UpperLeft and LowerRight");

    // The clip rectangles, each inside the surface as well.
    RECTL rclSurface = {0, 0, pdsurf->cx, pdsurf->cy}, rclBound;
    // Nothing visible counts as success, and the registers are left untouched.
    if (!bIntersect(prclExtents, &rclSurface, &rclBound)) return bExit(TRUE);
    // Laid out as a batch, the count and then its rectangle, so the address of c can be passed
    // where vGradientFillRects expects a batch.
    struct {
        ULONG c;
        RECTL rcl;
    } batch;
    ULONG iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    batch.c = 1;
    batch.rcl = rclBound;
    if (iDComplexity == DC_RECT && !bIntersect(&pco->rclBounds, &rclBound, &batch.rcl)) return bExit(TRUE);
    ULONG aulState[4];
    // Set-up receives the full ordered corners, not the clipped rectangle; clipping must not
    // change the colour steps.
    if (!ppdev->pfnGradientSetup(ppdev, pch, &tvUL, &tvLR, aulState, ulMode)) return punt();
    LONG cjRect = static_cast<LONG>(ppdev->cjGradientRectDwords);
    // A single rectangle gets a budget of exactly its own 7 dwords. A complex clip is drawn in
    // batches of up to 50 * 7 = 350 dwords, or fewer where the ring's largest allocation is
    // smaller.
    if (iDComplexity != DC_COMPLEX)
        ppdev->pfnGradientRects(ppdev, pch, aulState, cjRect, &batch.c);
    else
        vEnumClipBatches(ppdev, pco, &rclBound, cjRect, cjRect * kRectsPerBatch,
                         [&](LONG n, const ULONG* pulBatch) { ppdev->pfnGradientRects(ppdev, pch, aulState, n, pulBatch); });
    // Runs once, after the last batch, because the batches share the state left by the set-up.
    ppdev->pfnGradientFinish(ppdev);
    return bExit(TRUE);
}
