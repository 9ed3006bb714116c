/*
 * Builds a 64-byte pins block and, from a block the caller passes, board configurations that share
 * older_board and then set their own window and decoding.
 */
#include "sim/hollin/z7x0.h"

#include <cstring>

#include "sim/hollin/chips.h"

namespace sim::hollin {

std::vector<uint8_t> z7x0_pins() {
    std::vector<uint8_t> p(64, 0);
    p[0] = 0x2E;
    p[1] = 0x41;
    p[2] = 64;
    p[5] = 2;     // layout version 2
    p[6] = 0x07;  // BIOS programme
    p[10] = 0x72;
    // Copies exactly 16 characters, filling bytes 12 to 27 without a terminator.
    std::memcpy(&p[12], "Z7X0SIM000000013", 16);
    p[34] = 0x11;
    // Bytes 41 and 42 hold MHz less 100: 120 for 220, 75 for 175.
    p[41] = 120;  // pixel VCO 220 MHz
    p[42] = 75;   // pixel clock limit 175 MHz
    p[0x2B] = 45; p[0x2D] = 50; p[0x2E] = 55;  // graphics clocks (MHz): base, 4 MB, 8 MB
    p[0x33] = 0x01;                            // memory option
    p[0x34] = 0x00;
    p[0x35] = 0x01;                            // RAMDAC options
    return p;
}

namespace {

BoardConfig older_board(uint16_t device, uint8_t ramdac, uint32_t memory, const std::vector<uint8_t>& pins) {
    BoardConfig c = board_with_bios(device, 1, memory, 0x0700, pins);
    c.ramdac_id = ramdac;
    c.ramdac_revision = 0x20;
    return c;
}

}  // namespace

BoardConfig z720_board(uint8_t ramdac, uint32_t memory, uint16_t device, const std::vector<uint8_t>& pins) {
    BoardConfig c = older_board(device, ramdac, memory, pins);
    c.fb_window = 16u << 20;
    // With kRdx33 the decoded range is twice the memory, so 4 MB decodes as 8 MB.
    c.decoded = ramdac == kRdx33 ? 2 * memory : memory;
    return c;
}

BoardConfig z710_board(uint8_t ramdac, uint32_t memory, const std::vector<uint8_t>& pins) {
    BoardConfig c = older_board(0x7B03, ramdac, memory, pins);
    c.registers_first = true;
    c.fb_window = 8u << 20;
    return c;
}

}  // namespace sim::hollin
