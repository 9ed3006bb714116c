// The default palette, the colour table and DrvSetPalette between retraces.
#include "fixture.h"

namespace fenwyr::testing {
namespace {

using Palette = DeviceFixture;

TEST_F(Palette, DefaultPaletteAndItsLoad) {
    ASSERT_TRUE(start(640, 480, 8));
    std::vector<ULONG> colors = plat::gdi::palette_colors(pdev()->hpalDefault);
    ASSERT_EQ(colors.size(), 256u);
    // Palette colours keep red in the low byte, so 0x000080 is a dark red. The DAC entries below
    // are listed as red, green, blue.
    EXPECT_EQ(colors[1], 0x000080u);
    EXPECT_EQ(colors[10], 0x002040u);   // (64, 32, 0)
    EXPECT_EQ(colors[245], 0xC0C0A0u);  // (160, 192, 192)
    EXPECT_EQ(colors[255], 0xFFFFFFu);
    // Enabling at 8 bpp loads the colour table exactly once.
    EXPECT_EQ(mp_.color_loads(), 1u);
    EXPECT_EQ(chip_.dac()[249], (std::array<uint8_t, 3>{255, 0, 0}));
}

TEST_F(Palette, SixBitDacGetsShiftedColours) {
    // Set in every mode, so it holds for whichever one start() picks.
    for (auto& m : mp_.config().modes) m.dac_bits = 6;
    ASSERT_TRUE(start(640, 480, 8));
    // Eight-bit colours lose the 8 - 6 = 2 bits the DAC lacks: 255 >> 2 is 63.
    EXPECT_EQ(pdev()->cPaletteShift, 2u);
    EXPECT_EQ(chip_.dac()[255], (std::array<uint8_t, 3>{63, 63, 63}));
}

TEST_F(Palette, DacsWiderThanEightBitsTakeColoursUnshifted) {
    // 8 minus the width would be negative from 9 bits on; the shift has to stay 0 there.
    for (uint32_t bits : {8u, 9u, 10u, 32u}) {
        SCOPED_TRACE(bits);
        for (auto& m : mp_.config().modes) m.dac_bits = bits;
        ASSERT_TRUE(start(640, 480, 8));
        EXPECT_EQ(pdev()->cPaletteShift, 0u);
        EXPECT_EQ(chip_.dac()[255], (std::array<uint8_t, 3>{255, 255, 255}));
        expect_clean();
    }
}

TEST_F(Palette, TrueColourModesLoadNothing) {
    ASSERT_TRUE(start(1024, 768, 16));
    EXPECT_EQ(mp_.color_loads(), 0u);
}

TEST_F(Palette, SetPaletteWaitsForTheNextRetrace) {
    ASSERT_TRUE(start(640, 480, 8));
    HPALETTE hpal = pdev()->hpalDefault;
    ASSERT_TRUE(plat::gdi::palette_set(hpal, 16, {0x112233, 0x445566}));
    sim::Ticks frame = sim::kTicksPerSecond / 60;
    // Moves to 10 ticks before the end of the current frame, where the retrace lies. From r ticks
    // into a frame the step is frame - r - 10.
    sim::clock().advance(frame - sim::clock().now() % frame - 10);  // in the retrace
    EXPECT_TRUE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 16, 2));
    EXPECT_EQ(chip_.dac()[16], (std::array<uint8_t, 3>{0x33, 0x22, 0x11}));
    EXPECT_TRUE(chip_.in_retrace());
    // It left the retrace it started in, and loaded at the start of the next one.
    EXPECT_GE(sim::clock().now() % frame, frame - sim::kTicksPerMs / 2);
    // More than a whole frame has passed, so the load did not use the retrace that was already
    // running.
    EXPECT_GT(sim::clock().now(), frame);
}

TEST_F(Palette, DisplayWithoutRetraceTakesNoColours) {
    ASSERT_TRUE(start(640, 480, 8));
    HPALETTE hpal = pdev()->hpalDefault;
    unsigned loads = mp_.color_loads();
    // Stopped either way, the display never brings the next retrace. The call has to give up and
    // return FALSE, and the load count must not move.
    chip_.stop_display(false);
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 0, 4));
    chip_.stop_display(true);
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 0, 4));
    EXPECT_EQ(mp_.color_loads(), loads);
}

TEST_F(Palette, RequestsBeyondTheColourRegistersAreRefused) {
    ASSERT_TRUE(start(640, 480, 8));
    PALOBJ* ppalo = plat::gdi::palobj(pdev()->hpalDefault);
    // 250 + 7 is 257, one past the 256 registers. An empty range is refused too, and the full
    // range of 256 fails only because the miniport refuses it.
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), ppalo, 0, 250, 7));
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), ppalo, 0, 0, 0));
    mp_.fail(IOCTL_VIDEO_SET_COLOR_REGISTERS, sim::fenwyr::kInvalidParameter, 0, 1);
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), ppalo, 0, 0, 256));
}

}  // namespace
}  // namespace fenwyr::testing
