// DrvBitBlt, DrvCopyBits and DrvPaint: the chip draws destination-only, pattern, copy and mono
// operations into video memory; everything else goes to the engine on surfaces that show it video
// memory.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/draw/blt.h"
#include "jorvak/memory/heap.h"

namespace {

DEVBITMAP* pdbmOf(SURFOBJ* pso) { return pso && pso->dhsurf ? reinterpret_cast<DEVBITMAP*>(pso->dhsurf) : nullptr; }
BOOL bInVideo(DEVBITMAP* pdbm) { return pdbm && !pdbm->bInSystemMemory; }

// The engine draws on a device bitmap through its DIB, or through a scratch surface aimed at its
// video memory once the drawing engine is done with it; the same bitmap on both sides is one surface.
BOOL bPuntBitBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                 POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    DEVBITMAP* pdbmDst = pdbmOf(psoDst);
    DEVBITMAP* pdbmSrc = pdbmOf(psoSrc);
    PDEV* ppdev = pdbmDst ? pdbmDst->ppdev : pdbmSrc ? pdbmSrc->ppdev : nullptr;
    if (ppdev && (bInVideo(pdbmDst) || bInVideo(pdbmSrc))) vWaitForIdle(ppdev);
    SURFOBJ* psoS = psoSrc;
    if (pdbmSrc) psoS = pdbmSrc->bInSystemMemory ? psoDibOf(pdbmSrc) : psoAimAt(ppdev->psoFallback, pohOf(pdbmSrc));
    SURFOBJ* psoD = psoDst;
    if (pdbmDst == pdbmSrc && pdbmDst) {
        psoD = psoS;
    } else if (pdbmDst) {
        psoD = pdbmDst->bInSystemMemory
                   ? psoDibOf(pdbmDst)
                   : psoAimAt(bInVideo(pdbmSrc) ? ppdev->psoFallback2 : ppdev->psoFallback, pohOf(pdbmDst));
    }
    return EngBitBlt(psoD, psoS, psoMask, pco, pxlo, prclDst, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
}

BOOL bSolid(BRUSHOBJ* pbo) { return pbo && pbo->iSolidColor != 0xFFFFFFFF; }
BOOL bTrivialClip(CLIPOBJ* pco) { return !pco || pco->iDComplexity == DC_TRIVIAL; }
BOOL bEmpty(const RECTL* prcl) { return prcl->left >= prcl->right || prcl->top >= prcl->bottom; }

BOOL bSolidFillFast(PDEV* ppdev, HEAPNODE* poh, const RECTL* prcl, ULONG ulColor) {
    vRestore2DState(ppdev);
    if (poh->ulOffset == ppdev->ulPrimaryOffset) {
        vFifoReserve(ppdev, 2);
        vFifoWrite(ppdev, 0x4BCC8000);
    } else {
        vFifoReserve(ppdev, 4);
        vFifoWrite(ppdev, 0x4BCC8C00);
        vFifoWrite(ppdev, poh->ulOffset);
        vFifoWrite(ppdev, poh->ulDesc);
    }
    vFifoWrite(ppdev, ulColor);
    if (!bEmpty(prcl)) {
        vFifoReserve(ppdev, 2);
        vFifoWrite(ppdev, ulPoint(prcl->left, prcl->top));
        vFifoWrite(ppdev, ulSize(*prcl));
    }
    return TRUE;
}

VOID vDestOnly(PDEV* ppdev, CLIPOBJ* pco, const RECTL* prclDst, ULONG rop) {
    BOOL bScreen = bDstIsScreen(ppdev);
    ULONG ulCmd = BLT_TOP_DOWN | rop << 16 | (bScreen ? 0 : BLT_OFFSCREEN);
    ULONG cHeader = bScreen ? 1 : 3;
    BOOL bThin = bTrivialClip(pco) && (prclDst->right - prclDst->left == 1 || prclDst->bottom - prclDst->top == 1);
    bEnumClip(pco, prclDst, CD_ANY, [&](BLTRECTS r) {
        vFifoReserve(ppdev, cHeader + 2 * r.c);
        vFifoWrite(ppdev, ulCmd);
        if (!bScreen) vWriteDstPair(ppdev);
        for (ULONG i = 0; i < r.c; ++i) {
            vFifoWrite(ppdev, ulPoint(r.prcl[i].left, r.prcl[i].top));
            vFifoWrite(ppdev, ulSize(r.prcl[i]));
        }
        return TRUE;
    });
    if (bThin) vWaitForIdle(ppdev);
}

// The top byte of a copy inside one bitmap: backwards along an axis where source and destination overlap.
ULONG ulCopyDirection(const RECTL* prclDst, const POINTL* pptlSrc, BOOL bSame, ULONG* piDirection) {
    *piDirection = (pptlSrc->y < prclDst->top ? 2 : 0) | (pptlSrc->x < prclDst->left ? 1 : 0);
    if (!bSame) return 0x4B;
    LONG cx = prclDst->right - prclDst->left, cy = prclDst->bottom - prclDst->top;
    BOOL bApart = pptlSrc->x + cx < prclDst->left || pptlSrc->x > prclDst->right || pptlSrc->y + cy < prclDst->top ||
                  pptlSrc->y > prclDst->bottom;
    if (bApart) return 0x4B;
    return 0x48 | (pptlSrc->x >= prclDst->left ? 0x01 : 0) | (pptlSrc->y >= prclDst->top ? 0x02 : 0);
}

BOOL bSourceBlt(PDEV* ppdev, SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                POINTL* pptlSrc, ULONG rop) {
    DEVBITMAP* pdbmSrc = pdbmOf(psoSrc);
    if (pdbmSrc && pdbmSrc->bInSystemMemory) {
        if (!bTrivialXlate(pxlo) || !bMoveToVideoMemory(ppdev, pdbmSrc)) return FALSE;
    }
    if (pdbmSrc) {
        HEAPNODE* poh = pohOf(pdbmSrc);
        ppdev->ulBltSrcOffset = poh->ulOffset;
        ppdev->ulBltSrcDesc = (poh->ulDesc & 0x0000FFFF) | ppdev->ulBitCount << 16 | 0x10u << 24;
        ULONG iDirection;
        ULONG ulTop = ulCopyDirection(prclDst, pptlSrc, psoSrc == psoDst, &iDirection);
        return bEnumClip(pco, prclDst, iDirection, [&](BLTRECTS r) {
            return bBltGeneric(ppdev, ulTop, FALSE, r, pptlSrc, psoSrc, rop, pxlo, prclDst);
        });
    }
    ppdev->ulBltSrcOffset = 0;
    ppdev->psoBltSrc = psoSrc;
    if (psoSrc->iBitmapFormat == ppdev->iBitmapFormat && bTrivialXlate(pxlo)) {
        if (rop == 0xCC) {
            bEnumClip(pco, prclDst, CD_ANY, [&](BLTRECTS r) {
                vPutBits(ppdev, r, psoSrc, pptlSrc, prclDst);
                return TRUE;
            });
            return TRUE;
        }
        return bEnumClip(pco, prclDst, CD_ANY, [&](BLTRECTS r) {
            return bBltGeneric(ppdev, 0x4B, FALSE, r, pptlSrc, psoSrc, rop, pxlo, prclDst);
        });
    }
    switch (psoSrc->iBitmapFormat) {
    case BMF_1BPP:
        return bEnumClip(pco, prclDst, CD_ANY, [&](BLTRECTS r) {
            return bBltGeneric(ppdev, 0x4B, TRUE, r, pptlSrc, psoSrc, rop, pxlo, prclDst);
        });
    case BMF_4BPP:
        return bEnumClip(pco, prclDst, CD_ANY,
                         [&](BLTRECTS r) { return bBlt4bpp(ppdev, r, pptlSrc, psoSrc, rop, pxlo, prclDst); });
    case BMF_24BPP:
        return bEnumClip(pco, prclDst, CD_ANY,
                         [&](BLTRECTS r) { return bBlt24bpp(ppdev, r, pptlSrc, psoSrc, rop, prclDst); });
    case BMF_4RLE: return bTrivialClip(pco) && bBltRle4(ppdev, psoSrc, rop, pxlo, prclDst);
    case BMF_8RLE: return bTrivialClip(pco) && bBltRle8(ppdev, psoSrc, rop, pxlo, prclDst);
    default: return FALSE;
    }
}

}  // namespace

