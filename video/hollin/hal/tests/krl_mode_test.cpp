// The KRL layer's mode side on a Z560-class board: output combinations, pitch and origin, limits,
// mode sets on both CRTCs through the layer's entry points, the shared pixel PLL and priorities.
#include <cstring>
#include <vector>

#include "fixture.h"
#include "modes.h"
#include "hollin/hal/krl.h"
#include "sim/hollin/chips.h"

using namespace hollin_test;

namespace {

HALMODEINFO mode(ULONG w, ULONG h, ULONG bpp, ULONG clock, ULONG type, ULONG refresh = 60) {
    HALMODEINFO m = timed_mode(sized(k640, w, h), bpp, type, refresh);
    m.ulHorizRate = 31;
    m.ulPixClock = clock;
    return m;
}

constexpr ULONG kDac = 0x1000000, kCrt = 0x8000000, kSecond = 0x80000;

}  // namespace

class HalKrlMode : public HalTest {
protected:
    ULONG boot(std::vector<uint8_t> pins = sim::hollin::z560_pins()) {
        make_board(sim::hollin::z560_board(pins));
        return HALGetBoardInfo(&hb);
    }
    ULONG pixel_output() {
        ULONG w = board->dac(0x4C) << 16 | board->dac(0x4D) << 8 | board->dac(0x4E), f = 0;
        HSLKRLPllVcoFrequency(&hb, w, &f);
        HSLKRLPllOutputFromVco(&hb, w, &f);
        return f;
    }
};

TEST_F(HalKrlMode, ModeChecks) {
    ASSERT_EQ(boot(), 0u);
    struct Case {
        HALMODEINFO m;
        ULONG status;
    } const cases[] = {
        {mode(640, 480, 8, 25175, kDac), 0},
        {mode(1024, 768, 32, 78750, kCrt | kSecond), 0},
        {mode(1024, 768, 16, 65000, kDac | kCrt), 0},               // both connectors: index 5
        {mode(640, 480, 8, 25175, 0x4000000), 0xB19081D0},           // TV on the first CRTC
        {mode(640, 480, 16, 25175, 0x4000000 | kSecond), 0xB19081D0},  // TV without the CCIR656 path
        {mode(640, 480, 8, 25175, 0x10000000), 0xB1901060},          // no panel on this board
        {mode(320, 200, 16, 12600, kCrt | kSecond), 0xB1901112},
        {mode(640, 480, 24, 25175, kCrt | kSecond), 0xB1901100},
        {mode(640, 480, 12, 25175, kDac), 0xB1901100},
        {mode(4096, 768, 32, 65000, kDac), 0xB181A141},  // 32 bpp pitch limit
        {mode(2048, 2048, 32, 65000, kDac), 0},          // exactly 16 MB
        {mode(2048, 2049, 32, 65000, kDac), 0xB1901020},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = c.m;
        EXPECT_EQ(HALValidateMode(&hb, &m), c.status) << m.ulDispWidth << "x" << m.ulDispHeight << "x" << m.ulBpp;
    }
    HALMODEINFO zoom = mode(640, 480, 8, 25175, kDac);
    zoom.ulZoom = 3;
    EXPECT_EQ(HALValidateMode(&hb, &zoom), 0xB19010F0u);
    // Dac and CRT marks.
    HALMODEINFO both = mode(800, 600, 16, 40000, kDac | kCrt);
    ASSERT_EQ(HALValidateMode(&hb, &both), 0u);
    EXPECT_EQ(both.flModeType & 0x600000, 0x600000u);
}

TEST_F(HalKrlMode, SwappedConnectorsTurnDacIntoCrt) {
    auto p = sim::hollin::z560_pins();
    p[0x74] = 0x11;
    p[0x75] = 0x01;  // only the Dac connector is fitted, wired as the second one
    ASSERT_EQ(boot(p), 0u);
    ASSERT_TRUE(hb.flStraps & HAL_STRAP_SWAP_OUTPUTS);
    HALMODEINFO crt = mode(640, 480, 8, 25175, kCrt);
    EXPECT_EQ(HALValidateMode(&hb, &crt), 0u);
    HALMODEINFO dac = mode(640, 480, 8, 25175, kDac);
    EXPECT_EQ(HALValidateMode(&hb, &dac), 0xB1901060u);
}

