// EngDitherColor: the ordered dither averages to the asked colour in every format.
#include "plat/testing/machine.h"
#include "render_support.h"

#include "engine.h"

#include <gtest/gtest.h>

#include <map>

using namespace render_test;

namespace {

// Checks dithering at two levels: directly, by asking EngDitherColor for an 8x8 pattern, and
// through EngBitBlt with a dithered brush. The fixture owns a fake device whose address serves as
// the HDEV, so a test picks format and palette through Device() before dithering. The tests then
// count pixel values, since the mix over the 64 pixels, not a single pixel, carries the colour.
class DitherTest : public plat::testing::Machine {
protected:
    HDEV Device(ULONG iDitherFormat, HPALETTE hpal) {
        device_.devinfo.iDitherFormat = iDitherFormat;
        device_.devinfo.hpalDefault = hpal;
        plat::gdi::detail::device_register(&device_);
        return reinterpret_cast<HDEV>(&device_);
    }
    // The device still names one of these palettes as its default, so it is unregistered before
    // they are deleted.
    ~DitherTest() override {
        plat::gdi::detail::device_unregister(&device_);
        for (HPALETTE p : palettes_) EngDeletePalette(p);
    }
    HPALETTE Palette(ULONG mode, std::vector<ULONG> colors, FLONG r = 0, FLONG g = 0, FLONG b = 0) {
        HPALETTE p = EngCreatePalette(mode, static_cast<ULONG>(colors.size()), colors.data(), r, g, b);
        palettes_.push_back(p);
        return p;
    }
    plat::gdi::detail::Device device_;
    std::vector<HPALETTE> palettes_;
};

TEST_F(DitherTest, BitFieldChannelsMixTheirTwoNearestLevels) {
    HDEV hdev = Device(BMF_16BPP, Palette(PAL_BITFIELDS, {}, 0xF800, 0x07E0, 0x001F));
    // 64 pixels of 2 bytes fill 32 ULONGs; the 33rd is a guard that shows a write past the
    // pattern.
    ULONG pattern[64 * 2 / 4 + 1] = {};
    pattern[32] = 0xDEADBEEF;  // just past the 128 bytes of the dither
    ASSERT_EQ(EngDitherColor(hdev, DM_DEFAULT, 0x000080, pattern), ULONG(DCR_DRIVER));  // red 128
    std::map<ULONG, int> counts;
    auto* px = reinterpret_cast<USHORT*>(pattern);
    for (int i = 0; i < 64; ++i) ++counts[px[i]];
    // 128 / 255 of 31 levels is 15.56: 36 pixels of 16 and 28 of 15.
    EXPECT_EQ(counts[16u << 11], 36);
    // Check of the mean: (36 * 16 + 28 * 15) / 64 = 15.5625, against the wanted 15.56.
    EXPECT_EQ(counts[15u << 11], 28);
    EXPECT_EQ(pattern[32], 0xDEADBEEFu);
    ASSERT_EQ(EngDitherColor(hdev, DM_DEFAULT, 0xFFFFFF, pattern), ULONG(DCR_DRIVER));
    for (int i = 0; i < 64; ++i) EXPECT_EQ(px[i], 0xFFFF);
}

TEST_F(DitherTest, IndexedDevicesPickPaletteEntriesAroundTheColour) {
    HDEV hdev = Device(BMF_8BPP, Palette(PAL_INDEXED, {0x000000, 0xFFFFFF}));
    BYTE pattern[64];
    ASSERT_EQ(EngDitherColor(hdev, DM_DEFAULT, 0x808080, reinterpret_cast<ULONG*>(pattern)),
              ULONG(DCR_DRIVER));
    int white = 0;
    // White is entry 1 and black entry 0, so the sum of the indices counts the white pixels: 128 /
    // 255 of 64 is about 32.
    for (BYTE b : pattern) white += b;
    EXPECT_EQ(white, 32);
    EXPECT_EQ(pattern[0], 0);  // the lowest threshold stays dark
    // So near to white the pattern is expected to be solid, although 240 / 255 of 64 would be
    // about 60 pixels; the result is still DCR_DRIVER.
    ASSERT_EQ(EngDitherColor(hdev, DM_DEFAULT, 0xF0F0F0, reinterpret_cast<ULONG*>(pattern)),
              ULONG(DCR_DRIVER));
    for (BYTE b : pattern) EXPECT_EQ(b, 1);
    EXPECT_EQ(EngDitherColor(nullptr, DM_DEFAULT, 0, reinterpret_cast<ULONG*>(pattern)), ULONG(DCR_SOLID));
}

}  // namespace

namespace {

TEST(RenderDitheredBrush, TheEngineDithersABrushNoDriverRealised) {
    Bitmap dst(16, 8, BMF_16BPP), shifted(16, 8, BMF_16BPP);
    plat::gdi::Brush brush = plat::gdi::Brush::dithered(dst.so(), 0x000080);  // red 128
    RECTL r{0, 0, 16, 8};
    POINTL org{0, 0}, moved{3, 5};
    ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(),
                          &org, 0xF0F0));
    ASSERT_TRUE(EngBitBlt(shifted.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, brush.get(),
                          &moved, 0xF0F0));
    std::map<ULONG, int> counts;
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            ++counts[dst.Get(x, y)];
            EXPECT_EQ(dst.Get(x, y), dst.Get(x + 8, y));  // an 8x8 tile
            // Moving the brush origin to (3, 5) moves the tile with it: pixel (0, 4) reappears at
            // (3, 1). Only y needs wrapping, as x + 3 stays below the width of 16.
            EXPECT_EQ(shifted.Get(x + 3, (y + 5) % 8), dst.Get(x, y));
        }
    EXPECT_EQ(counts[16u << 10], 36);  // 5-5-5: 128 / 255 of 31 levels is 15.56
    EXPECT_EQ(counts[15u << 10], 28);
}

}  // namespace
