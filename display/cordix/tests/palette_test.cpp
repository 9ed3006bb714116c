// Palette entries and gamma ramps reach the miniport as the blocks it expects; tiled flipping saves
// and restores the gamma mode.
#include "fixture.h"

namespace cordix::testing {
namespace {

using Palette = DeviceFixture;

// The palette holds 236 entries, 10 to 245, which the driver must pack into the miniport's block.
// The same request code is then used for a range that must be refused and for a request that
// fails.
TEST_F(Palette, EntriesReachTheColourRegistersWithTheirFlagsCleared) {
    ASSERT_TRUE(start(640, 480, 8));
    HPALETTE hpal = pdev()->hpalDefault;
    std::vector<ULONG> colours;
    // The top byte 0xAB stands in the flags position. i * 0x010203 stays within 24 bits up to i =
    // 245 (0xF6ECDF), so it cannot disturb that byte, and the registers must show the colour
    // without it.
    for (ULONG i = 10; i < 246; ++i) colours.push_back(0xAB000000u | i * 0x010203);
    ASSERT_TRUE(plat::gdi::palette_set(hpal, 10, colours));
    mp_.clear_calls();
    ASSERT_TRUE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 10, 236));
    ASSERT_EQ(mp_.count(0x23041C), 1u);
    const auto& in = mp_.calls().back().in;
    // The block is larger than the 236 entries need: 1032 is 256 * 4 + 8.
    ASSERT_EQ(in.size(), 1032u);
    EXPECT_EQ(in[0] | in[1] << 8, 236);  // entries
    EXPECT_EQ(in[2] | in[3] << 8, 10);   // first entry
    for (ULONG i = 10; i < 246; ++i) EXPECT_EQ(mp_.palette()[i], (i * 0x010203) & 0xFFFFFF) << i;

    // A range past the 256 entries is refused without a request; a failed request is reported.
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 250, 10));
    // 250 + 10 is 260, past 256. The count still being 1 shows that the refusal came before any
    // request was made.
    EXPECT_EQ(mp_.count(0x23041C), 1u);
    mp_.fail(0x23041C);
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 0, 16));
}

TEST_F(Palette, AGammaRampSendsTheHighBytesOfEachWord) {
    ASSERT_TRUE(start(1024, 768, 32));
    std::vector<USHORT> ramp(768);
    // The three channels carry different patterns whose low bytes (0x34, 0xFF, 0x00) differ from
    // the high ones, so a swapped channel or the wrong byte shows up. Entry 3 must become
    // 0xFF0312.
    for (ULONG i = 0; i < 256; ++i) ramp[i] = 0x1234, ramp[256 + i] = static_cast<USHORT>(i << 8 | 0xFF), ramp[512 + i] = 0xFF00;
    ASSERT_TRUE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), IGRF_RGB_256WORDS, ramp.data()));
    EXPECT_EQ(mp_.gamma_loads(), 1u);
    for (ULONG i = 0; i < 256; ++i) EXPECT_EQ(mp_.gamma()[i], 0x12u | i << 8 | 0xFFu << 16) << i;
    mp_.fail(0x23206C);
    EXPECT_FALSE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), IGRF_RGB_256WORDS, ramp.data()));
    EXPECT_TRUE(printed("DrvIcmSetDeviceGammaRamp - EXIT (error)"));
    DrvIcmSetDeviceGammaRamp(device_->dhpdev(), 2, ramp.data());  // used as 3 x 256 words all the same
    EXPECT_TRUE(printed("DrvIcmSetDeviceGammaRamp - iFormat not equal to IGRF_RGB_256WORDS"));
}

TEST_F(Palette, TiledFlippingSavesTheGammaModeOnceAndRestoresIt) {
    mp_.config().gamma_mode = 5;
    mp_.config().disable_flags[2] = 0x8;  // the display is tiled only while flipping
    ASSERT_TRUE(start(1024, 768, 32));
    EXPECT_FALSE(pdev()->flStatus & STAT_DISPLAY_TILED);
    ASSERT_TRUE(bEnterTiledFlipMode(pdev()));
    // Entering twice must not save twice: the mode is already 1 by now, and a second save would
    // lose the 5 that leaving has to restore.
    ASSERT_TRUE(bEnterTiledFlipMode(pdev()));
    EXPECT_EQ(mp_.count(0x2320F8), 1u);
    EXPECT_EQ(mp_.count(0x2320FC), 1u);
    EXPECT_EQ(mp_.config().gamma_mode, 1u);
    EXPECT_TRUE(pdev()->flStatus & STAT_DISPLAY_TILED);
    vLeaveTiledFlipMode(pdev());
    EXPECT_EQ(mp_.config().gamma_mode, 5u);
    EXPECT_FALSE(pdev()->flStatus & (STAT_DISPLAY_TILED | STAT_TILED_FLIP | STAT_GAMMA_SAVED));

    // If the current mode cannot be read there is nothing to restore later, so entering fails and
    // must not leave STAT_TILED_FLIP set.
    mp_.fail(0x2320F8, sim::cordix::kInvalidFunction, 0, 1);
    EXPECT_FALSE(bEnterTiledFlipMode(pdev()));
    EXPECT_TRUE(printed("Failed to get GammaMode"));
    EXPECT_FALSE(pdev()->flStatus & STAT_TILED_FLIP);
}

}  // namespace
}  // namespace cordix::testing
