// Regions as y-x bands, clip objects and their enumeration in the four directions.
#include <algorithm>

#include "engine.h"
#include "plat/gdi.h"

using plat::gdi::detail::Clip;
using plat::gdi::detail::empty;
using plat::gdi::detail::intersect;
using plat::gdi::detail::report;

namespace {

// Turns rectangle lists into sorted, non-overlapping bands and wraps them in clip objects that
// drivers can enumerate. Each clip is registered under its CLIPOBJ, which lets the exported
// routines find its bands and its enumeration state from the driver's pointer. An enumeration must
// be started before batches are fetched: starting copies the bands in the wanted order, and each
// batch continues where the last one ended. Other engine code can skip enumeration and get the
// bands cut to a bound from clip_rects.
plat::gdi::detail::Registry<Clip> g_clips;
ULONG g_next_uniq = 1;

void start_state() {
    g_clips.clear();
    g_next_uniq = 1;
}
plat::gdi::detail::ResetHook hook(start_state);

// Compares left and right edges only, over half-open index ranges; tops and bottoms are left to
// the caller.
bool same_spans(const std::vector<RECTL>& a, size_t a0, size_t a1, const std::vector<RECTL>& b, size_t b0,
                size_t b1) {
    if (a1 - a0 != b1 - b0) return false;
    for (size_t i = 0; i < a1 - a0; ++i)
        if (a[a0 + i].left != b[b0 + i].left || a[a0 + i].right != b[b0 + i].right) return false;
    return true;
}

}  // namespace

namespace plat::gdi::detail {

// Cuts the plane at every top and bottom, then merges the spans within each strip. For example,
// (0,0,10,10) and (5,5,15,15) give cuts 0, 5, 10, 15 and the bands (0,0,10,5), (0,5,15,10) and
// (5,10,15,15).
std::vector<RECTL> make_bands(const std::vector<RECTL>& rects) {
    std::vector<LONG> ys;
    for (auto& r : rects)
        if (!empty(r)) ys.push_back(r.top), ys.push_back(r.bottom);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

    std::vector<RECTL> out;
    size_t prev_begin = 0, prev_end = 0;  // the previous band's rectangles in `out`
    for (size_t i = 0; i + 1 < ys.size(); ++i) {
        const LONG y0 = ys[i], y1 = ys[i + 1];
        std::vector<std::pair<LONG, LONG>> spans;
        // No rectangle can start or end inside a strip, because its edges are cuts too; it covers
        // the strip's full height or none of it.
        for (auto& r : rects)
            if (!empty(r) && r.top <= y0 && r.bottom >= y1) spans.push_back({r.left, r.right});
        if (spans.empty()) continue;
        std::sort(spans.begin(), spans.end());
        std::vector<RECTL> band;
        for (auto& [l, r] : spans) {
            // Touching spans join as well: 0-5 and 5-9 become 0-9. The max keeps a span nested in
            // the previous one from shortening it.
            if (!band.empty() && l <= band.back().right)
                band.back().right = std::max(band.back().right, r);
            else
                band.push_back({l, y0, r, y1});
        }
        // A band with the same spans directly below the previous one extends it.
        if (prev_end > prev_begin && out[prev_begin].bottom == y0 &&
            same_spans(out, prev_begin, prev_end, band, 0, band.size())) {
            // The previous band's indices stay as they are, so a third strip with equal spans
            // extends the same rectangles again.
            for (size_t k = prev_begin; k < prev_end; ++k) out[k].bottom = y1;
            continue;
        }
        prev_begin = out.size();
        out.insert(out.end(), band.begin(), band.end());
        prev_end = out.size();
    }
    return out;
}

// Empty rectangles don't count; with no others the result is all zeros.
RECTL bounds_of(const std::vector<RECTL>& rects) {
    RECTL b{0, 0, 0, 0};
    bool first = true;
    for (auto& r : rects) {
        if (empty(r)) continue;
        if (first) {
            b = r;
            first = false;
        } else {
            b.left = std::min(b.left, r.left), b.top = std::min(b.top, r.top);
            b.right = std::max(b.right, r.right), b.bottom = std::max(b.bottom, r.bottom);
        }
    }
    return b;
}

ULONG Enumeration::start(const char* call, const std::vector<RECTL>& bands, ULONG iType, ULONG iDirection,
                         ULONG cLimit) {
    order.clear();
    next = 0;
    // Set before the arguments are checked, so after a refused start next_batch finds an empty
    // list and answers FALSE with a count of zero.
    started = true;
    if (iType != CT_RECTANGLES || iDirection > CD_ANY) {
        report(std::string(call) + ": unknown enumeration type or direction");
        return 0;
    }
    const bool up = iDirection == CD_RIGHTUP || iDirection == CD_LEFTUP;
    const bool left = iDirection == CD_LEFTDOWN || iDirection == CD_LEFTUP;
    // Bands are runs of equal top; take them in the vertical direction, their rectangles in the
    // horizontal one.
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < bands.size();) {
        size_t j = i;
        while (j < bands.size() && bands[j].top == bands[i].top) ++j;
        runs.push_back({i, j});
        i = j;
    }
    if (up) std::reverse(runs.begin(), runs.end());
    for (auto [i, j] : runs) {
        // The descending loop compares k before decrementing it, so it reaches index 0 and still
        // ends although size_t is unsigned.
        if (left)
            for (size_t k = j; k-- > i;) order.push_back(bands[k]);
        else
            for (size_t k = i; k < j; ++k) order.push_back(bands[k]);
    }
    const ULONG count = static_cast<ULONG>(order.size());
    // 0xFFFFFFFF only says that there are more than cLimit: with 5 rectangles and a limit of 4,
    // all 5 are still enumerated.
    return count <= cLimit ? count : 0xFFFFFFFF;
}

