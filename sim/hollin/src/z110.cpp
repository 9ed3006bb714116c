#include "sim/hollin/z110.h"

#include <cstring>

#include "sim/hollin/chips.h"

namespace sim::hollin {

std::vector<uint8_t> z110_pins() {
    std::vector<uint8_t> p(64, 0);
    p[2] = 64;
    p[5] = 3;                                // layout version 3
    p[6] = 0x10;                             // BIOS programme
    p[10] = 0x12;                            // product
    std::memcpy(&p[12], "Z110SIM000000031", 16);
    p[34] = 0x13;                            // PCB revision
    p[36] = 130;                             // pixel VCO 230 MHz
    p[37] = 130; p[38] = 120; p[39] = 100; p[40] = 90;  // 8/16/24/32 bpp limits
    p[0x2B] = 0xFF;                          // VGA graphics clock: the default one
    p[0x2C] = 60; p[0x2D] = 0xFF; p[0x2E] = 62; p[0x2F] = 0xFF;  // graphics clock by add-on size (MHz)
    const uint32_t timing = 0x01250A21;
    std::memcpy(&p[48], &timing, 4);
    p[0x34] = 0x05;                          // graphics clock a third of the PLL, warp divided
    p[0x35] = 0x01;                          // DAC option, option-2 bits 1
    p[0x36] = 0x01;                          // memory configuration 1 (type 3)
    p[0x37] = 0x40;                          // 4 MB on the board
    p[0x38] = 0x33;                          // read-back word
    p[0x3B] = 0xFE;                          // add-on hint
    return p;
}

BoardConfig z110_board(const std::vector<uint8_t>& pins, uint16_t device, uint8_t revision) {
    return board_with_bios(device, revision, 8u << 20, 0x0110, pins);
}

}  // namespace sim::hollin
