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

}  // namespace render::detail
