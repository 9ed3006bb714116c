// The default palette and its load, DrvSetPalette at the start of a retrace, and gamma ramps in both
// display pipes.
#include <algorithm>
#include <array>
#include <functional>

#include "device.h"

namespace jorvak::testing {
namespace {

class Palette : public DeviceFixture {
protected:
    // The last colour-register request as the miniport received it.
    std::vector<uint8_t> last_clut() {
        std::vector<uint8_t> in;
        for (const auto& c : plat::gdi::ioctl_calls(kDriver))
            if (c.code == IOCTL_VIDEO_SET_COLOR_REGISTERS) in = c.input;
        return in;
    }
    BOOL ramp(const std::array<USHORT, 768>& r, ULONG iFormat = IGRF_RGB_256WORDS) {
        return DrvIcmSetDeviceGammaRamp(device_->dhpdev(), iFormat, const_cast<USHORT*>(r.data()));
    }
};

// Red falls, green rises steeply, blue is the identity: every component of every entry tells.
std::array<USHORT, 768> test_ramp() {
    std::array<USHORT, 768> r;
    for (ULONG i = 0; i < 256; ++i) {
        r[i] = static_cast<USHORT>((255 - i) << 8 | 0x7F);
        r[256 + i] = static_cast<USHORT>(std::min<ULONG>(255, 2 * i) << 8);
        r[512 + i] = static_cast<USHORT>(i << 8 | 0xFF);
    }
    return r;
}

TEST_F(Palette, DefaultPaletteIsLoadedShiftedAtEightBitsOnly) {
    ASSERT_TRUE(start(640, 480, 8));
    std::vector<ULONG> colors = plat::gdi::palette_colors(pdev()->hpalDefault);
    ASSERT_EQ(colors.size(), 256u);
    EXPECT_EQ(colors[9], 0xF0CAA6u);    // a static colour: (166, 202, 240)
    EXPECT_EQ(colors[10], 0x002040u);   // red (i & 7) << 5, green (i >> 3 & 7) << 5
    EXPECT_EQ(colors[201], 0xC02020u);  // red 32, green 32, blue 192
    EXPECT_EQ(colors[246], 0xF0FBFFu);
    EXPECT_EQ(mp().colour_loads(), 1u);
    EXPECT_EQ(pdev()->cPaletteShift, 2u);  // the stand-in's DAC takes 6 bits
    EXPECT_EQ(mp().dac()[9], 0x3C3229u);
    EXPECT_EQ(mp().dac()[255], 0x3F3F3Fu);
    std::vector<uint8_t> clut = last_clut();
    ASSERT_EQ(clut.size(), 1032u);
    EXPECT_EQ(clut[0] | clut[1] << 8, 256);
    EXPECT_EQ(clut[7], 0);  // the initial load marks nothing

    fresh();
    ASSERT_TRUE(start(800, 600, 16));
    EXPECT_EQ(mp().colour_loads(), 0u);
}

TEST_F(Palette, SetPaletteMarksTheRequestAndWaitsForTheNextRetraceStart) {
    ASSERT_TRUE(start(640, 480, 8));
    HPALETTE hpal = pdev()->hpalDefault;
    ASSERT_TRUE(plat::gdi::palette_set(hpal, 40, {0x8040FC}));
    sim::Ticks frame = sim::kTicksPerSecond / 60;
    sim::clock().advance(frame - sim::clock().now() % frame - 10);  // inside a retrace already
    ASSERT_TRUE(chip().in_vblank());
    sim::Ticks before = sim::clock().now();
    EXPECT_TRUE(DrvSetPalette(device_->dhpdev(), plat::gdi::palobj(hpal), 0, 40, 1));
    EXPECT_TRUE(chip().in_vblank());
    EXPECT_GT(sim::clock().now(), before + frame / 2);  // it let this retrace go and took the next
    EXPECT_EQ(mp().dac()[40], 0x20103Fu);
    std::vector<uint8_t> clut = last_clut();
    ASSERT_EQ(clut.size(), 1032u);  // a single colour still sends the whole request
    EXPECT_EQ(clut[0] | clut[1] << 8, 1);
    EXPECT_EQ(clut[2] | clut[3] << 8, 40);
    EXPECT_EQ(clut[7], 0xCC);
    EXPECT_EQ(clut[11], 1);  // the pel size
    EXPECT_EQ(clut[15], 0);  // one view

    PALOBJ* ppalo = plat::gdi::palobj(hpal);
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), ppalo, 0, 250, 7));
    mp().fail(IOCTL_VIDEO_SET_COLOR_REGISTERS, sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_FALSE(DrvSetPalette(device_->dhpdev(), ppalo, 0, 0, 256));
}

