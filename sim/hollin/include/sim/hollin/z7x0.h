// The older boards with an external RAMDAC: the Z720 (devices 0x7B13, 0x7B27) and the Z710
// (0x7B03), their board-information block (version-2 layout) in a video BIOS image.
#pragma once

#include <vector>

#include "sim/hollin/board.h"

namespace sim::hollin {

// RAMDAC identifications the layers tell apart; any other one is the coarse RDX3026 part.
constexpr uint8_t kRdx3026 = 0x26, kRdx3030 = 0x30, kRdx33 = 0x33;

// The 64-byte block; tests change single bytes of it before building the image.
std::vector<uint8_t> z7x0_pins();
// 4 MB by default. The Z720's memory does not repeat beyond its size, except behind the 0x33
// part, whose interleave makes it answer twice.
BoardConfig z720_board(uint8_t ramdac = kRdx3026, uint32_t memory = 4u << 20, uint16_t device = 0x7B13,
                       const std::vector<uint8_t>& pins = z7x0_pins());
// The Z710 decodes 8 MB and repeats smaller memory across it.
BoardConfig z710_board(uint8_t ramdac = kRdx3026, uint32_t memory = 4u << 20,
                       const std::vector<uint8_t>& pins = z7x0_pins());

}  // namespace sim::hollin
