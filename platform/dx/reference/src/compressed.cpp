// Texels of the 4 x 4 block compressed formats.
#include <cstring>

#include "internal.h"

namespace plat::dx::reference {

namespace {
Color rgb565(uint16_t c) { return Color{float(c >> 11) / 31, float((c >> 5) & 63) / 63, float(c & 31) / 31, 1}; }

Color mix(const Color& a, const Color& b, float wa, float wb, float sum) {
    return Color{(a.r * wa + b.r * wb) / sum, (a.g * wa + b.g * wb) / sum, (a.b * wa + b.b * wb) / sum, 1};
}

// Texel `i` (0-15, reading order) of an 8-byte colour block; `three` lets the block order of its two
// colours choose three colours and transparent black, as DXT1 alone does.
Color colour_texel(const uint8_t* block, uint32_t i, bool three) {
    uint16_t c0, c1;
    uint32_t codes;
    std::memcpy(&c0, block, 2);
    std::memcpy(&c1, block + 2, 2);
    std::memcpy(&codes, block + 4, 4);
    const Color a = rgb565(c0), b = rgb565(c1);
    const uint32_t code = (codes >> (2 * i)) & 3;
    if (code == 0) return a;
    if (code == 1) return b;
    if (!three || c0 > c1) return code == 2 ? mix(a, b, 2, 1, 3) : mix(a, b, 1, 2, 3);
    return code == 2 ? mix(a, b, 1, 1, 2) : Color{0, 0, 0, 0};
}

// Texel `i`'s alpha of an interpolated alpha block: two alphas and 3-bit codes, six steps between
// them when the first is greater, else four and 0 and 1.
float interpolated_alpha(const uint8_t* block, uint32_t i) {
    const float a0 = float(block[0]) / 255, a1 = float(block[1]) / 255;
    uint64_t codes = 0;
    std::memcpy(&codes, block + 2, 6);
    const uint32_t code = uint32_t(codes >> (3 * i)) & 7;
    if (code == 0) return a0;
    if (code == 1) return a1;
    if (block[0] > block[1]) return (a0 * float(8 - code) + a1 * float(code - 1)) / 7;
    if (code == 6) return 0;
    if (code == 7) return 1;
    return (a0 * float(6 - code) + a1 * float(code - 1)) / 5;
}
}  // namespace

bool compressed(Format f) { return f == Format::DXT1 || f == Format::DXT3 || f == Format::DXT5; }

uint32_t block_bytes(Format f) { return f == Format::DXT1 ? 8 : compressed(f) ? 16 : 0; }

Color read_compressed(const Image& im, uint32_t x, uint32_t y, const Breaks& breaks) {
    uint32_t row = y / 4;
    if (breaks.block_rows && (row ^ 1) < (im.height + 3) / 4) row ^= 1;
    const uint8_t* block = im.bits + ptrdiff_t(row) * im.pitch + (x / 4) * block_bytes(im.format);
    const uint32_t i = (y % 4) * 4 + x % 4;
    if (im.format == Format::DXT1) return colour_texel(block, i, !breaks.dxt_colours);
    Color c = colour_texel(block + 8, i, false);
    if (im.format == Format::DXT3) {
        uint64_t alphas;
        std::memcpy(&alphas, block, 8);
        c.a = float((alphas >> (4 * i)) & 15) / 15;
    } else {
        c.a = interpolated_alpha(block, i);
    }
    return c;
}

}  // namespace plat::dx::reference
