// DrvBitBlt: paint (0x9A) and blit (0x28) packets into the primary ring, portrait
// blocks through the rotated coordinates, the rest handed to the engine; the DMA copy buffer.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"

#include <algorithm>

namespace {

// Sorts each blit into a landscape packet, a portrait packet or an engine call, and keeps the
// surfaces that stage video memory for the engine. A BLIT holds what the packets of one call
// share: opcode, control word and the head words before the rectangles. Landscape drawing fills it
// with bPrepareBlit and packs many rectangles into one PACKET, while portrait drawing builds its
// own and sends one packet per rectangle. Both submit only after the brush is settled, so a
// refused call can still be punted whole. bEnableBitBlt must run before staging can be used, and
// vDisableBitBlt releases what it made.
constexpr BYTE kOpPaint = 0x9A;
constexpr BYTE kOpBlit = 0x28;

// Compares the result bits for source 1 with those for source 0. 0xCC gives 0x33, so the source
// matters; 0xF0 gives 0, so it doesn't.
BOOL bUsesSource(ULONG rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; }
// The high nibble is the result for pattern 1, the low one for pattern 0. 0xF0 differs and needs a
// brush, 0xCC doesn't. The value must already be cut to 8 bits.
BOOL bUsesPattern(ULONG rop3) { return (rop3 & 0x0F) != (rop3 >> 4); }
// x goes in the high half and y in the low: (5, 3) is 0x00050003. Masking y keeps the sign bits of
// a negative value out of x.
ULONG ulPoint(LONG x, LONG y) { return static_cast<ULONG>(x) << 16 | (static_cast<ULONG>(y) & 0xFFFF); }

DSURF* pdsurfOf(SURFOBJ* pso) { return pso ? reinterpret_cast<DSURF*>(pso->dhsurf) : nullptr; }
BOOL bInVideo(DSURF* pdsurf) { return pdsurf && (pdsurf->flags & DS_DEVICE); }

}  // namespace

// Returns FALSE only when the brush can't be realized, and writes nothing to the ring, so the
// caller may still choose another path. pchSrc may be null only if the rop ignores the source.
BOOL bPrepareBlit(BLIT* pb, PDEV* ppdev, ULONG rop3, CH* pchSrc, CH* pchDst, BRUSHOBJ* pbo, POINTL* pptlBrush) {
    pb->ppdev = ppdev;
    pb->bSource = bUsesSource(rop3);
    pb->jOp = pb->bSource ? kOpBlit : kOpPaint;
    pb->ulControl = ppdev->ulDefaultGmc | rop3 << 16;
    pb->cHead = 0;
    // Head words must follow the order source, target, brush. Control bits 0 and 1 say which
    // pitch-offset words are present, so each bit is set together with its word.
    if (pb->bSource && !(pchSrc->flCH & 0x800)) {
        pb->ulControl |= 0x1;
        pb->aulHead[pb->cHead++] = pchSrc->ulPitchOffset;
    }
    if (!(pchDst->flCH & 0x800)) {
        pb->ulControl |= 0x2;
        pb->aulHead[pb->cHead++] = pchDst->ulPitchOffset;
    }
    if (!bUsesPattern(rop3)) return TRUE;
    // 0xFFFFFFFF marks a brush that isn't solid. A solid one needs just its colour as a head word.
    if (pbo->iSolidColor != 0xFFFFFFFF) {
        pb->ulControl &= ~0x20u;
        pb->aulHead[pb->cHead++] = pbo->iSolidColor;
        return TRUE;
    }
    // A brush not yet realized is realized here on first use.
    auto* prb = static_cast<ULONG*>(pbo->pvRbrush ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo));
    if (!prb) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvBitBlt - failed to realize the brush");
        return FALSE;
    }
    // Word 0 of the realized brush is a mask over the control word. Words 4 and 3 give the start
    // and end of the data that begins at word 7: start 0 and end 2 copy words 7 and 8.
    pb->ulControl = (pb->ulControl & prb[0]) | 0x80000000;
    LONG iStart = static_cast<LONG>(prb[4]), iEnd = static_cast<LONG>(prb[3]);
    for (LONG i = iStart; i < iEnd; ++i) pb->aulHead[pb->cHead++] = prb[7 + i];
    LONG x = pptlBrush ? pptlBrush->x : 0, y = pptlBrush ? pptlBrush->y : 0;
    // Each half of the origin word runs from 1 to 8, never 0: an origin of x 0, y 3 gives 0x0508.
    // The unsigned cast makes negative origins wrap correctly within the 8 by 8 cell.
    pb->aulHead[pb->cHead++] = (8 - (static_cast<ULONG>(y) & 7)) << 8 | (8 - (static_cast<ULONG>(x) & 7));
    return TRUE;
}

