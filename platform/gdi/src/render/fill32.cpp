/*
 * Fills and copies runs of pixels with SSE2, holding no state between calls. Single rows of 32-bit
 * values are brought to a 16-byte boundary and then stored aligned. Rectangles are handled row by
 * row with unaligned 16-byte steps, and what is left of a row, under 16 bytes, is written in
 * smaller pieces so that nothing past its end is touched.
 */
#include "fill32.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace render {

void Fill32(ULONG* d, LONG n, ULONG c) {
    // _mm_store_si128 needs an address that is a multiple of 16, so single values are written up
    // to one: an address ending in 4 takes three. A count of zero or less writes nothing.
    while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 15) != 0) {
        *d++ = c;
        --n;
    }
    __m128i v = _mm_set1_epi32(static_cast<int>(c));
    for (; n >= 16; n -= 16, d += 16) {
        _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 4), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 8), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(d + 12), v);
    }
    for (; n >= 4; n -= 4, d += 4) _mm_store_si128(reinterpret_cast<__m128i*>(d), v);
    while (n-- > 0) *d++ = c;
}

namespace {

// The first `n` (< 16) bytes of v at d.
inline void Tail(BYTE* d, size_t n, __m128i v) {
    // The bits of n pick the pieces: 13 bytes go out as 8 + 4 + 1.
    if (n & 8) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
        d += 8;
    }
    ULONG w = static_cast<ULONG>(_mm_cvtsi128_si32(v));
    if (n & 4) {
        std::memcpy(d, &w, 4);
        d += 4;
    }
    if (n & 2) {
        std::memcpy(d, &w, 2);
        d += 2;
    }
    // After a 2-byte piece this writes byte 0 of the value where byte 2 would fall, so a row
    // length that is not a multiple of 4 needs a value that repeats every 8 or 16 bits.
    if (n & 1) *d = static_cast<BYTE>(w);
}

}  // namespace

void FillRows(BYTE* d, LONG delta, LONG rows, size_t bytes, ULONG value) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    for (LONG y = 0; y < rows; ++y, d += delta) {
        size_t i = 0;
        // A row of 100 bytes takes one pass here, two of the 16-byte loop and a Tail of 4.
        for (; i + 64 <= bytes; i += 64) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), v);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 48), v);
        }
        for (; i + 16 <= bytes; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
        Tail(d + i, bytes - i, v);
    }
}

void CopyRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows, size_t bytes) {
    for (LONG y = 0; y < rows; ++y, d += dDelta, s += sDelta) {
        // Within an overlapping row, the block loop could overwrite source bytes it has not read
        // yet, hence memmove. Rows still run from the first to the last, so a caller moving a
        // surface down onto itself has to start at the bottom row with negative deltas.
        if (d < s + bytes && s < d + bytes) {
            std::memmove(d, s, bytes);
            continue;
        }
        size_t i = 0;
        for (; i + 64 <= bytes; i += 64) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 32));
            __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 32), c);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 48), e);
        }
        for (; i + 16 <= bytes; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        if (i < bytes) std::memcpy(d + i, s + i, bytes - i);
    }
}

}  // namespace render
