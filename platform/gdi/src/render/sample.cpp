#include "sample.h"

#include "arith.h"

#include <algorithm>

namespace render {

bool MakeAxis(LONG dstA, LONG dstB, LONG srcA, LONG srcB, Axis* out) {
    if (dstA == dstB || srcA == srcB) return false;
    out->lo = std::min(dstA, dstB);
    out->hi = std::max(dstA, dstB);
    out->srcLo = std::min(srcA, srcB);
    out->srcHi = std::max(srcA, srcB);
    out->mirror = (dstA > dstB) != (srcA > srcB);
    return true;
}

LONG Axis::Nearest(LONG t) const {
    long long dw = hi - lo, sw = srcHi - srcLo;
    // Mirrored, target pixel t takes what its reflection takes unmirrored, boundaries included.
    long long i = mirror ? hi - 1 - t : t - lo;
    long long s = detail::CeilDiv((2 * i + 1) * sw, 2 * dw) - 1;
    s = std::clamp<long long>(s, 0, sw - 1);
    return static_cast<LONG>(srcLo + s);
}

void Axis::Footprint(LONG t, LONG* first, LONG* last) const {
    long long dw = hi - lo, sw = srcHi - srcLo;
    long long i = mirror ? hi - 1 - t : t - lo;
    long long a = i * sw / dw, b = std::max(a + 1, (i + 1) * sw / dw);
    *first = static_cast<LONG>(srcLo + a);
    *last = static_cast<LONG>(srcLo + b);
}

std::vector<LONG> NearestMap(const Axis& a, LONG from, LONG to) {
    std::vector<LONG> map;
    map.reserve(static_cast<size_t>(std::max(0L, to - from)));
    for (LONG t = from; t < to; ++t) map.push_back(a.Nearest(t));
    return map;
}

}  // namespace render
