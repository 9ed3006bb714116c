// The sub-picture buffers of a DXVA_ModeMPEG2_D decoder: the display-control commands of a DVD
// sub-picture unit, its bitmap, palette, highlight and blend combination as the sub-picture engine's
// registers, bitmaps and colour-change tables receive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "mocomp_fixture.h"

namespace cordix::testing {
namespace {

// Sends sub-picture buffers to a decoder that supports them and checks what arrives in the chip's
// registers, the bitmap memory and the colour-change tables. The helpers build DVD control
// commands byte by byte: area encodes one command, join strings commands together and sequence
// puts the header in front. Most tests add a blend combination to the same render. The driver
// keeps its sub-picture state in the decoder's context and the global gSubpic from one render to
// the next, so several tests send a second render with fewer buffers and rely on what the first
// one left.
class SubPicture : public MoCompFixture {
protected:
    void SetUp() override {
        MoCompFixture::SetUp();
        make_decoder(DXVA_ModeMPEG2_D);
    }
    // Reads the register without going through the driver.
    ULONG reg(ULONG offset) { return chip_.registers(0).peek(offset); }
    HRESULT render(const plat::dx::DxvaWriter& w) {
        return video_->render(decoder_, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), w.buffers());
    }
    static DXVA_BlendCombination blend_on(RECTL picture = {0, 0, 720, 480}) {
        DXVA_BlendCombination b{};
        // The source rectangle is in sixteenths of a pixel and the destination in whole pixels,
        // hence the factor of 16. Source and destination cover the same area, so the blend adds no
        // scaling unless a test changes one of them.
        b.PictureSourceRect16thPel = {picture.left * 16, picture.top * 16, picture.right * 16, picture.bottom * 16};
        b.PictureDestinationRect = picture;
        b.GraphicSourceRect = {0, 0, 720, 480};
        b.GraphicDestinationRect = picture;
        b.bBlendOn = 1;
        return b;
    }
    // A control sequence: delay, link to itself, then the commands.
    static std::vector<uint8_t> sequence(std::vector<uint8_t> commands) {
        // Two bytes of delay and two of link. The sequence lies at offset 0, so a link of 0 points
        // back to itself, which marks the last sequence.
        std::vector<uint8_t> s = {0, 0, 0, 0};
        s.insert(s.end(), commands.begin(), commands.end());
        return s;
    }
    // SET_DAREA of columns sx..ex and lines sy..ey.
    static std::vector<uint8_t> area(unsigned sx, unsigned ex, unsigned sy, unsigned ey) {
        return {SPU_SET_DAREA, uint8_t(sx >> 4), uint8_t((sx & 0xF) << 4 | ex >> 8), uint8_t(ex), uint8_t(sy >> 4),
                uint8_t((sy & 0xF) << 4 | ey >> 8), uint8_t(ey)};
    }
    static std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
};

TEST_F(SubPicture, TheDecoderGetsSubPictureMemoryWithEmptyTables) {
    MOCOMPCONTEXT* pmc = context();
    ASSERT_TRUE(pmc->ulSubpicReady);
    EXPECT_EQ(pmc->aulBitmap[0] % 64, 0u);
    // Two bitmaps of 110,400 bytes account for 220,800 of these bytes and leave 36,800.
    EXPECT_EQ(pmc->aulTable[1] - pmc->aulBitmap[0], 257600u);
    for (int t = 0; t < 2; ++t)
        EXPECT_TRUE(std::all_of(pmc->apjTable[t], pmc->apjTable[t] + SUBPIC_TABLE_BYTES, [](BYTE b) { return b == 0xFF; }));
    EXPECT_TRUE(gSubpic.bInUse);
    // The steps are 16.16 fixed point, so 0x10000 is a scale of one, used as long as no overlay is
    // shown.
    EXPECT_EQ(gSubpic.ulHStep, 0x10000u);
    EXPECT_EQ(reg(SPR_CONTROL) & 1, 0u);
    EXPECT_EQ(video_->destroy_decoder(decoder_), DD_OK);
    // The sub-picture state is global, so the destroy has to give it up or a later decoder would
    // find it still taken.
    EXPECT_FALSE(gSubpic.bInUse);
}

TEST_F(SubPicture, AControlSequenceProgramsTheAreaColoursAndLineAddresses) {
    const std::vector<uint8_t> commands = sequence(join({{SPU_SET_COLOR, 0x12, 0x34}, {SPU_SET_CONTR, 0xF0, 0x0F},
                                                         area(16, 703, 40, 99), {SPU_STA_DSP, SPU_CMD_END}}));
    std::vector<uint8_t> bitmap(SUBPIC_BITMAP_BYTES, 0);
    bitmap[0] = 0b00011011;  // pixels 0 1 2 3 in DVD order
    plat::dx::DxvaWriter w;
    w.bitmap(DXVA_DPXD_SURFACE_BUFFER, bitmap, 720, 60, SUBPIC_BITMAP_PITCH).control_commands(commands).blend(blend_on());
    ASSERT_EQ(render(w), DD_OK);
    MOCOMPCONTEXT* pmc = context();
    // Colours go into the upper half and contrasts into the lower, each in the order of the
    // command's bytes.
    EXPECT_EQ(reg(SPR_COLORS), 0x12340000u | 0xF00F);
    EXPECT_EQ(reg(SPR_AREA_START), 16u | 40u << 16);
    EXPECT_EQ(reg(SPR_AREA_END), 703u | 99u << 16);
    EXPECT_EQ(reg(SPR_FORMAT), ULONG(SPR_LINE_FORMAT));
    EXPECT_EQ(reg(SPR_BITMAP0), pmc->aulBitmap[0]);
    // The second address is one line below the first, so the two registers address alternate lines
    // of the same bitmap.
    EXPECT_EQ(reg(SPR_BITMAP1), pmc->aulBitmap[0] + SUBPIC_BITMAP_PITCH);
    // The table has a row for every picture line, so its address starts at row 40, the first line
    // of the area. Left at row 0, the colour changes would appear 40 lines off.
    EXPECT_EQ(reg(SPR_TABLE0), pmc->aulTable[pmc->iCurrentTable] + 40 * SUBPIC_TABLE_PITCH);
    EXPECT_EQ(reg(SPR_CONTROL) & 1, 1u);  // STA_DSP with blending on
    // The DVD order has pixel 0 in the top two bits and the chip wants it in the lowest two, so
    // pixels 0 1 2 3 turn from 00 01 10 11 into 11 10 01 00.
    EXPECT_EQ(pmc->apjBitmap[0][0], 0b11100100);  // the chip's order is the reverse
    // The next bitmap goes into the other buffer.
    EXPECT_EQ(pmc->iBitmap, 1);
    plat::dx::DxvaWriter stop;
    // Blending is still on in this render, so the display bit goes off because of the stop command
    // alone.
    stop.control_commands(sequence({SPU_STP_DSP, SPU_CMD_END})).blend(blend_on());
    ASSERT_EQ(render(stop), DD_OK);
    EXPECT_EQ(reg(SPR_CONTROL) & 1, 0u);
}

TEST_F(SubPicture, ColourChangesFillTheLinesTheyNameAndLeaveTheRestEmpty) {
    // Lines 10-12: two change points; line 700 lies past the table; a record with first > last is skipped.
    const std::vector<uint8_t> params = {0x00, 10, 0x20, 12,  0x00, 5, 0xAB, 0xCD, 0x12, 0x34,  0x00, 100, 0x56, 0x78, 0x9A, 0xBC,
                                         0x02, 0xBC, 0x12, 0xBC, 0x00, 1, 1, 2, 3, 4,
                                         0x00, 30, 0x10, 20, 0x00, 7, 1, 2, 3, 4,
                                         0x0F, 0xFF, 0xFF, 0xFF};
    // The size field counts its own two bytes as well as the parameters.
    std::vector<uint8_t> chg = {SPU_CHG_COLCON, 0, uint8_t(params.size() + 2)};
    chg.insert(chg.end(), params.begin(), params.end());
    const std::vector<uint8_t> commands = sequence(join({area(0, 719, 0, 479), chg, {SPU_CMD_END}}));
    plat::dx::DxvaWriter w;
    w.control_commands(commands).blend(blend_on());
    ASSERT_EQ(render(w), DD_OK);
    MOCOMPCONTEXT* pmc = context();
    const BYTE* table = pmc->apjTable[pmc->iCurrentTable];
    for (int line : {10, 11, 12}) {
        SCOPED_TRACE(line);
        const BYTE* row = table + line * SUBPIC_TABLE_PITCH;
        // An entry is two little-endian dwords: colours and contrasts as 0xABCD1234, then the
        // column, 5. The command's bytes therefore appear in reverse.
        const BYTE first[8] = {0x34, 0x12, 0xCD, 0xAB, 5, 0, 0, 0}, second[8] = {0xBC, 0x9A, 0x78, 0x56, 100, 0, 0, 0};
        EXPECT_EQ(std::memcmp(row, first, 8), 0);
        EXPECT_EQ(std::memcmp(row + 8, second, 8), 0);
        // The unused entries of the row must stay 0xFF, the empty value.
        EXPECT_TRUE(std::all_of(row + 16, row + SUBPIC_TABLE_PITCH, [](BYTE b) { return b == 0xFF; }));
    }
    for (int line : {9, 13, 20, 25, 574}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(std::all_of(table + line * SUBPIC_TABLE_PITCH, table + (line + 1) * SUBPIC_TABLE_PITCH,
                                [](BYTE b) { return b == 0xFF; }));
    }
}

TEST_F(SubPicture, TheAreaFollowsTheDecodersEdgeCases) {
    struct Case {
        const char* name;
        unsigned sy, ey;
        ULONG start, end;
    } cases[] = {{"odd first line gives up the last", 41, 99, 41, 98},
                 {"last line above the first still programs", 200, 100, 200, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::dx::DxvaWriter w;
        w.control_commands(sequence(join({area(8, 100, c.sy, c.ey), {SPU_CMD_END}}))).blend(blend_on());
        ASSERT_EQ(render(w), DD_OK);
        EXPECT_EQ(reg(SPR_AREA_START) >> 16, c.start);
        EXPECT_EQ(reg(SPR_AREA_END) >> 16, c.end);
    }
}

TEST_F(SubPicture, PaletteAndHighlightReachTheirRegisters) {
    std::array<DXVA_AYUVsample2, 16> palette{};
    for (BYTE i = 0; i < 16; ++i) palette[i] = {BYTE(i), BYTE(0x80 + i), BYTE(0x10 * i), 0xFF};
    std::map<ULONG, ULONG> loaded;
    ULONG index = 0;
    // The palette goes through one index and one data register, so reading them afterwards would
    // show just the last entry. The hooks record each write under the index set before it.
    chip_.registers(0).on_write(SPR_PAL_INDEX, [&](uint32_t, unsigned, uint32_t v) { index = v; return true; });
    chip_.registers(0).on_write(SPR_PAL_DATA, [&](uint32_t, unsigned, uint32_t v) { loaded[index] = v; return true; });
    DXVA_Highlight h{1, 0x1234, 0x5678, {100, 50, 300, 80}};
    plat::dx::DxvaWriter w;
    w.palette(palette).highlight(h).control_commands(sequence(join({area(0, 719, 1, 479), {SPU_CMD_END}}))).blend(blend_on());
    ASSERT_EQ(render(w), DD_OK);
    ASSERT_EQ(loaded.size(), 16u);
    EXPECT_EQ(loaded[5], 0x508505u);  // Y << 16 | Cb << 8 | Cr
    EXPECT_EQ(reg(SPR_HL_COLORS), 0x12345678u);
    EXPECT_EQ(reg(SPR_HL_START), 50u << 16 | 100);
    // The rectangle's right edge of 300 is exclusive and the register takes the last column, 299,
    // while the bottom line goes in unchanged.
    EXPECT_EQ(reg(SPR_HL_END), 80u << 16 | 299);
    EXPECT_EQ(reg(SPR_CONTROL) & 2, 2u);
    // With the highlight on and the clip line outside the area, the area starts at line 2 at least.
    plat::dx::DxvaWriter again;
    // No highlight buffer is sent this time; the one from the first render still applies.
    again.control_commands(sequence(join({area(0, 719, 1, 479), {SPU_CMD_END}}))).blend(blend_on());
    ASSERT_EQ(render(again), DD_OK);
    EXPECT_EQ(reg(SPR_AREA_START) >> 16, 2u);
    h.wHighlightActive = 0;
    plat::dx::DxvaWriter off;
    off.highlight(h).blend(blend_on());
    ASSERT_EQ(render(off), DD_OK);
    EXPECT_EQ(reg(SPR_CONTROL) & 2, 0u);
}

TEST_F(SubPicture, TheScaleFollowsTheOverlayAndTheBlendFactors) {
    std::vector<plat::dx::Surface*> made;
    ASSERT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_OVERLAY, 320, 240), fourcc(fcc('Y', 'V', '1', '2'))), 1, made), DD_OK);
    ASSERT_EQ(show(made[0], {0, 0, 320, 240}, {0, 0, 640, 480}), DD_OK);
    // The step is (source + 1) / (destination + 1) in 16.16: 321 * 65536 / 641 = 32,819, about
    // half a source pixel for each screen pixel.
    EXPECT_EQ(gSubpic.ulHStep, (321u << 16) / 641);
    EXPECT_EQ(gSubpic.ulVStep, (241u << 16) / 481);
    EXPECT_EQ(reg(SPR_HSTEP), gSubpic.ulHStep);
    // A picture shown twice its size in the blend doubles the sub-picture's steps.
    DXVA_BlendCombination b = blend_on({0, 0, 320, 240});
    // The picture is now 320 wide in the source and 640 in the destination, a factor of 2. It
    // multiplies the step after the division, 32,819 * 2 = 65,638.
    b.PictureDestinationRect = {0, 0, 640, 480};
    plat::dx::DxvaWriter w;
    w.blend(b);
    ASSERT_EQ(render(w), DD_OK);
    EXPECT_EQ(gSubpic.ulFactorX, 2u);
    EXPECT_EQ(gSubpic.ulHStep, (321u << 16) / 641 * 2);
    // A source that starts lower moves the clip line and snaps the vertical offset to the scaler.
    ASSERT_EQ(show(made[0], {0, 24, 320, 240}, {0, 0, 640, 480}), DD_OK);
    EXPECT_EQ(gSubpic.lClipLine, 24);
    // The source has 240 - 24 = 216 lines left, so r is (216 + 1) / (480 + 1). The offset is
    // rounded up to a 256th of a screen line before it is scaled back: 24 / r * 256 = 13,618.7
    // becomes 13,619, and the register gets 1,572,895, slightly above 24 in 16.16, which is
    // 1,572,864.
    const double r = 217.0 / 481.0;
    EXPECT_EQ(reg(SPR_VOFFSET), ULONG(LONGLONG(r * std::ceil(24 / r * 256.0) * 256.0)));
}

