// Integer division rounding toward minus and plus infinity.
#pragma once

namespace render::detail {

inline long long FloorDiv(long long a, long long b) {
    long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
inline long long CeilDiv(long long a, long long b) {
    return -FloorDiv(-a, b);
}
// a / b and a % b (toward zero) for b > 0, in one 32-bit division when both fit: in the 32-bit build
// the 64-bit one is a library call, and a small stretch makes several a call.
inline void DivMod(long long a, long long b, long long* q, long long* r) {
    if (a >= -0x7FFFFFFFLL && a <= 0x7FFFFFFFLL && b <= 0x7FFFFFFFLL) {
        long qq = static_cast<long>(a) / static_cast<long>(b);
        *q = qq;
        *r = static_cast<long>(a) - qq * static_cast<long>(b);
        return;
    }
    *q = a / b;
    *r = a % b;
}

}  // namespace render::detail
