// Pixels of video memory as the chip models' drawing engines read and write them: `bytes` (1 to 4)
// at byte `at`, least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "sim/bus.h"

namespace sim {

// 0 where the pixel would reach past the end of video memory.
inline uint32_t read_pixel(RegisterWindow& vram, uint64_t at, uint32_t bytes) {
    if (at + bytes > vram.size()) return 0;
    uint32_t v = 0;
    std::memcpy(&v, vram.data() + at, bytes);
    return v;
}

// Nothing is written, and false returned, where the pixel would reach past the end of video memory.
inline bool write_pixel(RegisterWindow& vram, uint64_t at, uint32_t bytes, uint32_t v) {
    if (at + bytes > vram.size()) return false;
    std::memcpy(vram.data() + at, &v, bytes);
    return true;
}

// Whether the `n` bytes at `p` are all zero: moving memory that holds only zeros between two layouts
// changes none of it, and most of a fresh screen stays zero.
inline bool all_zero(const uint8_t* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

// A field of a pixel: shift and width in bits.
struct Channel {
    unsigned shift, bits;
};

// Source over target at a constant alpha, each channel widened to eight bits (its top bits repeated
// below), s x a + d x (255 - a) rounded, and narrowed back; bits outside the channels keep the target's.
inline uint32_t blend_channels(uint32_t s, uint32_t d, uint32_t alpha, const Channel* channels, size_t n) {
    uint32_t out = d;
    for (size_t k = 0; k < n; ++k) {
        const Channel& c = channels[k];
        uint32_t mask = (1u << c.bits) - 1;
        auto widen = [&](uint32_t v) {
            v = (v >> c.shift) & mask;
            return (v << (8 - c.bits)) | (c.bits < 8 ? v >> (2 * c.bits - 8) : 0);
        };
        uint32_t e = (widen(s) * alpha + widen(d) * (255 - alpha) + 127) / 255;
        out = (out & ~(mask << c.shift)) | ((e >> (8 - c.bits)) << c.shift);
    }
    return out;
}

}  // namespace sim
