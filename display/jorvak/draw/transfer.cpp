// Copies inside video memory, pixels fed from the processor (same format, mono, and the formats the
// processor converts at 32 bpp), and processor copies of rectangles.
#include <cstring>

#include "jorvak/draw/blt.h"
#include "jorvak/memory/heap.h"

namespace {

// cWords counts the command word and what the caller writes after it, but not the destination
// pair, whose two entries are added here when the target is off the screen. bBltRle passes 3 for
// the command, a point and a size: 3 entries on the screen, 5 off it.
VOID vHeader(PDEV* ppdev, ULONG ulCmd, ULONG cWords) {
    BOOL bScreen = bDstIsScreen(ppdev);
    vFifoReserve(ppdev, cWords + (bScreen ? 0 : 2));
    vFifoWrite(ppdev, ulCmd | (bScreen ? 0 : BLT_OFFSCREEN));
    if (!bScreen) vWriteDstPair(ppdev);
}

// pptlSrc is the source pixel that lands on the top left corner of prclDst, so a clipped rectangle
// r moves the source by its own distance from that corner. With prclDst->left 100, pptlSrc->x 10
// and r.left 130, reading starts at column 40.
POINTL ptlSourceOf(const RECTL& r, const POINTL* pptlSrc, const RECTL* prclDst) {
    return {pptlSrc->x + (r.left - prclDst->left), pptlSrc->y + (r.top - prclDst->top)};
}

// The product is signed, so a bottom-up bitmap with a negative lDelta walks backwards from
// pvScan0.
const BYTE* pjRow(SURFOBJ* pso, LONG y) { return static_cast<const BYTE*>(pso->pvScan0) + y * pso->lDelta; }

// Goes through memcpy because pj may start on an address that is not a multiple of four, as a 24
// or 8 bpp row offset can.
VOID vWriteBytes(PDEV* ppdev, const BYTE* pj, ULONG cDwords) {
    for (ULONG i = 0; i < cDwords; ++i) {
        ULONG ul;
        std::memcpy(&ul, pj + 4 * i, 4);
        vFifoWrite(ppdev, ul);
    }
}

// FALSE leaves both outputs unset, so callers must test the result before they use the table. A
// trivial translation counts as having no table, which makes the 32 bpp converters below refuse
// the copy.
BOOL bTableXlate(XLATEOBJ* pxlo, const ULONG** ppul, ULONG* pc) {
    if (bTrivialXlate(pxlo)) return FALSE;
    const ULONG* pul = (pxlo->flXlate & XO_TABLE) ? pxlo->pulXlate : XLATEOBJ_piVector(pxlo);
    if (!pul) return FALSE;
    *ppul = pul;
    *pc = pxlo->cEntries;
    return TRUE;
}

// An index past the end of the table becomes 0 instead of reading beyond it.
ULONG ulLookup(const ULONG* pul, ULONG c, ULONG i) { return i < c ? pul[i] : 0; }

// A decoded RLE bitmap: bottom-up rows of width indices; FALSE on a delta escape or a wrong count.
BOOL bDecodeRle(SURFOBJ* pso, BOOL b4, ULONG cx, ULONG cy, BYTE* pjOut) {
    const BYTE* pj = static_cast<const BYTE*>(pso->pvBits);
    ULONG cj = pso->cjBits, i = 0, x = 0, y = 0, cTotal = 0;
    // Refuses a pixel outside cx by cy, so a run never wraps into the next row; only the
    // end-of-line escape moves on to it.
    auto put = [&](BYTE v) {
        if (x >= cx || y >= cy) return FALSE;
        pjOut[y * cx + x++] = v;
        ++cTotal;
        return TRUE;
    };
    while (i + 1 < cj) {
        BYTE n = pj[i], v = pj[i + 1];
        i += 2;
        if (n) {
            // In the 4 bpp form the two nibbles of v alternate, high one first: n = 5 with v =
            // 0x12 gives 1, 2, 1, 2, 1.
            for (ULONG k = 0; k < n; ++k)
                if (!put(b4 ? ((k & 1) ? v & 0xF : v >> 4) : v)) return FALSE;
        } else if (v == 0) {
            x = 0;
            ++y;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            return FALSE;
        } else {
            // Literal pixels, v of them (3 or more). The stream pads them to an even number of
            // bytes: at 4 bpp, v = 5 takes 3 bytes and i moves on by 4.
            ULONG cjRun = b4 ? (v + 1u) / 2 : v;
            if (i + cjRun > cj) return FALSE;
            for (ULONG k = 0; k < v; ++k)
                if (!put(b4 ? ((k & 1) ? pj[i + k / 2] & 0xF : pj[i + k / 2] >> 4) : pj[i + k])) return FALSE;
            i += (cjRun + 1) & ~1u;
        }
    }
    // No cell is written twice, since x only grows within a row and y only grows, so a matching
    // total proves that the whole buffer was filled. The buffer is not cleared beforehand, and
    // short rows or a stream that ends early must therefore fail here.
    return cTotal == cx * cy;
}

// Decodes the whole bitmap before the first command word goes out, so a FALSE leaves the FIFO
// untouched and the caller free to draw another way. The stream has to match prclDst exactly in
// width and height, as there is no source offset and no clipping.
BOOL bBltRle(PDEV* ppdev, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo, const RECTL* prclDst, BOOL b4) {
    const ULONG* pul;
    ULONG cEntries;
    if (ppdev->cjPelSize != 4 || !bTableXlate(pxlo, &pul, &cEntries) || !psoSrc->pvBits) return FALSE;
    ULONG cx = static_cast<ULONG>(prclDst->right - prclDst->left), cy = static_cast<ULONG>(prclDst->bottom - prclDst->top);
    // The casts turn a negative extent into a huge one, which this test refuses too, and the limit
    // keeps cx * cy within 16M bytes.
    if (cx == 0 || cy == 0 || cx > 4096 || cy > 4096) return FALSE;
    auto* pj = static_cast<BYTE*>(EngAllocMem(0, cx * cy, ALLOC_TAG));
    if (!pj) return FALSE;
    BOOL bOk = bDecodeRle(psoSrc, b4, cx, cy, pj);
    if (bOk) {
        vHeader(ppdev, 0x49000040 | rop << 16, 3);
        // The decoded rows run from the bottom up, so drawing starts on the last row. The
        // command's top byte, 0x49, has the 0x02 bit clear, the same bit bBltGeneric reads as
        // bottom to top.
        vFifoWrite(ppdev, ulPoint(prclDst->left, prclDst->bottom - 1));
        vFifoWrite(ppdev, ulSize(*prclDst));
        for (ULONG k = 0; k < cx * cy; ++k) vFifoWrite(ppdev, ulLookup(pul, cEntries, pj[k]));
    }
    EngFreeMem(pj);
    return bOk;
}

}  // namespace

