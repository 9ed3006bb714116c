/*
 * Turns packed model-space vertex words into lit, fogged clip-space vertices, cuts primitives
 * against planes and maps the survivors to the viewport. Host writes fill the vector and scalar
 * memory through self-advancing indices; vertex() then takes matrices, lights and fog terms from
 * that memory and the modes from the register window, so both have to be loaded before a vertex is
 * processed. Clipping works on the output of vertex() and belongs before project(), since
 * attributes can be interpolated linearly only while w has not been divided out. view() gives the
 * pixel and depth limits that triangle clipping does not cut to.
 */
#include "tcl3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::cordix {

namespace {

constexpr uint32_t kVectorIndex = 0x880 * 4, kVectorData = 0x881 * 4, kScalarIndex = 0x882 * 4;
constexpr uint32_t kMaterial = 0x884 * 4, kPower = 0x894 * 4, kControl = 0x899 * 4, kLighting = 0x89B * 4,
                   kViewport = 0x766 * 4, kOutput = 0x895 * 4, kTexGen = 0x89A * 4;
// Indexed by coordinate set. The same three-component bits are tested in the input vertex format
// and in the output format register, so a change here affects both parsing and projection.
constexpr uint32_t kSet2[3] = {0x80, 0x100, 0x400}, kSet3[3] = {0x4000, 0x200, 0x800};
constexpr uint32_t kTween = 0x18000000, kNormal2 = 0x40000000;
constexpr uint32_t kPipeline = 0x70E * 4, kUnit = 0x715 * 4, kCubeMap = 1u << 30, kVolumeMode = 1u << 29;

// Whether a unit that is on reads set u as a cube map: the set is then a direction, not projected.
bool cube_set(const RegisterWindow& regs, uint32_t u) {
    const uint32_t pipe = regs.peek(kPipeline);
    for (uint32_t n = 0; n < 3; ++n) {
        const uint32_t format = regs.peek(kUnit + 24 * n + 4);
        // Unit n is on at pipeline bit 4 + n, and its format names the set it reads in bits 25-24.
        // A unit naming set 3 matches no u, because callers pass 0 to 2.
        if ((pipe & (0x10u << n)) && (format & kCubeMap) && ((format >> 24) & 3) == u) return true;
    }
    return false;
}

// In volume mode the set unit 0 reads holds the volume's s and t (its depth goes through set 2): it
// is not projected either.
bool volume_set(const RegisterWindow& regs, uint32_t u) {
    const uint32_t pipe = regs.peek(kPipeline);
    return (pipe & kVolumeMode) && (pipe & 0x10) && ((regs.peek(kUnit + 4) >> 24) & 3) == u;
}

float as_float(uint32_t w) {
    float f;
    // Copying the bytes reinterprets the register word as a float without breaking the aliasing
    // rules a pointer cast would.
    std::memcpy(&f, &w, sizeof f);
    return f;
}

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void normalise(double* v) {
    const double l = std::sqrt(dot3(v, v));
    // A zero vector stays zero instead of becoming NaN, so later dot products with it give 0.
    if (l > 0)
        for (int k = 0; k < 3; ++k) v[k] /= l;
}

}  // namespace

void unpack_colour(uint32_t c, double* out) {
    out[0] = double((c >> 16) & 0xFF) / 255, out[1] = double((c >> 8) & 0xFF) / 255, out[2] = double(c & 0xFF) / 255;
    out[3] = double(c >> 24) / 255;
}

bool colours_known(uint32_t format) {
    // Each pair of float bits has to be wholly set or wholly clear, and the float form excludes
    // the packed bit. For example 0x8 (packed) and 0x6 (floats) pass, while 0x2 and 0xE do not.
    const uint32_t d = format & 0x6, s = format & 0x30;
    return (d == 0 || (d == 0x6 && !(format & 0x8))) && (s == 0 || (s == 0x30 && !(format & 0x40)));
}

size_t colour_words(uint32_t format) {
    return ((format >> 3) & 1) + ((format >> 6) & 1) + ((format & 0x6) ? 4 : 0) + ((format & 0x30) ? 4 : 0);
}

