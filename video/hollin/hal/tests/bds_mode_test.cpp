// BDS mode checks, pitch and origins, output routes and the mode set's register image.
#include <cstring>

#include "fixture.h"
#include "modes.h"
#include "hollin/hal/bds.h"
#include "sim/hollin/z310.h"

using namespace hollin_test;

namespace {

// Checks the BDS mode code on a simulated board, from pitch, origins and validation through to the
// registers a full mode set leaves behind. Most tests are tables of cases that build a mode with
// mode(), call one HSLBDS routine and compare status codes and computed fields. hb keeps its
// status between calls, so the tables reset ulStatus before each case that may fail. The later
// tests read the board's registers and palette directly.
constexpr ULONG kMonitor = 0x01200000, kMonitorTv = 0x03600000, kSecond = 0x00400000;

// Every mode starts from the k1024 timings whatever its size, so its porches and 65000 kHz clock
// do not belong to the size asked for.
HALMODEINFO mode(ULONG w, ULONG h, ULONG bpp, ULONG type = kMonitor) {
    return timed_mode(sized(k1024, w, h), bpp, type);
}

}  // namespace

class HalBdsMode : public HalTest {
protected:
    // The board information must be read before any test, because the checks rely on the memory
    // size and limits it puts in hb. A failure here stops the test.
    void SetUp() override {
        HalTest::SetUp();
        make_board(sim::hollin::z310_board());
        ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    }
};

// 1150 pixels at 24 bits round up to 1152. With kMonitorTv the pitch becomes a multiple of 64, so
// 800 turns into 832 while 640 already fits.
TEST_F(HalBdsMode, PitchByDepthAndRoute) {
    struct Case {
        ULONG width, bpp, type, pitch;
    } const cases[] = {
        {1024, 8, kMonitor, 1024}, {800, 16, kMonitor, 800},   {1152, 24, kMonitor, 1152},
        {1150, 24, kMonitor, 1152}, {800, 16, kMonitorTv, 832}, {640, 16, kMonitorTv, 640},
        {800, 8, kMonitorTv, 832},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(c.width, 600, c.bpp, c.type);
        hb.ulStatus = 0;
        EXPECT_EQ(HSLBDSComputePitch(&hb, &m), 0u);
        EXPECT_EQ(m.ulFBPitch, c.pitch) << c.width << "x" << c.bpp;
    }
    // An unsupported depth and a width beyond the pitch range each have their own code.
    HALMODEINFO odd = mode(800, 600, 12);
    EXPECT_EQ(HSLBDSComputePitch(&hb, &odd), 0xB090C100u);
    hb.ulStatus = 0;
    HALMODEINFO wide = mode(8192, 600, 8);
    EXPECT_EQ(HSLBDSComputePitch(&hb, &wide), 0xB090C140u);
}

TEST_F(HalBdsMode, DesktopCentringUsesSignedDifferencesAndWholePanSteps) {
    HALMODEINFO m = mode(1024, 768, 8);
    // The desktop is 8 pixels narrower, so the centring offset is 4. The buffer starts at 64 and
    // the display 4 pixels before it, at 60, which then aligns down to 56.
    m.ulDeskWidth = 1016;
    m.ulFBPitch = 1024;
    ASSERT_EQ(HSLBDSComputeDSTORG(&hb, &m), 0u);
    EXPECT_EQ(m.ulDstOrg, 64u);
    EXPECT_EQ(m.ulDisplayOrg, 56u);  // 60 aligned down to the 8-pixel pan step
    EXPECT_EQ(m.ulPanXGran, 8u);

    // Wider but shorter desktop: centred vertically only, no wrap-around from the width.
    HALMODEINFO tall = mode(1024, 768, 16);
    // 1024 - 1280 would wrap to a huge value as an unsigned number. Only the height counts: (768 -
    // 700) / 2 = 34 lines of 1280 pixels.
    tall.ulDeskWidth = 1280;
    tall.ulDeskHeight = 700;
    tall.ulFBPitch = 1280;
    ASSERT_EQ(HSLBDSComputeDSTORG(&hb, &tall), 0u);
    EXPECT_EQ(tall.ulDstOrg, 1280u * 34);
    EXPECT_EQ(tall.ulDisplayOrg % tall.ulPanXGran, 0u);
    EXPECT_LT(tall.ulDisplayOrg, 128u);
}

