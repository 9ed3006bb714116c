// DrvBitBlt and DrvCopyBits: the destination and source tests, the choice of worker and the clip walk;
// what the 2D engine does not draw goes back to the engine with the same arguments.
#include "lomvex/core/entries.h"
#include "lomvex/draw/blt.h"

namespace {

// Laid out like the engine's ENUMRECTS but with room for 50 rectangles, so one enumeration call
// fetches a batch.
struct ENUMRECTS50 {
    ULONG c;
    RECTL arcl[50];
};

// Right and bottom edges are exclusive, so rectangles that merely touch, such as 10 to 20 and 20
// to 30, do not intersect.
BOOL bIntersectRect(RECTL* prclOut, const RECTL* a, const RECTL* b) {
    prclOut->left = a->left > b->left ? a->left : b->left;
    prclOut->top = a->top > b->top ? a->top : b->top;
    prclOut->right = a->right < b->right ? a->right : b->right;
    prclOut->bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    if (prclOut->left < prclOut->right && prclOut->top < prclOut->bottom) return TRUE;
    *prclOut = {0, 0, 0, 0};
    return FALSE;
}

// Orders the clip rectangles so that an overlapping copy does not overwrite source pixels a later
// rectangle still needs. If the source lies above the destination, the lower rectangles go first;
// equal coordinates count as below or to the right.
ULONG ulSourceDirection(const POINTL* pptlSrc, const RECTL* prclDst) {
    BOOL bAbove = pptlSrc->y < prclDst->top, bLeft = pptlSrc->x < prclDst->left;
    return bAbove ? (bLeft ? CD_LEFTUP : CD_RIGHTUP) : (bLeft ? CD_LEFTDOWN : CD_RIGHTDOWN);
}

// Calls `draw` once per clip rectangle cut to prclDst, with the source point moved to match; FALSE
// for a clip the driver does not walk.
template <typename Draw>
BOOL bClipWalk(CLIPOBJ* pco, const RECTL* prclDst, const POINTL* pptlSrc, ULONG iDir, Draw draw) {
    auto one = [&](const RECTL& r) {
        POINTL pt = {0, 0};
        // The source moves by as much as clipping cut off: destination left 100, clipped left 120
        // and source x 10 give 30.
        if (pptlSrc) pt = {pptlSrc->x + r.left - prclDst->left, pptlSrc->y + r.top - prclDst->top};
        draw(&r, pptlSrc ? &pt : nullptr);
    };
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        one(*prclDst);
        return TRUE;
    }
    RECTL r;
    if (pco->iDComplexity == DC_RECT) {
        // An empty intersection still returns TRUE, because there is nothing left to draw.
        if (bIntersectRect(&r, prclDst, &pco->rclBounds)) one(r);
        return TRUE;
    }
    // FALSE is returned before draw has been called, so the caller can pass the whole operation to
    // the engine without drawing a part twice.
    if (pco->iDComplexity != DC_COMPLEX) return FALSE;
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, iDir, 0);
    BOOL bMore;
    do {
        ENUMRECTS50 er;
        // The last batch arrives together with a FALSE return, so its rectangles are drawn before
        // bMore is tested.
        bMore = CLIPOBJ_bEnum(pco, sizeof er, reinterpret_cast<ULONG*>(&er));
        for (ULONG i = 0; i < er.c && i < 50; ++i)
            if (bIntersectRect(&r, prclDst, &er.arcl[i])) one(r);
    } while (bMore);
    return TRUE;
}

