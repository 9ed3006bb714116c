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

// 24 bpp pixels do not repeat within 32 bits: filled byte by byte.
void Fill24(BYTE* d, LONG n, ULONG c) {
    for (LONG i = 0; i < n; ++i) {
        d[3 * i] = static_cast<BYTE>(c);
        d[3 * i + 1] = static_cast<BYTE>(c >> 8);
        d[3 * i + 2] = static_cast<BYTE>(c >> 16);
    }
}

}  // namespace

// The rest of FastRect: 24 bpp solid fills, and pattern copies at the other depths.
bool OtherFastRect(const BltJob& job, const RECTL& r) {
    const Surf& dst = *job.dst;
    ULONG bpp = dst.fmt.bpp, value;
    size_t bytes = bpp / 8, width = static_cast<size_t>(r.right - r.left) * bytes;
    if (bpp == 24 && SolidFill(job, &value)) {
        for (LONG y = r.top; y < r.bottom; ++y) Fill24(dst.Row(y) + r.left * bytes, r.right - r.left, value);
        return true;
    }
    if (job.fore == 0xF0 && bpp != 24) {
        for (LONG y = r.top; y < r.bottom; ++y)
            CopyRows(dst.Row(y) + r.left * bytes, 0, job.pattern->RowBytes(r.left, y, r.right - r.left, bytes), 0, 1,
                     width);
        return true;
    }
    return false;
}

namespace {

// A band of clip rectangles (the same rows, left to right) of a plain fill or copy, drawn row by row
// across all of them: the stores then run along the target's rows as an unclipped call's do, rather
// than down one piece and then the next, which the processor's prefetching follows less well. Only
// for a source that does not share the target's memory (the order is then free). False, drawing
// nothing, for any other job.
bool FastBand(const BltJob& job, const RECTL* rects, size_t n) {
    bool copy;
    ULONG value;
    if (!PlainRows(job, &copy, &value)) return false;
    const Surf& dst = *job.dst;
    size_t bytes = dst.fmt.bpp / 8;
    Scratch<RowPiece, 32> scratch;
    RowPiece* pieces = scratch.Get(n);
    for (size_t i = 0; i < n; ++i) {
        const RECTL& r = rects[i];
        size_t from = copy ? static_cast<size_t>(r.left + job.srcDx) * bytes : 0;
        pieces[i] = RowPiece{static_cast<size_t>(r.left) * bytes, from, static_cast<size_t>(r.right - r.left) * bytes};
    }
    LONG top = rects[0].top, rows = rects[0].bottom - top;
    if (copy)
        CopyBandRows(dst.Row(top), dst.delta, job.src->Row(top + job.srcDy), job.src->delta, rows, pieces, n);
    else
        FillBandRows(dst.Row(top), dst.delta, rows, pieces, n, value);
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
    const Surf& dst = *job_.dst;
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

// A complex clip: the rectangles in the order overlap asks for, or bands of them drawn across as one.
void ClippedBlt(const BltJob& job, CLIPOBJ* pco, const RECTL& area) {
    bool overlap = job.src != nullptr && SameMemory(*job.src, *job.dst);
    ULONG dir = overlap ? OverlapDirection(-job.srcDx, -job.srcDy) : CD_ANY;
    bool bottomUp = overlap && job.srcDy < 0;
    Lazy<BltWorker> w;
    auto rect = [&](const RECTL& r) {
        if (FastRect(job, r, bottomUp)) return;
        if (!w.made()) w.emplace(job);
        w.get()->Rect(r, bottomUp);
    };
    if (overlap) {
        ForEachClipRect(pco, area, dir, rect);
        return;
    }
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