TEST_F(SubPicture, BuffersLargerThanTheSubPictureAreRefused) {
    MOCOMPCONTEXT* pmc = context();
    const BYTE before = pmc->apjBitmap[0][0];
    // At two bits a pixel, 772 pixels need 193 bytes, one more than the 192-byte line. The last
    // case has an acceptable size, but 40 lines of 192 bytes do not fit in the data for 39.
    struct Case {
        const char* name;
        DWORD width, height, bytes;
    } cases[] = {{"wider than a bitmap line", 772, 10, 192 * 10}, {"more than 575 lines", 720, 576, 110400},
                 {"lines past the buffer's data", 720, 40, 192 * 39}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bitmap(c.bytes, 0xFF);
        plat::dx::DxvaWriter w;
        w.bitmap(DXVA_DPXD_SURFACE_BUFFER, bitmap, c.width, c.height, SUBPIC_BITMAP_PITCH);
        EXPECT_EQ(render(w), E_INVALIDARG);
        EXPECT_EQ(pmc->apjBitmap[0][0], before);
        // A refused bitmap must not stay marked as pending, or a later render could show it.
        EXPECT_FALSE(pmc->bBitmapPending);
    }
    // A colour change whose size runs past the buffer is read no further than the buffer.
    plat::dx::DxvaWriter w;
    // The size field says 0x1000, 4,096 bytes, in a buffer of a few bytes, so the parser has to
    // stop at the buffer's end and not trust the command.
    w.control_commands(sequence({SPU_CHG_COLCON, 0x10, 0x00, 0x00, 0x0A, 0x30}));
    EXPECT_EQ(render(w), DD_OK);
}

// A decoder without sub-pictures ignores their buffers and still decodes.
TEST_F(MoCompFixture, AModeCDecoderIgnoresSubPictureBuffers) {
    make_decoder(DXVA_ModeMPEG2_C);
    // Each type is sent alone through function 2, the alpha load, so that each must be turned down
    // on its own.
    for (DWORD type : {8u, 11u, 12u, 13u}) {
        SCOPED_TRACE(type);
        plat::dx::DxvaWriter w;
        std::vector<uint8_t> bytes(type == 8 ? 64 : type == 11 ? 22 : type == 12 ? 8 : 76, 0);
        w.add(type, bytes.data(), bytes.size());
        EXPECT_EQ(video_->render(decoder_, plat::dx::dxva_function(2), w.buffers()), E_INVALIDARG);
    }
}

}  // namespace
}  // namespace cordix::testing