size_t read_colours(const uint32_t* w, uint32_t format, double* diffuse, double* specular) {
    size_t k = 0;
    // The counter k is shared by both calls, so the specular words are found right after whatever
    // the diffuse colour used. The total returned has to agree with colour_words(), which sizes
    // the vertex.
    auto one = [&](bool packed, bool floats, double* out) {
        if (packed) unpack_colour(w[k++], out);
        if (floats)
            for (int c = 0; c < 4; ++c) out[c] = as_float(w[k++]);
    };
    one(format & 0x8, format & 0x6, diffuse);
    one(format & 0x40, format & 0x30, specular);
    return k;
}

void TclUnit::host_write(uint32_t offset, uint32_t value) {
    switch (offset) {
    // Writing the index also restarts at component 0, so a vector left half written does not shift
    // the components of the next upload.
    case kVectorIndex: vec_at_ = value & 0xFFFF, vec_stride_ = (value >> 16) & 0xFF, vec_k_ = 0; break;
    case kVectorData:
        // Data for a vector past 127 is dropped, but the position still advances, which keeps the
        // components in step. With index 5 and stride 4, the first four writes fill vector 5 and
        // the next four vector 9.
        if (vec_at_ < 128) vec_[vec_at_][vec_k_] = as_float(value);
        if (++vec_k_ == 4) vec_k_ = 0, vec_at_ += vec_stride_;
        break;
    case kScalarIndex: scalar_at_ = value & 0xFFFF, scalar_stride_ = (value >> 16) & 0xFF; break;
    // Every offset not listed above is taken as scalar data, so callers should filter with
    // host_register() first.
    default:
        if (scalar_at_ < 64) scalar_[scalar_at_] = as_float(value);
        scalar_at_ += scalar_stride_;
        break;
    }
}

size_t TclUnit::vertex_words(uint32_t format) {
    // This sum has to match the order and sizes vertex() walks through, or each following vertex
    // in a packet is read from the wrong place. A position with a normal (0x40000), packed diffuse
    // (0x8) and a two-component set 0 (0x80) takes 3 + 3 + 1 + 2 = 9 words.
    size_t n = 3 + ((format >> 15) & 3) + ((format & 0x40000) ? 3 : 0) + (format & 1) + colour_words(format);
    for (int set = 0; set < 3; ++set) n += (format & kSet3[set]) ? 3 : (format & kSet2[set]) ? 2 : 0;
    if (format & kTween) n += 3 + ((format >> 29) & 1) + ((format & kNormal2) ? 3 : 0);
    return n;
}