TEST_F(HalKrlMode, PitchOriginAndPanning) {
    ASSERT_EQ(boot(), 0u);
    HALMODEINFO m = mode(1024, 768, 16, 65000, kDac);
    m.ulDeskWidth = 800;
    m.ulDeskHeight = 600;
    ASSERT_EQ(HALValidateMode(&hb, &m), 0u);
    EXPECT_EQ(m.ulFBPitch, 1024u);
    // 1024 x 84 + 112 lies 48 past a multiple of 64: moved on to the next 32-pixel unit.
    EXPECT_EQ(m.ulDstOrg, 1024u * 84 + 112 + 16);
    EXPECT_EQ(m.ulDisplayOrg, 16u);
    // An origin on a multiple of 64 stays.
    HALMODEINFO centred = mode(1024, 768, 16, 65000, kDac);
    centred.ulDeskWidth = 896;
    centred.ulDeskHeight = 768;
    ASSERT_EQ(HALValidateMode(&hb, &centred), 0u);
    EXPECT_EQ(centred.ulDstOrg, 64u);
    EXPECT_EQ(centred.ulDisplayOrg, 0u);

    struct Gran {
        ULONG width, bpp, gran;
    } const grans[] = {{2048, 16, 16}, {2048, 24, 32}, {1024, 16, 8}, {1024, 32, 4}, {1024, 8, 16}, {2048, 8, 32}};
    for (const Gran& g : grans) {
        HALMODEINFO v = mode(g.width, 768, g.bpp, 65000, kDac);
        ASSERT_EQ(HALValidateVideoParameters(&hb, &v), 0u);
        EXPECT_EQ(v.ulPanXGran, g.gran) << g.width << " " << g.bpp;
        EXPECT_EQ(v.flModeCaps1, g.bpp == 24 ? 0x34u : 0x35u);
    }
}

TEST_F(HalKrlMode, PixelClockLimits) {
    ASSERT_EQ(boot(), 0u);
    struct Case {
        HALMODEINFO m;
        ULONG status;
    } const cases[] = {
        {mode(1600, 1200, 8, 240000, kDac), 0},
        {mode(1600, 1200, 8, 240001, kDac), 0xB1902030},
        {mode(1600, 1200, 32, 240000, kDac), 0},            // 32 bpp takes the bandwidth byte: 240 MHz
        {mode(1600, 1200, 24, 200001, kDac), 0xB1902030},
        {mode(1280, 1024, 16, 200001, kCrt | kSecond), 0xB1902030},  // CRT output limit
        {mode(320, 240, 8, 15999, kDac), 0xB1902031},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = c.m;
        EXPECT_EQ(HALValidateVideoParameters(&hb, &m), c.status) << m.ulPixClock;
    }
    HALMODEINFO interlaced = mode(1024, 768, 16, 65000, kCrt | kSecond);
    interlaced.flSignalMode = 1;
    EXPECT_EQ(HALValidateVideoParameters(&hb, &interlaced), 0xB19021D0u);
    HALMODEINFO overscan = mode(1024, 768, 16, 65000, kDac);
    overscan.ulVOvscan = 4;
    EXPECT_EQ(HALValidateVideoParameters(&hb, &overscan), 0xB1902070u);
}

TEST_F(HalKrlMode, ModeSetsOnTheFirstCrtc) {
    struct Case {
        ULONG w, h, bpp, clock, refresh;
        uint8_t depth;
    } const cases[] = {
        {640, 480, 8, 25175, 60, 0}, {800, 600, 15, 40000, 60, 1}, {1024, 768, 16, 78750, 75, 2},
        {1280, 1024, 24, 108000, 60, 3}, {1600, 1200, 32, 162000, 60, 7},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(), 0u);
        HALMODEINFO m = mode(c.w, c.h, c.bpp, c.clock, kDac, c.refresh);
        ASSERT_EQ(HALValidateMode(&hb, &m), 0u);
        ASSERT_EQ(HALValidateVideoParameters(&hb, &m), 0u);
        ASSERT_EQ(HALSetMode(&hb, &m), 0u) << c.w;
        EXPECT_TRUE(hb.flStraps & 2);                                 // hardware initialised on the way
        EXPECT_TRUE(board->regs().peek(0x1E14) & 0x80000000u);
        EXPECT_EQ(board->dac(0x19), c.depth);
        EXPECT_EQ(board->seq(1) & 0x20, 0);                            // screen on
        EXPECT_EQ(board->dac(0x1E) & 1, 1);                            // Dac on
        EXPECT_EQ(board->dac(0x8A) & 1, 1);                            // routed
        EXPECT_NEAR(pixel_output(), c.clock, c.clock / 100.0);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, c.w);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulPixClock, c.clock);
        EXPECT_EQ(hb.ulFreeMemStart1, c.w * c.h * ((c.bpp + 1) / 8));
        EXPECT_EQ(hb.ulFreeMemStart1 + hb.ulFreeMemSize1, 16u << 20);
        // The single-head clock set runs while the second CRTC drives nothing.
        EXPECT_EQ(board->pci().peek(0x54), KRLClockSet(&hb, KRL_OFS_CLOCKSET_SINGLE)->ulClockOption);
    }
}