// The source state; FALSE when the source is one the engine must draw.
BOOL bSourceState(PDEV* ppdev, SURFOBJ* psoSrc, BLTJOB* pjob, BOOL bXlate, BOOL bColorOnly) {
    OH* poh = pohInVideo(psoSrc);
    // The ring buffer carries sources that the CPU has to supply; without it just untranslated
    // copies within video memory remain.
    BOOL bRing = (ppdev->flCaches & FLC_BLTBUFFER) != 0;
    pjob->pjSrc = static_cast<const BYTE*>(psoSrc->pvScan0);
    pjob->lSrcDelta = psoSrc->lDelta;
    // These fields stay in the device state even if the source is refused further down, so they
    // are valid just for the operation that set them.
    if (poh) {
        ppdev->ulSrcOffset = poh->offset;
        ppdev->lSrcPitch = static_cast<ULONG>(poh->lDelta);
    } else {
        ppdev->ulSrcOffset = ulAddr(psoSrc->pvScan0);
        ppdev->lSrcPitch = static_cast<ULONG>(psoSrc->lDelta);
    }
    if (!bXlate) {
        if (poh) {
            pjob->kind = SRC_SCREEN;
            return TRUE;
        }
        pjob->kind = SRC_SYSTEM;
        // Without translation the pixels are taken as they are, which requires the screen's own
        // format.
        return psoSrc->iBitmapFormat == ppdev->iBitmapFormat && bRing;
    }
    if (!bRing) return FALSE;
    switch (psoSrc->iBitmapFormat) {
    case BMF_1BPP: pjob->kind = SRC_1BPP; return TRUE;
    case BMF_4BPP: pjob->kind = SRC_4BPP; return !bColorOnly;
    case BMF_8BPP:
        pjob->kind = SRC_8BPP;
        // An 8-bit source in video memory is read by the CPU.
        if (poh) pjob->pjSrc = ppdev->pjVideoRam + poh->offset, pjob->lSrcDelta = poh->lDelta;
        return !bColorOnly;
    default: return FALSE;
    }
}

// A missing translation object and a trivial one both mean that the colours are used unchanged.
BOOL bTranslates(XLATEOBJ* pxlo) { return pxlo && !(pxlo->flXlate & XO_TRIVIAL); }

// The widest row a ring slot takes.
BOOL bFitsSlot(PDEV* ppdev, const RECTL* prcl, SOURCEKIND kind) {
    ULONG cx = static_cast<ULONG>(prcl->right - prcl->left);
    // A 1-bit row may start up to 7 bits into its first byte: 10 pixels can touch (10 + 14) / 8 =
    // 3 bytes. Other sources are counted in screen pixels with one to spare. The unclipped width
    // is used, so the clipped pieces fit as well.
    ULONG cj = kind == SRC_1BPP ? (cx + 14) / 8 : (cx + 1) * ppdev->cjPixel;
    return kind == SRC_SCREEN || cj + 15 <= BLT_SLOT_BYTES;
}
}  // namespace

OH* pohInVideo(SURFOBJ* pso) {
    // A bitmap without a device handle has no OH to look at and counts as not in video memory.
    if (!pso || !pso->dhsurf) return nullptr;
    OH* poh = reinterpret_cast<OH*>(pso->dhsurf);
    return (poh->flType & OH_VIDEO) ? poh : nullptr;
}

// The surface must have passed pohInVideo, since its handle is used here without a test.
VOID vSetDstState(PDEV* ppdev, SURFOBJ* psoDst) {
    OH* poh = reinterpret_cast<OH*>(psoDst->dhsurf);
    ppdev->ulDstOffset = static_cast<ULONG>(poh->offset);
    ppdev->lDstPitch = static_cast<ULONG>(poh->lDelta);
    ppdev->cyDstLimit = static_cast<ULONG>(psoDst->sizlBitmap.cy);
}

