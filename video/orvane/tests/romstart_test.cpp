// An adapter the system BIOS did not start: powered on, sized, sensed and mode-set from its ROM image.
#include "fixture.h"
#include "orvane/src/rom.h"
#include "sim/orvane/rom.h"

namespace orvtest {
namespace {

using sim::orvane::RomLayout;

// Starts adapters the BIOS left alone and checks what the driver programs from the ROM image:
// memory size, clocks, sensed displays, modes and palettes. The ROM file and rate lists are
// planted before load(), since sizing and sensing happen during the load; set_mode() then works
// from the copy at pjRom. Tests that damage the ROM do so between those two steps. A derived
// fixture adds a panel or a TV and reads the bridge registers of the second path, as final state
// or as first value written.
class RomStart : public Orvane {
protected:
    // 16 MB on a 64-bit bus: two lanes of 8 MB parts with 11 row, 8 column and 2 bank-address bits.
    sim::orvane::Config config() {
        sim::orvane::Config c;
        c.started_by_bios = false;
        c.memory_lanes = 2;
        c.memory_row = 11;
        c.memory_column = 8;
        c.memory_bank = 2;
        return c;
    }
    // Returns the load status instead of asserting it, so a test can also start a chip the driver
    // refuses. The ROM file has to exist before load(), under the name that goes with the device
    // id.
    ULONG start(sim::orvane::Config c, std::vector<uint8_t> rom = sim::orvane::rom_image()) {
        auto& a = adapter(c);
        a.seq(0x14) = 0;  // the memory controller as power-on leaves it
        plat::videoport::add_file(c.device_id == 0x7C03 ? "\\SystemRoot\\System32\\tovm33.bin"
                                                        : "\\SystemRoot\\System32\\tovk31.bin",
                                  std::move(rom));
        set_rates("2D_BI01", "60.72.75");
        set_rates("2D_BI05", "60");
        set_rates("2D_BI11", "60");
        return load();
    }
};

TEST_F(RomStart, TheAliasingProbeFindsThePlantedSize) {
    ASSERT_EQ(start(config()), (ULONG)STATUS_SUCCESS);
    ASSERT_EQ(plat::videoport::device_count(), 1u);
    EXPECT_EQ(model->seq(0x13), 0x21);
    // The low bits hold the size in MB less one, 16 - 1 = 15, and 0x40 goes with the 64-bit bus.
    EXPECT_EQ(model->seq(0x14), 0x40 | 15);
    EXPECT_EQ(hwde()->ulMemorySize, 16u << 20);
    EXPECT_EQ(hwde()->ulBusWidth, 64u);
}

struct Planted {
    uint8_t lanes, row, column, bank;
    uint8_t sr13, sr14;
};

class RomSizes : public RomStart, public ::testing::WithParamInterface<Planted> {};

TEST_P(RomSizes, EachGeometryIsFound) {
    auto c = config();
    c.memory_lanes = GetParam().lanes;
    c.memory_row = GetParam().row;
    c.memory_column = GetParam().column;
    c.memory_bank = GetParam().bank;
    ASSERT_EQ(start(c), (ULONG)STATUS_SUCCESS);
    EXPECT_EQ(model->seq(0x13), GetParam().sr13);
    EXPECT_EQ(model->seq(0x14), GetParam().sr14);
}

// The sizes follow from lanes x 4 bytes x 2^(row + column + bank). For the second entry that is 8
// x 2^23 = 64 MB, hence 63; the last is 64-bit with 8 MB, hence 7.
INSTANTIATE_TEST_SUITE_P(Geometries, RomSizes,
                         ::testing::Values(Planted{4, 10, 8, 2, 0x11, 0x80 | 15},  // 128-bit, 16 MB
                                           Planted{2, 12, 9, 2, 0x35, 0x40 | 63},  // 64 MB
                                           Planted{1, 12, 8, 1, 0x30, 7},          // 32-bit, 8 MB
                                           Planted{2, 11, 8, 1, 0x20, 0x40 | 7}));

TEST_F(RomStart, TheStartSetsClocksOptionsAndSensesCrt1) {
    ASSERT_EQ(start(config()), (ULONG)STATUS_SUCCESS);
    EXPECT_EQ(model->seq(0x28), 0x27);  // the memory-clock entry of DRAM type 1
    EXPECT_EQ(model->seq(0x07) & 0x7B, 0x03 & 0x7B);
    EXPECT_EQ(model->seq(0x23), 0xF6);
    EXPECT_EQ(model->crtc(0x32) & 0x20, 0x20);  // the CRT1 monitor answered
    EXPECT_EQ(model->crtc(0x34), 0x4A);
}

TEST_F(RomStart, SensingWithNothingAttachedFindsOnlyCrt1) {
    ASSERT_EQ(start(config()), (ULONG)STATUS_SUCCESS);
    EXPECT_EQ(model->crtc(0x32) & 0x1F, 0);
    EXPECT_EQ(hwde()->ulDisplayConfig & 7, 0u);
}

TEST_F(RomStart, SensingFindsAPanelOrATvAndOnlyATwiceAnsweredOne) {
    struct { sim::orvane::Crt2Device device; bool flaky; uint8_t found; } cases[] = {
        {sim::orvane::Crt2Device::Tv, false, 0x02},
        {sim::orvane::Crt2Device::Panel, false, 0x08},
        {sim::orvane::Crt2Device::Tv, true, 0x00},
    };
    // Sensing runs during load(), so each case needs an adapter of its own, with the device
    // attached before the load.
    for (auto& c : cases) {
        auto& a = adapter(config());
        a.attach_crt2(c.device);
        // With flaky sensing the TV does not answer both times, so it has to count as absent.
        a.flaky_sense(c.flaky);
        a.seq(0x14) = 0;
        plat::videoport::add_file("\\SystemRoot\\System32\\tovk31.bin", sim::orvane::rom_image());
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
        EXPECT_EQ(model->crtc(0x32) & 0x1F, c.found) << int(c.device) << c.flaky;
        restart();
    }
}

TEST_F(RomStart, AChipWhoseStartFlagIsClearIsRefusedUntouched) {
    auto c = config();
    c.device_id = 0x7C03;
    start(c);
    EXPECT_EQ(plat::videoport::device_count(), 0u);
    EXPECT_EQ(plat::videoport::discoveries().at(0).status, ERROR_DEV_NOT_EXIST);
    EXPECT_EQ(model->seq(0x28), 0x27);  // the power-on value, not rewritten
}

TEST_F(RomStart, ModesAreSetFromTheRomTables) {
    ASSERT_EQ(start(config()), (ULONG)STATUS_SUCCESS);
    // cr01 is the last visible character column at 8 pixels each: 640 / 8 - 1 = 79 = 0x4F and 800
    // / 8 - 1 = 99 = 0x63.
    struct { USHORT w, h, bpp; ULONG rate; uint8_t clock; uint8_t cr01; } cases[] = {
        {640, 480, 8, 60, 0x1B, 0x4F}, {640, 480, 8, 72, 0x1C, 0x4F}, {640, 480, 8, 75, 0x1D, 0x4F},
        {800, 600, 8, 60, 0x1E, 0x63}, {640, 480, 32, 60, 0x1B, 0x4F}};
    for (auto& c : cases) {
        ASSERT_EQ(set_mode(c.w, c.h, c.bpp, c.rate), NO_ERROR) << c.w << "x" << c.h << "@" << c.rate;
        EXPECT_EQ(model->seq(0x2B), c.clock) << c.w << "@" << c.rate;
        EXPECT_EQ(model->crtc(0x01), c.cr01);
        EXPECT_EQ(model->seq(0x01) & 0x20, 0);  // screen on again
        EXPECT_EQ(model->seq(0x2D), 0x80);
        EXPECT_EQ(model->seq(0x07) & 3, 3);      // a clock up to 135 MHz
    }
    // These two checks depend on the 32 bpp case being last in the list. The product 320 is 0x140:
    // 0x40 goes into the CRTC register and the 1 into the low four bits of the sequencer register.
    EXPECT_EQ(model->crtc(0x13), (40 * 8) & 0xFF);  // 640 x 32 bpp: offset 40, factor 8
    EXPECT_EQ(model->seq(0x0E) & 0x0F, (40 * 8) >> 8);
}

TEST_F(RomStart, A256ColourModeLoadsTheStandardPalette) {
    ASSERT_EQ(start(config()), (ULONG)STATUS_SUCCESS);
    ASSERT_EQ(set_mode(640, 480, 8, 60), NO_ERROR);
    const auto& dac = model->dac_writes();
    ASSERT_EQ(dac.size(), 1u + 3 * 256);
    EXPECT_EQ(dac[1 + 3 * 1 + 2], 0x2A);        // entry 1: blue
    EXPECT_EQ(dac[1 + 3 * 6 + 1], 0x15);        // entry 6: brown
    EXPECT_EQ(dac[1 + 3 * 31], 63);             // the last grey
    EXPECT_EQ(dac[1 + 3 * 32 + 2], 0x3F);       // the hue circle starts at blue
}

TEST_F(RomStart, DamagedImagesRefuseTheModeSetWithoutReadingPastThem) {
    struct Damage {
        const char* what;
        uint32_t at;
        std::vector<uint8_t> bytes;
    };
    // Pointers are little-endian: 0xF0, 0xBF is 0xBFF0, 16 bytes below the 48 KB end at 0xC000, so
    // a table of 10-byte records placed there has room for only one.
    std::vector<Damage> damages = {
        {"mode table pointer past the end", 0x20A, {0xF0, 0xBF}},
        {"no end marker", RomLayout::kModes + 10 * 8, {0x01}},
        {"no clock of 25", RomLayout::kPixelClocks + 2, {26, 0}},
        {"refresh list pointer past the end", RomLayout::kModes + 10 * 1 + 4, {0xFE, 0xBF}},
        {"timing index past the end", 0x204, {0xFF, 0xBF}},
        {"memory clock of 0", RomLayout::kMemoryClocks + 3, {0, 0, 0, 0, 0, 0}},
    };
    for (auto& d : damages) {
        // Every case loads from an intact image and is damaged afterwards in the driver's copy, so
        // the refusal comes from the mode set and not from the start.
        ASSERT_EQ(start(config()), (ULONG)STATUS_SUCCESS) << d.what;
        for (size_t i = 0; i < d.bytes.size(); ++i) hwde()->pjRom[d.at + i] = d.bytes[i];
        // Zeroing one entry would miss if the DRAM type picked another, so the byte is cleared in
        // all eight, 5 bytes apart.
        if (d.at == RomLayout::kMemoryClocks + 3)
            for (uint32_t t = 0; t < 8; ++t) hwde()->pjRom[d.at + 5 * t] = 0;
        // The rest of the image is filled with 0x01 so that no later byte can pass for the end
        // marker; only a bound on the image can stop the search.
        if (d.at == RomLayout::kModes + 10 * 8)
            for (uint32_t i = d.at; i < 48 * 1024; ++i) hwde()->pjRom[i] = 0x01;
        EXPECT_EQ(set_mode(640, 480, 8, 60), ERROR_INVALID_FUNCTION) << d.what;
        restart();
    }
}

}  // namespace
}  // namespace orvtest

