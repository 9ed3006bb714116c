#include "fill32.h"

#include <emmintrin.h>

#include <cstdint>

namespace render {

void Fill32(ULONG* d, LONG n, ULONG c) {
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

}  // namespace render
