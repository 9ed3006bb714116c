// DrvTransparentBlt: an unscaled copy between landscape video-memory blocks that leaves the target
// where the source holds the transparent colour, one transparent-blit packet per clip rectangle; the
// rest goes to the engine.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Turns a transparent copy into ring packets: DrvTransparentBlt decides whether the chip can do
// it, and bPuntTransparent takes what it cannot. bTransparentSetup checks the rectangles and
// writes the compare mask, so it has to run before vTransparentRects, whose packets carry the
// colour to compare but not the mask. Clip rectangles reach vTransparentRects as a count followed
// by RECTLs, built on the stack for simple clips and handed over by vEnumClipBatches for complex
// ones. Each packet sets its own clip, so vResetScissors has to follow the last one.
constexpr LONG kDwordsPerRect = 12;
// 600 dwords are room for 50 packets of 12.
constexpr LONG kMaxBatchDwords = 600;


// The compare mask of the format: every bit of a pixel.
ULONG ulCompareMask(PDEV* ppdev) { return ppdev->cjPelSize == 3 ? 0xFFFFFF : ppdev->ulWhite; }

BOOL bPuntTransparent(PDEV* ppdev, SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                      ULONG iTransColor, ULONG ulReserved) {
    BOOL b;
    {
        // The inner block ends the life of punt before the exit trace is written; the wrapped
        // surfaces are used inside it.
        Punt punt(ppdev);
        SURFOBJ *psoT, *psoS;
        punt.vWrap(psoDst, psoSrc, prclDst, prclSrc, &psoT, &psoS);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvTransparentBlt - punted to EngTransparentBlt");
        b = EngTransparentBlt(psoT, psoS, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
    }
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvTransparentBlt - EXIT %s", b ? "" : "(fail)");
    return b;
}

}  // namespace

// Opens the clip to its widest again, corner 0,0 to corner 8191,8191 (0x1FFF in each half), so
// that the last packet's rectangle does not go on clipping later drawing.
VOID vResetScissors(PDEV* ppdev) {
    ULONG* p = pulPM4Reserve(ppdev->pHw, 3);
    *p++ = 0xC0011E00;
    *p++ = 0;
    *p++ = 0x1FFF1FFF;
    vPM4Submit(ppdev->pHw, p);
}

BOOL bTransparentSetup(PDEV* ppdev, CH*, CH*, RECTL* prclSrc, RECTL* prclDst, XLATEOBJ* pxlo) {
    if (!prclSrc) vDebugPrint(DL_FAIL, "TransparentBlt - prclSrc cannot be NULL!");
    if (!prclDst) vDebugPrint(DL_FAIL, "TransparentBlt - prclDst cannot be NULL!");
    if (!prclSrc || !prclDst) return FALSE;
    // The packet copies pixel values as they are, so a translation that changes them cannot be
    // done here.
    if (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) return FALSE;
    // Sizes are compared without sign, so edges in reverse order still match: 30 to 10 and 50 to
    // 70 are both 20 wide.
    if (std::labs(prclSrc->right - prclSrc->left) != std::labs(prclDst->right - prclDst->left) ||
        std::labs(prclSrc->bottom - prclSrc->top) != std::labs(prclDst->bottom - prclDst->top))
        return FALSE;
    // The ring is written after the last check, so a refusal leaves it untouched for the punt.
    ULONG* p = pulPM4Reserve(ppdev->pHw, 2);
    *p++ = 0x00000573;  // type 0: register 0x15CC, the colour-compare mask
    *p++ = ulCompareMask(ppdev);
    vPM4Submit(ppdev->pHw, p);
    return TRUE;
}

