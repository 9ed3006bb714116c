/*
 * Applies raster operations to 32-bit values, all bits in parallel. For rows, a compile-time table
 * holds one specialised function per rop3 code, so the operation is chosen once per row instead of
 * once per pixel; Rop3 computes a single value from a run-time code.
 */
#include "rop.h"

#include <array>
#include <utility>

namespace render {
namespace {

// ORs one term for each set bit of R: 0xCC sets bits 2, 3, 6 and 7, which together give s.
template <unsigned R>
inline ULONG Eval(ULONG p, ULONG s, ULONG d) {
    ULONG r = 0;
    if constexpr ((R & 0x01) != 0) r |= ~p & ~s & ~d;
    if constexpr ((R & 0x02) != 0) r |= ~p & ~s & d;
    if constexpr ((R & 0x04) != 0) r |= ~p & s & ~d;
    if constexpr ((R & 0x08) != 0) r |= ~p & s & d;
    if constexpr ((R & 0x10) != 0) r |= p & ~s & ~d;
    if constexpr ((R & 0x20) != 0) r |= p & ~s & d;
    if constexpr ((R & 0x40) != 0) r |= p & s & ~d;
    if constexpr ((R & 0x80) != 0) r |= p & s & d;
    return r;
}

template <unsigned R>
void Row(ULONG* d, const ULONG* s, const ULONG* p, LONG n) {
    // An unused operand is replaced by 0, so its null pointer is never read.
    constexpr bool useS = RopUsesSource(R);
    constexpr bool useP = RopUsesPattern(R);
    for (LONG i = 0; i < n; ++i) d[i] = Eval<R>(useP ? p[i] : 0, useS ? s[i] : 0, d[i]);
}

template <size_t... I>
constexpr std::array<RopRowFn, 256> MakeTable(std::index_sequence<I...>) {
    return {&Row<I>...};
}

constexpr std::array<RopRowFn, 256> kRows = MakeTable(std::make_index_sequence<256>());

constexpr BYTE kMixToRop3[17] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};

}  // namespace

RopRowFn RopRow(ULONG rop3) {
    return kRows[rop3 & 0xFF];
}

ULONG Rop3(ULONG rop3, ULONG p, ULONG s, ULONG d) {
    ULONG r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if ((rop3 >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

ULONG MixToRop3(ULONG mix) {
    // Mix 16 masks to 0, whose entry is 0xFF (white); mix 13 gives 0xF0, the pattern alone.
    return kMixToRop3[mix & 0xF];
}

}  // namespace render
