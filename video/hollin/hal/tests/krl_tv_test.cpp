// The KRL layer's TV output on the second CRTC through the integrated encoder, its picture
// controls, and the PLL measurement against the clock counter.
#include <vector>

#include "fixture.h"
#include "hollin/hal/krl.h"
#include "sim/hollin/chips.h"

using namespace hollin_test;

namespace {

// Exercises the TV path from mode set to encoder registers, the picture controls, and the
// measurement of running PLLs, all on a simulated board. Standard and cable are stored first,
// tv_mode fetches matching timings, and HALSetMode then programs the second CRTC and the encoder.
// aucTVState[3] links the mode set to the picture controls: at 5 they reach the encoder, at 0 they
// are only stored in hb. The measuring tests program a PLL and compare the result with what the
// simulator runs.
constexpr ULONG kTvOnSecond = 0x4000000 | 0x800000 | 0x80000;  // TV on the CCIR656 path of CRTC 2

class HalKrlTv : public HalTest {
protected:
    // A board with the Dac, the CRT connector and the TV output.
    ULONG boot(uint8_t revision = 0x81) {
        auto p = sim::hollin::z560_pins();
        p[0x75] = 0x51;
        make_board(sim::hollin::z560_board(p, 0x7B47, revision));
        return HALGetBoardInfo(&hb);
    }
    UCHAR tv(unsigned r) { return board->tv_regs()[r]; }
    // The standard's picture on the TV (720 x 480 or 720 x 576) with its own timings.
    HALMODEINFO tv_mode(ULONG standard) {
        HALMODEINFO m{};
        m.ulDispWidth = m.ulDeskWidth = 720;
        m.ulDispHeight = m.ulDeskHeight = standard == 1 ? 480 : 576;
        m.ulBpp = 16;
        m.ulZoom = 1;
        m.flModeType = kTvOnSecond;
        // ASSERT_EQ cannot be used here, as it returns without a value and this function returns a
        // HALMODEINFO. The call needs hb from a finished boot.
        EXPECT_EQ(HALGetTVOutputParameters(&hb, &m, standard), 0u);
        return m;
    }
};

}  // namespace

TEST_F(HalKrlTv, TvModeOnTheSecondCrtc) {
    struct Case {
        ULONG standard, cable;
        USHORT lines;     // encoder registers 0x82-0x83
        UCHAR control;    // encoder register 0x80, bits 6, 1 and 0
        ULONG crtc2_data; // 0x3C4C bit 4
    } const cases[] = {
        {0, 0, 23, 0x01, 0},
        {1, 0, 20, 0x03, 0x10},
        {1, 1, 20, 0x43, 0x10},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(), 0u);
        ASSERT_EQ(HALSetTVStandard(&hb, c.standard), 0u);
        ASSERT_EQ(HALSetTVCableType(&hb, c.cable), 0u);
        hb.TVProcAmp.ulHue = 0x2A;
        HALMODEINFO m = tv_mode(c.standard);
        ASSERT_EQ(HALSetMode(&hb, &m), 0u) << c.standard;
        EXPECT_EQ(tv(0x82) | tv(0x83) << 8, c.lines) << c.standard;
        EXPECT_EQ(tv(0x84) | tv(0x85) << 8, 1) << c.standard;
        // Bit 0 is set in each case, bit 1 comes with standard 1 and bit 6 with cable type 1: 0x01
        // | 0x02 | 0x40 = 0x43.
        EXPECT_EQ(tv(0x80) & 0x43, c.control) << c.standard;
        EXPECT_EQ(tv(0x3E), 0) << "updates released";
        EXPECT_EQ(board->regs().peek(0x3C4C) & 0x10, c.crtc2_data) << c.standard;
        ULONG crtc2 = board->regs().peek(0x3C10);
        EXPECT_EQ(crtc2 & 0x2001009, 0x2001001u) << std::hex << crtc2;  // running, encoder fed, not reset
        EXPECT_EQ(hb.aucTVState[3], 5) << "encoder running";
        EXPECT_EQ(tv(0x25), 0x2A) << "the proc-amp was applied with the mode";
        EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType & kTvOnSecond, kTvOnSecond);
    }
}

TEST_F(HalKrlTv, TvModeWhoseCrtcNeverStarts) {
    ASSERT_EQ(boot(), 0u);
    HALMODEINFO m = tv_mode(1);
    board->set_crtc2_line_stuck(true);
    EXPECT_EQ(HALSetMode(&hb, &m), 0xB19221A0u);
    // If the state read 5 after the failure, later picture controls would be sent to an encoder
    // that is not running.
    EXPECT_NE(hb.aucTVState[3], 5);
}

