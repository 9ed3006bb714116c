/*
 * Turns a GDI path into figures of straight segments. Records are read in order, and one with
 * points either opens a new figure or extends the last, so a subpath split over several records
 * ends up in one point list. Curve pieces go into that same list, starting from its last point.
 */
#include "path.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace {

// Splits a cubic Bézier into straight pieces about two pixels long.
void Flatten(POINTFIX p0, POINTFIX p1, POINTFIX p2, POINTFIX p3, std::vector<POINTFIX>* out) {
    auto dist = [](POINTFIX a, POINTFIX b) {
        return std::hypot(double(b.x) - a.x, double(b.y) - a.y) / 16.0;
    };
    double len = dist(p0, p1) + dist(p1, p2) + dist(p2, p3);
    // Lengths are in pixels here (28.4 units over 16): a control polygon of 20 pixels gives 20 / 2
    // + 1 = 11 pieces, one of length zero still gives 1.
    int n = std::clamp(static_cast<int>(len / 2.0) + 1, 1, 256);
    for (int i = 1; i <= n; ++i) {
        double t = double(i) / n, u = 1.0 - t;
        double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        double x = a * p0.x + b * p1.x + c * p2.x + d * p3.x;
        double y = a * p0.y + b * p1.y + c * p2.y + d * p3.y;
        out->push_back(i == n ? p3
                              : POINTFIX{static_cast<FIX>(std::lround(x)), static_cast<FIX>(std::lround(y))});
    }
}

}  // namespace

std::vector<Figure> Figures(PATHOBJ* ppo) {
    std::vector<Figure> figures;
    if (ppo == nullptr) return figures;
    PATHOBJ_vEnumStart(ppo);
    PATHDATA pd;
    BOOL more;
    do {
        pd = PATHDATA{};
        more = PATHOBJ_bEnum(ppo, &pd);
        if (pd.count == 0 || pd.pptfx == nullptr) continue;
        ULONG i = 0;
        // The first record with points opens a figure even without PD_BEGINSUBPATH, since back()
        // below needs one.
        if ((pd.flags & PD_BEGINSUBPATH) != 0 || figures.empty()) {
            figures.emplace_back();
            figures.back().points.push_back(pd.pptfx[0]);
            i = 1;
        }
        Figure& f = figures.back();
        if ((pd.flags & PD_RESETSTYLE) != 0) f.styleResets.push_back(f.points.size() - 1);
        if ((pd.flags & PD_BEZIERS) != 0) {
            for (; i + 2 < pd.count; i += 3)
                Flatten(f.points.back(), pd.pptfx[i], pd.pptfx[i + 1], pd.pptfx[i + 2], &f.points);
        } else {
            for (; i < pd.count; ++i) f.points.push_back(pd.pptfx[i]);
        }
        if ((pd.flags & PD_ENDSUBPATH) != 0 && (pd.flags & PD_CLOSEFIGURE) != 0) f.closed = true;
    } while (more);
    return figures;
}

}  // namespace render
