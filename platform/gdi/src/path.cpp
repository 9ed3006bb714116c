// Path objects: records of lines and Bezier curves in 28.4 fixed point, their enumeration, bounds
// and the enumeration of their lines cut into runs of pixels by a clip region.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine.h"
#include "plat/gdi.h"

using plat::gdi::detail::Path;
using plat::gdi::detail::PathRecord;
using plat::gdi::detail::report;

namespace {

constexpr LONG kMaxLinePixels = 1 << 20;
constexpr int kBezierSegments = 16;

plat::gdi::detail::Registry<Path> g_paths;
void start_state() { g_paths.clear(); }
plat::gdi::detail::ResetHook hook(start_state);

LONG to_pixel(FIX v) { return (v + 8) >> 4; }

POINTFIX bezier_point(const POINTFIX p[4], int i, int n) {
    const double t = double(i) / n, u = 1 - t;
    const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    return {FIX(std::lround(a * p[0].x + b * p[1].x + c * p[2].x + d * p[3].x)),
            FIX(std::lround(a * p[0].y + b * p[1].y + c * p[2].y + d * p[3].y))};
}

// Style units counted along a line: whole units in the high word, the remainder in the low one.
LONG style_state(ULONG units, LONG den) {
    if (den <= 0) den = 1;
    return LONG((units / ULONG(den)) << 16 | (units % ULONG(den)));
}

struct Segment {
    POINTFIX a, b;
    bool reset_style;
};

// The path as straight segments: Beziers are flattened, closed figures get their closing segment.
std::vector<Segment> segments_of(const Path& path) {
    std::vector<Segment> out;
    POINTFIX start{}, cur{};
    bool reset = false;
    for (auto& rec : path.records) {
        size_t i = 0;
        if (rec.flags & PD_BEGINSUBPATH) {
            if (rec.points.empty()) continue;
            start = cur = rec.points[0];
            i = 1;
            reset = true;
        }
        if (rec.flags & PD_RESETSTYLE) reset = true;
        if (rec.flags & PD_BEZIERS) {
            for (; i + 3 <= rec.points.size(); i += 3) {
                POINTFIX ctl[4] = {cur, rec.points[i], rec.points[i + 1], rec.points[i + 2]};
                POINTFIX prev = cur;
                for (int k = 1; k <= kBezierSegments; ++k) {
                    POINTFIX p = k == kBezierSegments ? ctl[3] : bezier_point(ctl, k, kBezierSegments);
                    out.push_back({prev, p, reset});
                    reset = false;
                    prev = p;
                }
                cur = ctl[3];
            }
        } else {
            for (; i < rec.points.size(); ++i) {
                out.push_back({cur, rec.points[i], reset});
                reset = false;
                cur = rec.points[i];
            }
        }
        if ((rec.flags & PD_CLOSEFIGURE) && (cur.x != start.x || cur.y != start.y)) {
            out.push_back({cur, start, reset});
            reset = false;
            cur = start;
        }
    }
    return out;
}

bool inside(const std::vector<RECTL>& rects, LONG x, LONG y) {
    for (auto& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

}  // namespace

namespace plat::gdi::detail {

Path* path_of(PATHOBJ* ppo) { return g_paths.find(ppo); }
void path_register(Path* p) { g_paths.add(p); }
void path_unregister(Path* p) { g_paths.remove(p); }

void path_update(Path* path) {
    FLONG fl = PO_ALL_INTEGERS;
    ULONG curves = 0;
    for (auto& rec : path->records) {
        size_t segments = rec.points.size() - ((rec.flags & PD_BEGINSUBPATH) && !rec.points.empty() ? 1 : 0);
        if (rec.flags & PD_BEZIERS) {
            fl |= PO_BEZIERS;
            curves += static_cast<ULONG>(segments / 3);
        } else {
            curves += static_cast<ULONG>(segments);
        }
        for (auto& p : rec.points)
            if ((p.x & 15) || (p.y & 15)) fl &= ~FLONG(PO_ALL_INTEGERS);
    }
    path->po.fl = fl;
    path->po.cCurves = curves;
}

}  // namespace plat::gdi::detail

namespace plat::gdi {

Path::Path() : p_(std::make_unique<detail::Path>()) { detail::path_register(p_.get()); }
Path::~Path() {
    if (p_) detail::path_unregister(p_.get());
}
Path::Path(Path&&) noexcept = default;

void Path::end_subpath() {
    if (open_ && !p_->records.empty()) p_->records.back().flags |= PD_ENDSUBPATH;
    open_ = false;
}

Path& Path::move_to(FIX x, FIX y) {
    end_subpath();
    p_->records.push_back({PD_BEGINSUBPATH, {{x, y}}});
    open_ = true;
    return *this;
}

Path& Path::line_to(FIX x, FIX y) {
    if (!open_) {
        report("Path::line_to without move_to");
        return *this;
    }
    auto& last = p_->records.back();
    const bool only_start = (last.flags & PD_BEGINSUBPATH) && last.points.size() == 1;
    if ((last.flags & PD_BEZIERS) && !only_start)
        p_->records.push_back({0, {}});
    else
        last.flags &= ~FLONG(PD_BEZIERS);
    p_->records.back().points.push_back({x, y});
    return *this;
}

Path& Path::bezier_to(FIX x1, FIX y1, FIX x2, FIX y2, FIX x3, FIX y3) {
    if (!open_) {
        report("Path::bezier_to without move_to");
        return *this;
    }
    auto& last = p_->records.back();
    const bool only_start = (last.flags & PD_BEGINSUBPATH) && last.points.size() == 1;
    if (!(last.flags & PD_BEZIERS) && !only_start) p_->records.push_back({0, {}});
    auto& rec = p_->records.back();
    rec.flags |= PD_BEZIERS;
    rec.points.insert(rec.points.end(), {{x1, y1}, {x2, y2}, {x3, y3}});
    return *this;
}

Path& Path::close() {
    if (open_) p_->records.back().flags |= PD_CLOSEFIGURE;
    end_subpath();
    return *this;
}

PATHOBJ* Path::get() {
    end_subpath();
    detail::path_update(p_.get());
    return &p_->po;
}

}  // namespace plat::gdi

extern "C" {

VOID APIENTRY PATHOBJ_vEnumStart(PATHOBJ* ppo) {
    if (Path* p = plat::gdi::detail::path_of(ppo))
        p->next = 0;
    else
        report("PATHOBJ_vEnumStart: not an engine path");
}

BOOL APIENTRY PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
    Path* p = plat::gdi::detail::path_of(ppo);
    if (!p || !ppd) {
        report("PATHOBJ_bEnum: not an engine path or no record");
        return FALSE;
    }
    if (p->next >= p->records.size()) {
        *ppd = {0, 0, nullptr};
        return FALSE;
    }
    PathRecord& rec = p->records[p->next++];
    ppd->flags = rec.flags;
    ppd->count = static_cast<ULONG>(rec.points.size());
    ppd->pptfx = rec.points.data();
    return p->next < p->records.size();
}

VOID APIENTRY PATHOBJ_vGetBounds(PATHOBJ* ppo, PRECTFX prectfx) {
    Path* p = plat::gdi::detail::path_of(ppo);
    if (!p || !prectfx) {
        report("PATHOBJ_vGetBounds: not an engine path or no rectangle");
        return;
    }
    bool first = true;
    RECTFX b{0, 0, 0, 0};
    for (auto& rec : p->records)
        for (auto& pt : rec.points) {
            if (first) {
                b = {pt.x, pt.y, pt.x, pt.y};
                first = false;
            }
            b.xLeft = std::min(b.xLeft, pt.x), b.yTop = std::min(b.yTop, pt.y);
            b.xRight = std::max(b.xRight, pt.x), b.yBottom = std::max(b.yBottom, pt.y);
        }
    *prectfx = b;
}

VOID APIENTRY PATHOBJ_vEnumStartClipLines(PATHOBJ* ppo, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla) {
    Path* p = plat::gdi::detail::path_of(ppo);
    if (!p) {
        report("PATHOBJ_vEnumStartClipLines: not an engine path");
        return;
    }
    p->lines.clear();
    p->runs.clear();
    p->line = p->run = 0;

    LONG xstep = 1, ystep = 1, den = 1;
    if (pso)
        if (auto* device = plat::gdi::detail::device_from(pso->hdev)) {
            xstep = device->gdiinfo.xStyleStep, ystep = device->gdiinfo.yStyleStep;
            den = device->gdiinfo.denStyleStep;
        }
    const bool styled = pla && (pla->fl & LA_STYLED);
    const ULONG style_start = styled ? ULONG(pla->elStyleState.l) : 0;
    ULONG units = 0;

    const bool unclipped = !pco || pco->iDComplexity == DC_TRIVIAL;
    std::vector<RECTL> rects;
    if (!unclipped) rects = plat::gdi::detail::clip_rects(pco, {LONG(0x80000000), LONG(0x80000000), 0x7FFFFFFF, 0x7FFFFFFF});

    for (auto& seg : segments_of(*p)) {
        if (seg.reset_style) units = 0;
        const LONG x0 = to_pixel(seg.a.x), y0 = to_pixel(seg.a.y);
        const LONG x1 = to_pixel(seg.b.x), y1 = to_pixel(seg.b.y);
        const LONG dx = std::labs(x1 - x0), dy = std::labs(y1 - y0);
        const LONG n = std::max(dx, dy);  // the last pixel belongs to the next line
        if (n == 0) continue;
        if (n > kMaxLinePixels) {
            report("PATHOBJ_vEnumStartClipLines: line too long");
            continue;
        }
        const LONG sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
        const bool xmajor = dx >= dy;
        std::vector<RUN> runs;
        if (unclipped) {
            runs.push_back({0, n - 1});
        } else {
            LONG open = -1;
            for (LONG i = 0; i < n; ++i) {
                const LONG minor = LONG((2 * int64_t(i) * (xmajor ? dy : dx) + n) / (2 * int64_t(n)));
                const LONG x = xmajor ? x0 + sx * i : x0 + sx * minor;
                const LONG y = xmajor ? y0 + sy * minor : y0 + sy * i;
                if (inside(rects, x, y)) {
                    if (open < 0) open = i;
                } else if (open >= 0) {
                    runs.push_back({open, i - 1});
                    open = -1;
                }
            }
            if (open >= 0) runs.push_back({open, n - 1});
        }
        if (!runs.empty()) {
            CLIPLINE cl{};
            cl.ptfxA = seg.a;
            cl.ptfxB = seg.b;
            cl.lStyleState = styled ? style_state(style_start + units, den) : 0;
            p->lines.push_back(cl);
            p->runs.push_back(std::move(runs));
        }
        units += ULONG(n) * ULONG(xmajor ? xstep : ystep);
    }
}

BOOL APIENTRY PATHOBJ_bEnumClipLines(PATHOBJ* ppo, ULONG cb, CLIPLINE* pcl) {
    Path* p = plat::gdi::detail::path_of(ppo);
    if (!p || !pcl || cb < sizeof(CLIPLINE)) {
        report("PATHOBJ_bEnumClipLines: not an engine path or buffer too small");
        return FALSE;
    }
    if (p->line >= p->lines.size()) {
        pcl->c = 0;
        return FALSE;
    }
    const size_t room = (cb - offsetof(CLIPLINE, arun)) / sizeof(RUN);
    *pcl = p->lines[p->line];
    const auto& runs = p->runs[p->line];
    const size_t count = std::min(room, runs.size() - p->run);
    for (size_t i = 0; i < count; ++i) pcl->arun[i] = runs[p->run + i];
    pcl->c = static_cast<ULONG>(count);
    p->run += count;
    if (p->run >= runs.size()) {
        ++p->line;
        p->run = 0;
    }
    return p->line < p->lines.size();
}
}
