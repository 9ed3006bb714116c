// Pixels of video memory as the chip models' drawing engines read and write them: `bytes` (1 to 4)
// at byte `at`, least significant byte first.
#pragma once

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

}  // namespace sim
