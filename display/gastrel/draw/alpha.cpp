// DrvAlphaBlend: a landscape video-memory source over a landscape video-memory target at one constant
// alpha, one blending scaling packet per clip rectangle at steps of 1.0, clipped by its scissors; the
// rest goes to the engine.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"

namespace {

// Tests each blend against what the scaling packet can express, then drives the chip through three
// hooks held in the PDEV. bEnableAlphaBlend must have installed these hooks before DrvAlphaBlend
// reaches its setup step, and they run in a fixed order: setup once, rectangles once per batch,
// finish once. A batch is a count word followed by that many RECTLs, whether built on the stack
// for one rectangle or by the clip enumeration. The full source and target rectangles travel
// beside it unclipped.
constexpr LONG kDwordsPerRect = 16;
constexpr LONG kRectsPerBatch = 50;

BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvAlphaBlend - EXIT");
    return b;
}

// The inner block ends the life of punt before bExit logs, so its destructor has run by the time
// the exit is traced.
BOOL bPuntAlpha(PDEV* ppdev, SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                BLENDOBJ* pBlendObj) {
    BOOL b;
    {
        Punt punt(ppdev);
        // The blend reads the target: a portrait target's old pixels are always fetched.
        SURFOBJ *psoT, *psoS;
        punt.vWrap(psoDst, psoSrc, prclDst, prclSrc, &psoT, &psoS);
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvAlphaBlend - punted to EngAlphaBlend");
        b = EngAlphaBlend(psoT, psoS, pco, pxlo, prclDst, prclSrc, pBlendObj);
    }
    return bExit(b);
}

// Equal edges fail too, so an empty rectangle is refused along with a mirrored one.
BOOL bWellOrdered(const RECTL* prcl) { return prcl->left < prcl->right && prcl->top < prcl->bottom; }

}  // namespace

// Writes 12 of the 17 reserved dwords itself; the other 5 are room for pulPutScaleSource, which
// returns the end pointer to submit. A header word holds the register address divided by 4, with
// the number of extra registers from bit 16: 0x000206A2 starts at 0x1A88 and covers three. An
// alpha of 0x80 is written as 0x00800000.
BOOL bAlphaSetup(PDEV* ppdev, CH* pchSrc, CH*, ULONG ulAlpha) {
    ULONG* p = pulPM4Reserve(ppdev->pHw, 17);
    *p++ = 0x000005D2;  // register 0x1748
    *p++ = 0x100;
    *p++ = 0x000005C7;  // register 0x171C
    *p++ = 0;
    *p++ = 0x00000680;  // register 0x1A00
    *p++ = 0x40;
    *p++ = 0x00000600;  // register 0x1800
    *p++ = 0x880200;
    *p++ = 0x000206A2;  // registers 0x1A88 to 0x1A90: the constant alpha last
    *p++ = 0;
    *p++ = 0;
    *p++ = ulAlpha << 16;
    vPM4Submit(ppdev->pHw, pulPutScaleSource(p, pchSrc));
    return TRUE;
}

VOID vAlphaBlendRects(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, LONG cDwords, const ULONG* pulBatch) {
    ULONG c = pulBatch[0];
    // An empty batch leaves before any ring space is reserved.
    if (!c) return;
    auto* prcl = reinterpret_cast<const RECTL*>(pulBatch + 1);
    // At 3 bytes a pixel the engine blends bytes: x positions and widths count bytes.
    ULONG cjX = pchDst->cjPel == 3 ? 3 : 1;
    // The low 21 bits of the pitch-offset word count units of 32 bytes, so the packet's address
    // word is those bits shifted left by 5.
    ULONG P = pchSrc->ulPitchOffset;
    // Position words come from the whole rectangles and stay the same in each packet; only the
    // scissors differ. A source corner at left 10, top 2 gives 0x00040014, or 0x0004003C at 3
    // bytes a pixel, where left becomes 30.
    ULONG ulSrcPos = (static_cast<ULONG>(prclSrc->top) & 0xFFF) << 17 | (static_cast<ULONG>(prclSrc->left) * cjX & 0x1FFF) << 1;
    // The mask clears bits 8 to 11 of the default so the format can be put there. The OR with
    // ulColorFormat belongs to the second choice only; 0x0ACC380A already carries format 8,
    // matching ulSrcFormat.
    ULONG ulControl = (ppdev->ulDefaultGmc & 0xFFFFF0FF) | (cjX == 3 ? 0x0ACC380A : 0x0ACC300A | pchDst->ulColorFormat << 8);
    ULONG ulSrcFormat = cjX == 3 ? 8 : pchSrc->ulColorFormat;
    ULONG ulDstPos = static_cast<ULONG>(prclDst->left) * cjX << 16 | (static_cast<ULONG>(prclDst->top) & 0xFFFF);
    ULONG ulDstSize = static_cast<ULONG>(prclDst->bottom - prclDst->top) << 16 |
                      (static_cast<ULONG>(prclDst->right - prclDst->left) * cjX & 0xFFFF);
    // Reserves the larger of the caller's figure and 16 dwords per rectangle, so the loop can't
    // write past the reservation.
    ULONG* p = pulPM4Reserve(ppdev->pHw, cDwords > static_cast<LONG>(c) * kDwordsPerRect ? cDwords : static_cast<LONG>(c) * kDwordsPerRect);
    for (ULONG i = 0; i < c; ++i) {
        // Scissor corners are inclusive, hence the minus 1 after scaling to bytes: a right edge of
        // 20 at 3 bytes a pixel becomes 59, the last byte of pixel 19.
        const RECTL& r = prcl[i];
        *p++ = 0xC00E9600;
        *p++ = ulControl;
        *p++ = pchDst->ulPitchOffset;
        *p++ = static_cast<ULONG>(r.top) << 16 | (static_cast<ULONG>(r.left) * cjX & 0xFFFF);
        *p++ = static_cast<ULONG>(r.bottom - 1) << 16 | ((static_cast<ULONG>(r.right) * cjX - 1) & 0xFFFF);
        *p++ = 0x00540500;
        *p++ = 0x00880200;
        *p++ = 0x02180840;
        *p++ = ulSrcFormat;
        *p++ = (P & 0x1FFFFF) << 5;
        *p++ = ulScalePitch(P);
        *p++ = ulSrcPos;
        *p++ = 0x00010000;
        *p++ = 0x00010000;
        *p++ = ulDstPos;
        *p++ = ulDstSize;
    }
    vPM4Submit(ppdev->pHw, p);
}

