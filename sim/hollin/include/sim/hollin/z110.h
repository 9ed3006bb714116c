// A Z110 board as it ships: its board-information block (version-3 layout), 4 MB on the board and
// 4 MB on an add-on module.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/hollin/board.h"

namespace sim::hollin {

// Tests change single bytes of the block before building the board.
std::vector<uint8_t> z110_pins();
BoardConfig z110_board(const std::vector<uint8_t>& pins = z110_pins(), uint16_t device = 0x7B55, uint8_t revision = 1);

}  // namespace sim::hollin
