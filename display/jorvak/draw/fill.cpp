// Pattern fills (solid colour, mono and colour 8 x 8 brushes) and the realized brush.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/draw/blt.h"
#include "jorvak/memory/heap.h"

namespace {

// Draws rectangles through the command FIFO as a solid colour, a two-colour 8 x 8 pattern or a
// full-colour 8 x 8 pattern that is first uploaded to the pattern cache. A brush goes through
// three stages: DrvRealizeBrush stores the pattern in ajPattern, vAlignBrush writes a copy rotated
// to the brush origin at pjAligned, and bFillPattern takes its pattern from that copy. vAlignBrush
// therefore has to run before a brush is used, and again when the origin changes.
VOID vFillHeader(PDEV* ppdev, ULONG ulCmd, const ULONG* pulColors, ULONG cColors) {
    BOOL bScreen = bDstIsScreen(ppdev);
    vFifoReserve(ppdev, 1 + cColors + (bScreen ? 0 : 2));
    vFifoWrite(ppdev, ulCmd | (bScreen ? 0 : BLT_OFFSCREEN));
    if (!bScreen) vWriteDstPair(ppdev);
    for (ULONG i = 0; i < cColors; ++i) vFifoWrite(ppdev, pulColors[i]);
}

VOID vRect(PDEV* ppdev, LONG x, LONG y, LONG cx, LONG cy) {
    vFifoReserve(ppdev, 2);
    vFifoWrite(ppdev, ulPoint(x, y));
    vFifoWrite(ppdev, ulPoint(cx, cy));
}

// n must be 0 to 7. With n = 0 the bits shifted left by 8 are cut off by the cast and j comes back
// unchanged; 0x81 rotated by 1 gives 0xC0.
BYTE jRotateRight(BYTE j, ULONG n) { return static_cast<BYTE>((j >> n) | (j << (8 - n))); }

PDEV* ppdevOfTarget(SURFOBJ* pso) {
    if (pso->dhsurf) return reinterpret_cast<DEVBITMAP*>(pso->dhsurf)->ppdev;
    return reinterpret_cast<PDEV*>(pso->dhpdev);
}

// One allocation holds the header, the 64 pels as realized and, behind them, the aligned copy, so
// pjAligned points into the same block. xOrg is marked after the memset, which would wipe the
// mark.
REALBRUSH* prbAllocate(PDEV* ppdev, BRUSHOBJ* pbo) {
    ULONG cj = ppdev->cjPelSize * 64 + ppdev->cjBrush + 36;
    auto* prb = static_cast<REALBRUSH*>(BRUSHOBJ_pvAllocRbrush(pbo, cj));
    if (!prb) return nullptr;
    std::memset(prb, 0, cj);
    prb->xOrg = BRUSH_NEVER_ALIGNED;
    prb->pjAligned = prb->ajPattern + ppdev->cjPelSize * 64;
    return prb;
}

}  // namespace

