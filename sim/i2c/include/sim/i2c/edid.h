// EDID blocks for the monitors on simulated DDC buses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::i2c {

// A detailed timing: pixel clock in 10 kHz, active and blanking sizes.
struct DetailedTiming {
    uint16_t clock, h_active, h_blank, v_active, v_blank;
};

// A 128-byte EDID 1.3 block with a good checksum: the established timings word, up to four
// detailed timings and dummy descriptors after them.
std::vector<uint8_t> edid1(uint16_t established, const std::vector<DetailedTiming>& detailed = {});

// Sets the last byte of bytes[begin, begin + length) so the range sums to 0 modulo 256.
void fix_checksum(std::vector<uint8_t>& bytes, size_t begin = 0, size_t length = 128);

}  // namespace sim::i2c
