// Z720 and Z710 boards with their external RAMDAC, bound through the chip dispatch.
#pragma once

#include "fixture.h"
#include "modes.h"
#include "sim/hollin/z7x0.h"

namespace hollin_test {

using sim::hollin::RamdacPll;
using sim::hollin::kRdx3026;
using sim::hollin::kRdx3030;
using sim::hollin::kRdx33;

constexpr ULONG kMB = 1u << 20;

class OldTest : public HalTest {
protected:
    // Restarts first, so one test can boot several boards in a loop. The status is returned
    // unchecked, leaving each caller to assert it.
    ULONG boot(sim::hollin::BoardConfig config) {
        restart();
        make_board(config);
        return HALGetBoardInfo(&hb);
    }
    ULONG boot720(uint8_t ramdac = kRdx3026, uint32_t memory = 4 * kMB, uint16_t device = 0x7B13) {
        return boot(sim::hollin::z720_board(ramdac, memory, device));
    }
    ULONG boot710(uint8_t ramdac = kRdx3026, uint32_t memory = 4 * kMB) {
        return boot(sim::hollin::z710_board(ramdac, memory));
    }
    // Dereferences the current board's RAMDAC, so a board that has one must exist before this is
    // called.
    sim::hollin::ExternalRamdac& ramdac() { return *board->ramdac(); }
};

}  // namespace hollin_test
