// DrvCircle: small solid circles (at most 10 pixels across) drawn from a table of masks as one
// monochrome host-data blit; the rest goes to the engine.
#include "cordix/draw/draw.h"
#include "cordix/ring/pm4.h"
#include "sharedcore/circle.h"

namespace {

BOOL bPunted(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
             LINEATTRS* pla, MIX mix) {
    return bStrokeToEngine(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix, "DrvCircle - punted to EngStrokePath");
}

}  // namespace

// Sends one packet of ten fixed words followed by the mask, with the clip rectangle inside it.
// pulMask must hold (d + 1) / 2 dwords.
VOID vPM4DrawCircleMask(CH* pch, PDEV* ppdev, const RECTL* prclClip, ULONG ulColor, ULONG d, const RECTFX* prcfx,
                        const ULONG* pulMask) {
    HWCONTEXT* pHw = ppdev->pHw;
    // A mask row is 16 bits wide, so a dword carries two rows and an odd last row still takes a
    // whole one: d = 5 gives 3 data dwords and n = 13.
    ULONG cData = (d + 1) / 2;
    LONG n = static_cast<LONG>(cData + 10);
    if (n > pHw->iMaxAlloc) return;
    ULONG* p = PM4_RESERVE(pHw, n);
    *p++ = 0xC0009400 | PM4_COUNT(n);
    *p++ = (ppdev->ulGuiMasterDefault & 0xFBFFDFFF) | 0x03CC100A;
    *p++ = pch->ulPitchOffset;
    *p++ = ulHiLo(prclClip->top, prclClip->left);
    *p++ = ulHiLo(prclClip->bottom, prclClip->right);
    *p++ = ulColor;
    *p++ = 0;
    *p++ = ulHiLo(prcfx->yTop >> 4, prcfx->xLeft >> 4);
    *p++ = d << 16 | 16;
    *p++ = cData;
    for (ULONG i = 0; i < cData; ++i) *p++ = pulMask[i];
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}

BOOL DrvCircle(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* pla,
               MIX mix, RECTFX* prcfx) {
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    CDX_ASSERT(!(pch->flags & CH_PORTRAIT), "DrvCircle - Portrait surface not handled!");
    CDX_ASSERT(prcfx->xRight - prcfx->xLeft == prcfx->yBottom - prcfx->yTop, "DrvCircle - Perfect circle");
    ULONG rop3 = ulMixToRop3(mix);
    // Coordinates are in sixteenths of a pixel and the width is rounded up: 150 gives 10, 161
    // gives 11. The cast precedes the shift, so a negative width turns into a huge d and goes to
    // the engine.
    ULONG d = static_cast<ULONG>(prcfx->xRight - prcfx->xLeft + 15) >> 4;
    // The packet carries one colour and one clip rectangle, hence the demand for a solid brush and
    // no complex clip. Refusing d == 0 also protects the d - 1 table index below.
    if ((ppdev->flCaps & CAPS_NO_CIRCLE) || (rop3 != 0xF0 && rop3 != 0xCC) || pbo->iSolidColor == 0xFFFFFFFF ||
        (pla->fl & (LA_GEOMETRIC | LA_ALTERNATE)) || pla->pstyle || (pco && pco->iDComplexity == DC_COMPLEX) || d > CIRCLE_MAX || d == 0)
        return bPunted(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    PATHDATA pd;
    BOOL bMore;
    ULONG cRecords = 0;
    // Walks the whole path before anything is drawn, so a punt never follows partial output. The
    // unsigned comparison lets positive coordinates through and catches those just below zero: -16
    // is 0xFFFFFFF0, above the limit.
    PATHOBJ_vEnumStart(ppo);
    do {
        bMore = PATHOBJ_bEnum(ppo, &pd);
        ++cRecords;
        for (ULONG i = 0; i < pd.count; ++i)
            if (static_cast<ULONG>(pd.pptfx[i].x) > 0xFFC0000Fu || static_cast<ULONG>(pd.pptfx[i].y) > 0xFFC0000Fu)
                return bPunted(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    } while (bMore);
    // Edges round up to whole pixels, so 17 and 97 become 2 and 7. A rectangular clip replaces
    // this box instead of being intersected with it; the blit's own size still bounds the drawing.
    RECTL rclClip = {(prcfx->xLeft + 15) >> 4, (prcfx->yTop + 15) >> 4, (prcfx->xRight + 15) >> 4, (prcfx->yBottom + 15) >> 4};
    if (pco && pco->iDComplexity == DC_RECT) rclClip = pco->rclBounds;
    const ULONG* pulMask = gaCircleMasks[d - 1].aul.data();
    // Every record of the path is the same circle.
    for (ULONG i = 0; i < cRecords; ++i) vPM4DrawCircleMask(pch, ppdev, &rclClip, pbo->iSolidColor, d, prcfx, pulMask);
    return TRUE;
}