TEST_F(HalBdsMode, ModeChecksInTheirOrder) {
    struct Case {
        HALMODEINFO m;
        ULONG status;
    };
    HALMODEINFO desk = mode(1024, 768, 8);
    desk.ulDeskWidth = 8192;
    HALMODEINFO zoom3 = mode(640, 480, 8);
    zoom3.ulZoom = 3;
    // Zoom 2 is valid in itself, but not with this small a desktop, and it gets the same code as
    // the invalid zoom 3.
    HALMODEINFO zoomSmall = mode(1280, 960, 8);
    zoomSmall.ulZoom = 2;
    zoomSmall.ulDeskWidth = 640;
    zoomSmall.ulDeskHeight = 480;
    HALMODEINFO zoomOk = mode(1280, 960, 8);
    zoomOk.ulZoom = 2;
    HALMODEINFO tv = mode(640, 480, 8, kMonitorTv);
    // 2048 x 1536 x 4 bytes is 12 MB and does not fit the board's 8 MB; the 1600x1200 case needs
    // 7,680,000 bytes and does.
    HALMODEINFO big = mode(2048, 1536, 32);
    const Case cases[] = {
        {desk, 0xB0903190}, {zoom3, 0xB09030F0}, {zoomSmall, 0xB09030F0}, {zoomOk, 0},
        {tv, 0xB0903110},   {big, 0xB0903020},   {mode(1600, 1200, 32), 0},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = c.m;
        hb.ulStatus = 0;
        EXPECT_EQ(HSLBDSValidateMode(&hb, &m), c.status) << m.ulDispWidth << "x" << m.ulBpp;
    }
}

TEST_F(HalBdsMode, TimingChecksAgainstTheDepthLimits) {
    struct Case {
        // The clocks sit right at the edges: 6999 is too low, 230000 is still accepted at 8 bits,
        // and 190001 is one too many at 32 bits. 112001 fails only when feature bit 0x2000 is set.
        ULONG bpp, clock, ovscan, type;
        ULONG features;
        ULONG status;
    } const cases[] = {
        {8, 6999, 0, kMonitor, 0, 0xB0904031},     {8, 230000, 0, kMonitor, 0, 0},
        {32, 190001, 0, kMonitor, 0, 0xB0904030},  {12, 65000, 0, kMonitor, 0, 0xB0904100},
        {8, 65000, 1, kMonitor, 0, 0xB0904070},    {8, 112001, 0, 0x11600000, 0x2000, 0xB0904030},
        {8, 112001, 0, 0x11600000, 0, 0},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(1024, 768, c.bpp, c.type);
        m.ulPixClock = c.clock;
        m.ulVOvscan = c.ovscan;
        hb.flFeatures = c.features;
        hb.ulStatus = 0;
        EXPECT_EQ(HSLBDSValidateVideoParameters(&hb, &m), c.status) << c.bpp << " " << c.clock;
    }
}

// For a mode with only kSecond set, the second monitor's type decides: digital gives route 5, TV
// gives route 6, and neither gives route 0 with an error. The mode type gains the bits that the
// route implies, and stays as it was when no route is found.
TEST_F(HalBdsMode, OutputRoutesFromTheModeBitsAndTheSecondMonitor) {
    struct Case {
        ULONG type, monitor1;
        ULONG route, type_after;
    } const cases[] = {
        {0x00100000, 0, 1, 0x00100000},      {0x00200000, 0, 2, 0x01200000},
        {0x10600000, 0, 3, 0x11600000},      {0x02600000, 0, 4, 0x03600000},
        {kSecond, HAL_MON_DIGITAL, 5, 0x10400000}, {kSecond, HAL_MON_TV, 6, 0x02400000},
        {kSecond, 0, 0, kSecond},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(640, 480, 8, c.type);
        hb.MonitorInfo[1].flMonitor = c.monitor1;
        hb.ulStatus = 0;
        // 99 is not a route, so the comparison shows that the routine wrote its result, including
        // the 0 on failure.
        ULONG route = 99;
        HSLBDSValidateOutputMode(&hb, &m, &route);
        EXPECT_EQ(route, c.route) << std::hex << c.type;
        EXPECT_EQ(m.flModeType, c.type_after);
        EXPECT_EQ(hb.ulStatus, c.route ? 0u : 0xB12011D0u);
    }
    hb.ulStatus = 0;
    hb.MonitorInfo[1].flMonitor = HAL_MON_TV;
    HALMODEINFO alone = mode(640, 480, 8, kSecond);
    // Validation accepts this combination as route 6, but the mode set turns it down with a code
    // of its own.
    EXPECT_EQ(HSLBDSSetMode(&hb, &alone), 0xB12040E0u);
}

