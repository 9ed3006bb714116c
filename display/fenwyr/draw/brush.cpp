// Brush realisation and the alignment of a realised brush to its origin.
#include <cstring>

#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

// Turns a GDI brush into a record holding an 8 by 8 pattern, then rotates that pattern to wherever
// the brush origin falls. The record has room for two patterns of 64 pixels: DrvRealizeBrush fills
// the first, and vAlignBrush derives the second from it. The first is never altered by alignment,
// so a new origin can be applied at any time without realising the brush again.
ULONG ulBrushRecordBytes(LONG cjPel) {
    return static_cast<ULONG>(offsetof(BRUSHREC, ajPattern)) + 2 * 64 * static_cast<ULONG>(cjPel);
}

namespace {
BRUSHREC* prbAlloc(BRUSHOBJ* pbo, PDEV* ppdev) {
    auto* prb = static_cast<BRUSHREC*>(BRUSHOBJ_pvAllocRbrush(pbo, ulBrushRecordBytes(ppdev->cjPel)));
    if (!prb) return nullptr;
    std::memset(prb, 0, ulBrushRecordBytes(ppdev->cjPel));
    // Marks the second pattern as not built yet, so that the first fill with this brush calls
    // vAlignBrush.
    prb->xOrg = BR_NOT_ALIGNED;
    prb->pjAligned = prb->ajPattern + 64 * ppdev->cjPel;
    return prb;
}

BOOL bTrivialXlate(XLATEOBJ* pxlo) { return !pxlo || (pxlo->flXlate & XO_TRIVIAL); }

ULONG ulXlate(XLATEOBJ* pxlo, ULONG i) { return pxlo ? XLATEOBJ_iXlate(pxlo, i) : i; }
}  // namespace

BOOL APIENTRY DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ*, XLATEOBJ* pxlo,
                              ULONG iHatch) {
    auto* ppdev = reinterpret_cast<PDEV*>(psoTarget->dhpdev);
    if (!ppdev || !(ppdev->flStatus & STAT_PATTERN_CACHE)) return FALSE;
    // For a dithered brush the low 24 bits of iHatch are the colour itself and no pattern surface
    // is needed.
    if (iHatch & RB_DITHERCOLOR) {
        BRUSHREC* prb = prbAlloc(pbo, ppdev);
        if (!prb) return FALSE;
        vDitherBrush(prb, iHatch & 0xFFFFFF);
        return TRUE;
    }
    if (!psoPattern || psoPattern->sizlBitmap.cx != 8 || psoPattern->sizlBitmap.cy != 8) return FALSE;
    BRUSHREC* prb = prbAlloc(pbo, ppdev);
    if (!prb) return FALSE;
    const BYTE* pjSrc = static_cast<const BYTE*>(psoPattern->pvScan0);
    LONG lSrc = psoPattern->lDelta;
    ULONG cjLine = 8 * static_cast<ULONG>(ppdev->cjPel);
    if (psoPattern->iBitmapFormat == ppdev->iBitmapFormat && bTrivialXlate(pxlo)) {
        // Lines are copied one at a time because the record packs them without gaps while the
        // source keeps its own stride.
        for (ULONG y = 0; y < 8; ++y) std::memcpy(prb->ajPattern + y * cjLine, pjSrc + y * lSrc, cjLine);
        return TRUE;
    }
    if (psoPattern->iBitmapFormat == BMF_1BPP) {
        // Monochrome rows sit in every second byte of the first pattern. vAlignBrush reads them
        // with the same spacing, so the two must change together.
        for (ULONG y = 0; y < 8; ++y) prb->ajPattern[2 * y] = pjSrc[y * lSrc];
        prb->flBrush = BR_MONO;
        prb->ulFore = ulXlate(pxlo, 1);
        prb->ulBack = ulXlate(pxlo, 0);
        return TRUE;
    }
    if (psoPattern->iBitmapFormat == BMF_4BPP && ppdev->cjPel == 1) {
        for (ULONG y = 0; y < 8; ++y)
            for (ULONG i = 0; i < 4; ++i) {
                // The high half of the byte is the left pixel: 0x3A translates index 3 and then
                // index 10.
                BYTE j = pjSrc[y * lSrc + i];
                prb->ajPattern[y * 8 + 2 * i] = static_cast<BYTE>(ulXlate(pxlo, j >> 4));
                prb->ajPattern[y * 8 + 2 * i + 1] = static_cast<BYTE>(ulXlate(pxlo, j & 0xF));
            }
        return TRUE;
    }
    // Any other format: the engine converts the pattern into the record through the scratch surface.
    SURFOBJ* pso = ppdev->psoFrameBuffer;
    PVOID pvBits = pso->pvScan0;
    LONG lDelta = pso->lDelta;
    SIZEL sizl = pso->sizlBitmap;
    // The scratch surface is shared, so its bits, stride and size are restored before returning
    // whether or not the copy worked. Otherwise its next user would draw into this brush record.
    pso->pvScan0 = prb->ajPattern;
    pso->lDelta = static_cast<LONG>(cjLine);
    pso->sizlBitmap = {8, 8};
    RECTL rcl = {0, 0, 8, 8};
    POINTL ptl = {0, 0};
    BOOL b = EngCopyBits(pso, psoPattern, nullptr, pxlo, &rcl, &ptl);
    pso->pvScan0 = pvBits;
    pso->lDelta = lDelta;
    pso->sizlBitmap = sizl;
    return b;
}

VOID vAlignBrush(PDEV* ppdev, SURFOBJ*, BRUSHREC* prb, POINTL* pptlOrg, ULONG bTransparent) {
    prb->xOrg = pptlOrg->x;
    prb->yOrg = pptlOrg->y;
    prb->bTransparent = bTransparent;
    prb->pjAligned = prb->ajPattern + 64 * ppdev->cjPel;
    // Only the origin modulo 8 matters, and the mask works for negative origins too: -3 becomes 5.
    ULONG x = static_cast<ULONG>(pptlOrg->x) & 7, y = static_cast<ULONG>(pptlOrg->y) & 7;
    if (prb->flBrush & BR_MONO) {
        for (ULONG i = 0; i < 8; ++i) {
            ULONG j = prb->ajPattern[2 * i];
            // Rotates the row right by x pixels: 0x81 with x = 1 gives 0xC0. With x = 0 the left
            // shift moves everything past the mask and the row is unchanged. Unlike the input, the
            // output rows are packed one byte apart.
            prb->pjAligned[(y + i) & 7] = static_cast<BYTE>(((j >> x) | (j << (8 - x))) & 0xFF);
        }
        return;
    }
    ULONG cjPel = static_cast<ULONG>(ppdev->cjPel), cjLine = 8 * cjPel;
    for (ULONG i = 0; i < 8; ++i) {
        const BYTE* pjLine = prb->ajPattern + i * cjLine;
        BYTE* pjOut = prb->pjAligned + ((y + i) & 7) * cjLine;
        // The last x pixels wrap round to the front. With x = 3 and 4 bytes per pixel, bytes 20 to
        // 31 move to 0 and bytes 0 to 19 follow at 12. Rows wrap the same way, so row 3 with y = 6
        // lands in row 1.
        std::memcpy(pjOut, pjLine + (8 - x) * cjPel, x * cjPel);
        std::memcpy(pjOut + x * cjPel, pjLine, (8 - x) * cjPel);
    }
}
