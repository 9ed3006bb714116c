// MPEG-2 video syntax as bits: values most significant bit first, start codes byte-aligned with
// the last byte's unused bits zero.
#pragma once

#include <cstdint>
#include <vector>

namespace mpeg {

struct BitWriter {
    std::vector<uint8_t> out;
    unsigned used = 0;  // bits of the last byte taken
    void put(uint32_t value, unsigned n) {
        while (n--) {
            if (!used) out.push_back(0);
            out.back() |= uint8_t((value >> n & 1) << (7 - used));
            used = (used + 1) & 7;
        }
    }
    void start(uint8_t code) {
        used = 0;
        out.insert(out.end(), {0, 0, 1, code});
    }
};

// A sequence header and its extension: main profile at main level, interlaced, 4:2:0, 25 frames a
// second, the default matrices; `low_delay` for a sequence without B pictures.
inline void sequence_headers(BitWriter& b, uint32_t width, uint32_t height, bool low_delay) {
    b.start(0xB3);
    b.put(width, 12), b.put(height, 12), b.put(1, 4), b.put(3, 4), b.put(0x3FFFF, 18), b.put(1, 1), b.put(112, 10);
    b.put(0, 3);
    b.start(0xB5);
    b.put(1, 4), b.put(0x48, 8), b.put(0, 1), b.put(1, 2), b.put(0, 4), b.put(0, 12), b.put(1, 1), b.put(0, 8);
    b.put(low_delay, 1), b.put(0, 7);
}

}  // namespace mpeg
