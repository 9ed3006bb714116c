#include "raster3d.h"

#include "raster3d_target.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim::cordix {

namespace {

constexpr uint32_t kFog = 0x706 * 4, kFogTableIndex = 0x754 * 4;
constexpr uint32_t kAlphaTest = 0x705 * 4, kBlend = 0x708 * 4, kZOffset = 0x709 * 4, kZPitch = 0x70A * 4,
                   kZControl = 0x70B * 4, kPipeline = 0x70E * 4, kColourControl = 0x70F * 4, kColourOffset = 0x710 * 4,
                   kWindow = 0x711 * 4, kColourPitch = 0x712 * 4, kSetup = 0x713 * 4, kStencil = 0x75F * 4,
                   kPlaneMask = 0x761 * 4, kUnit = 0x715 * 4, kUnitSize = 0x741 * 4;

// A stencil operation (0 keep, 1 zero, 2 replace, 3 increment, 4 decrement, both saturating, 5 invert).
uint32_t stencil_op(uint32_t op, uint32_t s, uint32_t ref) {
    switch (op & 7) {
    case 1: return 0;
    case 2: return ref;
    case 3: return s < 255 ? s + 1 : 255;
    case 4: return s > 0 ? s - 1 : 0;
    case 5: return ~s & 0xFF;
    default: return s;
    }
}

double as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

int64_t snap(double f) { return std::llround(f * 16); }

// The set-up takes vertices inside its guard band with a finite depth and a usable rhw; a primitive
// with any other vertex is dropped.
bool drawable(const Raster3D::Vertex& v) {
    constexpr double kGuard = 16384;
    return std::fabs(v.x) < kGuard && std::fabs(v.y) < kGuard && std::isfinite(v.z) && std::isfinite(v.rhw) && v.rhw != 0;
}

bool compare(uint32_t code, uint64_t value, uint64_t stored) {
    switch (code & 7) {
    case 0: return false;
    case 1: return value < stored;
    case 2: return value <= stored;
    case 3: return value == stored;
    case 4: return value >= stored;
    case 5: return value > stored;
    case 6: return value != stored;
    default: return true;
    }
}

}  // namespace

bool layout_of(uint32_t format, Layout* l) {
    switch (format) {
    case 3: *l = {2, {10, 5, 0, 15}, {5, 5, 5, 1}}; return true;
    case 4: *l = {2, {11, 5, 0, 0}, {5, 6, 5, 0}}; return true;
    case 6: *l = {4, {16, 8, 0, 24}, {8, 8, 8, 8}}; return true;
    default: return false;
    }
}

namespace {

void unpack_colour(uint32_t c, double* out) {
    out[0] = double((c >> 16) & 0xFF) / 255, out[1] = double((c >> 8) & 0xFF) / 255, out[2] = double(c & 0xFF) / 255;
    out[3] = double(c >> 24) / 255;
}

}  // namespace

void Raster3D::fog_write(uint32_t offset, uint32_t value) {
    if (offset == kFogTableIndex) fog_at_ = value & 0xFF;
    else fog_table_[fog_at_++ & 0xFF] = uint8_t(value);
}

