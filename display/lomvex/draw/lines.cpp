// Solid cosmetic lines through the line unit, and filled paths: the axis-aligned rectangle through the
// blit workers; other paths go to the engine.
#include "lomvex/core/entries.h"
#include "lomvex/draw/blt.h"

namespace {
const BYTE kMixRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                          0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

BOOL bInLineRange(LONG v) { return v >= -32768 && v <= 32752; }

VOID vLineDraw(PDEV* ppdev, POINTL ptStart, POINTL ptEnd, ULONG count, const RECTL* prclClip, ULONG rop, ULONG ulColor) {
    BYTE** r = ppdev->pRegLine;
    ULONG clip = 0;
    if (prclClip) {
        vQueueReserve(ppdev, 2);
        vReg32(r[LINE_CLIP_LT], static_cast<ULONG>(prclClip->top) << 16 | static_cast<USHORT>(prclClip->left));
        vReg32(r[LINE_CLIP_RB], static_cast<ULONG>(prclClip->bottom) << 16 | static_cast<USHORT>(prclClip->right));
        clip = CMD_CLIP;
    }
    vQueueReserve(ppdev, 9);
    vReg8(r[BLT_COLOR_DEPTH], ppdev->jColorDepth);
    vReg32(r[LINE_START], static_cast<ULONG>(ptStart.y) << 16 | static_cast<USHORT>(ptStart.x));
    vReg32(r[BLT_DST_ADDR], ppdev->ulDstOffset);
    vReg32(r[BLT_DST_PITCH], ppdev->cyDstLimit << 16 | ppdev->lDstPitch);
    vReg16(r[LINE_COUNT], count);
    vReg32(r[LINE_COLOR], ulColor);
    vReg32(r[LINE_END], static_cast<ULONG>(ptEnd.y) << 16 | static_cast<USHORT>(ptEnd.x));
    vReg32(r[LINE_COMMAND], rop << 8 | 0x280004 | clip);
    vReg32(r[LINE_TRIGGER], 0);
}

// The pixel rectangle of a path that is one axis-aligned rectangle, in 28.4 corners; FALSE otherwise.
BOOL bRectanglePath(PATHOBJ* ppo, RECTL* prcl) {
    PATHDATA pd;
    PATHOBJ_vEnumStart(ppo);
    if (PATHOBJ_bEnum(ppo, &pd)) return FALSE;  // more than one record
    ULONG c = pd.count;
    if (c == 5 && (pd.pptfx[4].x != pd.pptfx[0].x || pd.pptfx[4].y != pd.pptfx[0].y)) return FALSE;
    if (c != 4 && c != 5) return FALSE;
    LONG x[4], y[4];
    for (ULONG i = 0; i < 4; ++i) x[i] = (pd.pptfx[i].x - 1) & ~15, y[i] = (pd.pptfx[i].y - 1) & ~15;
    BOOL bA = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
    BOOL bB = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
    if (!bA && !bB) return FALSE;
    LONG x0 = x[0] < x[2] ? x[0] : x[2], x1 = x[0] < x[2] ? x[2] : x[0];
    LONG y0 = y[0] < y[2] ? y[0] : y[2], y1 = y[0] < y[2] ? y[2] : y[0];
    *prcl = {(x0 >> 4) + 1, (y0 >> 4) + 1, (x1 >> 4) + 1, (y1 >> 4) + 1};
    return TRUE;
}
}  // namespace

BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix) {
    vDebugPrint(1, "DrvLineTo is called.\n");
    if (!pohInVideo(pso) || !pbo || pbo->iSolidColor == 0xFFFFFFFF || (pco && pco->iDComplexity == DC_COMPLEX) ||
        !bInLineRange(x1) || !bInLineRange(y1) || !bInLineRange(x2) || !bInLineRange(y2))
        return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
    PDEV* ppdev = ppdevOf(pso->dhpdev);
    vSetDstState(ppdev, pso);
    const RECTL* prclClip = pco && pco->iDComplexity == DC_RECT ? &pco->rclBounds : nullptr;
    vLineDraw(ppdev, {x1 * 16, y1 * 16}, {x2 * 16, y2 * 16}, 1, prclClip, kMixRop[mix & 0xF], pbo->iSolidColor);
    return TRUE;
}

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    vDebugPrint(1, "DrvFillPath is called.\n");
    if (ppo->cCurves <= 2) return TRUE;
    if ((mix & 0xFF) != ((mix >> 8) & 0xFF)) return FALSE;
    auto punt = [&] { return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions); };
    if (!pohInVideo(pso)) return punt();
    if (pco && pco->iDComplexity == DC_COMPLEX) return FALSE;
    PDEV* ppdev = ppdevOf(pso->dhpdev);
    RECTL rcl;
    if (!bRectanglePath(ppo, &rcl)) return punt();
    vSetDstState(ppdev, pso);
    ULONG rop = kMixRop[mix & 0xF];
    if (rcl.left >= rcl.right || rcl.top >= rcl.bottom || rop == 0xAA) return TRUE;
    if (pco && pco->iDComplexity == DC_RECT) {
        const RECTL& b = pco->rclBounds;
        rcl = {rcl.left > b.left ? rcl.left : b.left, rcl.top > b.top ? rcl.top : b.top,
               rcl.right < b.right ? rcl.right : b.right, rcl.bottom < b.bottom ? rcl.bottom : b.bottom};
        if (rcl.left >= rcl.right || rcl.top >= rcl.bottom) return TRUE;
    }
    if (rop == 0x00 || rop == 0x55 || rop == 0xFF) {
        vBitBlt_NoPat(ppdev, &rcl, rop);
        return TRUE;
    }
    BRUSHINFO bi{0, nullptr, pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0}};
    if (pbo->iSolidColor != 0xFFFFFFFF) {
        vBitBlt_PatSolid(ppdev, &rcl, rop, pbo->iSolidColor);
        return TRUE;
    }
    if (!(bi.prb = prbGetBrush(pbo))) return FALSE;
    vBitBlt_Pattern(ppdev, &rcl, rop, &bi);
    return TRUE;
}