TEST_F(Palette, GammaRampGoesIntoBothPipesAndTheScanOut) {
    ASSERT_TRUE(start(800, 600, 16));
    EXPECT_FALSE(chip().gamma_on());
    auto r = test_ramp();
    ASSERT_TRUE(ramp(r));
    EXPECT_EQ(mp().count(0x232024), 1u);
    EXPECT_EQ(mp().gamma_loads(), 2u);
    EXPECT_TRUE(pdev()->flModeAttributes & MODE_GAMMA);
    for (unsigned pipe = 0; pipe < 2; ++pipe)
        for (uint32_t i : {0u, 1u, 100u, 200u, 255u}) {
            uint32_t e = chip().gamma(pipe)[i];
            EXPECT_EQ(e, (255 - i) | std::min(255u, 2 * i) << 8 | i << 16) << pipe << " " << i;
        }
    EXPECT_EQ(chip().scan_out(1, 0, 10), 245);
    // The request names the pipe last and carries blue, green, red.
    const std::vector<uint8_t>& req = mp().last_request(0x232060);
    ASSERT_EQ(req.size(), 1044u);
    EXPECT_EQ(req[16], 2);
    EXPECT_EQ(req[8], 0xFF);
    EXPECT_EQ(req[20 + 4 * 3 + 0], 3);
    EXPECT_EQ(req[20 + 4 * 3 + 1], 6);
    EXPECT_EQ(req[20 + 4 * 3 + 2], 252);

    // Gamma stays enabled for the mode; a new mode set asks for it again.
    ASSERT_TRUE(ramp(r));
    EXPECT_EQ(mp().count(0x232024), 1u);
    ASSERT_TRUE(device_->assert_mode(false));
    ASSERT_TRUE(device_->assert_mode(true));
    ASSERT_TRUE(ramp(r));
    EXPECT_EQ(mp().count(0x232024), 2u);
}

TEST_F(Palette, GammaRampsRefused) {
    auto r = test_ramp();
    struct Case {
        const char* what;
        ULONG bpp, iFormat;
        bool ramp;
        std::function<void(sim::jorvak::Miniport&)> spoil;
        unsigned loads;
    } cases[] = {
        {"at 8 bpp", 8, IGRF_RGB_256WORDS, true, nullptr, 0},
        {"another format", 32, 2, true, nullptr, 0},
        {"no ramp", 32, IGRF_RGB_256WORDS, false, nullptr, 0},
        {"gamma cannot be enabled", 32, IGRF_RGB_256WORDS, true, [](auto& m) { m.config().gamma = false; }, 0},
        {"first pipe refused", 32, IGRF_RGB_256WORDS, true, [](auto& m) { m.fail(0x232060, sim::jorvak::kInvalidParameter, 0, 1); }, 0},
        {"second pipe refused", 32, IGRF_RGB_256WORDS, true, [](auto& m) { m.fail(0x232060, sim::jorvak::kInvalidParameter, 1, 1); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        ASSERT_TRUE(c.bpp == 8 ? start(640, 480, 8) : start());
        if (c.spoil) c.spoil(mp());
        EXPECT_FALSE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), c.iFormat, c.ramp ? r.data() : nullptr));
        EXPECT_EQ(mp().gamma_loads(), c.loads);
    }
}

}  // namespace
}  // namespace jorvak::testing