VOID vCpuCopyRect(PDEV* ppdev, BYTE* pjDst, LONG lDstDelta, const BYTE* pjSrc, LONG lSrcDelta, ULONG cjRow, ULONG cRows,
                  BOOL bAlignDst) {
    // The processor is about to touch memory that queued commands may still read or write, so the
    // engine has to finish first.
    vFifoReserve(ppdev, FIFO_DRAIN);
    vWaitForIdle(ppdev);
    for (ULONG y = 0; y < cRows; ++y) {
        // Bytes to copy before the chosen side reaches a dword boundary: an address ending in 1
        // gives 3. It is worked out again for each row because the stride need not be a multiple
        // of four. A row shorter than k drops the alignment, which keeps the unsigned cjRow - k
        // from wrapping.
        ULONG k = static_cast<ULONG>(-static_cast<LONG>(ulAddr(bAlignDst ? pjDst : pjSrc))) & 3;
        if (k > cjRow) k = 0;
        std::memcpy(pjDst, pjSrc, k);
        ULONG cDwords = (cjRow - k) / 4;
        std::memcpy(pjDst + k, pjSrc + k, 4 * cDwords);
        std::memcpy(pjDst + k + 4 * cDwords, pjSrc + k + 4 * cDwords, cjRow - k - 4 * cDwords);
        pjDst += lDstDelta;
        pjSrc += lSrcDelta;
    }
}