// Reads w front to back with k as the running position; every optional field present has to move k
// on even when its value is unused. The caller provides at least vertex_words(format) words.
TclUnit::ClipVertex TclUnit::vertex(const uint32_t* w, uint32_t format, const RegisterWindow& regs) const {
    ClipVertex out{};
    raster::Vertex& o = out.v;
    float pos[4] = {as_float(w[0]), as_float(w[1]), as_float(w[2]), 1};
    // Blending: the vertex's weights for the first b matrices, the rest for matrix b; none while tweening.
    const bool tween = ((regs.peek(kControl) >> 16) & 0xF) == 7;
    const uint32_t weights = (format >> 15) & 3, blend = tween ? 0 : (regs.peek(kControl) >> 12) & 7;
    double weight[4] = {1, 0, 0, 0};
    if (blend >= 1 && blend <= 3) {
        double rest = 1;
        // The last matrix gets what the others leave, so the weights sum to one. With blend 2 and
        // weights 0.5 and 0.3, matrix 2 gets 0.2; if the vertex carries only the 0.5, matrix 1
        // gets 0 and matrix 2 gets 0.5.
        for (uint32_t i = 0; i < blend; ++i) weight[i] = i < weights ? as_float(w[3 + i]) : 0, rest -= weight[i];
        weight[blend] = rest;
    }
    // Blend counts above 3 fall back to matrix 0 alone at full weight, which also keeps the vector
    // indices below within the four matrices of each kind.
    const uint32_t matrices = blend >= 1 && blend <= 3 ? blend + 1 : 1;
    size_t k = 3 + weights;
    float n[3] = {};
    const bool has_normal = format & 0x40000;
    if (has_normal) n[0] = as_float(w[k]), n[1] = as_float(w[k + 1]), n[2] = as_float(w[k + 2]), k += 3;
    k += format & 1;
    double vd[4] = {1, 1, 1, 1}, vs[4] = {0, 0, 0, 0};
    k += read_colours(w + k, format, vd, vs);
    // Each set as a vector: two components padded with 1 then 0, three with 1.
    double in[3][4] = {};
    for (uint32_t set = 0; set < 3; ++set) {
        if (!(format & (kSet2[set] | kSet3[set]))) continue;
        const bool three = format & kSet3[set];
        in[set][0] = as_float(w[k]), in[set][1] = as_float(w[k + 1]);
        in[set][2] = three ? as_float(w[k + 2]) : 1, in[set][3] = three ? 1 : 0;
        k += three ? 3 : 2;
    }
    if (tween && (format & kTween)) {
        // Position and normal the factor of the way to the second ones.
        const float t = tween_;
        // The second normal follows the second position, whose optional fourth float is stepped
        // over. Both are mixed before the transform, so the matrices see only the tweened vertex.
        const size_t k2 = k + 3 + ((format >> 29) & 1);
        for (int c = 0; c < 3; ++c) pos[c] = (1 - t) * pos[c] + t * as_float(w[k + c]);
        if (format & kNormal2)
            for (int c = 0; c < 3; ++c) n[c] = (1 - t) * n[c] + t * as_float(w[k2 + c]);
    }
    double eye[3] = {}, N[3] = {};
    double* clip = out.clip;
    for (int c = 0; c < 4; ++c) clip[c] = 0;
    for (uint32_t i = 0; i < matrices; ++i) {
        for (int c = 0; c < 4; ++c) {
            const float* m = vec_[32 + 4 * i + c];
            // Component c is the position dotted with one stored vector, whose fourth float is the
            // translation. Transforming by each matrix and summing the weighted results equals
            // transforming by the weighted matrix.
            clip[c] += weight[i] * (double(pos[0]) * m[0] + double(pos[1]) * m[1] + double(pos[2]) * m[2] + m[3]);
            if (c < 3) {
                const float* e = vec_[4 * i + c];
                eye[c] += weight[i] * (double(pos[0]) * e[0] + double(pos[1]) * e[1] + double(pos[2]) * e[2] + e[3]);
                const float(*inv)[4] = &vec_[16 + 4 * i];
                // Here c selects the component within each stored vector rather than the vector
                // itself, which gives the transposed read. The fourth floats are left out because
                // a normal must not be translated.
                N[c] += weight[i] * (double(n[0]) * inv[0][c] + double(n[1]) * inv[1][c] + double(n[2]) * inv[2][c]);
            }
        }
    }
    coordinates(in, eye, N, regs, o);
    // The vertex's own colours are the result when lighting is off or there is no normal; light()
    // overwrites them otherwise. It reads vd and vs as material sources, so its outputs go to
    // separate arrays.
    std::copy(vd, vd + 4, o.diffuse);
    std::copy(vs, vs + 4, o.specular);
    const uint32_t flags = regs.peek(kLighting) & 0x3FF;
    if ((flags & 1) && has_normal) {
        const float ne[3] = {float(N[0]), float(N[1]), float(N[2])};
        const float p[3] = {float(eye[0]), float(eye[1]), float(eye[2])};
        light(p, ne, vd, vs, regs, o.diffuse, o.specular);
    }
    // Fog comes after lighting because the factor is stored in specular alpha, which light() also
    // writes.
    const uint32_t ctl = regs.peek(kControl), mode = (ctl >> 8) & 3;
    if (mode) {
        const double dz = eye[2], dr = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
        const float* fog = vec_[0x7B];
        double f = fog[0] * dr + fog[2] * dz;
        // In linear mode with c2 = -0.025 and c1 = 1.25, an eye depth of 20 gives -0.5 + 1.25 =
        // 0.75. The squared mode multiplies the exponent by the distance once more, by range or by
        // depth as bit 10 selects.
        f = mode == 3 ? f + fog[1] : mode == 1 ? std::exp(f) : std::exp(f * ((ctl & 0x400) ? dr : dz));
        o.specular[3] = std::clamp(f, 0.0, 1.0);
    }
    return out;
}