TEST_F(HalKrlTv, PictureControls) {
    // Encoder registers: 0x25 hue, 0x20/0x22 saturation, 0x93 deflicker filter.
    struct Case {
        bool running;
        // Mask 0 selects all controls; otherwise bit 5 selects hue and bit 2 saturation. An
        // unselected control keeps its stored value, 0 after a fresh boot.
        ULONG mask;
        bool hue_written, saturation_written;
    } const cases[] = {
        {true, 0, true, true},
        {true, 0x20, true, false},
        {true, 0x04, false, true},
        {false, 0, false, false},  // stored for the next TV mode only
        {false, 0x20, false, false},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(), 0u);
        // The state is set by hand, which avoids a full TV mode set for each row.
        hb.aucTVState[3] = c.running ? 5 : 0;
        HALTVPROCAMP pa{};
        pa.ulHue = 0x11;
        pa.ulSaturation = 0x66;
        pa.ulDeflicker = 2;
        board->tv_regs()[0x93] = 0x5A;
        ASSERT_EQ(HALSetTVProcAmp(&hb, &pa, c.mask), 0u);
        EXPECT_EQ(tv(0x25) == 0x11, c.hue_written) << c.running << " " << c.mask;
        EXPECT_EQ(tv(0x20) == 0x66 && tv(0x22) == 0x66, c.saturation_written) << c.running << " " << c.mask;
        EXPECT_EQ(tv(0x93), 0x5A) << "deflicker is stored only";
        EXPECT_EQ(hb.TVProcAmp.ulHue, (c.mask & 0x20) || !c.mask ? 0x11u : 0u);
        EXPECT_EQ(hb.TVProcAmp.ulDeflicker, c.mask ? 0u : 2u);
    }
}

TEST_F(HalKrlTv, BrightnessOrContrastAloneKeepsTheOther) {
    ASSERT_EQ(boot(), 0u);
    hb.TVProcAmp.ulBrightness = 100;
    hb.TVProcAmp.ulContrast = 120;
    // Each call fills both fields but selects one, bit 3 for brightness and bit 4 for contrast.
    // The unselected field holds a different number, 10 and then 30, so taking it over by mistake
    // would show.
    HALTVPROCAMP pa{};
    pa.ulBrightness = 140;
    pa.ulContrast = 10;
    ASSERT_EQ(HALSetTVProcAmp(&hb, &pa, 0x08), 0u);
    EXPECT_EQ(hb.TVProcAmp.ulBrightness, 140u);
    EXPECT_EQ(hb.TVProcAmp.ulContrast, 120u);
    pa.ulBrightness = 30;
    pa.ulContrast = 90;
    ASSERT_EQ(HALSetTVProcAmp(&hb, &pa, 0x10), 0u);
    EXPECT_EQ(hb.TVProcAmp.ulBrightness, 140u);
    EXPECT_EQ(hb.TVProcAmp.ulContrast, 90u);
}

class HalKrlMeasure : public HalTest {
protected:
    ULONG boot() {
        make_board(sim::hollin::z560_board());
        return HALGetBoardInfo(&hb);
    }
    // Reads all 256 indexed registers, so the comparison catches a change anywhere and not just in
    // the bytes of the measured PLL.
    std::vector<uint8_t> dac_file() {
        std::vector<uint8_t> v;
        for (unsigned i = 0; i < 256; ++i) v.push_back(board->dac(i));
        return v;
    }
};

TEST_F(HalKrlMeasure, EachPllMeasuresWhatItRuns) {
    ASSERT_EQ(boot(), 0u);
    struct Case {
        ULONG pll, target;
        ULONG (*measure)(PHALBOARD, PULONG);
    } const cases[] = {
        {KRL_PLL_SYSTEM, 320000, HSLKRLMeasureSystemPll},
        {KRL_PLL_VIDEO, 65000, HSLKRLMeasureVideoPll},
        {KRL_PLL_PIXEL, 108000, HSLKRLMeasurePixelPll},
        {KRL_PLL_PIXEL, 25175, HSLKRLMeasurePixelPll},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(HSLKRLSetPllFrequency(&hb, c.target, c.pll), 0u);
        // The measurement is held against the rate the simulator runs, not the target, because the
        // search may settle on a setting close to the target.
        ULONG running = board->pll_khz(c.pll);
        // A marker value, so that a measurement which does not put this register back is noticed.
        board->regs().poke(0x1E48, 0x1234);
        std::vector<uint8_t> before = dac_file();
        UCHAR misc = board->misc();
        ULONG measured = 0;
        ASSERT_EQ(c.measure(&hb, &measured), 0u);
        // The counter's resolution is a few tenths of a percent.
        EXPECT_NEAR(double(measured), double(running), running * 0.01) << c.pll << " " << c.target;
        EXPECT_EQ(dac_file(), before) << "PLL registers restored";
        EXPECT_EQ(board->misc(), misc);
        EXPECT_EQ(board->regs().peek(0x1E48), 0x1234u);
    }
}

TEST_F(HalKrlMeasure, VerifyComparesTheWordWithTheMeasurement) {
    ASSERT_EQ(boot(), 0u);
    ASSERT_EQ(HSLKRLSetPllFrequency(&hb, 100000, KRL_PLL_VIDEO), 0u);
    ULONG programmed = KRL_PLL_VIDEO << 24 | board->dac(0x8E) << 16 | board->dac(0x8F) << 8 | board->dac(0x8D);
    UCHAR good = 7;
    ASSERT_EQ(HSLKRLVerifyPll(&hb, KRL_PLL_VIDEO, programmed, &good), 0u);
    EXPECT_EQ(good, 1);
    // A word for a clock 10 % away is not what the PLL runs.
    ULONG other = (programmed & ~0xFF00u) | ((programmed >> 8 & 0xFF) * 11 / 10) << 8;
    // A mismatch is reported through good alone; the status stays 0.
    ASSERT_EQ(HSLKRLVerifyPll(&hb, KRL_PLL_VIDEO, other, &good), 0u);
    EXPECT_EQ(good, 0);
}
