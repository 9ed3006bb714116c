// A Z610 board as it ships: its 64-byte board-information block (version-2 layout) and 8 MB of
// video memory. Revisions below 3 decode the register aperture through the first base register.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/hollin/board.h"

namespace sim::hollin {

// Tests change single bytes of the block before building the board.
std::vector<uint8_t> z610_pins();
BoardConfig z610_board(const std::vector<uint8_t>& pins = z610_pins(), uint8_t revision = 3);

}  // namespace sim::hollin