// Below 32 bpp the processor writes straight into the destination's mapped memory; at 32 bpp the
// pixels travel through the FIFO as a plain copy, one dword each.
VOID vPutBits(PDEV* ppdev, BLTRECTS r, SURFOBJ* psoSrc, const POINTL* pptlSrc, const RECTL* prclDst) {
    ULONG cj = ppdev->cjPelSize;
    for (ULONG i = 0; i < r.c; ++i) {
        const RECTL& rc = r.prcl[i];
        POINTL s = ptlSourceOf(rc, pptlSrc, prclDst);
        ULONG cx = static_cast<ULONG>(rc.right - rc.left), cy = static_cast<ULONG>(rc.bottom - rc.top);
        if (cj < 4) {
            HEAPNODE* poh = ppdev->pohBltDst;
            vCpuCopyRect(ppdev, poh->pvCpu + rc.top * static_cast<LONG>(poh->lDelta) + rc.left * cj,
                         static_cast<LONG>(poh->lDelta), pjRow(psoSrc, s.y) + s.x * cj, psoSrc->lDelta, cx * cj, cy, TRUE);
            continue;
        }
        vHeader(ppdev, 0x4BCC0040, 3);
        vFifoWrite(ppdev, ulPoint(rc.left, rc.top));
        vFifoWrite(ppdev, ulSize(rc));
        for (ULONG y = 0; y < cy; ++y) vWriteBytes(ppdev, pjRow(psoSrc, s.y + y) + s.x * 4, cx);
    }
    // The processor path has finished its writes by now, while the FIFO path still has pixels in
    // flight. Waiting here means the copy is complete on return in both cases.
    if (cj == 4) vWaitForIdle(ppdev);
}

