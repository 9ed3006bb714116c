#include "blt.h"

#include "clip.h"
#include "rows.h"
#include "rop.h"
#include "scratch.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace render {
namespace {

bool SameMemory(const Surf& a, const Surf& b) {
    const BYTE* a0 = a.scan0;
    const BYTE* a1 = a.Row(a.cy > 0 ? a.cy - 1 : 0);
    const BYTE* b0 = b.scan0;
    const BYTE* b1 = b.Row(b.cy > 0 ? b.cy - 1 : 0);
    const BYTE* aLo = std::min(a0, a1);
    const BYTE* aHi = std::max(a0, a1) + std::abs(a.delta);
    const BYTE* bLo = std::min(b0, b1);
    const BYTE* bHi = std::max(b0, b1) + std::abs(b.delta);
    return aLo < bHi && bLo < aHi;
}

RECTL Shifted(LONG cx, LONG cy, LONG dx, LONG dy) {
    return RECTL{-dx, -dy, cx - dx, cy - dy};
}

// 24 bpp pixels do not repeat within 32 bits: filled byte by byte.
void Fill24(BYTE* d, LONG n, ULONG c) {
    for (LONG i = 0; i < n; ++i) {
        d[3 * i] = static_cast<BYTE>(c);
        d[3 * i + 1] = static_cast<BYTE>(c >> 8);
        d[3 * i + 2] = static_cast<BYTE>(c >> 16);
    }
}

// The one colour of a fill without a pattern to store: blackness, whiteness or a solid brush.
bool SolidFill(const BltJob& job, ULONG* c) {
    ULONG rop = job.fore;
    if (!(rop == 0x00 || rop == 0xFF || (rop == 0xF0 && job.pattern->Solid()))) return false;
    *c = rop == 0x00 ? 0 : rop == 0xFF ? job.dst.fmt.valueMask : job.pattern->Color();
    return true;
}

// The rows of the common jobs: plain copies of the source's values (`*copy`) or fills with one
// value, repeated to 32 bits (`*value`; 8, 16 and 32 bpp). False for any other job. Built into its
// callers: a small call tells its rows apart without a call of its own.
[[gnu::always_inline]] inline bool PlainRows(const BltJob& job, bool* copy, ULONG* value) {
    const Surf& dst = job.dst;
    ULONG bpp = dst.fmt.bpp, rop = job.fore;
    if (bpp < 8 || job.fore != job.back) return false;
    *copy = rop == 0xCC;
    if (*copy) {
        const Surf* src = job.src;
        return src != nullptr && src->fmt.bpp == bpp && (job.xlate == nullptr || job.xlate->Trivial());
    }
    ULONG c;
    if (bpp == 24 || !SolidFill(job, &c)) return false;
    // The value repeated to 32 bits: a pattern that starts on any pixel of the row.
    *value = bpp == 8 ? (c & 0xFF) * 0x01010101u : bpp == 16 ? (c & 0xFFFF) * 0x00010001u : c;
    return true;
}

// Whole rectangles of the common fills and copies, row after row without the per-row dispatch; false
// for any other job. `large`: the rectangle is (LargeTarget()). Built into its callers, as PlainRows.
[[gnu::always_inline]] inline bool FastRect(const BltJob& job, const RECTL& r, bool bottomUp,
                                            bool large = false) {
    const Surf& dst = job.dst;
    ULONG bpp = dst.fmt.bpp, rop = job.fore;
    if (bpp < 8 || job.fore != job.back) return false;
    size_t bytes = bpp / 8, width = static_cast<size_t>(r.right - r.left) * bytes;
    LONG rows = r.bottom - r.top, first = bottomUp ? r.bottom - 1 : r.top;
    if (rop == 0xAA) return true;
    bool copy;
    ULONG value;
    if (PlainRows(job, &copy, &value)) {
        if (copy) {
            const Surf* src = job.src;
            LONG dDelta = bottomUp ? -dst.delta : dst.delta, sDelta = bottomUp ? -src->delta : src->delta;
            CopyRows(dst.Row(first) + r.left * bytes, dDelta,
                     src->Row(first + job.srcDy) + (r.left + job.srcDx) * bytes, sDelta, rows, width, large);
        } else {
            FillRows(dst.Row(r.top) + r.left * bytes, dst.delta, rows, width, value, large);
        }
        return true;
    }
    if (bpp == 24 && SolidFill(job, &value)) {
        for (LONG y = r.top; y < r.bottom; ++y) Fill24(dst.Row(y) + r.left * bytes, r.right - r.left, value);
        return true;
    }
    if (rop == 0xF0 && bpp != 24) {
        for (LONG y = r.top; y < r.bottom; ++y)
            CopyRows(dst.Row(y) + r.left * bytes, 0, job.pattern->RowBytes(r.left, y, r.right - r.left, bytes), 0, 1,
                     width);
        return true;
    }
    return false;
}

// A band of clip rectangles (the same rows, left to right) of a plain fill or copy, drawn row by row
// across all of them: the stores then run along the target's rows as an unclipped call's do, rather
// than down one piece and then the next, which the processor's prefetching follows less well. Only
// for a source that does not share the target's memory (the order is then free). False, drawing
// nothing, for any other job.
bool FastBand(const BltJob& job, const RECTL* rects, size_t n) {
    bool copy;
    ULONG value;
    if (!PlainRows(job, &copy, &value)) return false;
    const Surf& dst = job.dst;
    size_t bytes = dst.fmt.bpp / 8;
    for (LONG y = rects[0].top; y < rects[0].bottom; ++y) {
        BYTE* row = dst.Row(y);
        for (size_t i = 0; i < n; ++i) {
            const RECTL& r = rects[i];
            size_t width = static_cast<size_t>(r.right - r.left) * bytes;
            if (copy)
                CopyRows(row + r.left * bytes, 0, job.src->Row(y + job.srcDy) + (r.left + job.srcDx) * bytes, 0, 1,
                         width);
            else
                FillRows(row + r.left * bytes, 0, 1, width, value);
        }
    }
    return true;
}

}  // namespace

