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
// Pitch-offset word: bits 21-0 address >> 10, bits 29-22 pitch >> 6, bit 30 macro-tiled, bit 31
// micro-tiled (memory.h has the layouts; the engine writes micro-tiled memory but cannot read it). Rectangles are clipped to the scissor, registers 0x16EC (top left) and 0x16E8
// (bottom right, inclusive), x in the low half. A blit reads its whole source rectangle before it
// writes, so overlapping copies come out right in every direction.
//
// Scan packets (engine2d_scan.cpp) share the control word; a clip in a packet is two words,
// (top << 16) | left and (bottom << 16) | right, the bottom and right exclusive, and cuts within the
// scissor:
//   0x95 polyline:  control, [pitch-offset], [clip when control bit 3], colour, then two or more
//        vertices (y << 16) | x; each segment from one vertex to the next, the last pixel of each
//        segment not drawn (the next segment starts there), horizontal and vertical segments only
//   0x94 host data: control, [pitch-offset], [clip when bit 3], colour of 1 bits, colour of 0 bits
//        (ignored: 0 bits leave the destination), and optionally an image: (y << 16) | x, (height <<
//        16) | width, dword count, the bits; the packet's state stays for the glyph packets
//   0x19 glyph:     (y << 16) | x, (height << 16) | width, bits, in the last 0x94 state
//   0x1E clip:      the two clip words of the 0x94 state
//   0x98 fill:      control, [pitch-offset], brush words as for 0x9A; the state of the span packets
//   0x1D span:      (height << 16) | y, (right << 16) | left: rows y.. of [left, right) in the 0x98 state
//   0x9C keyed blit: control, source and destination pitch-offsets, clip, compare function (bits
//        2-0: 4 draws where the source differs from the key), key, 0, source (x << 16) | y,
//        destination (x << 16) | y, (width << 16) | height; colours compared under register 0x15CC
//   0x91 paint:     control, [pitch-offset], colour, (top << 16) | left, (bottom << 16) | right (bottom
//        and right exclusive); with control bit 30 clear only the bits of register 0x16CC are written
//   0x9C with 12 body words, the keyed copy: control, source and destination pitch-offsets, (source
//        bottom << 16) | source right, destination (top << 16) | left and (bottom << 16) | right of the
//        clip, compare control (bits 2-0: 4 draws where the source differs from the source key; bits
//        10-8: 5 draws where the destination equals the destination key; 0 always), source key,
//        destination key, source (x << 16) | y, destination (x << 16) | y, (width << 16) | height;
//        colours compared under register 0x15CC
// Host-data blit, programmed by registers: 0x146C control (datatype bits 11-8), 0x1404 destination
// byte address, 0x1408 its pitch, 0x1700 its tiling (bit 0 macro, bit 1 micro), 0x1640-0x164C clip
// left, right, top, bottom
// (right and bottom exclusive), 0x1438 (top << 16) | left; writing 0x143C ((rows << 16) | width)
// starts it, and the pixels follow as dwords written to 0x17C0, each row padded to whole dwords.
// Register blit, programmed the same way: 0x146C control (datatype bits 11-8, raster operation bits
// 23-16: 0xCC), 0x1404/0x1408 destination address and pitch, 0x15AC/0x15B0 source address and pitch,
// 0x1700/0x1704 destination and source tiling (a micro-tiled source cannot be read), 0x16D0 direction
// (bit 31 x ascending, bit 15 y ascending; otherwise that axis runs backwards from the start),
// 0x16F0/0x16F4 destination and source (bottom << 16) | right, exclusive, 0x15C0-0x15CC compare
// control, source key, destination key and compare mask as for the keyed copy, 0x1590/0x1594 source
// and destination start (x << 16) | y; writing 0x1598 ((width << 16) | height) copies pixel by pixel
// in the programmed direction.
// Image bits run row after row without padding at the given width, bytes in memory order, the most
// significant bit of each byte first.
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
// The window scissor of queue-server passes: top left and bottom right (inclusive), x in the low half;
// it cuts every drawing packet while bit 28 of the window control is set.
constexpr uint32_t kWindowScissorTopLeft = 0x1CD8, kWindowScissorBottomRight = 0x1CDC;
constexpr uint32_t kWindowControl = 0x26F0, kWindowScissorOn = 0x10000000;
constexpr uint32_t kPaintMultiple = 0x9A, kBlitMultiple = 0x9B, kBlit = 0x92;
constexpr uint32_t kKeyedBlit = 0x9C, kCompareMask = 0x15CC;
constexpr uint32_t kPaint = 0x91, kWriteMask = 0x16CC;
constexpr uint32_t kHostControl = 0x146C, kHostDestination = 0x1404, kHostPitch = 0x1408, kHostTiling = 0x1700;
constexpr uint32_t kHostClip = 0x1640, kHostStart = 0x1438, kHostSize = 0x143C, kHostPixels = 0x17C0;
constexpr uint32_t kSourceAddress = 0x15AC, kSourcePitch = 0x15B0, kSourceTiling = 0x1704, kDirection = 0x16D0;
constexpr uint32_t kDestinationEnd = 0x16F0, kSourceEnd = 0x16F4, kCompare = 0x15C0, kSourceKey = 0x15C4;
constexpr uint32_t kDestinationKey = 0x15C8, kSourceStart = 0x1590, kDestinationStart = 0x1594, kRegBlitSize = 0x1598;
constexpr uint32_t kPolyline = 0x95, kHostData = 0x94, kGlyph = 0x19, kClip = 0x1E, kFillSetup = 0x98, kSpan = 0x1D;
}  // namespace enginereg

