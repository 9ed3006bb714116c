// DrvBitBlt: fills and video-memory copies with any rop as paint and blit packets, clipped; the DMA
// read-back into engine bitmaps; everything else handed to the engine.
#include "cordix/draw/draw.h"

#include "cordix/core/entries.h"
#include "cordix/core/modes.h"
#include "cordix/ring/pm4.h"

namespace {

#define SINGLE_RESERVE 72
#define COMPLEX_RESERVE 0x400

CH* pchVideo(SURFOBJ* pso) {
    auto* pdsurf = pso ? reinterpret_cast<DSURF*>(pso->dhsurf) : nullptr;
    return pdsurf && (pdsurf->flags & DS_VIDEO) ? pdsurf->pch : nullptr;
}

BOOL bTrivialXlate(XLATEOBJ* pxlo) { return !pxlo || (pxlo->flXlate & XO_TRIVIAL); }

// One packet being built: header and fixed words once, then rectangles.
struct Blt {
    PDEV* ppdev;
    CH* pchDst;
    CH* pchSrc;  // NULL: a paint packet
    ULONG rop3;
    BRUSHOBJ* pbo;
    POINTL* pptlBrush;
    const RECTL* prclTrg;
    POINTL ptlSrc;
    BOOL bPortrait;
    ULONG* pHeader = nullptr;
    ULONG* pLimit = nullptr;

    // The header, control word, pitch-offsets and brush words at p; FALSE when the brush cannot be
    // realised (nothing is committed then).
    BOOL bOpen(ULONG*& p) {
        pHeader = p++;
        ULONG* pControl = p++;
        ULONG ulControl = (rop3 << 16) | ppdev->ulGuiMasterDefault;
        if (pchSrc && !(pchSrc->flags & CH_PRIMARY)) {
            ulControl |= GMC_SRC_PITCH_OFFSET;
            *p++ = pchSrc->ulPitchOffset;
        }
        if (!(pchDst->flags & CH_PRIMARY)) {
            ulControl |= GMC_DST_PITCH_OFFSET;
            *p++ = pchDst->ulPitchOffset;
        }
        if (bRopUsesPattern(rop3)) {
            CDX_ASSERT(!bPortrait || pbo->iSolidColor != 0xFFFFFFFF, "DrvBitblt - Portrait mode supports solid brushes only!");
            if (!bPutBrush(&p, &ulControl, pbo, pptlBrush)) return FALSE;
        }
        *pControl = ulControl;
        return TRUE;
    }
    VOID vClose(ULONG* p) {
        *pHeader = (pchSrc ? PM4_BLIT_MULTI : PM4_PAINT_MULTI) | PM4_COUNT(p - pHeader);
    }
    // The words of one rectangle of the target (already clipped to prclTrg).
    ULONG* pRect(ULONG* p, RECTL rcl) {
        POINTL ptl = {ptlSrc.x + rcl.left - prclTrg->left, ptlSrc.y + rcl.top - prclTrg->top};
        if (bPortrait) {
            RECTL rclSrc = {ptl.x, ptl.y, ptl.x + rcl.right - rcl.left, ptl.y + rcl.bottom - rcl.top};
            DSURF* pdsurf = ppdev->pdsurfScreen;
            ppdev->rotation.pfRotateRect(pdsurf->cx, pdsurf->cy, &rclSrc);
            ppdev->rotation.pfRotateRect(pdsurf->cx, pdsurf->cy, &rcl);
            ptl = {rclSrc.left, rclSrc.top};
        }
        if (pchSrc) *p++ = ulHiLo(ptl.x, ptl.y);
        *p++ = ulHiLo(rcl.left, rcl.top);
        *p++ = ulHiLo(rcl.right - rcl.left, rcl.bottom - rcl.top);
        return p;
    }
};

BOOL bFailedBrush() {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvBitBlt - failed to realize the brush");
    return FALSE;
}

BOOL bOneRect(Blt& b, const RECTL& rcl) {
    HWCONTEXT* pHw = b.ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, SINGLE_RESERVE);
    if (!b.bOpen(p)) return bFailedBrush();
    p = b.pRect(p, rcl);
    b.vClose(p);
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    return TRUE;
}

