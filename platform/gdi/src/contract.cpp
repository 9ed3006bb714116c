// The engine's contract with a display driver's drawing entries: what it checks and normalises
// before the driver sees a call (CONTRACT.md).
#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"
#include "plat/gdi.h"

namespace plat::gdi::contract {
namespace {

using detail::report;

Verdict refuse(const char* entry, const char* why) {
    report(std::string(entry) + ": " + why);
    return Verdict::Refuse;
}

bool in_space(LONG v) { return v >= kDeviceMin && v <= kDeviceMax; }
bool in_space(const RECTL& r) { return in_space(r.left) && in_space(r.top) && in_space(r.right) && in_space(r.bottom); }

RECTL ordered(RECTL r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

RECTL extent(SURFOBJ* pso) { return {0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}; }

bool inside(const RECTL& outer, const RECTL& r) {
    return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

// A raster operation's use of the source, the pattern and the mask, by either of its two rop3s.
bool uses_source(ROP4 rop4) {
    auto uses = [](ULONG rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; };
    return uses(rop4 & 0xFF) || uses(rop4 >> 8 & 0xFF);
}
bool uses_pattern(ROP4 rop4) {
    auto uses = [](ULONG rop3) { return (((rop3 >> 4) ^ rop3) & 0x0F) != 0; };
    return uses(rop4 & 0xFF) || uses(rop4 >> 8 & 0xFF);
}
bool uses_mask(ROP4 rop4) { return (rop4 & 0xFF) != (rop4 >> 8 & 0xFF); }

// A clip object the engine made, or none.
bool known_clip(CLIPOBJ* pco) { return !pco || detail::clip_of(pco); }

// A rectangle in 64 bits, so that points far outside the surfaces move with it without overflow.
struct Span {
    LONGLONG left, top, right, bottom;
    void meet(LONGLONG l, LONGLONG t, LONGLONG r, LONGLONG b) {
        left = std::max(left, l), top = std::max(top, t), right = std::min(right, r), bottom = std::min(bottom, b);
    }
    bool empty() const { return left >= right || top >= bottom; }
};

// A blit's target cut to what it may touch: the target surface and the parts whose source (and mask)
// pixels lie inside their surfaces; the points move with the target's corner. FALSE when nothing is
// left, or when what is left lies outside the clip's bounds (the driver cuts to the clip itself).
bool clip_blit(SURFOBJ* psoTrg, CLIPOBJ* pco, RECTL& trg, SURFOBJ* psoSrc, POINTL* src, SURFOBJ* psoMask,
               POINTL* mask) {
    Span t{trg.left, trg.top, trg.right, trg.bottom};
    const RECTL surface = extent(psoTrg);
    t.meet(surface.left, surface.top, surface.right, surface.bottom);
    auto offsets = [&](SURFOBJ* pso, const POINTL* p, LONGLONG* dx, LONGLONG* dy) {
        *dx = LONGLONG{p->x} - trg.left, *dy = LONGLONG{p->y} - trg.top;
        t.meet(-*dx, -*dy, pso->sizlBitmap.cx - *dx, pso->sizlBitmap.cy - *dy);
    };
    LONGLONG sdx = 0, sdy = 0, mdx = 0, mdy = 0;
    if (psoSrc) offsets(psoSrc, src, &sdx, &sdy);
    if (psoMask) offsets(psoMask, mask, &mdx, &mdy);
    if (t.empty()) return false;
    trg = {LONG(t.left), LONG(t.top), LONG(t.right), LONG(t.bottom)};
    if (psoSrc) *src = {LONG(t.left + sdx), LONG(t.top + sdy)};
    if (psoMask) *mask = {LONG(t.left + mdx), LONG(t.top + mdy)};
    RECTL visible;
    return !pco || pco->iDComplexity == DC_TRIVIAL || detail::intersect(trg, pco->rclBounds, &visible);
}

std::shared_ptr<CLIPOBJ> make_clip(const std::vector<RECTL>& rects) {
    auto clip = std::make_shared<Clip>(rects.size() == 1 ? Clip::rect(rects[0]) : Clip::complex(rects));
    return std::shared_ptr<CLIPOBJ>(clip, clip->get());
}

// For the calls whose target the engine cannot cut (stretches, paths, lines, text): the clip object
// handed over keeps the drawing inside the surface. `bounds` holds all the call may touch. FALSE when
// none of it is visible.
bool clip_drawing(Scratch& s, SURFOBJ* pso, CLIPOBJ*& pco, const RECTL& bounds) {
    const RECTL surface = extent(pso);
    RECTL visible;
    if (!detail::intersect(surface, bounds, &visible)) return false;
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        if (inside(surface, bounds)) return true;
        s.clip = make_clip({visible});
    } else {
        if (!detail::intersect(pco->rclBounds, visible, &visible)) return false;
        if (inside(surface, pco->rclBounds)) return true;
        std::vector<RECTL> rects = detail::clip_rects(pco, surface);
        if (rects.empty()) return false;
        s.clip = make_clip(rects);
    }
    pco = s.clip.get();
    return true;
}

// The pixels a path may touch, from its 28.4 points (one pixel more on each side for pens).
bool path_bounds(PATHOBJ* ppo, LONG margin, RECTL* out) {
    detail::Path* path = detail::path_of(ppo);
    if (!path) return false;
    Span b{LLONG_MAX, LLONG_MAX, LLONG_MIN, LLONG_MIN};
    for (const auto& record : path->records)
        for (const POINTFIX& p : record.points) {
            b.left = std::min<LONGLONG>(b.left, p.x), b.top = std::min<LONGLONG>(b.top, p.y);
            b.right = std::max<LONGLONG>(b.right, p.x), b.bottom = std::max<LONGLONG>(b.bottom, p.y);
        }
    if (b.left > b.right) {
        *out = {0, 0, 0, 0};
        return true;
    }
    // Pixels in 27 bits always fit, with the margin, in a LONG.
    auto floor16 = [](LONGLONG v) { return v >> 4; };
    *out = {LONG(floor16(b.left) - margin), LONG(floor16(b.top) - margin), LONG(floor16(b.right + 15) + 1 + margin),
            LONG(floor16(b.bottom + 15) + 1 + margin)};
    return true;
}

}  // namespace

// DrvBitBlt
Verdict admit(Scratch& s, SURFOBJ*& psoTrg, SURFOBJ*& psoSrc, SURFOBJ*& psoMask, CLIPOBJ*& pco, XLATEOBJ*&,
              RECTL*& prclTrg, POINTL*& pptlSrc, POINTL*& pptlMask, BRUSHOBJ*& pbo, POINTL*&, ROP4& rop4) {
    constexpr const char* kEntry = "DrvBitBlt";
    if (!psoTrg || !prclTrg) return refuse(kEntry, "no target surface or rectangle");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    rop4 &= 0xFFFF;
    if (uses_pattern(rop4) && !pbo) return refuse(kEntry, "a pattern raster operation without a brush");
    if (uses_source(rop4)) {
        if (!psoSrc || !pptlSrc) return refuse(kEntry, "a source raster operation without a source");
        s.point[0] = *pptlSrc;
        pptlSrc = &s.point[0];
    } else {
        psoSrc = nullptr, pptlSrc = nullptr;
    }
    if (uses_mask(rop4) && psoMask) {
        if (!pptlMask) return refuse(kEntry, "a mask without a mask point");
        s.point[1] = *pptlMask;
        pptlMask = &s.point[1];
    } else {
        psoMask = nullptr, pptlMask = nullptr;
    }
    s.rect[0] = ordered(*prclTrg);
    prclTrg = &s.rect[0];
    return clip_blit(psoTrg, pco, s.rect[0], psoSrc, pptlSrc, psoMask, pptlMask) ? Verdict::Call : Verdict::Nothing;
}

// DrvCopyBits
Verdict admit(Scratch& s, SURFOBJ*& psoDst, SURFOBJ*& psoSrc, CLIPOBJ*& pco, XLATEOBJ*&, RECTL*& prclDst,
              POINTL*& pptlSrc) {
    constexpr const char* kEntry = "DrvCopyBits";
    if (!psoDst || !prclDst) return refuse(kEntry, "no target surface or rectangle");
    if (!psoSrc || !pptlSrc) return refuse(kEntry, "a copy without a source");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    s.rect[0] = ordered(*prclDst);
    s.point[0] = *pptlSrc;
    prclDst = &s.rect[0], pptlSrc = &s.point[0];
    return clip_blit(psoDst, pco, s.rect[0], psoSrc, pptlSrc, nullptr, nullptr) ? Verdict::Call : Verdict::Nothing;
}

// DrvStretchBlt: the target may be mirrored, and the source may overhang its surface.
Verdict admit(Scratch& s, SURFOBJ*& psoDst, SURFOBJ*& psoSrc, SURFOBJ*& psoMask, CLIPOBJ*& pco, XLATEOBJ*&,
              COLORADJUSTMENT*&, POINTL*&, RECTL*& prclDst, RECTL*& prclSrc, POINTL*& pptlMask, ULONG& iMode) {
    constexpr const char* kEntry = "DrvStretchBlt";
    if (!psoDst || !prclDst) return refuse(kEntry, "no target surface or rectangle");
    if (!psoSrc || !prclSrc) return refuse(kEntry, "a stretch without a source");
    if (psoMask && !pptlMask) return refuse(kEntry, "a mask without a mask point");
    if (iMode < BLACKONWHITE || iMode > HALFTONE) return refuse(kEntry, "an unknown stretching mode");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    if (!in_space(*prclDst) || !in_space(*prclSrc)) return refuse(kEntry, "coordinates outside the device space");
    RECTL& dst = s.rect[0] = *prclDst;
    RECTL& src = s.rect[1] = *prclSrc;
    prclDst = &dst, prclSrc = &src;
    // The source is always well ordered: a reversed one mirrors the target instead.
    if (src.left > src.right) std::swap(src.left, src.right), std::swap(dst.left, dst.right);
    if (src.top > src.bottom) std::swap(src.top, src.bottom), std::swap(dst.top, dst.bottom);
    if (src.left == src.right || src.top == src.bottom || dst.left == dst.right || dst.top == dst.bottom)
        return Verdict::Nothing;
    return clip_drawing(s, psoDst, pco, ordered(dst)) ? Verdict::Call : Verdict::Nothing;
}

namespace {
// DrvTransparentBlt and DrvAlphaBlend: both rectangles well ordered, the source inside its surface.
Verdict admit_blend(const char* entry, Scratch& s, SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ*& pco, RECTL*& prclDst,
                    RECTL*& prclSrc) {
    if (!psoDst || !prclDst) return refuse(entry, "no target surface or rectangle");
    if (!psoSrc || !prclSrc) return refuse(entry, "no source surface or rectangle");
    if (!known_clip(pco)) return refuse(entry, "a clip object the engine did not make");
    if (!in_space(*prclDst) || !in_space(*prclSrc)) return refuse(entry, "coordinates outside the device space");
    s.rect[0] = ordered(*prclDst);
    s.rect[1] = ordered(*prclSrc);
    prclDst = &s.rect[0], prclSrc = &s.rect[1];
    if (detail::empty(s.rect[0]) || detail::empty(s.rect[1])) return Verdict::Nothing;
    if (!inside(extent(psoSrc), s.rect[1])) return refuse(entry, "a source rectangle outside the source surface");
    return clip_drawing(s, psoDst, pco, s.rect[0]) ? Verdict::Call : Verdict::Nothing;
}
}  // namespace

// DrvTransparentBlt
Verdict admit(Scratch& s, SURFOBJ*& psoDst, SURFOBJ*& psoSrc, CLIPOBJ*& pco, XLATEOBJ*&, RECTL*& prclDst,
              RECTL*& prclSrc, ULONG&, ULONG&) {
    return admit_blend("DrvTransparentBlt", s, psoDst, psoSrc, pco, prclDst, prclSrc);
}

// DrvAlphaBlend
Verdict admit(Scratch& s, SURFOBJ*& psoDst, SURFOBJ*& psoSrc, CLIPOBJ*& pco, XLATEOBJ*&, RECTL*& prclDst,
              RECTL*& prclSrc, BLENDOBJ*& pBlendObj) {
    if (!pBlendObj) return refuse("DrvAlphaBlend", "a blend without a blend object");
    return admit_blend("DrvAlphaBlend", s, psoDst, psoSrc, pco, prclDst, prclSrc);
}

// DrvGradientFill
Verdict admit(Scratch& s, SURFOBJ*& psoDst, CLIPOBJ*& pco, XLATEOBJ*&, TRIVERTEX*& pVertex, ULONG& nVertex,
              PVOID& pMesh, ULONG& nMesh, RECTL*& prclExtents, POINTL*&, ULONG& ulMode) {
    constexpr const char* kEntry = "DrvGradientFill";
    if (!psoDst || !prclExtents) return refuse(kEntry, "no target surface or extents");
    if (ulMode != GRADIENT_FILL_RECT_H && ulMode != GRADIENT_FILL_RECT_V && ulMode != GRADIENT_FILL_TRIANGLE)
        return refuse(kEntry, "an unknown gradient mode");
    if (!pVertex || !nVertex) return refuse(kEntry, "a gradient without vertices");
    if (!pMesh || !nMesh) return refuse(kEntry, "a gradient without a mesh");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    for (ULONG i = 0; i < nVertex; ++i)
        if (!in_space(pVertex[i].x) || !in_space(pVertex[i].y))
            return refuse(kEntry, "coordinates outside the device space");
    const ULONG per = ulMode == GRADIENT_FILL_TRIANGLE ? 3 : 2;
    const auto* index = static_cast<const ULONG*>(pMesh);
    for (ULONG i = 0; i < nMesh * per; ++i)
        if (index[i] >= nVertex) return refuse(kEntry, "a mesh that names a vertex it was not given");
    if (!in_space(*prclExtents)) return refuse(kEntry, "coordinates outside the device space");
    s.rect[0] = ordered(*prclExtents);
    prclExtents = &s.rect[0];
    if (detail::empty(s.rect[0])) return Verdict::Nothing;
    return clip_drawing(s, psoDst, pco, s.rect[0]) ? Verdict::Call : Verdict::Nothing;
}

// DrvPaint: the clip object is the area painted; none means the whole surface.
Verdict admit(Scratch& s, SURFOBJ*& pso, CLIPOBJ*& pco, BRUSHOBJ*& pbo, POINTL*&, MIX&) {
    constexpr const char* kEntry = "DrvPaint";
    if (!pso) return refuse(kEntry, "no target surface");
    if (!pbo) return refuse(kEntry, "a paint without a brush");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    const RECTL surface = extent(pso);
    if (!pco) {
        if (detail::empty(surface)) return Verdict::Nothing;
        s.clip = make_clip({surface});
        pco = s.clip.get();
        return Verdict::Call;
    }
    return clip_drawing(s, pso, pco, pco->iDComplexity == DC_TRIVIAL ? surface : pco->rclBounds) ? Verdict::Call
                                                                                                 : Verdict::Nothing;
}

// DrvFillPath
Verdict admit(Scratch& s, SURFOBJ*& pso, PATHOBJ*& ppo, CLIPOBJ*& pco, BRUSHOBJ*& pbo, POINTL*&, MIX&, FLONG&) {
    constexpr const char* kEntry = "DrvFillPath";
    if (!pso || !ppo) return refuse(kEntry, "no target surface or path");
    if (!pbo) return refuse(kEntry, "a fill without a brush");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    RECTL bounds;
    if (!path_bounds(ppo, 0, &bounds)) return refuse(kEntry, "a path the engine did not make");
    return clip_drawing(s, pso, pco, bounds) ? Verdict::Call : Verdict::Nothing;
}

// DrvStrokePath
Verdict admit(Scratch& s, SURFOBJ*& pso, PATHOBJ*& ppo, CLIPOBJ*& pco, XFORMOBJ*&, BRUSHOBJ*& pbo, POINTL*&,
              LINEATTRS*& plineattrs, MIX&) {
    constexpr const char* kEntry = "DrvStrokePath";
    if (!pso || !ppo) return refuse(kEntry, "no target surface or path");
    if (!pbo || !plineattrs) return refuse(kEntry, "a stroke without a brush or line attributes");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    RECTL bounds;
    // A geometric pen reaches further than its width at joins and caps: its bounds are not known here,
    // so the whole surface counts as touched.
    if (!path_bounds(ppo, 1, &bounds)) return refuse(kEntry, "a path the engine did not make");
    if (plineattrs->fl & LA_GEOMETRIC) bounds = {kDeviceMin, kDeviceMin, kDeviceMax, kDeviceMax};
    return clip_drawing(s, pso, pco, bounds) ? Verdict::Call : Verdict::Nothing;
}

// DrvLineTo: the bounds are the engine's own, from the end points.
Verdict admit(Scratch& s, SURFOBJ*& pso, CLIPOBJ*& pco, BRUSHOBJ*& pbo, LONG& x1, LONG& y1, LONG& x2, LONG& y2,
              RECTL*& prclBounds, MIX&) {
    constexpr const char* kEntry = "DrvLineTo";
    if (!pso) return refuse(kEntry, "no target surface");
    if (!pbo) return refuse(kEntry, "a line without a brush");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    if (!in_space(x1) || !in_space(y1) || !in_space(x2) || !in_space(y2))
        return refuse(kEntry, "coordinates outside the device space");
    s.rect[0] = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    prclBounds = &s.rect[0];
    return clip_drawing(s, pso, pco, s.rect[0]) ? Verdict::Call : Verdict::Nothing;
}

// DrvTextOut
Verdict admit(Scratch& s, SURFOBJ*& pso, STROBJ*& pstro, FONTOBJ*& pfo, CLIPOBJ*& pco, RECTL*& prclExtra, RECTL*& prclOpaque,
              BRUSHOBJ*& pboFore, BRUSHOBJ*& pboOpaque, POINTL*&, MIX&) {
    constexpr const char* kEntry = "DrvTextOut";
    if (!pso || !pstro || !pfo) return refuse(kEntry, "no target surface, string or font");
    if (!pboFore) return refuse(kEntry, "text without a brush");
    if (prclOpaque && !pboOpaque) return refuse(kEntry, "an opaque rectangle without a brush");
    if (!known_clip(pco)) return refuse(kEntry, "a clip object the engine did not make");
    // The glyphs, the opaque rectangle and the underlines and strike-outs (a list ended by an empty
    // rectangle) bound what the call touches.
    std::vector<RECTL> parts{ordered(pstro->rclBkGround)};
    if (prclOpaque) {
        s.rect[0] = ordered(*prclOpaque);
        prclOpaque = &s.rect[0];
        parts.push_back(s.rect[0]);
    }
    for (const RECTL* extra = prclExtra; extra && !detail::empty(*extra); ++extra) parts.push_back(*extra);
    for (const RECTL& r : parts)
        if (!in_space(r)) return refuse(kEntry, "coordinates outside the device space");
    return clip_drawing(s, pso, pco, detail::bounds_of(parts)) ? Verdict::Call : Verdict::Nothing;
}

}  // namespace plat::gdi::contract
