// Device bitmaps, brush realisation and alignment, and the two dithers.
#include <cstring>

#include "fixture.h"

// Checks the driver's bitmap, dither and brush code by calling its entry points directly and
// reading back what they leave in memory. The device bitmap and brush tests first need a started
// display, while the dither tests pass a null device and look just at the returned pattern. Brush
// tests follow the path of a drawing call: a pattern or colour is realised into a BRUSHREC through
// the engine, and two of them then have vAlignBrush shift the 8 x 8 cell to a brush origin.
// Expected values are worked out by hand from small patterns whose pixels can be told apart.
struct DITHERREC {
    ULONG c;
    ULONG iVertex;
};
// Fills prec from its start and returns how many records it wrote; the caller supplies the array,
// and entries past the returned count must not be read.
ULONG ulDitherVertices(ULONG rgb, DITHERREC* prec);

namespace fenwyr::testing {
namespace {

using Brushes = DeviceFixture;

TEST_F(Brushes, DeviceBitmapSizesAndPlatforms) {
    ASSERT_TRUE(start());
    DHPDEV dh = device_->dhpdev();
    EXPECT_EQ(DrvCreateDeviceBitmap(dh, {32, 32}, BMF_32BPP), nullptr);
    // This size would pass, so the refusal comes from the format differing from the screen's.
    EXPECT_EQ(DrvCreateDeviceBitmap(dh, {40, 40}, BMF_16BPP), nullptr);
    // One side over 32 is enough: 33 x 1 is accepted where 32 x 32 was not.
    HBITMAP a = DrvCreateDeviceBitmap(dh, {33, 1}, BMF_32BPP);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(DrvCreateDeviceBitmap(dh, {2048, 2}, BMF_32BPP), nullptr);  // XP platform
    // The width limit is looked up from the platform code on each call, so changing it on the live
    // device lets 2048 through and moves the refusal to 4096.
    pdev()->ulPlatformCode = PLATFORM_2000;
    HBITMAP b = DrvCreateDeviceBitmap(dh, {2048, 2}, BMF_32BPP);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(DrvCreateDeviceBitmap(dh, {4096, 2}, BMF_32BPP), nullptr);
    EXPECT_EQ(plat::gdi::surface_hooks(reinterpret_cast<HSURF>(a)), 0x1579u);
    for (HBITMAP h : {a, b}) {
        SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(h));
        // The driver's handle has to be read while the surface is locked, because the engine
        // surface that holds it is deleted last.
        DHSURF d = pso->dhsurf;
        EngUnlockSurface(pso);
        DrvDeleteDeviceBitmap(d);
        EngDeleteSurface(reinterpret_cast<HSURF>(h));
    }
    device_->disable_surface();
    device_->disable_pdev();
    expect_clean();
}

TEST_F(Brushes, NoDeviceBitmapsWhileSwitchedAway) {
    ASSERT_TRUE(start());
    ASSERT_TRUE(device_->assert_mode(false));
    // 64 x 64 is large enough to be accepted otherwise, so the null result is due to the mode
    // being switched away.
    EXPECT_EQ(DrvCreateDeviceBitmap(device_->dhpdev(), {64, 64}, BMF_32BPP), nullptr);
    ASSERT_TRUE(device_->assert_mode(true));
}

TEST_F(Brushes, MonochromeDither) {
    ULONG aul[8];
    EXPECT_EQ(DrvDitherColor(nullptr, DM_MONOCHROME, 0xFFFFFF, aul), 1u);
    // Each ULONG is one row of the cell, with its eight pixels in the low byte.
    for (ULONG l : aul) EXPECT_EQ(l, 0xFFu);
    DrvDitherColor(nullptr, DM_MONOCHROME, 0, aul);
    for (ULONG l : aul) EXPECT_EQ(l, 0u);
    DrvDitherColor(nullptr, DM_MONOCHROME, 0x808080, aul);
    int n = 0;
    for (ULONG l : aul) n += __builtin_popcount(l);
    // Mid grey sets half of the 64 pixels.
    EXPECT_EQ(n, 32);
    EXPECT_EQ(aul[0] & 0x80, 0x80u);  // threshold 0 is set first
}

TEST_F(Brushes, ColourDitherOfPaletteColoursIsPure) {
    struct Case {
        // Colours have red in the low byte, so 0x0000FF is red and 0x000080 dark red.
        ULONG rgb;
        BYTE index;
    } cases[] = {{0x0000FF, 249}, {0x00FF00, 250}, {0xFF0000, 252}, {0xFFFFFF, 255}, {0x000000, 0}, {0x000080, 1}};
    for (const Case& c : cases) {
        BYTE aj[64];
        DrvDitherColor(nullptr, DM_DEFAULT, c.rgb, reinterpret_cast<ULONG*>(aj));
        for (BYTE j : aj) ASSERT_EQ(j, c.index) << std::hex << c.rgb;
    }
}

TEST_F(Brushes, ColourDitherCountsAddUpToSixtyFour) {
    for (ULONG rgb : {0x123456u, 0x808080u, 0xC0C0C0u, 0x7F00FFu, 0x01FE80u, 0xFFFF00u}) {
        DITHERREC rec[8];
        ULONG c = ulDitherVertices(rgb, rec);
        ULONG sum = 0;
        for (ULONG i = 0; i < c; ++i) sum += rec[i].c;
        // The counts share out the 8 x 8 cell, so they must cover its 64 pixels exactly.
        EXPECT_EQ(sum, 64u) << std::hex << rgb;
    }
    BYTE aj[64];
    DrvDitherColor(nullptr, DM_DEFAULT, 0x808080, reinterpret_cast<ULONG*>(aj));
    int grey = 0;
    for (BYTE j : aj) grey += j == 248;
    EXPECT_EQ(grey, 64);  // (128, 128, 128) is the palette's grey
}

TEST_F(Brushes, RealisedMonochromeBrushAlignsToItsOrigin) {
    ASSERT_TRUE(start());
    plat::gdi::Bitmap pat(8, 8, BMF_1BPP);
    for (LONG y = 0; y < 8; ++y) *pat.row(y) = static_cast<BYTE>(0x80 >> y);
    plat::gdi::Xlate xlo = plat::gdi::Xlate::table({0x000000, 0xFF0000});
    plat::gdi::Brush brush = plat::gdi::Brush::pattern(screen(), pat.so(), xlo.get());
    auto* prb = static_cast<BRUSHREC*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(prb, nullptr);
    EXPECT_EQ(prb->flBrush, static_cast<ULONG>(BR_MONO));
    EXPECT_EQ(prb->ulFore, 0xFF0000u);
    // Realising leaves the brush unaligned; the aligned copy exists once vAlignBrush has run.
    EXPECT_EQ(prb->xOrg, BR_NOT_ALIGNED);
    EXPECT_EQ(prb->ajPattern[2], 0x40);
    POINTL org = {3, 2};
    vAlignBrush(pdev(), screen(), prb, &org, 0);
    EXPECT_EQ(prb->pjAligned[2], 0x10);  // line 0 (0x80) rotated right by 3
    // Down: (7 + 2) mod 8 = 1. Across: 0x01 wraps to 0x80, then moves to 0x40 and 0x20.
    EXPECT_EQ(prb->pjAligned[1], 0x20);  // line 7 (0x01) lands in line 1
}

TEST_F(Brushes, ColourPatternsRotateByPixels) {
    ASSERT_TRUE(start());
    plat::gdi::Bitmap pat(8, 8, BMF_32BPP);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) reinterpret_cast<ULONG*>(pat.row(y))[x] = static_cast<ULONG>(y * 8 + x);
    plat::gdi::Brush brush = plat::gdi::Brush::pattern(screen(), pat.so());
    auto* prb = static_cast<BRUSHREC*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(prb, nullptr);
    POINTL org = {2, 1};
    vAlignBrush(pdev(), screen(), prb, &org, 0);
    auto* aligned = reinterpret_cast<ULONG*>(prb->pjAligned);
    // Each pixel holds y * 8 + x, so its value names its source; column 0 comes from (0 - 2) mod 8
    // = 6.
    EXPECT_EQ(aligned[1 * 8 + 0], 6u);  // line 0's last two pixels come first
    EXPECT_EQ(aligned[1 * 8 + 2], 0u);
    EXPECT_EQ(aligned[0 * 8 + 2], 56u);  // line 7 lands in line 0
}