BOOL Enumeration::next_batch(const char* call, ULONG cj, ULONG* pul) {
    if (!pul || cj < sizeof(ULONG)) {
        report(std::string(call) + ": no room for the count");
        return FALSE;
    }
    auto* er = reinterpret_cast<ENUMRECTS*>(pul);
    er->c = 0;
    if (!started) {
        report(std::string(call) + ": enumeration not started");
        return FALSE;
    }
    // A 36-byte buffer holds the 4-byte count and two 16-byte rectangles. Below 20 bytes none fit,
    // and the answer stays TRUE while rectangles remain, so a looping caller needs room for at
    // least one.
    const size_t room = (cj - sizeof(ULONG)) / sizeof(RECTL);
    const size_t count = std::min(room, order.size() - next);
    for (size_t i = 0; i < count; ++i) er->arcl[i] = order[next + i];
    er->c = static_cast<ULONG>(count);
    next += count;
    // FALSE means nothing is left after this batch, which may itself hold rectangles; callers must
    // use the count before they stop.
    return next < order.size();
}

Clip* clip_of(CLIPOBJ* pco) { return g_clips.find(pco); }
void clip_register(Clip* clip) { g_clips.add(clip); }
void clip_unregister(Clip* clip) { g_clips.remove(clip); }

ULONG enum_start(const char* call, Enumeration* e, const std::vector<RECTL>* bands, ULONG iType, ULONG iDirection,
                 ULONG cLimit) {
    if (!e) {
        report(std::string(call) + ": not an object of the engine");
        return 0;
    }
    // `bands` is dereferenced only past the null check on `e`; callers pass both or neither.
    return e->start(call, *bands, iType, iDirection, cLimit);
}

BOOL enum_next(const char* call, Enumeration* e, ULONG cj, ULONG* pul) {
    if (!e) {
        report(std::string(call) + ": not an object of the engine");
        if (pul && cj >= sizeof(ULONG)) *pul = 0;
        return FALSE;
    }
    return e->next_batch(call, cj, pul);
}

// A null or trivial clip leaves the bound uncut, DC_RECT cuts it to rclBounds, and anything else
// is cut band by band.
std::vector<RECTL> clip_rects(CLIPOBJ* pco, const RECTL& bound) {
    std::vector<RECTL> out;
    RECTL r;
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        if (!empty(bound)) out.push_back(bound);
        return out;
    }
    if (pco->iDComplexity == DC_RECT) {
        if (intersect(bound, pco->rclBounds, &r)) out.push_back(r);
        return out;
    }
    Clip* clip = clip_of(pco);
    if (!clip) {
        report("clip_rects: a complex clip object the engine did not make");
        if (intersect(bound, pco->rclBounds, &r)) out.push_back(r);
        return out;
    }
    for (auto& band : clip->bands)
        if (intersect(bound, band, &r)) out.push_back(r);
    return out;
}

}  // namespace plat::gdi::detail

namespace plat::gdi {

Clip::Clip() : c_(std::make_unique<detail::Clip>()) {
    // Each new clip takes the next number, which starts again at 1 on reset.
    c_->co.iUniq = g_next_uniq++;
    c_->co.iMode = TC_RECTANGLES;
    detail::clip_register(c_.get());
}
Clip::~Clip() {
    if (c_) detail::clip_unregister(c_.get());
}
// The registered object stays at its address, so the moved clip needs no new registration.
Clip::Clip(Clip&&) noexcept = default;

Clip Clip::trivial(RECTL bounds) {
    Clip c;
    c.c_->co.iDComplexity = DC_TRIVIAL;
    c.c_->co.iFComplexity = FC_RECT;
    c.c_->co.rclBounds = bounds;
    c.c_->bands = {bounds};
    return c;
}

Clip Clip::rect(RECTL r) {
    Clip c;
    c.c_->co.iDComplexity = DC_RECT;
    c.c_->co.iFComplexity = FC_RECT;
    c.c_->co.rclBounds = r;
    // An empty rectangle leaves no bands, so enumerating this clip yields nothing.
    if (!empty(r)) c.c_->bands = {r};
    return c;
}

Clip Clip::complex(const std::vector<RECTL>& rects) {
    Clip c;
    c.c_->bands = detail::make_bands(rects);
    c.c_->co.iDComplexity = DC_COMPLEX;
    c.c_->co.iFComplexity = FC_COMPLEX;
    // Taken from the finished bands, so it encloses exactly what will be enumerated.
    c.c_->co.rclBounds = detail::bounds_of(c.c_->bands);
    return c;
}

CLIPOBJ* Clip::get() { return &c_->co; }
const std::vector<RECTL>& Clip::bands() const { return c_->bands; }

}  // namespace plat::gdi

extern "C" {

ULONG APIENTRY CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit) {
    (void)bAll;  // every rectangle is enumerated; they all lie inside rclBounds
    Clip* clip = plat::gdi::detail::clip_of(pco);
    return plat::gdi::detail::enum_start("CLIPOBJ_cEnumStart", clip ? &clip->e : nullptr, clip ? &clip->bands : nullptr,
                                         iType, iDirection, cLimit);
}

BOOL APIENTRY CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
    Clip* clip = plat::gdi::detail::clip_of(pco);
    return plat::gdi::detail::enum_next("CLIPOBJ_bEnum", clip ? &clip->e : nullptr, cj, pul);
}
}
