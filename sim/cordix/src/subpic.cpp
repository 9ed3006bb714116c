/*
 * Blends a two-bit-per-pixel overlay picture from chip memory into YUV video, one pixel at a time.
 * A register handler fills a 16-entry palette; once per frame mix() copies the registers and that
 * palette into a State held by the function it returns. That function scales the screen position
 * to a picture position, fetches the pixel's value, picks the colour word for it and weighs the
 * palette colour against the video. Bitmap and tables are read at each call, so memory changes
 * show at once while register changes need a new mix().
 */
#include "subpic.h"

#include <cstring>

#include "memory.h"

namespace sim::cordix {

namespace {

constexpr uint32_t kControl = 0x540, kColors = 0x544, kAreaStart = 0x54C, kAreaEnd = 0x550, kVStep = 0x554,
                   kHStep = 0x558, kBitmap0 = 0x55C, kBitmap1 = 0x560, kTable0 = 0x564, kTable1 = 0x568,
                   kFormat = 0x56C, kHighlightColors = 0x570, kHighlightStart = 0x574, kHighlightEnd = 0x578,
                   kPaletteIndex = 0x57C, kPaletteData = 0x580, kHOffset = 0x584, kVOffset = 0x588,
                   kWindowBase = 0x148;
constexpr unsigned kChangePoints = 8;

// What the engine takes from its registers for one frame.
struct State {
    uint32_t colors, highlight_colors;
    int64_t first_column, last_column, first_line, last_line;
    bool highlight;
    int64_t hl_first_column, hl_last_column, hl_first_line, hl_last_line;
    // Fixed point with 16 fraction bits: a step of 0x8000 shows each picture column or line twice.
    uint64_t hstep, vstep, hoffset, voffset;
    uint32_t bitmap[2], table[2];  // first and second line, as video-memory offsets
    uint32_t bitmap_pitch, table_pitch;
    unsigned ecp_shift;
};

// Weight counts sixteenths and the 8 rounds to nearest: video 100, colour 200, weight 4 give 2008
// / 16 = 125. Weight 16 yields the colour exactly.
uint32_t mix_channel(uint32_t video, uint32_t colour, uint32_t weight) {
    return (video * (16 - weight) + colour * weight + 8) / 16;
}

}  // namespace

SubPictureUnit::SubPictureUnit(RegisterWindow& regs, ChipMemory& memory) : regs_(regs), memory_(memory) {
    regs_.on_write(kPaletteData, [this](uint32_t, unsigned, uint32_t value) {
        // The index is read when the data arrives, so it must be written first; it does not
        // advance by itself.
        palette_[regs_.peek(kPaletteIndex) & 15] = value & 0xFFFFFF;
        return true;
    });
}

SubPictureUnit::Mix SubPictureUnit::mix(unsigned ecp_shift) {
    if (!(regs_.peek(kControl) & 1)) return {};
    State s;
    auto r = [this](uint32_t offset) { return regs_.peek(offset); };
    s.colors = r(kColors);
    s.highlight_colors = r(kHighlightColors);
    s.first_column = r(kAreaStart) & 0x3FF, s.first_line = r(kAreaStart) >> 16 & 0x3FF;
    s.last_column = r(kAreaEnd) & 0x3FF, s.last_line = r(kAreaEnd) >> 16 & 0x3FF;
    s.highlight = r(kControl) & 2;
    s.hl_first_column = r(kHighlightStart) & 0x3FF, s.hl_first_line = r(kHighlightStart) >> 16 & 0x3FF;
    s.hl_last_column = r(kHighlightEnd) & 0x3FF, s.hl_last_line = r(kHighlightEnd) >> 16 & 0x3FF;
    s.hstep = r(kHStep), s.vstep = r(kVStep), s.hoffset = r(kHOffset), s.voffset = r(kVOffset);
    // The address registers include the window's base; taking it off leaves video-memory offsets.
    const uint32_t window = (r(kWindowBase) & 0xFFFF) << 16;
    s.bitmap[0] = r(kBitmap0) - window, s.bitmap[1] = r(kBitmap1) - window;
    s.table[0] = r(kTable0) - window, s.table[1] = r(kTable1) - window;
    s.bitmap_pitch = r(kFormat) & 0xFFFF, s.table_pitch = r(kFormat) >> 16;
    s.ecp_shift = ecp_shift;
    const std::array<uint32_t, 16> palette = palette_;
    ChipMemory* memory = &memory_;
    return [s, palette, memory](int32_t x, int32_t y, uint32_t yuv) -> uint32_t {
        // The shift comes before the scaling, so with ecp_shift 1 screen columns 6 and 7 share one
        // picture column.
        const int64_t X = int64_t((s.hoffset + uint64_t(uint32_t(x) >> s.ecp_shift) * s.hstep) >> 16);
        const int64_t Y = int64_t((s.voffset + uint64_t(uint32_t(y)) * s.vstep) >> 16);
        if (X < s.first_column || X > s.last_column || Y < s.first_line || Y > s.last_line) return yuv;
        // The lines are fetched from the first one shown: even ones from the first line's address,
        // odd ones from the second's, each a second pitch on.
        const int64_t first_shown = std::max<int64_t>(s.first_line, int64_t(s.voffset >> 16));
        const uint64_t k = uint64_t(Y - first_shown);
        const uint64_t column = uint64_t(X - s.first_column);
        // Line k = 5 is odd: second address plus 4 pitches. Four pixels share a byte, lowest bits
        // first: column 6 is bits 5-4 of byte 1.
        const uint64_t at = s.bitmap[k & 1] + (k >> 1) * 2 * s.bitmap_pitch + column / 4;
        const uint8_t* byte = at >> 32 ? nullptr : memory->host(uint32_t(at), 1);
        if (!byte) return yuv;
        const unsigned value = *byte >> (2 * (column % 4)) & 3;
        uint32_t word = s.colors;
        if (s.highlight && X >= s.hl_first_column && X <= s.hl_last_column && Y >= s.hl_first_line && Y <= s.hl_last_line) {
            word = s.highlight_colors;
        } else {
            const uint64_t line = s.table[k & 1] + (k >> 1) * 2 * s.table_pitch;
            const uint8_t* points = line >> 32 ? nullptr : memory->host(uint32_t(line), kChangePoints * 8);
            for (unsigned j = 0; points && j < kChangePoints; ++j) {
                uint32_t w;
                uint16_t from;
                std::memcpy(&w, points + 8 * j, 4);
                std::memcpy(&from, points + 8 * j + 4, 2);
                if (w == 0xFFFFFFFF && from == 0xFFFF) break;  // no further change on this line
                // Entries must ascend by column, since the search stops at the first one beyond X;
                // the last one passed supplies the word. Before the first, or without a readable
                // table, kColors holds.
                if (X < (from & 0x3FF)) break;
                word = w;
            }
        }
        // Value 2 takes its palette index from bits 27-24 and its contrast from bits 11-8.
        const uint32_t colour = palette[word >> (16 + 4 * value) & 0xF], contrast = word >> (4 * value) & 0xF;
        if (!contrast) return yuv;
        uint32_t out = 0;
        // Contrast 0 has already returned the video, so adding one maps 1-15 to weights 2-16 and
        // lets 15 cover it fully.
        for (int shift : {16, 8, 0}) out |= mix_channel(yuv >> shift & 0xFF, colour >> shift & 0xFF, contrast + 1) << shift;
        return out;
    };
}

}  // namespace sim::cordix
