// DrvStretchBlt: the scaler copies a source rectangle of a landscape block into a destination
// rectangle of another size, one scaling packet per clip rectangle; mirrors, lossy shrinks, portrait
// blocks and system-memory surfaces go to the engine.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"

#include <algorithm>

namespace {

// Must match the dwords written for a rectangle in vStretchRects, whose header carries 14 - 2 =
// 12.
constexpr LONG kDwordsPerRect = 14;
constexpr LONG kRectsPerBatch = 50;


BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvStretchBlt - EXIT %s", b ? "" : "(fail)");
    return b;
}

// 20.12 fixed point, signed.
LONG lStep(LONG lSrcA, LONG lSrcB, LONG lDstA, LONG lDstB) { return (lSrcB - lSrcA) * 0x1000 / (lDstB - lDstA); }

// Mirrored rectangles arrive with left past right or top past bottom. Intersecting and copying
// need them in order.
RECTL rclOrdered(const RECTL* prcl) {
    return {std::min(prcl->left, prcl->right), std::min(prcl->top, prcl->bottom), std::max(prcl->left, prcl->right),
            std::max(prcl->top, prcl->bottom)};
}

BOOL bPuntStretch(PDEV* ppdev, SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                  RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
    BOOL b;
    {
        Punt punt(ppdev);
        // The ordered copies serve to fetch and write back pixels; EngStretchBlt gets the original
        // rectangles, whose reversed edges tell it to mirror.
        RECTL rclDst = rclOrdered(prclDst), rclSrc = rclOrdered(prclSrc);
        SURFOBJ *psoD, *psoS;
        punt.vWrap(psoDst, psoSrc, &rclDst, &rclSrc, &psoD, &psoS);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - punted to EngStretchBlt");
        // The mask is null because DrvStretchBlt has already handed masked calls to the engine.
        b = EngStretchBlt(psoD, psoS, nullptr, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode);
    }
    return bExit(b);
}

}  // namespace

BOOL bStretchSetup(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL*, RECTL*) {
    // A format of 0xFFFFFFFF has no value to put in the packet. Nothing has been sent yet, so on
    // FALSE the caller can still punt.
    if (pchSrc->ulColorFormat == 0xFFFFFFFF || pchDst->ulColorFormat == 0xFFFFFFFF || pchDst->cjPel == 1 || pchDst->cjPel == 3)
        return FALSE;
    // Four dwords are written here and up to four more by pulPutScaleSource; the submit ends at
    // the pointer it returns, so a shorter source set-up sends six.
    ULONG* p = pulPM4Reserve(ppdev->pHw, 8);
    *p++ = 0x000005D2;  // register 0x1748
    *p++ = 0x100;
    *p++ = 0x000005C7;  // register 0x171C
    *p++ = 0;
    vPM4Submit(ppdev->pHw, pulPutScaleSource(p, pchSrc));
    return TRUE;
}

// Appends register and value pairs for the source and returns the new end; the caller must have
// room for four dwords. Blocks of three bytes a pixel give their width in bytes: 100 by 50 goes as
// 50 << 16 | 300, or 0x0032012C.
ULONG* pulPutScaleSource(ULONG* p, CH* pchSrc) {
    ULONG P = pchSrc->ulPitchOffset;
    // With the top bit of the pitch-offset clear, this pair is left out.
    if (P & 0x80000000) {
        *p++ = 0x00000730;  // register 0x1CC0
        *p++ = 0x80000000 | (P & 0x1FFFFF) << 5;
    }
    *p++ = 0x00000665;  // register 0x1994
    *p++ = pchSrc->cy << 16 | ((pchSrc->cjPel == 3 ? pchSrc->cx * 3 : pchSrc->cx) & 0xFFFF);
    return p;
}