BltWorker::BltWorker(const BltJob& job) : job_(job) {
    useSrc_ = job.src != nullptr && (RopUsesSource(job.fore) || RopUsesSource(job.back));
    usePat_ = job.pattern != nullptr && (RopUsesPattern(job.fore) || RopUsesPattern(job.back));
    masked_ = job.fore != job.back;
    useDst_ = masked_ || RopUsesTarget(job.fore);
    maskFromBrush_ = masked_ && job.mask == nullptr && job.pattern != nullptr && job.pattern->Mono();
}

void BltWorker::Rect(const RECTL& r, bool bottomUp) {
    LONG n = r.right - r.left;
    if (FastRect(job_, r, bottomUp)) return;
    Reserve(n);
    for (LONG k = 0; k < r.bottom - r.top; ++k) Line(r.left, bottomUp ? r.bottom - 1 - k : r.top + k, n);
}

void BltWorker::Reserve(LONG n) {
    size_t need = static_cast<size_t>(n);
    if (d_.size() >= need) return;
    d_.resize(need);
    if (useSrc_) s_.resize(need);
    if (usePat_) p_.resize(need);
    if (masked_) {
        t_.resize(need);
        m_.resize(need);
    }
}

void BltWorker::Line(LONG x, LONG y, LONG n) {
    const Surf& dst = job_.dst;
    ULONG fore = job_.fore;
    BYTE* row = dst.Row(y);
    bool direct = dst.fmt.bpp == 32 && (reinterpret_cast<uintptr_t>(row) & 3) == 0;
    ULONG* d = direct ? reinterpret_cast<ULONG*>(row) + x : d_.data();
    if (!direct && useDst_) ReadRow(dst, x, y, n, d);
    const ULONG* s = nullptr;
    if (useSrc_) {
        ReadRow(*job_.src, x + job_.srcDx, y + job_.srcDy, n, s_.data());
        if (job_.xlate != nullptr) job_.xlate->MapRow(s_.data(), n);
        s = s_.data();
    }
    const ULONG* p = nullptr;
    if (usePat_) {
        job_.pattern->Row(x, y, n, p_.data());
        p = p_.data();
    }
    if (!masked_) {
        RopRow(fore)(d, s, p, n);
    } else {
        MaskLine(x, y, n);
        std::copy(d, d + n, t_.data());
        RopRow(fore)(d, s, p, n);
        RopRow(job_.back)(t_.data(), s, p, n);
        for (LONG i = 0; i < n; ++i)
            if (!m_[i]) d[i] = t_[i];
    }
    if (!direct) WriteRow(dst, x, y, n, d);
}

