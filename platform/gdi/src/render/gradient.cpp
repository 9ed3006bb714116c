// EngGradientFill: rectangles shaded along x or y, and Gouraud-shaded triangles. Pixel (x, y) takes
// the colour at the point (x, y); a rectangle covers [left, right) x [top, bottom) of its two
// vertices, a triangle the pixels whose point lies inside it (left and top edges included).
#include "clip.h"
#include "clip_list.h"
#include "hooks.h"
#include "surface.h"
#include "xlate.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace {

struct Shade {
    double c[3];  // red, green, blue, 0..65535
};

class Target {
public:
    Target(const Surf& s, XLATEOBJ* pxlo, const plat::gdi::detail::Palette* palette)
        : s_(s), xl_(pxlo, Layout{}, s.fmt), palette_(xl_.Trivial() ? palette : nullptr) {}
    // A COLOR16 colour as a pixel value: bit-field targets take the top bits of each channel,
    // indexed ones the translation of the 0x00BBGGRR colour or, without one, the nearest entry of
    // the device's palette.
    ULONG Pixel(const double c[3]) {
        ULONG ch[3];
        for (int i = 0; i < 3; ++i) ch[i] = static_cast<ULONG>(std::clamp(c[i], 0.0, 65535.0) + 0.5) >> 8;
        ULONG rgb = ch[0] | (ch[1] << 8) | (ch[2] << 16);
        if (s_.fmt.indexed && palette_) {
            // Neighbours mostly share a colour: the search over the palette runs once for each.
            if (rgb != lastRgb_) lastRgb_ = rgb, lastEntry_ = NearestEntry(*palette_, rgb);
            return lastEntry_;
        }
        if (s_.fmt.indexed) return xl_.Map(rgb);
        return FromArgb(s_.fmt, 0xFF000000u | (ch[0] << 16) | (ch[1] << 8) | ch[2]);
    }
    const Surf& surf() const { return s_; }

private:
    Surf s_;
    Xlate xl_;
    const plat::gdi::detail::Palette* palette_;
    ULONG lastRgb_ = ~0u, lastEntry_ = 0;
};

void Color(const TRIVERTEX& v, double out[3]) {
    out[0] = v.Red;
    out[1] = v.Green;
    out[2] = v.Blue;
}

void FillRectMesh(Target& t, const std::vector<RECTL>& clip, const TRIVERTEX& a, const TRIVERTEX& b,
                  bool vertical) {
    const TRIVERTEX& lo = (vertical ? a.y <= b.y : a.x <= b.x) ? a : b;
    const TRIVERTEX& hi = &lo == &a ? b : a;
    RECTL r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
    double c0[3], c1[3];
    Color(lo, c0);
    Color(hi, c1);
    double span = vertical ? double(hi.y) - lo.y : double(hi.x) - lo.x;
    std::vector<ULONG> line;
    for (const RECTL& cr : clip) {
        RECTL p;
        if (!intersect(r, cr, &p)) continue;
        line.resize(static_cast<size_t>(p.right - p.left));
        for (LONG y = p.top; y < p.bottom; ++y) {
            for (LONG x = p.left; x < p.right; ++x) {
                double f = ((vertical ? y - lo.y : x - lo.x)) / span;
                double c[3];
                for (int i = 0; i < 3; ++i) c[i] = c0[i] + (c1[i] - c0[i]) * f;
                line[static_cast<size_t>(x - p.left)] = t.Pixel(c);
            }
            WriteRow(t.surf(), p.left, y, p.right - p.left, line.data());
        }
    }
}

// Twice the signed area of (a, b, p): positive when p lies right of a->b (y down).
long long Side(const TRIVERTEX& a, const TRIVERTEX& b, long long px, long long py) {
    return (static_cast<long long>(b.x) - a.x) * (py - a.y) -
           (static_cast<long long>(b.y) - a.y) * (px - a.x);
}

// An edge owns the points on it when it is a top edge or a left edge.
bool Owns(const TRIVERTEX& a, const TRIVERTEX& b) {
    long long dy = static_cast<long long>(b.y) - a.y, dx = static_cast<long long>(b.x) - a.x;
    return dy < 0 || (dy == 0 && dx > 0);
}

