// Colour registers, the colour look-up table and the gamma tables, seen in the board's palette.
#include <gtest/gtest.h>

#include "hollin/hal/tables.h"
#include "hollin/miniport/src/palette.h"
#include "hollin/miniport/src/settings.h"
#include "port.h"

using namespace zantest;

namespace {

class ZanPalette : public PortTest {
protected:
    // No mode is set here. The tests call the palette functions directly and write the depth into
    // the first CRTC's record themselves where it matters.
    void SetUp() override {
        start();
        ZanDefaultSettings(ext()->aulSettings);
        ZanAssignDeviceRegistryPrefix(ext());
        ext()->Board.CrtcClockLimits[0][5] = 0x8001;
        ext()->Board.pVgaDacTbl = &HALVgaDacTbl;
    }
    // Returns the board's live palette. A test that needs the earlier state copies it with auto
    // before = palette().
    const std::array<uint8_t, 768>& palette() { return boards_[0]->palette(); }
    // A LUT input: colour c's word i is (c + 1) << 12 | i << 4 (high byte carries c and i).
    static std::vector<uint8_t> lut(size_t size = ZAN_LUT_INPUT_SIZE) {
        // With in[0] left at 0 the first word is 0x0600 = 1536, the bytes of 3 x 256 two-byte
        // words.
        std::vector<uint8_t> in(size, 0);
        in[1] = 0x06;
        in[2] = 1;
        // Only the high byte of each word is filled, with i ^ (c x 0x55); the low byte stays 0.
        // Word 8 of colour 1 gets 8 ^ 0x55 = 0x5D, at byte 4 + 2 x 264 + 1 = 533. The three
        // colours differ at every index, so a swapped colour shows. The size test in the loop
        // keeps a shortened input within its buffer.
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 256 && 4 + 2 * (256 * c + i) + 1 < int(size); ++i) in[4 + 2 * (256 * c + i) + 1] = uint8_t(i ^ (c * 0x55));
        return in;
    }
    static uint8_t lut_high(int c, int i) { return uint8_t(i ^ (c * 0x55)); }
};

// Builds a count and a first index, low byte first, then four bytes per entry. The colours start
// at 10, 20 and 30 and rise by one per entry.
std::vector<uint8_t> clut(uint16_t count, uint16_t first) {
    std::vector<uint8_t> in(4 + 4 * size_t(count));
    in[0] = uint8_t(count);
    in[1] = uint8_t(count >> 8);
    in[2] = uint8_t(first);
    in[3] = uint8_t(first >> 8);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* e = &in[4 + 4 * i];
        e[0] = uint8_t(10 + i);
        e[1] = uint8_t(20 + i);
        e[2] = uint8_t(30 + i);
        // The palette has three bytes per entry, so this filler must not turn up in it.
        e[3] = 0xEE;
    }
    return in;
}

}  // namespace

TEST_F(ZanPalette, ColorRegistersBoundsAndSizes) {
    // Count plus first may reach 256 but not pass it: 6 from 250 fits, 7 does not. A count of 0 is
    // refused too. trim cuts bytes off the end, so two entries less one byte give 122 (buffer too
    // small) rather than 87 (invalid parameter).
    struct Case {
        uint16_t count, first;
        int trim;
        ULONG status;
    } const cases[] = {
        {7, 250, 0, 87}, {6, 250, 0, 0}, {0, 0, 0, 87}, {1, 256, 0, 87}, {2, 0, 1, 122}, {256, 0, 0, 0},
    };
    for (const Case& c : cases) {
        auto in = clut(c.count, c.first);
        in.resize(in.size() - c.trim);
        EXPECT_EQ(ZanSetColorRegisters(ext(), in.data(), ULONG(in.size())), c.status) << c.count << " " << c.first;
    }
    // Three bytes cannot hold the four-byte header, so the length alone decides.
    EXPECT_EQ(ZanSetColorRegisters(ext(), nullptr, 3), 122u);
    auto in = clut(6, 250);
    ASSERT_EQ(ZanSetColorRegisters(ext(), in.data(), ULONG(in.size())), 0u);
    EXPECT_EQ(palette()[250 * 3], 10);
    // Entry 255 is the sixth one sent, i = 5, so its blue is 30 + 5.
    EXPECT_EQ(palette()[255 * 3 + 2], 35);
}

