// The three-pass sequences of raster operations 0xB8 and 0xE2 with a monochrome source and a solid brush.
#include <cstring>

#include "fenwyr/draw/blt.h"

namespace {
// Builds both operations from XOR with the brush, AND with the expanded source, and a last XOR.
// bRopB8 XORs the brush colour in again, which gives the target where the source is ones and the
// brush where it is zeros. bRopE2 saves the target first, has bRopB8 stop after the AND, and XORs
// the saved copy in, which gives the opposite choice. The order of the passes matters, as each
// works on what the one before left in the target.
BOOL bXorFill(PDEV* ppdev, ULONG ulColor, const RECTL& r) {
    FIFOPACKET pkt;
    if (!bBeginTarget(&pkt, ppdev, 0x4B5A8000, 0x4B5A9400, 4)) return FALSE;
    vFifoPut(&pkt, ulColor);
    vFifoPut(&pkt, ulXY(r.left, r.top));
    vFifoPut(&pkt, ulSize(r));
    return TRUE;
}

// Moves left back so that the source is read from a 32-pixel boundary: left 100 with source x 37
// gives 95, which matches source pixel 32.
LONG lExpansionLeft(const RECTL& r, const POINTL& ptl) { return r.left - (ptl.x & 31); }
}  // namespace

BOOL bRopB8(SURFOBJ* psoSrc, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, BRUSHOBJ* pbo, PDEV* ppdev, BOOL bOnePass) {
    const RECTL& r = *prclTrg;
    if (ppdev->cjPel != 4 || bEmpty(r)) return FALSE;
    LONG l = lExpansionLeft(r, *pptlSrc);
    // This and the other early tests come before the first XOR, so a refusal leaves the target as
    // it was.
    if (l < 0) return FALSE;
    // Row width rounded up to whole dwords: from 95 to a right edge of 150, v is 64, or 2 dwords.
    ULONG v = static_cast<ULONG>(r.right - l + 31) & ~31u;
    if (v / 32 > kMaxLineDwords) return FALSE;
    ULONG ulColor = pbo->iSolidColor;
    if (!bXorFill(ppdev, ulColor, r)) return FALSE;

    FIFOPACKET pkt;
    if (!bBeginTarget(&pkt, ppdev, 0x4B88C060, 0x4B88D460, 6)) return FALSE;
    // First and last column of the target, both included. The rows sent below can start before the
    // one and run past the other, and these bounds keep the extra pixels out.
    vFifoPut(&pkt, static_cast<ULONG>(r.right - 1) << 16 | static_cast<ULONG>(r.left));
    vFifoPut(&pkt, ulXlateEntry(pxlo, 1));
    vFifoPut(&pkt, ulXlateEntry(pxlo, 0));
    vFifoPut(&pkt, ulXY(l, r.top));
    vFifoPut(&pkt, static_cast<ULONG>(r.bottom - r.top) << 16 | v);
    auto* aul = reinterpret_cast<ULONG*>(ppdev->pjScratch);
    for (LONG y = 0; y < r.bottom - r.top; ++y) {
        // In the example the byte offset is (95 + 37 - 100) / 8 = 4. The row is copied to scratch
        // so that it can be sent as dwords.
        const BYTE* pj = static_cast<const BYTE*>(psoSrc->pvScan0) + (pptlSrc->y + y) * psoSrc->lDelta +
                         (l + pptlSrc->x - r.left) / 8;
        std::memcpy(aul, pj, v / 8);
        vFifoLine(&pkt, aul, v / 32);
    }
    // With bOnePass the target is left as (target XOR brush) AND source, the state bRopE2 needs.
    return bOnePass || bXorFill(ppdev, ulColor, r);
}

BOOL bRopE2(SURFOBJ*, SURFOBJ* psoSrc, CLIPOBJ*, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, BRUSHOBJ* pbo,
            PDEV* ppdev) {
    const RECTL& r = *prclTrg;
    if (ppdev->cjPel != 4 || bEmpty(r) || lExpansionLeft(r, *pptlSrc) < 0) return FALSE;
    HEAPNODE* pTemp = pAllocSurfaceNode(ppdev, r.right - r.left, static_cast<ULONG>(r.bottom - r.top), 1,
                                        ppdev->pjFrameBuffer);
    if (!pTemp) return FALSE;
    BOOL bScreen = bDstIsScreen(ppdev);
    FIFOPACKET pkt;
    // The counts match the puts below: 6 dwords for the screen, and 2 more when the target's own
    // offset and descriptor are sent.
    BOOL b = bFifoBegin(&pkt, ppdev, bScreen ? 6 : 8);
    if (b) {
        // Keep the target, so that the last pass can XOR it back in.
        if (bScreen) {
            vFifoPut(&pkt, 0x4BCC1420);
        } else {
            vFifoPut(&pkt, 0x4BCC0D40);
            vFifoPut(&pkt, ppdev->ulDstOffset);
            vFifoPut(&pkt, ppdev->ulDstDesc);
        }
        vFifoPut(&pkt, pTemp->ulOffset);
        vFifoPut(&pkt, pTemp->ulDesc);
        vFifoPut(&pkt, ulXY(r.left, r.top));
        vFifoPut(&pkt, 0);
        vFifoPut(&pkt, ulSize(r));
        // The last packet is opened only after bRopB8 succeeded, since bRopB8 sends packets of its
        // own in between.
        b = bRopB8(psoSrc, pxlo, prclTrg, pptlSrc, pbo, ppdev, TRUE) && bFifoBegin(&pkt, ppdev, bScreen ? 6 : 8);
    }
    if (b) {
        vFifoPut(&pkt, bScreen ? 0x4B660140 : 0x4B660D40);
        vFifoPut(&pkt, pTemp->ulOffset);
        vFifoPut(&pkt, pTemp->ulDesc);
        if (!bScreen) {
            vFifoPut(&pkt, ppdev->ulDstOffset);
            vFifoPut(&pkt, ppdev->ulDstDesc);
        }
        // The positions swap places compared with the saving pass: the copy is now read from its
        // corner 0 and written at the rectangle.
        vFifoPut(&pkt, 0);
        vFifoPut(&pkt, ulXY(r.left, r.top));
        vFifoPut(&pkt, ulSize(r));
    }
    // Reached on success and failure alike, so the temporary node is released either way.
    pOffscreenFree(ppdev, pTemp);
    return b;
}