BOOL bEnableAlphaBlend(PDEV* ppdev) {
    if (!ppdev) return FALSE;
    ppdev->pfnAlphaSetup = bAlphaSetup;
    ppdev->pfnAlphaRects = vAlphaBlendRects;
    ppdev->pfnAlphaFinish = vResetScissors;
    // Counts dwords, not bytes: the 16 words vAlphaBlendRects writes per rectangle. DrvAlphaBlend
    // sizes its batches from it, so it must change together with the packet.
    ppdev->cjAlphaRectDwords = kDwordsPerRect;
    return TRUE;
}

VOID vDisableAlphaBlend(PDEV* ppdev) {
    ppdev->pfnAlphaSetup = nullptr;
    ppdev->pfnAlphaRects = nullptr;
    ppdev->pfnAlphaFinish = nullptr;
}

BOOL APIENTRY DrvAlphaBlend(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                            BLENDOBJ* pBlendObj) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvAlphaBlend - ENTRY");
    auto* pdsurfDst = reinterpret_cast<DSURF*>(psoDst->dhsurf);
    auto* pdsurfSrc = psoSrc ? reinterpret_cast<DSURF*>(psoSrc->dhsurf) : nullptr;
    // Without a DSURF on either side there is no PDEV to reach, so the engine gets the call
    // directly.
    if (!pdsurfDst && !pdsurfSrc) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvAlphaBlend - punted to EngAlphaBlend");
        return bExit(EngAlphaBlend(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, pBlendObj));
    }
    PDEV* ppdev = pdsurfDst ? pdsurfDst->ppdev : pdsurfSrc->ppdev;
    auto punt = [&] { return bPuntAlpha(ppdev, psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, pBlendObj); };
    CH* pchDst = pchDevice(psoDst);
    CH* pchSrc = pchDevice(psoSrc);
    if (!pchDst || !pchSrc) return punt();
    if (ppdev->flDisable & DIS_ALPHA) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvAlphaBlend - Punt because DrvAlphaBlend disabled");
        return punt();
    }
    const BLENDFUNCTION& bf = pBlendObj->BlendFunction;
    CDX_ASSERT(bf.BlendOp == AC_SRC_OVER, "DrvAlphaBlend - the blend function must be AC_SRC_OVER 0x00");
    if (bf.AlphaFormat == AC_SRC_ALPHA) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvAlphaBlend - punted to EngAlphaBlend");
        return bExit(EngAlphaBlend(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, pBlendObj));
    }
    if ((pchDst->flCH & CH_PORTRAIT) || (pchSrc->flCH & CH_PORTRAIT)) return punt();
    // The packet reads the source at the target's size from its top-left corner and blends colour
    // channels: a stretch, a mirror, a source outside its block or palette indices go to the engine.
    if (!bWellOrdered(prclDst) || !bWellOrdered(prclSrc) || prclSrc->right - prclSrc->left != prclDst->right - prclDst->left ||
        prclSrc->bottom - prclSrc->top != prclDst->bottom - prclDst->top || prclSrc->left < 0 || prclSrc->top < 0 ||
        prclSrc->right > static_cast<LONG>(pchSrc->cx) || prclSrc->bottom > static_cast<LONG>(pchSrc->cy) || pchDst->cjPel == 1)
        return punt();
    // Matches the layout vAlphaBlendRects reads through a ULONG pointer: the count, then the
    // rectangle directly after it.
    struct {
        ULONG c;
        RECTL rcl;
    } batch;
    ULONG iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    LONG cjRect = static_cast<LONG>(ppdev->cjAlphaRectDwords);
    if (iDComplexity != DC_COMPLEX) {
        batch.c = 1;
        batch.rcl = *prclDst;
        // Nothing visible counts as success, and it is decided before setup so that no registers
        // are touched.
        if (iDComplexity == DC_RECT && !bIntersect(&pco->rclBounds, prclDst, &batch.rcl)) return bExit(TRUE);
    }
    // Setup must come before the first rectangle, while the call can still be punted as a whole.
    if (!ppdev->pfnAlphaSetup(ppdev, pchSrc, pchDst, bf.SourceConstantAlpha)) return punt();
    if (iDComplexity != DC_COMPLEX)
        ppdev->pfnAlphaRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, cjRect, &batch.c);
    else
        vEnumClipBatches(ppdev, pco, prclDst, cjRect, cjRect * kRectsPerBatch, [&](LONG n, const ULONG* pulBatch) {
            ppdev->pfnAlphaRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, n, pulBatch);
        });
    // Each packet sets its own scissors, so they are reset once after the last one rather than
    // left at the last clip rectangle.
    ppdev->pfnAlphaFinish(ppdev);
    return bExit(TRUE);
}
