// The decode-assist surfaces as a player drives them: creation of the decoder context, the blocks a
// lock hands out, command blocks carried out at unlock (the list the player wrote runs on the chip,
// frames are presented field by field, the sub-picture is staged and shown), and the checks on every
// value the player controls.
#include <gtest/gtest.h>

#include <algorithm>

#include "decode_fixture.h"

namespace cordix::testing {
namespace {

TEST_F(DecodeAssist, CreationLaysOutFiveFramesInTheUsersMemory) {
    plat::dx::Surface* s = make();
    ASSERT_NE(s, nullptr);
    DECODECONTEXT* pdc = context();
    ASSERT_NE(pdc, nullptr);
    EXPECT_EQ(pdc->lPitch, 128u);
    EXPECT_EQ(pdc->cy, 96u);
    EXPECT_EQ(pdc->cFrames, 5u);
    EXPECT_EQ(s->global.lPitch, 908);
    EXPECT_NE(s->runtime_block, 0u);  // the control surface is the process's memory
    const ULONG p = 128, h = 96;
    for (ULONG i = 0; i < 5; ++i) {
        const DECODEFRAME& f = pdc->aFrames[i];
        EXPECT_EQ(f.aul[0], pdc->aFrames[0].aul[0] + i * 3 * p * h / 2) << i;
        EXPECT_EQ(f.aul[1], f.aul[0] + p);
        EXPECT_EQ(f.aul[2], f.aul[0] + p * h);
        EXPECT_EQ(f.aul[4], f.aul[2] + p / 2);
    }
    const BYTE* pj = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(pdc->pchFrames->pjLinear));
    EXPECT_TRUE(std::all_of(pj, pj + p * h, [](BYTE b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(pj + p * h, pj + 3 * p * h / 2, [](BYTE b) { return b == 128; }));
    EXPECT_EQ(pdc->aulTable[1] - pdc->aulTable[0], 147200u);
    EXPECT_TRUE(pdc->bSubpicAvailable);
}

TEST_F(DecodeAssist, ASecondDecoderIsRefusedAndTheFirstCanBeMadeAgainAfterItGoes) {
    plat::dx::Surface* s = make();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(make(), nullptr);
    EXPECT_EQ(last_hr_, DDERR_OUTOFVIDEOMEMORY);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(context(), nullptr);
    EXPECT_NE(make(kW, kH, fcc('M', '2', 'A', 'M')), nullptr);
}

// The control surface's word names the decoder's frames: a flip with another surface would swap it
// over, and destroying either afterwards would free or read the other's memory.
TEST_F(DecodeAssist, AFlipWithTheControlSurfaceIsRefusedAndNothingChangesPlaces) {
    plat::dx::Surface* s = make();
    ASSERT_NE(s, nullptr);
    auto other = overlays(yuy2(), kW, kH);
    ASSERT_EQ(other.size(), 1u);
    plat::dx::Surface* o = other[0];
    const ULONG_PTR frames = s->global.dwReserved1, own = o->global.dwReserved1;
    // No runtime flips lone surfaces: the pairs are planted to check the driver's own refusal.
    EXPECT_EQ(dd_->flip_any_pair(s, o, 0), DDERR_NOTFLIPPABLE);
    EXPECT_EQ(dd_->flip_any_pair(o, s, 0), DDERR_NOTFLIPPABLE);
    EXPECT_EQ(s->global.dwReserved1, frames);
    EXPECT_EQ(o->global.dwReserved1, own);
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    EXPECT_EQ(context(), nullptr);
    EXPECT_EQ(dd_->destroy_surface(o), DD_OK);
}

// The chip reaches the frames through one 32-MB window: a block that would cross a window boundary
// is moved off it.
TEST_F(DecodeAssist, FrameMemoryThatWouldStraddleAWindowBoundaryIsMovedOffIt) {
    plat::dx::Surface* s = make();
    ASSERT_NE(s, nullptr);
    const ULONG base = ulAddress(pdev()->pHw->pjVideoMemory), offset = context()->pchFrames->pjLinear - base;
    ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    // A window that puts the block's start 64 KB below a boundary.
    const ULONG window = (0x2000000 - offset - 0x10000) & ~0xFFFFu;
    chip_.registers(0).poke(0x148, window >> 16);
    s = make();
    ASSERT_NE(s, nullptr);
    DECODECONTEXT* pdc = context();
    const ULONG start = pdc->pchFrames->pjLinear - base + window, end = start + pdc->pchFrames->cjSize - 1;
    EXPECT_EQ(start / 0x2000000, end / 0x2000000);
    EXPECT_EQ(pdc->ulWindowAdjust, start & ~0x1FFFFFFu);
    lock(s);
    EXPECT_EQ(params_[27], (pdc->aFrames[0].aul[0] + window) & 0x1FFFFFF);
    unlock(s);
}

TEST_F(DecodeAssist, ALockHandsOutTheParameterBlockAndAList) {
    plat::dx::Surface* s = make();
    lock(s);
    DECODECONTEXT* pdc = context();
    EXPECT_EQ(params_[0], 296u);
    EXPECT_EQ(params_[2], 0x0946FF01u | 0x100000u);
    EXPECT_EQ(params_[4], 128u);
    EXPECT_EQ(params_[7], 0x40000u / 4 - 54 - 334);
    EXPECT_NE(params_[6], 0u);
    for (ULONG i = 0; i < 5; ++i) {
        EXPECT_EQ(params_[27 + i], (pdc->aFrames[i].aul[0] + pdc->ulWindowOffset) & 0x1FFFFFF);
        EXPECT_EQ(params_[37 + i], (pdc->aFrames[i].aul[4] + pdc->ulWindowOffset) & 0x1FFFFFF);
    }
    EXPECT_EQ(unlock(s), DD_OK);
}

// The player's words run on the chip after the driver's preamble; a count beyond the list it was
// given is not submitted.
TEST_F(DecodeAssist, TheListThePlayerWroteRunsOnlyWhenItsCountFits) {
    struct Case {
        ULONG words;
        ULONG expected;
    } cases[] = {{2, 7}, {0x40000 / 4, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        plat::dx::Surface* s = make();
        chip_.registers(0).poke(SPR_PAL_INDEX, 0);
        lock(s);
        ULONG* pul = list();
        pul[0] = SPR_PAL_INDEX / 4;
        pul[1] = 7;
        command_->flFlags = DCF_SUBMIT;
        command_->iDecoded = 1;
        command_->cdwWritten = c.words;
        EXPECT_EQ(unlock(s), DD_OK);
        drain();
        EXPECT_EQ(reg(SPR_PAL_INDEX), c.expected) << c.words;
        EXPECT_EQ(command_->flFlags, 0u);
        lock(s);  // a new list either way
        EXPECT_NE(params_[6], 0u);
        unlock(s);
        ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

TEST_F(DecodeAssist, PresentingShowsTheFrameNamedByTheFieldWord) {
    plat::dx::Surface* s = make();
    ASSERT_EQ(show_decoded(s), DD_OK);
    struct Case {
        ULONG field_word;
        int frame;  // -1: nothing is presented
    } cases[] = {{FW_PROGRESSIVE | 2, 2}, {FW_PROGRESSIVE | 4, 4}, {FW_PROGRESSIVE | 7, -1}, {FW_PROGRESSIVE | 15, -1},
                 {3, -1}, {FW_TOP | 1, 1}, {FW_BOTH | 3, 3}};
    for (const Case& c : cases) {
        lock(s);
        const ULONG before = luma_shown();
        command_->flFlags = DCF_PRESENT;
        command_->ulFieldWord = c.field_word;
        unlock(s);
        if (c.frame < 0) {
            EXPECT_EQ(luma_shown(), before) << std::hex << c.field_word;
        } else {
            const ULONG d = luma_shown() - (frame_luma(ULONG(c.frame)) & ~15u);  // a bottom field starts a line lower
            EXPECT_TRUE(d == 0 || d == 128) << std::hex << c.field_word << " " << d;
        }
    }
}

// Both fields: the first at once, after the display has passed into the next field; the miniport is
// asked to flip to the second one at the field change.
TEST_F(DecodeAssist, AnInterlacedFrameShowsItsFirstFieldAndHasTheMiniportFlipToTheSecond) {
    struct Case {
        ULONG field_word;
        DWORD first;
        ULONG flip;  // the field flip the miniport is asked for (0: none)
    } cases[] = {{FW_BOTH | 1, DDFLIP_EVEN, 0x20000000}, {FW_BOTH | FW_BOTTOM_FIRST | 1, DDFLIP_ODD, 0x10000000},
                 {FW_BOTTOM | 1, DDFLIP_ODD, 0}, {FW_TOP | 1, DDFLIP_EVEN, 0}};
    for (const Case& c : cases) {
        plat::dx::Surface* s = make();
        ASSERT_EQ(show_decoded(s), DD_OK);
        lock(s);
        command_->flFlags = DCF_PRESENT;
        command_->ulFieldWord = c.field_word;
        const sim::Ticks field = sim::kTicksPerSecond / 60, before = sim::clock().now() / field;
        const unsigned asked = mp_.count(0x232174);
        unlock(s);
        EXPECT_EQ(dd()->ov.dwFlipFlags & (DDFLIP_EVEN | DDFLIP_ODD), c.first) << std::hex << c.field_word;
        EXPECT_EQ(mp_.count(0x232174), asked + (c.flip ? 1 : 0));
        if (c.flip) {
            EXPECT_EQ(context()->pres.aulFlipBlock[0], c.flip);
            EXPECT_EQ(context()->pres.aulFlipBlock[1], 128u);  // the frame pitch
            EXPECT_EQ(context()->pres.aulFlipBlock[7], 0xBBB0BBBBu);
            EXPECT_GT(sim::clock().now() / field, before);
        }
        ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

TEST_F(DecodeAssist, PanScanCropsTheOverlaySourceToTheDisplayWindow) {
    plat::dx::Surface* s = make();
    ASSERT_EQ(show_decoded(s), DD_OK);
    struct Case {
        LONG width, height, x, y;
        RECTL expected;
    } cases[] = {{64, 48, 0, 0, {24, 24, 88, 69}},            // centred, the source's last lines cropped
                 {64, 48, 16 * 8, 16 * 4, {16, 20, 80, 65}},  // offsets in 1/16 pel
                 {1, 48, 0, 0, {0, 0, LONG(kW), LONG(kH)}}};  // too narrow: no crop
    for (const Case& c : cases) {
        lock(s);
        command_->flFlags = DCF_PRESENT;
        command_->ulFieldWord = FW_PANSCAN | FW_PROGRESSIVE;
        command_->lPanWidth = c.width;
        command_->lPanHeight = c.height;
        command_->lPanX1 = c.x;
        command_->lPanY1 = c.y;
        unlock(s);
        const RECTL& r = context()->pres.ulCropState == 2 ? context()->pres.rclCropped : context()->rclSrc;
        EXPECT_EQ(r.left, c.expected.left) << c.width << " " << c.x;
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

// A DVD sub-picture unit: one sequence with a display area and a colour change, then a link that
// does not move forward.
std::vector<uint8_t> spu_unit(uint16_t link) {
    std::vector<uint8_t> u = {0, 0, 0, 4};  // the first sequence at 4
    const std::vector<uint8_t> seq = {0, 0, uint8_t(link >> 8), uint8_t(link), SPU_SET_DAREA, 0x00, 0xA0, 0x64, 0x01, 0x40, 0x1E,
                                      SPU_CHG_COLCON, 0x00, 0x10, 0x00, 0x14, 0x10, 0x16, 0x00, 0x20, 0x12, 0x34, 0x56, 0x78,
                                      0x0F, 0xFF, 0xFF, 0xFF, SPU_STA_DSP, SPU_CMD_END};
    u.insert(u.end(), seq.begin(), seq.end());
    return u;
}

TEST_F(DecodeAssist, APreparedSubPictureIsShownFromTheFrontTableAndBitmap) {
    plat::dx::Surface* s = make();
    ASSERT_EQ(show_decoded(s), DD_OK);
    DECODECONTEXT* pdc = context();
    lock(s);
    BYTE* spu = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(params_[17]));
    BYTE* staged = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(params_[18]));
    const auto unit = spu_unit(4);
    std::copy(unit.begin(), unit.end(), spu);
    std::fill(staged, staged + SUBPIC_BITMAP_BYTES, 0x5A);
    command_->flFlags = DCF_PREPARE | DCF_PREPARE_SHOW | DCF_DISPLAY_ENABLE;
    command_->ulDisplayEnable = 1;
    command_->flSubpic = 7;
    command_->iFirstSequence = 0;
    command_->iLastSequence = 9;   // past the last sequence: the walk ends at its link
    command_->cBitmapLines = 100000;  // more than the bitmap has: held to it
    unlock(s);
    EXPECT_EQ(command_->bShown, 1u);
    const BYTE* table = pdc->apjTable[pdc->iFrontTable];
    for (ULONG line : {20u, 22u}) {  // lines 20..22: one change point at column 0x20
        EXPECT_EQ(table[line * 64 + 0], 0x78);
        EXPECT_EQ(table[line * 64 + 3], 0x12);
        EXPECT_EQ(table[line * 64 + 4], 0x20);
        EXPECT_EQ(table[line * 64 + 8], 0xFF);
    }
    EXPECT_EQ(table[19 * 64], 0xFF);
    EXPECT_EQ(table[23 * 64], 0xFF);
    const BYTE* bitmap = pdc->apjBitmap[pdc->iFrontBitmap];
    EXPECT_TRUE(std::all_of(bitmap, bitmap + SUBPIC_BITMAP_BYTES, [](BYTE b) { return b == 0x5A; }));
    EXPECT_EQ(reg(SPR_AREA_START), 0x00A | 0x14u << 16);
    EXPECT_EQ(reg(SPR_AREA_END), 0x01Eu << 16 | 0x064);
    EXPECT_EQ(reg(SPR_BITMAP0), pdc->aulBitmap[pdc->iFrontBitmap]);
    EXPECT_EQ(reg(SPR_CONTROL) & 1, 1u);
    EXPECT_EQ(reg(0x410), 0u);
}

// Units whose offsets and links point anywhere: every read stays inside the unit (the buffers are
// exactly the unit's size, so the sanitizer sees any read past it), and the walk ends.
TEST_F(DecodeAssist, HostileSubPictureUnitsStayInsideTheirBuffer) {
    plat::dx::Surface* s = make();
    ASSERT_NE(s, nullptr);
    DECODECONTEXT* pdc = context();
    struct Case {
        uint16_t first, link;
        size_t cut;  // bytes cut off the end
        bool colour_change;
    } cases[] = {{0xFFFF, 4, 0, false}, {30, 4, 0, false}, {4, 0xFFFF, 0, true}, {4, 2, 0, true},
                 {4, 4, 10, true},  {4, 4, 20, false}, {4, 4, 29, false}};
    for (const Case& c : cases) {
        auto unit = spu_unit(c.link);
        unit[2] = uint8_t(c.first >> 8), unit[3] = uint8_t(c.first);
        unit.resize(unit.size() - c.cut);
        std::vector<BYTE> table(SUBPIC_TABLE_BYTES);
        EXPECT_EQ(bParseSpuColorChanges(unit.data(), ULONG(unit.size()), 0, 0xFFFFFFFF, table.data()), c.colour_change)
            << c.first << " " << c.link << " " << c.cut;
        bRunSpuControl(pdc, unit.data(), ULONG(unit.size()), 0, 0xFFFFFFFF);
    }
}

TEST_F(DecodeAssist, ThePaletteIsTakenBigEndian) {
    plat::dx::Surface* s = make();
    lock(s);
    for (ULONG i = 0; i < 16; ++i) command_->aulPalette[i] = 0x00102030 + i;
    command_->flFlags = DCF_PALETTE;
    unlock(s);
    EXPECT_EQ(reg(SPR_PAL_INDEX), 15u);
    EXPECT_EQ(reg(SPR_PAL_DATA), 0x10u << 16 | (0x30 + 15) << 8 | 0x20);
}

// A DMA pool too small for any list: the player is told so (no list, no room), and a submit asked
// for anyway does nothing, after the wait for a list has given up on the virtual clock.
class DecodeAssistWithoutLists : public DecodeAssist {
protected:
    void SetUp() override {
        mp_.config().indirect_bytes = 0x8000;
        DecodeAssist::SetUp();
    }
};

TEST_F(DecodeAssistWithoutLists, ThePlayerIsGivenNoListAndASubmitDoesNothing) {
    plat::dx::Surface* s = make();
    ASSERT_NE(s, nullptr);
    const sim::Ticks before = sim::clock().now();
    lock(s);
    EXPECT_EQ(params_[6], 0u);
    EXPECT_EQ(params_[7], 0u);
    EXPECT_GE(sim::clock().now() - before, sim::kTicksPerSecond);
    command_->flFlags = DCF_SUBMIT;
    command_->iDecoded = 0;
    command_->cdwWritten = 10;
    EXPECT_EQ(unlock(s), DD_OK);
    EXPECT_FALSE(context()->bListHeld);
}

}  // namespace
}  // namespace cordix::testing
