// Blits, patterns and brushes: each case drawn by the chip model from the driver's register writes
// and by the engine's renderer on a copy of the same screen, compared pixel for pixel; and the calls
// handed to the engine.
#include <cstring>
#include <functional>

#include "fixture.h"
#include "plat/testing/probes.h"

namespace lomvex::testing {
namespace {

using plat::gdi::Bitmap;
using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Xlate;

using Blits = PixelFixture;

struct Depth {
    ULONG cx, cy, bpp;
};
// Starts the device in the parameter's mode before each test body, so every TEST_P below runs once
// for each Depth in the list at its instantiation.
class DepthBlits : public Blits, public ::testing::WithParamInterface<Depth> {
protected:
    void SetUp() override {
        Blits::SetUp();
        begin(GetParam().cx, GetParam().cy, GetParam().bpp);
    }
};

TEST_P(DepthBlits, FillsAndRopsWithoutSource) {
    // None of these depends on a source: pattern, pattern XOR destination, inverted pattern,
    // inverted destination, black, white, and pattern AND destination. Both bytes of each ROP4 are
    // equal, so no mask is needed either.
    for (ROP4 rop : {0xF0F0u, 0x5A5Au, 0x0F0Fu, 0x5555u, 0x0000u, 0xFFFFu, 0xA0A0u}) {
        SCOPED_TRACE(rop);
        Brush b = Brush::solid(color(200, 60, 30));
        // The lambda runs for the driver and for the engine, with drv choosing which; the two
        // pictures must agree.
        both([&](SURFOBJ* d, bool drv) { return blt(drv, d, nullptr, nullptr, nullptr, {10, 20, 210, 70}, nullptr, b.get(), rop); });
    }
    // Had the driver handed the blit to EngBitBlt, the pictures would agree without proving
    // anything about its register writes.
    EXPECT_FALSE(punted("EngBitBlt"));
}

TEST_P(DepthBlits, ScreenToScreenInEveryDirection) {
    // Against the destination corner (110,105) these sources lie up-left, down-right, down-left
    // and up-right, which covers the four combinations of copy direction. All of them overlap the
    // 100 by 80 destination.
    for (POINTL src : {POINTL{100, 100}, POINTL{120, 110}, POINTL{90, 130}, POINTL{130, 80}}) {
        // Packs the point into one number for the failure message: (120,110) shows as 120110.
        SCOPED_TRACE(src.x * 1000 + src.y);
        // Copy, XOR and AND. The last two also read the destination, so a pixel drawn twice or in
        // the wrong order shows.
        for (ROP4 rop : {0xCCCCu, 0x6666u, 0x8888u}) {
            both([&](SURFOBJ* d, bool drv) { return blt(drv, d, d, nullptr, nullptr, {110, 105, 210, 185}, &src, nullptr, rop); });
        }
    }
    EXPECT_FALSE(punted("EngBitBlt"));
}

TEST_P(DepthBlits, MonochromeAndColourBrushesAtOffsetOrigins) {
    Bitmap hatch(8, 8, BMF_1BPP);
    // The cast keeps the low byte, giving eight different rows: 0x83 for y = 0, 0x46 for y = 1,
    // 0x81 for y = 7. A pattern shifted by a row can't pass for the right one.
    for (LONG y = 0; y < 8; ++y) *hatch.row(y) = BYTE(0x81 >> y | 0x03 << (y & 7));
    Xlate two = Xlate::table({color(250, 220, 60), color(20, 40, 120)});
    Bitmap check(8, 8, screen()->iBitmapFormat);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            ULONG v = color(x * 30, y * 30, (x ^ y) * 20);
            // Copies only the low bytes that make up one pixel at this depth.
            std::memcpy(check.row(y) + x * pdev()->cjPixel, &v, pdev()->cjPixel);
        }
    // An aligned origin, one shifted differently in x and y, and one with a negative x, which has
    // to wrap to column 6 of the 8-pixel pattern.
    for (POINTL org : {POINTL{0, 0}, POINTL{3, 5}, POINTL{-2, 7}}) {
        SCOPED_TRACE(org.x * 100 + org.y);
        Brush mono = Brush::pattern(screen(), hatch.so(), two.get());
        Brush colour = Brush::pattern(screen(), check.so());
        for (ROP4 rop : {0xF0F0u, 0x5A5Au}) {
            both([&](SURFOBJ* d, bool drv) { return blt(drv, d, nullptr, nullptr, nullptr, {13, 7, 77, 61}, nullptr, mono.get(), rop, &org); });
            both([&](SURFOBJ* d, bool drv) { return blt(drv, d, nullptr, nullptr, nullptr, {21, 9, 90, 40}, nullptr, colour.get(), rop, &org); });
        }
    }
    EXPECT_FALSE(punted("EngBitBlt"));
}

TEST_P(DepthBlits, SourceWithPattern) {
    // The 100 by 40 source at (300,200) lies clear of the destination, so overlap plays no part
    // here.
    POINTL src = {300, 200};
    Brush solid = Brush::solid(color(10, 200, 90));
    Bitmap hatch(8, 8, BMF_1BPP);
    // Rows run 0xF0, 0x78, 0x3C, 0x1E and repeat, a diagonal that shows shifts in either
    // direction.
    for (LONG y = 0; y < 8; ++y) *hatch.row(y) = BYTE(0xF0 >> (y & 3));
    Xlate two = Xlate::table({color(0, 0, 0), color(255, 255, 255)});
    Brush mono = Brush::pattern(screen(), hatch.so(), two.get());
    for (BRUSHOBJ* pbo : {solid.get(), mono.get()})
        for (ROP4 rop : {0xB8B8u, 0xE2E2u, 0x6A6Au})
            both([&](SURFOBJ* d, bool drv) { return blt(drv, d, d, nullptr, nullptr, {40, 50, 140, 90}, &src, pbo, rop); });
    EXPECT_FALSE(punted("EngBitBlt"));
}

TEST_P(DepthBlits, SystemMemorySourcesThroughTheRing) {
    ULONG f = screen()->iBitmapFormat, cj = pdev()->cjPixel;
    Bitmap same(300, 40, f);
    for (LONG y = 0; y < 40; ++y)
        for (LONG x = 0; x < 300 * LONG(cj); ++x) same.row(y)[x] = BYTE(x * 3 + y * 11);
    // Starting at row 3 and taking 37 rows, the blit ends exactly at the bitmap's last row, 40
    // being the exclusive bound.
    POINTL at = {5, 3};
    for (ROP4 rop : {0xCCCCu, 0x6666u, 0x3333u})
        both([&](SURFOBJ* d, bool drv) { return blt(drv, d, same.so(), nullptr, nullptr, {30, 40, 300, 77}, &at, nullptr, rop); });
    Bitmap mono(200, 30, BMF_1BPP);
    for (LONG y = 0; y < 30; ++y)
        for (LONG x = 0; x < 25; ++x) mono.row(y)[x] = BYTE(x * 37 + y * 5);
    Xlate ink = Xlate::table({color(250, 250, 250), color(10, 20, 200)});
    // x = 13 begins 5 bits into a byte, so the worker starts 5 pixels early and relies on the
    // clip. For the 130-pixel rectangle it sends 135 pixels, 17 bytes a row.
    POINTL m = {13, 2};
    for (ROP4 rop : {0xCCCCu, 0x6666u})
        both([&](SURFOBJ* d, bool drv) { return blt(drv, d, mono.so(), nullptr, ink.get(), {50, 300, 180, 325}, &m, nullptr, rop); });
    Brush solid = Brush::solid(color(255, 0, 0));
    // Pattern registers and a ring source in the same blit.
    both([&](SURFOBJ* d, bool drv) { return blt(drv, d, mono.so(), nullptr, ink.get(), {50, 300, 180, 325}, &m, solid.get(), 0xB8B8); });
    std::vector<ULONG> pal16(16), pal256(256);
    for (ULONG i = 0; i < 16; ++i) pal16[i] = color(i * 16, 255 - i * 16, i * 8);
    for (ULONG i = 0; i < 256; ++i) pal256[i] = color(i, (i * 3) & 0xFF, 255 - i);
    Xlate x16 = Xlate::table(pal16), x256 = Xlate::table(pal256);
    Bitmap four(64, 20, BMF_4BPP), eight(64, 20, BMF_8BPP);
    for (LONG y = 0; y < 20; ++y)
        for (LONG x = 0; x < 64; ++x) {
            // Each byte is written twice and the value from the odd x stays. In row 1, byte 1 ends
            // as 3 * 17 + 1 = 0x34, whose unequal nibbles would expose a swapped order.
            four.row(y)[x / 2] = BYTE(x * 17 + y);
            eight.row(y)[x] = BYTE(x * 5 + y * 9);
        }
    // An odd and an even start, because a 4bpp row beginning in the low nibble needs an extra
    // pixel expanded and skipped.
    for (POINTL p4 : {POINTL{3, 1}, POINTL{4, 0}}) {
        both([&](SURFOBJ* d, bool drv) { return blt(drv, d, four.so(), nullptr, x16.get(), {400, 10, 450, 25}, &p4, nullptr, 0xCCCC); });
        both([&](SURFOBJ* d, bool drv) { return blt(drv, d, eight.so(), nullptr, x256.get(), {400, 40, 450, 55}, &p4, nullptr, 0x6666); });
    }
    EXPECT_FALSE(punted("EngBitBlt"));
}

TEST_P(DepthBlits, ComplexClipAndCopyBits) {
    // Three rectangles stacked in y without overlapping, each with different left and right edges.
    Clip round = Clip::complex({{60, 30, 200, 60}, {40, 60, 220, 140}, {100, 140, 120, 170}});
    Brush b = Brush::solid(color(30, 30, 220));
    both([&](SURFOBJ* d, bool drv) { return blt(drv, d, nullptr, round.get(), nullptr, {40, 30, 220, 170}, nullptr, b.get(), 0xF0F0); });
    // The picture moves 2 right and 10 down, so the clip rectangles must be drawn from the bottom
    // up. Drawn first, the middle one would overwrite rows 130 to 140, which the lowest one still
    // has to read.
    POINTL up = {38, 20};
    both([&](SURFOBJ* d, bool drv) { return blt(drv, d, d, round.get(), nullptr, {40, 30, 220, 170}, &up, nullptr, 0xCCCC); });
    // The clip is smaller than the rectangle, so the source must shift with it: destination
    // (50,50) reads from (55,70).
    Clip rect = Clip::rect({50, 50, 90, 90});
    POINTL down = {45, 60};
    both([&](SURFOBJ* d, bool drv) {
        RECTL r = {40, 40, 120, 120};
        return (drv ? DrvCopyBits : EngCopyBits)(d, d, rect.get(), nullptr, &r, &down);
    });
    Bitmap sys(100, 100, screen()->iBitmapFormat);
    // Each row is one repeated byte, the low 8 bits of y * 3, so a row fetched from the wrong
    // place is visible.
    for (LONG y = 0; y < 100; ++y) std::memset(sys.row(y), int(y * 3), 100 * pdev()->cjPixel);
    POINTL zero = {0, 0};
    both([&](SURFOBJ* d, bool drv) {
        RECTL r = {60, 60, 160, 140};
        return (drv ? DrvCopyBits : EngCopyBits)(d, sys.so(), round.get(), nullptr, &r, &zero);
    });
    // Both entry points are checked, since a copy could be handed back through either.
    EXPECT_FALSE(punted("EngBitBlt"));
    EXPECT_FALSE(punted("EngCopyBits"));
}

INSTANTIATE_TEST_SUITE_P(Depths, DepthBlits,
                         ::testing::Values(Depth{1024, 768, 32}, Depth{800, 600, 16}, Depth{640, 480, 8}),
                         [](const auto& info) { return std::to_string(info.param.bpp) + "bpp"; });

TEST_F(Blits, WhatTheEngineDrawsGoesBackToIt) {
    begin(1024, 768, 32);
    Brush b = Brush::solid(0x00FF00);
    // The ROP4 used with this mask has unequal halves: 0xF0 paints the pattern where a mask bit is
    // 1 and 0xAA leaves the destination where it is 0.
    Bitmap mask(64, 64, BMF_1BPP);
    POINTL pt = {0, 0};
    RECTL r = {5, 5, 40, 40};
    // A masked ROP4, a source of another format without translation, a 16-bit source with one.
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, mask.so(), nullptr, nullptr, &r, nullptr, &pt, b.get(), nullptr, 0xAAF0));
    EXPECT_TRUE(engine_called("EngBitBlt"));
    // Clears the record, so that the next expectation can't be met by the previous call.
    plat::gdi::clear_engine_calls();
    Bitmap other(64, 64, BMF_16BPP);
    ASSERT_TRUE(DrvBitBlt(screen(), other.so(), nullptr, nullptr, nullptr, &r, &pt, nullptr, nullptr, nullptr, 0xCCCC));
    EXPECT_TRUE(engine_called("EngBitBlt"));
    plat::gdi::clear_engine_calls();
    // One entry for each possible 16-bit pixel value.
    Xlate x = Xlate::table(std::vector<ULONG>(65536, 7));
    ASSERT_TRUE(DrvCopyBits(screen(), other.so(), nullptr, x.get(), &r, &pt));
    EXPECT_TRUE(engine_called("EngCopyBits"));
    // The chip model must have seen no operation from any of the three calls.
    EXPECT_TRUE(engine().ops().empty());
}