void FillTriangle(Target& t, const std::vector<RECTL>& clip, TRIVERTEX v0, TRIVERTEX v1, TRIVERTEX v2) {
    long long area = Side(v0, v1, v2.x, v2.y);
    if (area == 0) return;
    if (area < 0) {
        std::swap(v1, v2);
        area = -area;
    }
    RECTL box{std::min({v0.x, v1.x, v2.x}), std::min({v0.y, v1.y, v2.y}), std::max({v0.x, v1.x, v2.x}) + 1,
              std::max({v0.y, v1.y, v2.y}) + 1};
    double c0[3], c1[3], c2[3];
    Color(v0, c0);
    Color(v1, c1);
    Color(v2, c2);
    bool own0 = Owns(v1, v2), own1 = Owns(v2, v0), own2 = Owns(v0, v1);
    for (const RECTL& cr : clip) {
        RECTL p;
        if (!intersect(box, cr, &p)) continue;
        for (LONG y = p.top; y < p.bottom; ++y)
            for (LONG x = p.left; x < p.right; ++x) {
                long long w0 = Side(v1, v2, x, y), w1 = Side(v2, v0, x, y), w2 = Side(v0, v1, x, y);
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                if ((w0 == 0 && !own0) || (w1 == 0 && !own1) || (w2 == 0 && !own2)) continue;
                double c[3];
                for (int i = 0; i < 3; ++i) c[i] = (c0[i] * w0 + c1[i] * w1 + c2[i] * w2) / double(area);
                WritePixel(t.surf(), x, y, t.Pixel(c));
            }
    }
}

}  // namespace
}  // namespace render

using namespace render;

static BOOL GradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex,
                     PVOID pMesh, ULONG nMesh, RECTL* prclExtents, POINTL* /*pptlDitherOrg*/, ULONG ulMode) {
    Surf s;
    if (!SurfFromSurfobj(psoDest, &s) || pVertex == nullptr || pMesh == nullptr) return FALSE;
    if (ulMode != GRADIENT_FILL_RECT_H && ulMode != GRADIENT_FILL_RECT_V && ulMode != GRADIENT_FILL_TRIANGLE)
        return FALSE;
    for (ULONG i = 0; i < nVertex; ++i)
        if (!Sane(pVertex[i].x) || !Sane(pVertex[i].y)) return FALSE;
    if (prclExtents != nullptr && !Sane(*prclExtents)) return FALSE;
    RECTL bound{0, 0, s.cx, s.cy};
    if (prclExtents != nullptr && !intersect(bound, *prclExtents, &bound)) return TRUE;
    std::vector<RECTL> clip = clip_rects(pco, bound);
    Target t(s, pxlo, SurfacePalette(psoDest));
    // Every vertex index is checked before anything is drawn.
    if (ulMode == GRADIENT_FILL_TRIANGLE) {
        auto* tri = static_cast<GRADIENT_TRIANGLE*>(pMesh);
        for (ULONG i = 0; i < nMesh; ++i)
            if (tri[i].Vertex1 >= nVertex || tri[i].Vertex2 >= nVertex || tri[i].Vertex3 >= nVertex)
                return FALSE;
        for (ULONG i = 0; i < nMesh; ++i)
            FillTriangle(t, clip, pVertex[tri[i].Vertex1], pVertex[tri[i].Vertex2], pVertex[tri[i].Vertex3]);
    } else {
        auto* rect = static_cast<GRADIENT_RECT*>(pMesh);
        for (ULONG i = 0; i < nMesh; ++i)
            if (rect[i].UpperLeft >= nVertex || rect[i].LowerRight >= nVertex) return FALSE;
        for (ULONG i = 0; i < nMesh; ++i)
            FillRectMesh(t, clip, pVertex[rect[i].UpperLeft], pVertex[rect[i].LowerRight],
                         ulMode == GRADIENT_FILL_RECT_V);
    }
    Drawn(psoDest);
    return TRUE;
}

BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ* pxlo, TRIVERTEX* pVertex, ULONG nVertex, PVOID pMesh,
                     ULONG nMesh, RECTL* prclExtents, POINTL* pptlDitherOrg, ULONG ulMode) {
    render::Called("EngGradientFill", psoDest, nullptr, pco, pxlo, prclExtents, nullptr, nullptr, nullptr, 0);
    plat::gdi::EngineCall& c = render::Recorded();
    c.vertices = pVertex;
    c.vertex_count = nVertex;
    c.mesh_count = nMesh;
    c.mode = ulMode;
    return render::Answered(GradientFill(psoDest, pco, pxlo, pVertex, nVertex, pMesh, nMesh, prclExtents, pptlDitherOrg, ulMode));
}
