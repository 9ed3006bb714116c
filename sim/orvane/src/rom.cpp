/*
 * Builds a 48 KB video BIOS image in memory and returns its bytes. rom_image() writes the
 * signature, strings and option bytes first, then a row of 16-bit pointers from 0x202, then the
 * tables those pointers name. Table positions come from RomLayout, while RomOptions changes just
 * the DRAM type, the LCD sense bit and the memory clock. Bytes that are not written stay 0, and
 * some entries rely on that.
 */
#include "sim/orvane/rom.h"

#include <string>

namespace sim::orvane {

namespace {

using L = RomLayout;

// A zero-filled buffer with little-endian writers. Values are cut to the width written, and at()
// throws on an offset past the end, so a misplaced table fails at once instead of corrupting
// memory.
struct Image {
    std::vector<uint8_t> b = std::vector<uint8_t>(48 * 1024, 0);
    void byte(uint32_t at, uint32_t v) { b.at(at) = static_cast<uint8_t>(v); }
    void word(uint32_t at, uint32_t v) {
        byte(at, v);
        byte(at + 1, v >> 8);
    }
    // Stores the string's offset at `pointer` and its characters at `at`. No terminator is
    // written: the zero fill supplies it, so strings need at least one untouched byte between
    // them.
    void text(uint32_t pointer, uint32_t at, const std::string& s) {
        word(pointer, at);
        for (size_t i = 0; i < s.size(); ++i) byte(at + static_cast<uint32_t>(i), static_cast<uint8_t>(s[i]));
    }
    // Totals packed the way the CRT2 data entries keep them: 12 + 11 bits, then 12 + 11 bits.
    void totals(uint32_t at, uint32_t ht, uint32_t vt, uint32_t ht2, uint32_t vt2) {
        // Bytes 0 and 1 are left to the caller. Totals of 800 and 525 (0x320 and 0x20D) become
        // 0x20, 0xD3, 0x20: the middle byte holds the high nibble of the first total and the low
        // nibble of the second.
        byte(at + 2, ht);
        byte(at + 3, (ht >> 8 & 0x0F) | (vt & 0x0F) << 4);
        byte(at + 4, vt >> 4 & 0x7F);
        byte(at + 5, ht2);
        byte(at + 6, (ht2 >> 8 & 0x0F) | (vt2 & 0x0F) << 4);
        byte(at + 7, vt2 >> 4 & 0x7F);
    }
};

// Pixel clocks by index; index 0 must be 25 MHz (the table's entry size is found by it).
uint32_t clock_of(uint32_t index) {
    switch (index) {
    case 0: return 25;
    case 1: case 2: return 31;
    case 3: return 40;
    case 4: return 50;
    case 5: return 49;
    case 9: return 65;
    case 20: return 108;
    case 0x21: case 0x22: return 27;
    }
    // Indexes without a case of their own still get a distinct non-zero word, such as 31 for index
    // 6.
    return 25 + index;
}

const uint8_t kTiming640[17] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0xEA,
                                0x8C, 0xDF, 0xE7, 0x04, 0x00, 0x00, 0x00, 0x00};
const uint8_t kTiming800[17] = {0x7F, 0x63, 0x64, 0x82, 0x6B, 0x1B, 0x72, 0xF0, 0x58,
                                0x8C, 0x57, 0x58, 0x72, 0x00, 0x00, 0x00, 0x00};

}  // namespace

// Uses the same function that fills the image's clock table, so the two agree for the 40 indexes
// the table holds.
uint32_t rom_clock_mhz(uint32_t index) { return clock_of(index); }