TEST_F(ZanPalette, LookUpTableByDepth) {
    auto short_word = lut();
    short_word[0] = 0xFF;  // 1535
    short_word[1] = 0x05;
    EXPECT_EQ(ZanSetColorLutData(ext(), short_word.data(), ULONG(short_word.size())), 87u);
    auto short_input = lut(ZAN_LUT_INPUT_SIZE - 1);
    EXPECT_EQ(ZanSetColorLutData(ext(), short_input.data(), ULONG(short_input.size())), 122u);

    auto in = lut();
    ext()->Board.ModeInfoCRTC[0].ulBpp = 8;
    ASSERT_EQ(ZanSetColorLutData(ext(), in.data(), ULONG(in.size())), 0u);
    // At 8 bits each entry takes the high byte of its own word.
    for (int i : {0, 17, 255})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(palette()[i * 3 + c], lut_high(c, i)) << i << " " << c;

    // 15 bits: 32 entries, each from word round(i x 255 / 31); entry 32 is left alone.
    auto before = palette();
    ext()->Board.ModeInfoCRTC[0].ulBpp = 15;
    ASSERT_EQ(ZanSetColorLutData(ext(), in.data(), ULONG(in.size())), 0u);
    EXPECT_EQ(palette()[1 * 3], lut_high(0, 8));     // round(8.23)
    EXPECT_EQ(palette()[31 * 3 + 1], lut_high(1, 255));
    // Entry 32 still holds what the 8-bit load put there.
    EXPECT_EQ(palette()[32 * 3], before[32 * 3]);
    // 16 bits: 64 entries, red and blue by i mod 32, green by round(i x 255 / 63).
    ext()->Board.ModeInfoCRTC[0].ulBpp = 16;
    ASSERT_EQ(ZanSetColorLutData(ext(), in.data(), ULONG(in.size())), 0u);
    EXPECT_EQ(palette()[33 * 3], lut_high(0, 8));
    EXPECT_EQ(palette()[33 * 3 + 1], lut_high(1, 134));  // round(133.57)
    // Entry 63 takes blue from 63 mod 32 = 31, the last step, hence word 255.
    EXPECT_EQ(palette()[63 * 3 + 2], lut_high(2, 255));
}

TEST_F(ZanPalette, GammaTablesOnlyWhenAllThreeFit) {
    auto table = [](uint8_t seed) {
        std::vector<uint8_t> t(512);
        // As in the LUT input, the high byte carries the value. The seed tells the colours apart:
        // entry 10 becomes 11, 12 and 13.
        for (int i = 0; i < 256; ++i) t[2 * i + 1] = uint8_t(i + seed);
        return t;
    };
    ext()->Board.ModeInfoCRTC[0].ulBpp = 32;
    set_bytes("D00.ColorControl.GammaTableRed", table(1));
    set_bytes("D00.ColorControl.GammaTableGreen", table(2));
    auto before = palette();
    ZanLoadGammaTables(ext());
    EXPECT_EQ(palette(), before);  // blue missing
    auto short_blue = table(3);
    // 511 bytes: one short table must keep all three from loading.
    short_blue.pop_back();
    set_bytes("Default.ColorControl.GammaTableBlue", short_blue);
    ZanLoadGammaTables(ext());
    EXPECT_EQ(palette(), before);
    // Blue exists only under Default while red and green are under D00, so the last load also
    // shows that each table is looked up separately, with Default as the fallback.
    set_bytes("Default.ColorControl.GammaTableBlue", table(3));
    // All three tables now fit, so the depth alone keeps the palette unchanged.
    ext()->Board.ModeInfoCRTC[0].ulBpp = 8;
    ZanLoadGammaTables(ext());
    EXPECT_EQ(palette(), before);
    ext()->Board.ModeInfoCRTC[0].ulBpp = 32;
    ZanLoadGammaTables(ext());
    EXPECT_EQ(palette()[10 * 3], 11);
    EXPECT_EQ(palette()[10 * 3 + 1], 12);
    EXPECT_EQ(palette()[10 * 3 + 2], 13);
}
