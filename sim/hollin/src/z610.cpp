#include "sim/hollin/z610.h"

#include <cstring>

#include "sim/hollin/chips.h"

namespace sim::hollin {

std::vector<uint8_t> z610_pins() {
    std::vector<uint8_t> p(64, 0);
    p[2] = 64;
    p[5] = 2;                                // layout version 2
    p[6] = 0x10;                             // BIOS programme
    p[10] = 0x61;                            // product
    std::memcpy(&p[12], "Z610SIM000000023", 16);
    p[34] = 0x11;                            // PCB revision
    p[41] = 120;                             // pixel VCO 220 MHz
    p[42] = 100;                             // every depth 200 MHz
    p[0x2B] = 50; p[0x2D] = 55; p[0x2E] = 60;  // graphics clock by memory size (MHz)
    p[51] = 0x03;                            // memory option bits 0 and 8
    p[52] = 0x00;
    return p;
}

BoardConfig z610_board(const std::vector<uint8_t>& pins, uint8_t revision) {
    BoardConfig c = board_with_bios(0x7B06, revision, 8u << 20, 0x0610, pins);
    c.registers_first = revision < 3;
    return c;
}

}  // namespace sim::hollin