RBRUSH* prbGetBrush(BRUSHOBJ* pbo) {
    // A brush realised earlier is reused; otherwise the engine is asked to realise it, which can
    // fail and return NULL.
    if (pbo->pvRbrush) return static_cast<RBRUSH*>(pbo->pvRbrush);
    vDebugPrint(1, "BRUSHOBJ_pvGetRbrush is called.\n");
    return static_cast<RBRUSH*>(BRUSHOBJ_pvGetRbrush(pbo));
}

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                        RECTL* prclDst, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush,
                        ROP4 rop4) {
    vDebugPrint(1, "DrvBitBlt is called.\n");
    vDebugPrint(1, "DISP DrvBitBlt: ROP4=%lx\n", rop4);
    auto punt = [&] {
        return EngBitBlt(psoDst, psoSrc, psoMask, pco, pxlo, prclDst, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    };
    if (!pohInVideo(psoDst)) return punt();
    PDEV* ppdev = ppdevOf(psoDst->dhpdev);
    vSetDstState(ppdev, psoDst);
    // The two bytes are the operations for the set and clear bits of the mask. When they are
    // equal, as in 0xCCCC, the mask has no effect and can be left out.
    if ((rop4 & 0xFF) != ((rop4 >> 8) & 0xFF)) return punt();
    ULONG rop = rop4 & 0xFF;
    BRUSHINFO bi{0, nullptr, pptlBrush ? *pptlBrush : POINTL{0, 0}};
    BOOL bPattern = ulRopUsesPattern(rop) != 0;
    if (bPattern) {
        if (!pbo) return punt();
        // 0xFFFFFFFF marks a brush that is not one solid colour and needs its realised pattern.
        // For a solid brush prb stays NULL.
        if (pbo->iSolidColor != 0xFFFFFFFF) {
            bi.ulSolid = pbo->iSolidColor;
        } else if (!(bi.prb = prbGetBrush(pbo))) {
            return punt();
        }
    }
    // Operations such as 0xF0 or 0x5A do not read a source, so the clip rectangles may come in
    // whatever order the engine likes.
    if (!ulRopUsesSource(rop)) {
        return bClipWalk(pco, prclDst, nullptr, CD_ANY, [&](const RECTL* r, const POINTL*) {
                   vBitBlt_Pattern(ppdev, r, rop, bPattern ? &bi : nullptr);
               }) || punt();
    }
    if (!psoSrc || !pptlSrc) return punt();
    // bSourceState fills in the kind, the source pointer and its delta; the values here are
    // placeholders until then.
    BLTJOB job{rop, SRC_NONE, bPattern ? &bi : nullptr, pxlo, nullptr, 0};
    // With a pattern, a translated source must be 1-bit.
    if (!bSourceState(ppdev, psoSrc, &job, bTranslates(pxlo), bPattern) || !bFitsSlot(ppdev, prclDst, job.kind))
        return punt();
    // Each clip rectangle gets its own source point, while the enumeration order is chosen once
    // from the unclipped rectangle.
    return bClipWalk(pco, prclDst, pptlSrc, ulSourceDirection(pptlSrc, prclDst), [&](const RECTL* r, const POINTL* pt) {
               vBitBlt_Src(ppdev, r, pt, job);
           }) || punt();
}

BOOL APIENTRY DrvCopyBits(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                          POINTL* pptlSrc) {
    vDebugPrint(1, "DrvCopyBits is called.\n");
    auto punt = [&] { return EngCopyBits(psoDst, psoSrc, pco, pxlo, prclDst, pptlSrc); };
    if (!pohInVideo(psoDst) || !psoSrc || !pptlSrc) return punt();
    PDEV* ppdev = ppdevOf(psoDst->dhpdev);
    vSetDstState(ppdev, psoDst);
    // 0xCC is the plain source copy, so no brush is needed and the path is that of DrvBitBlt with
    // a source and no pattern.
    BLTJOB job{0xCC, SRC_NONE, nullptr, pxlo, nullptr, 0};
    if (!bSourceState(ppdev, psoSrc, &job, bTranslates(pxlo), FALSE) || !bFitsSlot(ppdev, prclDst, job.kind))
        return punt();
    return bClipWalk(pco, prclDst, pptlSrc, ulSourceDirection(pptlSrc, prclDst), [&](const RECTL* r, const POINTL* pt) {
               vBitBlt_Src(ppdev, r, pt, job);
           }) || punt();
}
