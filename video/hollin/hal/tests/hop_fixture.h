// Z110 boards for the HOP layer and Z610 boards for the WUD layer, bound through the chip dispatch.
#pragma once

#include <vector>

#include "fixture.h"
#include "modes.h"
#include "sim/hollin/z110.h"
#include "sim/hollin/z610.h"

namespace hollin_test {

class HopTest : public HalTest {
protected:
    ULONG boot_hop(std::vector<uint8_t> pins = sim::hollin::z110_pins(), uint16_t device = 0x7B55) {
        make_board(sim::hollin::z110_board(pins, device));
        return HALGetBoardInfo(&hb);
    }
    ULONG boot_wud(std::vector<uint8_t> pins = sim::hollin::z610_pins(), uint8_t revision = 3, uint32_t memory = 8u << 20) {
        sim::hollin::BoardConfig c = sim::hollin::z610_board(pins, revision);
        c.memory = memory;
        make_board(c);
        return HALGetBoardInfo(&hb);
    }
    ULONG option() { return board->pci().peek(0x40); }
    // A PLL's output as programmed in the DAC registers `first` (M), `first` + 1 (N) and + 2 (P).
    ULONG pll(UCHAR first) {
        ULONG m = board->dac(first), n = board->dac(first + 1), p = board->dac(first + 2) & 7;
        return (n + 1) * hb.ulRefClock / ((m + 1) * (p + 1));
    }
};

}  // namespace hollin_test