TEST_F(Brushes, DitheredBrushAndNoBrushWithoutTheCache) {
    ASSERT_TRUE(start(640, 480, 8));
    plat::gdi::Brush brush = plat::gdi::Brush::dithered(screen(), 0x0000FF);
    auto* prb = static_cast<BRUSHREC*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(prb, nullptr);
    EXPECT_EQ(prb->ajPattern[0], 249);
    EXPECT_EQ(prb->ajPattern[63], 249);
    pdev()->flStatus &= ~STAT_PATTERN_CACHE;
    // A second brush is needed because the first already carries its realisation and would not be
    // realised again.
    plat::gdi::Brush other = plat::gdi::Brush::dithered(screen(), 0x00FF00);
    EXPECT_EQ(BRUSHOBJ_pvGetRbrush(other.get()), nullptr);
}

TEST_F(Brushes, FourBitPatternsOnTheEightBitDevice) {
    ASSERT_TRUE(start(640, 480, 8));
    plat::gdi::Bitmap pat(8, 8, BMF_4BPP);
    // The high nibble is the left pixel, so each line alternates indices 1 and 2.
    for (LONG y = 0; y < 8; ++y) std::memset(pat.row(y), 0x12, 4);
    std::vector<ULONG> table(16);
    // Entries exceed a byte on purpose: entry 2 is 0x106, and its pixel must become 6.
    for (ULONG i = 0; i < 16; ++i) table[i] = 0x100 + i * 3;
    plat::gdi::Xlate xlo = plat::gdi::Xlate::table(table);
    plat::gdi::Brush brush = plat::gdi::Brush::pattern(screen(), pat.so(), xlo.get());
    auto* prb = static_cast<BRUSHREC*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(prb, nullptr);
    EXPECT_EQ(prb->ajPattern[0], 3);  // low byte of entry 1
    EXPECT_EQ(prb->ajPattern[1], 6);
}

TEST_F(Brushes, OtherFormatsAreConvertedByTheEngine) {
    ASSERT_TRUE(start(1024, 768, 32));
    plat::gdi::Bitmap pat(8, 8, BMF_24BPP);
    // Equal bytes make the result independent of channel order.
    for (LONG y = 0; y < 8; ++y) std::memset(pat.row(y), 0x40, 24);
    plat::gdi::Brush brush = plat::gdi::Brush::pattern(screen(), pat.so());
    auto* prb = static_cast<BRUSHREC*>(BRUSHOBJ_pvGetRbrush(brush.get()));
    ASSERT_NE(prb, nullptr);
    ULONG v;
    std::memcpy(&v, prb->ajPattern + 4 * 63, 4);
    // The top byte has no source in a 24-bit pixel, so it is left out of the check.
    EXPECT_EQ(v & 0xFFFFFF, 0x404040u);
    EXPECT_EQ(pdev()->psoFrameBuffer->pvScan0, pdev()->pjPrimary);  // the scratch use is undone
}

}  // namespace
}  // namespace fenwyr::testing
