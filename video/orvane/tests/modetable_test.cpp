// The mode table from the registry lists and its trimming by EDID.
#include "fixture.h"
#include "sim/i2c/edid.h"

namespace orvtest {
namespace {

// Builds the mode table from planted registry rate lists and EDID blocks, then checks its records,
// flags and counts. The lists and the monitor's contents must be in place before load(), because
// the table is made and trimmed there; a second load in one test needs restart() and a new
// adapter. List records keep the order of the lists and their rates, so tests address them by
// position. The rate and EDID 2 parsers are also called directly.
class ModeTable : public Orvane {
protected:
    std::vector<VGA_MODE> modes() { return {hwde()->pModeTable, hwde()->pModeTable + hwde()->ulModeCount}; }
};

TEST_F(ModeTable, ARateListBecomesOneRecordPerRate) {
    adapter();
    set_rates("2D_BI21", "43.60.70.75.85");
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    auto m = modes();
    ASSERT_EQ(m.size(), 5u + 10u);
    EXPECT_EQ(hwde()->jRegistryModeCount, 5);
    EXPECT_EQ(m[0].usWidth, 1024);
    EXPECT_EQ(m[0].ulModeNumber, 0x38u);
    EXPECT_EQ(m[0].ulInterlaced, 1u);
    EXPECT_EQ(m[0].ulRefreshRate, 43u);
    EXPECT_EQ(m[0].jRefreshIndex, 1);
    EXPECT_TRUE(m[0].bCrt1 && !m[0].bCrt2 && !m[0].bLcd && !m[0].bTv);
    EXPECT_EQ(m[1].ulInterlaced, 0u);
    EXPECT_EQ(m[1].jRefreshIndex, 2);
    EXPECT_TRUE(m[1].bLcd);
    EXPECT_FALSE(m[2].bLcd);
    EXPECT_EQ(m[5].usWidth, 320);  // the fixed records follow
    EXPECT_EQ(m[14].ulModeNumber, 0x5Du);
}

TEST_F(ModeTable, The800x600PanelAndTvFlagsGoToLaterSixtyHertzRecordsOnly) {
    adapter();
    set_rates("2D_BI11", "60.72.75");
    set_rates("2D_BI13", "56.60.72");
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    auto m = modes();
    // The first list fills records 0 to 2 and the second 3 to 5, so record 0 is 60 Hz in first
    // place and record 4 is 60 Hz in second place.
    EXPECT_FALSE(m[0].bLcd || m[0].bTv);
    EXPECT_EQ(m[4].ulRefreshRate, 60u);
    EXPECT_TRUE(m[4].bLcd && m[4].bTv);
    EXPECT_EQ(m[3].usBitsPerPixel, 16);
}

TEST_F(ModeTable, NoListsGiveTheSingleFallBackRecord) {
    adapter();
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    auto m = modes();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].usWidth, 640);
    EXPECT_EQ(m[0].ulModeNumber, 0x2Eu);
}

TEST_F(ModeTable, MoreRatesThanTheByteCountHoldsAreDroppedNotWrittenPastTheTable) {
    adapter();
    // Eleven rates fill the 64-byte value buffer; the 38 lists hold 418 of them.
    for (char res : std::string("0123456789ABC"))
        for (char depth : std::string("135")) {
            if (res == '6' && depth == '5') continue;
            set_rates(("2D_BI" + std::string(1, res) + depth).c_str(), "60.61.62.63.64.65.66.67.68.69.70");
        }
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    // The count is one byte, so 255 of the 418 rates are kept and 163 dropped; the ten fixed
    // records bring the total to 265.
    EXPECT_EQ(hwde()->jRegistryModeCount, 255);
    EXPECT_EQ(hwde()->ulModeCount, 265u);
    EXPECT_EQ(modes().back().usWidth, 640);  // the fixed records are still in place
}

TEST_F(ModeTable, RateDigitsWrapInAByte) {
    UCHAR rates[4] = {};
    const WCHAR text[] = u"300.60..7";
    // The 9 characters exclude the terminator. 300 wraps to 44, and the empty field between the
    // two dots yields no rate, so three come back.
    EXPECT_EQ(VgaParseRateList(text, 9, rates, 4), 3u);
    EXPECT_EQ(rates[0], 300 % 256);
    EXPECT_EQ(rates[1], 60);
    EXPECT_EQ(rates[2], 7);
}

