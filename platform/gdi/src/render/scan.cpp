/*
 * Paints filled figures row by row: edges become whole-pixel spans, which a BltWorker draws under
 * a prepared job. Callers need the figures to pass FixInRange first, since its limit keeps the
 * crossing arithmetic within 64 bits, and get the job from BrushJob, which leaves pointers to the
 * caller's surface view and pattern in it. FillFigures then sweeps downwards over edges sorted by
 * their top, keeps those that cross the current row, and cuts the spans between their crossings to
 * the clip rectangles.
 */
#include "scan.h"

#include "clip.h"
#include "clip_list.h"
#include "rop.h"

#include <algorithm>

namespace render {
namespace {

struct Edge {
    long long x0, y0, x1, y1;  // 28.4, y0 < y1
    int winding;               // +1 drawn downwards, -1 upwards
};

struct Crossing {
    LONG x;  // first pixel column right of the crossing
    int winding;
};

std::vector<Edge> Edges(const std::vector<Figure>& figures) {
    std::vector<Edge> edges;
    for (const Figure& f : figures) {
        size_t n = f.points.size();
        for (size_t i = 0; i < n; ++i) {
            POINTFIX a = f.points[i], b = f.points[(i + 1) % n];  // every figure is closed for filling
            // A level edge crosses no row, and its zero height would become a divisor in
            // FillFigures.
            if (a.y == b.y) continue;
            if (a.y < b.y)
                edges.push_back({a.x, a.y, b.x, b.y, 1});
            else
                edges.push_back({b.x, b.y, a.x, a.y, -1});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    return edges;
}

}  // namespace

bool FixInRange(const std::vector<Figure>& figures) {
    for (const Figure& f : figures)
        for (POINTFIX p : f.points)
            if (!WithinMagnitude(p.x, kMaxFix) || !WithinMagnitude(p.y, kMaxFix)) return false;
    return true;
}

bool BrushJob(SURFOBJ* pso, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, Surf* dst, BltJob* job, Pattern* pattern) {
    if (!SurfFromSurfobj(pso, dst)) return false;
    job->dst = dst;
    job->fore = job->back = MixToRop3(mix);
    // A rop that ignores the pattern leaves pbo unread, so such a mix works without a usable
    // brush.
    if (RopUsesPattern(job->fore)) {
        if (!pattern->Init(pbo, pptlBrushOrg, pso, job->dst->fmt)) return false;
        job->pattern = pattern;
    }
    return true;
}

void FillFigures(const std::vector<Figure>& figures, bool winding, const BltJob& job,
                 const std::vector<RECTL>& rects) {
    if (rects.empty()) return;
    RECTL bound = bounds_of(rects);
    std::vector<Edge> edges = Edges(figures);
    BltWorker worker(job);
    std::vector<const Edge*> active;
    std::vector<Crossing> row;
    size_t next = 0;
    using detail::CeilDiv;
    LONG yFirst =
        edges.empty() ? 0 : static_cast<LONG>(std::max<long long>(CeilDiv(edges[0].y0, 16), bound.top));
    for (LONG y = yFirst; y < bound.bottom; ++y) {
        long long fy = 16LL * y;
        while (next < edges.size() && edges[next].y0 <= fy) active.push_back(&edges[next++]);
        // The bottom end is exclusive: an edge from y 0 to 32 (28.4) counts on rows 0 and 1 but
        // not 2, so two edges meeting at a vertex on a row are not both counted.
        active.erase(std::remove_if(active.begin(), active.end(), [&](const Edge* e) { return e->y1 <= fy; }),
                     active.end());
        if (active.empty()) {
            if (next == edges.size()) break;
            continue;
        }
        row.clear();
        for (const Edge* e : active) {
            long long dy = e->y1 - e->y0;
            // The crossing is kept as a fraction over dy, so nothing is rounded before the one
            // division. For an edge from (0,0) to (16,32), row 1 has fy 16 and num 256; 256 / 512
            // rounds up to column 1.
            long long num = e->x0 * dy + (fy - e->y0) * (e->x1 - e->x0);
            row.push_back({static_cast<LONG>(CeilDiv(num, 16 * dy)), e->winding});
        }
        std::sort(row.begin(), row.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int sum = 0;
        for (size_t i = 0; i + 1 < row.size(); ++i) {
            sum += winding ? row[i].winding : 1;
            bool inside = winding ? sum != 0 : (sum & 1) != 0;
            if (!inside || row[i].x >= row[i + 1].x) continue;
            RECTL span{row[i].x, y, row[i + 1].x, y + 1};
            for (const RECTL& r : rects) {
                RECTL piece;
                if (intersect(span, r, &piece)) worker.Rect(piece);
            }
        }
    }
}

}  // namespace render
