// ROP 0xB8 and 0xE2 with a solid brush and a mono source, built from fills, a mono expansion and,
// for 0xE2, a saved copy of the destination in a temporary heap node.
#include "jorvak/draw/blt.h"
#include "jorvak/memory/heap.h"

namespace {

// Builds two ternary raster operations from simpler steps on 32 bpp destinations: XOR with the
// colour, AND with the expanded mono source, then a last XOR. If that last XOR uses the colour
// again (bSecondFill), white source pixels keep the destination and black ones take the colour.
// bBltMaskedMono instead XORs with a copy of the destination saved beforehand, which swaps the two
// results. The steps work on each other's output in the destination, so their order is fixed.
VOID vXorFill(PDEV* ppdev, const RECTL* prcl, ULONG ulColor) {
    BOOL bScreen = bDstIsScreen(ppdev);
    vFifoReserve(ppdev, bScreen ? 4 : 6);
    vFifoWrite(ppdev, bScreen ? 0x4B5A8000 : 0x4B5A9400);
    if (!bScreen) vWriteDstPair(ppdev);
    vFifoWrite(ppdev, ulColor);
    vFifoWrite(ppdev, ulPoint(prcl->left, prcl->top));
    vFifoWrite(ppdev, ulSize(*prcl));
}

VOID vNodePair(PDEV* ppdev, HEAPNODE* poh) {
    vFifoWrite(ppdev, poh->ulOffset);
    vFifoWrite(ppdev, poh->ulDesc);
}

}  // namespace

BOOL bBltTransparentMono(PDEV* ppdev, const RECTL* prcl, const POINTL* pptlSrc, SURFOBJ* psoSrc, XLATEOBJ* pxlo,
                         ULONG ulColor, BOOL bSecondFill) {
    if (ppdev->cjPelSize != 4 || prcl->left >= prcl->right || prcl->top >= prcl->bottom || !pptlSrc) return FALSE;
    // The source is read in whole 32-bit words, so the expansion starts up to 31 pixels left of
    // the rectangle. With source x = 37, left = 100 and right = 150, lShift is 5, xLeft is 95 and
    // cx is 64: two words per row, from byte 4.
    LONG lShift = pptlSrc->x & 31;
    LONG xLeft = prcl->left - lShift;
    // This is the last refusal, and it comes before any drawing, so FALSE means the destination is
    // untouched.
    if (xLeft < 0 || pptlSrc->x < 0) return FALSE;
    vXorFill(ppdev, prcl, ulColor);
    BOOL bScreen = bDstIsScreen(ppdev);
    vFifoReserve(ppdev, bScreen ? 6 : 8);
    vFifoWrite(ppdev, bScreen ? 0x4B88C060 : 0x4B88D460);
    if (!bScreen) vWriteDstPair(ppdev);
    LONG cx = (prcl->right - xLeft + 31) & ~31, cy = prcl->bottom - prcl->top;
    // The left and right limits keep the padding pixels on both sides from being drawn.
    vFifoWrite(ppdev, ulPoint(prcl->left, prcl->right - 1));
    vFifoWrite(ppdev, ulXlate(pxlo, 1));
    vFifoWrite(ppdev, ulXlate(pxlo, 0));
    vFifoWrite(ppdev, ulPoint(xLeft, prcl->top));
    vFifoWrite(ppdev, ulPoint(cx, cy));
    for (LONG y = 0; y < cy; ++y) {
        const BYTE* pj = static_cast<const BYTE*>(psoSrc->pvScan0) + (pptlSrc->y + y) * psoSrc->lDelta + (pptlSrc->x - lShift) / 8;
        for (LONG d = 0; d < cx / 32; ++d) {
            ULONG ul = pj[4 * d] | pj[4 * d + 1] << 8 | pj[4 * d + 2] << 16 | static_cast<ULONG>(pj[4 * d + 3]) << 24;
            vFifoWrite(ppdev, ul);
        }
    }
    if (bSecondFill) vXorFill(ppdev, prcl, ulColor);
    return TRUE;
}

BOOL bBltMaskedMono(PDEV* ppdev, const RECTL* prcl, const POINTL* pptlSrc, SURFOBJ* psoSrc, XLATEOBJ* pxlo,
                    ULONG ulColor) {
    if (ppdev->cjPelSize != 4 || prcl->left >= prcl->right || prcl->top >= prcl->bottom || !pptlSrc ||
        prcl->left - (pptlSrc->x & 31) < 0)
        return FALSE;
    HEAPNODE* poh = pAllocOffscreen(ppdev, static_cast<ULONG>(prcl->right - prcl->left),
                                    static_cast<ULONG>(prcl->bottom - prcl->top), 1, ppdev->pjScreen);
    if (!poh) return FALSE;
    BOOL bScreen = bDstIsScreen(ppdev);
    ULONG ulSize = ulPoint(prcl->right - prcl->left, prcl->bottom - prcl->top);
    vFifoReserve(ppdev, bScreen ? 6 : 8);
    if (bScreen) {
        vFifoWrite(ppdev, 0x4BCC1420);
    } else {
        vFifoWrite(ppdev, 0x4BCC0D40);
        vWriteDstPair(ppdev);
    }
    vNodePair(ppdev, poh);
    vFifoWrite(ppdev, ulPoint(prcl->left, prcl->top));
    vFifoWrite(ppdev, 0);
    vFifoWrite(ppdev, ulSize);
    // This can still refuse a negative source x, which the test above does not cover; the node has
    // to be released on that path too.
    if (!bBltTransparentMono(ppdev, prcl, pptlSrc, psoSrc, pxlo, ulColor, FALSE)) {
        pOffscreenFree(ppdev, poh);
        return FALSE;
    }
    vFifoReserve(ppdev, bScreen ? 6 : 8);
    // XOR with the saved pixels: where the source was white, (D ^ P) ^ D leaves the colour P;
    // where it was black, 0 ^ D restores D.
    vFifoWrite(ppdev, bScreen ? 0x4B660140 : 0x4B660D40);
    vNodePair(ppdev, poh);
    if (!bScreen) vWriteDstPair(ppdev);
    vFifoWrite(ppdev, 0);
    vFifoWrite(ppdev, ulPoint(prcl->left, prcl->top));
    vFifoWrite(ppdev, ulSize);
    pOffscreenFree(ppdev, poh);
    return TRUE;
}