// pulBatch is a count followed by that many rectangles, the layout of a clip enumeration. Each
// must lie inside prclDst, because the offsets below are shifted as unsigned values.
VOID vStretchRects(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, LONG cDwords, const ULONG* pulBatch) {
    ULONG c = pulBatch[0];
    if (!c) return;
    auto* prcl = reinterpret_cast<const RECTL*>(pulBatch + 1);
    // Steps are source pixels for each destination pixel, times 4096: 100 pixels onto 200 give 100
    // * 4096 / 200 = 2048, half a pixel. The destination must not be empty, or this divides by
    // zero.
    LONG xStep = lStep(prclSrc->left, prclSrc->right, prclDst->left, prclDst->right);
    LONG yStep = lStep(prclSrc->top, prclSrc->bottom, prclDst->top, prclDst->bottom);
    ULONG P = pchSrc->ulPitchOffset;
    // The larger of the two sizes is taken, so the reservation holds all c packets even if cDwords
    // is for one rectangle.
    ULONG* p = pulPM4Reserve(ppdev->pHw, std::max<LONG>(cDwords, static_cast<LONG>(c) * kDwordsPerRect));
    for (ULONG i = 0; i < c; ++i) {
        const RECTL& r = prcl[i];
        // Each clipped piece starts where the full stretch would have been, so pieces join without
        // a shift. With step 2048, source left 5 and a piece 20 pixels in, 20 * 2048 >> 12 = 10
        // and reading starts at 15.
        ULONG sx = static_cast<ULONG>(prclSrc->left) + (static_cast<ULONG>((r.left - prclDst->left) * xStep) >> 12);
        ULONG sy = static_cast<ULONG>(prclSrc->top) + (static_cast<ULONG>((r.top - prclDst->top) * yStep) >> 12);
        *p++ = 0xC00C9600;
        *p++ = (ppdev->ulDefaultGmc & 0xFFFFF0FF) | pchDst->ulColorFormat << 8 | 0x02CC3002;
        *p++ = pchDst->ulPitchOffset;
        *p++ = 0x00000500;
        *p++ = 0x00800000;
        *p++ = 0x02180840;
        *p++ = pchSrc->ulColorFormat;
        *p++ = (P & 0x1FFFFF) << 5;
        *p++ = ulScalePitch(P);
        *p++ = ((sy & 0xFFF) << 16 | (sx & 0x1FFF)) << 1;
        *p++ = static_cast<ULONG>(xStep - 1) * 16;
        *p++ = static_cast<ULONG>(yStep - 1) * 16;
        *p++ = static_cast<ULONG>(r.left) << 16 | (static_cast<ULONG>(r.top) & 0xFFFF);
        *p++ = static_cast<ULONG>(r.bottom - r.top) << 16 | (static_cast<ULONG>(r.right - r.left) & 0xFFFF);
    }
    vPM4Submit(ppdev->pHw, p);
}

// Comes after the last rectangle, once for each successful set-up.
VOID vStretchFinish(PDEV* ppdev) {
    ULONG* p = pulPM4Reserve(ppdev->pHw, 2);
    *p++ = 0x000005C7;
    *p++ = 0;
    vPM4Submit(ppdev->pHw, p);
}

// DrvStretchBlt calls through these pointers without testing them, so this has to run before a
// stretch can reach the scaler.
BOOL bEnableStretchBlt(PDEV* ppdev) {
    if (!ppdev) return FALSE;
    ppdev->pfnStretchSetup = bStretchSetup;
    ppdev->pfnStretchRects = vStretchRects;
    ppdev->pfnStretchFinish = vStretchFinish;
    ppdev->cjStretchRectDwords = kDwordsPerRect;
    return TRUE;
}

