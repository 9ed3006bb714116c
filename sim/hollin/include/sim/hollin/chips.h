// The chips of the family as the boards report them: PCI device id and the revisions each chip
// ships with, and the board model of the newer chips' boards.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/hollin/board.h"

namespace sim::hollin {

// A row per chip and device id. `board` makes the board model of that chip (one of its devices
// and revisions) once the model exists; a chip without one is met as a bare board of its id.
struct ChipDescription {
    const char* chip;  // "Z310", "Z560", ...
    uint16_t device_id;
    uint8_t first_revision, last_revision;
    const char* layer = nullptr;  // the hardware layer's name for the chip's layer
    BoardConfig (*board)() = nullptr;
};
const std::vector<ChipDescription>& chips();

// A video BIOS of `code_revision` carrying the board-information block `pins`.
std::vector<uint8_t> bios_with_pins(uint16_t code_revision, const std::vector<uint8_t>& pins);
// A board of `device` and `revision` with `memory` fitted and a video BIOS of `code_revision`
// carrying the board-information block `pins`.
BoardConfig board_with_bios(uint16_t device, uint8_t revision, uint32_t memory, uint16_t code_revision,
                            const std::vector<uint8_t>& pins);

// A Z560-class board: its 128-byte board-information block (layout version 0x0501), 16 MB, the
// Dac and CRT outputs. Tests change single bytes before building the image.
std::vector<uint8_t> z560_pins();
BoardConfig z560_board(const std::vector<uint8_t>& pins = z560_pins(), uint16_t device = 0x7B47, uint8_t revision = 0x80);

}  // namespace sim::hollin
