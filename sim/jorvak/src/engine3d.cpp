// The chip's 3D engine: vertex packets (list, strip, fan) drawn with the state registers the driver
// writes, through the family's scan conversion (sim/raster.h). The engine culls nothing.
//
// Registers (engine register numbers):
//   0x30 fog: bits 0-23 its colour, bits 24-26 the table's shift k, bit 28 on, bit 29 from the
//        vertices (the specular alpha is how much of the colour stays), else from the table
//   0x20-0x2F the fog table: 64 bytes, four a register from the low byte, each how much of the colour
//        stays (of 255) for the depths [1 - 2^-k + i 2^-k / 64, ...); depths below 1 - 2^-k take entry 0
//   0x31 drawing control: bit 5 flat shading (first vertex of each triangle), bit 6 specular added,
//        bits 7-9 destination factor (0 zero, 1 one, 2 source colour, 3 its inverse, 4 source alpha,
//        5 its inverse, 6 destination alpha, 7 its inverse), bits 10-12 source factor (as the
//        destination's, but 2 and 3 the destination colour and its inverse), bits 14-16 alpha compare,
//        bit 17 alpha test, bits 18-25 alpha reference; bit 0 dither (not modelled: undithered colours)
//   0x32 Z control: bits 0-2 compare, bit 5 the Z unit on, bit 4 it writes
//   0x33 Z buffer: bits 0-12 address / 2048, bits 25-30 the tiles across (16-bit depth)
//   0x34 colour buffer: bits 8-20 address / 2048, bits 0-6 the tiles across, bit 29 32 bpp
//        (8-8-8-8, else 5-6-5); both buffers in the tiled layout (tiles.h)
//   0x35, 0x36 clip top-left and bottom-right ((y << 16) | x, inclusive)
//   0x1A texture address: a video-memory offset, or with bits 0-1 set the processor's address of AGP
//        pages (on this board the miniport's reserve at the top of video memory, which the chip
//        reaches through its AGP aperture); 0x1B its description: bits 16-19 format
//        (3 8-8-8-8, 4 1-5-5-5, 5 4-4-4-4, 6 5-6-5; compressed 0 DXT1, 8 DXT2/3, 9 DXT4/5), bits 8-11
//        log2 height, bits 0-3 log2 width; texels in 2 KB tiles of 64 x 32 (8 bits), 64 x 16 (16) or
//        32 x 16 (32) texels, 4 x 8 groups inside, textures narrower than half a tile or at most 8
//        rows high folded; compressed textures in rows of 4 x 4 blocks, a block row after another
//   0x1C texture control: bit 16 texturing, bits 0-1 filter (0 point, 1 linear, 3 linear between
//        two levels), bit 2 clear mip-mapping, bits 3-11 the level-of-detail bias (signed,
//        sixteenths), bit 14 clamp, bit 15 mirror (else wrap), bits 12-13 cylindrical wrapping (not
//        modelled), bit 17 the second pass of filter 3, bit 20 the texel's alpha counts (else 1).
//        Mip-mapping reads a full chain down to 1 x 1, each level right after the one above it
//        (whole tiles, or rows of blocks); a minified pixel's level of detail is log2(footprint) +
//        bias, the footprint the longer of its two steps in texels of the first level, and it takes
//        the level of its whole part (0 to the last). Filter 3 blends two levels in two passes: the
//        first takes the finer level so; the second, drawn with the bias one higher, clamps the
//        level of detail to 1 .. last + 1, takes the level of its whole part (at most the last) and
//        gives the pixel its fraction as alpha, which the driver's blend lays over the first
//   0x31 bits 26-28 texture blend: 0 texel colour and diffuse alpha, 1 modulate (texel alpha where
//        it counts), 2 decal by texel alpha, 3 modulate both, 6 the texel
// Compare codes: 0 never, 1 less, 2 equal, 3 less or equal, 4 greater, 5 not equal, 6 greater or
// equal, 7 always.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/jorvak/chip.h"
#include "sim/pixels.h"
#include "sim/raster.h"
#include "sim/jorvak/tiles.h"

