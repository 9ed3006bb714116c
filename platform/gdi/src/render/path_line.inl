// Cosmetic line stepping (included by path.h).
#pragma once

#include "arith.h"

#include <algorithm>
#include <cstdlib>

namespace render {
namespace detail {

// Steps along the major axis: one pixel per major coordinate m whose pixel edge (m + 1/2 moving
// forward, m - 1/2 moving back) the segment crosses. `tieUp` rounds an exact half on the minor axis
// up instead of down. emit(major, minor, k) for the majors inside [lo, hi).
template <typename Emit>
long long StepMajor(long long a, long long aMinor, long long b, long long bMinor, bool tieUp, long long lo,
                    long long hi, Emit&& emit) {
    bool forward = b > a;
    long long first = forward ? FloorDiv(a - 8, 16) + 1 : CeilDiv(a + 8, 16) - 1;
    long long last = forward ? FloorDiv(b - 8, 16) : CeilDiv(b + 8, 16);
    long long count = forward ? last - first + 1 : first - last + 1;
    if (count <= 0) return 0;
    long long den = forward ? b - a : a - b;
    long long slope = forward ? bMinor - aMinor : aMinor - bMinor;
    long long from = std::max(forward ? first : last, lo);
    long long to = std::min(forward ? last : first, hi - 1);
    for (long long i = 0; i <= to - from; ++i) {
        long long m = forward ? from + i : to - i;
        long long num = aMinor * den + (16 * m - a) * slope;
        long long minor = tieUp ? FloorDiv(num + 8 * den, 16 * den) : CeilDiv(num - 8 * den, 16 * den);
        emit(m, minor, forward ? m - first : first - m);
    }
    return count;
}

}  // namespace detail

template <typename Plot>
long long CosmeticLine(POINTFIX a, POINTFIX b, const RECTL& bound, Plot&& plot) {
    long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
    if (dx == 0 && dy == 0) return 0;
    if (std::llabs(dx) >= std::llabs(dy)) {
        return detail::StepMajor(a.x, a.y, b.x, b.y, false, bound.left, bound.right,
                                 [&](long long x, long long y, long long k) {
                                     plot(static_cast<LONG>(x), static_cast<LONG>(y), k);
                                 });
    }
    return detail::StepMajor(
        a.y, a.x, b.y, b.x, true, bound.top, bound.bottom,
        [&](long long y, long long x, long long k) { plot(static_cast<LONG>(x), static_cast<LONG>(y), k); });
}

}  // namespace render