namespace {

// An open packet: the header and control word are written when it closes.
struct PACKET {
    HWCONTEXT* pHw;
    // Null while no packet is open; bBlitLandscape relies on this to open one lazily.
    ULONG* pulStart;
    ULONG* p;
    ULONG* pulEnd;
};

// Skips two dwords for the header and control word, which vClose fills in once the length is
// known.
VOID vOpen(PACKET* pk, const BLIT& b, LONG cReserve) {
    pk->pHw = b.ppdev->pHw;
    pk->pulStart = pulPM4Reserve(pk->pHw, cReserve);
    pk->pulEnd = pk->pulStart + cReserve;
    pk->p = pk->pulStart + 2;
    for (ULONG i = 0; i < b.cHead; ++i) *pk->p++ = b.aulHead[i];
}

// The count field is the total length less 2. A solid paint of one rectangle with its own target
// pitch takes 6 dwords and gets the header 0xC0049A00. Only the words written are submitted,
// however many were reserved.
VOID vClose(PACKET* pk, const BLIT& b) {
    ULONG cDwords = static_cast<ULONG>(pk->p - pk->pulStart);
    pk->pulStart[0] = 0xC0000000 | (cDwords - 2) << 16 | ULONG{b.jOp} << 8;
    pk->pulStart[1] = b.ulControl;
    vPM4Submit(pk->pHw, pk->p);
    pk->pulStart = nullptr;
}

// Adds 3 dwords with a source and 2 without; cPer in bBlitLandscape must agree.
VOID vAddRect(PACKET* pk, const BLIT& b, const RECTL& rcl, POINTL ptlSrc) {
    if (b.bSource) *pk->p++ = ulPoint(ptlSrc.x, ptlSrc.y);
    *pk->p++ = ulPoint(rcl.left, rcl.top);
    *pk->p++ = ulPoint(rcl.right - rcl.left, rcl.bottom - rcl.top);
}

// Order matters only when source and target are the same block, where an early rectangle could
// overwrite pixels a later one still has to read. Copying from x 0 to x 10 on the same row picks
// CD_LEFTDOWN, so the rightmost rectangles go first.
ULONG iDirection(const BLIT& b, CH* pchSrc, CH* pchDst, POINTL* pptlSrc, RECTL* prclDst) {
    if (!b.bSource || pchSrc != pchDst) return CD_ANY;
    BOOL bLeft = pptlSrc->x < prclDst->left, bAbove = pptlSrc->y < prclDst->top;
    if (bLeft && bAbove) return CD_LEFTUP;
    if (bLeft) return CD_LEFTDOWN;
    if (bAbove) return CD_RIGHTUP;
    return CD_RIGHTDOWN;
}

// Moves the source point by as much as clipping moved the target corner: source x 5 with the left
// edge clipped from 10 to 14 becomes 9. The zero point for a missing source is never written, as
// vAddRect skips it.
POINTL ptlMoved(POINTL* pptlSrc, const RECTL& rclDst, const RECTL& rcl) {
    if (!pptlSrc) return {0, 0};
    return {pptlSrc->x + rcl.left - rclDst.left, pptlSrc->y + rcl.top - rclDst.top};
}

BOOL bBlitLandscape(const BLIT& b, CLIPOBJ* pco, CH* pchSrc, CH* pchDst, RECTL* prclDst, POINTL* pptlSrc) {
    ULONG iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    if (iDComplexity != DC_COMPLEX) {
        RECTL rcl = *prclDst;
        if (iDComplexity == DC_RECT && !bIntersect(&pco->rclBounds, prclDst, &rcl)) return TRUE;
        PACKET pk;
        vOpen(&pk, b, 72);
        vAddRect(&pk, b, rcl, ptlMoved(pptlSrc, *prclDst, rcl));
        vClose(&pk, b);
        return TRUE;
    }
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, iDirection(b, pchSrc, pchDst, pptlSrc, prclDst), 0);
    // Keeps one reservation within the ring's own allocation limit; longer clip lists are split
    // over several packets.
    LONG cReserve = std::min<LONG>(b.ppdev->pHw->lMaxAlloc, 1024);
    ULONG cPer = b.bSource ? 3 : 2;
    PACKET pk{};
    BOOL bMore;
    do {
        ENUMRECTS50 er;
        bMore = CLIPOBJ_bEnum(pco, sizeof er, reinterpret_cast<ULONG*>(&er));
        for (ULONG i = 0; i < er.c && i < kEnumRects; ++i) {
            RECTL rcl;
            if (!bIntersect(&er.arcl[i], prclDst, &rcl)) continue;
            // A packet without room for a whole rectangle is closed, and the next line opens a new
            // one that repeats the head words. If no rectangle survives clipping, none is opened
            // at all.
            if (pk.pulStart && pk.pulEnd - pk.p < static_cast<LONG>(cPer)) vClose(&pk, b);
            if (!pk.pulStart) vOpen(&pk, b, cReserve);
            vAddRect(&pk, b, rcl, ptlMoved(pptlSrc, *prclDst, rcl));
        }
    } while (bMore);
    // Submits the last, partly filled packet, which nothing in the loop would close.
    if (pk.pulStart) vClose(&pk, b);
    return TRUE;
}

