#include "blocks.h"

#include <algorithm>
#include <cstring>

namespace sim::fenwyr::blocks {

namespace {

void rgb565(uint16_t c, double* rgb) { rgb[0] = (c >> 11) / 31.0, rgb[1] = ((c >> 5) & 63) / 63.0, rgb[2] = (c & 31) / 31.0; }

// The colour half: four colours, or with `three` and the first colour not above the second three
// and transparent black.
void colour(const uint8_t* b, uint32_t i, bool three, double* rgba) {
    uint16_t c0, c1;
    uint32_t codes;
    std::memcpy(&c0, b, 2), std::memcpy(&c1, b + 2, 2), std::memcpy(&codes, b + 4, 4);
    double p[3], q[3];
    rgb565(c0, p), rgb565(c1, q);
    const uint32_t code = codes >> (2 * i) & 3;
    const bool four = !three || c0 > c1;
    if (!four && code == 3) {
        std::fill(rgba, rgba + 4, 0.0);
        return;
    }
    const double wq = code == 0 ? 0 : code == 1 ? 1 : four ? (code == 2 ? 1 / 3.0 : 2 / 3.0) : 0.5;
    for (int k = 0; k < 3; ++k) rgba[k] = p[k] + (q[k] - p[k]) * wq;
    rgba[3] = 1;
}

double interpolated_alpha(const uint8_t* b, uint32_t i) {
    uint64_t codes = 0;
    std::memcpy(&codes, b + 2, 6);
    const uint32_t code = uint32_t(codes >> (3 * i)) & 7;
    const double a0 = b[0] / 255.0, a1 = b[1] / 255.0;
    if (code < 2) return code ? a1 : a0;
    if (b[0] > b[1]) return (a0 * (8 - code) + a1 * (code - 1)) / 7;
    if (code >= 6) return code - 6;
    return (a0 * (6 - code) + a1 * (code - 1)) / 5;
}

}  // namespace

uint32_t block_bytes(uint32_t format) { return format == 0 ? 8 : format == 8 || format == 9 ? 16 : 0; }

uint32_t pair_offset(uint32_t block, uint32_t w, uint32_t h, uint32_t c, uint32_t r) {
    const uint32_t across = std::max(w / 4, 2u), down = std::max(h / 4, 2u);
    const uint32_t cols = std::min(across, 16u), tile_rows = block == 8 ? 8 : 4;
    const uint32_t pair_rows = std::min(down / 2, tile_rows), k = r / 2;
    const uint32_t tile = (k / tile_rows) * ((across + 15) / 16) + c / 16;
    return ((tile * pair_rows + k % tile_rows) * cols + c % 16) * 2 * block + (r & 1) * block;
}

uint32_t level_span(uint32_t block, uint32_t w, uint32_t h) {
    return pair_offset(block, w, h, std::max(w / 4, 2u) - 1, std::max(h / 4, 2u) - 1) + block;
}

void decode(uint32_t format, const uint8_t* b, uint32_t i, double* rgba) {
    if (format == 0) return colour(b, i, true, rgba);
    colour(b + 8, i, false, rgba);
    if (format == 8) {
        uint64_t alphas;
        std::memcpy(&alphas, b, 8);
        rgba[3] = double(alphas >> (4 * i) & 15) / 15;
    } else {
        rgba[3] = interpolated_alpha(b, i);
    }
}

}  // namespace sim::fenwyr::blocks