void TclUnit::coordinates(const double (&in)[3][4], const double* eye, const double* normal, const RegisterWindow& regs,
                          raster::Vertex& o) const {
    const uint32_t gen = regs.peek(kTexGen), out = regs.peek(kOutput), flags = regs.peek(kLighting) & 0x3FF;
    // Works on a copy, normalised only under the lighting flag, so the normal vertex() passes to
    // light() keeps its length.
    double N[3] = {normal[0], normal[1], normal[2]};
    if (flags & 8) normalise(N);
    for (uint32_t u = 0; u < 3; ++u) {
        double c[4] = {in[u][0], in[u][1], in[u][2], in[u][3]};
        if (gen & (1u << u)) {
            const uint32_t src = (gen >> (16 + 4 * u)) & 0xF;
            if (src == 5) {
                std::copy(eye, eye + 3, c);
            } else if (src == 6) {
                std::copy(N, N + 3, c);
            } else if (src == 7) {
                // The eye-to-vertex direction reflected about the normal; toward +z without a local viewer.
                double e[3] = {0, 0, -1};
                if (flags & 4) e[0] = -eye[0], e[1] = -eye[1], e[2] = -eye[2], normalise(e);
                // Reflection as 2(e.N)N - e. Without a local viewer and with N = (0, 0, -1), d is
                // 2 and the result is (0, 0, -1), straight back at the viewer.
                const double d = 2 * dot3(e, N);
                for (int j = 0; j < 3; ++j) c[j] = d * N[j] - e[j];
            } else if (src < 3) {
                std::copy(in[src], in[src] + 4, c);
            } else {
                continue;
            }
            // The generated sources fill three components only; a fourth of 1 lets the texture
            // matrix's translation take effect.
            if (src >= 5) c[3] = 1;
            if (gen & (0x10u << u)) {
                // The loop overwrites c one component at a time, so the inputs are kept apart;
                // otherwise the second row would use an already transformed x.
                const double v[4] = {c[0], c[1], c[2], c[3]};
                // In volume mode set 2 (the volume's depth) goes through texture matrix 3.
                const uint32_t matrix = u == 2 && (regs.peek(kPipeline) & kVolumeMode) ? 3 : u;
                for (int j = 0; j < 3; ++j) {
                    const float* m = vec_[48 + 4 * matrix + j];
                    c[j] = v[0] * m[0] + v[1] * m[1] + v[2] * m[2] + v[3] * m[3];
                }
            }
        }
        o.tex[u][0] = c[0], o.tex[u][1] = c[1];
        // A cube map takes the set's three components as a direction. Otherwise a generated set of
        // three components is projected: its third component divides the others.
        if (cube_set(regs, u)) o.w[u] = c[2], o.q[u] = 1;
        else o.q[u] = (gen & (1u << u)) && (out & kSet3[u]) && !volume_set(regs, u) ? c[2] : 1;
    }
}

raster::Vertex TclUnit::project(const ClipVertex& c, const RegisterWindow& regs) {
    raster::Vertex o = c.v;
    float vp[6];
    for (int i = 0; i < 6; ++i) vp[i] = as_float(regs.peek(kViewport + 4 * i));
    const double cw = c.clip[3];
    // Written as a negated comparison so that a NaN w is caught along with zero and negative ones,
    // before the divisions below.
    if (!(cw > 0)) {
        o.rhw = 0;  // behind the eye: the set-up drops what uses it
        return o;
    }
    // With an x scale of 320 and offset of 320, clip x = 1 and w = 2 give 0.5 x 320 + 320 = 480.
    o.x = c.clip[0] / cw * vp[0] + vp[1], o.y = c.clip[1] / cw * vp[2] + vp[3], o.z = c.clip[2] / cw * vp[4] + vp[5];
    o.rhw = 1 / cw;
    return o;
}

