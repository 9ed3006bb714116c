/*
 * Turns register writes into pixels in video memory. A write to one trigger register draws a
 * single primitive from three vertex slots held in registers, and a write to another draws a whole
 * batch of vertices read over the bus. Both paths end in draw, which decodes the current registers
 * into a State, then hands sim/raster a callback that textures, combines, fogs, tests and blends
 * one pixel at a time. Registers are read at the moment of the trigger, so a primitive's state
 * must be in place before it. Unsupported settings and failed memory reads are noted in lists
 * rather than thrown.
 */
#include "sim/orvane/engine3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/bus.h"
#include "sim/pixels.h"
#include "sim/raster.h"

namespace sim::orvane {

namespace {
// Start of each vertex's registers; the slots are 0x30 bytes apart, which fire fills exactly with
// its last texture coordinate at offset 0x2C.
constexpr uint32_t kSlot[3] = {0x8800, 0x8830, 0x8860};
constexpr uint32_t kFire = 0x89FC;
constexpr uint32_t kBatchAddress = 0x89E4, kBatchCount = 0x89EC, kBatchGo = 0x89F0, kBatchCommand = 0x89F4;

// Where each channel sits in a pixel of the given byte size. A channel of zero bits is absent:
// unpack reads it as 1 and pack leaves its bits clear.
struct Layout {
    uint32_t bytes;
    int shift[4], bits[4];  // r, g, b, a
};

// Leaves *l untouched and returns false for a code it does not know, which draw turns into a note.
// Code 0x11, for example, is two bytes with five bits of red at bit 11, six of green at 5 and five
// of blue at 0.
bool target_layout(uint32_t code, Layout* l) {
    switch (code) {
    case 0x10: *l = {2, {10, 5, 0, 0}, {5, 5, 5, 0}}; return true;
    case 0x12: *l = {2, {10, 5, 0, 15}, {5, 5, 5, 1}}; return true;
    case 0x11: *l = {2, {11, 5, 0, 0}, {5, 6, 5, 0}}; return true;
    case 0x13: *l = {2, {8, 4, 0, 12}, {4, 4, 4, 4}}; return true;
    case 0x30: case 0x31: case 0x32: case 0x33: *l = {4, {16, 8, 0, 24}, {8, 8, 8, 8}}; return true;
    case 0x34: *l = {4, {16, 8, 0, 0}, {8, 8, 8, 0}}; return true;
    }
    return false;
}

// Texel codes are translated to the target code of the same layout, so a format's bit positions
// are written down once.
bool texel_layout(uint32_t code, Layout* l) {
    switch (code) {
    case 0x60: return target_layout(0x10, l);
    case 0x61: return target_layout(0x11, l);
    case 0x62: return target_layout(0x12, l);
    case 0x63: return target_layout(0x13, l);
    case 0x70: case 0x71: case 0x72: case 0x73: return target_layout(0x33, l);
    case 0x74: return target_layout(0x34, l);
    }
    return false;
}

// Gives each channel as a fraction of its largest value: 16 in a five-bit channel becomes 16/31,
// about 0.516. Absent alpha becomes 1, so a target without alpha blends as if opaque.
void unpack(const Layout& l, uint32_t v, double* c) {
    for (int k = 0; k < 4; ++k)
        c[k] = l.bits[k] ? double((v >> l.shift[k]) & ((1u << l.bits[k]) - 1)) / double((1u << l.bits[k]) - 1) : 1.0;
}

// The inverse of unpack, clamping first so that unclamped blend sums cannot spill into a
// neighbouring channel. It rounds to nearest: 0.5 in five bits is 15.5 and packs as 16.
uint32_t pack(const Layout& l, const double* c) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
        if (!l.bits[k]) continue;
        const float max = float((1u << l.bits[k]) - 1);
        v |= uint32_t(std::lround(std::clamp(float(c[k]), 0.0f, 1.0f) * max)) << l.shift[k];
    }
    return v;
}