VOID vDisableStretchBlt(PDEV* ppdev) {
    ppdev->pfnStretchSetup = nullptr;
    ppdev->pfnStretchRects = nullptr;
    ppdev->pfnStretchFinish = nullptr;
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                            POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvStretchBlt - ENTRY");
    if (iMode == HALFTONE || psoMask) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - rejecting call, cannot handle");
        return bExit(EngStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode));
    }
    auto* pdsurfDst = reinterpret_cast<DSURF*>(psoDst->dhsurf);
    auto* pdsurfSrc = psoSrc ? reinterpret_cast<DSURF*>(psoSrc->dhsurf) : nullptr;
    if (!pdsurfDst && !pdsurfSrc)
        return bExit(EngStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode));
    // One of the two surfaces has a DSURF at this point, and either one leads to the device.
    PDEV* ppdev = pdsurfDst ? pdsurfDst->ppdev : pdsurfSrc->ppdev;
    auto punt = [&] { return bPuntStretch(ppdev, psoDst, psoSrc, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode); };
    // The destination is an ordinary bitmap but the source is the driver's, so the source must be
    // wrapped before the engine can read it.
    if (!pdsurfDst) return punt();
    if ((pdsurfDst->flags & DS_DEVICE) && (pdsurfDst->pch->flCH & CH_PORTRAIT)) return punt();
    if (!(pdsurfDst->flags & DS_DEVICE)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - driver owned DIB is destination");
        return punt();
    }
    // Equal edges are caught here too, which keeps the step calculation from dividing by zero.
    if (prclDst->left >= prclDst->right || prclDst->top >= prclDst->bottom) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - stretch requires mirroring");
        return punt();
    }
    // Shrinking 200 pixels to 100 in a mode such as BLACKONWHITE must combine pixels, while
    // COLORONCOLOR just drops them. The comparison is unsigned, so a mirrored source, with its
    // negative width, counts as a shrink as well.
    if ((static_cast<ULONG>(prclDst->right - prclDst->left) < static_cast<ULONG>(prclSrc->right - prclSrc->left) ||
         static_cast<ULONG>(prclDst->bottom - prclDst->top) < static_cast<ULONG>(prclSrc->bottom - prclSrc->top)) &&
        iMode != COLORONCOLOR) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - GDI cares which pixels are lost in shrink");
        return punt();
    }
    if ((ppdev->flDisable & DIS_STRETCH) || !pdsurfSrc || !(pdsurfSrc->flags & DS_DEVICE) || (pdsurfSrc->pch->flCH & CH_PORTRAIT))
        return punt();
    CH* pchDst = pdsurfDst->pch;
    CH* pchSrc = pdsurfSrc->pch;
    // The scaler reads forward from the source's top-left corner, inside the source block.
    if (prclSrc->left >= prclSrc->right || prclSrc->top >= prclSrc->bottom || prclSrc->left < 0 || prclSrc->top < 0 ||
        prclSrc->right > static_cast<LONG>(pchSrc->cx) || prclSrc->bottom > static_cast<LONG>(pchSrc->cy))
        return punt();
    // Laid out like an enumerated batch, a count and then its rectangle, so &batch.c can be passed
    // as pulBatch.
    struct {
        ULONG c;
        RECTL rcl;
    } batch;
    ULONG iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    LONG cjRect = static_cast<LONG>(ppdev->cjStretchRectDwords);
    if (iDComplexity != DC_COMPLEX) {
        batch.c = 1;
        batch.rcl = *prclDst;
        // A clip that misses the destination leaves nothing to draw. Returning before the set-up
        // also means that no finish is owed.
        if (iDComplexity == DC_RECT && !bIntersect(&pco->rclBounds, prclDst, &batch.rcl)) return bExit(TRUE);
        // The set-up is the last step that can refuse; no pixel has been drawn by then, so the
        // engine can do the whole stretch.
        if (!ppdev->pfnStretchSetup(ppdev, pchSrc, pchDst, prclSrc, prclDst)) return punt();
        ppdev->pfnStretchRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, cjRect, &batch.c);
    } else {
        if (!ppdev->pfnStretchSetup(ppdev, pchSrc, pchDst, prclSrc, prclDst)) return punt();
        // Batches are limited to 14 * 50 = 700 dwords. The set-up stays in force for all of them
        // and is finished once afterwards.
        vEnumClipBatches(ppdev, pco, prclDst, cjRect, cjRect * kRectsPerBatch, [&](LONG n, const ULONG* pulBatch) {
            ppdev->pfnStretchRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, n, pulBatch);
        });
    }
    ppdev->pfnStretchFinish(ppdev);
    return bExit(TRUE);
}