BOOL bFillPattern(PDEV* ppdev, BLTRECTS r, REALBRUSH* prb, ULONG rop, ULONG ulSolid) {
    if (!prb) {
        // The colour is sent as the source operand, so a pattern copy (0xF0) has to become a
        // source copy (0xCC).
        if (rop == 0xF0) rop = 0xCC;
        vFillHeader(ppdev, rop << 16 | 0x4B008000, &ulSolid, 1);
        for (ULONG i = 0; i < r.c; ++i) {
            const RECTL& rc = r.prcl[i];
            if (rc.left < rc.right && rc.top < rc.bottom) vRect(ppdev, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
        }
        return TRUE;
    }
    if (prb->flBrush & BRUSH_MONO) {
        ULONG aul[2] = {prb->ulForeColor, prb->ulBackColor};
        // A transparent brush sends the foreground colour alone; the count passed here must agree
        // with the 0x10 bit.
        vFillHeader(ppdev, rop << 16 | 0x4B008003 | (prb->bTransparent ? 0x10 : 0), aul, prb->bTransparent ? 1 : 2);
        ULONG aulPattern[2];
        std::memcpy(aulPattern, prb->pjAligned, 8);
        for (ULONG i = 0; i < r.c; ++i) {
            const RECTL& rc = r.prcl[i];
            if (rc.left >= rc.right || rc.top >= rc.bottom) continue;
            vFifoReserve(ppdev, 4);
            vFifoWrite(ppdev, ulPoint(rc.left, rc.top));
            vFifoWrite(ppdev, ulSize(rc));
            vFifoWrite(ppdev, aulPattern[0]);
            vFifoWrite(ppdev, aulPattern[1]);
        }
        return TRUE;
    }
    // Tested before the first FIFO write, so nothing has been queued when the caller gets FALSE.
    if (!(ppdev->flStatus & STAT_PATTERN_CACHE)) return FALSE;
    vFifoReserve(ppdev, 5);
    vFifoWrite(ppdev, 0x4BCC1440);
    vFifoWrite(ppdev, ppdev->ulPatternOffset);
    vFifoWrite(ppdev, ppdev->ulPatternDesc);
    vFifoWrite(ppdev, 0);
    vFifoWrite(ppdev, 0x80008);
    for (ULONG i = 0; i < ppdev->cjBrush / 4; ++i) {
        ULONG ul;
        std::memcpy(&ul, prb->pjAligned + 4 * i, 4);
        vFifoWrite(ppdev, ul);
    }
    vFillHeader(ppdev, rop << 16 | 0x4B000008, nullptr, 0);
    for (ULONG i = 0; i < r.c; ++i) {
        const RECTL& rc = r.prcl[i];
        LONG cx = rc.right - rc.left, cy = rc.bottom - rc.top;
        if (cx <= 0 || cy <= 0) continue;
        // At 32 bpp, widths 4 to 6 go out as two rectangles, neither wider than 3: a width of 5
        // becomes 3 + 2.
        if (ppdev->iBitmapFormat == BMF_32BPP && cx >= 4 && cx <= 6) {
            vRect(ppdev, rc.left, rc.top, 3, cy);
            vRect(ppdev, rc.left + 3, rc.top, cx - 3, cy);
        } else {
            vRect(ppdev, rc.left, rc.top, cx, cy);
        }
    }
    return TRUE;
}

VOID vAlignBrush(PDEV* ppdev, REALBRUSH* prb, const POINTL* pptl, ULONG bTransparent) {
    prb->bTransparent = bTransparent;
    prb->xOrg = pptl->x;
    prb->yOrg = pptl->y;
    // The mask also works for negative origins: -3 & 7 is 5, the same phase modulo 8.
    ULONG dx = static_cast<ULONG>(pptl->x) & 7, dy = static_cast<ULONG>(pptl->y) & 7;
    if (prb->flBrush & BRUSH_MONO) {
        // Realized mono rows sit in every second byte, aligned rows are packed. With dy = 3, row 6
        // lands in row (6 + 3) & 7 = 1.
        for (ULONG i = 0; i < 8; ++i) prb->pjAligned[(i + dy) & 7] = jRotateRight(prb->ajPattern[2 * i], dx);
        return;
    }
    ULONG cj = ppdev->cjPelSize;
    // Reading from the untouched ajPattern keeps rotations from adding up when a brush is aligned
    // again.
    for (ULONG i = 0; i < 8; ++i)
        for (ULONG j = 0; j < 8; ++j)
            std::memcpy(prb->pjAligned + (((i + dy) & 7) * 8 + ((j + dx) & 7)) * cj, prb->ajPattern + (i * 8 + j) * cj, cj);
}

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                              ULONG iHatch) {
    PDEV* ppdev = ppdevOfTarget(psoTarget);
    if (!ppdev || !(ppdev->flStatus & STAT_PATTERN_CACHE)) return FALSE;
    if (iHatch & RB_DITHERCOLOR) {
        if (ppdev->cjPelSize != 1) return FALSE;
        REALBRUSH* prb = prbAllocate(ppdev, pbo);
        if (!prb) return FALSE;
        vDitherBrush(iHatch & 0xFFFFFF, prb->ajPattern);
        return TRUE;
    }
    if (!psoPattern || psoPattern->sizlBitmap.cx != 8 || psoPattern->sizlBitmap.cy != 8 || !psoPattern->pvScan0)
        return FALSE;
    REALBRUSH* prb = prbAllocate(ppdev, pbo);
    if (!prb) return FALSE;
    ULONG cj = ppdev->cjPelSize;
    // y is made signed so that a negative lDelta (a bottom-up bitmap) steps backwards from
    // pvScan0.
    auto row = [&](ULONG y) { return static_cast<const BYTE*>(psoPattern->pvScan0) + static_cast<LONG>(y) * psoPattern->lDelta; };
    if (psoPattern->iBitmapFormat == ppdev->iBitmapFormat && bTrivialXlate(pxlo)) {
        for (ULONG y = 0; y < 8; ++y) std::memcpy(prb->ajPattern + y * 8 * cj, row(y), 8 * cj);
        return TRUE;
    }
    if (psoPattern->iBitmapFormat == BMF_1BPP) {
        // The stride of 2 must match the one vAlignBrush reads with.
        for (ULONG y = 0; y < 8; ++y) prb->ajPattern[2 * y] = row(y)[0];
        prb->flBrush |= BRUSH_MONO;
        prb->ulForeColor = ulXlate(pxlo, 1);
        prb->ulBackColor = ulXlate(pxlo, 0);
        return TRUE;
    }
    if (psoPattern->iBitmapFormat == BMF_4BPP && cj == 1) {
        for (ULONG y = 0; y < 8; ++y)
            for (ULONG x = 0; x < 8; ++x) {
                BYTE j = row(y)[x / 2];
                // The high nibble is the left pixel: byte 0x3A gives index 3, then index 10.
                prb->ajPattern[y * 8 + x] = static_cast<BYTE>(ulXlate(pxlo, (x & 1) ? j & 0xF : j >> 4));
            }
        return TRUE;
    }
    // For the remaining formats the engine converts: the device's shared scratch surface is
    // pointed at ajPattern, so the copy writes straight into the brush.
    SURFOBJ* pso = ppdev->psoScratch;
    pso->pvScan0 = prb->ajPattern;
    pso->lDelta = static_cast<LONG>(8 * cj);
    pso->sizlBitmap = {8, 8};
    RECTL rcl = {0, 0, 8, 8};
    POINTL ptl = {0, 0};
    return EngCopyBits(pso, psoPattern, nullptr, pxlo, &rcl, &ptl);
}