// One packet per rectangle in the block's rotated coordinates.
VOID vPortraitRect(const BLIT& b, DSURF* pdsurfSrc, DSURF* pdsurfDst, const RECTL& rcl, POINTL ptlSrc) {
    PDEV* ppdev = b.ppdev;
    PFN_ROTATERECT pfRotate = ppdev->RotationInfo.pfRotateRect;
    // Eight dwords is the most a portrait packet needs: header, control, two pitch-offsets,
    // colour, source point, target point and size.
    ULONG* p = pulPM4Reserve(ppdev->pHw, 8);
    ULONG* pulStart = p;
    p += 2;
    for (ULONG i = 0; i < b.cHead; ++i) *p++ = b.aulHead[i];
    if (b.bSource) {
        // Rotation can turn another corner into the top left, so the source needs its full
        // rectangle, not just its point. Each side is rotated within its own surface's size.
        RECTL rclSrc = {ptlSrc.x, ptlSrc.y, ptlSrc.x + rcl.right - rcl.left, ptlSrc.y + rcl.bottom - rcl.top};
        pfRotate(pdsurfSrc->cx, pdsurfSrc->cy, &rclSrc);
        *p++ = ulPoint(rclSrc.left, rclSrc.top);
    }
    RECTL rclDst = rcl;
    // The size is taken after rotation, since width and height can trade places.
    pfRotate(pdsurfDst->cx, pdsurfDst->cy, &rclDst);
    *p++ = ulPoint(rclDst.left, rclDst.top);
    *p++ = ulPoint(rclDst.right - rclDst.left, rclDst.bottom - rclDst.top);
    pulStart[0] = 0xC0000000 | static_cast<ULONG>(p - pulStart - 2) << 16 | ULONG{b.jOp} << 8;
    pulStart[1] = b.ulControl;
    vPM4Submit(ppdev->pHw, p);
}

