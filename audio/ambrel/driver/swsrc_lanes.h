// The converter's SSE2 pieces shared by its ways of converting up and down.
#pragma once

#include <emmintrin.h>

#include "nt/types.h"

// Each lane's 32-bit sum scaled as Scaled() does, the quarter sum cut to the limit first; the pack
// clamps to 16 bits. Lanes 0 and 2 are scaled (the 32 x 32 multiply's), and come out in the low two
// 16-bit lanes.
inline __m128i ScaledLanes(__m128i sum, LONG sumLimit, USHORT gain) {
    __m128i x = _mm_srai_epi32(sum, 2);
    __m128i limit = _mm_set1_epi32(sumLimit), floor = _mm_set1_epi32(-sumLimit);
    __m128i high = _mm_cmpgt_epi32(x, limit), low = _mm_cmpgt_epi32(floor, x);
    x = _mm_or_si128(_mm_andnot_si128(high, x), _mm_and_si128(high, limit));
    x = _mm_or_si128(_mm_andnot_si128(low, x), _mm_and_si128(low, floor));
    __m128i v = _mm_srai_epi32(_mm_mul_epu32(x, _mm_set1_epi32(gain)), 13);
    return _mm_packs_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 2, 0)), v);
}

// Taps of eight 16-bit points on eight samples, summed by lane pairs into four 32-bit lanes: each
// product rounded at bit 13 on its own, as the filter's fixed point wants. Adding bit 13 of the
// product before the shift is adding 0x2000: either way the result steps up exactly when bit 13 is set.
inline __m128i TapsOf16(__m128i points, __m128i samples) {
    __m128i lo = _mm_mullo_epi16(points, samples), hi = _mm_mulhi_epi16(points, samples);
    __m128i round = _mm_set1_epi32(0x2000);
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 14),
                         _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 14));
}

// Mono taps summed without widening each product: a product p = 65536 hi + lo rounds at bit 13 to
// 4 hi + (lo + 0x2000) >> 14, the second part 0 to 4. The high halves go into 32-bit lanes by pairs
// (times four), the rounding parts add up in 16-bit lanes (at most 4 a tap, a few thousand taps), and
// the lanes' total is the same sum TapsOf16() gives, in another order of the same taps.
struct MonoTaps {
    __m128i high = _mm_setzero_si128();
    __m128i rounding = _mm_setzero_si128();
    void Add(__m128i points, __m128i samples) {
        __m128i lo = _mm_mullo_epi16(points, samples), hi = _mm_mulhi_epi16(points, samples);
        high = _mm_add_epi32(high, _mm_madd_epi16(hi, _mm_set1_epi16(4)));
        // avg rounds up through 17 bits: (lo + 0x1FFF + 1) >> 1 = (lo + 0x2000) >> 1.
        rounding = _mm_add_epi16(rounding, _mm_srli_epi16(_mm_avg_epu16(lo, _mm_set1_epi16(0x1FFF)), 13));
        // The sums stay two registers added in turn: regrouped into a tree of partial sums, as the
        // optimiser would, they outgrow the 32-bit build's eight vector registers and spill.
        asm("" : "+x"(high), "+x"(rounding));
    }
    __m128i Lanes() const { return _mm_add_epi32(high, _mm_madd_epi16(rounding, _mm_set1_epi16(1))); }
};

// Four mono outputs from their lanes' sums, scaled at once as ScaledLanes() scales one: output a in
// the low 16 bits of the result.
inline ULONGLONG ScaledQuad(__m128i a, __m128i b, __m128i c, __m128i d, LONG sumLimit, USHORT gain) {
    __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));  // a02 b02 a13 b13
    __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    __m128i sum = _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));  // a b c d
    __m128i x = _mm_srai_epi32(sum, 2);
    __m128i limit = _mm_set1_epi32(sumLimit), floor = _mm_set1_epi32(-sumLimit);
    __m128i high = _mm_cmpgt_epi32(x, limit), low = _mm_cmpgt_epi32(floor, x);
    x = _mm_or_si128(_mm_andnot_si128(high, x), _mm_and_si128(high, limit));
    x = _mm_or_si128(_mm_andnot_si128(low, x), _mm_and_si128(low, floor));
    __m128i g = _mm_set1_epi32(gain);
    __m128i even = _mm_mul_epu32(x, g), odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), g);
    __m128i v = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(3, 1, 2, 0)),
                                   _mm_shuffle_epi32(odd, _MM_SHUFFLE(3, 1, 2, 0)));
    v = _mm_srai_epi32(v, 13);
    ULONGLONG out;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&out), _mm_packs_epi32(v, v));
    return out;
}

// How many times t, t + step, t + 2 step, ... lie below `below` (at most 2^32). A run's length is
// worked out once a run, often several times a call: in 32 bits, where the 64-bit division is a
// library call.
inline ULONG StepsBelow(ULONG t, ULONGLONG below, ULONG step) {
    if (below <= t) return 0;
    ULONGLONG span = below - t - 1;
    return span >> 32 ? (ULONG)(span / step) + 1 : (ULONG)span / step + 1;
}

// The sum of all four lanes, in every lane.
inline __m128i LaneSum(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

// Two mono outputs from their lanes' sums: both scaled at once, output `a` in the low 16 bits.
inline ULONG ScaledPair(__m128i a, __m128i b, LONG sumLimit, USHORT gain) {
    __m128i x = _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
    x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));  // a's sum in lane 0, b's in 2
    return (ULONG)_mm_cvtsi128_si32(ScaledLanes(x, sumLimit, gain));
}