TEST_F(ModeTable, ACrt1MonitorWithOneDetailedTimingAllowsItsFallBacks) {
    auto& a = adapter();
    set_rates("2D_BI01", "60.75");
    set_rates("2D_BI11", "60.75");
    set_rates("2D_BI21", "60.75");
    set_rates("2D_BI31", "60.75");
    // 1280x1024 at 60 Hz: 108 MHz over 1688 x 1066.
    a.monitor(8).set_contents(sim::i2c::edid1(0, {{10800, 1280, 408, 1024, 42}}));
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    for (const VGA_MODE& m : modes()) {
        bool timed = (m.usWidth == 640 || m.usWidth == 800 || m.usWidth == 1024 || m.usWidth == 1280) && m.jRefreshIndex;
        if (!timed) continue;
        // The 60 Hz detailed timing also keeps 60 Hz at the smaller sizes, while 75 Hz loses CRT1
        // at all four widths.
        EXPECT_EQ(m.bCrt1, m.ulRefreshRate == 60) << m.usWidth << "@" << m.ulRefreshRate;
    }
}

TEST_F(ModeTable, ABadChecksumLeavesTheTableFlags) {
    auto& a = adapter();
    set_rates("2D_BI01", "60.75");
    auto block = sim::i2c::edid1(0x0020);  // 640x480 at 60 only
    // Byte 127 makes the 128 bytes sum to 0 modulo 256; flipping its low bit breaks the sum, and
    // flipping it again restores it.
    block[127] ^= 1;
    a.monitor(8).set_contents(block);
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    EXPECT_TRUE(modes()[1].bCrt1);  // 75 Hz stays allowed
    block[127] ^= 1;
    restart();
    auto& b = adapter();
    set_rates("2D_BI01", "60.75");
    b.monitor(8).set_contents(block);
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    EXPECT_TRUE(modes()[0].bCrt1);
    EXPECT_FALSE(modes()[1].bCrt1);
}

TEST_F(ModeTable, Edid2TimingCodesAndRangesMarkTheTable) {
    std::vector<uint8_t> e(256, 0);
    e[0] = 0x20;
    e[0x7E] = 1 << 2;          // one frequency range
    e[0x7F] = 1 << 3;          // one timing code
    uint8_t* range = &e[0x80]; // vertical 56.0-61.0 Hz, horizontal 33.0-50.0 kHz
    // Bytes 0 to 3 hold the limits divided by 4, and byte 4 adds two low bits to each, highest
    // pair first: 0x16 is 0, 1, 1, 2, giving 56 + 0, 60 + 1, 32 + 1 and 48 + 2.
    range[0] = 14; range[1] = 15; range[2] = 8; range[3] = 12; range[4] = 0x16;
    uint8_t* code = &e[0x88];  // 1024 wide, 4:3, 75 Hz
    // The width is stored as (1024 - 256) / 16 = 48 and the aspect ratio as 133 hundredths.
    code[0] = 48; code[2] = 133; code[3] = 75;
    ULONG t[8][10] = {};
    VgaParseEdid2(t, e.data(), FALSE);
    EXPECT_EQ(t[2][3], 75u);
    EXPECT_EQ(t[1][1], 60u);  // 800x600 at 60.3 Hz / 37.8 kHz lies inside the range
    EXPECT_EQ(t[1][0], 56u);
    EXPECT_EQ(t[0][0], 0u);   // 640x480 at 31.4 kHz lies outside
    // Counts that run past the 256 bytes stop the walk instead of reading beyond them.
    e[0x7E] = 0x1F;
    // These counts claim 7 ranges of 8 bytes and 31 codes of 4, 180 bytes where only 128 follow
    // offset 0x80.
    e[0x7F] = 0xFF;
    VgaParseEdid2(t, e.data(), TRUE);
}

TEST_F(ModeTable, ModeListHonoursTheOfferedFlagsAndTheSizeNeeded) {
    adapter();
    set_rates("2D_BI01", "60.75");
    set_rates("2D_BI13", "60");
    ASSERT_EQ(load(), (ULONG)STATUS_SUCCESS);
    ULONG count = hwde()->ulNumModes;
    ASSERT_GT(count, 2u);
    auto shortReply = request(IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, (count - 1) * 80);
    EXPECT_EQ(shortReply.status, ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(shortReply.information, count * 80);
    auto r = request(IOCTL_VIDEO_QUERY_AVAIL_MODES, {}, count * 80);
    ASSERT_EQ(r.status, NO_ERROR);
    auto* mi = reinterpret_cast<const VIDEO_MODE_INFORMATION*>(r.output.data());
    EXPECT_EQ(mi[0].ModeIndex, 0u);
    EXPECT_EQ(mi[0].ScreenStride, 640u);
    EXPECT_EQ(mi[0].AttributeFlags, 3u | 12u);
    EXPECT_EQ(mi[2].BitsPerPlane, 16u);
    EXPECT_EQ(mi[2].RedMask, 0xF800u);
    // A line of 800 pixels at 2 bytes takes 1600 bytes, so 32 MB hold 20971 whole lines.
    EXPECT_EQ(mi[2].VideoMemoryBitmapHeight, (32u << 20) / 1600);
}

}  // namespace
}  // namespace orvtest
