// Rectangles of rows filled or copied 16 bytes at a time (SSE2).
#pragma once

#include <gdi/ddi.h>

#include <emmintrin.h>

#include <cstddef>

namespace render {

// Rows of 16 to 64 bytes, the small rectangles drivers hand over most, take two (up to 32 bytes) or
// four unaligned stores that may overlap, without the alignment's arithmetic; built into the callers
// of FillRows and CopyRows.
inline bool ShortRows(size_t bytes) { return bytes - 16 <= 48; }

[[gnu::always_inline]] inline void FillShortRows(BYTE* d, LONG delta, LONG rows, size_t bytes, __m128i v) {
    if (bytes <= 32) {
        for (LONG y = 0; y < rows; ++y, d += delta) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16), v);
        }
        return;
    }
    for (LONG y = 0; y < rows; ++y, d += delta) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 32), v);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16), v);
    }
}

// Every load of a row before its first store: a row overlapping its source is moved whole as well.
[[gnu::always_inline]] inline void CopyShortRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows,
                                                 size_t bytes) {
    if (bytes <= 32) {
        for (LONG y = 0; y < rows; ++y, d += dDelta, s += sDelta) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + bytes - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16), e);
        }
        return;
    }
    for (LONG y = 0; y < rows; ++y, d += dDelta, s += sDelta) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + bytes - 32));
        __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + bytes - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + bytes - 16), e);
    }
}

void FillAnyRows(BYTE* d, LONG delta, LONG rows, size_t bytes, ULONG value, bool large);
void CopyAnyRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows, size_t bytes, bool large);

// `rows` rows of `bytes` each from d on, `delta` bytes apart, filled with the four bytes of `value`
// repeated from d on (a pixel value of 8 or 16 bpp repeated to 32 bits, or a 32 bpp value); `large`
// as LargeTarget() says. Short rows apart in memory are stored here; the rest in FillAnyRows.
[[gnu::always_inline]] inline void FillRows(BYTE* d, LONG delta, LONG rows, size_t bytes, ULONG value,
                                            bool large = false) {
    if (ShortRows(bytes) && (rows == 1 || delta != static_cast<LONG>(bytes))) {
        FillShortRows(d, delta, rows, bytes, _mm_set1_epi32(static_cast<int>(value)));
        return;
    }
    FillAnyRows(d, delta, rows, bytes, value, large);
}

// Copies `rows` rows of `bytes` from s to d (deltas apart); a row may overlap its source, as when a
// surface scrolls onto itself, and is then moved as a whole. Short rows apart in memory are moved
// here; the rest in CopyAnyRows.
[[gnu::always_inline]] inline void CopyRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows,
                                            size_t bytes, bool large = false) {
    if (ShortRows(bytes) && (rows == 1 || dDelta != static_cast<LONG>(bytes) || sDelta != dDelta)) {
        CopyShortRows(d, dDelta, s, sDelta, rows, bytes);
        return;
    }
    CopyAnyRows(d, dDelta, s, sDelta, rows, bytes, large);
}

// One rectangle's part of each row of a band of rectangles (the same rows): its first byte from the
// start of the target's and the source's rows, and its length.
struct RowPiece {
    size_t dst = 0;
    size_t src = 0;
    size_t bytes = 0;
};

// `rows` rows from d on (`delta` apart), each filled with the four bytes of `value` repeated (as
// FillRows) at every piece of `pieces`, row after row across the band.
void FillBandRows(BYTE* d, LONG delta, LONG rows, const RowPiece* pieces, size_t n, ULONG value);
// The same for copies from s (`sDelta` apart), which does not share memory with the target.
void CopyBandRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows, const RowPiece* pieces, size_t n);

// Whether a rectangle of `bytes` in all is `large` for FillRows and CopyRows: more than a core's
// own cache holds (the 1 MB second-level cache of a core on the machines it was measured on), so
// that its lines are read from further out before they are stored, which the processor's string
// instructions spare for whole lines. A target the cache holds is stored faster by the vector stores.
inline bool LargeTarget(ULONGLONG bytes) { return bytes > (1u << 20); }

}  // namespace render