TEST_F(Blits, RegisterWordsOfAFillAndAnOverlappingCopy) {
    begin(1024, 768, 32);
    Brush b = Brush::solid(0x123456);
    RECTL r = {10, 20, 110, 70};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    ASSERT_EQ(engine().ops().size(), 1u);
    const sim::orvane::Op2D& f = engine().ops()[0];
    // 0x30000 is the two increment bits together; a solid brush adds no pattern bit.
    EXPECT_EQ(f.command, 0xF0u << 8 | 0x30000u);
    EXPECT_EQ(f.dst_xy, 10u << 16 | 20u);
    EXPECT_EQ(f.size, 50u << 16 | 100u);
    // The vertical limit of 768 sits above the pitch of 1024 pixels of 4 bytes.
    EXPECT_EQ(f.dst_pitch, 768u << 16 | 4096u);
    // Drops the fill, so that index 0 below is the copy.
    engine().clear_ops();
    // One pixel down and to the right: right to left, bottom to top, from the last row and column.
    POINTL src = {100, 100};
    RECTL d = {101, 101, 201, 151};
    ASSERT_TRUE(DrvBitBlt(screen(), screen(), nullptr, nullptr, nullptr, &d, &src, nullptr, nullptr, nullptr, 0xCCCC));
    const sim::orvane::Op2D& c = engine().ops()[0];
    EXPECT_EQ(c.command, 0xCC00u);
    EXPECT_EQ(c.src_xy, 199u << 16 | 149u);
    EXPECT_EQ(c.dst_xy, 200u << 16 | 150u);
}

