// The chip's 2D drawing engine: paint and blit packets on surfaces named by pitch-offset words.
//
// Packets (type 3):
//   0x9A paint multiple: control, [destination pitch-offset], brush words, then per rectangle
//        (x << 16) | y, (width << 16) | height
//   0x9B blit multiple:  control, [source pitch-offset], [destination pitch-offset], brush words, then
//        per rectangle source (x << 16) | y, destination (x << 16) | y, (width << 16) | height
//   0x92 blit:           as 0x9B with one rectangle
// Control word: bit 0 a source pitch-offset follows, bit 1 a destination one follows (otherwise the
// default of register 0x16E0 names the surface), bits 7-4 brush (0x0 8x8 mono: colour of 0 bits,
// colour of 1 bits, two dwords of rows with the leftmost pixel in bit 0; 0xA 8x8 colour: 64 pixels
// in the destination's format, rows in order; 0xD solid: one colour; 0xF none), bits 11-8
// destination datatype (2 8 bpp, 3 1-5-5-5, 4 5-6-5, 6 32 bpp; the source has the same format),
// bits 23-16 the raster operation, bit 31 a brush origin word follows the brush: bits 2-0 x, 10-8 y,
// pattern pixel (X, Y) = pattern[(Y + y) & 7][(X + x) & 7].
// Pitch-offset word: bits 21-0 address >> 10, bits 29-22 pitch >> 6, bit 30 tiled (bit 31 micro-tiled,
// not modelled). Rectangles are clipped to the scissor, registers 0x16EC (top left) and 0x16E8
// (bottom right, inclusive), x in the low half. A blit reads its whole source rectangle before it
// writes, so overlapping copies come out right in every direction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "memory.h"

namespace sim::cordix {

namespace enginereg {
constexpr uint32_t kDefaultPitchOffset = 0x16E0;
constexpr uint32_t kScissorBottomRight = 0x16E8;
constexpr uint32_t kScissorTopLeft = 0x16EC;
constexpr uint32_t kPaintMultiple = 0x9A, kBlitMultiple = 0x9B, kBlit = 0x92;
}  // namespace enginereg

class Engine2D {
public:
    Engine2D(ChipMemory& memory, std::function<void(const std::string&)> fault) : mem_(memory), fault_(std::move(fault)) {}

    // True for the opcodes the engine draws; the packet's words are executed on the spot.
    static bool draws(uint32_t opcode);
    void execute(uint32_t opcode, const std::vector<uint32_t>& body, const RegisterWindow& regs);

    unsigned packets_drawn() const { return drawn_; }
    uint64_t pixels_written() const { return pixels_; }

private:
    struct Surface {
        uint32_t address, pitch;
        bool tiled;
    };
    struct Brush {
        unsigned type = 0xF;
        uint32_t colour[2] = {};
        std::vector<uint32_t> pattern;  // 64 pixels
        uint32_t ox = 0, oy = 0;
        uint32_t at(int32_t x, int32_t y) const;
    };
    bool surface(uint32_t po, Surface* s);
    // Host bytes of pixels [x, x + count) of line y as far as they lie together (*n of them), or
    // nullptr (reported) outside the surface or memory.
    uint8_t* line(const Surface& s, uint32_t bpp, int32_t x, int32_t y, int32_t count, int32_t* n);

    ChipMemory& mem_;
    std::function<void(const std::string&)> fault_;
    unsigned drawn_ = 0;
    uint64_t pixels_ = 0;
};

}  // namespace sim::cordix
