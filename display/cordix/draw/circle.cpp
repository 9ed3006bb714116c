// DrvCircle: small solid circles (at most 10 pixels across) drawn from a table of masks as one
// monochrome host-data blit; the rest goes to the engine.
#include "cordix/draw/draw.h"

#include "cordix/ring/pm4.h"

#include <array>

namespace {

#define CIRCLE_MAX 10

// Rows of a mask, two bytes each (pixels 0-7, then 8-15, the leftmost in the top bit), two rows to
// a dword in memory order; an odd row count ends with a zero row.
struct CircleMask {
    std::array<ULONG, (CIRCLE_MAX + 1) / 2> aul{};
};

constexpr CircleMask mask(std::initializer_list<const char*> rows) {
    CircleMask m;
    ULONG i = 0;
    for (const char* row : rows) {
        ULONG bits = 0;
        for (ULONG x = 0; row[x]; ++x)
            if (row[x] == 'X') bits |= 0x8000u >> x;
        ULONG half = (bits >> 8) | (bits & 0xFF) << 8;  // the first byte first in memory
        m.aul[i / 2] |= half << (16 * (i % 2));
        ++i;
    }
    return m;
}

constexpr CircleMask aCircleMasks[CIRCLE_MAX] = {
    mask({"X"}),
    mask({"XX", "XX"}),
    mask({".X.", "X.X", ".X."}),
    mask({".XX.", "X..X", "X..X", ".XX."}),
    mask({".XXX.", "X...X", "X...X", "X...X", ".XXX."}),
    mask({"..XX..", ".X..X.", "X....X", "X....X", ".X..X.", "..XX.."}),
    mask({"..XXX..", ".X...X.", "X.....X", "X.....X", "X.....X", ".X...X.", "..XXX.."}),
    mask({"...XX...", ".XX..XX.", ".X....X.", "X......X", "X......X", ".X....X.", ".XX..XX.", "...XX..."}),
    mask({"...XXX...", ".XX...XX.", ".X.....X.", "X.......X", "X.......X", "X.......X", ".X.....X.", ".XX...XX.",
          "...XXX..."}),
    mask({"....XX....", "..XX..XX..", ".X......X.", ".X......X.", "X........X", "X........X", ".X......X.",
          ".X......X.", "..XX..XX..", "....XX...."}),
};

BOOL bPunted(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
             LINEATTRS* pla, MIX mix) {
    return bStrokeToEngine(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix, "DrvCircle - punted to EngStrokePath");
}

}  // namespace

VOID vPM4DrawCircleMask(CH* pch, PDEV* ppdev, const RECTL* prclClip, ULONG ulColor, ULONG d, const RECTFX* prcfx,
                        const ULONG* pulMask) {
    HWCONTEXT* pHw = ppdev->pHw;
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
    ULONG d = static_cast<ULONG>(prcfx->xRight - prcfx->xLeft + 15) >> 4;
    if ((ppdev->flCaps & CAPS_NO_CIRCLE) || (rop3 != 0xF0 && rop3 != 0xCC) || pbo->iSolidColor == 0xFFFFFFFF ||
        (pla->fl & (LA_GEOMETRIC | LA_ALTERNATE)) || pla->pstyle || (pco && pco->iDComplexity == DC_COMPLEX) || d > CIRCLE_MAX || d == 0)
        return bPunted(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    PATHDATA pd;
    BOOL bMore;
    ULONG cRecords = 0;
    PATHOBJ_vEnumStart(ppo);
    do {
        bMore = PATHOBJ_bEnum(ppo, &pd);
        ++cRecords;
        for (ULONG i = 0; i < pd.count; ++i)
            if (static_cast<ULONG>(pd.pptfx[i].x) > 0xFFC0000Fu || static_cast<ULONG>(pd.pptfx[i].y) > 0xFFC0000Fu)
                return bPunted(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    } while (bMore);
    RECTL rclClip = {(prcfx->xLeft + 15) >> 4, (prcfx->yTop + 15) >> 4, (prcfx->xRight + 15) >> 4, (prcfx->yBottom + 15) >> 4};
    if (pco && pco->iDComplexity == DC_RECT) rclClip = pco->rclBounds;
    const ULONG* pulMask = aCircleMasks[d - 1].aul.data();
    // Every record of the path is the same circle.
    for (ULONG i = 0; i < cRecords; ++i) vPM4DrawCircleMask(pch, ppdev, &rclClip, pbo->iSolidColor, d, prcfx, pulMask);
    return TRUE;
}
