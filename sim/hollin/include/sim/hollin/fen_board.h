// A Z510 board: its board-information block (version-4 layout) in a video BIOS image, and the
// parts of the chip the FEN layer observes beyond the common board model: the bus calibration of
// revision 1 with the chip reset that repeats it, the subsystem id's write alias and the second
// CRTC's line counter.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "sim/hollin/board.h"

namespace sim::hollin {

// The 128-byte block: 16 MB of memory type 2, a 27 MHz reference, clock records for VGA (150 MHz),
// set 1 (200 MHz) and set 2 (180 MHz) with a 2/3 memory ratio; no add-on bus. Tests change single
// bytes before building the image.
std::vector<uint8_t> z510_pins();
std::vector<uint8_t> z510_bios(const std::vector<uint8_t>& pins = z510_pins());
BoardConfig z510_board(const std::vector<uint8_t>& pins = z510_pins(), uint8_t revision = 1);

class FenChip {
public:
    static constexpr unsigned kNever = std::numeric_limits<unsigned>::max();

    explicit FenChip(Board& board);

    // The value the bus compensation measures after a pulse (0: it measures nothing).
    void set_compensation(uint8_t value) { compensation_ = value; }
    // How many chip resets it takes before the bus takes its calibration (kNever: it never does).
    void set_resets_to_calibrate(unsigned resets) { resets_needed_ = resets; }
    // The second CRTC's line counter stands still.
    void set_crtc2_stalled(bool on) { crtc2_stalled_ = on; }

    unsigned chip_resets() const { return resets_; }
    unsigned calibrations() const { return calibrations_; }
    // The dword last written to the bus configuration register.
    uint32_t bus_config() const { return bus_config_; }

private:
    Board& board_;
    uint8_t compensation_ = 0x2A;
    unsigned resets_needed_ = 0, resets_ = 0, calibrations_ = 0;
    bool in_reset_ = false, pulsing_ = false, crtc2_stalled_ = false;
    uint32_t bus_config_ = 0;
    uint32_t line_ = 0;
};

}  // namespace sim::hollin
