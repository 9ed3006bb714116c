// A synthetic video ROM image with the tables a miniport reads when the BIOS never ran: the VGA
// parameter table, CRT1 timings, line offsets, pixel and memory clocks, the mode table with its
// refresh entries, the CRT2 data for panels and TVs, and the option and sense bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace sim::orvane {

struct RomOptions {
    uint8_t dram_type = 1;           // given in byte 0x52 (bit 7 set)
    uint8_t memory_clock_mhz = 143;  // byte 3 of the type's memory-clock entry
    bool lcd_sense = true;           // byte 0x52 bit 3
};

// Where the builder puts its tables, so a test can damage one.
struct RomLayout {
    static constexpr uint32_t kParameters = 0x1000, kCrt1Timing = 0x1800, kLineOffsets = 0x1A00,
                              kPixelClocks = 0x1B00, kMemoryClocks = 0x1C00, kCrt2Pointers = 0x1D00,
                              kLcdData = 0x1E00, kTvData = 0x1F00, kModes = 0x2000, kRefresh = 0x2200;
    static constexpr uint32_t kModeEntry = 10, kRefreshEntry = 5, kClockEntry = 4;
};

// Modes of the image, in table order: 0x12, 0x2E, 0x30, 0x40, 0x44, 0x47, 0x62, 0x63. Extended
// modes list refresh entries at 60, 72 and 75 Hz (mode 0x40 one at 60 Hz).
std::vector<uint8_t> rom_image(const RomOptions& options = {});
// The pixel clock in MHz of a refresh entry's clock index in the image.
uint32_t rom_clock_mhz(uint32_t index);

}  // namespace sim::orvane
