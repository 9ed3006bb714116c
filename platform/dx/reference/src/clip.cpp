// Clipping of transformed points, lines and triangles in clip space: to the near and far planes
// (0 <= z <= w), to the enabled user planes, and to a guard band around the viewport, then projection
// to the viewport. Pixels of every primitive stay inside the viewport: screen-space vertices are not
// clipped, their pixels are scissored to it.
#include <algorithm>
#include <cmath>

#include "internal.h"

namespace plat::dx::reference {

namespace {
constexpr int kFrustumPlanes = 6;  // near, far, then the guard band's left, right, top and bottom

Rasterizer::Vertex lerp(const Rasterizer::Vertex& a, const Rasterizer::Vertex& b, float t) {
    Rasterizer::Vertex v = a;
    for (int i = 0; i < 4; ++i) v.clip[i] = a.clip[i] + (b.clip[i] - a.clip[i]) * t;
    for (int i = 0; i < kAttributes; ++i) v.a[i] = a.a[i] + (b.a[i] - a.a[i]) * t;
    for (int i = 0; i < kUserPlanes; ++i) v.user[i] = a.user[i] + (b.user[i] - a.user[i]) * t;
    return v;
}

// Flat shading keeps the provoking vertex's colours on every vertex clipping makes (the fog, in the
// specular alpha, is still interpolated).
void keep_flat_colours(Rasterizer::Vertex& v, const Rasterizer::Vertex& provoking) {
    std::copy(provoking.a, provoking.a + 7, v.a);
}
}  // namespace

uint32_t Rasterizer::clip_planes() const {
    if (!rs_[D3DRS_CLIPPING]) return 0;
    return ((1u << kFrustumPlanes) - 1) | (rs_[D3DRS_CLIPPLANEENABLE] & 0x3F) << kFrustumPlanes;
}

// Inside where it is not negative.
float Rasterizer::distance(const Vertex& v, int plane) const {
    // The guard band keeps projected vertices well inside the rasterizer's range; the scissor to the
    // viewport does the visible clipping at the sides.
    const float guard = std::max(1.0f, 8192.0f / float(std::max({viewport_.dwWidth, viewport_.dwHeight, DWORD(1)})));
    const float x = v.clip[0], y = v.clip[1], z = v.clip[2], w = v.clip[3];
    switch (plane) {
    case 0: return breaks.near_plane ? z + w : z;
    case 1: return w - z;
    case 2: return guard * w + x;
    case 3: return guard * w - x;
    case 4: return guard * w + y;
    case 5: return guard * w - y;
    default: return v.user[plane - kFrustumPlanes];
    }
}

void Rasterizer::project(Vertex& v) const {
    const float w = v.clip[3];
    v.rhw = 1 / w;
    v.x = float(viewport_.dwX) + (1 + v.clip[0] / w) * float(viewport_.dwWidth) / 2;
    v.y = float(viewport_.dwY) + (1 - v.clip[1] / w) * float(viewport_.dwHeight) / 2;
    v.z = min_z_ + v.clip[2] / w * (max_z_ - min_z_);
    v.homogeneous = false;
}

namespace {
// The part of the target the viewport covers.
template <typename Rect>
Rect bounds(const Image& target, const D3DHAL_DP2VIEWPORTINFO& viewport) {
    const int w = int(std::min<uint32_t>(target.width, INT32_MAX)), h = int(std::min<uint32_t>(target.height, INT32_MAX));
    const auto clamp = [](int64_t v, int hi) { return int(std::clamp<int64_t>(v, 0, hi)); };
    return Rect{clamp(viewport.dwX, w), clamp(viewport.dwY, h), clamp(int64_t(viewport.dwX) + viewport.dwWidth, w),
                clamp(int64_t(viewport.dwY) + viewport.dwHeight, h)};
}
}  // namespace

void Rasterizer::clip_point(Vertex p) {
    if (!p.homogeneous) {
        scissor_ = bounds<Rect>(target_, viewport_);
        point(p);
        return;
    }
    const uint32_t planes = clip_planes();
    for (int i = 0; i < kFrustumPlanes + kUserPlanes; ++i)
        if (planes >> i & 1 && !(distance(p, i) >= 0)) return;
    project(p);
    scissor_ = bounds<Rect>(target_, viewport_);
    point(p);
}

void Rasterizer::clip_line(Vertex a, Vertex b) {
    if (!a.homogeneous) {
        scissor_ = bounds<Rect>(target_, viewport_);
        line(a, b);
        return;
    }
    const uint32_t planes = clip_planes();
    float t0 = 0, t1 = 1;
    for (int i = 0; i < kFrustumPlanes + kUserPlanes; ++i) {
        if (!(planes >> i & 1)) continue;
        const float da = distance(a, i), db = distance(b, i);
        if (!(da >= 0) && !(db >= 0)) return;
        if (da < 0) t0 = std::max(t0, da / (da - db));
        else if (db < 0) t1 = std::min(t1, da / (da - db));
        if (t0 > t1) return;
    }
    Vertex from = t0 > 0 ? lerp(a, b, t0) : a, to = t1 < 1 ? lerp(a, b, t1) : b;
    if (rs_[D3DRS_SHADEMODE] == D3DSHADE_FLAT) keep_flat_colours(from, a);
    project(from), project(to);
    scissor_ = bounds<Rect>(target_, viewport_);
    line(from, to);
}

// Sutherland-Hodgman, plane by plane. Each vertex of the polygon remembers whether the edge that starts
// at it lies on one of the triangle's own edges (a wire frame draws only those) and whether it is one of
// the triangle's vertices (a point fill draws only those).
void Rasterizer::clip_triangle(const Vertex& a, const Vertex& b, const Vertex& c) {
    if (!a.homogeneous) {
        scissor_ = bounds<Rect>(target_, viewport_);
        triangle(a, b, c);
        return;
    }
    const uint32_t planes = clip_planes();
    uint32_t any_out = 0, all_out = planes;
    for (const Vertex* v : {&a, &b, &c})
        for (int i = 0; i < kFrustumPlanes + kUserPlanes; ++i) {
            if (!(planes >> i & 1)) continue;
            const bool out = !(distance(*v, i) >= 0);
            if (out) any_out |= 1u << i;
            else all_out &= ~(1u << i);
        }
    if (all_out) return;
    std::vector<Vertex> p{a, b, c};
    std::vector<bool> edges{(edge_flags_ & 1) != 0, (edge_flags_ & 2) != 0, (edge_flags_ & 4) != 0}, original(3, true);
    for (int i = 0; i < kFrustumPlanes + kUserPlanes && p.size() >= 3; ++i) {
        if (!(any_out >> i & 1)) continue;
        std::vector<Vertex> q;
        std::vector<bool> q_edges, q_original;
        for (size_t k = 0; k < p.size(); ++k) {
            const Vertex& cur = p[k];
            const Vertex& next = p[(k + 1) % p.size()];
            const float dc = distance(cur, i), dn = distance(next, i);
            const bool cur_in = dc >= 0, next_in = dn >= 0;
            if (cur_in) {
                q.push_back(cur), q_edges.push_back(edges[k]), q_original.push_back(original[k]);
                // Leaving: the new vertex starts an edge along the plane, which no wire frame draws.
                if (!next_in) q.push_back(lerp(cur, next, dc / (dc - dn))), q_edges.push_back(false), q_original.push_back(false);
            } else if (next_in) {
                q.push_back(lerp(cur, next, dc / (dc - dn))), q_edges.push_back(edges[k]), q_original.push_back(false);
            }
        }
        p.swap(q), edges.swap(q_edges), original.swap(q_original);
    }
    if (p.size() < 3) return;
    polygon(p, edges, original, a);
}

void Rasterizer::polygon(std::vector<Vertex>& p, std::vector<bool>& edges, std::vector<bool>& original,
                         const Vertex& provoking) {
    const bool flat = rs_[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    for (Vertex& v : p) {
        if (flat) keep_flat_colours(v, provoking);
        project(v);
    }
    scissor_ = bounds<Rect>(target_, viewport_);
    const size_t n = p.size();
    const DWORD fill = rs_[D3DRS_FILLMODE];
    if (fill != D3DFILL_WIREFRAME && fill != D3DFILL_POINT) {
        for (size_t i = 1; i + 1 < n; ++i) triangle(p[0], p[i], p[i + 1]);
        return;
    }
    for (const Vertex& v : p)
        if (!drawable(v)) return;
    int64_t area = 0;
    for (size_t i = 1; i + 1 < n; ++i) area += snapped_area(p[0], p[i], p[i + 1]);
    if (area == 0 || culled(rs_[D3DRS_CULLMODE], area)) return;
    for (size_t i = 0; i < n; ++i) {
        if (fill == D3DFILL_WIREFRAME && edges[i]) line(p[i], p[(i + 1) % n]);
        if (fill == D3DFILL_POINT && original[i]) point(p[i]);
    }
}

}  // namespace plat::dx::reference
