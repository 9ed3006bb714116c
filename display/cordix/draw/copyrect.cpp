// The rectangle conversion workers: rows from the destination's top line, the source from its own
// point.
#include "cordix/draw/draw.h"

namespace {

// Here y and left are absolute, so pjDst must address the surface's origin, not the rectangle's
// corner.
ULONG* pulDstRow(BYTE* pjDst, LONG lDstDelta, LONG left, LONG y) {
    return reinterpret_cast<ULONG*>(pjDst + y * lDstDelta + left * 4);
}

// A field of `bits` bits widened to 8 by repeating its top bits below it.
ULONG ulWiden(ULONG v, ULONG bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); }

// Bits count from the most significant end: i = 10 tests bit 5 of byte 1.
BOOL bBit(const BYTE* pjRow, LONG i) { return (pjRow[i / 8] >> (7 - i % 8)) & 1; }

}  // namespace

// Source rows advance with the destination: top = 100, ySrc = 5 and y = 103 read row 8. An empty
// rectangle writes nothing. pulTable needs an entry for every byte value the source holds.
VOID vExpand8To32(BYTE* pjDst, const BYTE* pjSrc, LONG lDstDelta, LONG lSrcDelta, LONG xSrc, LONG ySrc, LONG left, LONG top,
                  LONG right, LONG bottom, const ULONG* pulTable) {
    for (LONG y = top; y < bottom; ++y) {
        const BYTE* pj = pjSrc + (ySrc + y - top) * lSrcDelta + xSrc;
        ULONG* pul = pulDstRow(pjDst, lDstDelta, left, y);
        for (LONG x = left; x < right; ++x) *pul++ = pulTable[*pj++];
    }
}

// Takes the same parameters as the 8-bit worker but ignores the table. Repeating top bits maps
// full intensity to 255: 0xF800 becomes 0x00FF0000, with the top byte left 0.
VOID vExpand565To8888(BYTE* pjDst, const BYTE* pjSrc, LONG lDstDelta, LONG lSrcDelta, LONG xSrc, LONG ySrc, LONG left,
                      LONG top, LONG right, LONG bottom, const ULONG*) {
    for (LONG y = top; y < bottom; ++y) {
        const BYTE* pj = pjSrc + (ySrc + y - top) * lSrcDelta + xSrc * 2;
        ULONG* pul = pulDstRow(pjDst, lDstDelta, left, y);
        for (LONG x = left; x < right; ++x, pj += 2) {
            ULONG v = pj[0] | (ULONG{pj[1]} << 8);
            *pul++ = ulWiden(v >> 11, 5) << 16 | ulWiden((v >> 5) & 0x3F, 6) << 8 | ulWiden(v & 0x1F, 5);
        }
    }
}

// On FALSE the pixels before the inverting one have already been written, so the destination's
// content must not be used.
BOOL bExpandMonoPointer(BYTE* pjDst, const BYTE* pjSrc, LONG lDstDelta, LONG lSrcDelta, LONG xSrc, LONG ySrc, LONG left,
                        LONG top, LONG right, LONG bottom, const ULONG* pulTable) {
    LONG cx = right - left;
    for (LONG y = top; y < bottom; ++y) {
        const BYTE* pjRow = pjSrc + (ySrc + y - top) * lSrcDelta;
        ULONG* pul = pulDstRow(pjDst, lDstDelta, left, y);
        for (LONG i = 0; i < cx; ++i) {
            // The AND and XOR masks sit side by side in one row, cx bits apart: with cx = 32,
            // pixel 3 uses bits xSrc + 3 and xSrc + 35. A set AND bit gives a fully transparent 0,
            // a clear one an opaque table colour.
            BOOL bAnd = bBit(pjRow, xSrc + i), bXor = bBit(pjRow, xSrc + i + cx);
            if (bAnd && bXor) return FALSE;  // an inverting pixel cannot be shown in colour
            *pul++ = bAnd ? 0 : 0xFF000000 | pulTable[bXor ? 1 : 0];
        }
    }
    return TRUE;
}