namespace {
struct RopClasses {
    BYTE a[256];
    constexpr RopClasses() : a{} {
        const BYTE dest[] = {0x00, 0x55, 0xFF};
        const BYTE pattern[] = {0x05, 0x0A, 0x0F, 0x50, 0x5A, 0x5F, 0xA0, 0xA5, 0xAF, 0xF0, 0xF5, 0xFA};
        const BYTE source[] = {0x11, 0x22, 0x33, 0x44, 0x66, 0x77, 0x88, 0x99, 0xBB, 0xCC, 0xDD, 0xEE};
        for (BYTE r : dest) a[r] = ROP_CLASS_DEST;
        for (BYTE r : pattern) a[r] = ROP_CLASS_PATTERN;
        for (BYTE r : source) a[r] = ROP_CLASS_SOURCE;
        a[0xB8] = ROP_CLASS_B8;
        a[0xE2] = ROP_CLASS_E2;
    }
};
constexpr RopClasses kRopClasses;
}  // namespace

ULONG ulRopClass(ULONG rop) { return kRopClasses.a[rop & 0xFF]; }

VOID vSetBltDst(PDEV* ppdev, HEAPNODE* poh) {
    ppdev->pohBltDst = poh;
    ppdev->ulBltDstOffset = poh->ulOffset;
    ppdev->ulBltDstDesc = (poh->ulDesc & 0xFF00FFFF) | ppdev->ulBitCount << 16;
    ppdev->ulBltSrcDesc = 0;
}

