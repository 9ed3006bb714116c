// DrvCircle: a solid, unstyled, copy-pen circle outline of at most 10 pixels across drawn from its
// stored mask as one monochrome host-data blit; the stroke code's small-circle path.
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/circle.h"

namespace {

// The drawing space of the packet's 16-bit coordinates, in 28.4.
constexpr LONG kMaxFix = 0x1FFF << 4;

// Lets the engine stroke the path instead, and returns its result.
BOOL bPuntCircle(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 LINEATTRS* pla, MIX mix) {
    BOOL b;
    {
        // The inner block ends the hand-over, and with it any rotation back to a portrait target,
        // before the exit message and the return.
        Punt punt(ppdev);
        RECTL rclAll = {0, 0, reinterpret_cast<DSURF*>(pso->dhsurf)->cx, reinterpret_cast<DSURF*>(pso->dhsurf)->cy};
        SURFOBJ* psoT = punt.psoTarget(pso, &rclAll, TRUE);
        // Waits after psoTarget and before the engine touches the pixels, so that queued drawing
        // cannot land on top of the stroke.
        vPM4Synchronize(ppdev->pHw);
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvCircle - punted to EngStrokePath");
        b = EngStrokePath(psoT, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    }
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvCircle - EXIT");
    return b;
}

}  // namespace

VOID vDrawCircle(CH* pch, PDEV* ppdev, const RECTL* prclClip, ULONG ulColor, ULONG d, FIX left, FIX top, FIX, FIX,
                 const ULONG* pulMask) {
    HWCONTEXT* pHw = ppdev->pHw;
    // Mask rows are 16 bits wide, two to a dword, and an odd last row takes a whole one: d = 9
    // gives 5.
    ULONG cRows = (d + 1) >> 1;
    // Ten dwords precede the mask. The header's count field is the packet's length less two, so
    // for d = 9 the packet has 15 dwords and the field holds 13.
    LONG n = static_cast<LONG>(cRows + 10);
    if (n > pHw->lMaxAlloc) return;
    ULONG* p = pulPM4Reserve(pHw, n);
    *p++ = (cRows + 8) << 16 | 0xC0009400;
    *p++ = (ppdev->ulDefaultGmc & ~0x04002000u) | 0x03CC100A;
    *p++ = pch->ulPitchOffset;
    *p++ = static_cast<ULONG>(prclClip->top) << 16 | (static_cast<ULONG>(prclClip->left) & 0xFFFF);
    *p++ = static_cast<ULONG>(prclClip->bottom - 1) << 16 | (static_cast<ULONG>(prclClip->right - 1) & 0xFFFF);
    *p++ = ulColor;
    *p++ = 0;
    *p++ = static_cast<ULONG>(top >> 4) << 16 | (static_cast<ULONG>(left >> 4) & 0xFFFF);
    *p++ = d << 16 | 16;
    *p++ = cRows;
    for (ULONG i = 0; i < cRows; ++i) *p++ = pulMask[i];
    vPM4Submit(pHw, p);
}

BOOL DrvCircle(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* pla, MIX mix,
               FIX left, FIX top, FIX right, FIX bottom) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvCircle - ENTRY");
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    BOOL bPortrait = (pch->flCH & CH_PORTRAIT) != 0;
    if (bPortrait) vDebugPrint(DL_FAIL, "DrvCircle - Portrait surface not handled!");
    ULONG rop3 = gajMixToRop3[mix & 0xF];
    auto punt = [&] { return bPuntCircle(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix); };
    // The packet carries one colour and one clip rectangle. Dashes, a brush without a solid colour
    // (0xFFFFFFFF), a complex clip and mixes other than a plain copy (0xF0 from the pattern, 0xCC
    // from the source) therefore go to the engine.
    if (bPortrait || (ppdev->flDisable & DIS_CIRCLE) || (rop3 != 0xF0 && rop3 != 0xCC) || !pbo || pbo->iSolidColor == 0xFFFFFFFF ||
        (pla && ((pla->fl & LA_ALTERNATE) || pla->pstyle)) || (pco && pco->iDComplexity == DC_COMPLEX))
        return punt();
    if (right - left != bottom - top) vDebugPrint(DL_FAIL, "DrvCircle - Perfect circle");
    // Rounds the 28.4 width up to whole pixels: 97 gives 112 >> 4 = 7. A width below -15 becomes a
    // huge unsigned number and fails the upper limit in the next test.
    ULONG d = static_cast<ULONG>(right - left + 15) >> 4;
    // Zero has to be refused here because d - 1 indexes the mask table.
    if (d == 0 || d > CIRCLE_MAX) return punt();
    // Points outside the packet's drawing space would wrap its 16-bit coordinates.
    PATHDATA pd;
    BOOL bMore;
    PATHOBJ_vEnumStart(ppo);
    do {
        // The last batch comes with a FALSE return and still holds points, so the result is tested
        // only after they are checked.
        bMore = PATHOBJ_bEnum(ppo, &pd);
        for (ULONG i = 0; i < pd.count; ++i)
            if (pd.pptfx[i].x < 0 || pd.pptfx[i].y < 0 || pd.pptfx[i].x > kMaxFix || pd.pptfx[i].y > kMaxFix) return punt();
    } while (bMore);
    // Right and bottom are exclusive, and vDrawCircle takes one off for the packet: edges at 32
    // and 144 give 2 and 9, and the packet gets 2 and 8.
    RECTL rclClip = {(left + 15) >> 4, (top + 15) >> 4, (right + 15) >> 4, (bottom + 15) >> 4};
    if (pco && pco->iDComplexity == DC_RECT) rclClip = pco->rclBounds;
    vDrawCircle(pch, ppdev, &rclClip, pbo->iSolidColor, d, left, top, right, bottom, gaCircleMasks[d - 1].aul.data());
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvCircle - EXIT");
    return TRUE;
}