void BltWorker::MaskLine(LONG x, LONG y, LONG n) {
    if (job_.mask != nullptr) {
        ReadRow(*job_.mask, x + job_.maskDx, y + job_.maskDy, n, t_.data());
        for (LONG i = 0; i < n; ++i) m_[i] = static_cast<BYTE>(t_[i]);
    } else if (maskFromBrush_) {
        job_.pattern->Bits(x, y, n, m_.data());
    } else {
        std::fill(m_.begin(), m_.begin() + n, BYTE{1});
    }
}

RECTL BltArea(const BltJob& job, const RECTL& r) {
    RECTL a;
    if (!intersect(r, RECTL{0, 0, job.dst.cx, job.dst.cy}, &a)) return RECTL{0, 0, 0, 0};
    if (job.src != nullptr && !intersect(a, Shifted(job.src->cx, job.src->cy, job.srcDx, job.srcDy), &a))
        return RECTL{0, 0, 0, 0};
    if (job.mask != nullptr && !intersect(a, Shifted(job.mask->cx, job.mask->cy, job.maskDx, job.maskDy), &a))
        return RECTL{0, 0, 0, 0};
    return a;
}

void RunBlt(const BltJob& job, CLIPOBJ* pco, const RECTL& area) {
    if (area.left >= area.right || area.top >= area.bottom) return;
    bool overlap = job.src != nullptr && SameMemory(*job.src, job.dst);
    ULONG dir = overlap ? OverlapDirection(-job.srcDx, -job.srcDy) : CD_ANY;
    bool bottomUp = overlap && job.srcDy < 0;
    // The common fills and copies draw straight away: the worker and its rows are made only for the rest.
    // Each clip rectangle is stored in one go, so whether the cache holds it is a matter of its own size:
    // the pieces of a clipped screen are stored faster by the vector stores than by string instructions.
    auto large = [&](const RECTL& r) {
        return LargeTarget(static_cast<ULONGLONG>(r.right - r.left) * (r.bottom - r.top) * job.dst.fmt.bpp / 8);
    };
    // No clip or a single rectangle, the most common small call: drawn here without enumerating.
    if (pco == nullptr || pco->iDComplexity != DC_COMPLEX) {
        RECTL r = area;
        if (pco != nullptr && pco->iDComplexity == DC_RECT && !intersect(pco->rclBounds, area, &r)) return;
        if (!FastRect(job, r, bottomUp, large(r))) BltWorker(job).Rect(r, bottomUp);
        return;
    }
    Lazy<BltWorker> w;
    auto rect = [&](const RECTL& r) {
        if (FastRect(job, r, bottomUp, large(r))) return;
        if (!w.made()) w.emplace(job);
        w.get()->Rect(r, bottomUp);
    };
    if (overlap) {
        ForEachClipRect(pco, area, dir, rect);
        return;
    }
    // A complex clip comes in bands of rectangles on the same rows, each drawn across as one.
    SmallVector<RECTL, 32> band;
    auto flush = [&] {
        if (band.size() > 1 && FastBand(job, band.data(), band.size())) {
            band.resize(0);
            return;
        }
        for (size_t i = 0; i < band.size(); ++i) rect(band[i]);
        band.resize(0);
    };
    ForEachClipRect(pco, area, dir, [&](const RECTL& r) {
        if (!band.empty() && (r.top != band[0].top || r.bottom != band[0].bottom)) flush();
        band.resize(band.size() + 1);
        band[band.size() - 1] = r;
    });
    flush();
}

}  // namespace render
