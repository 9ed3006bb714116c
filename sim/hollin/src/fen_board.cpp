#include "sim/hollin/fen_board.h"

#include <cstring>

#include "sim/hollin/chips.h"

namespace sim::hollin {

namespace {

// Register aperture.
constexpr uint32_t kBusConfig = 0x1E4C, kBusReadBack = 0x1E4D, kCrtc2Lines = 0x3C48;
// PCI configuration: reset control, the subsystem id and its write alias, the bus command.
constexpr uint8_t kResetControl = 0xE0, kSubsystem = 0x2C, kSubsystemWrite = 0x4C, kBusCommand = 0xF8;
constexpr uint32_t kLinesPerFrame = 32;

void put32(std::vector<uint8_t>& p, unsigned at, uint32_t v) { std::memcpy(&p[at], &v, 4); }

}  // namespace

std::vector<uint8_t> z510_pins() {
    std::vector<uint8_t> p(128, 0);
    p[0] = 0x2E;
    p[1] = 0x41;
    p[2] = 128;
    p[5] = 4;     // layout version 4
    p[6] = 0x20;  // BIOS programme
    p[10] = 0x51;
    std::memcpy(&p[12], "Z510SIM000000051", 16);
    p[34] = 0x11;
    p[38] = 60;  // system VCO 240 MHz (x 4 MHz)
    p[39] = 55;  // pixel VCO 220 MHz
    p[40] = 55; p[41] = 55; p[42] = 45; p[43] = 40;  // 8/16/24/32 bpp limits
    p[53] = 0x38;  // option bits 12-10
    // Graphics 1/2, memory 2/3, warp 1/2 of the system PLL.
    const uint32_t option = 3u << 3 | 4u << 13 | 3u << 23;
    p[55] = 150;  // VGA record, MHz
    put32(p, 57, option);
    put32(p, 61, 0x01250A21);
    p[65] = 200;  // set 1
    put32(p, 67, option);
    put32(p, 71, 0x01250A22);
    p[75] = 180;  // set 2
    put32(p, 77, option);
    put32(p, 81, 0x01250A23);
    p[86] = 0x23;
    p[87] = 0x01;
    p[92] = 0x08;  // 16 MB, memory type 2, 27 MHz reference
    return p;
}

std::vector<uint8_t> z510_bios(const std::vector<uint8_t>& pins) { return bios_with_pins(0x0510, pins); }

BoardConfig z510_board(const std::vector<uint8_t>& pins, uint8_t revision) {
    return board_with_bios(0x7B47, revision, 16u << 20, 0x0510, pins);
}

FenChip::FenChip(Board& board) : board_(board) {
    RegisterWindow& r = board_.regs();
    // A pulse on bit 3 of the configuration byte makes the compensation measure the bus; a whole
    // word written there is taken (and reads back in its second byte) once the chip has been reset
    // often enough.
    r.on_write(kBusConfig, [this, &r](uint32_t, unsigned width, uint32_t v) {
        if (width == 1) {
            if (v & 8) {
                pulsing_ = true;
            } else if (pulsing_) {
                pulsing_ = false;
                r.poke(kBusReadBack, compensation_, 1);
            }
            return false;
        }
        bus_config_ = v;
        ++calibrations_;
        bool takes = resets_needed_ != kNever && resets_ >= resets_needed_;
        r.poke(kBusConfig, takes ? v : v & ~0xFF00u);
        return false;
    });
    r.on_read(kCrtc2Lines, [this](uint32_t, unsigned, uint32_t stored) {
        sim::clock().advance(sim::kTicksPerUs);
        if (!crtc2_stalled_) {
            line_ = (line_ + 1) % kLinesPerFrame;
        }
        return (stored & ~0xFFFu) | line_;
    });

    PciFunction& pci = board_.pci();
    // A chip reset clears the configuration header, the subsystem id and the bus command.
    pci.on_write(kResetControl, [this, &pci](uint8_t, unsigned, uint32_t v) {
        bool asserted = (v & 3) == 3;
        if (in_reset_ && !asserted) {
            ++resets_;
            for (uint8_t at = 0x04; at < 0x40; at += 4) {
                bool bar = at >= 0x10 && at < 0x28;
                if (at != 0x08) pci.poke(at, bar ? pci.peek(at) & 0xF : 0);  // a BAR keeps its type bits
            }
            pci.poke(kBusCommand, 0);
        }
        in_reset_ = asserted;
        return true;
    });
    pci.on_write(kSubsystemWrite, [&pci](uint8_t, unsigned width, uint32_t v) {
        if (width == 4) {
            pci.poke(kSubsystem, v);
        }
        return true;
    });
}

}  // namespace sim::hollin