BOOL bIntersect(const RECTL* a, const RECTL* b, RECTL* out) {
    out->left = a->left > b->left ? a->left : b->left;
    out->top = a->top > b->top ? a->top : b->top;
    out->right = a->right < b->right ? a->right : b->right;
    out->bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    return out->left < out->right && out->top < out->bottom;
}

ULONG cIntersect(const RECTL* bound, RECTL* prcl, ULONG c) {
    ULONG n = 0;
    for (ULONG i = 0; i < c; ++i) {
        RECTL r;
        if (bIntersect(bound, &prcl[i], &r)) prcl[n++] = r;
    }
    return n;
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                        POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    auto punt = [&] {
        return bPuntBitBlt(psoDst, psoSrc, psoMask, pco, pxlo, prclDst, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    };
    if (((rop4 >> 8) & 0xFF) != (rop4 & 0xFF)) return punt();
    ULONG rop = rop4 & 0xFF;
    if (rop == 0xAA) return TRUE;
    DEVBITMAP* pdbmDst = pdbmOf(psoDst);
    if (rop == 0xF0 && bSolid(pbo) && bTrivialClip(pco) && bInVideo(pdbmDst))
        return bSolidFillFast(pdbmDst->ppdev, pohOf(pdbmDst), prclDst, pbo->iSolidColor);
    ULONG cls = ulRopClass(rop);
    if (cls == ROP_CLASS_NONE || !bInVideo(pdbmDst)) return punt();

    PDEV* ppdev = pdbmDst->ppdev;
    vSetBltDst(ppdev, pohOf(pdbmDst));
    vRestore2DState(ppdev);
    if (psoSrc && psoSrc->iBitmapFormat == BMF_8BPP && psoSrc->pvScan0 && !psoSrc->dhsurf && cls < ROP_CLASS_B8 &&
        bEnumClip(pco, prclDst, CD_ANY,
                  [&](BLTRECTS r) { return bBlt8bpp(ppdev, r, pptlSrc, psoSrc, rop, pxlo, prclDst); }))
        return TRUE;
    BOOL bMonoSolid = bSolid(pbo) && bTrivialClip(pco) && psoSrc && psoSrc->iBitmapFormat == BMF_1BPP && !psoSrc->dhsurf;
    switch (cls) {
    case ROP_CLASS_B8:
        if (bMonoSolid && bBltTransparentMono(ppdev, prclDst, pptlSrc, psoSrc, pxlo, pbo->iSolidColor, TRUE)) return TRUE;
        return punt();
    case ROP_CLASS_E2:
        if (bMonoSolid && bBltMaskedMono(ppdev, prclDst, pptlSrc, psoSrc, pxlo, pbo->iSolidColor)) return TRUE;
        return punt();
    case ROP_CLASS_PATTERN: {
        REALBRUSH* prb = nullptr;
        if (!bSolid(pbo)) {
            if (!pbo) return punt();
            prb = static_cast<REALBRUSH*>(pbo->pvRbrush ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo));
            if (!prb) return punt();
            POINTL org = pptlBrush ? *pptlBrush : POINTL{0, 0};
            if (prb->xOrg != org.x || prb->yOrg != org.y) vAlignBrush(ppdev, prb, &org, 0);
        }
        ULONG ulSolid = prb ? 0 : pbo->iSolidColor;
        if (bEnumClip(pco, prclDst, CD_ANY, [&](BLTRECTS r) { return bFillPattern(ppdev, r, prb, rop, ulSolid); }))
            return TRUE;
        return punt();
    }
    case ROP_CLASS_DEST:
        vDestOnly(ppdev, pco, prclDst, rop);
        return TRUE;
    default:
        if (psoSrc && pptlSrc && bSourceBlt(ppdev, psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc, rop)) return TRUE;
        return punt();
    }
}

BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                          POINTL* pptlSrc) {
    auto blt = [&] {
        return DrvBitBlt(psoDst, psoSrc, nullptr, pco, pxlo, prclDst, pptlSrc, nullptr, nullptr, nullptr, 0xCCCC);
    };
    if (!bTrivialXlate(pxlo) || !bTrivialClip(pco)) return blt();
    DEVBITMAP* pdbmDst = pdbmOf(psoDst);
    DEVBITMAP* pdbmSrc = pdbmOf(psoSrc);
    PDEV* ppdev = pdbmDst ? pdbmDst->ppdev : pdbmSrc ? pdbmSrc->ppdev : nullptr;
    if (!ppdev) return blt();
    BOOL bDstEngine = !pdbmDst || pdbmDst->bInSystemMemory;
    SURFOBJ* psoDstBits = pdbmDst ? (pdbmDst->bInSystemMemory ? psoDibOf(pdbmDst) : nullptr) : psoDst;
    if (pdbmSrc && bDstEngine && psoDstBits->iBitmapFormat == ppdev->iBitmapFormat) {
        if (pdbmSrc->bInSystemMemory) return EngCopyBits(psoDstBits, psoDibOf(pdbmSrc), pco, pxlo, prclDst, pptlSrc);
        HEAPNODE* poh = pohOf(pdbmSrc);
        ULONG cj = ppdev->cjPelSize;
        vCpuCopyRect(ppdev,
                     static_cast<BYTE*>(psoDstBits->pvScan0) + prclDst->top * psoDstBits->lDelta + prclDst->left * cj,
                     psoDstBits->lDelta, poh->pvCpu + pptlSrc->y * static_cast<LONG>(poh->lDelta) + pptlSrc->x * cj,
                     static_cast<LONG>(poh->lDelta), (prclDst->right - prclDst->left) * cj,
                     prclDst->bottom - prclDst->top, TRUE);
        return TRUE;
    }
    SURFOBJ* psoSrcBits = pdbmSrc ? (pdbmSrc->bInSystemMemory ? psoDibOf(pdbmSrc) : nullptr) : psoSrc;
    if (bInVideo(pdbmDst) && psoSrcBits && psoSrcBits->iBitmapFormat == ppdev->iBitmapFormat) {
        vSetBltDst(ppdev, pohOf(pdbmDst));
        vPutBits(ppdev, BLTRECTS{prclDst, 1}, psoSrcBits, pptlSrc, prclDst);
        return TRUE;
    }
    return blt();
}

BOOL APIENTRY DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
    static const BYTE T[17] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                               0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
    ULONG iBack = (mix >> 8) & 0xFF;
    ROP4 rop4 = static_cast<ROP4>((iBack <= 16 ? T[iBack] : T[iBack & 0x0F]) << 8 | T[mix & 0x0F]);
    return DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, &pco->rclBounds, nullptr, nullptr, pbo, pptlBrushOrg, rop4);
}