TEST_F(HalKrlMode, TheSameModeAgainSkipsThePllSearch) {
    ASSERT_EQ(boot(), 0u);
    unsigned pixel_samples = 0;
    board->set_pll_lock([&](const sim::hollin::PllSetting& s) {
        pixel_samples += s.pll == KRL_PLL_PIXEL;
        return true;
    });
    HALMODEINFO m = mode(1024, 768, 16, 65000, kDac);
    ASSERT_EQ(HALSetMode(&hb, &m), 0u);
    EXPECT_GT(pixel_samples, 0u);
    pixel_samples = 0;
    HALMODEINFO again = mode(1024, 768, 16, 65000, kDac);
    ASSERT_EQ(HALSetMode(&hb, &again), 0u);
    EXPECT_EQ(pixel_samples, 0u);
}

TEST_F(HalKrlMode, SecondCrtcOnTheCrtConnector) {
    ASSERT_EQ(boot(), 0u);
    HALMODEINFO first = mode(1024, 768, 16, 65000, kDac);
    ASSERT_EQ(HALSetMode(&hb, &first), 0u);
    HALMODEINFO second = mode(1024, 768, 32, 78750, kCrt | kSecond, 75);
    ASSERT_EQ(HALValidateMode(&hb, &second), 0u);
    ASSERT_EQ(HALSetMode(&hb, &second), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].ulBpp, 32u);
    EXPECT_EQ(board->dac(0x8A) & 0x08, 0x08);  // CRT fed by the second CRTC
    EXPECT_EQ(board->dac(0xA0) & 0x11, 0x11);
    EXPECT_TRUE(board->regs().peek(0x3C10) & 1);
    // A second CRTC that drives an output runs the dual-head clocks.
    EXPECT_EQ(board->pci().peek(0x54), KRLClockSet(&hb, KRL_OFS_CLOCKSET_DUAL)->ulClockOption);
    // The second CRTC without an output is switched off.
    HALMODEINFO none = mode(1024, 768, 32, 78750, kSecond | 0x100000);
    ASSERT_EQ(HALSetMode(&hb, &none), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, 0x100000u);
    EXPECT_EQ(board->regs().peek(0x3C10), 0u);
}

TEST_F(HalKrlMode, SharedPixelPllRunsBothAtTheSlowerTiming) {
    ASSERT_EQ(boot(), 0u);
    hb.flStraps |= 0x100;
    HALMODEINFO second = mode(1024, 768, 16, 65000, kCrt | kSecond);
    ASSERT_EQ(HALSetMode(&hb, &second), 0u);
    // A faster mode of the same size on the first CRTC takes the second CRTC's timing.
    HALMODEINFO fast = mode(1024, 768, 16, 78750, kDac, 75);
    ASSERT_EQ(HALSetMode(&hb, &fast), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulPixClock, 65000u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulRefreshRate, 60u);
    // A slower one sets the second CRTC again at its timing.
    HALMODEINFO slow = mode(1024, 768, 16, 50000, kDac, 50);
    ASSERT_EQ(HALSetMode(&hb, &slow), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulPixClock, 50000u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].ulPixClock, 50000u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].ulRefreshRate, 50u);
}

TEST_F(HalKrlMode, DisplayStart) {
    ASSERT_EQ(boot(), 0u);
    HALMODEINFO m = mode(1024, 768, 16, 65000, kDac);
    ASSERT_EQ(HALSetMode(&hb, &m), 0u);
    ASSERT_EQ(HALSetDisplayStart(&hb, 64, 100, 0), 0u);
    ULONG a = (1024u * 100 + hb.ModeInfoCRTC[0].ulDisplayOrg + 64) / 4;
    EXPECT_EQ(board->crtc(0x0D), a & 0xFF);
    EXPECT_EQ(board->crtc(0x0C), (a >> 8) & 0xFF);
    EXPECT_EQ(board->crtcext(0) & 0x0F, (a >> 16) & 0x0F);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulDisplayStartY, 100u);
}

