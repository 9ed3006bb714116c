// The chip's 3D engine: vertex packets (0x25) drawn with the context registers the driver uploads,
// through the family's scan conversion (sim/raster.h).
//
// Packet body: the vertex format, the vertex control ((count << 16) + 0x30 + primitive: 1 point
// list, 2 line list, 3 line strip, 4 triangle list), then the vertices: x, y, z, then rhw (format bit
// 0x1), diffuse 0xAARRGGBB (0x8), specular (0x40), the (u, v) pair of set 0 (0x80) and of set 1
// (0x100), an extra coordinate (0x200, read and ignored). The engine culls nothing. A draw asking for
// what the model does not draw (named below) draws nothing and is listed in unmodelled(); a packet
// that is malformed or reaches outside memory is a fault.
// Registers (byte offsets):
//   0x1A00 bit 30: texels keep their alpha (clear: they read as opaque)
//   0x1BC4 bits 7-8 the fill code (0 solid, 2 points: a triangle draws its three vertices as points;
//          lines and points keep their kind)
//   0x071C bits 5-6 the shading (1 flat: first vertex)
//   0x1C80 colour pitch-offset (bits 20-0 address / 32, bits 30-21 pitch / 8 in pixels, bit 31 tiled)
//   0x1C84 bits 11-8 colour format (3 1-5-5-5, 4 5-6-5, 6 32 bpp, 15 4-4-4-4)
//   0x1C88, 0x1C8C scissors top-left and bottom-right ((y << 16) | x, inclusive)
//   0x1C90 Z address, 0x1C94 Z pitch / 8 in pixels (bit 16 tiled)
//   0x1C98 bits 1-2 Z format (0 16 bits, 1 24 bits with stencil above, 2 32 bits), 4-6 Z compare,
//          12-14 stencil compare, 16-18, 20-22, 24-26 the stencil operations on a fail, a pass, a Z
//          fail (sim/raster.h codes)
//   0x1C9C bit 0 Z test, 1 Z writes, 3 stencil, 4 and 5 texture units 0 and 1, 6 the third stage
//          subtracts (its colour is argument 1 less argument 2, in place of its colour function), 7
//          fog, 8 dither (a 4x4 ordered threshold before the cut to channels under 8 bits), 9
//          blending, 10 alpha test, 11 specular added, 12 colour key, 14-17 and 18-20 the third
//          stage's colour and alpha functions (argument 1 the diffuse colour, argument 2 the
//          current one: that stage has no texture unit), 24-31 the level-of-detail byte: 15 no bias,
//          below 128 a bias of -byte / 127, from 128 a bias of 1 - (byte - 128) / 158, added to the
//          log2 of the texel footprint that picks the mip level
//   0x1CA0 bits 0-7 alpha reference, 14 fog from the table (clear: from the specular alpha), 16-19 and
//          20-23 source and destination blend factor less one, 24-26 alpha compare
//   0x1CA4, 0x1CA8 colour key and its mask: a texel whose masked value equals the key draws nothing
//   0x1CAC fog colour; 0x1A14 the fog table's index, 0x1A18 its port: each write stores one factor
//          (0-255, for the depths i / 255) and steps the index; a pixel's factor is interpolated between
//          the two entries around its depth
//   0x1CB0, 0x1D00 unit 0 and 1 control: bit 0 (unit 1) it reads the second coordinate pair, not
//          the first; bits 1-3 minification and mip code (minification linear in bit 0 of the code,
//          then 0 no mip levels, 1 the nearest level, 2 between the two nearest; 6 and 7 are not
//          modelled), 4-6 magnification (1 linear), 8-9 and 11-12 addressing in u and v (0 wrap,
//          1 mirror, 2 clamp), 16-19 texel format (as the colour formats)
//   0x1CB4, 0x1D04 stage 0 and 1 combine: colour function bits 0-3, argument 1 bits 4-7, argument 2
//          bits 10-13, bit 8 the extended functions, alpha function bits 14-17, alpha argument 1 bits
//          18-21, alpha argument 2 bits 25-27
//          functions: 0 off (the current value passes), 1 argument 1, 2 argument 2, 3 their product,
//          4 and 5 the product doubled and quadrupled, 6 the sum, 7 the sum less 0.5, 14 that doubled,
//          8, 9, 10, 12 argument 1 over argument 2 by the diffuse, texel, factor or current alpha,
//          11 argument 1 plus argument 2 by the texel's inverse alpha, 13 argument 1 plus argument 2
//          by argument 1's alpha; extended: 0 argument 1 less argument 2, 5 their sum less their
//          product, and with argument 1 code 6 (the texel, its alpha added) 5 the texel's inverse
//          colour by argument 2 and 6 the texel's colour by argument 2, each plus the texel's alpha
//          colour argument 1: 4 texel, 5 its inverse, 0 factor, 1 its inverse; argument 2: 4
//          diffuse, 8 current, 2 factor; alpha argument 1: 6 texel, 7 its inverse; argument 2: 2
//          diffuse, 4 current, 1 factor
//   0x1CB8 the units' sizes (unit 1 in the high half): bits 3-0 log2 width, 7-4 log2 of the larger
//          side, 11-8 log2 height, 15-12 log2 size of the smallest level
//   0x1CBC, 0x1D08 eleven level addresses each, from the smallest level up (a level's rows are its
//          width apart, as the driver lays its levels out)
//   0x1D34 texture factor, 0x1D40 stencil reference, mask and write mask (bits 0-7, 16-23, 24-31),
//   0x1D44 plane mask
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/gastrel/chip.h"
#include "sim/raster.h"

