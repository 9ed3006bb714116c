// Three-operand raster operations on rows of pixel values.
#pragma once

#include <gdi/ddi.h>

namespace render {

// Bit i of a rop3 is the result for pattern bit (i >> 2), source bit ((i >> 1) & 1), target bit (i & 1).
constexpr bool RopUsesSource(ULONG rop3) {
    return (((rop3 >> 2) ^ rop3) & 0x33) != 0;
}
constexpr bool RopUsesPattern(ULONG rop3) {
    return (((rop3 >> 4) ^ rop3) & 0x0F) != 0;
}
constexpr bool RopUsesTarget(ULONG rop3) {
    return (((rop3 >> 1) ^ rop3) & 0x55) != 0;
}

// d[i] = rop3(p[i], s[i], d[i]); s and p may be null when the rop does not use them.
using RopRowFn = void (*)(ULONG* d, const ULONG* s, const ULONG* p, LONG n);
RopRowFn RopRow(ULONG rop3);

ULONG Rop3(ULONG rop3, ULONG p, ULONG s, ULONG d);

// The rop3 of a two-operand mix (R2_BLACK 1 .. R2_WHITE 16; 0 taken as 16).
ULONG MixToRop3(ULONG mix);

}  // namespace render