TEST_F(HalKrlMode, DualCrtcBandwidthAndPriorities) {
    auto p = sim::hollin::z560_pins();
    p[0x74] = 0x21;  // two output groups: the HAL asks the layer about pairs
    ASSERT_EQ(boot(p), 0u);
    ASSERT_EQ(HALInitHardware(&hb), 0u);
    // Limit (10 + 10) x 4 MHz = 80000: 160 MHz at 8 bpp (40000) and 80 MHz at 16 bpp (40000) is exactly that.
    hb.PInS[0x7C] = hb.PInS[0x7D] = 10;
    struct Case {
        ULONG clock1, clock2;
        ULONG status;
    } const cases[] = {{100000, 60000, 0}, {160000, 80000, 0}, {160000, 80004, 0xB190A190}};
    for (const Case& c : cases) {
        HALMODEINFO m1 = mode(1024, 768, 8, c.clock1, kDac), m2 = mode(1024, 768, 16, c.clock2, kCrt | kSecond);
        EXPECT_EQ(HALValidateDualCRTCConfig(&hb, &m1, &m2), c.status) << c.clock1 << " " << c.clock2;
    }
    HALMODEINFO m1 = mode(1024, 768, 8, 320000, kDac), m2 = mode(1024, 768, 16, 240000, kCrt | kSecond);
    m2.flModeType |= 0x100000;  // second CRTC off: only the first counts
    EXPECT_EQ(HALValidateDualCRTCConfig(&hb, &m1, &m2), 0u);

    // Priorities with a system PLL not programmed yet (0 after power-up or D3): no division by it.
    hb.SClkInfo.ulSystemPllFreq = 0;
    UCHAR p1 = 0, p2 = 0, valid = 0;
    HALMODEINFO a = mode(1024, 768, 16, 65000, kDac), b2 = mode(800, 600, 16, 40000, kCrt | kSecond);
    EXPECT_EQ(HSLKRLHipriDualUnit(&hb, &a, &b2, &p1, &p2, &valid), 0u);
    EXPECT_LE(p1 & 7, 7);
    EXPECT_GE(p1 >> 4, 2);
}

TEST_F(HalKrlMode, SyncPolarityAndSyncOff) {
    ASSERT_EQ(boot(), 0u);
    struct Polarity {
        ULONG type, signal;
        UCHAR sync, flat;  // DAC 0x8B and 0x1F after the call, from 0 each
    } const polarities[] = {
        {kDac, 0, 0x0C, 0},        // both syncs negative: both polarity bits
        {kDac, 0x4, 0x08, 0},
        {kCrt | kSecond, 0x8, 0x40, 0},
        {kDac | kCrt, 0xC, 0, 0},
        {0x10000000, 0, 0, 0xC0},  // the panel's bits
    };
    for (const Polarity& c : polarities) {
        board->set_dac(0x8B, 0);
        board->set_dac(0x1F, 0);
        HALMODEINFO m = mode(800, 600, 16, 40000, c.type);
        m.flSignalMode = c.signal;
        ASSERT_EQ(HSLKRLSetSyncPolarity(&hb, &m), 0u);
        EXPECT_EQ(board->dac(0x8B), c.sync) << std::hex << c.type << " " << c.signal;
        EXPECT_EQ(board->dac(0x1F), c.flat) << std::hex << c.type << " " << c.signal;
    }
    struct Off {
        ULONG output, h, v;
        UCHAR sync, flat;
    } const offs[] = {
        {1, 1, 0, 0x01, 0}, {1, 1, 1, 0x03, 0}, {2, 0, 1, 0x20, 0}, {3, 1, 1, 0, 0x30}, {4, 1, 1, 0, 0},
    };
    for (const Off& c : offs) {
        board->set_dac(0x8B, 0);
        board->set_dac(0x1F, 0);
        ASSERT_EQ(HSLKRLSetSyncEnable(&hb, c.output, c.h, c.v), 0u);
        EXPECT_EQ(board->dac(0x8B), c.sync) << c.output;
        EXPECT_EQ(board->dac(0x1F), c.flat) << c.output;
    }
}
