// EngLineTo and EngStrokePath: cosmetic (one pixel wide) solid and styled lines, and wide geometric
// pens.
#include "clip.h"
#include "clip_list.h"
#include "geometric.h"
#include "hooks.h"
#include "path.h"
#include "rop.h"
#include "scan.h"
#include "surface.h"

#include <cstdlib>
#include <initializer_list>

namespace render {
namespace {

// The on/off sequence of a style: an array of dash and gap lengths in style units, or every other
// pixel for LA_ALTERNATE. A pixel advances the style by the device's x or y style step (by the
// line's major axis) out of its denominator, one unit a pixel without a device. The state is kept as
// (element index << 16) | steps into that element, a step being 1 / denominator of a unit.
class Style {
public:
    // Null attributes leave the style solid. The denominator must be that of the pen whose steps
    // are later given to On and Advance.
    Style(const LINEATTRS* la, LONG denominator) {
        if (la == nullptr) return;
        alternate_ = (la->fl & LA_ALTERNATE) != 0;
        startGap_ = (la->fl & LA_STARTGAP) != 0;
        if (!alternate_ && la->pstyle != nullptr && la->cstyle > 0) {
            for (ULONG i = 0; i < la->cstyle; ++i) {
                LONG v = la->pstyle[i].l;
                // Lengths are stored in steps: 3 units with a denominator of 2 become 6. An entry
                // that is not positive stays as 0 and is not dropped, because dash or gap is told
                // from an entry's index.
                lengths_.push_back(v > 0 ? static_cast<long long>(v) * denominator : 0);
                period_ += lengths_.back();
            }
            // An array with nothing but zero lengths counts as solid; a zero period could not be
            // used as a modulus.
            if (period_ == 0) lengths_.clear();
        }
        // Load turns the saved state into a position by adding up lengths_, so it has to come
        // after they are filled.
        if (Styled()) Load(static_cast<ULONG>(la->elStyleState.l));
    }

    bool Styled() const { return alternate_ || !lengths_.empty(); }
    void Reset() { pos_ = 0; }
    // Whether pixel k after the current position is drawn, each pixel taking `step` steps.
    bool On(long long k, LONG step) const {
        if (!Styled()) return true;
        if (alternate_) return ((pos_ + k) & 1) == 0;
        // With lengths 6 and 4 (period 10), position 4 and step 1, pixel 3 lies at 7: past the
        // first 6, one step into element 1, a gap. The search ends within the array because p is
        // below the period, the sum of all lengths.
        long long p = (pos_ + k * step) % period_;
        size_t i = 0;
        while (p >= lengths_[i]) p -= lengths_[i++];
        // Even elements are dashes and odd ones gaps, swapped when the style starts with a gap.
        return ((i & 1) == 0) != startGap_;
    }
    void Advance(long long pixels, LONG step) {
        // Taking the remainder keeps the position within one period, however many segments are
        // drawn.
        if (Styled()) pos_ = alternate_ ? (pos_ + pixels) % 2 : (pos_ + pixels * step) % period_;
    }
    // The reverse of Load: with lengths 6 and 4, position 7 is saved as element 1, step 1, and
    // Load gets back 6 + 1 = 7. The alternate style saves only whether its position is odd.
    LONG State() const {
        if (alternate_) return static_cast<LONG>(pos_);
        long long p = pos_;
        ULONG i = 0;
        while (i < lengths_.size() && p >= lengths_[i]) p -= lengths_[i++];
        return static_cast<LONG>((i << 16) | static_cast<ULONG>(p));
    }

private:
    void Load(ULONG state) {
        if (alternate_) {
            pos_ = state & 1;
            return;
        }
        // The index comes from the caller, so it is brought into the array's range before it is
        // used.
        ULONG index = (state >> 16) % lengths_.size();
        long long p = 0;
        for (ULONG i = 0; i < index; ++i) p += lengths_[i];
        pos_ = (p + (state & 0xFFFF)) % period_;
    }

    bool alternate_ = false;
    bool startGap_ = false;
    std::vector<long long> lengths_;
    long long period_ = 0;
    long long pos_ = 0;
};

// One-pixel solid-colour lines onto one surface. Init must succeed before Segment is called; the
// style belongs to the caller, so that dashes run on from one segment to the next.
class Pen {
public:
    bool Init(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix) {
        // A solid colour of all ones marks a brush that has no single colour, which this pen
        // cannot draw.
        if (!SurfFromSurfobj(pso, &s_) || pbo == nullptr || pbo->iSolidColor == 0xFFFFFFFFu) return false;
        color_ = pbo->iSolidColor;
        rop_ = MixToRop3(mix);
        rects_ = clip_rects(pco, RECTL{0, 0, s_.cx, s_.cy});
        const plat::gdi::detail::Device* device = plat::gdi::detail::device_from(pso->hdev);
        // The three step values are taken together or not at all; otherwise each stays 1, which
        // makes one pixel one style unit.
        if (device != nullptr && device->gdiinfo.denStyleStep > 0 && device->gdiinfo.xStyleStep > 0 &&
            device->gdiinfo.yStyleStep > 0) {
            xStep_ = device->gdiinfo.xStyleStep;
            yStep_ = device->gdiinfo.yStyleStep;
            den_ = device->gdiinfo.denStyleStep;
        }
        bound_ = bounds_of(rects_);
        return true;
    }