namespace orvtest {
namespace {

// The second path of a ROM-started adapter: a panel or a TV on the clone arrangement.
class Crt2 : public RomStart {
protected:
    // Brings up the adapter with its second display and sets one mode. The device and registry
    // values are planted before load(); the log is cleared after it and given a higher limit,
    // because written() looks for the first write of the mode set.
    void start_with(sim::orvane::Crt2Device device, bool pal = false) {
        auto& a = adapter(config());
        a.attach_crt2(device);
        a.seq(0x14) = 0;
        if (pal) a.seq(0x38) = 0x21;
        plat::videoport::add_file("\\SystemRoot\\System32\\tovk31.bin", sim::orvane::rom_image());
        set_dword("Tov.2D.Behavior", 1);
        // The low nibble comes back in ulDisplayConfig, 9 for the TV and 0xA for the panel. All 16
        // map bytes get the same value, so it does not matter which one is used.
        UCHAR config = device == sim::orvane::Crt2Device::Tv ? 0x19 : 0x1A;
        plat::nt::registry_set(key, "Tov.2D.MapTable", REG_BINARY, std::vector<uint8_t>(16, config));
        set_rates("2D_BI01", "60");
        ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
        sim::bus().clear_log();
        sim::bus().set_log_limit(1 << 20);
        ASSERT_EQ(set_mode(640, 480, 8, 60), NO_ERROR);
    }
    uint8_t g(uint8_t pair, uint8_t index) { return model->bridge(pair, index); }
    // The first value the mode set wrote to a register of a pair (the encoder table after it
    // rewrites group 3).
    int written(uint8_t pair, uint8_t index) {
        for (auto& w : indexed_writes(static_cast<uint16_t>(model->io_base() + pair)))
            if (w.first == index) return w.second;
        return -1;
    }
};

TEST_F(Crt2, ATvGetsTheStandardsTablesTotalsAndClock) {
    start_with(sim::orvane::Crt2Device::Tv);
    EXPECT_EQ(hwde()->ulDisplayConfig & 0xF, 9u);
    EXPECT_EQ(g(0x10, 0x01), 0x17);            // NTSC group 2 table, word 0
    EXPECT_EQ(g(0x10, 0x31), 0x21);            // the ROM's NTSC subcarrier
    // The horizontal total is stored less one: 1715 is 0x6B3, whose low byte 0xB3 belongs here.
    EXPECT_EQ(g(0x10, 0x1B), (1716 - 1) & 0xFF);
    EXPECT_EQ(written(0x12, 0x01), 0x14);      // NTSC filter set
    EXPECT_EQ(g(0x14, 0x0A), 0x1B + 0x22);     // TV clock entry 0x22
    EXPECT_EQ(g(0x14, 0x0B), 0x41);
    EXPECT_EQ(g(0x10, 0x00) & 0xE0, 0x20);     // the encoder on
    EXPECT_EQ(model->crtc(0x31) & 2, 2);       // the slave arrangement told to the BIOS scratch
}

TEST_F(Crt2, ATvOnPalGetsThePalTablesAndTotals) {
    start_with(sim::orvane::Crt2Device::Tv, true);
    EXPECT_EQ(g(0x10, 0x01), 0x19);
    EXPECT_EQ(g(0x10, 0x31), 0xCB);
    EXPECT_EQ(g(0x10, 0x1B), (1728 - 1) & 0xFF);
    EXPECT_EQ(g(0x10, 0x1D) & 0x0F, (1728 - 1) >> 8);
    EXPECT_EQ(written(0x12, 0x01), 0x1A);
}

TEST_F(Crt2, APanelGetsItsSizeScalerAndClock) {
    start_with(sim::orvane::Crt2Device::Panel);
    EXPECT_EQ(hwde()->ulDisplayConfig & 0xF, 0xAu);
    EXPECT_EQ(g(0x10, 0x2C), (1024 - 1) & 0xFF);   // panel width
    EXPECT_EQ(g(0x10, 0x03), (768 - 1) & 0xFF);    // panel height
    EXPECT_EQ(g(0x14, 0x0A), 0x1B + 20);           // panel clock entry 20
    // 640 wide on 1024: 640 x 8192 / 1024.
    EXPECT_EQ(g(0x10, 0x44), (640 * 8192 / 1024) & 0xFF);
    // 5120 is 0x1400: the low register gets 0 and these five bits 0x14.
    EXPECT_EQ(g(0x10, 0x45) & 0x1F, ((640 * 8192 / 1024) >> 8) & 0x1F);
}

TEST_F(Crt2, PanelDataThatWouldDivideByZeroLeavesTheSecondPathUnprogrammed) {
    start_with(sim::orvane::Crt2Device::Panel);
    // Byte 0 is cleared in all four panel records, 0x40 bytes apart, so the one in use is covered
    // whichever it is.
    for (uint32_t table = 0; table < 4; ++table) hwde()->pjRom[RomLayout::kLcdData + 0x40 * table] = 0;  // byte 0
    // start_with() has already set a mode and written this register, so a marker is needed to show
    // that the next mode set leaves it alone.
    model->bridge(0x10, 0x2C) = 0x55;
    ASSERT_EQ(set_mode(640, 480, 8, 60), NO_ERROR);  // the first path still gets its mode
    EXPECT_EQ(g(0x10, 0x2C), 0x55);
    EXPECT_EQ(model->crtc(0x01), 0x4F);
}

TEST_F(Crt2, WithNothingAttachedTheSecondPathStaysOff) {
    auto& a = adapter(config());
    a.seq(0x14) = 0;
    plat::videoport::add_file("\\SystemRoot\\System32\\tovk31.bin", sim::orvane::rom_image());
    set_rates("2D_BI01", "60");
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    model->bridge(0x10, 0x01) = 0xAA;
    ASSERT_EQ(set_mode(640, 480, 8, 60), NO_ERROR);
    EXPECT_EQ(g(0x10, 0x01), 0xAA);  // the TV encoder untouched
    EXPECT_EQ(g(0x04, 0x00), 0);     // the second generator off
}

}  // namespace
}  // namespace orvtest