// Copies the bits instead of casting a pointer, which would break the language's aliasing rules.
double as_float(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

// `w_mantissa` nonzero: a W buffer, holding the 1 / w the z registers carry as an unsigned float of
// seven exponent bits (biased by 64) above that many mantissa bits.
struct ZFormat {
    // Depth takes the low z_bits of the word and stencil the s_bits directly above; fragment's
    // masks and shifts depend on that order.
    uint32_t code, bytes, z_bits, s_bits, w_mantissa;
};
constexpr ZFormat kZFormats[] = {{0x00, 2, 16, 0, 0},  {0x04, 2, 15, 1, 0},  {0x08, 4, 32, 0, 0},  {0x0C, 4, 31, 1, 0},
                                 {0x0D, 4, 30, 2, 0},  {0x0E, 4, 28, 4, 0},  {0x0F, 4, 24, 8, 0},  {0x30, 2, 16, 0, 9},
                                 {0x14, 2, 15, 1, 8},  {0x38, 4, 30, 0, 19}, {0x1C, 4, 30, 2, 23}, {0x1D, 4, 30, 2, 23}};

// A positive value as the W buffer's float: the mantissa cut, the exponent saturating, tiny values
// keeping their mantissa alone.
uint32_t w_word(double v, uint32_t mantissa) {
    // Written as a negated test so that NaN gives 0 along with zero and negative values.
    if (!(v > 0)) return 0;
    int e2 = 0;
    const double fraction = std::frexp(double(float(v)), &e2);  // v = fraction x 2^e2, fraction in [0.5, 1)
    const auto m = uint32_t((fraction * 2 - 1) * double(1u << mantissa));
    // frexp's fraction lies in [0.5, 1) while the stored form counts from 1, hence the less one.
    // With nine mantissa bits, 1.5 is 0.75 x 2^1, so m is 256, e is 64 and the word is 0x8100.
    const int e = 64 + e2 - 1;
    if (e < 0) return m;
    return m | uint32_t(std::min(e, 127)) << mantissa;
}

// The binary raster operations by their code (the interface's less one): bit 2p + d of code says what
// a pixel bit becomes from its pen bit p and destination bit d.
uint32_t raster_op(uint32_t code, uint32_t p, uint32_t d) {
    // Works on whole words at once. Code 0xC joins p & d with p & ~d and so yields the pen
    // unchanged, the plain copy fragment skips; code 6 yields exclusive or. Inverted terms also
    // set bits above a 16-bit pixel, which the caller masks off.
    return ((code & 8) ? p & d : 0) | ((code & 4) ? p & ~d : 0) | ((code & 2) ? ~p & d : 0) | ((code & 1) ? ~p & ~d : 0);
}

// The engine numbers its compares as the interface does (less one); sim/raster has its own order.
uint32_t compare_code(uint32_t field) {
    // Codes 0, 1 and 7 agree in both orders and the rest are permuted, for example 4 to 5 and 6 to
    // 4. The mask below lets callers pass a register merely shifted down, with other fields still
    // above the code.
    static constexpr uint32_t kToRaster[8] = {0, 1, 3, 2, 5, 6, 4, 7};
    return kToRaster[field & 7];
}

// The fog density's 18 bits: sign, seven exponent bits biased by 64, ten mantissa bits; 0x8000 is 0.
double fog18(uint32_t v) {
    v &= 0x3FFFF;
    // The sign is left out of the test, so both signs of the zero pattern give 0; the formula
    // below would make it 2^-32. As an ordinary value, 0x10200 has exponent 64 and mantissa 512,
    // giving 1.5.
    if ((v & 0x1FFFF) == 0x8000) return 0;
    const double m = 1 + double(v & 0x3FF) / 1024;
    return ((v >> 17) ? -m : m) * std::ldexp(1.0, int((v >> 10) & 0x7F) - 64);
}

// Clamping wins when both bits are set. Callers move their register's own mirror and clamp bits to
// 2 and 4 first.
raster::Address address_mode(uint32_t bits) {
    if (bits & 4) return raster::Address::kClamp;
    if (bits & 2) return raster::Address::kMirror;
    return raster::Address::kWrap;
}
}  // namespace

// The registers decoded for one primitive. draw builds it afresh on its stack and the pixel
// callbacks read it by reference, so it must live until the rasteriser returns.
struct Engine3D::State {
    uint32_t engine = 0;
    Layout target{};
    uint32_t target_address = 0, target_pitch = 0;
    raster::Clip clip{};
    // Stays null when depth and stencil are both unused, and fragment then leaves depth memory
    // alone.
    const ZFormat* z = nullptr;
    uint32_t z_address = 0, z_pitch = 0, z_func = 0, z_mask = 0, rop = 0xC;
    uint32_t s_func = 0, s_ref = 0, s_mask = 0, s_pass = 0, s_zfail = 0, s_fail = 0;
    uint32_t alpha_ref = 0, alpha_func = 0, src = 0, dst = 0;
    // One colour word and one alpha word per combiner stage, decoded again for each pixel in
    // fragment.
    uint32_t cword[2] = {}, aword[2] = {};
    double factor[4] = {};
    double fog_colour[4] = {}, fog_end = 0, fog_scale = 0, fog_density = 0;
    uint32_t fog_table = 0;
    struct Unit {
        // Set when a combiner operand selects this unit's texel. An unused unit is not decoded, so
        // leftover values in its registers cannot reject the primitive.
        bool used = false;
        Layout layout{};
        uint32_t width = 0, height = 0;
        raster::Address u = raster::Address::kWrap, v = raster::Address::kWrap;
        bool border_u = false, border_v = false, mag_linear = false, min_linear = false, keyed = false;
        int mip = 0;  // 0 none, 1 the nearest level, 2 between the two nearest
        uint32_t levels = 1, level_address[12] = {}, level_pitch[12] = {};
        bool level_agp[12] = {};  // the level's address is a device address in AGP memory
        double lod_bias = 0;
        uint32_t key_low = 0, key_high = 0;
        double border[4] = {};
    } unit[2]{};
    // The bump-map unit: (du, dv) from its map, turned by the matrix, moves the coordinates of unit
    // `target`; a map with luminance scales that unit's colour.
    struct Bump {
        bool on = false, linear = false, luminance = false;
        bool agp = false;  // 0x8A68 bit 7: the map's address is a device address in AGP memory
        int target = 0;
        uint32_t format = 0, address = 0, pitch = 0, width = 0, height = 0;
        raster::Address u = raster::Address::kWrap, v = raster::Address::kWrap;
        // du adds m[0] to u and m[1] to v, while dv adds m[2] and m[3]. The registers pair them
        // the other way, m[0] with m[2] and m[1] with m[3].
        double m[4] = {};  // m00, m01, m10, m11
        double scale = 1, offset = 0;
    } bump{};
};

