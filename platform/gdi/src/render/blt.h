// The general rectangle worker behind every raster-operation call: target, optional source with
// translation, optional 1 bpp mask, a brush, and a rop4 (foreground rop3 where the mask is 1,
// background rop3 where it is 0).
#pragma once

#include "clip.h"
#include "pattern.h"
#include "rows.h"
#include "surface.h"
#include "xlate.h"

#include <algorithm>
#include <vector>

namespace render {

struct BltJob {
    const Surf* dst = nullptr;  // a kept view (SurfView) or the caller's own
    const Surf* src = nullptr;  // pixel (x, y) of the target reads source (x + srcDx, y + srcDy)
    LONG srcDx = 0;
    LONG srcDy = 0;
    Xlate* xlate = nullptr;
    const Surf* mask = nullptr;
    LONG maskDx = 0;
    LONG maskDy = 0;
    const Pattern* pattern = nullptr;
    ULONG fore = 0xCC;
    ULONG back = 0xCC;
};

// *a cut to the pixels (x, y) that read (x + dx, y + dy) of s.
[[gnu::always_inline]] inline void Within(const Surf& s, LONG dx, LONG dy, RECTL* a) {
    *a = RECTL{std::max(a->left, -dx), std::max(a->top, -dy), std::min(a->right, s.cx - dx), std::min(a->bottom, s.cy - dy)};
}

// The part of `r` that the target, and the source and mask where given, can serve ({0, 0, 0, 0} for
// none): their common part taken edge by edge, as a small call's set-up.
[[gnu::always_inline]] inline RECTL BltArea(const BltJob& job, const RECTL& r) {
    RECTL a{std::max(r.left, 0L), std::max(r.top, 0L), std::min(r.right, job.dst->cx), std::min(r.bottom, job.dst->cy)};
    if (job.src != nullptr) Within(*job.src, job.srcDx, job.srcDy, &a);
    if (job.mask != nullptr) Within(*job.mask, job.maskDx, job.maskDy, &a);
    return plat::gdi::detail::empty(a) ? RECTL{0, 0, 0, 0} : a;
}

// 24 bpp solid fills and pattern copies of FastRect below; false for any other job.
bool OtherFastRect(const BltJob& job, const RECTL& r);

// Draws rectangles of one job; keeps its row buffers between calls.
class BltWorker {
public:
    explicit BltWorker(const BltJob& job);
    // Through the general rows: for the jobs the row routines of the common ones do not take.
    void Rect(const RECTL& r, bool bottomUp = false);

private:
    void Reserve(LONG n);
    void Line(LONG x, LONG y, LONG n);
    void MaskLine(LONG x, LONG y, LONG n);

    const BltJob& job_;
    bool useSrc_ = false;
    bool usePat_ = false;
    bool useDst_ = false;
    bool masked_ = false;
    bool maskFromBrush_ = false;
    std::vector<ULONG> d_, s_, p_, t_;
    std::vector<BYTE> m_;
};

// The common fills and copies, built into their callers: a small call tells its rows apart and draws
// them without a call of its own.

[[gnu::always_inline]] inline bool SameMemory(const Surf& a, const Surf& b) {
    const BYTE *aLo = a.lo, *aHi = a.hi, *bLo = b.lo, *bHi = b.hi;
    if (aLo == nullptr) RowSpan(a, &aLo, &aHi);
    if (bLo == nullptr) RowSpan(b, &bLo, &bHi);
    return aLo < bHi && bLo < aHi;
}

// The one colour of a fill without a pattern to store: blackness, whiteness or a solid brush.
inline bool SolidFill(const BltJob& job, ULONG* c) {
    ULONG rop = job.fore;
    if (!(rop == 0x00 || rop == 0xFF || (rop == 0xF0 && job.pattern->Solid()))) return false;
    *c = rop == 0x00 ? 0 : rop == 0xFF ? job.dst->fmt.valueMask : job.pattern->Color();
    return true;
}

// The rows of the common jobs: plain copies of the source's values (`*copy`) or fills with one
// value, repeated to 32 bits (`*value`; 8, 16 and 32 bpp). False for any other job. Built into its
// callers: a small call tells its rows apart without a call of its own.
[[gnu::always_inline]] inline bool PlainRows(const BltJob& job, bool* copy, ULONG* value) {
    const Surf& dst = *job.dst;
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
// for any other job. Built into its callers, as PlainRows.
[[gnu::always_inline]] inline bool FastRect(const BltJob& job, const RECTL& r, bool bottomUp) {
    const Surf& dst = *job.dst;
    ULONG bpp = dst.fmt.bpp, rop = job.fore;
    if (bpp < 8 || job.fore != job.back) return false;
    size_t bytes = bpp / 8, width = static_cast<size_t>(r.right - r.left) * bytes;
    LONG rows = r.bottom - r.top, first = bottomUp ? r.bottom - 1 : r.top;
    if (rop == 0xAA) return true;
    bool copy;
    ULONG value;
    if (PlainRows(job, &copy, &value)) {
        // Each rectangle is stored in one go, so whether the cache holds it is a matter of its own
        // size: the pieces of a clipped screen are stored faster by the vector stores than by string
        // instructions.
        bool large = LargeTarget(static_cast<ULONGLONG>(width) * static_cast<ULONG>(rows));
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
    return OtherFastRect(job, r);
}

// Draws the clip rectangles of a complex pco inside `area`, in an order that is safe when source and
// target share memory.
void ClippedBlt(const BltJob& job, CLIPOBJ* pco, const RECTL& area);

// Draws the clip rectangles of pco inside `area`, as ClippedBlt. No clip or a single rectangle, the
// most common small call, is drawn here without enumerating, the common fills and copies straight
// away; the worker and its rows are made only for the rest.
[[gnu::always_inline]] inline void RunBlt(const BltJob& job, CLIPOBJ* pco, const RECTL& area) {
    if (area.left >= area.right || area.top >= area.bottom) return;
    if (pco != nullptr && pco->iDComplexity == DC_COMPLEX) {
        ClippedBlt(job, pco, area);
        return;
    }
    RECTL r = area;
    if (pco != nullptr && pco->iDComplexity == DC_RECT && !intersect(pco->rclBounds, area, &r)) return;
    // Where source and target share memory, rows go bottom-up when the source lies below the target.
    bool bottomUp = job.srcDy < 0 && job.src != nullptr && SameMemory(*job.src, *job.dst);
    if (!FastRect(job, r, bottomUp)) BltWorker(job).Rect(r, bottomUp);
}

}  // namespace render
