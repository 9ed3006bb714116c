// The overlay's geometry: the step table by format and ratio with its limits, line widths, half-rate
// reads, filter taps, accumulators, the plane layouts of the planar formats on the shown frame, RGB
// sources with their keys, and the controller an extended desktop puts the overlay on.
#include <gtest/gtest.h>

#include "cordix/ddraw/hil.h"
#include "cordix/ddraw/surface.h"
#include "overlay_fixture.h"

namespace cordix::testing {
namespace {

using plat::dx::Surface;
using sim::scanout::Format;

// Calls the step table directly, with no device. Each increment times its step gives the source
// samples taken per screen pixel: at a sixteenth, 0x2000 (2.0 with 12 fraction bits) times step 8
// is 16.
TEST(OverlaySteps, EachFormatAndRatioFindsItsRowOrTheLastOne) {
    struct Case {
        const char* name;
        // The ratio is destination over source in 16.16, so 720 pixels shown in 360 is 0x8000.
        // wide1 and wide2 are the line-width flags, which can force a bigger step at the same
        // ratio: YUY2 at a half goes from step 1 with 0x2000 to step 2 with 0x1000.
        ULONG format, ratio, wide1, wide2;
        // The P1 fields are for luma or RGB and the P23 ones for chroma, which has fewer samples
        // to cross: 4:2:0 at a third takes 0x1800 times 2, or 3 luma samples, but 0x1800 times 1,
        // or 1.5 chroma samples. A step code n stands for a step of 1 << (n - 1), so code 5 is 16.
        HINCSTEP want;
    } cases[] = {
        {"RGB at 1:1", OVF_RGB565, 0x10000, 0, 0, {0x1000, 0x1000, 1, 1, 1, 1, 2}},
        {"RGB at a half", OVF_RGB565, 0x8000, 0, 0, {0x2000, 0x2000, 1, 1, 1, 1, 2}},
        {"RGB just under a half steps by two", OVF_RGB565, 0x7FFF, 0, 0, {0x1000, 0x1000, 2, 2, 2, 2, 2}},
        {"RGB at a sixteenth", OVF_RGB565, 0x1000, 0, 0, {0x2000, 0x2000, 4, 4, 8, 8, 2}},
        {"RGB below the last row", OVF_RGB565, 0x400, 0, 0, {0x1FFF, 0x1FFF, 5, 5, 16, 16, 2}},
        {"YUY2 720 to 360", OVF_YUY2, 0x8000, 0, 0, {0x2000, 0x1000, 1, 1, 1, 1, 4}},
        {"YUY2 wide line at a half", OVF_YUY2, 0x8000, 1, 0, {0x1000, 0x1000, 2, 1, 2, 1, 4}},
        {"YUY2 upscaled", OVF_YUY2, 0x20000, 0, 0, {0x800, 0x400, 1, 1, 1, 1, 4}},
        {"32-bit wide at 1:1", OVF_RGB32, 0x10000, 1, 0, {0x800, 0x400, 2, 3, 2, 4, 4}},
        {"4:2:0 at a third", OVF_YUV420, 0x5555, 0, 0, {0x1800, 0x1800, 2, 1, 2, 1, 4}},
        {"YVU9 at 1:1", OVF_YVU9, 0x10000, 0, 0, {0x1000, 0x400, 1, 1, 1, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so a call that wrote nothing would fail on the increments, which
        // are nonzero in every row.
        HINCSTEP r{};
        Calc_H_INC_STEP_BY(c.format, c.ratio, c.wide1, c.wide2, &r);
        EXPECT_EQ(r.ulIncP1, c.want.ulIncP1);
        EXPECT_EQ(r.ulIncP23, c.want.ulIncP23);
        EXPECT_EQ(r.ulStepCodeP1, c.want.ulStepCodeP1);
        EXPECT_EQ(r.ulStepCodeP23, c.want.ulStepCodeP23);
        EXPECT_EQ(r.ulStepP1, c.want.ulStepP1);
        EXPECT_EQ(r.ulStepP23, c.want.ulStepP23);
        EXPECT_EQ(r.ulTaps, c.want.ulTaps);
        // Whatever row is taken, the scaler never steps further than its limits allow.
        EXPECT_LE(r.ulIncP1, 0x3000u);
        // With 12 fraction bits the two limits are 3.0 luma and 2.0 chroma samples per pixel,
        // counted after the step has thinned the source. The row for 0x400 shows the effect: its
        // increment stops at 0x1FFF and the step at 16.
        EXPECT_LE(r.ulIncP23, 0x2000u);
    }
}

// Both packed formats cross the limit at 1920 bytes, which is 120 octwords: 960 YUY2 pixels of 2
// bytes and 480 RGB32 pixels of 4 bytes still fit, and two pixels more set the flag. A 1024 by 512
// planar line sets a flag in both halves of the result for OVF_YUV420, but only the low one for
// OVF_YUV_D.
TEST(OverlaySteps, LineWidthsInOctwordsSetTheWideFlags) {
    struct Case {
        ULONG format, width, chroma, flags;
    } cases[] = {
        {OVF_YUY2, 960, 480, 0},      {OVF_YUY2, 962, 481, 1},    {OVF_RGB32, 480, 480, 0},
        {OVF_RGB32, 482, 482, 1},     {OVF_YUV420, 960, 480, 0},  {OVF_YUV420, 480, 240, 0},
        {OVF_YUV420, 1024, 512, 0x10001}, {OVF_YVU9, 256, 64, 0}, {OVF_YUV_D, 1024, 512, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ulOVCheckLineWidth(c.format, c.width, c.chroma), c.flags);
    }
    // A format outside the known ones has zero bytes per pixel, and the width check must still
    // return, with no flag set.
    EXPECT_EQ(dOVGetNumBytesPerPixel(0x700), 0u);
    EXPECT_EQ(ulOVCheckLineWidth(0x700, 100, 100), 0u);
}

TEST(OverlaySteps, AccumulatorsStartHalfAStepInAndFloorTowardMinusInfinity) {
    ULONG fraction;
    LONG integer, blank;
    vOVAccumInit(0, 0x10000, 1, 2, FALSE, &fraction, &integer, &blank);
    EXPECT_EQ(fraction, 0u);
    EXPECT_EQ(integer, 0);  // (0 + 0x8000 - 0x8000) >> 16, minus half the two taps, plus 1 for two taps
    EXPECT_EQ(blank, 2);
    vOVAccumInit(10, 0x8000, 2, 4, TRUE, &fraction, &integer, &blank);
    // The fraction is kept in 32nds of a pixel. The whole 10 becomes 320, a multiple of 32 that
    // the mask drops, and 0x4000 >> 11 leaves 8, a quarter pixel.
    EXPECT_EQ(fraction, ((10u << 16) + 0x4000) >> 11 & 0x1F);
    EXPECT_EQ(integer, 10 - 2 + 1);
    // The blank count is the integer start plus the taps, less the source start: 9 + 4 - 10 = 3
    // here, and 0 + 2 - 0 = 2 in the call above.
    EXPECT_EQ(blank, 9 + 4 - 10);
    // Minus 1.5 has to become minus 2. Cutting toward zero would give minus 1 and put starts left
    // of the origin one pixel off.
    EXPECT_EQ(lFloor16(-0x18000), -0x20000);
    EXPECT_EQ(lFloor16(0x18000), 0x10000);
}

TEST(OverlaySteps, ChromaFactorsByFormat) {
    struct Case {
        // h and v are the luma samples that share one chroma sample across and down. Packed UYVY
        // halves chroma across only, hence 2 and 1.
        ULONG format, h, v;
    } cases[] = {{OVF_RGB555, 1, 1}, {OVF_RGB32, 1, 1}, {OVF_YVU9, 4, 4}, {OVF_YUV420, 2, 2}, {OVF_YUV_E, 2, 2}, {OVF_UYVY, 2, 1}};
    for (const Case& c : cases) {
        // Nine is no format's factor, so an output the call left alone can't pass for an answer.
        ULONG h = 9, v = 9;
        vOVGetChromaFactors(c.format, &h, &v);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(v, c.v);
    }
    ULONG h = 9, v = 9;
    vOVGetChromaFactors(0x700, &h, &v);
    EXPECT_EQ(h + v, 18u);  // unknown formats leave them
}

// The tests on this fixture need a started device and read results back from its registers or the
// shown frame, unlike the OverlaySteps ones, which check the arithmetic alone.
class OverlayGeometry : public OverlayFixture {};

// The low four filter bits tell which direction is squeezed more: 3 for height, 12 for width, 0
// for neither. In the first case the width is 64 of the 80 pixels left after decimation, or 0.8,
// against 48 of 240 lines, or 0.2, so height decides.
TEST_F(OverlayGeometry, FilterTapsFollowTheSmallerScale) {
    Surface* s = overlay(yuy2(), 320, 240);
    ASSERT_NE(s, nullptr);
    const RECTL src{0, 0, 320, 240};
    struct Case {
        const char* name;
        RECTL dst;
        ULONG first_tap, last_tap, filter_bits;  // taps 0: a row between the two ends
    } cases[] = {
        // Decimated by four, the filter sees 80 of the 320 pixels: wider than high.
        {"a fifth: the taps of a quarter", {0, 0, 64, 48}, 0x00091007, 0x030D0D03, 3},
        {"1:1: the full-scale taps", {0, 0, 320, 240}, 0x2000, 0x0D13130D, 0},
        {"enlarged: the full-scale taps", {0, 0, 640, 480}, 0x2000, 0x0D13130D, 0},
        {"squeezed in height only", {0, 0, 320, 120}, 0, 0, 3},
        {"squeezed in width only", {0, 0, 200, 240}, 0, 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(show(s, src, c.dst), DD_OK);
        EXPECT_EQ(reg(OV_FILTER_CNTL) & 0xF, c.filter_bits);
        // For scales between the two ends the exact taps are not pinned down; the first one just
        // has to differ from both the full-scale and the quarter set.
        if (!c.first_tap) {
            EXPECT_NE(reg(OV_FILTER_TAP), 0x2000u);
            EXPECT_NE(reg(OV_FILTER_TAP), 0x00091007u);
            continue;
        }
        EXPECT_EQ(reg(OV_FILTER_TAP), c.first_tap);
        EXPECT_EQ(reg(OV_FILTER_TAP + 16), c.last_tap);
    }
    // RGB sources are not filtered.
    Surface* r = overlay(rgb(16, 0xF800, 0x7E0, 0x1F), 64, 64);
    ASSERT_NE(r, nullptr);
    // Only one overlay can be shown at a time, so the YUY2 surface must be hidden first or the
    // show of the RGB one is refused with DDERR_OUTOFCAPS.
    ASSERT_EQ(video_->update_overlay(s, primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
    ASSERT_EQ(show(r, {0, 0, 64, 64}, {0, 0, 64, 64}), DD_OK);
    EXPECT_EQ(reg(OV_FILTER_CNTL) & 0xF, 0xFu);
    // 0x400 is the format code a 5-6-5 surface carries. The 0xC bits are set here although no key
    // was given.
    EXPECT_EQ(reg(OV_SCALE_CNTL) & 0xF0C, 0x40Cu);
}

TEST_F(OverlayGeometry, WideSourcesAreReadAtHalfRateOnTheLaterFamilies) {
    for (ULONG family : {5u, 6u}) {
        SCOPED_TRACE(family);
        pdev()->ulChipFamily = family;
        // 1600 YUY2 pixels are 3200 bytes: above the 1920 where a line counts as wide, yet below
        // the width at which creation is refused.
        Surface* s = overlay(yuy2(), 1600, 16);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(show(s, {0, 0, 1600, 16}, {0, 0, 640, 16}), DD_OK);
        const ULONG half = family == 6 ? 1 : 0;
        // Bits 12 and 4 turn on together, and only for family 6; family 5 reads the same source
        // with both clear.
        EXPECT_EQ(reg(OV_STEP_BY) & 0x1010, half << 12 | half << 4);
        ASSERT_EQ(video_->update_overlay(s, primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
        ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

TEST_F(OverlayGeometry, TheClockShiftWidensTheSourceTheScalerSees) {
    // Set before the overlay is shown, so that the placement computes with a shift of 1: 320
    // source pixels count as 640 against 320 on the screen, a ratio of 0x8000.
    chip_.set_clock_register(8, 1 << 8);
    Surface* s = overlay(yuy2(), 320, 240);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    EXPECT_EQ(ov()->ulEcpShift, 1u);
    // Twice the source width at 1:1 is a half: step 1 with the doubled increment.
    EXPECT_EQ(reg(OV_H_INC) & 0x3FFF, 0x2000u);
}

// Planar sources: the chroma planes where each FourCC keeps them, on the shown frame.
TEST_F(OverlayGeometry, PlanarLayoutsShowTheirOwnChroma) {
    struct Case {
        const char* name;
        DWORD fourcc;
        Format format;
    } cases[] = {
        {"YV12", fcc('Y', 'V', '1', '2'), Format::YV12},
        {"IMC4", fcc('I', 'M', 'C', '4'), Format::IMC4},
        {"YVU9", fcc('Y', 'V', 'U', '9'), Format::YVU9},
    };
    // The source is 128 by 96 and the window exactly twice that, so nearest-sample positions come
    // out without rounding doubt. The nonzero origin also checks the start offset within each
    // plane; 32 and 16 divide by 4, so they fall on whole chroma samples even in YVU9.
    const RECTL src{32, 16, 160, 112}, dst{64, 48, 320, 240};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* s = overlay(fourcc(c.fourcc), 192, 128);
        ASSERT_NE(s, nullptr);
        CH* pch = ch(s);
        // i * 7 alone repeats every 256 bytes, so lines a multiple of 256 apart would be equal; i
        // / 200 makes them drift apart. The cjSize bound keeps the fill inside surfaces smaller
        // than a 4:2:0 layout of this pitch.
        for (ULONG i = 0; i < pch->lPitch * pch->cy * 3 / 2 && i < pch->cjSize; ++i) bits(s)[i] = uint8_t(i * 7 + i / 200);
        ASSERT_EQ(show(s, src, dst), DD_OK);
        next_frame();
        // The span covers the whole allocation, not just pitch times height, because the chroma
        // planes lie outside the luma lines.
        const auto surface = sim::scanout::Surface::contiguous({bits(s), pch->cjSize}, 0, pch->lPitch, c.format, pch->cx, pch->cy);
        const sim::scanout::Frame f = shown();
        size_t wrong = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x) {
                ULONG want = desktop(x, y) & 0xFFFFFF;
                if (x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom) {
                    const LONG sx = src.left + (x - dst.left) * 128 / 256, sy = src.top + (y - dst.top) * 96 / 192;
                    want = sim::scanout::to_rgb(surface, sim::scanout::fetch(surface, sx, sy), {});
                }
                // Mismatches are counted and checked once, since a bad layout could otherwise
                // report up to 307200 pixels one by one.
                wrong += f.at(ULONG(x), ULONG(y)) != want;
            }
        EXPECT_EQ(wrong, 0u);
        ASSERT_EQ(video_->update_overlay(s, primary_, nullptr, nullptr, DDOVER_HIDE), DD_OK);
        ASSERT_EQ(dd_->destroy_surface(s), DD_OK);
    }
}

// The video library drives the overlay through the HIL: its own plane offsets, fields and source.
TEST_F(OverlayGeometry, TheVideoLibrarysFlipsMoveAnOddFieldOneLineDown) {
    Surface* s = overlay(fourcc(fcc('Y', 'V', '1', '2')), 320, 240);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(show(s, {0, 0, 320, 240}, {0, 0, 320, 240}), DD_OK);
    vDdHilSetOverlayOwner(pdev(), 1);
    EXPECT_TRUE(ov()->bLibrary);
    // Plane offsets count from the start of the surface. With a pitch of 384, U is 92160 and V is
    // 115200, 120 lines of half the pitch further on. Both are multiples of 16, so the rounding
    // that turns Y + 5 into Y leaves them unchanged.
    const ULONG P = ch(s)->lPitch, Y = 0, U = P * 240, V = U + P * 120 / 2;
    vDdHilFlipOverlay(pdev(), Y + 5, U, V, DDFLIP_EVEN, 0);
    EXPECT_EQ(ov()->aulLibPlane[0], Y);  // rounded down to 16 bytes
    EXPECT_EQ(ov()->aulLibPlane[1], U);
    vDdHilFlipOverlay(pdev(), Y, U, V, DDFLIP_ODD, 0);
    // An odd field adds the full luma pitch to all three offsets, chroma included.
    EXPECT_EQ(ov()->aulLibPlane[0], Y + P);
    EXPECT_EQ(ov()->aulLibPlane[1], U + P);
    EXPECT_EQ(ov()->aulLibPlane[2], V + P);
    EXPECT_EQ(ov()->dwFlipFlags & (DDFLIP_EVEN | DDFLIP_ODD), DWORD(DDFLIP_ODD));
    // The luma the registers name follows the library's offset.
    EXPECT_EQ(reg(OV_BUF_BASE + 12 * (ov()->iBufferSet ^ 1)) & 0x7FFFFF0,
              (ch(s)->pjLinear - ulAddress(pdev()->pHw->pjVideoMemory) + P) & 0x7FFFFF0);
    // The arguments run left, right, top, bottom, not in RECTL order. The window lies wholly on
    // the screen, so the clipped source equals the one given.
    vDdHilSetOverlaySource(pdev(), 40, 280, 20, 220);
    EXPECT_EQ(ov()->rclSrc.left, 40);
    EXPECT_EQ(ov()->rclSrcClip.bottom, 220);
    vDdHilSetOverlaySource(pdev(), -100, 9999, 0, 240);  // held to the surface
    EXPECT_EQ(ov()->rclSrc.right, 320);
    // Preset to a value the call must overwrite, so the zero below is known to come from the
    // driver.
    ULONG shift = 9;
    EXPECT_TRUE(ulDdHilGetEcpShift(pdev(), &shift));
    EXPECT_EQ(shift, 0u);
    vDdHilSetOverlayOwner(pdev(), 0);
    EXPECT_FALSE(ov()->bLibrary);
}

TEST_F(OverlayGeometry, AnRgbSourceWithItsKeyShowsTheDesktopThroughIt) {
    Surface* s = overlay(rgb(16, 0xF800, 0x7E0, 0x1F), 128, 64);
    ASSERT_NE(s, nullptr);
    CH* pch = ch(s);
    for (ULONG y = 0; y < 64; ++y)
        for (ULONG x = 0; x < 128; ++x) {
            // Every second 16-pixel stripe is pure green, the key. The others hold the low five
            // bits of x in red and y in the low six bits; y stays below 64, so no such pixel can
            // equal 0x07E0 by chance.
            const uint16_t v = (x / 16) % 2 ? 0x07E0 : uint16_t(x << 11 | y);
            std::memcpy(bits(s) + y * pch->lPitch + x * 2, &v, 2);
        }
    DDOVERLAYFX fx{};
    fx.dwSize = sizeof fx;
    fx.dckSrcColorkey = {0x07E0, 0x07E0};
    ASSERT_EQ(show(s, {0, 0, 128, 64}, {200, 300, 328, 364}, DDOVER_KEYSRCOVERRIDE, &fx), DD_OK);
    next_frame();
    // 0x3F is the key's six green bits, 0x07E0 >> 5. Its red and blue are zero and add nothing to
    // the low bound.
    EXPECT_EQ(reg(OV_VID_KEY_LOW), 0x3Fu << 14);
    EXPECT_EQ(reg(OV_VID_KEY_HIGH), 0x3Fu << 14 | 0x01F03C1F);
    const sim::scanout::Frame f = shown();
    const auto surface = sim::scanout::Surface::contiguous({bits(s), pch->cjSize}, 0, pch->lPitch, Format::RGB565, 128, 64);
    for (ULONG x = 200; x < 328; ++x) {
        const uint32_t v = sim::scanout::fetch(surface, LONG(x - 200), 10);
        const ULONG want = v == 0x07E0 ? desktop(LONG(x), 310) & 0xFFFFFF : sim::scanout::to_rgb(surface, v, {});
        EXPECT_EQ(f.at(x, 310), want) << x;
    }
}

TEST_F(OverlayGeometry, AnExtendedDesktopPutsTheOverlayOnTheControllerItsOriginIsOn) {
    // The stacked cases use these same rectangles, so they turn on y alone against the second
    // one's 0 to 480: -5 is above it, 10 is on it, and 480 is already past its exclusive bottom.
    pdev()->rclDesk[0] = {0, 0, 320, 480};
    pdev()->rclDesk[1] = {320, 0, 640, 480};
    struct Case {
        const char* name;
        ULONG status;
        POINTL origin;
        ULONG config, controller;
    } cases[] = {
        {"side by side, left of the second", STAT_SIDE_BY_SIDE | STAT_VIEW0_FIRST, {100, 10}, 1, 0},
        {"side by side, on the second", STAT_SIDE_BY_SIDE | STAT_VIEW0_FIRST, {400, 10}, 1, 1},
        {"side by side, first second", STAT_SIDE_BY_SIDE, {10, 10}, 2, 0},
        {"stacked, above the second", STAT_STACKED | STAT_VIEW0_FIRST, {10, -5}, 3, 0},
        {"stacked, on the second", STAT_STACKED | STAT_VIEW0_FIRST, {10, 10}, 3, 1},
        {"stacked, below the second's bottom", STAT_STACKED, {10, 480}, 4, 0},
        {"not extended", 0, {400, 10}, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces just the three layout bits and keeps the rest of the device's status.
        pdev()->flStatus = (pdev()->flStatus & ~(STAT_SIDE_BY_SIDE | STAT_STACKED | STAT_VIEW0_FIRST)) | c.status;
        RECTL v{1, 2, 3, 4}, p{5, 6, 7, 8};
        // 7 is no controller, so the last case can show that a desktop which is not extended
        // leaves the output, and the rectangle v, as they were.
        ULONG controller = 7;
        GetExtendedDesktopConfig(pdev(), c.origin, &v, &p, &controller);
        EXPECT_EQ(ov()->ulDesktopConfig, c.config);
        EXPECT_EQ(controller, c.controller);
        // The option has to be cleared again as well as set: cases on the second controller are
        // followed by ones on the first.
        EXPECT_EQ((pdev()->flOptions & OPT_OV_SECOND_DESKTOP) != 0, c.controller == 1);
        if (c.config) EXPECT_EQ(v.right, kWidth);
        else EXPECT_EQ(v.right, 3);
    }
    pdev()->flStatus &= ~(STAT_SIDE_BY_SIDE | STAT_STACKED | STAT_VIEW0_FIRST);
}

TEST_F(OverlayGeometry, OnTheSecondControllerTheWindowGoesToItsOwnRegisters) {
    Surface* s = overlay(yuy2(), 64, 64);
    ASSERT_NE(s, nullptr);
    // With this viewport at the origin, positions on the second controller equal desktop ones, so
    // the registers can be compared with the destination directly.
    pdev()->rclDesk[1] = {0, 0, kWidth, kHeight};  // the second controller's viewport from the left edge
    pdev()->flStatus |= STAT_SIDE_BY_SIDE | STAT_VIEW0_FIRST;
    ASSERT_EQ(show(s, {0, 0, 64, 64}, {100, 50, 164, 114}), DD_OK);
    EXPECT_EQ(ov()->iController, 1u);
    EXPECT_TRUE(reg(OV_SCALE_CNTL) & 0x4000);
    EXPECT_EQ(reg(OV_DST2_START), ULONG(50 << 16 | 100));
    // End registers hold the last pixel inside the window, bottom in the high half: 114 - 1 and
    // 164 - 1.
    EXPECT_EQ(reg(OV_DST2_END), ULONG(113 << 16 | 163));
    pdev()->flStatus &= ~(STAT_SIDE_BY_SIDE | STAT_VIEW0_FIRST);
    // The controller is chosen anew on each show, so clearing the layout bits and showing again is
    // enough to bring the window back to the first one.
    ASSERT_EQ(show(s, {0, 0, 64, 64}, {100, 50, 164, 114}), DD_OK);
    EXPECT_FALSE(reg(OV_SCALE_CNTL) & 0x4000);
}

}  // namespace
}  // namespace cordix::testing
