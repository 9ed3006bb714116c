// The mode set as the board sees it: CRTC, drawing-engine and palette registers for a table of
// modes on the monitor and on the TV, the screen fill, and a chip that never answers.
#include <gtest/gtest.h>

#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "nt/hal.h"
#include "port.h"

using namespace zantest;

namespace {

class ZanModeSet : public PortTest {};

}  // namespace

// Each case finds one listed mode, sets it and compares the registers with values worked out by
// hand. 640x480 at 60 Hz has totals of 800 by 525: 800 / 8 - 5 = 95, 640 / 8 - 1 = 79, and 525 - 2
// = 523 = 0x20B, whose low byte is 0x0B.
TEST_F(ZanModeSet, MonitorModesRegisterImages) {
    start();
    // CR0 = horizontal total / 8 - 5, CR1 = width / 8 - 1, CR6 = low byte of (vertical total - 2),
    // from the standard timings; the pitch is the width rounded to the depth's unit.
    struct Case {
        ULONG w, h, bpp, refresh;
        // ext3 is 0x80 plus the bytes per pixel less one, so 24 bits give 0x82. The format below
        // does not follow the depth in order: 32 bits is 2 and 24 bits is 3.
        UCHAR cr0, cr1, cr6, ext3;
        ULONG pitch, format;
    } const cases[] = {
        {640, 480, 8, 60, 95, 79, 0x0B, 0x80, 640, 0},
        {800, 600, 16, 75, 127, 99, 0x6F, 0x81, 800, 1},
        {1024, 768, 32, 85, 167, 127, 0x26, 0x83, 1024, 2},
        {1280, 1024, 24, 60, 206, 159, 0x28, 0x82, 1280, 3},
    };
    for (const Case& c : cases) {
        LONG index = find(c.w, c.h, c.bpp, c.refresh);
        // Checked before the cast below, which would turn a negative result into a huge index.
        ASSERT_GE(index, 0) << c.w;
        ASSERT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR) << c.w;
        const sim::hollin::Board& b = board();
        EXPECT_EQ(b.crtc(0), c.cr0) << c.w;
        EXPECT_EQ(b.crtc(1), c.cr1) << c.w;
        EXPECT_EQ(b.crtc(6), c.cr6) << c.w;
        EXPECT_EQ(b.crtcext(3), c.ext3) << c.w;
        EXPECT_EQ(board().regs().peek(0x1C8C), c.pitch) << c.w;
        EXPECT_EQ(board().regs().peek(0x1C04), c.format) << c.w;
        EXPECT_EQ(board().regs().peek(0x2CB8), 0u) << c.w;
        const HALBOARD& hb = *ext()->pBoard;
        EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType & 0x13700000, 0x01200000u) << c.w;  // the monitor route
        // The Z310 has one CRTC: the second CRTC's record stays off and is never sent.
        EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, 0x180000u) << c.w;
        EXPECT_EQ(ZanBoardWords(ext()->pBoard)->ulDisplayType, 0u);
    }
}

TEST_F(ZanModeSet, TvModeWithTheEncoderDetected) {
    set("Default.TV.Enable", 1);
    start_with_tv();
    auto modes = this->modes();
    ASSERT_FALSE(modes.empty());
    for (const auto& m : modes) {
        EXPECT_TRUE(m.DriverSpecificAttributeFlags & 8) << "every mode is a TV mode";
        EXPECT_LE(m.VisScreenWidth, 1024u);
        EXPECT_EQ(m.Frequency, 60u) << "NTSC";
    }
    // A copy, so that the comparison after the set has the encoder's earlier registers to hold
    // against the new ones.
    std::vector<uint8_t> before = encoder_->regs();
    LONG index = find(640, 480, 32);
    ASSERT_GE(index, 0);
    ASSERT_EQ(set_mode(static_cast<ULONG>(index)), NO_ERROR);
    const HALBOARD& hb = *ext()->pBoard;
    EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType & 0x13700000, 0x03600000u);  // monitor and TV
    EXPECT_EQ(board().regs().peek(0x1C8C), 704u);  // a TV display as wide as its pitch gets 64 more
    EXPECT_EQ(board().crtcext(3), 0x83);
    EXPECT_NE(encoder_->regs(), before);
    EXPECT_EQ(ZanBoardWords(ext()->pBoard)->ulDisplayType, 3u);
    EXPECT_EQ(ZanBoardWords(ext()->pBoard)->ucTvPending, 0);  // no second CRTC drives it
    auto cur = request(IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0, 80);
    ASSERT_EQ(cur.status, NO_ERROR);
    // The current mode must equal its list entry in all 80 bytes, the mode index included. Using
    // index as a position in modes relies on the list being in index order.
    EXPECT_EQ(memcmp(cur.output.data(), &modes[index], 80), 0);
}

