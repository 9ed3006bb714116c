/*
 * Turns pen strokes into polygons to be filled. WidenFigures checks the pen, converts each figure
 * from 1/16 pixel units to doubles and drops repeated points. Dashes cuts the line up if the pen
 * is styled, and StrokeLine emits a body for each segment plus joins and caps. All polygons pass
 * through Outline, which gives them one winding direction and appends them, back in fixed point,
 * to the caller's vector.
 */
#include "geometric.h"

#include <algorithm>
#include <cmath>

namespace render {
namespace {

struct Pt {
    double x, y;
};

// FIX counts sixteenths of a pixel: 24 becomes 1.5.
Pt Of(POINTFIX p) {
    return {p.x / 16.0, p.y / 16.0};
}
Pt operator+(Pt a, Pt b) {
    return {a.x + b.x, a.y + b.y};
}
Pt operator-(Pt a, Pt b) {
    return {a.x - b.x, a.y - b.y};
}
Pt operator*(Pt a, double k) {
    return {a.x * k, a.y * k};
}
double Length(Pt a) {
    return std::hypot(a.x, a.y);
}

class Outline {
public:
    explicit Outline(std::vector<Figure>* out) : out_(out) {}

    // Adds a polygon turned so that all polygons wind the same way (their union under the winding
    // rule is the stroke).
    void Polygon(std::vector<Pt> pts) {
        // The shoelace sum is twice the signed area: the unit square (0,0), (1,0), (1,1), (0,1)
        // gives 2. A negative sum means the other direction, and two overlapping pieces of
        // opposite direction would cancel to zero and leave a hole.
        double area = 0;
        for (size_t i = 0; i < pts.size(); ++i) {
            const Pt& a = pts[i];
            const Pt& b = pts[(i + 1) % pts.size()];
            area += a.x * b.y - b.x * a.y;
        }
        if (area == 0) return;
        if (area < 0) std::reverse(pts.begin(), pts.end());
        Figure f;
        f.closed = true;
        for (const Pt& p : pts)
            f.points.push_back(
                POINTFIX{static_cast<FIX>(std::lround(p.x * 16)), static_cast<FIX>(std::lround(p.y * 16))});
        out_->push_back(std::move(f));
    }