BOOL bComplex(Blt& b, CLIPOBJ* pco, SURFOBJ* psoTrg, SURFOBJ* psoSrc) {
    ULONG iDir = CD_ANY;
    if (psoSrc == psoTrg && b.pchSrc) {
        BOOL bLeft = b.ptlSrc.x < b.prclTrg->left, bAbove = b.ptlSrc.y < b.prclTrg->top;
        iDir = bLeft ? (bAbove ? CD_LEFTUP : CD_LEFTDOWN) : (bAbove ? CD_RIGHTUP : CD_RIGHTDOWN);
    }
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, iDir, 0);
    HWCONTEXT* pHw = b.ppdev->pHw;
    LONG cReserve = pHw->iMaxAlloc < COMPLEX_RESERVE ? pHw->iMaxAlloc : COMPLEX_RESERVE;
    ULONG* p = nullptr;
    ULONG* pEnd = nullptr;
    BOOL bMore;
    do {
        ClipBatch batch;
        bMore = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
        ULONG c = batch.cRects();
        for (ULONG i = 0; i < c; ++i) {
            RECTL rcl;
            if (!bIntersectRect(&batch.arcl[i], b.prclTrg, &rcl)) continue;
            if (!p) {
                p = PM4_RESERVE(pHw, cReserve);
                pEnd = p + cReserve;
                if (!b.bOpen(p)) return bFailedBrush();
            }
            p = b.pRect(p, rcl);
            if (pEnd - p < 3) {
                b.vClose(p);
                PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
                p = nullptr;
            }
        }
    } while (bMore);
    if (p) {
        b.vClose(p);
        PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    }
    return TRUE;
}

// Clips and sends the packets; FALSE hands the call over.
BOOL bHardware(Blt& b, CLIPOBJ* pco, SURFOBJ* psoTrg, SURFOBJ* psoSrc) {
    if (!pco || pco->iDComplexity == DC_TRIVIAL) return bOneRect(b, *b.prclTrg);
    if (pco->iDComplexity == DC_RECT) {
        RECTL rcl;
        if (!bIntersectRect(b.prclTrg, &pco->rclBounds, &rcl)) return TRUE;
        return bOneRect(b, rcl);
    }
    return bComplex(b, pco, psoTrg, psoSrc);
}

BOOL bExit(BOOL b, BOOL bHandedOver) {
    if (bHandedOver)
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvBitBlt - EXIT %s", b ? "" : "(fail)");
    else
        TRACE_EXIT("DrvBitBlt");
    return b;
}