VOID vTransparentRects(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, ULONG iTransColor, LONG cDwords,
                       const ULONG* pulBatch) {
    if (!pchSrc) vDebugPrint(DL_FAIL, "TransparentBlt - pCHSrc Cannot be NULL!");
    if (!pchDst) vDebugPrint(DL_FAIL, "TransparentBlt - pCHDst Cannot be NULL!");
    if (!pchSrc || !pchDst) return;
    ULONG c = pulBatch[0];
    if (!c) return;
    auto* prcl = reinterpret_cast<const RECTL*>(pulBatch + 1);
    ULONG w = static_cast<ULONG>(std::labs(prclDst->right - prclDst->left)), h = static_cast<ULONG>(std::labs(prclDst->bottom - prclDst->top));
    LONG xDst = std::min(prclDst->left, prclDst->right), yDst = std::min(prclDst->top, prclDst->bottom);
    LONG xSrc = std::min(prclSrc->left, prclSrc->right), ySrc = std::min(prclSrc->top, prclSrc->bottom);
    // Reserves the larger of the announced size and 12 dwords a rectangle, so the loop cannot
    // outrun its space: 3 rectangles need 36.
    ULONG* p = pulPM4Reserve(ppdev->pHw, std::max<LONG>(cDwords, static_cast<LONG>(c) * kDwordsPerRect));
    for (ULONG i = 0; i < c; ++i) {
        // RECTL edges exclude right and bottom while the packet's corners include them, hence the
        // - 1: the clip 10,20 to 110,70 becomes 0x0014000A and 0x0045006D. Clip corners hold y in
        // the high half, the source and target points x. Source, target and size stay those of the
        // whole copy; the clip alone differs between packets.
        const RECTL& r = prcl[i];
        *p++ = 0xC00A9C00;
        *p++ = (ppdev->ulDefaultGmc & 0xAFFFFFFF) | 0x02CC000B;
        *p++ = pchSrc->ulPitchOffset;
        *p++ = pchDst->ulPitchOffset;
        *p++ = static_cast<ULONG>(r.top) << 16 | (static_cast<ULONG>(r.left) & 0xFFFF);
        *p++ = static_cast<ULONG>(r.bottom - 1) << 16 | (static_cast<ULONG>(r.right - 1) & 0xFFFF);
        *p++ = 0x02000005;
        *p++ = iTransColor;
        *p++ = 0;
        *p++ = static_cast<ULONG>(xSrc) << 16 | (static_cast<ULONG>(ySrc) & 0xFFFF);
        *p++ = static_cast<ULONG>(xDst) << 16 | (static_cast<ULONG>(yDst) & 0xFFFF);
        *p++ = w << 16 | (h & 0xFFFF);
    }
    vPM4Submit(ppdev->pHw, p);
}

BOOL APIENTRY DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                                ULONG iTransColor, ULONG ulReserved) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvTransparentBlt - ENTRY");
    if (!psoDst || !psoSrc) {
        vDebugPrint(DL_FAIL, "DrvTransparentBlt - source and destination surfaces must exist!");
        return FALSE;
    }
    auto* pdsurfDst = reinterpret_cast<DSURF*>(psoDst->dhsurf);
    auto* pdsurfSrc = reinterpret_cast<DSURF*>(psoSrc->dhsurf);
    // With no record on either side there is no PDEV to be had, so the engine is called without
    // the Punt wrapper.
    if (!pdsurfDst && !pdsurfSrc) {
        vDebugPrint(DL_FAIL, "DrvTransparentBlt - destination and source surfaces cannot both be DIBs!");
        return EngTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
    }
    PDEV* ppdev = pdsurfDst ? pdsurfDst->ppdev : pdsurfSrc->ppdev;
    CH* pchDst = pchDevice(psoDst);
    CH* pchSrc = pchDevice(psoSrc);
    BOOL bAccelerate = pdsurfSrc && !(ppdev->flDisable & DIS_TRANSPARENT) && pchDst && pchSrc && !(pchDst->flCH & CH_PORTRAIT) &&
                       !(pchSrc->flCH & CH_PORTRAIT) && prclDst && prclSrc;
    if (!bAccelerate || !bTransparentSetup(ppdev, pchSrc, pchDst, prclSrc, prclDst, pxlo))
        return bPuntTransparent(ppdev, psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved);
    RECTL rclDst = {std::min(prclDst->left, prclDst->right), std::min(prclDst->top, prclDst->bottom),
                    std::max(prclDst->left, prclDst->right), std::max(prclDst->top, prclDst->bottom)};
    // Same layout as an enumerated batch: the count, then the rectangle without padding, as both
    // consist of 4-byte members. vTransparentRects reads it through &batch.c.
    struct {
        ULONG c;
        RECTL rcl;
    } batch;
    ULONG iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    if (iDComplexity != DC_COMPLEX) {
        batch.c = 1;
        batch.rcl = rclDst;
        // A clip rectangle that misses the target leaves nothing to draw; no packet has changed
        // the scissors, so they need no reset.
        if (iDComplexity == DC_RECT && !bIntersect(&pco->rclBounds, &rclDst, &batch.rcl)) return TRUE;
        vTransparentRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, iTransColor, kDwordsPerRect, &batch.c);
    } else {
        vEnumClipBatches(ppdev, pco, &rclDst, kDwordsPerRect, kMaxBatchDwords, [&](LONG n, const ULONG* pulBatch) {
            vTransparentRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, iTransColor, n, pulBatch);
        });
    }
    vResetScissors(ppdev);
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvTransparentBlt - EXIT %s", "");
    return TRUE;
}
