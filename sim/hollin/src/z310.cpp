#include "sim/hollin/z310.h"

#include <cstring>

#include "sim/hollin/chips.h"

namespace sim::hollin {

std::vector<uint8_t> z310_pins() {
    std::vector<uint8_t> p(64, 0);
    p[0] = 0x2E;
    p[1] = 0x41;
    p[2] = 64;
    p[5] = 3;                                // layout version 3
    p[6] = 0x10;                             // BIOS programme
    p[10] = 0x11;                            // product
    std::memcpy(&p[12], "Z310SIM000000042", 16);
    p[34] = 0x12;                            // PCB revision
    p[36] = 130;                             // pixel VCO 230 MHz
    p[37] = 130; p[38] = 120; p[39] = 100; p[40] = 90;  // 8/16/24/32 bpp limits
    p[0x2B] = 0xFF;                          // VGA graphics clock: the default one
    p[0x2C] = 50; p[0x2D] = 55; p[0x2E] = 60; p[0x2F] = 0xFF;
    const uint32_t timing = 0x01250A21;
    std::memcpy(&p[48], &timing, 4);
    p[0x34] = 0x21;                          // graphics and warp 2/3, 14.318 MHz reference
    p[0x35] = 0x01;                          // DAC option, option-2 bits 1
    p[0x36] = 0x02;                          // memory configuration 2
    p[0x37] = 0x40;                          // 4 MB on the board
    p[0x38] = 0x33;                          // read-back word
    p[0x3B] = 0xFE;                          // add-on hint: encoder sync polarity from the encoder
    p[0x3C] = 0xFF;                          // no alternate clock
    return p;
}

std::vector<uint8_t> z310_bios(const std::vector<uint8_t>& pins) { return bios_with_pins(0x0310, pins); }

BoardConfig z310_board(const std::vector<uint8_t>& pins) { return board_with_bios(0x7B3E, 3, 8u << 20, 0x0310, pins); }

}  // namespace sim::hollin
