// The primitive path's texture units: texel fetch with point or linear filtering and the combiner
// stages that mix texels, vertex colours and the factor.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster3d.h"
#include "raster3d_target.h"

namespace sim::cordix {

namespace {

bool texel_layout(uint32_t code, Layout* l) {
    switch (code) {
    case 3: *l = {2, {10, 5, 0, 15}, {5, 5, 5, 1}}; return true;
    case 4: *l = {2, {11, 5, 0, 0}, {5, 6, 5, 0}}; return true;
    case 5: *l = {2, {8, 4, 0, 12}, {4, 4, 4, 4}}; return true;
    case 6: *l = {4, {16, 8, 0, 24}, {8, 8, 8, 8}}; return true;
    default: return false;
    }
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The du/dv maps: du and dv two's complement from -1 to 1 (the most negative value is -1 as well),
// then the luminance (one when the format has none).
bool bump_texel(uint32_t code, uint32_t v, double* c) {
    auto field = [v](int shift, int bits) { return double((v >> shift) & ((1u << bits) - 1)) / double((1u << bits) - 1); };
    auto signed_field = [v](int shift, int bits) {
        const int max = (1 << (bits - 1)) - 1;
        int f = int((v >> shift) & ((1u << bits) - 1));
        if (f > max) f -= 1 << bits;
        return std::max(double(f) / max, -1.0);
    };
    switch (code) {
    case 20: c[0] = signed_field(0, 8), c[1] = signed_field(8, 8), c[2] = 1; break;
    case 21: c[0] = signed_field(0, 5), c[1] = signed_field(5, 5), c[2] = field(10, 6); break;
    case 22: c[0] = signed_field(0, 8), c[1] = signed_field(8, 8), c[2] = field(16, 8); break;
    default: return false;
    }
    c[3] = 1;
    return true;
}

bool bump_format(uint32_t code) { return code >= 20 && code <= 22; }

// One value of a packed matrix pair: bits 31-27 the shared exponent e, then a sign and a 10-bit
// mantissa m for each value (high: bits 26, 25-16; low: bits 10, 9-0), worth m x 2^(e - 9).
double packed_value(uint32_t w, bool high) {
    const int e = int32_t(w) >> 27;
    const uint32_t m = high ? (w >> 16) & 0x3FF : w & 0x3FF;
    const bool negative = (w >> (high ? 26 : 10)) & 1;
    return (negative ? -1.0 : 1.0) * std::ldexp(double(m), e - 9);
}

// A cube map's face for a direction (+x, -x, +y, -y, +z, -z by its major axis, x before y before z
// on a tie) and the direction's place on it, 0 to 1 across the face.
struct CubeAxes {
    int major, s, t;
    double s_sign, t_sign;
};
constexpr CubeAxes kCubeAxes[6] = {{0, 2, 1, -1, -1}, {0, 2, 1, 1, -1}, {1, 0, 2, 1, 1},
                                   {1, 0, 2, 1, -1},  {2, 0, 1, 1, -1}, {2, 0, 1, -1, -1}};

constexpr uint32_t kVolumeMode = 1u << 29;  // 0x70E: unit 0 reads a volume, unit 2 its depth

int cube_face(const double* d) {
    const double ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    const int axis = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    return 2 * axis + (d[axis] < 0 ? 1 : 0);
}

void on_face(int face, const double* d, double* st) {
    const CubeAxes& a = kCubeAxes[face];
    const double m = std::fabs(d[a.major]);
    st[0] = m > 0 ? (a.s_sign * d[a.s] / m + 1) / 2 : 0.5;
    st[1] = m > 0 ? (a.t_sign * d[a.t] / m + 1) / 2 : 0.5;
}

}  // namespace

BumpState bump_state(const RegisterWindow& regs) {
    BumpState b;
    const uint32_t pipe = regs.peek(0x70E * 4);
    b.on = pipe & (1u << 26);
    b.unit = (pipe >> 27) & 3;
    const uint32_t row_u = regs.peek(0x756 * 4), row_v = regs.peek(0x757 * 4), lum = regs.peek(0x740 * 4);
    b.m00 = packed_value(row_u, true), b.m10 = packed_value(row_u, false);
    b.m01 = packed_value(row_v, true), b.m11 = packed_value(row_v, false);
    b.scale = double(lum & 0xFF) / 16, b.offset = double((lum >> 8) & 0xFF) / 256;
    return b;
}

bool Raster3D::sample(const Target& t, int n, const Coords& tc, double* out) {
    const TextureUnit& u = t.unit[n];
    Layout l{};
    const uint32_t code = u.format & 0x1F;
    const bool bump = bump_format(code);
    if (bump) l.bytes = code == 22 ? 4 : 2;
    else if (!texel_layout(code, &l)) return fault_("3D vertex draw from a texel format the model does not know"), false;
    const int w = int(u.size & 0x7FF) + 1, h = int((u.size >> 16) & 0x7FF) + 1;
    const uint32_t set = (u.format >> 24) & 3;
    if (set > 2) return fault_("3D vertex draw from a coordinate set the packet does not carry"), false;
    const uint32_t tiling = ((u.address & 4) ? tiling::kMacro : 0) | ((u.address & 8) ? tiling::kMicro : 0);
    const uint32_t pitch = (u.address & 8) ? (u.pitch + 32) / 2 : u.pitch + 32;
    uint32_t mode_u = (u.filter >> 23) & 7, mode_v = (u.filter >> 27) & 7;
    double st[2] = {tc.uv[set][0], tc.uv[set][1]}, dx[2] = {tc.dx[set][0], tc.dx[set][1]}, dy[2] = {tc.dy[set][0], tc.dy[set][1]};
    uint32_t base = u.address & ~0x1Fu;
    // A cube map (format bit 30) takes the set's three coordinates as a direction; the face it points
    // at is read clamped, the footprint measured on that face.
    if (u.format & (1u << 30)) {
        const double d[3] = {tc.uv[set][0], tc.uv[set][1], tc.w[set]};
        if (!std::isfinite(d[0]) || !std::isfinite(d[1]) || !std::isfinite(d[2]))
            return fault_("3D vertex draw: a cube map direction that is not finite"), false;
        const int face = cube_face(d);
        on_face(face, d, st);
        const double ddx[3] = {d[0] + tc.dx[set][0], d[1] + tc.dx[set][1], d[2] + tc.wdx[set]};
        const double ddy[3] = {d[0] + tc.dy[set][0], d[1] + tc.dy[set][1], d[2] + tc.wdy[set]};
        on_face(face, ddx, dx), on_face(face, ddy, dy);
        for (int c = 0; c < 2; ++c) dx[c] -= st[c], dy[c] -= st[c];
        if (face < 5) base = u.faces[face] & ~0x1Fu;
        mode_u = mode_v = uint32_t(raster::Address::kClamp);
    }
    const double s = st[0] * w, r = st[1] * h;
    // The footprint in texels decides between magnification and minification.
    const double fx = std::hypot(dx[0] * w, dx[1] * h), fy = std::hypot(dy[0] * w, dy[1] * h);
    const bool magnified = std::max(fx, fy) <= 1.0;
    const uint32_t min = (u.filter >> 1) & 0xF;
    const bool linear = magnified ? (u.filter & 1) : (min & 1) || (min & 8);
    constexpr uint32_t kBorder = 6;
    auto known = [](uint32_t m) { return m <= 3 || m == kBorder; };
    if (!known(mode_u) || !known(mode_v)) return fault_("3D vertex draw with a texture address mode the model does not know"), false;
    // Unit 0 with its format bit 29 compares each texel's colour bits with the key; a match is not drawn.
    const bool keyed = n == 0 && (u.format & (1u << 29));
    auto fetch = [&](int i, int j, double* c) {
        if ((mode_u == kBorder && (i < 0 || i >= w)) || (mode_v == kBorder && (j < 0 || j >= h))) {
            unpack_colour(u.border, c);
            return true;
        }
        const int x = mode_u == kBorder ? i : raster::address(raster::Address(mode_u), i, w);
        const int y = mode_v == kBorder ? j : raster::address(raster::Address(mode_v), j, h);
        const uint8_t* p = mem_.pixel(base, pitch, tiling, uint32_t(x) * l.bytes, uint32_t(y), l.bytes);
        if (!p) return fault_("3D vertex draw: texture outside video memory"), false;
        uint32_t v = 0;
        std::memcpy(&v, p, l.bytes);
        if (keyed && (v & t.key_mask) == (t.key & t.key_mask)) keyed_ = true;
        if (bump) return bump_texel(code, v, c);
        for (int k = 0; k < 4; ++k)
            c[k] = l.bits[k] ? double((v >> l.shift[k]) & ((1u << l.bits[k]) - 1)) / double((1u << l.bits[k]) - 1) : 1.0;
        if (!(u.format & 0x40)) c[3] = 1.0;
        return true;
    };
    if (n != 0 || !(t.regs.peek(0x70E * 4) & kVolumeMode)) return raster::filter(s, r, linear, fetch, out);
    // Volume mode: unit 0 reads a volume whose slices, each an image of unit 0's size and pitch, lie
    // one after another from its offset. Unit 2 gives the depth (the log2 width of its format, or with
    // format bit 7 its size's width), the slice coordinate (the first coordinate of its set), the
    // slices' address mode (its u mode) and their filter (its filter word, as unit 0's decides).
    const TextureUnit& z = t.unit[2];
    const uint32_t zset = (z.format >> 24) & 3, mode_w = (z.filter >> 23) & 7;
    if (zset > 2) return fault_("3D vertex draw from a coordinate set the packet does not carry"), false;
    if (!known(mode_w)) return fault_("3D vertex draw with a texture address mode the model does not know"), false;
    const int d = (z.format & 0x80) ? int(z.size & 0x7FF) + 1 : 1 << ((z.format >> 8) & 0xF);
    const uint32_t zmin = (z.filter >> 1) & 0xF;
    const bool zlinear = magnified ? (z.filter & 1) : (zmin & 1) || (zmin & 8);
    const double q = tc.uv[zset][0] * d, fq = zlinear ? q - 0.5 : q;
    if (!std::isfinite(fq)) return fault_("3D vertex draw: a volume depth coordinate that is not finite"), false;
    const double kRange = double(1 << 20);  // far beyond any depth; keeps slice indices in range
    const int k0 = int(std::floor(std::clamp(fq, -kRange, kRange)));
    const uint32_t base0 = base, slice = pitch * uint32_t(h);
    auto at_slice = [&](int k, double* c) {
        if (mode_w == kBorder && (k < 0 || k >= d)) {
            unpack_colour(u.border, c);
            return true;
        }
        base = base0 + uint32_t(mode_w == kBorder ? k : raster::address(raster::Address(mode_w), k, d)) * slice;
        return raster::filter(s, r, linear, fetch, c);
    };
    if (!zlinear) return at_slice(k0, out);
    double a[4], b[4];
    if (!at_slice(k0, a) || !at_slice(k0 + 1, b)) return false;
    const double f = (std::clamp(fq, -kRange, kRange)) - k0;
    for (int k = 0; k < 4; ++k) out[k] = a[k] + f * (b[k] - a[k]);
    return true;
}

bool Raster3D::bump(const Target& t, const Coords& tc, double (*reg)[4]) {
    const BumpState& b = t.bump;
    if (!t.unit[2].on) return fault_("3D vertex draw with the bump environment on and unit 2 off"), false;
    if (b.unit > 1 || !t.unit[b.unit].on) return fault_("3D vertex draw bumping the coordinates of a unit that is off"), false;
    if (!sample(t, 2, tc, reg[2])) return false;
    const double du = reg[2][0], dv = reg[2][1];
    reg[2][3] = clamp01(reg[2][2] * b.scale + b.offset);
    Coords moved = tc;
    const uint32_t set = (t.unit[b.unit].format >> 24) & 3;
    if (set > 2) return fault_("3D vertex draw from a coordinate set the packet does not carry"), false;
    moved.uv[set][0] += b.m00 * du + b.m10 * dv;
    moved.uv[set][1] += b.m01 * du + b.m11 * dv;
    if (!sample(t, int(b.unit), moved, reg[b.unit])) return false;
    const int other = 1 - int(b.unit);
    return !t.unit[other].on || sample(t, other, tc, reg[other]);
}

bool Raster3D::combine(const Target& t, const Coords& tc, const double* diffuse, const double* specular, double* out) {
    double reg[3][4] = {}, cur[4];
    std::copy(diffuse, diffuse + 4, cur);
    if (t.bump.on) {
        if (!bump(t, tc, reg)) return false;
    } else {
        // In volume mode unit 2 feeds unit 0's depth and samples nothing of its own.
        const bool volume = t.regs.peek(0x70E * 4) & kVolumeMode;
        for (int n = 0; n < 3; ++n)
            if (t.unit[n].on && !(volume && n == 2) && !sample(t, n, tc, reg[n])) return false;
    }
    for (int n = 0; n < 3; ++n) {
        const TextureUnit& u = t.unit[n];
        if (!u.stage) continue;
        double factor[4];
        factor[0] = double((u.factor >> 16) & 0xFF) / 255, factor[1] = double((u.factor >> 8) & 0xFF) / 255;
        factor[2] = double(u.factor & 0xFF) / 255, factor[3] = double(u.factor >> 24) / 255;
        const double* colours[] = {nullptr, cur, diffuse, specular, factor, reg[0], reg[1], reg[2]};
        // Colour inputs, channel k (alpha replicated for odd codes).
        auto colour_in = [&](uint32_t code, int k) {
            if (code < 2 || code > 15) return 0.0;
            const double* c = colours[code / 2];
            return (code & 1) ? c[3] : c[k];
        };
        auto alpha_in = [&](uint32_t code) { return code == 0 || code > 7 ? 0.0 : colours[code][3]; };
        auto apply = [](uint32_t fn, double a, double b, double c) {
            switch (fn) {
            case 0: return a * b + c;
            case 1: return a * b - c;
            case 2: return a * b + c - 0.5;
            case 3: return b * c + a * (1 - c);
            default: return 0.0;
            }
        };
        const uint32_t cw = u.colour, aw = u.alpha;
        const double scale[4] = {1, 2, 4, 1};
        double rgb[3], dot = 0;
        for (int k = 0; k < 3; ++k) {
            double a = colour_in(cw & 0xF, k), b = colour_in((cw >> 5) & 0xF, k), c = colour_in((cw >> 10) & 0xF, k);
            if (cw & 0x8000) a = 1 - a;
            if (cw & 0x10000) b = 1 - b;
            if (cw & 0x20000) c = 1 - c;
            dot += (a - 0.5) * (b - 0.5);
            rgb[k] = apply((cw >> 18) & 7, a, b, c);
        }
        const uint32_t fn = (cw >> 18) & 7;
        if (fn > 4) return fault_("3D vertex draw with a combiner function the model does not know"), false;
        for (int k = 0; k < 3; ++k) rgb[k] = clamp01((fn == 4 ? dot : rgb[k]) * scale[(cw >> 21) & 3]);
        double alpha;
        if (aw & 0x1000) {
            alpha = rgb[0];
        } else {
            double a = alpha_in(aw & 0xF), b = alpha_in((aw >> 4) & 0xF), c = alpha_in((aw >> 8) & 0xF);
            if (aw & 0x8000) a = 1 - a;
            if (aw & 0x10000) b = 1 - b;
            if (aw & 0x20000) c = 1 - c;
            const uint32_t afn = (aw >> 18) & 7;
            if (afn > 3) return fault_("3D vertex draw with an alpha combiner function the model does not know"), false;
            alpha = clamp01(apply(afn, a, b, c) * scale[(aw >> 21) & 3]);
        }
        // A stage writes the current value or the result register its destination names.
        const uint32_t dc = (cw >> 24) & 7, da = (aw >> 24) & 7;
        double* to_c = dc & 1 ? reg[0] : dc & 2 ? reg[1] : dc & 4 ? reg[2] : cur;
        double* to_a = da & 1 ? reg[0] : da & 2 ? reg[1] : da & 4 ? reg[2] : cur;
        std::copy(rgb, rgb + 3, to_c);
        to_a[3] = alpha;
    }
    std::copy(cur, cur + 4, out);
    return true;
}

}  // namespace sim::cordix