namespace {
// Moves the field's sign bit up to bit 31 and shifts back arithmetically, so bits above the field
// are dropped and need no mask. Ten bits of 0x3FF give -1. bits must be from 1 to 32.
int32_t signed_bits(uint32_t v, int bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }

// The bump texel as du, dv and luminance; the formats are the driver's bits 23-26.
bool bump_texel(uint32_t format, uint32_t t, double* out) {
    const double b0 = signed_bits(t & 0xFF, 8) / 128.0, b1 = signed_bits((t >> 8) & 0xFF, 8) / 128.0;
    const double lum8 = double((t >> 16) & 0xFF) / 255, lum6 = double(t >> 10 & 0x3F) / 63;
    const double f0 = signed_bits(t & 0x1F, 5) / 16.0, f1 = signed_bits((t >> 5) & 0x1F, 5) / 16.0;
    switch (format) {
    case 0x0: out[0] = b0, out[1] = b1, out[2] = 1; return true;
    case 0x4: out[0] = b1, out[1] = b0, out[2] = 1; return true;
    case 0x1: out[0] = f0, out[1] = f1, out[2] = lum6; return true;
    case 0x5: out[0] = f1, out[1] = f0, out[2] = lum6; return true;
    case 0x2: out[0] = b0, out[1] = b1, out[2] = lum8; return true;
    case 0x6: out[0] = b1, out[1] = b0, out[2] = lum8; return true;
    }
    return false;
}
}  // namespace

// The hooks capture this, so the object must stay at the same address for as long as the register
// window can call them. The value written to a trigger is ignored; the write itself starts the
// drawing.
Engine3D::Engine3D(RegisterWindow& registers, RegisterWindow& video_memory, uint32_t window, bool k31, bool fine_bump)
    : regs_(registers), vram_(video_memory), window_(window), k31_(k31), fine_bump_(fine_bump) {
    regs_.on_write(kFire, [this](uint32_t, unsigned, uint32_t) {
        fire();
        return true;
    });
    regs_.on_write(kBatchGo, [this](uint32_t, unsigned, uint32_t) {
        run_batch();
        return true;
    });
}

// Keeps one copy of each message, so a fault repeated over thousands of pixels does not grow the
// list.
void Engine3D::note(std::vector<std::string>& list, const std::string& what) {
    if (std::find(list.begin(), list.end(), what) == list.end()) list.push_back(what);
}

// Loads all three slots whatever the primitive needs, then picks vertices by the low two bits of
// the command. A point goes to draw as a line whose two ends coincide.
void Engine3D::fire() {
    const uint32_t cmd = reg(0x89F8);
    raster::Vertex v[3]{};
    for (int i = 0; i < 3; ++i) {
        const uint32_t b = kSlot[i];
        // The slot holds z before x and y, unlike the batch format, which starts with x.
        v[i].x = as_float(reg(b + 0x08)), v[i].y = as_float(reg(b + 0x0C)), v[i].z = as_float(reg(b + 0x04));
        v[i].rhw = as_float(reg(b + 0x14));
        raster::argb(reg(b + 0x10), v[i].diffuse);
        raster::argb(reg(b + 0x00), v[i].specular);
        for (int t = 0; t < 3; ++t) v[i].tex[t][0] = as_float(reg(b + 0x18 + 8 * t)), v[i].tex[t][1] = as_float(reg(b + 0x1C + 8 * t));
    }
    const bool flat = ((cmd >> 24) & 7) == 1;
    switch (cmd & 3) {
    case 0: return draw(0, flat, v[0], v[0], v[0]);
    case 1: return draw(1, flat, v[0], v[1], v[1]);
    // draw's first vertex gives the flat colour, as the orderings in run_batch show, so a flat
    // triangle here takes it from slot 1.
    case 2: return draw(2, flat, v[1], v[0], v[2]);
    }
    note(unmodelled_, "3D primitive kind 3");
}

// Reads one texel of two or four bytes from video memory or from the bus, and returns false if the
// range is not there; the callers do the noting.
bool Engine3D::texture_read(bool agp, uint64_t at, uint32_t bytes, uint32_t* out) {
    if (!agp) {
        // The address is 64 bits wide, so adding the size cannot wrap round and slip past the
        // bound.
        if (at + bytes > vram_.size()) return false;
        *out = read_pixel(vram_, at, bytes);
        return true;
    }
    const auto* p = static_cast<const uint8_t*>(bus().host_of(at, bytes));
    if (!p) return false;
    *out = 0;
    // A two-byte texel fills half of the word, so the other half must already be zero.
    std::memcpy(out, p, bytes);
    return true;
}