std::vector<uint8_t> rom_image(const RomOptions& o) {
    Image im;
    // The option ROM signature, followed by the length in 512-byte blocks: 96 * 512 is 49152,
    // which has to match the buffer's size.
    im.byte(0, 0x55);
    im.byte(1, 0xAA);
    im.byte(2, 96);  // 48 KB
    im.text(0x48, 0x300, "2.10");
    im.text(0x10, 0x310, "Tov Graphics");
    im.text(0x12, 0x330, "Family D Video BIOS");
    im.text(0x14, 0x370, "Copyright");
    im.text(0x16, 0x390, "VB-2.10");
    // Bit 7 is set in every image. DRAM type 2 with the LCD sensed gives 0x8A.
    im.byte(0x52, 0x80 | (o.dram_type & 7) | (o.lcd_sense ? 0x08 : 0));
    im.byte(0xA4, 0x03);
    for (uint32_t i = 0; i < 72; ++i) im.byte(0xA5 + i, 0x40 + i % 8);
    const uint8_t options[7] = {0x00, 0xA5, 0xFB, 0xF6, 0x0D, 0x00, 0x11};
    // The 72 bytes above run up to 0xEC, so these seven replace part of their tail and must be
    // written after them.
    for (uint32_t i = 0; i < 7; ++i) im.byte(0xE5 + i, options[i]);
    const uint8_t subcarrier[8] = {0x21, 0xF0, 0x7C, 0x1F, 0xCB, 0x8A, 0x09, 0x2A};
    for (uint32_t i = 0; i < 8; ++i) im.byte(0xED + i, subcarrier[i]);
    im.word(0xF8, 0x00A5);
    im.word(0xFA, 0x00B6);
    im.word(0xFC, 0x00C7);
    im.byte(0xFE, 0x01);

    // Pointers and tables use the same layout constants, so moving a table there moves its pointer
    // too. The offsets must fit in 16 bits.
    im.word(0x202, L::kParameters);
    im.word(0x204, L::kCrt1Timing);
    im.word(0x206, L::kLineOffsets);
    im.word(0x208, L::kPixelClocks);
    im.word(0x20A, L::kModes);
    im.word(0x20C, L::kMemoryClocks);
    im.word(0x20E, L::kCrt2Pointers);

    // VGA parameters: every entry the 640x480 set (columns, rows, height, page, SR01-04, misc, CRTC,
    // attribute, graphics).
    for (uint32_t e = 0; e < 28; ++e) {
        // The four pieces below take 10 + 25 + 16 + 13 bytes and fill the 64-byte entry exactly;
        // changing the length of one shifts the pieces after it.
        uint32_t at = L::kParameters + 64 * e;
        const uint8_t head[10] = {80, 29, 16, 0x00, 0xA0, 0x01, 0x0F, 0x00, 0x0E, 0xE3};
        for (uint32_t i = 0; i < 10; ++i) im.byte(at + i, head[i]);
        const uint8_t crtc[25] = {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0x0B, 0x3E, 0x00, 0x40, 0x00, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0xEA, 0x8C, 0xDF, 0x28, 0x00, 0xE7, 0x04, 0xE3, 0xFF};
        for (uint32_t i = 0; i < 25; ++i) im.byte(at + 10 + i, crtc[i]);
        // The 16 palette registers map each colour to itself.
        for (uint32_t i = 0; i < 16; ++i) im.byte(at + 35 + i, i);
        const uint8_t tail[13] = {0x01, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF};
        for (uint32_t i = 0; i < 13; ++i) im.byte(at + 51 + i, tail[i]);
    }
    for (uint32_t i = 0; i < 17; ++i) {
        im.byte(L::kCrt1Timing + i, kTiming640[i]);
        im.byte(L::kCrt1Timing + 17 + i, kTiming800[i]);
    }
    im.byte(L::kLineOffsets + 0, 40);
    im.byte(L::kLineOffsets + 1, 50);
    for (uint32_t i = 0; i < 40; ++i) {
        uint32_t at = L::kPixelClocks + L::kClockEntry * i;
        im.byte(at, 0x1B + i);
        im.byte(at + 1, 0x41);
        im.word(at + 2, clock_of(i));
    }
    for (uint32_t t = 0; t < 8; ++t) {
        uint32_t at = L::kMemoryClocks + 5 * t;
        im.byte(at, 0x27);
        im.byte(at + 1, 0x03);
        im.byte(at + 2, 0x00);
        im.byte(at + 3, o.memory_clock_mhz);
        // Eight entries of 5 bytes take 40, so this second group starts right behind the first.
        // Its third byte stays 0 from the fill.
        im.byte(at + 40, 0x27);
        im.byte(at + 41, 0x03);
        im.byte(at + 43, o.memory_clock_mhz);
    }

    // CRT2 data: panel entries (8 bytes) and TV entries (16 bytes), 640 and 800 wide each.
    const uint32_t pointers[9] = {L::kLcdData,        L::kLcdData + 0x40, L::kLcdData, L::kTvData, L::kTvData + 0x80,
                                  L::kLcdData + 0x80, L::kLcdData + 0xC0, L::kTvData, L::kTvData + 0x80};
    // Nine pointers share six tables, so an edit to one table can show through two pointers.
    for (uint32_t n = 0; n < 9; ++n) im.word(L::kCrt2Pointers + 2 * n, pointers[n]);
    for (uint32_t table = 0; table < 4; ++table) {
        uint32_t base = L::kLcdData + 0x40 * table;
        bool big = table == 1 || table == 3;
        for (uint32_t m = 0; m < 2; ++m) {
            uint32_t at = base + 8 * m;
            im.byte(at, 1);
            im.byte(at + 1, 1);
            // Entry 0 is the 640 wide mode and entry 1 the 800 wide one. The second pair of totals
            // depends on the table alone.
            im.totals(at, m ? 1056 : 800, m ? 628 : 525, big ? 1688 : 1344, big ? 1066 : 806);
        }
    }
    for (uint32_t table = 0; table < 2; ++table) {
        uint32_t base = L::kTvData + 0x80 * table;
        bool pal = table == 0;
        for (uint32_t m = 0; m < 2; ++m) {
            uint32_t at = base + 16 * m;
            im.byte(at, 1);
            im.byte(at + 1, 1);
            im.totals(at, m ? 1040 : 784, pal ? 625 : 525, m ? 860 : 700, pal ? 500 : 420);
            im.word(at + 8, 0x0112);
            im.byte(at + 9, 0x80);
            for (uint32_t i = 12; i < 16; ++i) im.byte(at + i, 0x10 + i);
        }
    }

    // Modes: flags (class, DAC class 24, 8-dot characters, memory need), offset class, refresh list.
    struct Mode {
        uint8_t number;
        uint16_t flags;
        uint8_t offset_class;
        uint8_t resolution;
        uint8_t rates;  // 0 standard, 1 the 60 Hz entry only, 3 three rates
    };
    // 0x12 has to stay first with 0x2E right behind it, because the entry size marker written
    // below spans both entries.
    const Mode modes[8] = {{0x12, 0x0212, 0x11, 4, 0}, {0x2E, 0x021B, 0x00, 6, 3}, {0x30, 0x021B, 0x10, 7, 3},
                           {0x40, 0x021B, 0x00, 6, 1}, {0x44, 0x021C, 0x00, 6, 3}, {0x47, 0x021C, 0x10, 7, 3},
                           {0x62, 0x023F, 0x00, 6, 3}, {0x63, 0x023F, 0x10, 7, 3}};
    uint32_t refresh = L::kRefresh;
    for (uint32_t i = 0; i < 8; ++i) {
        const Mode& m = modes[i];
        uint32_t at = L::kModes + L::kModeEntry * i;
        im.byte(at, m.number);
        im.word(at + 1, m.flags);
        im.byte(at + 3, m.offset_class);
        // A standard mode has no refresh list: its pointer's low byte is 0 and its resolution sits
        // in byte 5, where the other modes keep the pointer's high byte.
        if (!m.rates) {
            im.byte(at + 4, 0);
            im.byte(at + 5, m.resolution);
            im.byte(at + 7, 0x01);  // with the next entry's 0x2E: the marker the entry size is found by
            im.byte(at + 8, 0x08);
            im.byte(at + 9, 0x07);
            continue;
        }
        // Lists are packed one after another, so `refresh` carries on from mode to mode and is
        // stored before this mode's entries advance it.
        im.word(at + 4, refresh);
        im.byte(at + 9, m.resolution);
        bool wide = m.resolution == 7;
        for (uint32_t r = 0; r < m.rates; ++r) {
            im.byte(refresh, (m.flags & 7) | 0x40 | 0x20 | 0x08);
            im.byte(refresh + 1, 0x00);
            im.byte(refresh + 2, wide ? 1 : 0);
            // Wide modes count 3, 4, 5 and the others 0, 1, 2; clock_of gives 40, 50 and 49 for
            // the first three.
            im.byte(refresh + 3, (wide ? 3 : 0) + r);
            im.byte(refresh + 4, wide ? 1 : 0);
            refresh += L::kRefreshEntry;
        }
        // Ends the list. An entry's first byte is at most 0x6F, so it cannot be taken for this
        // marker.
        im.word(refresh, 0xFFFF);
        refresh += 2;
    }
    // Ends the mode list in the place of a mode number.
    im.byte(L::kModes + L::kModeEntry * 8, 0xFF);
    return im.b;
}

}  // namespace sim::orvane