namespace {

TclUnit::ClipVertex lerp(const TclUnit::ClipVertex& a, const TclUnit::ClipVertex& b, double t) {
    // Starting from a copy means any vertex field not interpolated below keeps a's value. A new
    // per-vertex attribute has to be added here or it will be wrong at cut edges.
    TclUnit::ClipVertex r = a;
    for (int k = 0; k < 4; ++k) {
        r.clip[k] = a.clip[k] + t * (b.clip[k] - a.clip[k]);
        r.v.diffuse[k] = a.v.diffuse[k] + t * (b.v.diffuse[k] - a.v.diffuse[k]);
        r.v.specular[k] = a.v.specular[k] + t * (b.v.specular[k] - a.v.specular[k]);
    }
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 2; ++k) r.v.tex[s][k] = a.v.tex[s][k] + t * (b.v.tex[s][k] - a.v.tex[s][k]);
        r.v.q[s] = a.v.q[s] + t * (b.v.q[s] - a.v.q[s]);
        r.v.w[s] = a.v.w[s] + t * (b.v.w[s] - a.v.w[s]);
    }
    return r;
}

double dot4(const double* c, const double* q) { return c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3]; }

}  // namespace

bool TclUnit::clip_line(ClipVertex& a, ClipVertex& b, const RegisterWindow& regs) const {
    // Near and far (depth -w..w), the guard band's accept terms in x and y, then the user planes on.
    const double ax = scalar_[0x32], ay = scalar_[0x30];
    double planes[10][4] = {{0, 0, 1, 1}, {0, 0, -1, 1}, {1, 0, 0, ax}, {-1, 0, 0, ax}, {0, 1, 0, ay}, {0, -1, 0, ay}};
    size_t n = 6;
    const uint32_t on = (regs.peek(kControl) >> 2) & 0x3F;
    for (int k = 0; k < 6; ++k)
        if (on & (1u << k)) std::copy(vec_[0x74 + k], vec_[0x74 + k] + 4, planes[n++]);
    // The part of the line kept is the range t0 to t1 along a to b. Each plane can only raise t0
    // or lower t1, so the order of planes does not matter.
    double t0 = 0, t1 = 1;
    for (size_t i = 0; i < n; ++i) {
        const double da = dot4(a.clip, planes[i]), db = dot4(b.clip, planes[i]);
        // Both ends outside one plane means nothing is left; the negated tests reject NaN
        // distances too. For a point given as both ends this is the deciding test, as its two
        // distances are equal.
        if (!(da >= 0) && !(db >= 0)) return false;
        if (da < 0) t0 = std::max(t0, da / (da - db));
        else if (db < 0) t1 = std::min(t1, da / (da - db));
        if (t0 > t1) return false;
    }
    // The new start is computed into a temporary because the new end is still interpolated from
    // the original a.
    const ClipVertex from = t0 > 0 ? lerp(a, b, t0) : a;
    if (t1 < 1) b = lerp(a, b, t1);
    a = from;
    return true;
}

