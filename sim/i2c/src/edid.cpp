/*
 * Builds the block in zeroed memory and sets the checksum last, because it covers every other
 * byte.
 */
#include "sim/i2c/edid.h"

#include <algorithm>

namespace sim::i2c {

void fix_checksum(std::vector<uint8_t>& b, size_t begin, size_t length) {
    uint8_t sum = 0;
    for (size_t i = begin; i + 1 < begin + length; ++i) sum = static_cast<uint8_t>(sum + b[i]);
    // A sum of 0xFE stores 2, and a sum of 0 stores 0x100 cut to 0. The range must be non-empty
    // and lie inside the vector.
    b[begin + length - 1] = static_cast<uint8_t>(0x100 - sum);
}

std::vector<uint8_t> edid1(uint16_t established, const std::vector<DetailedTiming>& detailed) {
    std::vector<uint8_t> b(128, 0);
    const uint8_t header[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::copy(header, header + 8, b.begin());
    b[0x12] = 1;
    b[0x13] = 3;
    b[0x23] = established & 0xFF;
    b[0x24] = established >> 8;
    for (int i = 0; i < 8; ++i) b[0x26 + 2 * i] = b[0x27 + 2 * i] = 1;
    for (size_t i = 0; i < detailed.size() && i < 4; ++i) {
        uint8_t* d = &b[0x36 + 18 * i];
        const DetailedTiming& t = detailed[i];
        d[0] = t.clock & 0xFF;
        d[1] = t.clock >> 8;
        d[2] = t.h_active & 0xFF;
        d[3] = t.h_blank & 0xFF;
        // The high bits of both sizes share a byte, so each must stay below 4096: 1024 active and
        // 320 blanking give 0x00, 0x40 and 0x41 in d[2] to d[4].
        d[4] = static_cast<uint8_t>((t.h_active >> 8) << 4 | (t.h_blank >> 8));
        d[5] = t.v_active & 0xFF;
        d[6] = t.v_blank & 0xFF;
        d[7] = static_cast<uint8_t>((t.v_active >> 8) << 4 | (t.v_blank >> 8));
    }
    for (size_t i = detailed.size(); i < 4; ++i) b[0x36 + 18 * i + 3] = 0x10;  // dummy descriptors
    fix_checksum(b);
    return b;
}

}  // namespace sim::i2c
