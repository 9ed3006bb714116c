/*
 * Maps PCI device ids and revision ranges to factories for simulated boards, and builds the Z560's
 * configuration from scratch. Calling a table entry's factory yields a fresh BoardConfig. For the
 * Z560, z560_pins lays out the parameter block, bios_with_pins wraps it in a BIOS image, and
 * board_with_bios joins that image to the ids and memory size. The table is the only state kept
 * between calls.
 */
#include "sim/hollin/chips.h"

#include <cstring>

#include "sim/hollin/bios_image.h"
#include "sim/hollin/fen_board.h"
#include "sim/hollin/z110.h"
#include "sim/hollin/z310.h"
#include "sim/hollin/z610.h"
#include "sim/hollin/z7x0.h"

namespace sim::hollin {

namespace {

BoardConfig with_id(BoardConfig c, uint16_t device, uint8_t revision) {
    c.device_id = device;
    c.revision = revision;
    return c;
}

}  // namespace

const std::vector<ChipDescription>& chips() {
    // Built once, on the first call, so the returned reference stays valid. The lambdas delay the
    // building of boards and BIOS images until an entry is used. Neither name nor device id is a
    // unique key: 0x7B47 is a Z510 up to revision 0x7F and a Z560 from 0x80.
    static const std::vector<ChipDescription> kChips = {
        {"Z710", 0x7B03, 0x00, 0xFF, "Z710", [] { return z710_board(); }},
        {"Z610", 0x7B06, 0x00, 0xFF, "WUD", [] { return z610_board(z610_pins(), 2); }},
        {"Z720", 0x7B13, 0x00, 0xFF, "Z720", [] { return z720_board(); }},
        {"Z720", 0x7B27, 0x00, 0xFF, "Z720", [] { return z720_board(kRdx33, 4u << 20, 0x7B27); }},
        {"Z310", 0x7B3D, 0x00, 0xFF, "BDS", [] { return with_id(z310_board(), 0x7B3D, 3); }},
        {"Z310", 0x7B3E, 0x00, 0xFF, "BDS", [] { return z310_board(); }},
        {"Z510", 0x7B47, 0x00, 0x7F, "FEN", [] { return z510_board(); }},
        {"Z560", 0x7B47, 0x80, 0xFF, "KRL", [] { return z560_board(); }},
        {"Z110", 0x7B55, 0x00, 0xFF, "HOP", [] { return z110_board(); }},
        {"Z110", 0x7B5B, 0x00, 0xFF, "HOP", [] { return z110_board(z110_pins(), 0x7B5B, 2); }},
        {"Z560", 0x7B63, 0x00, 0xFF, "KRL", [] { return z560_board(z560_pins(), 0x7B63, 0x01); }},
    };
    return kChips;
}

std::vector<uint8_t> bios_with_pins(uint16_t code_revision, const std::vector<uint8_t>& pins) {
    BiosImage image;
    image.pcir(0x40, code_revision);
    image.pins(0x200, pins);
    return image.data();
}

BoardConfig board_with_bios(uint16_t device, uint8_t revision, uint32_t memory, uint16_t code_revision,
                            const std::vector<uint8_t>& pins) {
    BoardConfig c;
    c.device_id = device;
    c.revision = revision;
    c.memory = memory;
    c.rom = bios_with_pins(code_revision, pins);
    return c;
}

namespace {

// Copies in host byte order and needs no alignment, which matters for offsets such as 58 and 62;
// at + 4 must not pass the end of p.
void put32(std::vector<uint8_t>& p, unsigned at, uint32_t v) { std::memcpy(&p[at], &v, 4); }

// One clock set: system and video PLL (x 4 MHz), clock-option, timing, read-back and control words.
void clock_set(std::vector<uint8_t>& p, unsigned sys, unsigned video, uint8_t mhz4, uint8_t video4, unsigned option_at,
               uint32_t option, unsigned timing_at, unsigned readback_at, unsigned control_at) {
    p[sys] = mhz4;
    // Offset 0 means the set has no video byte. Without the test, the single-head set would
    // overwrite the block's first byte, 0x2E.
    if (video) p[video] = video4;
    put32(p, option_at, option);
    put32(p, timing_at, 0x00000A24);
    put32(p, readback_at, 0x00000123);
    put32(p, control_at, 0x00004028);
}

}  // namespace

std::vector<uint8_t> z560_pins() {
    std::vector<uint8_t> p(128, 0);
    p[0] = 0x2E;
    p[1] = 0x41;
    p[2] = 128;
    p[4] = 0x01;  // layout version 0x0501
    p[5] = 0x05;
    p[6] = 0x20;
    p[10] = 0x56;
    std::memcpy(&p[12], "Z560SIM000000077", 16);
    p[34] = 0x21;
    // These VCO bytes count 8 MHz steps (170 x 8 = 1360), unlike the 4 MHz steps of the limits
    // below.
    p[36] = 170;  // system and video VCO 1360 MHz
    p[38] = 170;  // pixel VCO 1360 MHz
    p[0x27] = 60; p[0x28] = 60; p[0x29] = 50; p[0x2A] = 50;  // first CRTC, 8/16/24/32 bpp (x 4 MHz)
    p[0x2B] = 50; p[0x2C] = 45;                               // second CRTC, 16/32 bpp
    p[0x2F] = 40;                                             // flat panel
    put32(p, 0x30, 0x1020DA40);                               // option word
    put32(p, 0x34, 0x0000A400);                               // option-2 word
    // Graphics, memory and warp clocks from the system PLL, each halved.
    const uint32_t option = 0x01906419;
    // The sets lie 18 bytes apart, each control word ending where the next set starts: 70 + 4 =
    // 74.
    clock_set(p, 56, 57, 50, 0, 58, option, 62, 66, 70);   // VGA: 200 MHz
    clock_set(p, 74, 75, 80, 0, 76, option, 80, 84, 88);   // dual head: 320 MHz
    clock_set(p, 92, 0, 75, 0, 94, option, 98, 102, 106);  // single head: 300 MHz
    p[110] = 0x00;                                          // 27 MHz reference
    p[0x72] = 0x01;                                         // 16 MB
    p[0x73] = 0x01;
    p[0x74] = 0x01;
    p[0x75] = 0x11;  // Dac and CRT
    p[0x76] = 60;
    p[0x77] = 50;
    p[0x79] = 50;    // minimum VCO 400 MHz
    p[0x7A] = 50;
    p[0x7C] = 60;
    p[0x7D] = 60;
    return p;
}

BoardConfig z560_board(const std::vector<uint8_t>& pins, uint16_t device, uint8_t revision) {
    // The 16 MB here matches what z560_pins states at 0x72; change both together.
    return board_with_bios(device, revision, 16u << 20, 0x0560, pins);
}

}  // namespace sim::hollin
