// The overlay's colour controls through the runtime: the request the miniport gets, the mapping
// between its ranges and DirectDraw's both ways, what a get answers on each family, the refusals
// and broken answers that leave a control alone, and the shown frame with changed controls.
#include <gtest/gtest.h>

#include <functional>

#include "cordix/ddraw/colorctl.h"
#include "overlay_fixture.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;

class ColorControls : public OverlayFixture {
protected:
    void SetUp() override {
        OverlayFixture::SetUp();
        s_ = overlay(yuy2(), 160, 120);
        ASSERT_NE(s_, nullptr);
    }
    HRESULT set(DWORD flags, LONG brightness, LONG contrast, LONG hue, LONG saturation, LONG gamma = 100) {
        DDCOLORCONTROL c{};
        c.dwFlags = flags;
        c.lBrightness = brightness, c.lContrast = contrast, c.lHue = hue, c.lSaturation = saturation, c.lGamma = gamma;
        return video_->color_control(s_, DDRAWI_SETCOLOR, c);
    }
    DDCOLORCONTROL get() {
        DDCOLORCONTROL c{};
        EXPECT_EQ(video_->color_control(s_, DDRAWI_GETCOLOR, c), DD_OK);
        return c;
    }
    int32_t hardware(uint32_t id) { return mp_.config().adjustments.at(id).value; }
    Surface* s_ = nullptr;
    static constexpr DWORD kFour = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_HUE | DDCOLOR_SATURATION;
};

TEST_F(ColorControls, TheMappingIsLinearBetweenTheTwoRanges) {
    struct Case {
        ULONG min, max, value;
        LONG low, high;
        ULONG ddraw;
    } cases[] = {
        {0, 255, 128, 0, 10000, 5019},          // 128 x 10000 / 255
        {ULONG(-90), 90, ULONG(-90), -180, 180, ULONG(-180)},
        {ULONG(-90), 90, 90, -180, 180, 180},
        {ULONG(-90), 90, 0, -180, 180, 0},
        {0, 255, 300, 0, 20000, 20000},          // a value past the range is held at its end
        {100, 250, 100, 0, 500, 0},
    };
    for (const Case& c : cases) {
        const ADJRANGE r{LONG(c.min), LONG(c.max)};
        EXPECT_EQ(ulAdjustToDDraw(r, c.value, c.low, c.high), c.ddraw) << c.value;
    }
    EXPECT_EQ(ulAdjustFromDDraw({-90, 90}, ULONG(-180), -180, 180), ULONG(-90));
    EXPECT_EQ(ulAdjustFromDDraw({-90, 90}, 180, -180, 180), 90u);
    EXPECT_EQ(ulAdjustFromDDraw({0, 255}, 10000, 0, 20000), 127u);
    EXPECT_EQ(ulAdjustFromDDraw({0, 255}, 30000, 0, 20000), 255u);
}

TEST_F(ColorControls, ASetWritesEachNamedControlInOrderAndAGetReadsThemBack) {
    mp_.clear_calls();
    ASSERT_EQ(set(kFour, 7500, 15000, -90, 5000), DD_OK);
    EXPECT_EQ(hardware(1), 31);   // -64 + 127 x 7500 / 10000
    EXPECT_EQ(hardware(3), 191);  // 255 x 15000 / 20000
    EXPECT_EQ(hardware(5), -45);
    EXPECT_EQ(hardware(4), 63);
    EXPECT_EQ(hardware(2), 100);  // not named: untouched
    // Range and write for each: brightness, saturation, contrast, hue.
    std::vector<ULONG> order;
    for (const auto& c : mp_.calls())
        if (c.code == 0x2320DC) {
            ULONG w[8] = {};
            std::memcpy(w, c.in.data(), std::min<size_t>(c.in.size(), sizeof w));
            EXPECT_EQ(w[0], 32u);  // header and payload
            EXPECT_EQ(w[4], 16u);
            if (w[1] == 0x12000F) order.push_back(w[5]);
        }
    EXPECT_EQ(order, (std::vector<ULONG>{1, 4, 3, 5}));
    const DDCOLORCONTROL c = get();
    EXPECT_EQ(c.dwFlags, kFour);  // no gamma on this family
    EXPECT_EQ(c.lBrightness, 7480);  // back through the miniport's coarser steps
    EXPECT_EQ(c.lContrast, 14980);
    EXPECT_EQ(c.lHue, -90);
    EXPECT_EQ(c.lSaturation, 4941);
    EXPECT_TRUE(dd()->ov.bColorControls);
    EXPECT_TRUE(printed("vOVSetupColorConversion - EXIT"));
}