TEST_F(Blits, OneBitSourceStartsAtItsByteWithTheClipOnTheRectangle) {
    begin(1024, 768, 32);
    Bitmap mono(64, 8, BMF_1BPP);
    Xlate ink = Xlate::table({0, 0xFFFFFF});
    POINTL at = {13, 0};
    RECTL r = {100, 10, 120, 18};
    ASSERT_TRUE(DrvBitBlt(screen(), mono.so(), nullptr, nullptr, ink.get(), &r, &at, nullptr, nullptr, nullptr, 0xCCCC));
    const sim::orvane::Op2D& op = engine().ops().at(0);
    // Beyond the copy rop and the increment bits in 0x30000, the rest is the clip, ring and
    // monochrome source flags.
    EXPECT_EQ(op.command, 0xCC00u | 0x70012u);
    // 13 & 7 is 5, and 100 - 5 is 95; the width then runs from 95 to 120.
    EXPECT_EQ(op.dst_xy >> 16, 95u);              // five pixels left of the rectangle
    EXPECT_EQ(op.size & 0xFFFF, 25u);
    EXPECT_EQ(op.src_pitch & 0xFFFF, 4u);         // (25 + 7) / 8 bytes a row
}

TEST_F(Blits, DitheredBrushAndDitherColor) {
    begin(1024, 768, 32);
    Brush d = Brush::dithered(screen(), 0x4080C0);
    both([&](SURFOBJ* s, bool drv) { return blt(drv, s, nullptr, nullptr, nullptr, {0, 0, 64, 64}, nullptr, d.get(), 0xF0F0); });
    ULONG pul[64] = {};
    EXPECT_EQ(DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, 0xFFFFFF, pul), (ULONG)DCR_DRIVER);
    // In monochrome mode each ULONG holds one row, its eight pixels in the low byte.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pul[y], 0xFFu);
    DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, 0, pul);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pul[y], 0u);
    // A grey of luminance 64 sets the 16 positions of lowest threshold: every other one of every other row.
    DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, 0x3F3F3F, pul);
    // 0xAA has four bits set, and the four even rows together make the 16.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(pul[y], y % 2 ? 0u : 0xAAu) << y;
    struct {
        ULONG rgb;
        BYTE index;
    } cases[] = {{0x0000FF, 0xF9}, {0x000080, 1}, {0x000000, 0}, {0xFFFFFF, 0xFF}};
    // The colours are COLORREFs with red in the low byte, so 0x0000FF is pure red. With DM_DEFAULT
    // the output is one palette index per byte, and all 64 must be equal because these colours
    // need no mixing.
    for (auto c : cases) {
        BYTE idx[64] = {};
        DrvDitherColor(device_->dhpdev(), DM_DEFAULT, c.rgb, reinterpret_cast<ULONG*>(idx));
        for (BYTE i : idx) EXPECT_EQ(i, c.index) << std::hex << c.rgb;
    }
}

// Calls the engine never makes come through its contract refused or normalised, each on a fresh
// device, with nothing for the chip to fault on.
using EngineContract = DeviceFixture;
TEST_F(EngineContract, RefusesOrNormalisesTheCallsItNeverMakes) {
    // Restarting and reading faults are passed as callbacks, so the probe code can run them around
    // each probe.
    plat::testing::send_every_probe(driver_, kDriver, device_, [this] { return start(); }, [this] { return engine().faults(); });
}

}  // namespace
}  // namespace lomvex::testing
