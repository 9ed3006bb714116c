/*
 * Turns the registers of two texture units into checked settings and then computes fragment
 * colours from them in floating point. Texturing::load must run first and give an empty answer: it
 * fills the units and has lay_out place each mip level in memory. For each fragment, shade samples
 * a unit's texture through sample, sample_level and texel, then passes the colour to combine,
 * whose result becomes the current colour of the next unit. The drawing methods are const and
 * change none of the loaded state. A colour-key hit travels back through the keyed pointer and
 * becomes shade's false result.
 */
#include "texture3d.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>

#include "blocks.h"
#include "sim/raster.h"
#include "tiles.h"

namespace sim::fenwyr {

namespace {

constexpr uint32_t kCtrlMipmap = 0x4, kDescEmulation = 0x10000000, kEmulationMark = 0x20000000, kDescPalettised = 0x80000000;
constexpr uint32_t kTexCtrl0 = 0x20, kTexAddr0 = 0x22, kTexBlend0 = 0x24, kTexKey = 0x26, kTexDesc = 0x27, kFactor = 0x39;

// Both 2 and 3 in the two-bit field select mirroring.
raster::Address mode(uint32_t field) {
    return field == 0 ? raster::Address::kWrap : field == 1 ? raster::Address::kClamp : raster::Address::kMirror;
}

// A 16-bit texel in the 5-6-5 form the key register holds.
uint32_t key_form(uint32_t format, uint32_t t) {
    // The top bit is dropped and the ten bits of red and green move up one, which leaves green's
    // new lowest bit 0: 0x7FFF becomes 0xFFDF.
    if (format == 4) return ((t & 0x7FE0) << 1) | (t & 0x1F);
    // Each four-bit channel goes to the top of its wider field with zeros below, and the top four
    // bits are dropped: 0x0FFF becomes 0xF79E.
    if (format == 5) return ((t & 0xF00) << 4) | ((t & 0xF0) << 3) | ((t & 0xF) << 1);
    return t;
}

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// The operations accepted here must match the cases of the colour switch in combine. 0 has no case
// there and falls to the default, a product, so an unlisted value let through would be drawn as a
// product too.
bool known_colour_op(uint32_t f) {
    for (uint32_t k : {0x0u, 0x400u, 0x900u, 0xC00u, 0x4C00u, 0x840u, 0x2A00u, 0xA00u, 0xA20u, 0x1800u, 0x1840u})
        if (f == k) return true;
    return false;
}

bool known_alpha_op(uint32_t f) {
    for (uint32_t k : {0u, 1u << 23, (1u << 21) | (1u << 24), (1u << 23) | (1u << 24), (1u << 23) | (1u << 24) | (1u << 26),
                       (1u << 22) | (1u << 24) | (1u << 25)})
        if (f == k) return true;
    return false;
}

}  // namespace

// Unit 0 is read before unit 1 because the emulation copies its finished fields. A non-empty
// answer can come after some members have already been replaced, so shade may rely on the state
// only after an empty one.
std::string Texturing::load(const Registers& regs) {
    const uint32_t desc = regs(kTexDesc);
    // The driver never loads the palette register, so an 8-bit texture has no colours to look up.
    if (desc & kDescPalettised) return "palettised textures are not modelled";
    factor_ = regs(kFactor);
    emulation_ = (desc & kDescEmulation) != 0;
    for (int n = 0; n < 2; ++n) {
        Unit& u = units_[n];
        u.ctrl = regs(kTexCtrl0 + n), u.blend = regs(kTexBlend0 + n);
        u.key = (regs(kTexKey) >> (16 * n)) & 0xFFFF;
        // The emulation switches unit 1 on even when its own enable bit is clear.
        on_[n] = (desc & (0x2000000u << n)) != 0 || (n == 1 && emulation_);
        // Unit 0's operations are checked even when its texture is off, because shade still runs
        // its combine step.
        if (n == 0 || on_[1]) {
            if (!known_colour_op(u.blend & 0x7FE0)) return "colour operation field " + std::to_string(u.blend & 0x7FE0) + " is not modelled";
            if (!known_alpha_op(u.blend & 0x7E00000)) return "alpha operation field " + std::to_string(u.blend >> 21 & 0x3F) + " is not modelled";
        }
        if (!on_[n]) continue;
        if (n == 1 && emulation_) {
            // The second unit reads the first one's texture a level further down, addressed and
            // filtered as the first one reads it.
            if (!on_[0]) return "two-stage emulation without the first unit";
            const Unit& first = units_[0];
            // Filter, mipmap bit, bias, level limit and addressing sit in the low 20 bits and come
            // from unit 0. The upper 12 bits, with the key, alpha and argument switches, stay unit
            // 1's own, as do its blend and key.
            u.ctrl = (u.ctrl & ~0xFFFFFu) | (first.ctrl & 0xFFFFF);
            u.format = first.format, u.block = first.block, u.bits = first.bits, u.count = first.count, u.bias = first.bias;
            u.memory = first.memory, u.bytes = first.bytes;
            std::copy(std::begin(first.level), std::end(first.level), std::begin(u.level));
            continue;
        }
        const uint32_t d = desc >> (12 * n), addr = regs(kTexAddr0 + n);
        u.format = (d >> 8) & 0xF;
        u.block = blocks::block_bytes(u.format);
        // A compressed block holds 16 texels, so its bytes times 8 over 16 is half its bytes:
        // 8-byte blocks give 4 bits a texel, 16-byte blocks 8. A block size of 0 leaves 0 bits,
        // which the next line rejects.
        u.bits = u.format == 3 ? 32 : u.format >= 4 && u.format <= 6 ? 16 : u.block / 2;
        if (!u.bits) return "texture format " + std::to_string(u.format) + " is not modelled";
        const uint32_t lw = d & 0xF, lh = (d >> 4) & 0xF;
        u.count = (u.ctrl & kCtrlMipmap) ? std::min((u.ctrl >> 12 & 0xF) + 1, std::max(lw, lh) + 1) : 1;
        // The left shift puts bit 11 in the sign position, so the right shift extends it. A field
        // of 0x1F0 reads as -16, a bias of -1 level.
        const int32_t bias = int32_t(u.ctrl << 20) >> 23;  // bits 3-11, signed, in sixteenths
        u.bias = bias / 16.0;
        u.memory = mem_, u.bytes = bytes_;
        const uint32_t top = addr & ~7u;
        if (addr & 1) {
            // The levels' bytes in the block that holds them; their offsets count from there.
            u.bytes = UINT32_MAX;
            lay_out(u, 0, 1u << lw, 1u << lh, true);
            uint64_t extent = 0;
            // The largest end is taken over all levels, since a small level counts whole 2 KB
            // tiles and the last level need not end furthest.
            for (uint32_t i = 0; i < u.count; ++i) extent = std::max(extent, u.level[i].offset + level_span(u, u.level[i]));
            // The returned pointer is kept in the unit and read by later shade calls, so the
            // memory behind it must stay valid as long as this setup is in use.
            u.memory = nonlocal_ && extent <= UINT32_MAX ? nonlocal_(top, uint32_t(extent)) : nullptr;
            if (!u.memory) return "texture outside non-local memory";
            u.bytes = uint32_t(extent);
        } else if (std::string why = lay_out(u, top, 1u << lw, 1u << lh, false); !why.empty()) {
            return why;
        }
    }
    return {};
}

// Needs the unit's block, bits, ctrl, count and bytes already set. A 16 x 16 chain of 16-bit
// texels puts its levels at 0, 512, 640, 648 and 712 from the top, before small levels are rounded
// down to their unit.
std::string Texturing::lay_out(Unit& u, uint32_t top, uint32_t w, uint32_t h, bool nonlocal) const {
    const uint32_t cj = u.bits / 8, block = 64 * cj;  // bytes of 8 x 8 texels
    uint32_t offset = 0, blocks = 0;
    for (uint32_t i = 0; i < u.count; ++i) {
        Level& l = u.level[i];
        l.w = w, l.h = h, l.offset = top + offset;
        // Falling short of a tile in either direction is enough to make a level small; compressed
        // levels never are.
        l.small = !u.block && (w * cj < tiles::tile_width(u.bits) || h < tiles::tile_rows(u.bits));
        if (l.small) l.offset &= ~31u;  // a small level is shown from its 32-byte unit
        // A lone compressed level of side 1 or 2 lies 24 or 16 bytes on.
        if (u.block == 8 && i == 0 && w == h && w <= 2 && !(u.ctrl & kCtrlMipmap)) l.offset += w == 1 ? 24 : 16;
        const uint64_t span = level_span(u, l);
        // The offset is tested first so that the subtraction cannot wrap below zero.
        if (l.offset > u.bytes || span > u.bytes - l.offset) return "texture outside video memory";
        // The next level: after the 8 x 8 blocks of the levels so far while this one has a side
        // above 4, then beside this one in the same tile.
        blocks += ((w + 7) / 8) * ((h + 7) / 8);
        // This sets the offset afresh from the running block count, while the branches below add
        // to the previous one. An 8 x 8 area is four compressed blocks, hence the factor of 4.
        if (w > 4 || h > 4) offset = blocks * (u.block ? u.block * 4 : block);
        else if (u.block && nonlocal) offset += u.block * 4;
        else if (w == 4 || h == 4) offset += u.block ? u.block * 2 : 4 * cj;
        else if (w == 2 || h == 2) offset += u.block ? u.block : 32 * cj;
        // The shorter side stops at 1 while the longer goes on halving: 8 x 2, 4 x 1, 2 x 1, 1 x
        // 1.
        w = std::max(w / 2, 1u), h = std::max(h / 2, 1u);
    }
    return {};
}

// Expects x and y already inside the level. Small levels pass a pitch of one tile, whatever their
// width.
uint32_t Texturing::texel_offset(const Unit& u, const Level& l, uint32_t x, uint32_t y) const {
    const uint32_t cj = u.bits / 8;
    if (!l.small) return l.offset + tiles::offset(u.bits, l.w * cj / tiles::tile_width(u.bits), x * cj, y);
    if (square_small(l)) {
        const uint32_t strip_rows = l.w == 4 ? 4 : 8, strip = y / strip_rows;
        // Every second strip moves right by the level's width, and each pair of strips moves down
        // 8 rows. In a 32 x 32 level, y = 20 is in strip 2 and lands in row 12 at the left; y = 10
        // is in strip 1 and lands in row 2 on the right.
        const uint32_t row = (strip / 2) * 8 + y % strip_rows, byte = (strip & 1) * l.w * cj + x * cj;
        return l.offset + tiles::offset(u.bits, 1, byte, row);
    }
    // One 4 x 4 block: a level of 4 by 1 or 2 (or 1 or 2 by 4) at its origin, a smaller one at texel
    // column 4; a single texel of a top level in rows 4 to 7.
    if ((l.w == 4 && l.h <= 2) || (l.w <= 2 && l.h == 4)) return l.offset + tiles::offset(u.bits, 1, x * cj, y);
    if (l.w <= 2 && l.h <= 2) {
        // The top level is recognised by its address, so callers must pass a reference into the
        // unit's own level array; a copy would be read from row 0.
        const uint32_t row = l.w == 1 && l.h == 1 && &l == &u.level[0] ? 4 : 0;
        return l.offset + tiles::offset(u.bits, 1, (4 + x) * cj, row + y);
    }
    // 8 x 8 blocks (a side under 8 repeated to 8) in reading order, across a tile's rows and down
    // into the next tile.
    const uint32_t across = std::max(l.w, 8u) / 8, per_row = tiles::tile_width(u.bits) / (8 * cj);
    // If a tile row holds 8 blocks, block 19 is block 3 of the second tile, so it starts 2048
    // bytes on in the upper row of blocks.
    const uint32_t block = (y / 8) * across + x / 8, in_tile = block % (2 * per_row);
    const uint32_t row = (in_tile / per_row) * 8 + y % 8, byte = (in_tile % per_row) * 8 * cj + (x % 8) * cj;
    return l.offset + block / (2 * per_row) * 2048 + tiles::offset(u.bits, 1, byte, row);
}

// Looks at the shape alone; both callers get here only for levels already marked small.
bool Texturing::square_small(const Level& l) { return l.w == l.h && l.w >= 4 && l.w <= 32; }

uint32_t Texturing::small_tiles(const Unit& u, const Level& l) const {
    if (square_small(l) || l.w < 4 || l.h < 4 || (l.w == 4 && l.h < 8) || (l.h == 4 && l.w < 8)) return 1;
    // Two rows of blocks fit in a tile, and the division below rounds up: 17 blocks at 16 to a
    // tile take 2 tiles.
    const uint32_t blocks = (std::max(l.w, 8u) / 8) * (std::max(l.h, 8u) / 8), per_tile = 2 * tiles::tile_width(u.bits) / u.bits;
    return (blocks + per_tile - 1) / per_tile;
}

// Takes the longer of the two pixel steps. With a smaller side of 64, a step of 1/16 covers 4
// texels and gives level 2 before the bias. A zero step has no logarithm, so -100 stands in, and
// the callers clamp the result to the chain.
double Texturing::detail(const Unit& u, const double (*step)[2]) const {
    const double side = std::min(u.level[0].w, u.level[0].h);
    const double rho = side * std::max(std::hypot(step[0][0], step[0][1]), std::hypot(step[1][0], step[1][1]));
    return (rho > 0 ? std::log2(rho) : -100.0) + u.bias;
}

// The 64-bit product matters: 32768 x 32768 texels of 32 bits make exactly 2^32 bytes, which would
// wrap to 0 in 32 bits.
uint64_t Texturing::level_span(const Unit& u, const Level& l) const {
    if (u.block) return u.block == 16 && l.w < 8 && l.h < 8 ? 16 : u.block == 8 && l.w == l.h && l.w <= 2 ? 8
                                                                 : blocks::level_span(u.block, l.w, l.h);
    return l.small ? uint64_t(small_tiles(u, l)) * 2048 : uint64_t(l.w) * u.bits / 8 * l.h;
}

void Texturing::texel(const Unit& u, const Level& l, int x, int y, double* c, bool* keyed) const {
    uint32_t t = 0;
    if (u.block) {
        const uint32_t at = l.offset + blocks::pair_offset(u.block, l.w, l.h, uint32_t(x) / 4, uint32_t(y) / 4);
        // The block comes from the coordinates over 4 and the texel from the remainders: texel (6,
        // 5) is number 6 of block (1, 1).
        raster::block_texel(u.format == 0 ? raster::Block::kColour : u.format == 8 ? raster::Block::kExplicitAlpha : raster::Block::kInterpolatedAlpha,
                            u.memory + at, uint32_t(y % 4 * 4 + x % 4), c);
    } else {
        // A 16-bit texel fills the first two bytes of t, which are its low half on a little-endian
        // host, as the decoding below expects.
        std::memcpy(&t, u.memory + texel_offset(u, l, uint32_t(x), uint32_t(y)), u.bits / 8);
    }
    switch (u.block ? 0 : u.format) {
    case 0: break;
    case 3: raster::colour_of(t, c); break;
    case 4: c[0] = ((t >> 10) & 31) / 31.0, c[1] = ((t >> 5) & 31) / 31.0, c[2] = (t & 31) / 31.0, c[3] = (t >> 15) & 1; break;
    case 5: c[0] = ((t >> 8) & 15) / 15.0, c[1] = ((t >> 4) & 15) / 15.0, c[2] = (t & 15) / 15.0, c[3] = (t >> 12) / 15.0; break;
    default: c[0] = (t >> 11) / 31.0, c[1] = ((t >> 5) & 63) / 63.0, c[2] = (t & 31) / 31.0, c[3] = 1; break;
    }
    if (!(u.ctrl & 0x200000)) c[3] = 1;
    // The flag is set but never cleared here, so a single keyed texel among those filtered is
    // enough to drop the fragment. Compressed formats have 4 or 8 bits a texel and never pass the
    // size test.
    if ((u.ctrl & 0x100000) && u.bits == 16 && key_form(u.format, t) == u.key) *keyed = true;
}

// A level number past the chain reads the last level, which the emulation in shade relies on when
// it asks for one level further down.
void Texturing::sample_level(const Unit& u, uint32_t n, bool linear, double s, double t, double* rgba, bool* keyed) const {
    const Level& l = u.level[std::min(n, u.count - 1)];
    const raster::Address mu = mode((u.ctrl >> 16) & 3), mv = mode((u.ctrl >> 18) & 3);
    raster::filter(s * l.w, t * l.h, linear,
                   [&](int i, int j, double* c) {
                       texel(u, l, raster::address(mu, i, int(l.w)), raster::address(mv, j, int(l.h)), c, keyed);
                       return true;
                   },
                   rgba);
}

// Filter 0 reads the nearest texel, 1 and 2 the four around it, 3 also blends the two nearest levels.
void Texturing::sample(const Unit& u, double s, double t, const double (*step)[2], double* rgba, bool* keyed) const {
    const uint32_t filter = u.ctrl & 3;
    if (u.count == 1) return sample_level(u, 0, filter != 0, s, t, rgba, keyed);
    const double d = std::clamp(detail(u, step), 0.0, double(u.count - 1));
    const uint32_t near = uint32_t(std::floor(d));
    sample_level(u, near, filter != 0, s, t, rgba, keyed);
    // At the last level there is nothing to blend with. Otherwise d = 1.25 reads level 1 and moves
    // a quarter of the way to level 2.
    if (filter != 3 || near + 1 >= u.count) return;
    double next[4];
    sample_level(u, near + 1, true, s, t, next, keyed);
    for (int k = 0; k < 4; ++k) rgba[k] += (next[k] - rgba[k]) * (d - near);
}

// The result is not clamped: adding can exceed 1 and subtracting can go below 0, and shade deals
// with both.
void Texturing::combine(int n, const double* tex, const double* diffuse, const double* specular, const double* current,
                        double* out) const {
    const Unit& u = units_[n];
    double factor[4];
    raster::colour_of(factor_, factor);
    auto source = [&](uint32_t sel, bool second) -> const double* {
        if (second) {
            switch (sel) {
            case 0: return current;
            case 1: return diffuse;
            case 2: return factor;
            case 3: return specular;
            default: return tex;
            }
        }
        return sel == 0 ? tex : sel == 1 ? diffuse : sel == 2 ? factor : current;
    };
    auto alpha_of = [&](uint32_t code) { return code == 0 ? tex[3] : code == 1 ? diffuse[3] : code == 2 ? factor[3] : current[3]; };
    const uint32_t b = u.blend, c = u.ctrl;
    double a1[4], a2[4];
    const double* s1 = source(b & 3, false);
    const double* s2 = source((b >> 2) & 7, true);
    for (int k = 0; k < 3; ++k) {
        // Alpha is replicated before the complement is taken, so a source alpha of 0.25 with both
        // switches set gives 0.75 in all three channels.
        a1[k] = (c & (1u << 24)) ? s1[3] : s1[k];
        a2[k] = (c & (1u << 25)) ? s2[3] : s2[k];
        if (c & (1u << 26)) a1[k] = 1 - a1[k];
        if (c & (1u << 27)) a2[k] = 1 - a2[k];
    }
    a1[3] = source((b >> 16) & 3, false)[3], a2[3] = source((b >> 18) & 7, true)[3];
    if (c & (1u << 30)) a1[3] = 1 - a1[3];
    if (c & (1u << 31)) a2[3] = 1 - a2[3];
    // The blending alphas are read straight from their sources, so the complement bits of the
    // arguments do not touch them.
    const double f = alpha_of((c >> 22) & 3), fa = alpha_of((c >> 28) & 3);
    for (int k = 0; k < 3; ++k) {
        const double x = a1[k], y = a2[k];
        double r;
        switch (b & 0x7FE0) {
        case 0x400: r = x; break;
        case 0x900: r = y; break;
        case 0xC00: r = x + y; break;
        case 0x4C00: r = x - y; break;
        case 0x840: r = x + y - x * y; break;
        case 0x2A00: r = x * f + y * (1 - f); break;
        case 0xA00: r = y + x * f; break;
        case 0xA20: r = y + x * (1 - f); break;
        case 0x1800: r = x * y + f; break;
        case 0x1840: r = (1 - y) * x + f; break;
        default: r = x * y; break;
        }
        out[k] = r;
    }
    switch (b & 0x7E00000) {
    case 1u << 23: out[3] = a1[3]; break;
    case (1u << 21) | (1u << 24): out[3] = a2[3]; break;
    case (1u << 23) | (1u << 24): out[3] = a1[3] + a2[3]; break;
    case (1u << 23) | (1u << 24) | (1u << 26): out[3] = a1[3] - a2[3]; break;
    case (1u << 22) | (1u << 24) | (1u << 25): out[3] = a1[3] * fa + a2[3] * (1 - fa); break;
    default: out[3] = a1[3] * a2[3]; break;
    }
}

bool Texturing::shade(const double* diffuse, const double* specular, const double (*uv)[2], const Steps& steps,
                      double* out) const {
    // White stands in for unit 0's texture when that unit is off, so modulating with it leaves the
    // other argument unchanged.
    double current[4], tex[4] = {1, 1, 1, 1};
    bool keyed = false;
    std::copy(diffuse, diffuse + 4, current);
    const int last = on_[1] ? 1 : 0;
    for (int n = 0; n <= last; ++n) {
        double factor = -1;  // the second unit's blend by the current alpha, in the emulation the level's fraction
        if (n == 1 && emulation_) {
            const Unit& u = units_[1];
            const double d = std::clamp(detail(u, steps[0]), 0.0, double(u.count - 1));
            // With d = 1.25, unit 1 reads level 2 and blends by 0.25. At the end of the chain the
            // fraction is 0 and the level is held to the last one.
            sample_level(u, uint32_t(std::floor(d)) + 1, true, uv[0][0], uv[0][1], tex, &keyed);
            factor = d - std::floor(d);
        } else if (on_[n]) {
            sample(units_[n], uv[n][0], uv[n][1], steps[n], tex, &keyed);
        }
        double r[4], blended[4];
        std::copy(current, current + 4, blended);
        // The fraction replaces alpha in a copy, so the true current alpha is still there for the
        // step after combine.
        if (factor >= 0) blended[3] = factor;
        combine(n, tex, diffuse, specular, blended, r);
        // When alpha argument 1 is current, combine has worked on the fraction instead of a real
        // alpha, so the alpha from the first unit is put back.
        if (factor >= 0 && (units_[1].blend >> 16 & 3) == 3) r[3] = current[3];
        // The last unit's result stays unclamped because finish may still subtract from it: 1.2 in
        // signed form gives 0.7, where clamping first would give 0.5.
        for (int k = 0; k < 4; ++k) current[k] = n == last ? r[k] : clamp01(r[k]);
    }
    const uint32_t b0 = units_[0].blend, b1 = units_[1].blend;
    // The emulation's first unit passed its texture on: the diffuse colour it would have modulated
    // comes in after the levels are blended.
    if (emulation_ && (b0 & kEmulationMark))
        for (int k = 0; k < 3; ++k) current[k] *= diffuse[k];
    // The half comes off before scaling: a signed 0.75 at double scale gives 0.5. Scale code 3
    // multiplies by 1, as 0 does.
    auto finish = [](double v, bool is_signed, uint32_t scale) {
        if (is_signed) v -= 0.5;
        return clamp01(v * (scale == 1 ? 2 : scale == 2 ? 4 : 1));
    };
    for (int k = 0; k < 3; ++k) out[k] = finish(current[k], (b0 & 0x8000) != 0, b0 >> 30);
    // Alpha follows unit 1's blend register even when that unit is off, which is why load stores
    // it before skipping an inactive unit.
    out[3] = finish(current[3], (b1 & 0x8000) != 0, b1 >> 30);
    // The colour in out is written even when the answer is false.
    return !keyed;
}

}  // namespace sim::fenwyr