// Checks that the vertex size the command declares agrees with the fields it switches on, then
// unpacks the vertices and splits the list into primitives for draw.
void Engine3D::run_batch() {
    const uint32_t at = regs_.peek(kBatchAddress), words = regs_.peek(kBatchCount) & 0xFFFFF, cmd = regs_.peek(kBatchCommand);
    const uint32_t d = cmd >> 28, sets = (cmd >> 20) & 7;
    // Texture pairs must be switched on in order: one, the first two or all three. Other
    // combinations become 4, which the check below rejects.
    const uint32_t pairs = sets == 0 ? 0 : sets == 4 ? 1 : sets == 6 ? 2 : sets == 7 ? 3 : 4;
    // Position and diffuse take four words; 1 / w and specular add one each. With both of these
    // and one texture pair a vertex has 6 + 2 = 8 words, and the command's top four bits must say
    // 8.
    const uint32_t base = 4 + ((cmd >> 26) & 1) + ((cmd >> 23) & 1);
    if (!(cmd & 0x09000000) || pairs > 3 || d != base + 2 * pairs) return note(faults_, "3D batch with a vertex format it cannot hold");
    // Moves the address past the batch before its memory is looked up, so the register advances
    // even if that lookup fails. A rejected vertex format leaves it alone.
    regs_.poke(kBatchAddress, at + 4 * words);
    const auto* p = static_cast<const uint8_t*>(bus().host_of(at, 4 * words));
    if (!p) return note(faults_, "3D batch outside AGP memory");
    // The second pair feeds stage 1 (0x40) or stage 2 (0x10), the third stage 2 (0x20); stages without
    // a pair of their own read the first.
    int feed[3] = {0, 0, 0};
    if (cmd & 0x40) feed[1] = 1;
    if (cmd & 0x10) feed[2] = 1;
    // Tested last, so the third pair wins for stage 2 when 0x10 is set as well.
    if (cmd & 0x20) feed[2] = 2;
    // Words left over after the last whole vertex are dropped. The format check has made d at
    // least 4, so the division is sound.
    std::vector<raster::Vertex> v(words / d);
    for (size_t i = 0; i < v.size(); ++i) {
        // Twelve words is the largest vertex the format check lets through: six for the base and
        // three pairs.
        uint32_t w[12];
        std::memcpy(w, p + 4 * d * i, 4 * d);
        // k steps over the optional words, so the reads below must stay in memory order: 1 / w,
        // diffuse, specular, then the texture pairs.
        uint32_t k = 3;
        v[i].x = as_float(w[0]), v[i].y = as_float(w[1]), v[i].z = as_float(w[2]);
        v[i].rhw = (cmd & 0x04000000) ? as_float(w[k++]) : 1.0;
        raster::argb(w[k++], v[i].diffuse);
        raster::argb((cmd & 0x00800000) ? w[k++] : 0, v[i].specular);
        for (int t = 0; t < 3; ++t)
            if (pairs) v[i].tex[t][0] = as_float(w[k + 2 * feed[t]]), v[i].tex[t][1] = as_float(w[k + 2 * feed[t] + 1]);
    }
    ++batches_;
    // Bit 12 shades flat from a triangle's first vertex, bit 13 from its second (a fan's after the pivot).
    const bool flat = cmd & 0x3000, second = cmd & 0x2000;
    const size_t n = v.size();
    switch (cmd & 0xF) {
    case 0: for (size_t i = 0; i < n; ++i) draw(0, false, v[i], v[i], v[i]); return;
    // Separate lines and triangles step by whole primitives, and the bounds drop an incomplete one
    // at the end.
    case 4: for (size_t i = 0; i + 1 < n; i += 2) draw(1, flat, v[i], v[i + 1], v[i + 1]); return;
    case 5: for (size_t i = 0; i + 1 < n; ++i) draw(1, flat, v[i], v[i + 1], v[i + 1]); return;
    case 8: for (size_t i = 0; i + 2 < n; i += 3) draw(2, flat, v[i], v[i + 1], v[i + 2]); return;
    case 9:
        for (size_t j = 0; j + 2 < n; ++j) {
            // Odd triangles of a strip wind the other way. Swapping the last two vertices evens
            // that out while v[j] stays first to give the flat colour.
            if (j & 1) draw(2, flat, v[j], v[j + 2], v[j + 1]);
            else draw(2, flat, v[j], v[j + 1], v[j + 2]);
        }
        return;
    case 10:
        for (size_t j = 1; j + 1 < n; ++j) {
            // Rotating the pivot to the end puts v[j] first for the flat colour without changing
            // the winding: the first triangle becomes 1, 2, 0 instead of 0, 1, 2.
            if (second) draw(2, flat, v[j], v[j + 1], v[0]);
            else draw(2, flat, v[0], v[j], v[j + 1]);
        }
        return;
    }
    note(unmodelled_, "3D batch primitive " + std::to_string(cmd & 0xF));
}