// The signed halves of a packed coordinate word.
inline int32_t hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }
inline int32_t lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }

class Engine2D {
public:
    Engine2D(ChipMemory& memory, std::function<void(const std::string&)> fault) : mem_(memory), fault_(std::move(fault)) {}

    // True for the opcodes the engine draws; the packet's words are executed on the spot.
    static bool draws(uint32_t opcode);
    void execute(uint32_t opcode, const std::vector<uint32_t>& body, const RegisterWindow& regs);

    // Register writes that drive the host-data and the register blit.
    static bool host_register(uint32_t offset) {
        return offset == enginereg::kHostSize || offset == enginereg::kHostPixels || offset == enginereg::kRegBlitSize;
    }
    void host_write(uint32_t offset, uint32_t value, const RegisterWindow& regs);

    unsigned packets_drawn() const { return drawn_; }
    uint64_t pixels_written() const { return pixels_; }

private:
    struct Surface {
        uint32_t address, pitch;
        uint32_t tiling;  // tiling:: of memory.h
    };
    struct Brush {
        unsigned type = 0xF;
        uint32_t colour[2] = {};
        std::vector<uint32_t> pattern;  // 64 pixels
        uint32_t ox = 0, oy = 0;
        uint32_t at(int32_t x, int32_t y) const;
    };
    struct Rect {
        int32_t x0, y0, x1, y1;
    };
    // The scissor registers, cut by the window scissor while it is on.
    static Rect scissor(const RegisterWindow& regs);
    // What a control word and the words after it set up for the pixels of one packet.
    struct State {
        uint32_t ctl = 0, bpp = 0, rop = 0;
        Surface dst{}, src{};
        Brush brush;
        Rect clip{};       // within the scissor
        uint32_t colour = 0;
        bool valid = false;
    };
    // Reads control, pitch-offsets and (with `brush`) brush words from body[*i]; false (reported)
    // when cut short.
    bool header(const std::vector<uint32_t>& body, size_t* i, bool blit, const RegisterWindow& regs, State* s,
                bool brush = true);
    bool clip_words(const std::vector<uint32_t>& body, size_t* i, State* s);
    // One pixel with the state's rop: the pattern from its brush, the given source.
    void put(const State& s, int32_t x, int32_t y, uint32_t source);
    void scan(uint32_t opcode, const std::vector<uint32_t>& body, const RegisterWindow& regs);
    void polyline(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    void keyed_blit(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    void keyed_copy(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    void reg_blit(uint32_t size, const RegisterWindow& regs);
    // Whether a keyed copy draws source pixel v on destination pixel d (compare functions of keyed_copy).
    static bool key_passes(uint32_t compare, uint32_t skey, uint32_t dkey, uint32_t mask, uint32_t v, uint32_t d);
    void paint(const std::vector<uint32_t>& body, const RegisterWindow& regs);
    void image(const State& s, int32_t x, int32_t y, uint32_t size, const uint32_t* bits, size_t dwords);
    bool surface(uint32_t po, Surface* s);
    // Host bytes of pixels [x, x + count) of line y as far as they lie together (*n of them), or
    // nullptr (reported) outside the surface or memory.
    uint8_t* line(const Surface& s, uint32_t bpp, int32_t x, int32_t y, int32_t count, int32_t* n);
    bool zero_copy(const Surface& src, const Surface& dst, uint32_t bpp, int32_t sx, int32_t sy, int32_t dx, int32_t dy,
                   int32_t w, int32_t h);

    ChipMemory& mem_;
    std::function<void(const std::string&)> fault_;
    State text_, fill_;  // the states of the glyph and span packets
    struct Host {
        Surface dst{};
        uint32_t bpp = 0, row_bytes = 0, rows = 0, width = 0, row = 0;
        int32_t x = 0, y = 0;
        Rect clip{};
        std::vector<uint8_t> line;  // the bytes of the row being received
        bool active = false;
    } host_;
    unsigned drawn_ = 0;
    uint64_t pixels_ = 0;
};

}  // namespace sim::cordix