// The same steps run for both values of the standard: 1 must offer 60 Hz modes only, 0 only 50 Hz
// ones. The chosen value must also reach the board's TV state once a mode is set.
TEST_F(ZanModeSet, TvStandardChoosesTheTvTimings) {
    struct Case {
        ULONG standard, refresh;
        UCHAR second_layout;
    } const cases[] = {{1, 60, 0}, {0, 50, 1}};
    for (const Case& c : cases) {
        // Each standard gets a board of its own: the previous one is dropped before the restart,
        // and the settings are written between the restart and the start.
        boards_.clear();
        restart();
        set("Default.TV.Enable", 1);
        set("Default.TV.Standard", c.standard);
        start_with_tv();
        auto modes = this->modes();
        ASSERT_FALSE(modes.empty()) << c.standard;
        for (const auto& m : modes) EXPECT_EQ(m.Frequency, c.refresh) << c.standard;
        EXPECT_EQ(ext()->ucMonitorSecondLayout, c.second_layout) << c.standard;
        ASSERT_EQ(set_mode(static_cast<ULONG>(find(800, 600, 16))), NO_ERROR) << c.standard;
        EXPECT_EQ(ext()->pBoard->ModeInfoCRTC[0].ulRefreshRate, c.refresh) << c.standard;
        EXPECT_EQ(ext()->pBoard->aucTVState[0], c.standard) << c.standard;
    }
}

// At 16 bits the palette holds ramps for 5-bit red and blue and 6-bit green, which wrap at 256.
// Entry 51 has red 8 x 51 = 408, kept as 152, and green 4 x 51 = 204. At 32 bits green is the
// plain index.
TEST_F(ZanModeSet, DirectColourPaletteAndCursorColours) {
    start();
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(800, 600, 16))), NO_ERROR);
    // A reference, not a copy: the checks after the second mode set read the new palette through
    // it.
    const auto& p = board().palette();
    // Steps of 17 take in both ends, as 15 x 17 = 255.
    for (ULONG i = 0; i < 256; i += 17) {
        EXPECT_EQ(p[3 * i], (8 * i) & 255) << i;
        EXPECT_EQ(p[3 * i + 1], (4 * i) & 255) << i;
        EXPECT_EQ(p[3 * i + 2], (8 * i) & 255) << i;
    }
    ASSERT_EQ(set_mode(static_cast<ULONG>(find(800, 600, 32))), NO_ERROR);
    for (ULONG i = 0; i < 256; i += 17) EXPECT_EQ(p[3 * i + 1], i) << i;
    // The cursor colours: registers 8 to 10 hold black, 12 to 14 white.
    for (unsigned r = 8; r <= 10; ++r) EXPECT_EQ(board().dac(r), 0) << r;
    for (unsigned r = 12; r <= 14; ++r) EXPECT_EQ(board().dac(r), 0xFF) << r;
}

TEST_F(ZanModeSet, ScreenClearedUnlessAskedNotTo) {
    start();
    auto* fb = static_cast<PULONG>(map_video_memory().FrameBufferBase);
    ASSERT_NE(fb, nullptr);
    ULONG index = static_cast<ULONG>(find(640, 480, 16));
    // fb points to 32-bit words, so word 1000 is byte 4000, the address memory_dword reads below.
    // At 640 x 2 = 1280 bytes a row it lies in row 3, inside the area a screen fill must cover.
    WRITE_REGISTER_ULONG(fb + 1000, 0x12345678);
    unsigned fills = board().fills();
    // Bit 31 is a flag beside the index: the mode is set as usual, but nothing is filled and the
    // marker stays.
    ASSERT_EQ(set_mode(index | 0x80000000), NO_ERROR);
    EXPECT_EQ(board().fills(), fills);
    EXPECT_EQ(board().memory_dword(4000), 0x12345678u);
    ASSERT_EQ(set_mode(index), NO_ERROR);
    // Exactly one fill for a set without the flag.
    EXPECT_EQ(board().fills(), fills + 1);
    EXPECT_EQ(board().memory_dword(4000), 0u);
}

// The waits for the chip must end by themselves, or the set would never return to the test. Each
// fault is tried alone and removed before the next.
TEST_F(ZanModeSet, AChipThatNeverAnswers) {
    start();
    ULONG index = static_cast<ULONG>(find(1024, 768, 16));
    struct Case {
        const char* what;
        // A pointer to the board's switch, so one loop body can turn either fault on and off.
        void (sim::hollin::Board::*stick)(bool);
    } const cases[] = {
        {"drawing engine never idle", &sim::hollin::Board::set_engine_stuck},
        {"pixel PLL never locks", &sim::hollin::Board::set_pixel_pll_stuck},
    };
    for (const Case& c : cases) {
        (board().*c.stick)(true);
        EXPECT_EQ(set_mode(index), ERROR_INVALID_PARAMETER) << c.what;
        (board().*c.stick)(false);
        // The same index works as soon as the chip answers again, so a failed set must leave no
        // error behind that blocks the next one.
        EXPECT_EQ(set_mode(index), NO_ERROR) << c.what;
    }
}