std::vector<TclUnit::ClipVertex> TclUnit::clip(const ClipVertex (&tri)[3], const RegisterWindow& regs) const {
    // Depth runs -w..w in clip space: in front of the near plane while z + w >= 0.
    const uint32_t planes = (regs.peek(kControl) >> 2) & 0x3F;
    std::vector<ClipVertex> poly(tri, tri + 3), out;
    // Each pass cuts the polygon left by the previous one against one plane, -1 being the near
    // plane, which is always applied. A pass can add a vertex: a triangle with one corner behind
    // the plane becomes a quadrilateral. The loop stops once fewer than three vertices remain, so
    // callers have to accept a short or empty result.
    for (int k = -1; k < 6 && poly.size() >= 3; ++k) {
        if (k >= 0 && !(planes & (1u << k))) continue;
        const double near[4] = {0, 0, 1, 1};
        const float* q = k < 0 ? nullptr : vec_[0x74 + k];
        auto d = [&](const ClipVertex& c) {
            double s = 0;
            for (int j = 0; j < 4; ++j) s += c.clip[j] * (q ? double(q[j]) : near[j]);
            return s;
        };
        out.clear();
        for (size_t i = 0; i < poly.size(); ++i) {
            const ClipVertex &a = poly[i], &b = poly[(i + 1) % poly.size()];
            const double da = d(a), db = d(b);
            if (da >= 0) out.push_back(a);
            // The edge crosses the plane where the distance reaches zero: da = 1 and db = -3 give
            // t = 0.25. The signs differ here, so the divisor is not zero. A vertex exactly on the
            // plane may be emitted twice.
            if ((da >= 0) != (db >= 0)) out.push_back(lerp(a, b, da / (da - db)));
        }
        poly.swap(out);
    }
    return poly;
}

void TclUnit::view(const RegisterWindow& regs, raster::Clip* clip, double* z_min, double* z_max) {
    float vp[6];
    for (int i = 0; i < 6; ++i) vp[i] = as_float(regs.peek(kViewport + 4 * i));
    // x spans offset -+ scale, y likewise (its scale is negative); pixel centres lie on integers.
    const double x0 = vp[1] - std::fabs(vp[0]), x1 = vp[1] + std::fabs(vp[0]), y0 = vp[3] - std::fabs(vp[2]),
                 y1 = vp[3] + std::fabs(vp[2]);
    // The caller's rectangle is only ever narrowed. The far edge is exclusive: scale 320 and
    // offset 320 span 0 to 640, giving pixels 0 to 639, so adjoining viewports do not share a
    // column.
    clip->left = std::max(clip->left, int(std::ceil(x0)));
    clip->right = std::min(clip->right, int(std::ceil(x1)) - 1);
    clip->top = std::max(clip->top, int(std::ceil(y0)));
    clip->bottom = std::min(clip->bottom, int(std::ceil(y1)) - 1);
    *z_min = std::min(vp[5] - vp[4], vp[5] + vp[4]), *z_max = std::max(vp[5] - vp[4], vp[5] + vp[4]);
}