    // Draws a segment and moves the style past it.
    void Segment(POINTFIX a, POINTFIX b, Style& style) {
        // A diagonal counts as x-major. The coordinates are widened before subtracting, so the
        // difference cannot overflow.
        bool xMajor =
            std::llabs(static_cast<long long>(b.x) - a.x) >= std::llabs(static_cast<long long>(b.y) - a.y);
        LONG step = xMajor ? xStep_ : yStep_;
        // Clip and style decide only whether a pixel is plotted. The style stays still during the
        // walk, because k counts from the segment's start, and is moved once afterwards.
        long long n = CosmeticLine(a, b, bound_, [&](LONG x, LONG y, long long k) {
            if (Inside(rects_, x, y) && style.On(k, step)) Plot(x, y);
        });
        style.Advance(n, step);
    }
    LONG Denominator() const { return den_; }

private:
    void Plot(LONG x, LONG y) {
        // 0xF0 is the plain pattern copy, whose result does not depend on the target, so the read
        // is skipped.
        ULONG d = rop_ == 0xF0 ? 0 : ReadPixel(s_, x, y);
        WritePixel(s_, x, y, Rop3(rop_, color_, 0, d));
    }

    Surf s_;
    ULONG color_ = 0;
    ULONG rop_ = 0xF0;
    std::vector<RECTL> rects_;
    RECTL bound_{0, 0, 0, 0};
    LONG xStep_ = 1, yStep_ = 1, den_ = 1;
};

}  // namespace
}  // namespace render

using namespace render;

static BOOL LineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
               RECTL* /*prclBounds*/, MIX mix) {
    // Checked before the conversion to 28.4: the limit is 2^27 / 16 = 2^23 pixels, so multiplying
    // by 16 stays below kMaxFix and fits a LONG.
    LONG lim = kMaxFix / 16;
    for (LONG v : {x1, y1, x2, y2})
        if (!WithinMagnitude(v, lim)) return FALSE;
    POINTFIX a{x1 * 16, y1 * 16};
    POINTFIX b{x2 * 16, y2 * 16};
    Pen pen;
    if (!pen.Init(pso, pco, pbo, mix)) return FALSE;
    Style solid(nullptr, 1);
    pen.Segment(a, b, solid);
    Drawn(pso);
    return TRUE;
}

// The stand-in's XFORMOBJ carries no transform: a geometric pen's width is taken in device units.
static BOOL StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* /*pxo*/, BRUSHOBJ* pbo,
                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix) {
    if (ppo == nullptr) return FALSE;
    std::vector<Figure> figures = Figures(ppo);
    if (!FixInRange(figures)) return FALSE;
    if (plineattrs != nullptr && (plineattrs->fl & LA_GEOMETRIC) != 0) {
        std::vector<Figure> outline;
        // The job points at dst and pattern, so both have to live until FillFigures returns.
        Surf dst;
        BltJob job;
        Pattern pattern;
        // The outline is checked again because widening moves points outwards, possibly past the
        // limit that the original path kept.
        if (!WidenFigures(figures, *plineattrs, &outline) || !FixInRange(outline) ||
            !BrushJob(pso, pbo, pptlBrushOrg, mix, &dst, &job, &pattern))
            return FALSE;
        // The winding rule is used so that places where the outline overlaps itself with the same
        // direction stay filled; the alternate rule would leave holes there.
        FillFigures(outline, true, job, clip_rects(pco, RECTL{0, 0, job.dst->cx, job.dst->cy}));
        Drawn(pso);
        return TRUE;
    }
    Pen pen;
    if (!pen.Init(pso, pco, pbo, mix)) return FALSE;
    // Made after Init, which is what reads the device's denominator.
    Style style(plineattrs, pen.Denominator());
    for (const Figure& f : figures) {
        size_t n = f.points.size();
        // A closed figure has one segment more, from the last point back to the first, which the
        // remainder in the index below provides.
        size_t segments = f.closed ? n : n - 1;
        size_t reset = 0;
        for (size_t i = 0; i < segments; ++i) {
            // styleResets is walked alongside the segments, so its entries must be in ascending
            // order. The reset comes before the segment is drawn, which therefore starts the
            // pattern anew.
            if (reset < f.styleResets.size() && f.styleResets[reset] == i) {
                style.Reset();
                ++reset;
            }
            pen.Segment(f.points[i], f.points[(i + 1) % n], style);
        }
    }
    // The position goes back to the caller's attributes so that a later stroke can go on with the
    // dashes. A solid line leaves the stored state as it was.
    if (plineattrs != nullptr && style.Styled()) plineattrs->elStyleState.l = style.State();
    Drawn(pso);
    return TRUE;
}

// The end points and mix are recorded before drawing, so they are set even when LineTo refuses the
// call.
BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds, MIX mix) {
    render::Called("EngLineTo", pso, nullptr, pco, nullptr, prclBounds, nullptr, pbo, nullptr, 0);
    plat::gdi::EngineCall& c = render::Recorded();
    c.line_start = POINTL{x1, y1};
    c.line_end = POINTL{x2, y2};
    c.mix = mix;
    return render::Answered(LineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix));
}

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
    render::Called("EngStrokePath", pso, nullptr, pco, nullptr, nullptr, nullptr, pbo, pptlBrushOrg, 0);
    plat::gdi::EngineCall& c = render::Recorded();
    c.path = ppo;
    c.line_attrs = plineattrs;
    c.mix = mix;
    return render::Answered(StrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix));
}
