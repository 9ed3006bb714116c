// The VESA table, the GTF, single-step adjustments, the CRTC register images and memory sizing.
#include <cstring>

#include "fixture.h"
#include "plat/nt.h"

using namespace hollin_test;

namespace {

HALMODEINFO mode(ULONG w, ULONG h, ULONG zoom = 1) {
    HALMODEINFO m{};
    m.ulDispWidth = m.ulDeskWidth = w;
    m.ulDispHeight = m.ulDeskHeight = h;
    m.ulZoom = zoom;
    m.ulBpp = 8;
    return m;
}

ULONG htotal_of(const HALMODEINFO& m) { return m.ulDispWidth + m.ulHFPorch + m.ulHSync + m.ulHBPorch; }

ULONG validate_ok(PHALBOARD b, PHALMODEINFO) { return b->ulStatus; }

}  // namespace

class HalTiming : public HalTest {
protected:
    void SetUp() override {
        HalTest::SetUp();
        make_board();
        hb.ChipJmpTbl.ValidateVideoParameters = validate_ok;
    }
};

TEST_F(HalTiming, VesaRowsByIndexAndZoom) {
    HALMODEINFO m = mode(640, 480);
    EXPECT_EQ(HALGetVESAParameters(&hb, &m, 1), 0u);
    EXPECT_EQ(m.ulRefreshRate, 72u);
    EXPECT_EQ(m.ulHBPorch, 128u);
    EXPECT_EQ(HALGetVESAParameters(&hb, &m, 4), 0xA0501040u);
    m = mode(1152, 864, 4);
    EXPECT_EQ(HALGetVESAParameters(&hb, &m, 0), 0u);
    EXPECT_EQ(m.ulPixClock, 110150u);
    m = mode(1152, 864, 3);
    EXPECT_EQ(HALGetVESAParameters(&hb, &m, 0), 0xA0501070u);
}

TEST_F(HalTiming, GtfFor640x480At60) {
    HALMODEINFO m = mode(640, 480);
    EXPECT_EQ(HALGetVerticalGTFParams(&hb, &m, 60), 0u);
    EXPECT_EQ(m.flSignalMode, 8u);
    EXPECT_EQ(m.ulVSync, 3u);
    EXPECT_EQ(m.ulRefreshRate, 60u);
    EXPECT_EQ(m.ulHSync % 8, 0u);
    EXPECT_EQ(htotal_of(m) % 16, 0u);
    EXPECT_NEAR(static_cast<double>(m.ulPixClock), 23860.0, 250.0);  // the formula's 23.86 MHz
}

TEST_F(HalTiming, AdjustmentsStepAndRefuseLeavingTheRange) {
    HALMODEINFO m = mode(800, 600);
    HALGetVESAParameters(&hb, &m, 1);  // 60 Hz: 40, 128, 88 / 1, 4, 23
    EXPECT_EQ(HALModifyVideoParameters(&hb, &m, 24, 0), 0u);
    EXPECT_EQ(m.ulHFPorch, 48u);
    EXPECT_EQ(m.ulPixClock, 60u * 628 * 1064 / 1000);
    m.ulHFPorch = 7;
    EXPECT_EQ(HALModifyVideoParameters(&hb, &m, 33, 0), 0x80504130u);
    EXPECT_EQ(HALModifyVideoParameters(&hb, &m, 3, 0), 0xA05020E0u);
    EXPECT_EQ(HALModifyVideoParameters(&hb, &m, 39, 0), 0xA0502130u);
    HALMODEINFO narrow = mode(640, 480);
    HALGetVESAParameters(&hb, &narrow, 0);
    HALMODEINFO before = narrow;
    EXPECT_EQ(HALModifyVideoParameters(&hb, &narrow, 12, 1), 0xA05020E0u);
    EXPECT_EQ(memcmp(&before, &narrow, sizeof narrow), 0);
    narrow.flModeType = 0x2000000;
    EXPECT_EQ(HALModifyVideoParameters(&hb, &narrow, 24, 0), 0xA0502060u);
    narrow = mode(640, 480);
    narrow.ulRefreshRate = 40;
    EXPECT_EQ(HALModifyVideoParameters(&hb, &narrow, 30, 0), 0xA0502111u);
}

TEST_F(HalTiming, DoubleScannedModeCountsItsHeightTwice) {
    HALMODEINFO m = mode(320, 240);
    HALMODEINFO vga = mode(640, 480);
    HALGetVESAParameters(&hb, &vga, 0);
    m.ulRefreshRate = 60;
    m.ulPixClock = 12588;
    m.ulHFPorch = 8; m.ulHSync = 48; m.ulHBPorch = 24;
    m.ulVFPorch = 10; m.ulVSync = 2; m.ulVBPorch = 33;
    UCHAR doubled = 0;
    HALCrtcTbl.CheckDoubleScan(&hb, &m, &doubled);
    EXPECT_EQ(doubled, 1);
    HALCrtcTbl.CheckDoubleScan(&hb, &vga, &doubled);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(HALModifyVideoParameters(&hb, &m, 28, 0), 0u);
    EXPECT_EQ(m.ulPixClock, 60u * (240 + 240 + 10 + 3 + 33) * 400 / 1000);
}