uint64_t Raster3D::draw(const std::vector<uint32_t>& body, const RegisterWindow& regs) {
    pixels_ = 0;
    failed_ = false;
    if (body.size() < 2) return fault_("3D vertex draw packet without its format and control words"), 0;
    const uint32_t format = body[0], control = body[1];
    if ((format & 0xFFFF0000u) != 0x80000000u || !(format & 1) || (format & 0x3036u))
        return fault_("3D vertex draw with a vertex format the model does not know"), 0;
    // Set k is there with its two-component or its three-component bit.
    static constexpr uint32_t kSet2[3] = {0x80, 0x100, 0x400}, kSet3[3] = {0x4000, 0x200, 0x800};
    size_t known = 4 + ((format >> 15) & 1) + ((format >> 3) & 1) + ((format >> 6) & 1);
    for (int set = 0; set < 3; ++set)
        known += (format & kSet3[set]) ? 3 : (format & kSet2[set]) ? 2 : 0;
    const uint32_t type = control & 0xF, count = control >> 16;
    if (((control >> 4) & 3) != 3) return fault_("3D vertex draw whose vertices are not in the packet"), 0;
    // Words past the known fields (coordinate sets the units cannot read) are stepped over.
    const size_t dwords = count ? (body.size() - 2) / count : known;
    if (dwords < known || body.size() != 2 + dwords * count) return fault_("3D vertex draw packet of the wrong length"), 0;

    Target t{regs, {}, false, false, {}, regs.peek(kColourOffset), regs.peek(kColourPitch) & 0x1FFF,
             (regs.peek(kColourPitch) & 0x10000) ? tiling::kMacro : 0u, int(regs.peek(kWindow) & 0x7FF) + 1,
             int((regs.peek(kWindow) >> 16) & 0x7FF) + 1, false, false, false, false, false, false, false, false,
             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false, {}};
    const uint32_t cc = regs.peek(kColourControl), zc = regs.peek(kZControl), pipe = regs.peek(kPipeline);
    if (!layout_of((cc >> 10) & 0xF, &t.colour)) return fault_("3D vertex draw into a colour format the model does not know"), 0;
    t.blend = cc & 1, t.z_test = cc & 0x100, t.z_write = zc & 0x40000000u;
    // The stencil lives in the top byte of a 24-bit Z buffer's pixels.
    t.stencil = (cc & 0x80) && (zc & 0xF) == 2;
    t.have_z = t.z_test || t.z_write || t.stencil;
    t.s_func = (zc >> 12) & 7, t.s_fail = (zc >> 16) & 7, t.s_pass = (zc >> 20) & 7, t.s_zfail = (zc >> 24) & 7;
    const uint32_t sw = regs.peek(kStencil);
    t.s_ref = sw & 0xFF, t.s_mask = (sw >> 16) & 0xFF, t.s_write = sw >> 24;
    t.z_offset = regs.peek(kZOffset), t.z_pitch = regs.peek(kZPitch) & 0x3FFF, t.z_func = (zc >> 4) & 7;
    switch (zc & 0xF) {
    case 0: t.z_bytes = 2, t.z_bits = 16; break;
    case 2: t.z_bytes = 4, t.z_bits = 24; break;
    case 4: t.z_bytes = 4, t.z_bits = 32; break;
    default:
        if (t.have_z) return fault_("3D vertex draw with a Z format the model does not know"), 0;
    }
    t.alpha_test = pipe & 0x800000, t.specular = pipe & 0x200000;
    const uint32_t fog = regs.peek(kFog);
    t.fog = pipe & 0x400000, t.fog_table = fog & 0x1000000;
    double fog_colour[4];
    unpack_colour(fog, fog_colour);
    std::copy(fog_colour, fog_colour + 3, t.fog_colour);
    t.alpha_ref = regs.peek(kAlphaTest) & 0xFF, t.alpha_func = (regs.peek(kAlphaTest) >> 8) & 7;
    t.src = (regs.peek(kBlend) >> 16) & 0x3F, t.dst = (regs.peek(kBlend) >> 24) & 0x3F;
    t.plane_mask = regs.peek(kPlaneMask);
    t.cull = regs.peek(kSetup) & 0x1F, t.flat = ((regs.peek(kSetup) >> 8) & 3) == 1;
    for (uint32_t n = 0; n < 3; ++n) {
        TextureUnit& u = t.unit[n];
        const uint32_t at = kUnit + 24 * n;
        u = {bool(pipe & (0x10u << n)), bool(pipe & (0x1000u << n)), regs.peek(at), regs.peek(at + 4), regs.peek(at + 8),
             regs.peek(at + 12), regs.peek(at + 16), regs.peek(at + 20), regs.peek(kUnitSize + 8 * n), regs.peek(kUnitSize + 8 * n + 4)};
        t.combiners = t.combiners || u.stage;
        t.textured = t.textured || u.on;
    }

    std::vector<Vertex> v(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* w = &body[2 + dwords * i];
        Vertex& o = v[i];
        o = {as_float(w[0]), as_float(w[1]), as_float(w[2]), as_float(w[3]), {1, 1, 1, 1}, {0, 0, 0, 0}, {}};
        size_t k = 4;
        if (format & 0x8000) ++k;  // the point size
        if (format & 0x8) unpack_colour(w[k++], o.diffuse);
        if (format & 0x40) unpack_colour(w[k++], o.specular);
        for (uint32_t set = 0; set < 3; ++set) {
            if (!(format & (kSet2[set] | kSet3[set]))) continue;
            o.tex[set][0] = as_float(w[k]), o.tex[set][1] = as_float(w[k + 1]);
            k += (format & kSet3[set]) ? 3 : 2;
        }
    }
    switch (type) {
    case 1: for (const Vertex& p : v) line(t, p, p); break;
    case 2: for (size_t i = 0; i + 1 < v.size(); i += 2) line(t, v[i], v[i + 1]); break;
    case 3: for (size_t i = 0; i + 1 < v.size(); ++i) line(t, v[i], v[i + 1]); break;
    case 4: for (size_t i = 0; i + 2 < v.size(); i += 3) triangle(t, v[i], v[i + 1], v[i + 2]); break;
    case 5: for (size_t i = 1; i + 1 < v.size(); ++i) triangle(t, v[i], v[i + 1], v[0]); break;
    case 6:
        for (size_t i = 0; i + 2 < v.size(); ++i)
            i % 2 ? triangle(t, v[i + 1], v[i], v[i + 2]) : triangle(t, v[i], v[i + 1], v[i + 2]);
        break;
    case 8: for (size_t i = 0; i + 2 < v.size(); i += 3) rectangle(t, v[i], v[i + 1], v[i + 2]); break;
    case 9: for (size_t i = 0; i + 2 < v.size(); i += 3) line(t, v[i], v[i]); break;
    case 10:
        for (size_t i = 0; i + 2 < v.size(); i += 3)
            if (faces(t, v[i], v[i + 1], v[i + 2])) line(t, v[i], v[i + 1]);
        break;
    default: fault_("3D vertex draw of a primitive type the model does not know"); break;
    }
    return pixels_;
}