// Two routes. A source without a descriptor, or an 8 bpp one in video memory that needs a colour
// table, is read by the processor and fed through the FIFO; other sources are copied by the chip
// inside video memory. ulTop, the command's top byte with the copy direction, matters to the
// second route alone.
BOOL bBltGeneric(PDEV* ppdev, ULONG ulTop, BOOL bMono, BLTRECTS r, const POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG rop,
                 XLATEOBJ* pxlo, const RECTL* prclDst) {
    const ULONG* pul = nullptr;
    ULONG cEntries = 0;
    BOOL bTable8 = ppdev->cjPelSize == 1 && ppdev->ulBltSrcDesc != 0 && bTableXlate(pxlo, &pul, &cEntries);
    if (ppdev->ulBltSrcDesc == 0 || bTable8) {
        // Pixels are fed unconverted here, so a colour source must already have the target's
        // format. Mono sources get their two colours from the command, and the table route
        // translates each byte itself.
        if (!bMono && !bTable8 && psoSrc->iBitmapFormat != ppdev->iBitmapFormat) return FALSE;
        const BYTE* pjBits;
        LONG lSrcDelta;
        if (bTable8) {
            HEAPNODE* poh = pohOf(reinterpret_cast<DEVBITMAP*>(psoSrc->dhsurf));
            // The source is itself video memory, so earlier drawing into it must land before the
            // processor reads it.
            vWaitForIdle(ppdev);
            pjBits = poh->pvCpu;
            lSrcDelta = static_cast<LONG>(poh->lDelta);
        } else {
            pjBits = static_cast<const BYTE*>(psoSrc->pvScan0);
            lSrcDelta = psoSrc->lDelta;
        }
        ULONG ulAlign = bMono ? 32 : 8;
        ULONG ulCmd = rop << 16 | 0x4B004000 | (bMono ? 0x8060 : 0x0040);
        ULONG cj = ppdev->cjPelSize;
        for (ULONG i = 0; i < r.c; ++i) {
            const RECTL& rc = r.prcl[i];
            POINTL s = ptlSourceOf(rc, pptlSrc, prclDst);
            // Moves the start left to a source column that is a multiple of 32 (mono) or 8
            // (colour), shifting the destination equally so pixels stay in place. Mono with s.x =
            // 37, rc.left = 100 and rc.right = 140 gives lShift 5, xLeft 95 and sx 32; the 45
            // columns then take 2 dwords and cx becomes 64. The extra columns lie outside rc,
            // whose own edges go out in a separate word.
            LONG lShift = s.x % static_cast<LONG>(ulAlign);
            LONG xLeft = rc.left - lShift, sx = s.x - lShift;
            if (xLeft < 0 || sx < 0) return FALSE;
            ULONG cx = static_cast<ULONG>(rc.right - xLeft), cy = static_cast<ULONG>(rc.bottom - rc.top);
            ULONG cDwords = bMono ? (cx + 31) / 32 : (cj * cx + 3) / 4;
            if (bMono) cx = (cx + 31) & ~31u;
            vHeader(ppdev, ulCmd, 6);
            if (bMono) {
                vFifoWrite(ppdev, ulPoint(rc.left, rc.right - 1));
                vFifoWrite(ppdev, ulXlate(pxlo, 1));
                vFifoWrite(ppdev, ulXlate(pxlo, 0));
            } else {
                vFifoWrite(ppdev, ulPoint(rc.left, rc.right));
            }
            vFifoWrite(ppdev, ulPoint(xLeft, rc.top));
            vFifoWrite(ppdev, ulPoint(static_cast<LONG>(cx), static_cast<LONG>(cy)));
            for (ULONG y = 0; y < cy; ++y) {
                const BYTE* pj = pjBits + (s.y + static_cast<LONG>(y)) * lSrcDelta + (bMono ? sx / 8 : sx * cj);
                if (!bTable8) {
                    vWriteBytes(ppdev, pj, cDwords);
                    continue;
                }
                for (ULONG d = 0; d < cDwords; ++d) {
                    ULONG ul = 0;
                    // The leftmost pixel goes in the lowest byte, the order the same four bytes
                    // would have in memory.
                    for (ULONG b = 0; b < 4; ++b) ul |= (ulLookup(pul, cEntries, pj[4 * d + b]) & 0xFF) << (8 * b);
                    vFifoWrite(ppdev, ul);
                }
            }
        }
        return TRUE;
    }

    BOOL bDstScreen = bDstIsScreen(ppdev);
    BOOL bSrcScreen = ppdev->ulBltSrcOffset == ppdev->ulPrimaryOffset;
    ULONG ulSel;
    if (ppdev->ulBltSrcOffset == ppdev->ulBltDstOffset) {
        ulSel = bDstScreen ? 0x0020 : 0x0C80;
    } else {
        // Different surfaces cannot overlap, so the caller's direction is replaced by left to
        // right, top to bottom. Within one surface it must be kept, or the copy could overwrite
        // source pixels before reading them.
        ulTop = 0x4B;
        ulSel = bDstScreen ? 0x0140 : bSrcScreen ? 0x0C20 : 0x0D40;
    }
    ULONG ulCmd = ulTop << 24 | rop << 16 | ulSel;
    vFifoReserve(ppdev, 5);
    vFifoWrite(ppdev, ulCmd);
    // The selector decides which surface pairs follow the command, source before destination. A
    // copy within the screen needs neither, one between two off-screen surfaces needs both, and
    // that longest case is the 5 entries reserved above.
    if (ulSel == 0x0140 || ulSel == 0x0D40) {
        vFifoWrite(ppdev, ppdev->ulBltSrcOffset);
        vFifoWrite(ppdev, ppdev->ulBltSrcDesc);
    }
    if (ulSel == 0x0C80 || ulSel == 0x0C20 || ulSel == 0x0D40) vWriteDstPair(ppdev);
    // A clear direction bit means the copy runs backwards on that axis, so the chip is given the
    // last column or row as its start. For columns 10 to 20 with the right edge excluded, dx is
    // 19. Source and destination must start from the same corner.
    BOOL bXDown = !(ulCmd & 0x01000000), bYDown = !(ulCmd & 0x02000000);
    for (ULONG i = 0; i < r.c; ++i) {
        const RECTL& rc = r.prcl[i];
        POINTL s = ptlSourceOf(rc, pptlSrc, prclDst);
        LONG cx = rc.right - rc.left, cy = rc.bottom - rc.top;
        LONG dx = bXDown ? rc.right - 1 : rc.left, dy = bYDown ? rc.bottom - 1 : rc.top;
        LONG sx = bXDown ? s.x + cx - 1 : s.x, sy = bYDown ? s.y + cy - 1 : s.y;
        vFifoReserve(ppdev, 4);
        vFifoWrite(ppdev, ulPoint(sx, sy));
        vFifoWrite(ppdev, ulPoint(dx, dy));
        vFifoWrite(ppdev, ulSize(rc));
        // This family gets a wait command for unit mask 2 after each rectangle; it is the fourth
        // entry reserved above.
        if (ppdev->ulFamilyId == FAMILY_7F05) vFifoWrite(ppdev, 0xC0020000);
    }
    return TRUE;
}

// The processor turns each index into a full 32 bpp pixel, so a row needs no alignment or
// widening, unlike in the 4 and 24 bpp versions.
BOOL bBlt8bpp(PDEV* ppdev, BLTRECTS r, const POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo,
              const RECTL* prclDst) {
    const ULONG* pul;
    ULONG cEntries;
    if (ppdev->cjPelSize != 4 || !bTableXlate(pxlo, &pul, &cEntries)) return FALSE;
    for (ULONG i = 0; i < r.c; ++i) {
        const RECTL& rc = r.prcl[i];
        POINTL s = ptlSourceOf(rc, pptlSrc, prclDst);
        vHeader(ppdev, rop << 16 | 0x4B000040, 3);
        vFifoWrite(ppdev, ulPoint(rc.left, rc.top));
        vFifoWrite(ppdev, ulSize(rc));
        for (LONG y = 0; y < rc.bottom - rc.top; ++y) {
            const BYTE* pj = pjRow(psoSrc, s.y + y) + s.x;
            for (LONG x = 0; x < rc.right - rc.left; ++x) vFifoWrite(ppdev, ulLookup(pul, cEntries, pj[x]));
        }
    }
    return TRUE;
}