// Always writes the pitch-offset words, whatever flCH says, and takes solid brushes only;
// DrvBitBlt punts the others before calling. That keeps the head to at most 3 words, which
// vPortraitRect's reservation depends on.
BOOL bBlitPortrait(PDEV* ppdev, ULONG rop3, CLIPOBJ* pco, DSURF* pdsurfSrc, DSURF* pdsurfDst, RECTL* prclDst,
                   POINTL* pptlSrc, BRUSHOBJ* pbo) {
    BLIT b;
    b.ppdev = ppdev;
    b.bSource = bUsesSource(rop3);
    b.jOp = b.bSource ? kOpBlit : kOpPaint;
    b.ulControl = ppdev->ulDefaultGmc | rop3 << 16 | 0x2 | (b.bSource ? 0x1 : 0);
    b.cHead = 0;
    if (b.bSource) {
        if (!(pdsurfSrc->pch->flCH & CH_PORTRAIT)) vDebugPrint(DL_FAIL, "DrvBitblt - destination must be in Portrait mode!");
        b.aulHead[b.cHead++] = pdsurfSrc->pch->ulPitchOffset;
    }
    b.aulHead[b.cHead++] = pdsurfDst->pch->ulPitchOffset;
    if (bUsesPattern(rop3)) {
        if (pbo->iSolidColor == 0xFFFFFFFF) vDebugPrint(DL_FAIL, "DrvBitblt - Portrait mode supports solid brushes only!");
        b.ulControl &= ~0x20u;
        b.aulHead[b.cHead++] = pbo->iSolidColor;
    }
    ULONG iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    if (iDComplexity != DC_COMPLEX) {
        RECTL rcl = *prclDst;
        if (iDComplexity == DC_RECT && !bIntersect(&pco->rclBounds, prclDst, &rcl)) return TRUE;
        vPortraitRect(b, pdsurfSrc, pdsurfDst, rcl, ptlMoved(pptlSrc, *prclDst, rcl));
        return TRUE;
    }
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL bMore;
    do {
        // This buffer has room for one rectangle per call. A call may return none and still report
        // more, so the count is tested before the rectangle is used.
        ENUMRECTS er;
        bMore = CLIPOBJ_bEnum(pco, sizeof er, reinterpret_cast<ULONG*>(&er));
        RECTL rcl;
        if (er.c && bIntersect(&er.arcl[0], prclDst, &rcl)) vPortraitRect(b, pdsurfSrc, pdsurfDst, rcl, ptlMoved(pptlSrc, *prclDst, rcl));
    } while (bMore);
    return TRUE;
}

BOOL bPuntBlt(PDEV* ppdev, SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
              POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    BOOL b;
    {
        Punt punt(ppdev);
        // The last argument is false only for a plain source copy or pattern fill with no clip
        // object, where the result doesn't depend on the target's old pixels.
        SURFOBJ* psoT = punt.psoTarget(psoDst, prclDst, !((rop4 == 0xCCCC || rop4 == 0xF0F0) && !pco));
        SURFOBJ* psoS = punt.psoSource(psoSrc, psoDst, pptlSrc, prclDst);
        // Drawing already queued must finish before the engine touches the same pixels with the
        // CPU.
        vPM4Synchronize(ppdev->pHw);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvBitBlt - punted to EngBitBlt");
        b = EngBitBlt(psoT, psoS, psoMask, pco, pxlo, prclDst, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvBitBlt - EXIT %s", b ? "" : "(fail)");
    }
    return b;
}

}  // namespace