void TclUnit::light(const float* pf, const float* nf, const double* vd, const double* vs, const RegisterWindow& regs,
                    double* diffuse, double* specular) const {
    const uint32_t ctl = regs.peek(kLighting), flags = ctl & 0x3FF, src = (ctl >> 16) & 0xFF;
    double mat[4][4];
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i) mat[c][i] = as_float(regs.peek(kMaterial + 16 * c + 4 * i));
    const double power = as_float(regs.peek(kPower));
    // Field f of the sources: emissive 0, ambient 1, diffuse 2, specular 3.
    auto field = [&](int f) { return (src >> (2 * f)) & 3; };
    // Sources 0 and 1 both select the material registers. The same choice supplies the alphas at
    // the end, which no light changes.
    auto colour = [&](int f) -> const double* { return field(f) == 2 ? vd : field(f) == 3 ? vs : mat[f]; };
    // A light colour is already times its material unless a vertex colour is the source.
    auto vertex_factor = [&](int f, int k) { return field(f) >= 2 ? colour(f)[k] : 1.0; };
    double P[3] = {pf[0], pf[1], pf[2]}, N[3] = {nf[0], nf[1], nf[2]};
    if (flags & 8) normalise(N);
    double base[3], spec[3] = {0, 0, 0};
    const float* scene = vec_[0x7A];
    for (int k = 0; k < 3; ++k) base[k] = (field(0) || field(1)) ? colour(0)[k] + scene[k] * colour(1)[k] : scene[k];
    const bool specular_on = flags & 0x20, local = flags & 4;
    // The eye sits at the origin of eye space, so the normalised position points from the eye to
    // the vertex, and subtracting it from L adds the direction towards the viewer.
    double V[3] = {P[0], P[1], P[2]};
    normalise(V);
    for (uint32_t s = 0; s < 8; ++s) {
        // Two slots share a register: slot 5 is the high half of 0x89E.
        const uint32_t sc = (regs.peek(0x89C * 4 + 4 * (s / 2)) >> (16 * (s & 1))) & 0xFFFF;
        if (!(sc & 1)) continue;
        const float *amb = vec_[0x40 + s], *dif = vec_[0x48 + s], *spc = vec_[0x50 + s], *b0 = vec_[0x58 + s], *b1 = vec_[0x60 + s],
                    *att = vec_[0x68 + s];
        double L[3], a = 1, H[3];
        if (!(sc & 8)) {
            L[0] = b0[0], L[1] = b0[1], L[2] = b0[2];
            if (dot3(N, L) <= 0) continue;
            if (local) H[0] = L[0] - V[0], H[1] = L[1] - V[1], H[2] = L[2] - V[2], normalise(H);
            else H[0] = b1[0], H[1] = b1[1], H[2] = b1[2];
        } else {
            const double D[3] = {b0[0] - P[0], b0[1] - P[1], b0[2] - P[2]};
            const double d2 = dot3(D, D), d = std::sqrt(d2);
            if (sc & 0x40) {
                if (d2 > scalar_[s + 32] || d2 == 0) continue;
                // The stored order is quadratic, linear, constant. With (0, 0.5, 1) and a distance
                // of 2 the sum is 1 + 1 = 2, so the light is halved.
                const double sum = att[2] + att[1] * d + att[0] * d2;
                a = (sc & 0x80) ? scalar_[s + 40] : sum == 0 ? 0 : 1 / sum;
            }
            for (int k = 0; k < 3; ++k) L[k] = D[k] / d;
            if (sc & 0x10) {
                const double dir[3] = {b1[0], b1[1], b1[2]};
                // Scale and offset map the cone's cosines to 0 to 1. For full light at 0.9 and
                // none at 0.8 they are 10 and -8, so a cosine of 0.85 gives 0.5 before the falloff
                // power.
                double rho = dot3(L, dir) * scalar_[s + 16] + scalar_[s];
                if (rho <= 0) continue;
                rho = std::min(rho, 1.0);
                const double falloff = scalar_[s + 8];
                a *= falloff == 0 ? 1 : falloff == 1 ? rho : std::pow(rho, falloff);
            }
            if (a == 0) continue;
            if (local) H[0] = L[0] - V[0], H[1] = L[1] - V[1], H[2] = L[2] - V[2];
            else H[0] = L[0], H[1] = L[1], H[2] = L[2] - 1;
            normalise(H);
        }
        const double nl = dot3(N, L);
        // A positional light's ambient part is attenuated but does not depend on the normal, so it
        // is added before the facing test.
        for (int k = 0; k < 3; ++k) base[k] += amb[k] * vertex_factor(1, k) * a;
        if (nl <= 0) continue;
        for (int k = 0; k < 3; ++k) base[k] += dif[k] * vertex_factor(2, k) * nl * a;
        if (specular_on && (sc & 4)) {
            const double sh = dot3(N, H);
            // The separate test for a positive sh keeps pow() from a negative base when the
            // threshold itself is zero or below.
            if (sh >= scalar_[s + 24] && sh > 0) {
                const double f = std::pow(sh, power) * a;
                for (int k = 0; k < 3; ++k) spec[k] += spc[k] * vertex_factor(3, k) * f;
            }
        }
    }
    // Clamping waits until all slots are summed, so a negative contribution from one light can
    // still offset another's excess.
    for (int k = 0; k < 3; ++k) diffuse[k] = std::clamp(base[k], 0.0, 1.0), specular[k] = std::clamp(spec[k], 0.0, 1.0);
    diffuse[3] = colour(2)[3], specular[3] = colour(3)[3];
}

}  // namespace sim::cordix