    void Disc(Pt c, double r) {
        // About one corner per 1.5 pixels of circumference, from 8 to 128: a radius of 10 gives
        // 62.8 / 1.5, so 42 corners.
        int n = std::clamp(static_cast<int>(std::ceil(2 * M_PI * r / 1.5)), 8, 128);
        std::vector<Pt> pts;
        for (int i = 0; i < n; ++i)
            pts.push_back({c.x + r * std::cos(2 * M_PI * i / n), c.y + r * std::sin(2 * M_PI * i / n)});
        Polygon(std::move(pts));
    }

private:
    std::vector<Figure>* out_;
};

// A cap other than round or square ends the line flush at its end point, and a join other than
// round or miter is bevelled.
struct Pen {
    double half;
    ULONG join, cap;
    double miter;  // the longest miter, in half widths
};

// One open or closed polyline of distinct points.
void StrokeLine(const std::vector<Pt>& pts, bool closed, const Pen& pen, Outline& out) {
    // Needs at least one point: with none, n - 1 would wrap round.
    size_t n = pts.size();
    if (n == 1) {
        // A dot: only round and square caps give it a body.
        if (pen.cap == ENDCAP_ROUND) out.Disc(pts[0], pen.half);
        if (pen.cap == ENDCAP_SQUARE) {
            double h = pen.half;
            out.Polygon({{pts[0].x - h, pts[0].y - h},
                         {pts[0].x + h, pts[0].y - h},
                         {pts[0].x + h, pts[0].y + h},
                         {pts[0].x - h, pts[0].y + h}});
        }
        return;
    }
    // A closed line has one more segment, from the last point back to the first.
    size_t segments = closed ? n : n - 1;
    for (size_t i = 0; i < segments; ++i) {
        Pt a = pts[i], b = pts[(i + 1) % n];
        // Neighbouring points have to differ, as a zero length would leave no direction to divide
        // out.
        Pt d = (b - a) * (1 / Length(b - a));
        // The direction turned by 90 degrees and scaled: (1, 0) with a half width of 2 gives (0,
        // 2), so the body reaches 2 pixels to either side.
        Pt nrm{-d.y * pen.half, d.x * pen.half};
        if (!closed && pen.cap == ENDCAP_SQUARE) {
            // A square cap is the end segment made longer by half the width; a lone segment grows
            // at both ends.
            if (i == 0) a = a - d * pen.half;
            if (i + 1 == segments) b = b + d * pen.half;
        }
        out.Polygon({a + nrm, b + nrm, b - nrm, a - nrm});
    }
    if (!closed && pen.cap == ENDCAP_ROUND) {
        out.Disc(pts[0], pen.half);
        out.Disc(pts[n - 1], pen.half);
    }
    // Joins at the inner points, and at every point of a closed line.
    for (size_t i = closed ? 0 : 1; i < (closed ? n : n - 1); ++i) {
        Pt p = pts[i], prev = pts[(i + n - 1) % n], next = pts[(i + 1) % n];
        if (pen.join == JOIN_ROUND) {
            out.Disc(p, pen.half);
            continue;
        }
        Pt d1 = (p - prev) * (1 / Length(p - prev)), d2 = (next - p) * (1 / Length(next - p));
        Pt n1{-d1.y * pen.half, d1.x * pen.half}, n2{-d2.y * pen.half, d2.x * pen.half};
        // Both sides; the inner one lies inside the segment bodies anyway.
        for (double s : {1.0, -1.0}) {
            Pt e1 = p + n1 * s, e2 = p + n2 * s;
            // The cosine of half the turning angle, from the dot product of the unit directions. A
            // right-angled turn gives 0.707 and a miter of 1.414 half widths, allowed if the limit
            // is at least that. The max keeps rounding from putting a negative number under the
            // root.
            double cosHalf = std::sqrt(std::max(0.0, (1 + d1.x * d2.x + d1.y * d2.y) / 2));
            if (pen.join == JOIN_MITER && cosHalf > 1e-9 && 1 / cosHalf <= pen.miter) {
                Pt bis = (n1 + n2) * s;
                double len = Length(bis);
                if (len > 1e-12) {
                    // The tip lies on the bisector, half / cosHalf from the corner: 2.83 pixels
                    // for a half width of 2 at a right angle.
                    Pt tip = p + bis * (pen.half / cosHalf / len);
                    out.Polygon({p, e1, tip, e2});
                    continue;
                }
            }
            // The bevel, which also replaces a miter over the limit. On a straight run e1 equals
            // e2, and Polygon drops the empty triangle.
            out.Polygon({p, e1, e2});
        }
    }
}

// Splits a polyline into its dashes.
std::vector<std::vector<Pt>> Dashes(const std::vector<Pt>& pts, bool closed, const std::vector<double>& style,
                                    bool startGap, double offset) {
    // The period must be positive for fmod and the walk below; WidenFigures rejects a style whose
    // sum is not.
    double period = 0;
    for (double v : style) period += v;
    std::vector<std::vector<Pt>> pieces;
    size_t i = 0;
    double pos = std::isfinite(offset) ? std::fmod(offset, period) : 0;
    if (pos < 0) pos += period;
    // Finds the style entry in which the line starts. With lengths 4 and 2, an offset of 5 passes
    // the 4 and lands 1 into the gap, leaving 1; an offset of -1 becomes 5 as well.
    while (pos >= style[i]) {
        pos -= style[i];
        i = (i + 1) % style.size();
    }
    bool on = ((i & 1) == 0) != startGap;
    double left = style[i] - pos;
    std::vector<Pt> cur;
    if (on) cur.push_back(pts[0]);
    size_t n = pts.size(), segments = closed ? n : n - 1;
    for (size_t s = 0; s < segments; ++s) {
        Pt a = pts[s], b = pts[(s + 1) % n];
        double len = Length(b - a), done = 0;
        while (len - done > left) {
            done += left;
            Pt at = a + (b - a) * (done / len);
            if (on) {
                cur.push_back(at);
                pieces.push_back(std::move(cur));
                cur.clear();
            } else {
                cur = {at};
            }
            on = !on;
            i = (i + 1) % style.size();
            left = style[i];
        }
        // What remains of the entry carries over to the next segment, so the pattern does not
        // restart at corners and a dash can bend round one.
        left -= len - done;
        if (on) cur.push_back(b);
    }
    if (on && cur.size() > 1) pieces.push_back(std::move(cur));
    return pieces;
}

}  // namespace

bool WidenFigures(const std::vector<Figure>& figures, const LINEATTRS& la, std::vector<Figure>* out) {
    double width = la.elWidth.e;
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(width > 0) || !std::isfinite(width)) return false;
    Pen pen{width / 2, la.iJoin, la.iEndCap, la.eMiterLimit > 1 ? la.eMiterLimit : 1};
    std::vector<double> style;
    if ((la.fl & LA_STYLED) != 0 && la.pstyle != nullptr) {
        double sum = 0;
        for (ULONG i = 0; i < la.cstyle; ++i) {
            double v = la.pstyle[i].e;
            // An unusable length counts as 0 but keeps its place, so the later entries do not swap
            // between dash and gap.
            style.push_back(std::isfinite(v) && v > 0 ? v : 0);
            sum += style.back();
        }
        if (!(sum > 0)) return false;
    }
    Outline outline(out);
    for (const Figure& f : figures) {
        std::vector<Pt> pts;
        for (POINTFIX p : f.points)
            if (pts.empty() || Length(Of(p) - pts.back()) > 1e-9) pts.push_back(Of(p));
        // A closed figure may repeat its first point at the end, which would make the closing
        // segment zero long.
        if (f.closed && pts.size() > 1 && Length(pts.front() - pts.back()) <= 1e-9) pts.pop_back();
        if (pts.empty()) continue;
        // Two points cannot enclose anything, so they are stroked as an open line and get caps.
        if (style.empty() || pts.size() == 1) {
            StrokeLine(pts, f.closed && pts.size() > 2, pen, outline);
            continue;
        }
        for (const std::vector<Pt>& dash :
             Dashes(pts, f.closed, style, (la.fl & LA_STARTGAP) != 0, la.elStyleState.e))
            StrokeLine(dash, false, pen, outline);
    }
    return true;
}

}  // namespace render
