/*
 * Builds the function that lays a 16-colour picture with 4-bit alpha over the overlay's pixel
 * values. subpicture() decodes the shared registers and palette once and the returned function
 * keeps copies, so later register writes need a new call. The picture's bytes are read at each
 * pixel through the span, so that memory must outlive the function.
 */
#include <array>

#include "sim/orvane/overlay.h"

namespace sim::orvane {

namespace {
constexpr uint8_t kAddress = 0x33, kOffset = 0x36, kPitch = 0x38, kHorizontal = 0x39, kVertical = 0x3B, kControl = 0x3D;
constexpr uint8_t kPalette = 0x40;
constexpr uint8_t kShown = 0x40, kScaleAcross = 0x20, kScaleDown = 0x10;

// A 15-bit palette colour as the studio-range Y << 16 | U << 8 | V the overlay's values hold.
uint32_t yuv_of(uint16_t w) {
    // Repeats the top bits below so that the full range is reached: 31 gives 255 and 16 gives 132.
    auto wide = [](unsigned c) { return int(c << 3 | c >> 2); };
    const int r = wide(w & 31), g = wide(w >> 5 & 31), b = wide(w >> 10 & 31);
    const int y = 16 + ((66 * r + 129 * g + 25 * b + 128) >> 8);
    const int u = 128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8);
    const int v = 128 + ((112 * r - 94 * g - 18 * b + 128) >> 8);
    return uint32_t(y) << 16 | uint32_t(u) << 8 | uint32_t(v);
}

uint32_t blend(uint32_t video, uint32_t colour, uint32_t alpha) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0}) {
        const uint32_t a = colour >> shift & 0xFF, b = video >> shift & 0xFF;
        // Adding 7 rounds to nearest; alpha 15 gives the colour exactly and alpha 0 the video.
        out |= ((a * alpha + b * (15 - alpha) + 7) / 15) << shift;
    }
    return out;
}
}  // namespace

std::function<uint32_t(int32_t, int32_t, uint32_t)> OverlayUnit::subpicture(std::span<const uint8_t> memory) const {
    const auto& r = shared_;
    // An empty function tells the caller there is no picture to blend.
    if (!(r[kControl] & kShown)) return {};
    const uint64_t base = (uint64_t(r[kAddress]) | uint64_t(r[kAddress + 1]) << 8 | uint64_t(r[kAddress + 2] & 0x3F) << 16) << 4;
    const uint64_t offset = (uint64_t(r[kOffset]) | uint64_t(r[kOffset + 1]) << 8 | uint64_t(r[kAddress + 2] >> 6 & 1) << 16) << 4;
    const uint64_t pitch = uint64_t(r[kPitch]) << 4;
    // Steps are 16.16: a low control nibble of 1 with a fraction of 0x8000 moves 1.5 bytes per
    // pixel.
    const uint64_t across = uint64_t(r[kControl] & 0x0F) << 16 |
                            (r[kControl] & kScaleAcross ? uint64_t(r[kHorizontal]) << 8 | r[kHorizontal + 1] : 0);
    const uint64_t down = (r[kControl] & kScaleDown ? 1u << 16 : 0) | (uint64_t(r[kVertical]) << 8 | r[kVertical + 1]);
    std::array<uint32_t, 16> colours;
    for (unsigned i = 0; i < 16; ++i) colours[i] = yuv_of(uint16_t(r[kPalette + 2 * i] | r[kPalette + 2 * i + 1] << 8));
    return [=](int32_t x, int32_t y, uint32_t value) -> uint32_t {
        const uint64_t at = base + offset + (uint64_t(y) * down >> 16) * pitch + (uint64_t(x) * across >> 16);
        // A negative x or y has wrapped in the unsigned sum above, so it is rejected here before
        // memory is read.
        if (x < 0 || y < 0 || at >= memory.size()) return value;
        const uint8_t pixel = memory[at];
        // 0x3F is palette entry 3, fully opaque.
        return blend(value, colours[pixel >> 4], pixel & 15);
    };
}

}  // namespace sim::orvane