namespace sim::jorvak {

namespace {

using raster::as_float, raster::colour_of;

// The engine's compare codes in sim/raster.h's numbering.
uint32_t compare_code(uint32_t c) {
    static constexpr uint32_t kCodes[8] = {0, 1, 3, 2, 5, 6, 4, 7};
    return kCodes[c & 7];
}

uint32_t source_factor(uint32_t c) {
    static constexpr uint32_t kFactors[8] = {1, 2, 9, 10, 5, 6, 7, 8};
    return kFactors[c & 7];
}

uint32_t quantize(double v, uint32_t bits) {
    const float max = float((1u << bits) - 1);
    return uint32_t(std::lround(std::clamp(float(v), 0.0f, 1.0f) * max));
}

bool compressed(uint32_t format) { return format == 0 || format == 8 || format == 9; }

raster::Block block_kind(uint32_t format) {
    return format == 0 ? raster::Block::kColour : format == 8 ? raster::Block::kExplicitAlpha : raster::Block::kInterpolatedAlpha;
}

// The bytes of a level w x h of the format: whole tiles, or rows of blocks.
uint64_t level_bytes(uint32_t format, uint32_t w, uint32_t h) {
    if (compressed(format)) return uint64_t((w + 3) / 4) * ((h + 3) / 4) * raster::block_bytes(block_kind(format));
    const uint32_t bytes = format == 3 ? 4 : 2, tw = tiles::width(bytes), th = tiles::rows(bytes);
    return uint64_t((w + tw - 1) / tw) * ((h + th - 1) / th) * tiles::kTileBytes;
}

void texel_of(uint32_t format, uint32_t v, double* c) {
    auto field = [](uint32_t v, int shift, int bits) { return double((v >> shift) & ((1u << bits) - 1)) / double((1u << bits) - 1); };
    switch (format) {
    case 3: colour_of(v, c); break;
    case 4: c[0] = field(v, 10, 5), c[1] = field(v, 5, 5), c[2] = field(v, 0, 5), c[3] = field(v, 15, 1); break;
    case 5: c[0] = field(v, 8, 4), c[1] = field(v, 4, 4), c[2] = field(v, 0, 4), c[3] = field(v, 12, 4); break;
    default: c[0] = field(v, 11, 5), c[1] = field(v, 5, 6), c[2] = field(v, 0, 5), c[3] = 1; break;
    }
}

}  // namespace

struct Chip::State3D {
    bool textured = false, linear = false, texel_alpha = false, mip = false, second_pass = false;
    double bias = 0;
    uint32_t tex = 0, tex_format = 0, tex_w = 1, tex_h = 1, tex_blend = 6;
    raster::Address tex_mode = raster::Address::kWrap;
    bool flat = false, specular = false, alpha_test = false, z_test = false, z_write = false, fog = false, fog_table = false;
    uint32_t fog_shift = 0;
    uint8_t table[64] = {};
    double fog_colour[4] = {};
    uint32_t src = 2, dst = 1, alpha_func = 7, alpha_ref = 0, z_func = 7;
    uint32_t colour = 0, across = 0, bytes = 4;
    uint32_t z = 0, z_across = 0;
    raster::Clip clip{};
};

bool Chip::texture_state3d(State3D& s) {
    const auto& r = engine_regs_;
    const uint32_t a = r[0x1A], d = r[0x1B], tc = r[0x1C];
    s.textured = true;
    s.tex = a & ~7u, s.tex_format = (d >> 16) & 0xF, s.tex_w = 1u << (d & 0xF), s.tex_h = 1u << ((d >> 8) & 0xF);
    s.linear = (tc & 3) != 0, s.texel_alpha = tc & 0x100000, s.tex_blend = (r[0x31] >> 26) & 7;
    s.tex_mode = (tc & 0x4000) ? raster::Address::kClamp : (tc & 0x8000) ? raster::Address::kMirror : raster::Address::kWrap;
    if (a & 3) {
        const uintptr_t at = a & ~3u, base = reinterpret_cast<uintptr_t>(vram_->data());
        if (at < base || at - base >= vram_->size()) return unmodelled3d("3D draw: AGP texture outside the board's pages"), false;
        s.tex = uint32_t(at - base);
    }
    if (!compressed(s.tex_format) && (s.tex_format < 3 || s.tex_format > 6))
        return unmodelled3d("3D draw with an 8-bit texture"), false;
    if ((tc & 3) == 2) return unmodelled3d("3D draw with filter 2"), false;
    s.mip = !(tc & 4);
    s.second_pass = s.mip && (tc & 3) == 3 && (tc & 0x20000);
    s.bias = double(int32_t((tc >> 3) & 0x1FF) - ((tc & 0x800) ? 0x200 : 0)) / 16;
    if (tc & 0x3000) return unmodelled3d("3D draw with cylindrical wrapping"), false;
    if (s.tex_blend > 3 && s.tex_blend != 6) return unmodelled3d("3D draw with an unmodelled texture blend"), false;
    return true;
}

bool Chip::texel3d(const State3D& s, const raster::Coords& tc, double* out, double* fraction) {
    const uint32_t bytes = s.tex_format == 3 ? 4 : 2;
    uint32_t level = 0;
    *fraction = 0;
    if (s.mip) {
        const double lx = std::hypot(tc.dx[0][0] * s.tex_w, tc.dx[0][1] * s.tex_h);
        const double ly = std::hypot(tc.dy[0][0] * s.tex_w, tc.dy[0][1] * s.tex_h);
        const double rho = std::max(lx, ly), last = std::max(std::log2(double(s.tex_w)), std::log2(double(s.tex_h)));
        if (rho > 1 && std::isfinite(rho)) {
            const double lod = std::log2(rho) + s.bias;
            if (s.second_pass) {
                const double d = std::clamp(lod, 1.0, last + 1);
                level = uint32_t(std::min(std::floor(d), last)), *fraction = d - std::floor(d);
            } else {
                level = uint32_t(std::clamp(std::floor(lod), 0.0, last));
            }
        }
    }
    uint64_t base = s.tex;
    for (uint32_t k = 0; k < level; ++k) base += level_bytes(s.tex_format, std::max(s.tex_w >> k, 1u), std::max(s.tex_h >> k, 1u));
    const uint32_t lw = std::max(s.tex_w >> level, 1u), lh = std::max(s.tex_h >> level, 1u);
    const int w = int(lw), h = int(lh);
    auto fetch = [&](int i, int j, double* t) {
        const uint32_t x = uint32_t(raster::address(s.tex_mode, i, w)), y = uint32_t(raster::address(s.tex_mode, j, h));
        if (compressed(s.tex_format)) {
            const raster::Block kind = block_kind(s.tex_format);
            const uint32_t block = raster::block_bytes(kind);
            const uint64_t at = base + (uint64_t(y / 4) * ((lw + 3) / 4) + x / 4) * block;
            if (at + block > vram_->size()) return unmodelled3d("3D draw: texture outside video memory"), false;
            raster::block_texel(kind, vram_->data() + at, y % 4 * 4 + x % 4, t);
        } else {
            const uint64_t at = base + uint64_t(tiles::texel(x, y, lw, lh, bytes));
            if (at + bytes > vram_->size()) return unmodelled3d("3D draw: texture outside video memory"), false;
            texel_of(s.tex_format, read_pixel(*vram_, at, bytes), t);
        }
        if (!s.texel_alpha) t[3] = 1;
        return true;
    };
    return raster::filter(tc.uv[0][0] * w, tc.uv[0][1] * h, s.linear, fetch, out);
}

bool Chip::fragment3d(const State3D& s, int x, int y, const double* diffuse, const double* specular, double z,
                      const raster::Coords& tc) {
    double c[4] = {diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
    if (s.textured) {
        double t[4], fraction;
        if (!texel3d(s, tc, t, &fraction)) return false;
        switch (s.tex_blend) {
        case 0: c[0] = t[0], c[1] = t[1], c[2] = t[2]; break;
        case 1:
            for (int k = 0; k < 3; ++k) c[k] = t[k] * diffuse[k];
            if (s.texel_alpha) c[3] = t[3];
            break;
        case 2:
            for (int k = 0; k < 3; ++k) c[k] = diffuse[k] * (1 - t[3]) + t[k] * t[3];
            break;
        case 3:
            for (int k = 0; k < 4; ++k) c[k] = t[k] * diffuse[k];
            break;
        default: std::copy(t, t + 4, c); break;
        }
        if (s.second_pass) c[3] = fraction;
    }
    if (s.specular)
        for (int k = 0; k < 3; ++k) c[k] = std::min(c[k] + specular[k], 1.0);
    if (s.fog) {
        double f = std::clamp(specular[3], 0.0, 1.0);
        if (s.fog_table) {
            const double span = 1.0 / double(1u << s.fog_shift), base = 1.0 - span;
            const double i = std::floor((z - base) * 64 / span);
            f = s.table[i < 0 ? 0 : i > 63 ? 63 : size_t(i)] / 255.0;
        }
        for (int k = 0; k < 3; ++k) c[k] = f * c[k] + (1 - f) * s.fog_colour[k];
    }
    if (s.alpha_test && !raster::compare(s.alpha_func, quantize(c[3], 8), s.alpha_ref)) return true;
    if (s.z_test) {
        const uint64_t at = s.z + uint64_t(tiles::offset(uint32_t(x), uint32_t(y), s.z_across, 2));
        if (at + 2 > vram_->size()) return unmodelled3d("3D draw: Z outside video memory"), false;
        const uint32_t stored = read_pixel(*vram_, at, 2), value = quantize(z, 16);
        if (!raster::compare(s.z_func, value, stored)) return true;
        if (s.z_write) write_pixel(*vram_, at, 2, value);
    }
    const uint64_t at = s.colour + uint64_t(tiles::offset(uint32_t(x), uint32_t(y), s.across, s.bytes));
    if (at + s.bytes > vram_->size()) return unmodelled3d("3D draw outside video memory"), false;
    const uint32_t old = read_pixel(*vram_, at, s.bytes);
    double d[4];
    if (s.bytes == 4) {
        colour_of(old, d);
    } else {
        d[0] = double((old >> 11) & 31) / 31, d[1] = double((old >> 5) & 63) / 63, d[2] = double(old & 31) / 31, d[3] = 1;
    }
    double out[4];
    for (int k = 0; k < 4; ++k) out[k] = c[k] * raster::blend_factor(s.src, k, c, d) + d[k] * raster::blend_factor(s.dst, k, c, d);
    uint32_t v = s.bytes == 4 ? quantize(out[3], 8) << 24 | quantize(out[0], 8) << 16 | quantize(out[1], 8) << 8 | quantize(out[2], 8)
                              : quantize(out[0], 5) << 11 | quantize(out[1], 6) << 5 | quantize(out[2], 5);
    write_pixel(*vram_, at, s.bytes, v);
    return true;
}

void Chip::draw3d(const Command& packet) {
    if (!busy_) pull_apertures();
    busy_ = true;
    const auto& r = engine_regs_;
    State3D s;
    if ((r[0x1C] & 0x10000) && !texture_state3d(s)) return;
    const uint32_t dc = r[0x31], zc = r[0x32], zb = r[0x33], cb = r[0x34];
    s.flat = dc & 0x20, s.specular = dc & 0x40, s.fog = r[0x30] & 0x10000000;
    colour_of(r[0x30], s.fog_colour);
    s.fog_table = s.fog && !(r[0x30] & 0x20000000), s.fog_shift = (r[0x30] >> 24) & 7;
    for (unsigned i = 0; i < 64; ++i) s.table[i] = uint8_t(r[0x20 + i / 4] >> (8 * (i % 4)));
    s.dst = ((dc >> 7) & 7) + 1, s.src = source_factor(dc >> 10);
    s.alpha_func = compare_code(dc >> 14), s.alpha_test = dc & 0x20000, s.alpha_ref = (dc >> 18) & 0xFF;
    s.z_func = compare_code(zc), s.z_test = zc & 0x20, s.z_write = zc & 0x10;
    s.z = (zb & 0x1FFF) * 2048, s.z_across = (zb >> 25) & 0x3F;
    s.bytes = (cb & 0x20000000) ? 4 : 2;
    s.colour = ((cb >> 8) & 0x1FFF) * 2048, s.across = cb & 0x7F;
    const uint32_t tl = r[0x35], br = r[0x36];
    s.clip = {int(tl & 0xFFFF), int(tl >> 16), int(br & 0xFFFF), int(br >> 16)};
    if (s.z_test && !s.z_across) return unmodelled3d("3D draw with a Z buffer of no pitch");

    const size_t count = packet.values.size() / kVertexDwords;
    std::vector<raster::Vertex> v(count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* w = &packet.values[i * kVertexDwords];
        raster::Vertex& o = v[i];
        o = {as_float(w[0]), as_float(w[1]), as_float(w[2]), as_float(w[3]), {}, {}, {}};
        colour_of(w[4], o.diffuse);
        colour_of(w[5], o.specular);
        o.tex[0][0] = as_float(w[6]), o.tex[0][1] = as_float(w[7]);
    }
    bool failed = false;
    const raster::Fragment f = [&](int x, int y, const double* d, const double* sp, double z, const raster::Coords& tc) {
        return !(failed = !fragment3d(s, x, y, d, sp, z, tc));
    };
    auto tri = [&](size_t a, size_t b, size_t c) {
        if (!failed) raster::triangle(v[a], v[b], v[c], raster::Cull::kNone, s.flat, s.textured, s.clip, f);
    };
    switch (packet.word >> 24) {
    case kTriangleList >> 24:
        for (size_t i = 0; i + 2 < count; i += 3) tri(i, i + 1, i + 2);
        break;
    case kTriangleStrip >> 24:
        for (size_t i = 0; i + 2 < count; ++i) (i & 1) ? tri(i, i + 2, i + 1) : tri(i, i + 1, i + 2);
        break;
    default:
        for (size_t i = 1; i + 1 < count; ++i) tri(0, i, i + 1);
        break;
    }
    ++primitives3d_;
}

void Chip::unmodelled3d(const std::string& what) { unmodelled_.push_back(what); }

}  // namespace sim::jorvak