// Decodes and checks the state first, returning with a note before anything is drawn if a format
// is unsupported, then defines the pixel callbacks and runs the rasteriser. Points and lines use a
// and b and ignore c.
void Engine3D::draw(int kind, bool flat, const raster::Vertex& a, const raster::Vertex& b, const raster::Vertex& c) {
    State s;
    s.engine = reg(0x8A00);
    const uint32_t dst_set = reg(0x8A20);
    if (!target_layout((dst_set >> 16) & 0x7F, &s.target)) return note(unmodelled_, "3D target format");
    s.rop = (dst_set >> 24) & 0xF;
    const uint32_t fog_mode = reg(0x8A30);
    // The register's top byte holds the table mode, not alpha, so it is overwritten with ones
    // before the colour is unpacked.
    raster::argb(fog_mode | 0xFF000000, s.fog_colour);
    // Zero leaves the fog factor to the vertices' specular alpha.
    s.fog_table = (s.engine & 0x04) ? (fog_mode >> 24) & 7 : 0;
    // Fixed point with ten fraction bits where k31_ is set and six elsewhere: a raw 1024 means 1
    // or 16.
    s.fog_end = double(reg(0x8A34)) / (k31_ ? 1024 : 64), s.fog_scale = double(reg(0x8A38)) / 1024;
    s.fog_density = fog18(reg(0x8A3C));
    // The address counts two-byte units and the pitch four-byte units, whatever the pixel size. A
    // pitch field of 640 means 2560 bytes.
    s.target_address = reg(0x8A28) * 2;
    s.target_pitch = (dst_set & 0xFFF) * 4;
    const uint32_t rows = reg(0x8A54), cols = reg(0x8A58);
    s.clip = {int((cols >> 13) & 0x1FFF), int((rows >> 13) & 0x1FFF), int(cols & 0x1FFF), int(rows & 0x1FFF)};
    const uint32_t zset = reg(0x8A08);
    // Stencil test, depth writes and depth test, the three bits fragment looks at. With none of
    // them set, the depth format is not even checked.
    if (s.engine & 0x00580000) {
        for (const ZFormat& f : kZFormats)
            if (f.code == ((zset >> 20) & 0x3F)) s.z = &f;
        if (!s.z) return note(unmodelled_, "3D depth format");
        s.z_address = reg(0x8A14) * 4;
        s.z_pitch = (zset & 0xFFF) * 4;
        s.z_func = compare_code(zset >> 16);
        // Covers the whole depth word, so it guards stencil bits as well as depth bits.
        s.z_mask = reg(0x8A10);
        const uint32_t sf = reg(0x8A44), so = reg(0x8A48);
        s.s_mask = sf & 0xFF, s.s_ref = (sf >> 8) & 0xFF, s.s_func = compare_code(sf >> 24);
        s.s_pass = (so >> 12) & 7, s.s_zfail = (so >> 16) & 7, s.s_fail = (so >> 20) & 7;
    }
    const uint32_t at = reg(0x8A18);
    s.alpha_ref = (at >> 16) & 0xFF, s.alpha_func = compare_code(at >> 24);
    const uint32_t fb = reg(0x8A50);
    // The register's blend codes are one below those raster::blend_factor takes.
    s.src = (fb & 0xF) + 1, s.dst = ((fb >> 4) & 0xF) + 1;
    raster::argb(reg(0x8B3C), s.factor);
    s.cword[0] = reg(0x8B40), s.cword[1] = reg(0x8B44), s.aword[0] = reg(0x8B48), s.aword[1] = reg(0x8B4C);
    // With this bit clear, texturing and combining are skipped and the diffuse colour goes
    // straight on to specular and fog.
    const bool units = s.engine & 0x400;
    if (units) {
        // Which texels the words read.
        for (int n = 0; n < 2; ++n) {
            // A colour word holds four five-bit operands from the top down, each a three-bit
            // source above two modifier bits. Operand 11000 in binary has source 6, the texel of
            // unit 0; source 7 is unit 1.
            for (uint32_t w : {s.cword[0], s.cword[1]})
                for (int k = 0; k < 4; ++k) s.unit[n].used |= ((w >> (27 - 5 * k)) >> 2 & 7) == uint32_t(6 + n);
            // Alpha operands are four bits wide, with a single modifier bit under the source.
            for (uint32_t w : {s.aword[0], s.aword[1]})
                for (int k = 0; k < 4; ++k) s.unit[n].used |= ((w >> (28 - 4 * k)) >> 1 & 7) == uint32_t(6 + n);
        }
        for (int n = 0; n < 2; ++n) {
            State::Unit& u = s.unit[n];
            if (!u.used) continue;
            const uint32_t set = reg(n ? 0x8ADC : 0x8A7C), filter = reg(n ? 0x8AE0 : 0x8A80);
            if (!texel_layout(set >> 24, &u.layout)) return note(unmodelled_, "3D texel format");
            // Sizes are stored as powers of two: a low byte of 0x87 means 256 wide and 128 high.
            u.height = 1u << (set & 0xF), u.width = 1u << ((set >> 4) & 0xF);
            const uint32_t modes = (set >> 16) & 0xFF;
            u.u = address_mode(((modes & 0x04) ? 2 : 0) | ((modes & 0x10) ? 4 : 0));
            u.v = address_mode(((modes & 0x08) ? 2 : 0) | ((modes & 0x20) ? 4 : 0));
            u.border_u = modes & 0x40, u.border_v = modes & 0x80;
            u.mag_linear = filter & 0x20000, u.min_linear = filter & 0x4000;
            // Each level's address, and its pitch code from the words that hold two levels each.
            u.levels = ((set >> 8) & 0xF) + 1;
            // The field can ask for sixteen levels, but the level arrays hold twelve.
            if (u.levels > 12) return note(unmodelled_, "3D texture of more than twelve levels");
            for (uint32_t l = 0; l < u.levels; ++l) {
                u.level_address[l] = reg((n ? 0x8AF0 : 0x8A90) + 4 * l);
                // The even level of a pair sits in the high half of the word and the odd one in
                // the low half.
                const uint32_t code = (reg((n ? 0x8B20 : 0x8AC0) + 4 * (l / 2)) >> (l % 2 ? 0 : 16)) & 0xFFFF;
                // Nine bits of value under a shift count: code 0x0440 is 64 shifted by 2, a pitch
                // of 256 bytes.
                u.level_pitch[l] = (code & 0x1FF) << (code >> 9);
                u.level_agp[l] = filter & (0x40000u << l);
            }
            // The bit for mixing two levels overrides the one for the nearest level.
            u.mip = (filter & 0x10000) ? 2 : (filter & 0x8000) ? 1 : 0;
            // Signed, in steps of 1/32 of a level: 0x010 is +0.5 and 0x3F0 is -0.5.
            u.lod_bias = signed_bits((filter >> 4) & 0x3FF, 10) / 32.0;
            raster::argb(reg(n ? 0x8AEC : 0x8A8C), u.border);
            u.keyed = s.engine & (0x01000000u << n);
            u.key_low = reg(n ? 0x8AE8 : 0x8A88) & 0xFFFFFF, u.key_high = reg(n ? 0x8AE4 : 0x8A84) & 0xFFFFFF;
        }
    }

    if (units && (s.engine & 0x100)) {
        State::Bump& b = s.bump;
        const uint32_t set = reg(0x8A68), lum = reg(0x8A70), m0 = reg(0x8A74), m1 = reg(0x8A78);
        b.format = (set >> 23) & 0xF;
        // These are the formats bump_texel does not know, so a failed bump fetch later can be put
        // down to memory.
        if (b.format == 3 || b.format > 6) return note(unmodelled_, "3D bump format");
        b.on = true;
        b.height = 1u << ((set >> 8) & 0xF), b.width = 1u << ((set >> 12) & 0xF);
        b.target = (set >> 27) & 1;
        b.linear = set & 0x10000;
        b.u = address_mode((set & 0x80000 ? 2 : 0) | (set & 0x200000 ? 4 : 0));
        b.v = address_mode((set & 0x100000 ? 2 : 0) | (set & 0x400000 ? 4 : 0));
        b.address = reg(0x8A6C);
        b.agp = set & 0x80;
        b.pitch = (lum & 0x1FF) << ((lum >> 9) & 0xF);
        // The matrix entries are 14-bit signed numbers, reaching about 8 either way on the finer
        // unit and 64 on the other.
        const double one = fine_bump_ ? 1024 : 128;
        b.m[0] = signed_bits(m0 & 0x3FFF, 14) / one, b.m[2] = signed_bits((m0 >> 16) & 0x3FFF, 14) / one;
        b.m[1] = signed_bits(m1 & 0x3FFF, 14) / one, b.m[3] = signed_bits((m1 >> 16) & 0x3FFF, 14) / one;
        // The scale's ten bits are two's complement cut short: on the finer unit 0x8A74 bit 31 is the
        // sign above them, elsewhere the scale is taken as positive.
        const uint32_t scale = ((lum >> 13) & 0x3FF) | (fine_bump_ && (m0 & 0x80000000) ? 0x400 : 0);
        // With all ten bits set the scale is -1/32 if the sign bit applies, and 1023/32 if not.
        b.scale = signed_bits(scale, 11) / 32.0;
        b.offset = double(lum >> 23) / 256;
        b.luminance = b.format != 0 && b.format != 4;
    }

    // Placed after the last early return, so rejected primitives are not counted.
    ++primitives_;

    // (du, dv, luminance) of the bump map at coordinate slot 2.
    auto bump_sample = [&](const raster::Coords& tc, double* out) {
        const State::Bump& b = s.bump;
        auto fetch = [&](int i, int j, double* v) {
            i = raster::address(b.u, i, int(b.width)), j = raster::address(b.v, j, int(b.height));
            // Formats 2 and 6, with eight bits of luminance, take four bytes a texel; the other
            // accepted ones take two.
            const uint32_t bytes = (b.format & 3) == 2 ? 4 : 2;
            const uint64_t a = b.address + uint64_t(j) * b.pitch + uint64_t(i) * bytes;
            uint32_t t;
            if (!texture_read(b.agp, a, bytes, &t)) return false;
            // bump_texel fills three of the four components handed to the filter, so the fourth is
            // set here.
            v[3] = 1;
            return bump_texel(b.format, t, v);
        };
        if (raster::filter(tc.uv[2][0] * b.width, tc.uv[2][1] * b.height, b.linear, fetch, out)) return true;
        note(faults_, b.agp ? "3D bump texel outside AGP memory" : "3D bump texel outside video memory");
        return false;
    };

    // Picks the level of detail and filters one unit's texture into out. It sets *keyed if a texel
    // it fetched lies in the key range, and returns false after noting a failed read.
    auto texel = [&](const State::Unit& u, const raster::Coords& tc, int n, double* out, bool* keyed) {
        // Level l of the chain filtered at the coordinates.
        auto level = [&](uint32_t l, bool linear, double* rgba_out) {
            // A side stops shrinking at one texel: 256 x 4 is 32 x 1 at level 3.
            const int w = int(std::max(u.width >> l, 1u)), h = int(std::max(u.height >> l, 1u));
            auto fetch = [&](int i, int j, double* rgba) {
                // The border test needs the raw indices, since raster::address folds them back
                // into the texture just below.
                const bool out_u = i < 0 || i >= w, out_v = j < 0 || j >= h;
                if ((u.border_u && out_u) || (u.border_v && out_v)) {
                    std::copy(u.border, u.border + 4, rgba);
                    return true;
                }
                i = raster::address(u.u, i, w), j = raster::address(u.v, j, h);
                const uint64_t a = u.level_address[l] + uint64_t(j) * u.level_pitch[l] + uint64_t(i) * u.layout.bytes;
                uint32_t t = 0;
                if (!texture_read(u.level_agp[l], a, u.layout.bytes, &t)) return false;
                unpack(u.layout, t, rgba);
                if (u.keyed) {
                    uint32_t c = 0;
                    // The key is compared in eight bits per channel whatever the texel format, so
                    // a five-bit 16 counts as 132. Each of red, green and blue must lie within its
                    // own inclusive range; alpha plays no part.
                    for (int k = 0; k < 3; ++k) c |= uint32_t(std::lround(rgba[k] * 255)) << (16 - 8 * k);
                    bool in = true;
                    for (int k = 0; k < 3; ++k) {
                        const uint32_t sh = 16 - 8 * k, x = (c >> sh) & 0xFF;
                        in &= x >= ((u.key_low >> sh) & 0xFF) && x <= ((u.key_high >> sh) & 0xFF);
                    }
                    *keyed |= in;
                }
                return true;
            };
            if (raster::filter(tc.uv[n][0] * w, tc.uv[n][1] * h, linear, fetch, rgba_out)) return true;
            note(faults_, u.level_agp[l] ? "3D texel outside AGP memory" : "3D texel outside video memory");
            return false;
        };
        // Minified where a pixel steps more than a texel of level 0; the level of detail is the log of
        // that step plus the unit's bias.
        const double step = std::max(std::hypot(tc.dx[n][0] * u.width, tc.dx[n][1] * u.height),
                                     std::hypot(tc.dy[n][0] * u.width, tc.dy[n][1] * u.height));
        // A step of 4 texels gives level 2 before the bias. A step of zero has no logarithm, so a
        // large negative value stands in and selects magnification.
        const double lod = (step > 0 ? std::log2(step) : -100.0) + u.lod_bias;
        const uint32_t last = u.levels - 1;
        // Without smaller levels to choose from, the level of detail still decides between the two
        // filters.
        if (lod <= 0 || u.mip == 0 || last == 0) return level(0, lod > 0 ? u.min_linear : u.mag_linear, out);
        const double d = std::min(lod, double(last));
        // Rounds to the nearest level, 1.4 to 1 and 1.5 to 2; d is already held to the last level,
        // so the result cannot pass it.
        if (u.mip == 1) return level(uint32_t(std::floor(d + 0.5)), u.min_linear, out);
        const auto l0 = uint32_t(std::floor(d));
        double near[4], far[4];
        // On the last level the second read repeats the first with weight 0. At d = 2.25 the
        // result is three quarters level 2 and one quarter level 3.
        if (!level(l0, u.min_linear, near) || !level(std::min(l0 + 1, last), u.min_linear, far)) return false;
        for (int k = 0; k < 4; ++k) out[k] = near[k] + (far[k] - near[k]) * (d - l0);
        return true;
    };

    // Takes one pixel through combiners, specular, fog, alpha test, stencil, depth, blending and
    // raster operation, in that order. A pixel dropped by a test returns true; false means a
    // memory read or write was out of range and has been noted.
    auto fragment = [&](int x, int y, const double* diffuse, const double* specular, double z, const raster::Coords& tc) {
        double c[4];
        std::copy(diffuse, diffuse + 4, c);
        if (units) {
            double tex[2][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
            bool keyed = false;
            // The bump offset is added to a copy and changes its coordinates alone; the
            // derivatives keep their values, so the level of detail does not follow the bump.
            raster::Coords moved = tc;
            double lum = 1;
            if (s.bump.on) {
                double d[4];
                if (!bump_sample(tc, d)) return false;
                const State::Bump& b = s.bump;
                moved.uv[b.target][0] += b.m[0] * d[0] + b.m[2] * d[1];
                moved.uv[b.target][1] += b.m[1] * d[0] + b.m[3] * d[1];
                if (b.luminance) lum = std::clamp(d[2] * b.scale + b.offset, 0.0, 1.0);
            }
            for (int n = 0; n < 2; ++n)
                if (s.unit[n].used && !texel(s.unit[n], moved, n, tex[n], &keyed)) return false;
            // Without a bump map the factor is 1 and this changes nothing.
            for (int i = 0; i < 3; ++i) tex[s.bump.target][i] *= lum;
            // One keyed texel among those filtered, from either unit, drops the whole pixel before
            // depth or stencil is touched.
            if (keyed) return true;
            // Carries the result between stages: source 5 is the diffuse colour in the first stage
            // and the first stage's output in the second.
            double cur[4];
            std::copy(diffuse, diffuse + 4, cur);
            for (int n = 0; n < 2; ++n) {
                auto source = [&](uint32_t src, double* out) {
                    switch (src) {
                    case 0: std::fill(out, out + 4, 0.5); break;
                    case 1: std::fill(out, out + 4, 1.0); break;
                    case 2: std::copy(s.factor, s.factor + 4, out); break;
                    case 3: std::copy(diffuse, diffuse + 4, out); break;
                    case 4: std::copy(specular, specular + 4, out); break;
                    case 5: std::copy(cur, cur + 4, out); break;
                    // Source codes have three bits, so 6 and 7 alone arrive here, as the texels of
                    // units 0 and 1.
                    default: std::copy(tex[src - 6], tex[src - 6] + 4, out); break;
                    }
                };
                auto scale = [](uint32_t w) { return (w & 0x10) ? 4.0 : (w & 0x08) ? 2.0 : 1.0; };
                double out[4], op[4][4];
                const uint32_t cw = s.cword[n];
                for (int k = 0; k < 4; ++k) {
                    const uint32_t f = (cw >> (27 - 5 * k)) & 0x1F;
                    source(f >> 2, op[k]);
                    // Alpha is spread over the colour before the complement is taken, so both bits
                    // together give 1 - alpha. Source 1 complemented serves as zero.
                    if (f & 2) std::fill(op[k], op[k] + 3, op[k][3]);
                    if (f & 1) for (int i = 0; i < 3; ++i) op[k][i] = 1 - op[k][i];
                }
                for (int i = 0; i < 3; ++i) {
                    // The stage computes (op0 + or - op1) x op2 + op3. With op1 and op3 zero, op0
                    // diffuse and op2 a texel, this is plain modulation: 0.5 and 0.5 give 0.25.
                    const double ab = (cw & 1) ? op[0][i] - op[1][i] : op[0][i] + op[1][i];
                    out[i] = float(float(ab) * float(op[2][i]) + float(op[3][i]));
                }
                // Dot product instead of the sum above. With op1 and op3 at 0.5, two vectors
                // stored as (0.5, 0.5, 1) give 0.25, which the factor 4 below brings to 1. Alpha
                // still follows its own word.
                if (cw & 2) {
                    double d = 0;
                    for (int i = 0; i < 3; ++i) d += (op[0][i] - op[1][i]) * (op[2][i] - op[3][i]);
                    std::fill(out, out + 3, d);
                }
                for (int i = 0; i < 3; ++i) out[i] = std::clamp(out[i] * scale(cw), 0.0, 1.0);
                const uint32_t aw = s.aword[n];
                double a[4];
                for (int k = 0; k < 4; ++k) {
                    const uint32_t f = (aw >> (28 - 4 * k)) & 0xF;
                    double tmp[4] = {};
                    source(f >> 1, tmp);
                    a[k] = (f & 1) ? 1 - tmp[3] : tmp[3];
                }
                const double ab = (aw & 1) ? a[0] - a[1] : a[0] + a[1];
                // The same formula as for colour, scaled by the alpha word's own bits.
                out[3] = std::clamp(double(float(float(ab) * float(a[2]) + float(a[3]))) * scale(aw), 0.0, 1.0);
                std::copy(out, out + 4, cur);
            }
            std::copy(cur, cur + 4, c);
        }
        // Specular is added after the combiners, so textures do not tint it, and alpha is left as
        // it was.
        if (s.engine & 0x10)
            for (int i = 0; i < 3; ++i) c[i] = std::min(double(float(c[i]) + float(specular[i])), 1.0);
        if (s.engine & 0x08) {
            // Vertex fog from the specular alpha, or the table's function of the depth.
            double f = specular[3];
            switch (s.fog_table) {
            // A factor of 1 means no fog. With end 1, scale 2 and depth 0.75 the factor is 0.5, an
            // even mix with the fog colour. Table codes outside 5 to 7 keep the specular alpha.
            case 5: f = (s.fog_end - z) * s.fog_scale; break;
            case 6: f = std::exp(-s.fog_density * z); break;
            case 7: f = std::exp(-(s.fog_density * z) * (s.fog_density * z)); break;
            }
            f = std::clamp(f, 0.0, 1.0);
            for (int i = 0; i < 3; ++i) c[i] = f * c[i] + (1 - f) * s.fog_colour[i];
        }
        // Alpha is compared as an eight-bit number, 0.5 becoming 128. Failing here leaves depth
        // and stencil unchanged.
        if ((s.engine & 0x20000) &&
            !raster::compare(s.alpha_func, uint64_t(std::lround(std::clamp(float(c[3]), 0.f, 1.f) * 255)), s.alpha_ref))
            return true;
        if (s.z) {
            const uint64_t za = s.z_address + uint64_t(y) * s.z_pitch + uint64_t(x) * s.z->bytes;
            if (za + s.z->bytes > vram_.size()) return note(faults_, "3D depth outside video memory"), false;
            const uint32_t word = read_pixel(vram_, za, s.z->bytes);
            // Shifting a 32-bit value by 32 is undefined, so the full-width format gets its mask
            // separately.
            const uint32_t zmax = s.z->z_bits == 32 ? 0xFFFFFFFF : (1u << s.z->z_bits) - 1;
            const uint32_t stored_z = word & zmax, st = s.z->s_bits ? word >> s.z->z_bits : 0;
            const bool stencil = (s.engine & 0x400000) && s.z->s_bits;
            // Collects the new depth and stencil while word keeps the old ones, so store can write
            // both in one go.
            uint32_t next = word;
            auto update = [&](uint32_t op) {
                if (!stencil) return;
                const uint32_t smax = (1u << s.z->s_bits) - 1;
                uint32_t ns = raster::stencil_op(op, st, s.s_ref) & smax;
                // Codes 6 and 7 are worked out here with wrapping: in eight bits 255 goes to 0 and
                // 0 goes to 255.
                if (op == 6) ns = (st + 1) & smax;
                if (op == 7) ns = (st - 1) & smax;
                next = (next & zmax) | ns << s.z->z_bits;
            };
            auto store = [&] {
                // Bits outside the mask are written back with their old values.
                if (s.engine & 0x100000) write_pixel(vram_, za, s.z->bytes, (word & ~s.z_mask) | (next & s.z_mask));
            };
            // Stencil is tested before depth. Failing it, or failing depth below, still stores the
            // matching stencil operation, with the old depth kept.
            if (stencil && !raster::compare(s.s_func, s.s_ref & s.s_mask, st & s.s_mask)) {
                update(s.s_fail);
                store();
                return true;
            }
            if (s.engine & 0x80000) {
                const double max = s.z->z_bits == 32 ? 4294967295.0 : double(zmax);
                // W formats take the value unclamped, as w_word limits it itself. The others scale
                // 0 to 1 over the full range: 0.5 in 16 bits is 32768.
                const auto d = s.z->w_mantissa ? w_word(z, s.z->w_mantissa) & zmax
                                               : uint32_t(std::llround(std::clamp(z, 0.0, 1.0) * max));
                if (!raster::compare(s.z_func, d, stored_z)) {
                    update(s.s_zfail);
                    store();
                    return true;
                }
                // Depth is replaced only after the depth test has run and passed; with the test
                // switched off the old depth stays.
                next = (next & ~zmax) | d;
            }
            update(s.s_pass);
            store();
        }
        const uint64_t ta = s.target_address + uint64_t(y) * s.target_pitch + uint64_t(x) * s.target.bytes;
        if (ta + s.target.bytes > vram_.size()) return note(faults_, "3D target outside video memory"), false;
        if (s.engine & 0x02) {
            double d[4];
            unpack(s.target, read_pixel(vram_, ta, s.target.bytes), d);
            uint32_t sf = s.src, df = s.dst;
            // These two source codes set both factors and override the destination field.
            if (sf == 12) sf = 5, df = 6;
            else if (sf == 13) sf = 6, df = 5;
            // Results go to a separate array because the factors for later channels are still
            // taken from c and d.
            double out[4];
            for (int k = 0; k < 4; ++k) {
                const float a = float(c[k]) * float(raster::blend_factor(sf, k, c, d));
                const float b = float(d[k]) * float(raster::blend_factor(df, k, c, d));
                out[k] = a + b;
            }
            std::copy(out, out + 4, c);
        }
        uint32_t pixel = pack(s.target, c);
        // A plain copy needs no read of the target.
        if (s.rop != 0xC) {
            const uint32_t mask = s.target.bytes == 4 ? 0xFFFFFFFF : 0xFFFF;
            pixel = raster_op(s.rop, pixel, read_pixel(vram_, ta, s.target.bytes)) & mask;
        }
        write_pixel(vram_, ta, s.target.bytes, pixel);
        return true;
    };

    const bool textured = s.unit[0].used || s.unit[1].used;
    // Both windings are drawn, so the order of a triangle's vertices does not decide whether it
    // appears.
    if (kind == 2) raster::triangle(a, b, c, raster::Cull::kNone, flat, textured, s.clip, fragment);
    else raster::line(a, b, flat, s.clip, fragment);
}

}  // namespace sim::orvane