TEST_F(HalBdsMode, ModeSetRegisterImageForATableOfModes) {
    struct Case {
        ULONG w, h, bpp, depth_code;
        ULONG signal;
        // The expected top two bits of the miscellaneous register. A set bit means negative sync,
        // so positive hsync clears 0x40 and leaves 0x80, and both positive leave 0.
        UCHAR misc_sync;
    } const cases[] = {
        {640, 480, 8, 0, 0, 0xC0},
        {1024, 768, 32, 7, HAL_SIGNAL_HSYNC_POSITIVE, 0x80},
        {1152, 864, 15, 1, 0, 0xC0},
        {800, 600, 16, 2, HAL_SIGNAL_HSYNC_POSITIVE | HAL_SIGNAL_VSYNC_POSITIVE, 0x00},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(c.w, c.h, c.bpp);
        m.flSignalMode = c.signal;
        const HALMODEINFO given = m;
        ASSERT_EQ(HSLBDSSetMode(&hb, &m), 0u) << c.w;
        // The caller's mode must come back unchanged; the values actually programmed are kept in
        // ModeInfoCRTC[0].
        EXPECT_EQ(memcmp(&m, &given, sizeof m), 0);
        const HALMODEINFO& set = hb.ModeInfoCRTC[0];
        EXPECT_EQ(set.ulDispWidth, c.w);
        EXPECT_EQ(board->dac(0x19), c.depth_code);
        EXPECT_EQ(board->misc() & 0xC0, c.misc_sync);
        EXPECT_EQ(board->dac(0x1E) & 0x09, 0x09);  // DAC on, 8-bit palette
        EXPECT_EQ(board->dac(0x38), 0);
        ULONG pm = 0, pn = 0, pp = 0, ps = 0;
        // The expected PLL values are computed again from the clock that was stored, then compared
        // with the registers. P and S share register 0x4E, with S starting at bit 3.
        HALVgaDacTbl.CalcPixelPLL(&hb, set.ulPixClock, 0, &pm, &pn, &pp, &ps);
        EXPECT_EQ(board->dac(0x4C), pm);
        EXPECT_EQ(board->dac(0x4D), pn);
        EXPECT_EQ(board->dac(0x4E), pp | ps << 3);
        EXPECT_EQ(board->dac(0x1A) & 7, 1);        // pixel PLL, clock on
        EXPECT_EQ(board->seq(1) & 0x20, 0);        // screen on
        // (bpp + 1) / 8 gives the bytes per pixel and counts 15 bits as 2. For 1152x864 at 15
        // bits, free memory starts at 1152 * 864 * 2 = 1990656.
        EXPECT_EQ(hb.ulFreeMemStart1, set.ulFBPitch * c.h * ((c.bpp + 1) / 8));
        EXPECT_EQ(hb.ulFreeMemSize1, (8u << 20) - hb.ulFreeMemStart1);
    }
    // The 16-bit ramp ends on full intensity of each component's width.
    const auto& pal = board->palette();
    // Each palette entry takes three bytes. Full intensity is 0xF8 for a 5-bit component and 0xFC
    // for the 6-bit green.
    EXPECT_EQ(pal[255 * 3], 0xF8);
    EXPECT_EQ(pal[255 * 3 + 1], 0xFC);
}

TEST_F(HalBdsMode, TwentyFourBitTotalIsCorrectedOnlyInTheProgrammedMode) {
    HALMODEINFO even = mode(1024, 768, 24);
    ASSERT_EQ(HSLBDSSetMode(&hb, &even), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulHBPorch, 160u);

    HALMODEINFO m = mode(1024, 768, 24);
    // 1024 + 24 + 136 + 200 = 1384 pixels, an odd number of 8-pixel characters, so the programmed
    // back porch grows by 8 to make 1392. The clock rises in proportion to 65375 kHz, which keeps
    // the line rate. The default total of 1344 needs no change.
    m.ulHBPorch = 200;
    ASSERT_EQ(HSLBDSSetMode(&hb, &m), 0u);
    EXPECT_EQ(m.ulHBPorch, 200u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulHBPorch, 208u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulPixClock, 65000u * 1392 / 1384);
}

TEST_F(HalBdsMode, ZoomCodesAndScanLines) {
    struct Case {
        ULONG zoom;
        // Both registers hold the zoom less one: zoom 4 gives 3 in each.
        UCHAR dac38, lines;
    } const cases[] = {{1, 0, 0}, {2, 1, 1}, {4, 3, 3}};
    for (const Case& c : cases) {
        ASSERT_EQ(HALVgaDacTbl.SetZoom(&hb, c.zoom), 0u);
        EXPECT_EQ(board->dac(0x38), c.dac38);
        EXPECT_EQ(board->crtc(9) & 0x1F, c.lines);
    }
    EXPECT_EQ(HALVgaDacTbl.SetZoom(&hb, 3), 0xB08130F0u);
}

// A retrace that never shows costs a bounded stretch of virtual time.
TEST_F(HalBdsMode, RetraceWaitIsBoundedOnTheVirtualClock) {
    HALMODEINFO m = mode(640, 480, 8);
    ASSERT_EQ(HSLBDSSetMode(&hb, &m), 0u);
    UCHAR running = 0;
    hb.pCrtcTbl->IsCrtcRunning(&hb, &running);
    // The wait is skipped when the CRTC is stopped, so without this check the test could pass
    // without waiting at all.
    ASSERT_TRUE(running);
    board->set_retrace_stuck(true);
    uint64_t before = sim::clock().now();
    // Running out of time is not an error: the status stays 0.
    EXPECT_EQ(HALVgaDacTbl.WaitVerticalSync(&hb), 0u);
    uint64_t spent = sim::clock().now() - before;
    // The wait must last at least 100 ms, proving that it polled for its full budget, and end
    // within half a second.
    EXPECT_GE(spent, 100'000 * sim::kTicksPerUs);
    EXPECT_LT(spent, sim::kTicksPerSecond / 2);
}