TEST_F(ColorControls, GammaIsReadOnTheFamiliesThatHaveIt) {
    ASSERT_EQ(set(DDCOLOR_GAMMA, 0, 0, 0, 0, 250), DD_OK);
    EXPECT_EQ(hardware(2), 175);
    for (ULONG family : {3u, 4u, 21u, 5u, 22u}) {
        pdev()->ulChipFamily = family;
        const DDCOLORCONTROL c = get();
        const bool gamma = family == 3 || family == 4 || family == 21;
        EXPECT_EQ((c.dwFlags & DDCOLOR_GAMMA) != 0, gamma) << family;
        if (gamma) {
            EXPECT_EQ(c.lGamma, 250);
        }
    }
}

TEST_F(ColorControls, UnansweredOrEmptyRangesLeaveTheControlAlone) {
    struct Case {
        const char* name;
        std::function<void()> break_it;
    } cases[] = {
        {"the miniport refuses", [this] { mp_.fail(0x2320DC); }},
        {"an empty range", [this] { mp_.config().adjustments[1] = {40, 40, 40}; }},
        {"a short reply", [this] {
             mp_.set_tamper([](uint32_t code, uint8_t*, uint32_t, uint32_t* returned) {
                 if (code == 0x2320DC && *returned) *returned = 4;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mp_.config().adjustments[1] = {-64, 63, 10};
        c.break_it();
        EXPECT_EQ(set(DDCOLOR_BRIGHTNESS, 10000, 0, 0, 0), DD_OK);  // the callback still succeeds
        const DDCOLORCONTROL got = get();
        EXPECT_FALSE(got.dwFlags & DDCOLOR_BRIGHTNESS);
        EXPECT_EQ(got.lBrightness, 0);
        EXPECT_NE(hardware(1), 63);
        mp_.clear_failures();
        mp_.set_tamper(nullptr);
    }
    EXPECT_TRUE(printed("CtrlConfigExtEscape - Call not successful"));
    // Not an overlay: nothing is asked.
    mp_.clear_calls();
    DDCOLORCONTROL c{};
    EXPECT_EQ(video_->color_control(primary_, DDRAWI_GETCOLOR, c), DD_OK);
    EXPECT_EQ(c.dwFlags, 0u);
    EXPECT_EQ(mp_.count(0x2320DC), 0u);
}

TEST_F(ColorControls, TheShownOverlayTakesTheControls) {
    fill_yuy2(s_);
    const RECTL r{0, 0, 160, 120};
    ASSERT_EQ(show(s_, r, {20, 20, 180, 140}), DD_OK);
    ASSERT_EQ(set(kFour, 6000, 13000, 30, 16000), DD_OK);
    next_frame();
    sim::scanout::ColorControls want;
    want.brightness = hardware(1);
    want.contrast = hardware(3) / 128.0;
    want.hue = hardware(5);
    want.saturation = hardware(4) / 128.0;
    const sim::scanout::Frame f = shown();
    CH* pch = ch(s_);
    const auto surface = sim::scanout::Surface::contiguous({bits(s_), pch->cjSize}, 0, pch->lPitch, sim::scanout::Format::YUY2, 160, 120);
    size_t wrong = 0, changed = 0;
    for (ULONG y = 20; y < 140; ++y)
        for (ULONG x = 20; x < 180; ++x) {
            const uint32_t v = sim::scanout::fetch(surface, LONG(x - 20), LONG(y - 20));
            wrong += f.at(x, y) != sim::scanout::to_rgb(surface, v, want);
            changed += f.at(x, y) != sim::scanout::to_rgb(surface, v, {});
        }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(changed, 160u * 120 * 9 / 10);
}

}  // namespace
}  // namespace cordix::testing