BOOL bHandOver(PDEV* ppdev, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    Punt punt(ppdev);
    BOOL bWhole = (rop4 == 0xCCCC || rop4 == 0xF0F0) && !pco;
    SURFOBJ* psoT = punt.psoTarget(psoTrg, prclTrg, !bWhole);
    RECTL rclSrc = {};
    if (pptlSrc)
        rclSrc = {pptlSrc->x, pptlSrc->y, pptlSrc->x + prclTrg->right - prclTrg->left, pptlSrc->y + prclTrg->bottom - prclTrg->top};
    SURFOBJ* psoS = punt.psoSource(psoSrc, psoTrg, pptlSrc ? &rclSrc : nullptr);
    if (!punt.bVisible()) return TRUE;
    PM4_IDLE(ppdev->pHw);
    vDebugPrint(DA_CORE | DL_DECISION, "DrvBitBlt - punted to EngBitBlt");
    return EngBitBlt(psoT, psoS, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

}  // namespace

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                        POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    TRACE_ENTRY("DrvBitBlt");
    auto hand_over = [&](PDEV* ppdev) {
        return bExit(bHandOver(ppdev, psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4), TRUE);
    };
    ULONG rop3 = rop4 & 0xFF;
    auto* pdsurfTrg = reinterpret_cast<DSURF*>(psoTrg->dhsurf);
    CH* pchSrc = pchVideo(psoSrc);

    if (!pdsurfTrg) {
        // An engine bitmap as the target.
        if (!psoSrc || !psoSrc->dhsurf) {
            vDebugPrint(DA_CORE | DL_DECISION, "DrvBitBlt - punted to EngBitBlt");
            return bExit(EngBitBlt(psoTrg, psoSrc, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4), TRUE);
        }
        auto* pdsurfSrc = reinterpret_cast<DSURF*>(psoSrc->dhsurf);
        PDEV* ppdev = pdsurfSrc->ppdev;
        if ((ppdev->flCaps & CAPS_NO_ACCEL) || (pchSrc && (pchSrc->flags & CH_PORTRAIT))) return hand_over(ppdev);
        if (!(ppdev->flCaps & CAPS_NO_DMA_COPY) && pchSrc && pptlSrc) {
            LONG b = static_cast<LONG>(pchSrc->cjPixel), cy = prclTrg->bottom - prclTrg->top;
            LONG w = (((prclTrg->right - prclTrg->left) * b + 3) & ~3) / b;
            LONG lDelta = static_cast<LONG>((static_cast<ULONG>(w * b) + ppdev->ulPitchAlignMask) & ~ppdev->ulPitchAlignMask);
            if (static_cast<ULONG>(lDelta * cy) < ppdev->cjDMACopy && w * b * cy >= 256) {
                ppdev->psoDMA->lDelta = lDelta;
                ppdev->psoDMA->sizlBitmap = {w, cy};
                RECTL rcl = {0, 0, w, cy};
                vDMACopy(ppdev, pchSrc, pptlSrc, &rcl);
                if (bDMACopyDone(ppdev, ppdev->pHw->dWriteIndex)) {
                    POINTL ptl = {0, 0};
                    psoSrc = ppdev->psoDMADevice;
                    pptlSrc = &ptl;
                    return hand_over(ppdev);
                }
            }
        }
        return hand_over(ppdev);
    }

    PDEV* ppdev = pdsurfTrg->ppdev;
    if ((ppdev->flCaps & CAPS_NO_ACCEL) || !(pdsurfTrg->flags & DS_VIDEO) || (rop4 >> 8 & 0xFF) != rop3) return hand_over(ppdev);
    CH* pchDst = pdsurfTrg->pch;
    BOOL bPortrait = (pchDst->flags & CH_PORTRAIT) != 0;
    if (!bPortrait && !bTrivialXlate(pxlo)) return hand_over(ppdev);
    BOOL bSource = bRopUsesSource(rop3);
    if (bSource) {
        if (!psoSrc || !pchSrc || !pptlSrc) return hand_over(ppdev);
        bPortrait |= (pchSrc->flags & CH_PORTRAIT) != 0;
    }
    if (bPortrait) {
        if ((ppdev->flOptions2 & 0x10000) || !bTrivialXlate(pxlo) || (bRopUsesPattern(rop3) && pbo->iSolidColor == 0xFFFFFFFF))
            return hand_over(ppdev);
        CDX_ASSERT(pchDst->flags & CH_PORTRAIT, "DrvBitblt - destination must be in Portrait mode!");
        if (bSource) CDX_ASSERT(pchSrc->flags & CH_PORTRAIT, "Drvbitblt - landscape cache handle in portrait mode?");
    }
    Blt b{ppdev, pchDst, bSource ? pchSrc : nullptr, rop3, pbo, pptlBrush, prclTrg, bSource ? *pptlSrc : POINTL{0, 0}, bPortrait};
    if (!bHardware(b, pco, psoTrg, psoSrc)) return hand_over(ppdev);
    return bExit(TRUE, FALSE);
}