namespace sim::gastrel {

// Where a pixel format keeps its channels.
struct PixelLayout {
    uint32_t bytes;
    int shift[4], bits[4];  // r, g, b, a
};

namespace {

using raster::as_float, raster::colour_of;

bool layout_of(uint32_t code, PixelLayout* l) {
    switch (code) {
    case 3: *l = {2, {10, 5, 0, 15}, {5, 5, 5, 1}}; return true;
    case 4: *l = {2, {11, 5, 0, 0}, {5, 6, 5, 0}}; return true;
    case 6: *l = {4, {16, 8, 0, 24}, {8, 8, 8, 8}}; return true;
    case 15: *l = {2, {8, 4, 0, 12}, {4, 4, 4, 4}}; return true;
    default: return false;
    }
}

void unpack(const PixelLayout& l, uint32_t v, double* c) {
    for (int k = 0; k < 4; ++k) c[k] = l.bits[k] ? double((v >> l.shift[k]) & ((1u << l.bits[k]) - 1)) / double((1u << l.bits[k]) - 1) : 1.0;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double lod_bias(uint32_t byte) {
    if (byte == 15) return 0;
    return byte < 128 ? -double(byte) / 127 : 1 - double(byte - 128) / 158;
}

// A combine function on its arguments: -1 for one the model does not know. `al.a1` is argument 1's
// alpha (for function 13 and the extended functions with the texel's alpha added).
struct Alphas {
    double diffuse, texel, factor, current, a1;
};
double combined(uint32_t fn, bool extended, bool plus_alpha, double a, double b, const Alphas& al) {
    if (extended) {
        if (fn == 0 && !plus_alpha) return a - b;
        if (fn == 5) return plus_alpha ? (1 - a) * b + al.a1 : a + b - a * b;
        if (fn == 6 && plus_alpha) return a * b + al.a1;
        return -1;
    }
    if (plus_alpha) return -1;
    switch (fn) {
    case 1: return a;
    case 2: return b;
    case 3: return a * b;
    case 4: return 2 * a * b;
    case 5: return 4 * a * b;
    case 6: return a + b;
    case 7: return a + b - 0.5;
    case 14: return 2 * (a + b - 0.5);
    case 8: return a * al.diffuse + b * (1 - al.diffuse);
    case 9: return a * al.texel + b * (1 - al.texel);
    case 10: return a * al.factor + b * (1 - al.factor);
    case 11: return a + b * (1 - al.texel);
    case 12: return a * al.current + b * (1 - al.current);
    case 13: return a + al.a1 * b;
    default: return -1;
    }
}

// The 4x4 ordered threshold a dithered channel adds before its cut.
double dither_threshold(int x, int y) {
    static constexpr int kOrder[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return (kOrder[y & 3][x & 3] + 0.5) / 16;
}

}  // namespace

// What one packet draws with, read from the registers.
struct Chip::State3D {
    const RegisterWindow& r;
    PixelLayout colour{};
    uint32_t colour_address = 0, colour_pitch = 0;
    raster::Clip clip{};
    bool z_test = false, z_write = false, stencil = false, blend = false, alpha_test = false, specular = false, flat = false,
         key = false, texel_alpha = false;
    uint32_t z_address = 0, z_pitch = 0, z_bytes = 0, z_bits = 0, z_func = 0, s_func = 0, s_fail = 0, s_pass = 0, s_zfail = 0,
             s_ref = 0, s_mask = 0, s_write = 0;
    uint32_t alpha_ref = 0, alpha_func = 0, src = 0, dst = 0, plane_mask = 0, key_value = 0, key_mask = 0;
    double factor[4] = {}, fog_colour[4] = {}, lod_bias = 0;
    bool dither = false, fog = false, table_fog = false;
    uint32_t third_colour = 0, third_alpha = 0;  // the third stage's functions (0 off)
    bool third_subtract = false;                   // its colour is argument 1 less argument 2
    struct Unit {
        bool on = false, min_linear = false, mag_linear = false;
        uint32_t control = 0, combine = 0, mip = 0;  // mip 0 none, 1 nearest level, 2 between two
        PixelLayout layout{};
        uint32_t width = 0, height = 0, levels = 0;  // of the top level
        uint32_t address[11] = {};                   // level 0 (the top) first
    } unit[2]{};
};

bool Chip::unit3d(unsigned c, State3D& s, int n) {
    const RegisterWindow& r = s.r;
    State3D::Unit& u = s.unit[n];
    u.on = r.peek(0x1C9C) & (0x10u << n);
    u.control = r.peek(n ? 0x1D00 : 0x1CB0);
    u.combine = r.peek(n ? 0x1D04 : 0x1CB4);
    if (!u.on) return true;
    if (!layout_of((u.control >> 16) & 0xF, &u.layout)) return unmodelled(c, "3D draw from a texel format the model does not know"), false;
    const uint32_t code = (u.control >> 1) & 7;
    if (code > 5) return unmodelled(c, "3D draw with a mip filter the model does not know"), false;
    u.min_linear = code & 1, u.mip = code >> 1, u.mag_linear = ((u.control >> 4) & 7) == 1;
    if (((u.control >> 8) & 3) == 3 || ((u.control >> 11) & 3) == 3) return unmodelled(c, "3D draw with border addressing"), false;
    const uint32_t size = (r.peek(0x1CB8) >> (16 * n)) & 0xFFFF;
    const uint32_t top = (size >> 4) & 0xF, smallest = (size >> 12) & 0xF;
    if (top < smallest || top - smallest >= 11) return unmodelled(c, "3D draw with a texture size word the model does not know"), false;
    u.levels = top - smallest + 1;
    for (uint32_t l = 0; l < u.levels; ++l) u.address[l] = r.peek((n ? 0x1D08 : 0x1CBC) + 4 * (top - smallest - l));
    u.width = 1u << (size & 0xF), u.height = 1u << ((size >> 8) & 0xF);
    return true;
}

bool Chip::texel3d(unsigned c, const State3D& s, int n, const raster::Coords& tc, double* out, bool* keyed) {
    const State3D::Unit& u = s.unit[n];
    const int set = n == 1 && (u.control & 1) ? 1 : 0;
    const double w = u.width, h = u.height;
    const double rho = std::max(std::hypot(tc.dx[set][0] * w, tc.dx[set][1] * h), std::hypot(tc.dy[set][0] * w, tc.dy[set][1] * h));
    const bool minifying = rho > 1.0;
    const auto mode_u = raster::Address((u.control >> 8) & 3), mode_v = raster::Address((u.control >> 11) & 3);
    // One level's texel at (u, v), filtered within the level.
    auto level = [&](uint32_t l, bool linear, double* t) {
        l = std::min(l, u.levels - 1);
        const int lw = int(std::max(1u, u.width >> l)), lh = int(std::max(1u, u.height >> l));
        const uint32_t pitch = uint32_t(lw) * u.layout.bytes;
        auto fetch = [&](int i, int j, double* texel) {
            const int x = raster::address(mode_u, i, lw), y = raster::address(mode_v, j, lh);
            const uint8_t* p = host(u.address[l] + uint32_t(y) * pitch + uint32_t(x) * u.layout.bytes, u.layout.bytes);
            if (!p) return fault(c, "3D draw: texture outside video memory"), false;
            uint32_t v = 0;
            std::memcpy(&v, p, u.layout.bytes);
            if (n == 0 && s.key && (v & s.key_mask) == (s.key_value & s.key_mask)) *keyed = true;
            unpack(u.layout, v, texel);
            if (!s.texel_alpha) texel[3] = 1.0;
            return true;
        };
        return raster::filter(tc.uv[set][0] * lw, tc.uv[set][1] * lh, linear, fetch, t);
    };
    if (!minifying || u.mip == 0 || u.levels == 1) return level(0, minifying ? u.min_linear : u.mag_linear, out);
    const double lod = (std::isfinite(rho) ? std::log2(rho) : 100.0) + s.lod_bias;
    const double d = std::clamp(lod, 0.0, double(u.levels - 1));
    if (u.mip == 1) return level(uint32_t(std::floor(d + 0.5)), u.min_linear, out);
    const auto l0 = uint32_t(std::floor(d));
    double a[4], b[4];
    if (!level(l0, u.min_linear, a) || !level(l0 + 1, u.min_linear, b)) return false;
    for (int k = 0; k < 4; ++k) out[k] = a[k] + (b[k] - a[k]) * (d - l0);
    return true;
}

// The three stages: 0 on the diffuse colour, 1 on stage 0's result, then the third (no texture).
bool Chip::combine3d(unsigned c, const State3D& s, const raster::Coords& tc, const double* diffuse, double* cur, bool* keyed) {
    std::copy(diffuse, diffuse + 4, cur);
    for (int n = 0; n < 2; ++n) {
        const State3D::Unit& u = s.unit[n];
        double tex[4] = {1, 1, 1, 1};
        if (u.on && !texel3d(c, s, n, tc, tex, keyed)) return false;
        const uint32_t w = u.combine, cf = w & 0xF, af = (w >> 14) & 0xF, a1 = (w >> 4) & 0xF;
        const bool extended = w & 0x100, plus_alpha = a1 == 6;
        auto arg1 = [&](uint32_t code, int k) -> double {
            switch (code) {
            case 4: case 6: return tex[k];
            case 5: return 1 - tex[k];
            case 0: return s.factor[k];
            case 1: return 1 - s.factor[k];
            default: return -1;
            }
        };
        auto arg2 = [&](uint32_t code, int k) -> double {
            switch (code) {
            case 4: return diffuse[k];
            case 8: return cur[k];
            case 2: return s.factor[k];
            default: return -1;
            }
        };
        auto alpha_arg = [&](uint32_t code) -> double {
            switch (code) {
            case 1: return s.factor[3];
            case 2: return diffuse[3];
            case 4: return cur[3];
            case 6: return tex[3];
            case 7: return 1 - tex[3];
            default: return -1;
            }
        };
        Alphas al{diffuse[3], tex[3], s.factor[3], cur[3], arg1(a1, 3)};
        double out[4];
        std::copy(cur, cur + 4, out);
        if (cf || extended) {
            for (int k = 0; k < 3; ++k) {
                const double a = arg1(a1, k), b = arg2((w >> 10) & 0xF, k);
                const double v = combined(cf, extended, plus_alpha, a, b, al);
                if (a < 0 || b < 0 || v == -1) return unmodelled(c, "3D draw with a colour combine the model does not know"), false;
                out[k] = clamp01(v);
            }
        }
        if (af) {
            const double a = alpha_arg((w >> 18) & 0xF), b = alpha_arg((w >> 25) & 7);
            const double v = combined(af, false, false, a, b, al);
            if (a < 0 || b < 0 || v == -1) return unmodelled(c, "3D draw with an alpha combine the model does not know"), false;
            out[3] = clamp01(v);
        }
        std::copy(out, out + 4, cur);
    }
    // The third stage: argument 1 the diffuse colour, argument 2 the current one.
    const Alphas al{diffuse[3], -1, s.factor[3], cur[3], diffuse[3]};
    auto third = [&](uint32_t fn, int k) {
        const double v = fn == 9 || fn == 11 ? -1 : combined(fn, false, false, diffuse[k], cur[k], al);
        if (v == -1) return unmodelled(c, "3D draw with a third-stage function the model does not know"), false;
        cur[k] = clamp01(v);
        return true;
    };
    if (s.third_subtract)
        for (int k = 0; k < 3; ++k) cur[k] = clamp01(diffuse[k] - cur[k]);
    else
        for (int k = 0; k < 3 && s.third_colour; ++k)
            if (!third(s.third_colour, k)) return false;
    return !s.third_alpha || third(s.third_alpha, 3);
}

bool Chip::fragment3d(unsigned c, const State3D& s, int x, int y, const double* diffuse, const double* specular, double z,
                      const raster::Coords& tc) {
    double col[4];
    bool keyed = false;
    if (!combine3d(c, s, tc, diffuse, col, &keyed)) return false;
    if (keyed) return true;
    if (s.specular)
        for (int k = 0; k < 3; ++k) col[k] = std::min(col[k] + specular[k], 1.0);
    if (s.fog) {
        double f = specular[3];
        if (s.table_fog) {
            const double at = clamp01(z) * 255;
            const auto i = std::min(size_t(at), size_t{254});
            const double f0 = fog_table_[i], f1 = fog_table_[i + 1];
            f = (f0 + (f1 - f0) * (at - double(i))) / 255;
        }
        f = clamp01(f);
        for (int k = 0; k < 3; ++k) col[k] = f * col[k] + (1 - f) * s.fog_colour[k];
    }
    if (s.alpha_test && !raster::compare(s.alpha_func, uint64_t(std::lround(clamp01(col[3]) * 255)), s.alpha_ref)) return true;
    if (s.z_test) {
        uint8_t* zp = host(s.z_address + (uint32_t(y) * s.z_pitch + uint32_t(x)) * s.z_bytes, s.z_bytes);
        if (!zp) return fault(c, "3D draw: Z outside video memory"), false;
        uint32_t stored = 0;
        std::memcpy(&stored, zp, s.z_bytes);
        const uint64_t mask = s.z_bits == 32 ? 0xFFFFFFFFull : (1ull << s.z_bits) - 1;
        const auto value = uint64_t(std::llround(clamp01(z) * double(mask)));
        const uint32_t st = stored >> 24;
        auto update = [&](uint32_t op) {
            if (!s.stencil) return true;
            stored = (stored & 0x00FFFFFF) | ((st & ~s.s_write) | (raster::stencil_op(op, st, s.s_ref) & s.s_write)) << 24;
            std::memcpy(zp, &stored, s.z_bytes);
            return true;
        };
        if (s.stencil && !raster::compare(s.s_func, s.s_ref & s.s_mask, st & s.s_mask)) return update(s.s_fail);
        if (!raster::compare(s.z_func, value, stored & mask)) return update(s.s_zfail);
        if (s.z_write) {
            stored = uint32_t((stored & ~mask) | value);
            std::memcpy(zp, &stored, s.z_bytes);
        }
        update(s.s_pass);
    }
    const PixelLayout& l = s.colour;
    uint8_t* p = host(s.colour_address + (uint32_t(y) * s.colour_pitch + uint32_t(x)) * l.bytes, l.bytes);
    if (!p) return fault(c, "3D draw outside video memory"), false;
    uint32_t old = 0;
    std::memcpy(&old, p, l.bytes);
    if (s.blend) {
        double d[4], out[4];
        unpack(l, old, d);
        for (int k = 0; k < 4; ++k) out[k] = col[k] * raster::blend_factor(s.src, k, col, d) + d[k] * raster::blend_factor(s.dst, k, col, d);
        std::copy(out, out + 4, col);
    }
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        if (!l.bits[k]) continue;
        const float max = float((1u << l.bits[k]) - 1);
        const float value = std::clamp(float(col[k]), 0.0f, 1.0f);
        const uint32_t q = s.dither && l.bits[k] < 8 ? std::min(uint32_t(std::floor(value * max + float(dither_threshold(x, y)))), uint32_t(max))
                                                      : uint32_t(std::lround(value * max));
        v |= q << l.shift[k];
    }
    v = (v & s.plane_mask) | (old & ~s.plane_mask);
    std::memcpy(p, &v, l.bytes);
    return true;
}

void Chip::draw3d(unsigned c, const std::vector<uint32_t>& body) {
    const RegisterWindow& r = *ctl_[c].regs;
    if (body.size() < 2) return fault(c, "3D vertex packet without its format and control words");
    const uint32_t format = body[0], control = body[1];
    if (format & ~0x3C9u) return fault(c, "3D vertex packet with a format the model does not know");
    const uint32_t dwords = 3 + (format & 1) + ((format >> 3) & 1) + ((format >> 6) & 1) + 2 * ((format >> 7) & 1) +
                            2 * ((format >> 8) & 1) + ((format >> 9) & 1);
    const uint32_t count = control >> 16, type = control & 0xF;
    if ((control & 0xFFF0) != 0x30) return fault(c, "3D vertex packet whose vertices are not in the packet");
    if (body.size() != 2 + size_t{dwords} * count) return fault(c, "3D vertex packet of the wrong length");
    const uint32_t hw0 = r.peek(0x1C98), hw2 = r.peek(0x1C9C), hw3 = r.peek(0x1CA0), po = r.peek(0x1C80);
    if ((po & 0x80000000u) || (r.peek(0x1C94) & 0x10000)) return unmodelled(c, "3D draw into a tiled buffer");
    const uint32_t tl = r.peek(0x1C88), br = r.peek(0x1C8C);
    State3D s{r};
    s.colour_address = (po & 0x1FFFFF) * 32, s.colour_pitch = ((po >> 21) & 0x3FF) * 8;
    s.clip = {int(tl & 0xFFFF), int(tl >> 16), int(br & 0xFFFF), int(br >> 16)};
    if (!layout_of((r.peek(0x1C84) >> 8) & 0xF, &s.colour)) return unmodelled(c, "3D draw into a colour format the model does not know");
    s.z_test = hw2 & 1, s.z_write = hw2 & 2, s.blend = hw2 & 0x200, s.alpha_test = hw2 & 0x400, s.specular = hw2 & 0x800;
    s.key = hw2 & 0x1000, s.flat = ((r.peek(0x071C) >> 5) & 3) == 1, s.texel_alpha = r.peek(0x1A00) & 0x40000000u;
    s.z_address = r.peek(0x1C90), s.z_pitch = (r.peek(0x1C94) & 0xFFFF) * 8, s.z_func = (hw0 >> 4) & 7;
    switch ((hw0 >> 1) & 3) {
    case 0: s.z_bytes = 2, s.z_bits = 16; break;
    case 1: s.z_bytes = 4, s.z_bits = 24; break;
    default: s.z_bytes = 4, s.z_bits = 32; break;
    }
    s.stencil = (hw2 & 8) && s.z_bits == 24 && s.z_test;
    s.s_func = (hw0 >> 12) & 7, s.s_fail = (hw0 >> 16) & 7, s.s_pass = (hw0 >> 20) & 7, s.s_zfail = (hw0 >> 24) & 7;
    const uint32_t sw = r.peek(0x1D40);
    s.s_ref = sw & 0xFF, s.s_mask = (sw >> 16) & 0xFF, s.s_write = sw >> 24;
    s.alpha_ref = hw3 & 0xFF, s.alpha_func = (hw3 >> 24) & 7;
    s.src = ((hw3 >> 16) & 0xF) + 1, s.dst = ((hw3 >> 20) & 0xF) + 1;
    s.plane_mask = r.peek(0x1D44);
    s.key_value = r.peek(0x1CA4), s.key_mask = r.peek(0x1CA8);
    colour_of(r.peek(0x1D34), s.factor);
    s.dither = hw2 & 0x100, s.fog = hw2 & 0x80, s.table_fog = hw3 & 0x4000, s.lod_bias = lod_bias(hw2 >> 24);
    s.third_colour = (hw2 >> 14) & 0xF, s.third_alpha = (hw2 >> 18) & 7, s.third_subtract = hw2 & 0x40;
    colour_of(r.peek(0x1CAC), s.fog_colour);
    const uint32_t fill = (r.peek(0x1BC4) >> 7) & 3;
    if (fill != 0 && fill != 2) return unmodelled(c, "3D draw with a fill code the model does not know");
    for (int n = 0; n < 2; ++n)
        if (!unit3d(c, s, n)) return;

    std::vector<raster::Vertex> v(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t* w = &body[2 + size_t{dwords} * i];
        raster::Vertex& o = v[i];
        o = {as_float(w[0]), as_float(w[1]), as_float(w[2]), 1, {1, 1, 1, 1}, {0, 0, 0, 0}, {}};
        size_t k = 3;
        if (format & 0x1) o.rhw = as_float(w[k++]);
        if (format & 0x8) colour_of(w[k++], o.diffuse);
        if (format & 0x40) colour_of(w[k++], o.specular);
        for (uint32_t set = 0; set < 2; ++set)
            if (format & (0x80u << set)) o.tex[set][0] = as_float(w[k]), o.tex[set][1] = as_float(w[k + 1]), k += 2;
    }
    bool failed = false;
    const raster::Fragment f = [&](int x, int y, const double* d, const double* sp, double z, const raster::Coords& tc) {
        return !(failed = !fragment3d(c, s, x, y, d, sp, z, tc));
    };
    const bool textured = s.unit[0].on || s.unit[1].on;
    switch (type) {
    case 1: for (const raster::Vertex& p : v) raster::line(p, p, s.flat, s.clip, f); break;
    case 2: for (size_t i = 0; i + 1 < v.size() && !failed; i += 2) raster::line(v[i], v[i + 1], s.flat, s.clip, f); break;
    case 3: for (size_t i = 0; i + 1 < v.size() && !failed; ++i) raster::line(v[i], v[i + 1], s.flat, s.clip, f); break;
    case 4:
        for (size_t i = 0; i + 2 < v.size() && !failed; i += 3)
            if (fill == 2)
                for (size_t k = i; k < i + 3 && !failed; ++k) raster::line(v[k], v[k], s.flat, s.clip, f);
            else
                raster::triangle(v[i], v[i + 1], v[i + 2], raster::Cull::kNone, s.flat, textured, s.clip, f);
        break;
    default: fault(c, "3D vertex packet of a primitive the model does not know"); break;
    }
    ++primitives3d_;
}

void Chip::fog_entry(unsigned c, uint32_t value) {
    RegisterWindow& r = *ctl_[c].regs;
    const uint32_t i = r.peek(0x1A14) & 0xFF;
    fog_table_[i] = value & 0xFF;
    r.poke(0x1A14, (i + 1) & 0xFF);
}

void Chip::unmodelled(unsigned c, const std::string& what) { unmodelled_.push_back(ctl_[c].regs->name() + ": " + what); }

}  // namespace sim::gastrel
