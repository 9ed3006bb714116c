// A Z510 board bound through the chip dispatch, with the chip parts the FEN layer observes.
#pragma once

#include <memory>
#include <vector>

#include "fixture.h"
#include "hollin/hal/fen.h"
#include "modes.h"
#include "sim/hollin/fen_board.h"

namespace hollin_test {

class FenTest : public HalTest {
protected:
    ULONG boot(std::vector<uint8_t> pins = sim::hollin::z510_pins(), uint8_t revision = 1) {
        return boot_with(sim::hollin::z510_board(pins, revision));
    }
    ULONG boot_with(const sim::hollin::BoardConfig& config) {
        make_board(config);
        chip = std::make_unique<sim::hollin::FenChip>(*board);
        return HALGetBoardInfo(&hb);
    }
    // 60 Hz timings of a size (the pixel clock from the VESA-like totals).
    static HALMODEINFO mode(ULONG w, ULONG h, ULONG bpp, ULONG type, ULONG clock = 0) {
        HALMODEINFO m = timed_mode(sized(k640, w, h), bpp, type);
        m.ulHorizRate = 31;
        m.ulPixClock = clock ? clock : (w + 160) * (h + 45) * 60 / 1000;
        return m;
    }

    std::unique_ptr<sim::hollin::FenChip> chip;
};

}  // namespace hollin_test