BOOL APIENTRY DrvBitBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst,
                        POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    rop4 &= 0xFFFF;
    ULONG rop3 = rop4 & 0xFF;
    DSURF* pdsurfDst = pdsurfOf(psoDst);
    DSURF* pdsurfSrc = pdsurfOf(psoSrc);
    if (!pdsurfDst) {
        // Neither side has a DSURF, so there is no PDEV and no queued drawing to look up.
        if (!pdsurfSrc) return EngBitBlt(psoDst, psoSrc, psoMask, pco, pxlo, prclDst, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
        PDEV* ppdev = pdsurfSrc->ppdev;
        if (!(ppdev->flDisable & DIS_BLIT) && bInVideo(pdsurfSrc) && !(pdsurfSrc->pch->flCH & CH_PORTRAIT) &&
            !(ppdev->flDisable & DIS_DMA_COPY) && ppdev->psoDMA) {
            // Stage the source through the DMA copy buffer, at (0, 0) of the proxy surface.
            ULONG cjPel = pdsurfSrc->pch->cjPel;
            LONG w = prclDst->right - prclDst->left, h = prclDst->bottom - prclDst->top;
            // Widens the row to a multiple of 4 bytes: 5 pixels of 2 bytes are 10 bytes, rounded
            // to 12, giving 6 pixels. The pitch is then rounded up to the surface alignment, so 12
            // becomes 64 with a mask of 63.
            LONG wAligned = static_cast<LONG>(((static_cast<ULONG>(w) * cjPel + 3) & ~3u) / cjPel);
            LONG lPitch = static_cast<LONG>((static_cast<ULONG>(wAligned) * cjPel + ppdev->ulSurfaceAlignMask) & ~ppdev->ulSurfaceAlignMask);
            // The copy must be smaller than the buffer and hold at least 256 bytes; otherwise the
            // ordinary punt below is used.
            if (static_cast<ULONG>(lPitch * h) < ppdev->cjDMACopy && static_cast<ULONG>(wAligned) * cjPel * static_cast<ULONG>(h) >= 256) {
                RECTL rclSrc = {pptlSrc->x, pptlSrc->y, pptlSrc->x + w, pptlSrc->y + h};
                if (bDMACopy(ppdev, pdsurfSrc->pch, lPitch, &rclSrc, FALSE)) {
                    ppdev->psoDMA->lDelta = lPitch;
                    ppdev->psoDMA->sizlBitmap = {wAligned, h};
                    POINTL ptlZero = {0, 0};
                    // bDMACopy was told not to wait, so the copy has to complete here before the
                    // engine reads the buffer. The source point becomes (0, 0) because only the
                    // wanted rectangle was copied.
                    vPM4Synchronize(ppdev->pHw);
                    return bPuntBlt(ppdev, psoDst, ppdev->psoDMAProxy, psoMask, pco, pxlo, prclDst, &ptlZero, pptlMask, pbo,
                                    pptlBrush, rop4);
                }
            }
        }
        return bPuntBlt(ppdev, psoDst, psoSrc, psoMask, pco, pxlo, prclDst, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    }

    PDEV* ppdev = pdsurfDst->ppdev;
    auto punt = [&] { return bPuntBlt(ppdev, psoDst, psoSrc, psoMask, pco, pxlo, prclDst, pptlSrc, pptlMask, pbo, pptlBrush, rop4); };
    // The two rop bytes differ when a mask selects between them, as in 0xAACC; the packets carry a
    // single rop, so that goes to the engine.
    if ((ppdev->flDisable & DIS_BLIT) || !bInVideo(pdsurfDst) || (rop4 >> 8) != rop3) return punt();
    BOOL bTrivial = !pxlo || (pxlo->flXlate & XO_TRIVIAL);
    BOOL bSource = bUsesSource(rop3);
    if (bSource && !bInVideo(pdsurfSrc)) return punt();
    BOOL bPortraitDst = (pdsurfDst->pch->flCH & CH_PORTRAIT) != 0;
    // bSource is tested first because pdsurfSrc may be null when the rop ignores the source.
    BOOL bPortraitSrc = bSource && (pdsurfSrc->pch->flCH & CH_PORTRAIT);
    if (bPortraitDst || bPortraitSrc) {
        if (!bPortraitDst) {
            vDebugPrint(DL_FAIL, "DrvBitblt - destination must be in Portrait mode!");
            return punt();
        }
        if ((ppdev->flMiniportCaps2 & 0x10000) || !bTrivial || (bUsesPattern(rop3) && pbo->iSolidColor == 0xFFFFFFFF))
            return punt();
        if (bSource && !bPortraitSrc) vDebugPrint(DL_FAIL, "Drvbitblt - landscape cache handle in portrait mode?");
        return bBlitPortrait(ppdev, rop3, pco, pdsurfSrc, pdsurfDst, prclDst, pptlSrc, pbo);
    }
    if (!bTrivial) return punt();
    BLIT b;
    // Failure here means an unrealized brush, with nothing yet in the ring, so the whole call can
    // be punted.
    if (!bPrepareBlit(&b, ppdev, rop3, bSource ? pdsurfSrc->pch : nullptr, pdsurfDst->pch, pbo, pptlBrush)) return punt();
    return bBlitLandscape(b, pco, bSource ? pdsurfSrc->pch : nullptr, pdsurfDst->pch, prclDst, pptlSrc);
}

// The rop must not use a source, since bPrepareBlit would read the null source block. FALSE means
// the brush failed and nothing was drawn.
BOOL bPaintRect(PDEV* ppdev, ULONG rop3, CH* pchDst, BRUSHOBJ* pbo, POINTL* pptlBrush, const RECTL& rcl) {
    BLIT b;
    if (!bPrepareBlit(&b, ppdev, rop3, nullptr, pchDst, pbo, pptlBrush)) return FALSE;
    PACKET pk;
    vOpen(&pk, b, 71);
    vAddRect(&pk, b, rcl, {0, 0});
    vClose(&pk, b);
    return TRUE;
}

// The engine copies the rectangle into the DMA copy buffer, which the chip reaches at the address the
// miniport's description gives in its third word.
BOOL bDMACopy(PDEV* ppdev, CH* pch, LONG lPitch, const RECTL* prclSrc, BOOL bWait) {
    HWCONTEXT* pHw = ppdev->pHw;
    // Word 1 is the buffer's CPU address, the one bEnableBitBlt gives psoDMA. The pixel size must
    // not be zero because the pitch is divided by it.
    if (!ppdev->DMACopyBuffer[1] || !(pHw->flHw & HW_PM4) || !pch->cjPel) return FALSE;
    ULONG ulPitch = pch->cjPel == 3 ? static_cast<ULONG>(lPitch) : static_cast<ULONG>(lPitch) / pch->cjPel;
    // The low 21 bits hold the address in 32-byte units, and the pitch sits above them in units of
    // 8. A pitch of 2048 bytes at 4 bytes a pixel is 512 pixels, stored as 64, or 0x08000000.
    ULONG ulDstPitchOffset = ((ppdev->DMACopyBuffer[2] / 32) & 0x1FFFFF) | ((ulPitch & ~7u) / 8) << 21;
    ULONG* p = pulPM4Reserve(pHw, 7);
    *p++ = 0xC0000000 | 5 << 16 | ULONG{kOpBlit} << 8;
    *p++ = ppdev->ulDefaultGmc | 0xCC << 16 | 0x3;
    *p++ = pch->ulPitchOffset;
    *p++ = ulDstPitchOffset;
    *p++ = ulPoint(prclSrc->left, prclSrc->top);
    *p++ = 0;
    *p++ = ulPoint(prclSrc->right - prclSrc->left, prclSrc->bottom - prclSrc->top);
    vPM4Submit(pHw, p);
    if (bWait) vPM4Synchronize(pHw);
    return TRUE;
}

// Returns TRUE even when a surface can't be made: DIS_DMA_COPY is set instead, and DrvBitBlt then
// punts without staging.
BOOL bEnableBitBlt(PDEV* ppdev) {
    if (ppdev->psoDMA) vDebugPrint(DL_FAIL, "bEnableBitBlt - ppdev->psoDMA not NULL!");
    if (!(ppdev->flDisable & DIS_DMA_COPY)) {
        if (ppdev->DMACopyBuffer[0] == 0) vDebugPrint(DL_FAIL, "bEnableBitblt - DMA Copy buffer has zero size!");
        SIZEL sizl = {ppdev->pdsurfScreen->cx, ppdev->pdsurfScreen->cy};
        PVOID pvBuffer = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ppdev->DMACopyBuffer[1]));
        auto psoMake = [&]() -> SURFOBJ* {
            HBITMAP hbm = EngCreateBitmap(sizl, static_cast<LONG>(0xDEADBEEF), ppdev->iBitmapFormat, BMF_TOPDOWN | BMF_NOZEROINIT,
                                          reinterpret_cast<PVOID>(0x0BADF00D));
            SURFOBJ* pso = nullptr;
            // The surface must be associated with the device before it is locked. If either step
            // fails, the bitmap is deleted and null returned, so nothing leaks.
            if (hbm && EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, 0))
                pso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
            if (!pso && hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
            return pso;
        };
        ppdev->psoDMA = psoMake();
        if (ppdev->psoDMA) {
            ppdev->cjDMACopy = ppdev->DMACopyBuffer[0];
            // Points the surface at the real buffer in place of the address given at creation; its
            // pitch and size are set again for each staged copy.
            ppdev->psoDMA->pvScan0 = ppdev->psoDMA->pvBits = pvBuffer;
        } else {
            ppdev->flDisable |= DIS_DMA_COPY;
        }
        ppdev->psoDMAProxy = psoMake();
        if (ppdev->psoDMAProxy) {
            ppdev->psoDMAProxy->dhsurf = nullptr;
            // The proxy owns this DSURF, which marks it as system memory and leads to psoDMA, the
            // surface with the real bits. vDisableBitBlt frees it.
            auto* pdsurf = static_cast<DSURF*>(DbgEngAllocMem(0x80, FL_ZERO_MEMORY, sizeof(DSURF), ALLOC_TAG));
            if (pdsurf) {
                pdsurf->ppdev = ppdev;
                pdsurf->flags = DS_SYSMEM;
                pdsurf->pso = ppdev->psoDMA;
                ppdev->psoDMAProxy->dhsurf = reinterpret_cast<DHSURF>(pdsurf);
            } else {
                ppdev->flDisable |= DIS_DMA_COPY;
            }
        } else {
            ppdev->flDisable |= DIS_DMA_COPY;
        }
    }
    if (ppdev->cjPelSize >= 1 && ppdev->cjPelSize <= 4) ppdev->pfnPelCopy = pfnCopyRectFor(ppdev->cjPelSize);
    ppdev->flDisable |= DIS_PROCESSOR_COPY;
    return TRUE;
}

VOID vDisableBitBlt(PDEV* ppdev) {
    if (ppdev->psoDMA) {
        // The handle is read before unlocking, because the SURFOBJ must not be used afterwards.
        // Clearing the pointer makes a second call do nothing and leaves bEnableBitBlt the null it
        // checks for.
        HSURF hsurf = ppdev->psoDMA->hsurf;
        EngUnlockSurface(ppdev->psoDMA);
        EngDeleteSurface(hsurf);
        ppdev->psoDMA = nullptr;
        ppdev->cjDMACopy = 0;
    }
    if (ppdev->psoDMAProxy) {
        // The DSURF goes first, while the proxy that holds the only pointer to it is still locked.
        DbgEngFree(reinterpret_cast<DSURF*>(ppdev->psoDMAProxy->dhsurf));
        ppdev->psoDMAProxy->dhsurf = nullptr;
        HSURF hsurf = ppdev->psoDMAProxy->hsurf;
        EngUnlockSurface(ppdev->psoDMAProxy);
        EngDeleteSurface(hsurf);
        ppdev->psoDMAProxy = nullptr;
    }
}
