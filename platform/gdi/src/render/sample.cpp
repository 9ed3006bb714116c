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

// The same values as Nearest() without a division per pixel: ceil((2i + 1) sw / 2dw) - 1 is
// floor(((2i + 1) sw - 1) / 2dw), whose numerator grows by 2 sw from one i to the next.
std::vector<LONG> NearestMap(const Axis& a, LONG from, LONG to) {
    std::vector<LONG> map(static_cast<size_t>(std::max(0L, to - from)));
    NearestMapInto(a, from, to, map.data());
    return map;
}

namespace {

// The map's walk in integers of type T: q the source offset, r its remainder over d.
template <typename T>
void Walk(const Axis& a, LONG n, T q, T r, T qs, T rs, T d, T sw, LONG* map) {
    for (LONG k = 0; k < n; ++k) {
        LONG s = static_cast<LONG>(a.srcLo + std::clamp<T>(q, 0, sw - 1));
        map[static_cast<size_t>(a.mirror ? n - 1 - k : k)] = s;
        q += qs;
        r += rs;
        if (r >= d) r -= d, ++q;
    }
}

}  // namespace

void NearestMapInto(const Axis& a, LONG from, LONG to, LONG* map) {
    LONG n = std::max(0L, to - from);
    if (n == 0) return;
    long long dw = a.hi - a.lo, sw = a.srcHi - a.srcLo, d = 2 * dw;
    // i runs up from the first index: t = from on, or t = to - 1 down when mirrored.
    long long i = a.mirror ? a.hi - 1 - (to - 1) : from - a.lo;
    if (sw == dw) {  // the same size: target index i takes source index i (coordinates are below 2^27)
        LONG first = static_cast<LONG>(i), top = static_cast<LONG>(sw - 1);
        if (!a.mirror && first >= 0 && first + n - 1 <= top) {  // inside the span: no clamping
            for (LONG k = 0; k < n; ++k) map[k] = a.srcLo + first + k;
            return;
        }
        for (LONG k = 0; k < n; ++k)
            map[static_cast<size_t>(a.mirror ? n - 1 - k : k)] = a.srcLo + std::clamp<LONG>(first + k, 0, top);
        return;
    }
    long long m = (2 * i + 1) * sw - 1, q, r, qs, rs;
    detail::DivMod(m, d, &q, &r);
    detail::DivMod(2 * sw, d, &qs, &rs);
    if (r < 0) r += d, --q;  // floor for an index before the span
    // In 32 bits when the walk stays there: the 64-bit arithmetic is twice the work in this build.
    long long last = q + n * (qs + 1);
    if (d < 0x40000000LL && sw < 0x40000000LL && q > -0x40000000LL && last < 0x40000000LL)
        Walk<LONG>(a, n, static_cast<LONG>(q), static_cast<LONG>(r), static_cast<LONG>(qs), static_cast<LONG>(rs),
                   static_cast<LONG>(d), static_cast<LONG>(sw), map);
    else
        Walk<long long>(a, n, q, r, qs, rs, d, sw, map);
}

}  // namespace render