namespace orvtest {
namespace {

TEST_F(RomStart, ModeBit7KeepsVideoMemory) {
    ASSERT_EQ(start(config()), (ULONG)STATUS_SUCCESS);
    model->frame_buffer().poke(0x1000, 0xA5A5A5A5);
    // 0x80 | 0x2E is mode 0x2E with bit 7 set. This call has to come first, since the one without
    // the bit clears the pattern.
    EXPECT_EQ(SetModeFromRom(hwde(), 0x80 | 0x2E), 0u);
    EXPECT_EQ(model->frame_buffer().peek(0x1000), 0xA5A5A5A5u);
    EXPECT_EQ(SetModeFromRom(hwde(), 0x2E), 0u);
    EXPECT_EQ(model->frame_buffer().peek(0x1000), 0u);
    // A mode the table lacks leaves the hardware as it was and still answers 0.
    EXPECT_EQ(SetModeFromRom(hwde(), 0x7E), 0u);
}

TEST_F(RomStart, EachDacClassLoadsItsDefaultPalette) {
    ASSERT_EQ(start(config()), (ULONG)STATUS_SUCCESS);
    // Classes 0, 8 and 16 load 64 entries, 1 + 192 = 193 writes; class 24 loads 256, 1 + 768 =
    // 769. The sizes are those of one load, so the DAC record starts anew each time.
    for (ULONG dacClass : {0ul, 8ul, 16ul, 24ul}) {
        LoadDefaultPalette(hwde(), dacClass, VgaPort(hwde(), IO_DAC_WRITE), VgaPort(hwde(), IO_DAC_DATA));
        EXPECT_EQ(model->dac_writes().size(), 1u + 3 * (dacClass == 24 ? 256 : 64)) << dacClass;
    }
}

}  // namespace
}  // namespace orvtest
