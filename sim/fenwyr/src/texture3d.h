// The 3D engine's two texture units and their colour and alpha operations.
//
// A unit (register 0x27: bits 0-11 unit 0, 12-23 unit 1, each log2 width, log2 height, format; bit
// 25 unit 0 on, 26 unit 1 on, 28 the two-stage emulation, 31 a palettised texture bound, which the
// model does not draw) reads texels at its address register
// (0x22, 0x23: bits 3-31 the offset, bit 1 set; bit 0 non-local memory, bits 3-31 then the device
// address of the top level, the levels below it as in local memory but for a compressed chain's
// smallest levels, four blocks apart once both sides are 4 or less) in the tile
// layout (tiles.h): a level at least a tile wide and high lies in tiles across its rows, a smaller
// square one of 4 to 32 texels in one tile as strips of 8 rows (4 for a side of 4), two strips side
// by side to 8 rows of the tile, one of 4 by 1 or 2 (or 1 or 2 by 4) as a 4 x 4 block at its origin,
// one with both sides of 2 or less at texel column 4 (a lone 1 x 1 top level in rows 4 to 7), and
// another small one as 8 x 8 blocks (a side under 8 repeated) in reading order, across a tile's two
// rows of blocks and on into the next 2 KB. A small level is read from its 32-byte unit. The
// compressed formats (0, 8 and 9) lie in block pairs (blocks.h); a top level of format 0 with both
// sides 1 or 2 lies 24 or 16 bytes on unless the unit mipmaps; their colour key is not checked.
// Mip levels (texture control bit 2, bits 12-15 the highest level) follow the top one: after the
// 8 x 8 blocks of the levels above while the level above has a side over 4, then beside it (a level
// after one with a side of 4 four texels on, after one with a side of 2 thirty-two texels on; in a
// compressed chain two blocks and one block on). The
// level of detail is log2 of a pixel's footprint in texels of the top level's smaller side (the
// model's reading: the driver's bias adds the log2 of the sides' ratio) plus the bias of bits 3-11
// (signed, sixteenths); filter 0 and 1 read the level it reaches, 3 blends it with the next. In the
// two-stage emulation unit 1 reads unit 0's texture, with unit 0's addressing and filter, one level
// further down, and its blend by the current alpha (alpha source 3) blends by the level's fraction;
// the first blend image's bit 29 then modulates the result with the diffuse colour.
// Texture control (0x20, 0x21): bits 0-1 filter (0 point, 1 and 2 bilinear, 3 also between
// levels), 16-17 and 18-19 addressing of u and v (0 wrap, 1 clamp, 2 mirror), bit 20 colour key (a
// fragment that reads a 16-bit texel whose 5-6-5 form equals the unit's half of register 0x26 is not
// drawn), bit 21 the texel's alpha in use (else 1), 22-23 and 28-29 the alpha that blends colour and
// alpha (0 texture, 1 diffuse, 2 factor, 3 current), 24 and 25 alpha replicated into colour argument
// 1 and 2, 26, 27 complement of colour argument 1 and 2, 30, 31 of alpha argument 1 and 2.
// Blend (0x24, 0x25): colour argument 1 in bits 0-1 (0 texture, 1 diffuse, 2 factor, 3 current),
// argument 2 in bits 2-4 (0 current, 1 diffuse, 2 factor, 3 specular, 4 texture), the colour
// operation in bits 5-14 (0 modulate, 0x400 argument 1, 0x900 argument 2, 0xC00 add, 0x4C00
// subtract, 0x840 smooth add, 0x2A00 blend by the alpha, 0xA00 add 2 and 1 by the alpha, 0xA20 add 2
// and 1 by one less the alpha, 0x1800 modulate and add the alpha, 0x1840 modulate the inverse of 2
// and add the alpha), alpha arguments in bits 16-17 and 18-20, the alpha operation in bits 21-26
// (none modulate, 23 argument 1, 21+24 argument 2, 23+24 add, 23+24+26 subtract, 22+24+25 blend).
// The result of the last unit: signed (0.5 taken off) by bit 15 and scaled by bits 30-31 (01 x2,
// 10 x4), colour by the first blend image, alpha by the second. Current is diffuse on unit 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace sim::fenwyr {

class Texturing {
public:
    using Registers = std::function<uint32_t(uint32_t)>;
    // Per unit, the coordinates' steps one pixel right ([0]) and one down ([1]), u then v.
    using Steps = double[2][2][2];
    using NonLocalReader = std::function<const uint8_t*(uint32_t device, uint32_t bytes)>;
    Texturing(const uint8_t* memory, uint32_t bytes) : mem_(memory), bytes_(bytes) {}
    void set_nonlocal_reader(NonLocalReader reader) { nonlocal_ = std::move(reader); }
    // Takes the units' registers; an empty answer, or what the model cannot draw (also operations
    // other than those above).
    std::string load(const Registers& regs);
    bool unit_on(int u) const { return on_[u]; }
    // The colour of a fragment (r, g, b, a in [0, 1]) from its diffuse and specular colours and the
    // units' texture coordinates; false when a keyed texel drops it.
    bool shade(const double* diffuse, const double* specular, const double (*uv)[2], const Steps& steps,
               double* out) const;

private:
    struct Level {
        uint32_t offset = 0, w = 0, h = 0;
        bool small = false;
    };
    struct Unit {
        uint32_t ctrl = 0, blend = 0, format = 0, bits = 0, key = 0, count = 1;
        uint32_t block = 0;  // bytes of a compressed format's 4 x 4 block, 0 for texels
        const uint8_t* memory = nullptr;  // what the level offsets count from
        uint32_t bytes = 0;
        double bias = 0;
        Level level[12];
    };
    std::string lay_out(Unit& u, uint32_t top, uint32_t w, uint32_t h, bool nonlocal) const;
    uint32_t texel_offset(const Unit& u, const Level& l, uint32_t x, uint32_t y) const;
    static bool square_small(const Level& l);
    uint32_t small_tiles(const Unit& u, const Level& l) const;  // the 2 KB tiles a small level takes
    uint64_t level_span(const Unit& u, const Level& l) const;   // the bytes a level's texels take
    // The level of detail of a fragment: log2 of its footprint in texels of the level's smaller side,
    // plus the unit's bias.
    double detail(const Unit& u, const double (*step)[2]) const;
    // Each sets *keyed when it reads a keyed texel.
    void texel(const Unit& u, const Level& l, int x, int y, double* rgba, bool* keyed) const;
    void sample_level(const Unit& u, uint32_t n, bool linear, double s, double t, double* rgba, bool* keyed) const;
    void sample(const Unit& u, double s, double t, const double (*step)[2], double* rgba, bool* keyed) const;
    void combine(int n, const double* tex, const double* diffuse, const double* specular, const double* current,
                 double* out) const;

    const uint8_t* mem_;
    uint32_t bytes_;
    NonLocalReader nonlocal_;
    Unit units_[2];
    bool on_[2] = {false, false};
    bool emulation_ = false;
    uint32_t factor_ = 0;
};

}  // namespace sim::fenwyr
