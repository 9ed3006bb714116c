// A Z310-class board as it ships: its board-information block (version-3 layout) in a video BIOS
// image, 4 MB on the board and 4 MB on an add-on module.
#pragma once

#include <vector>

#include "sim/hollin/board.h"

namespace sim::hollin {

// The 64-byte block; tests change single bytes of it before building the image.
std::vector<uint8_t> z310_pins();
std::vector<uint8_t> z310_bios(const std::vector<uint8_t>& pins = z310_pins());
BoardConfig z310_board(const std::vector<uint8_t>& pins = z310_pins());

}  // namespace sim::hollin