namespace {

int64_t snapped_area(const Raster3D::Vertex& a, const Raster3D::Vertex& b, const Raster3D::Vertex& c) {
    return (snap(b.x) - snap(a.x)) * (snap(c.y) - snap(a.y)) - (snap(b.y) - snap(a.y)) * (snap(c.x) - snap(a.x));
}

}  // namespace

bool Raster3D::faces(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c) const {
    if (!drawable(a) || !drawable(b) || !drawable(c)) return false;
    const int64_t area = snapped_area(a, b, c);
    return area != 0 && !(t.cull == 0x18 && area < 0) && !(t.cull == 0x19 && area > 0);
}

void Raster3D::triangle(const Target& t, const Vertex& v0, const Vertex& v1, const Vertex& v2) {
    if (!faces(t, v0, v1, v2)) return;
    const Vertex* v[3] = {&v0, &v1, &v2};
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) X[i] = snap(v[i]->x), Y[i] = snap(v[i]->y);
    int64_t area = snapped_area(v0, v1, v2);
    const Vertex* provoking = v[0];
    if (area < 0) std::swap(v[1], v[2]), std::swap(X[1], X[2]), std::swap(Y[1], Y[2]), area = -area;
    bool top_left[3];
    for (int i = 0; i < 3; ++i) {
        const int a = (i + 1) % 3, b = (i + 2) % 3;
        const int64_t dx = X[b] - X[a], dy = Y[b] - Y[a];
        top_left[i] = (dy == 0 && dx > 0) || dy < 0;
    }
    const auto lo = [](int64_t a, int64_t b, int64_t c) { return int(std::floor(double(std::min({a, b, c})) / 16)); };
    const auto hi = [](int64_t a, int64_t b, int64_t c) { return int(std::ceil(double(std::max({a, b, c})) / 16)); };
    const int x0 = std::max(0, lo(X[0], X[1], X[2])), x1 = std::min(t.width - 1, hi(X[0], X[1], X[2]));
    const int y0 = std::max(0, lo(Y[0], Y[1], Y[2])), y1 = std::min(t.height - 1, hi(Y[0], Y[1], Y[2]));
    for (int y = y0; y <= y1 && !failed_; ++y)
        for (int x = x0; x <= x1 && !failed_; ++x) {
            double l[3];
            bool inside = true;
            for (int i = 0; i < 3 && inside; ++i) {
                const int a = (i + 1) % 3, b = (i + 2) % 3;
                const int64_t e = (X[b] - X[a]) * (int64_t(y) * 16 - Y[a]) - (Y[b] - Y[a]) * (int64_t(x) * 16 - X[a]);
                inside = e > 0 || (e == 0 && top_left[i]);
                l[i] = double(e) / double(area);
            }
            if (!inside) continue;
            // Colours perspective-correct through rhw, depth linear in screen space.
            double q = 0, d[4] = {}, s[4] = {}, z = 0;
            for (int i = 0; i < 3; ++i) q += l[i] * v[i]->rhw, z += l[i] * v[i]->z;
            for (int k = 0; k < 4; ++k) {
                for (int i = 0; i < 3; ++i) d[k] += l[i] * v[i]->diffuse[k] * v[i]->rhw, s[k] += l[i] * v[i]->specular[k] * v[i]->rhw;
                // Taken to single precision, as the attributes of a vertex are.
                d[k] = float(d[k] / q), s[k] = float(s[k] / q);
            }
            if (t.flat) std::copy(provoking->diffuse, provoking->diffuse + 4, d), std::copy(provoking->specular, provoking->specular + 3, s);
            Coords tc{};
            if (t.textured) {
                // Perspective-correct at the pixel and at its neighbours, for the footprint.
                auto at = [&](double px, double py, double (*uv)[2]) {
                    double m[3], qq = 0;
                    for (int i = 0; i < 3; ++i) {
                        const int a = (i + 1) % 3, b = (i + 2) % 3;
                        m[i] = (double(X[b] - X[a]) * (py * 16 - double(Y[a])) - double(Y[b] - Y[a]) * (px * 16 - double(X[a]))) /
                               double(area);
                        qq += m[i] * v[i]->rhw;
                    }
                    for (int set = 0; set < 3; ++set)
                        for (int c = 0; c < 2; ++c) {
                            double sum = 0;
                            for (int i = 0; i < 3; ++i) sum += m[i] * v[i]->tex[set][c] * v[i]->rhw;
                            uv[set][c] = sum / qq;
                        }
                };
                double ux[3][2], uy[3][2];
                at(x, y, tc.uv), at(x + 1, y, ux), at(x, y + 1, uy);
                for (int set = 0; set < 3; ++set)
                    for (int c = 0; c < 2; ++c) tc.dx[set][c] = ux[set][c] - tc.uv[set][c], tc.dy[set][c] = uy[set][c] - tc.uv[set][c];
            }
            fragment(t, x, y, d, s, z, tc);
        }
}