BOOL bBlt4bpp(PDEV* ppdev, BLTRECTS r, const POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo,
              const RECTL* prclDst) {
    const ULONG* pul;
    ULONG cEntries;
    if (ppdev->cjPelSize != 4 || !bTableXlate(pxlo, &pul, &cEntries)) return FALSE;
    for (ULONG i = 0; i < r.c; ++i) {
        const RECTL& rc = r.prcl[i];
        POINTL s = ptlSourceOf(rc, pptlSrc, prclDst);
        // Widens the row to whole source bytes, two pixels each. With s.x = 3 and rc from 10 to
        // 14, xLeft is 9, sx is 2 and xRight is 15: six pixels from three bytes. As sx is even, an
        // even x is always the high nibble.
        LONG xLeft = rc.left - (s.x & 1), sx = s.x - (s.x & 1);
        LONG xRight = rc.right + ((s.x + rc.right - rc.left) & 1);
        // The widened start has no column to the left of the surface to go to, so the copy is
        // refused.
        if (xLeft < 0) return FALSE;
        vHeader(ppdev, rop << 16 | 0x4B004040, 4);
        vFifoWrite(ppdev, ulPoint(rc.left, rc.right - 1));
        vFifoWrite(ppdev, ulPoint(xLeft, rc.top));
        vFifoWrite(ppdev, ulPoint(xRight - xLeft, rc.bottom - rc.top));
        for (LONG y = 0; y < rc.bottom - rc.top; ++y) {
            const BYTE* pj = pjRow(psoSrc, s.y + y) + sx / 2;
            for (LONG x = 0; x < xRight - xLeft; ++x)
                vFifoWrite(ppdev, ulLookup(pul, cEntries, (x & 1) ? pj[x / 2] & 0xF : pj[x / 2] >> 4));
        }
    }
    return TRUE;
}

// Takes no translation: the three source bytes become the low three bytes of the pixel and the top
// byte stays 0.
BOOL bBlt24bpp(PDEV* ppdev, BLTRECTS r, const POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG rop, const RECTL* prclDst) {
    if (ppdev->cjPelSize != 4) return FALSE;
    for (ULONG i = 0; i < r.c; ++i) {
        const RECTL& rc = r.prcl[i];
        POINTL s = ptlSourceOf(rc, pptlSrc, prclDst);
        LONG xLeft = rc.left - (s.x & 3), sx = s.x - (s.x & 3);
        if (xLeft < 0) return FALSE;
        // Both ends are widened to groups of four pixels. With s.x = 5 and rc from 20 to 25, xLeft
        // is 19, sx is 4 and cx is 8.
        LONG cx = (rc.right - xLeft + 3) & ~3;
        vHeader(ppdev, rop << 16 | 0x4B004040, 4);
        vFifoWrite(ppdev, ulPoint(rc.left, rc.right - 1));
        vFifoWrite(ppdev, ulPoint(xLeft, rc.top));
        vFifoWrite(ppdev, ulPoint(cx, rc.bottom - rc.top));
        for (LONG y = 0; y < rc.bottom - rc.top; ++y) {
            const BYTE* pj = pjRow(psoSrc, s.y + y);
            for (LONG x = 0; x < cx; ++x) {
                LONG xs = sx + x;
                ULONG ul = 0;
                // The widened right end can pass the bitmap's last column; those pixels go out as
                // 0 so that the count still matches the size sent. In a bitmap 10 wide, columns 4
                // to 11 read 4 to 9 and send two zeros.
                if (xs < psoSrc->sizlBitmap.cx) ul = pj[3 * xs] | pj[3 * xs + 1] << 8 | pj[3 * xs + 2] << 16;
                vFifoWrite(ppdev, ul);
            }
        }
    }
    return TRUE;
}

BOOL bBltRle8(PDEV* ppdev, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo, const RECTL* prclDst) {
    return bBltRle(ppdev, psoSrc, rop, pxlo, prclDst, FALSE);
}

BOOL bBltRle4(PDEV* ppdev, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo, const RECTL* prclDst) {
    if (ppdev->ulFamilyId == FAMILY_7F05) return FALSE;
    return bBltRle(ppdev, psoSrc, rop, pxlo, prclDst, TRUE);
}