struct CrtcCase {
    ULONG w, h, bpp;
    UCHAR c0, c1, c6, c7, c12, ext3;
};

TEST_F(HalTiming, FirstCrtcRegisterImages) {
    const CrtcCase cases[] = {
        {640, 480, 8, 0x5F, 0x4F, 0x0B, 0x2E, 0xDF, 0x80},
        {800, 600, 16, 0x7F, 0x63, 0x72, 0xE0, 0x57, 0x81},
        {1024, 768, 32, 0xA3, 0x7F, 0x24, 0xE5, 0xFF, 0x83},
    };
    for (const CrtcCase& c : cases) {
        HALMODEINFO m = mode(c.w, c.h);
        HALGetVESAParameters(&hb, &m, c.w == 640 ? 0 : c.w == 800 ? 1 : 1);
        m.ulBpp = c.bpp;
        EXPECT_EQ(HALCrtcTbl.ProgramCrtc1(&hb, &m), 0u);
        EXPECT_EQ(board->crtc(0x00), c.c0) << c.w;
        EXPECT_EQ(board->crtc(0x01), c.c1) << c.w;
        EXPECT_EQ(board->crtc(0x06), c.c6) << c.w;
        EXPECT_EQ(board->crtc(0x07), c.c7) << c.w;
        EXPECT_EQ(board->crtc(0x12), c.c12) << c.w;
        EXPECT_EQ(board->crtcext(3), c.ext3) << c.w;
        EXPECT_EQ(board->crtc(0x17), 0xC3);
        UCHAR running = 0;
        HALCrtcTbl.IsCrtcRunning(&hb, &running);
        EXPECT_EQ(running, 1);
    }
    board->set_crtcext(1, board->crtcext(1) | 0x30);
    UCHAR running = 1;
    HALCrtcTbl.IsCrtcRunning(&hb, &running);
    EXPECT_EQ(running, 0);
}

TEST_F(HalTiming, StartAddressAndPitches) {
    hb.ModeInfoCRTC[0].ulBpp = 32;
    hb.ModeInfoCRTC[0].ulFBPitch = 1024;
    EXPECT_EQ(HALCrtcTbl.SetCrtc1Start(&hb, 0, 1), 0u);
    EXPECT_EQ(board->crtc(0x0D) | board->crtc(0x0C) << 8, 512);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulDisplayStartY, 1u);
    HALMODEINFO m = mode(800, 600);
    m.ulBpp = 16;
    m.ulFBPitch = 800;
    m.flSignalMode = HAL_SIGNAL_INTERLACED;
    HALCrtc2Tbl.SetCrtc2Pitch(&hb, &m);
    EXPECT_EQ(board->regs().peek(0x3C40), 3200u);
    HALMODEINFO z = mode(640, 480, 5);
    HALGetVESAParameters(&hb, &z, 0);
    HALMODEINFO before = z;
    HALCrtcTbl.AlignHorizontalTotal(&hb, &z);
    EXPECT_EQ(memcmp(&before, &z, sizeof z), 0);
}

TEST_F(HalTiming, MemorySizeFollowsTheFittedMemory) {
    for (uint32_t fitted : {2u << 20, 4u << 20, 8u << 20, 16u << 20}) {
        restart();
        sim::hollin::BoardConfig c;
        c.memory = fitted;
        make_board(c);
        ULONG size = 0;
        EXPECT_EQ(HALSizeMemory(&hb, 32u << 20, &size), 0u);
        EXPECT_EQ(size, fitted);
    }
    ULONG size = 0;
    HALSizeMemory(&hb, 2u << 20, &size);
    EXPECT_EQ(size, 2u << 20);
}

TEST_F(HalTiming, ReadDelayCalibration) {
    struct Case {
        uint16_t working;
        ULONG delay;
    } const cases[] = {
        {0xFFE0, 12},  // 5-15 work
        {0x03F8, 6},   // 3-9 work
        {0x0000, 4},   // none: the PInS value stays
        {0xFFFF, 8},
    };
    for (const Case& c : cases) {
        restart();
        sim::hollin::BoardConfig config;
        config.memory = 4u << 20;
        make_board(config);
        hb.ulBaseMemory = 4u << 20;
        HALBiosDword(&hb, HAL_OFS_MEMCTL) = 0x84;
        board->set_working_delays(c.working);
        EXPECT_EQ(HALCalibrateMemoryDelay(&hb), 0u);
        EXPECT_EQ(board->regs().peek(0x1E44) & 0x0F, c.delay) << std::hex << c.working;
        EXPECT_EQ((board->regs().peek(0x1E44) >> 5) & 0x0F, c.delay);
    }
}