void Raster3D::line(const Target& t, const Vertex& a, const Vertex& b) {
    if (!drawable(a) || !drawable(b)) return;
    const double dx = b.x - a.x, dy = b.y - a.y;
    const bool xmajor = std::fabs(dx) >= std::fabs(dy);
    const double from = xmajor ? a.x : a.y, to = xmajor ? b.x : b.y;
    const int step = to >= from ? 1 : -1;
    const int i0 = int(std::floor(float(from) + 0.5f)), i1 = int(std::floor(float(to) + 0.5f));
    const int last = i1;
    if ((last - i0) * step < 0) return;
    const double length = to - from;
    for (int i = i0; !failed_; i += step) {
        const double u = length == 0 ? 0 : std::clamp((double(i) - from) / length, 0.0, 1.0);
        const double q = (1 - u) * a.rhw + u * b.rhw;
        double d[4], s[4];
        for (int k = 0; k < 4; ++k) {
            d[k] = float(((1 - u) * a.diffuse[k] * a.rhw + u * b.diffuse[k] * b.rhw) / q);
            s[k] = float(((1 - u) * a.specular[k] * a.rhw + u * b.specular[k] * b.rhw) / q);
        }
        if (t.flat) std::copy(a.diffuse, a.diffuse + 4, d), std::copy(a.specular, a.specular + 3, s);
        const double minor = xmajor ? a.y + u * dy : a.x + u * dx;
        const int m = int(std::floor(float(minor) + 0.5f));
        const int x = xmajor ? i : m, y = xmajor ? m : i;
        Coords tc{};
        for (int set = 0; set < 3; ++set)
            for (int c = 0; c < 2; ++c) tc.uv[set][c] = ((1 - u) * a.tex[set][c] * a.rhw + u * b.tex[set][c] * b.rhw) / q;
        if (x >= 0 && y >= 0 && x < t.width && y < t.height) fragment(t, x, y, d, s, (1 - u) * a.z + u * b.z, tc);
        if (i == last) break;
    }
}

void Raster3D::rectangle(const Target& t, const Vertex& a, const Vertex& b, const Vertex& c) {
    if (!drawable(a) || !drawable(b) || !drawable(c)) return;
    const auto first = [](double e) { return int(std::ceil(e)); };
    const int x0 = std::max(0, first(std::min({a.x, b.x, c.x}))), x1 = std::min(t.width, first(std::max({a.x, b.x, c.x})));
    const int y0 = std::max(0, first(std::min({a.y, b.y, c.y}))), y1 = std::min(t.height, first(std::max({a.y, b.y, c.y})));
    for (int y = y0; y < y1 && !failed_; ++y)
        for (int x = x0; x < x1 && !failed_; ++x) {
            Coords tc{};
            std::memcpy(tc.uv, a.tex, sizeof tc.uv);
            fragment(t, x, y, a.diffuse, a.specular, a.z, tc);
        }
}

void Raster3D::fragment(const Target& t, int x, int y, const double* diffuse, const double* specular, double z, const Coords& tc) {
    double c[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
    if (t.combiners && !combine(t, tc, diffuse, specular, c)) return void(failed_ = true);
    if (t.specular)
        for (int k = 0; k < 3; ++k) c[k] = std::min(c[k] + specular[k], 1.0);
    if (t.fog) {
        // The factor of vertex fog is the specular alpha; table fog reads the table at z x 255,
        // linearly between its entries.
        double f = specular[3];
        if (t.fog_table) {
            const double at = std::clamp(z, 0.0, 1.0) * 255;
            const int i = int(at), j = std::min(i + 1, 255);
            f = (fog_table_[i] + (at - i) * (fog_table_[j] - fog_table_[i])) / 255;
        }
        f = std::clamp(f, 0.0, 1.0);
        for (int k = 0; k < 3; ++k) c[k] = f * c[k] + (1 - f) * t.fog_colour[k];
    }
    if (t.alpha_test && !compare(t.alpha_func, uint64_t(std::lround(std::clamp(c[3], 0.0, 1.0) * 255)), t.alpha_ref)) return;
    if (t.have_z) {
        uint8_t* zp = mem_.pixel(t.z_offset, t.z_pitch * t.z_bytes, 0, uint32_t(x) * t.z_bytes, uint32_t(y), t.z_bytes);
        if (!zp) return fault_("3D vertex draw: Z outside video memory"), void(failed_ = true);
        uint32_t stored = 0;
        std::memcpy(&stored, zp, t.z_bytes);
        const uint64_t mask = t.z_bits == 32 ? 0xFFFFFFFFull : (1ull << t.z_bits) - 1;
        const auto value = uint64_t(std::llround(std::clamp(z, 0.0, 1.0) * double(mask)));
        const uint32_t s = stored >> 24;
        auto update = [&](uint32_t op) {
            if (!t.stencil) return;
            stored = (stored & 0x00FFFFFF) | ((s & ~t.s_write) | (stencil_op(op, s, t.s_ref) & t.s_write)) << 24;
            std::memcpy(zp, &stored, t.z_bytes);
        };
        if (t.stencil && !compare(t.s_func, t.s_ref & t.s_mask, s & t.s_mask)) return update(t.s_fail);
        if (t.z_test && !compare(t.z_func, value, stored & mask)) return update(t.s_zfail);
        if (t.z_write) {
            stored = uint32_t((stored & ~mask) | value);
            std::memcpy(zp, &stored, t.z_bytes);
        }
        update(t.s_pass);
    }
    const Layout& l = t.colour;
    uint8_t* p = mem_.pixel(t.colour_offset, t.colour_pitch * l.bytes, t.colour_tiling, uint32_t(x) * l.bytes, uint32_t(y), l.bytes);
    if (!p) return fault_("3D vertex draw outside video memory"), void(failed_ = true);
    uint32_t old = 0;
    std::memcpy(&old, p, l.bytes);
    double d[4];
    for (int k = 0; k < 4; ++k) d[k] = l.bits[k] ? double((old >> l.shift[k]) & ((1u << l.bits[k]) - 1)) / double((1u << l.bits[k]) - 1) : 1.0;
    if (t.blend) {
        auto factor = [&](uint32_t f, int k) -> double {
            switch (f) {
            case 1: return 0;
            case 2: return 1;
            case 3: return c[k];
            case 4: return 1 - c[k];
            case 5: return c[3];
            case 6: return 1 - c[3];
            case 7: return d[3];
            case 8: return 1 - d[3];
            case 9: return d[k];
            case 10: return 1 - d[k];
            case 11: return k == 3 ? 1 : std::min(c[3], 1 - d[3]);
            default: return 0;
            }
        };
        double out[4];
        for (int k = 0; k < 4; ++k) out[k] = c[k] * factor(t.src, k) + d[k] * factor(t.dst, k);
        std::copy(out, out + 4, c);
    }
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        if (!l.bits[k]) continue;
        // Rounded in single precision, as the channels are kept.
        const float max = float((1u << l.bits[k]) - 1);
        v |= uint32_t(std::lround(std::clamp(float(c[k]), 0.0f, 1.0f) * max)) << l.shift[k];
    }
    v = (v & t.plane_mask) | (old & ~t.plane_mask);
    std::memcpy(p, &v, l.bytes);
    ++pixels_;
}

}  // namespace sim::cordix
