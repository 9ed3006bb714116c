// Text: the words of a glyph, what goes to the engine (large glyphs, a glyph left of the screen,
// text on an evicted bitmap), and a pixel table of strings the chip draws against the engine's
// renderer on the same picture, at every depth, opaque or not, under every kind of clip.
#include <cstring>

#include "fixture.h"

namespace fenwyr::testing {
namespace {

constexpr MIX kCopyPen = 0x0D0D;

// A glyph image of w x h whose bits show any shift of a row or a column.
std::vector<BYTE> glyph_bits(LONG w, LONG h, int seed) {
    std::vector<BYTE> v(static_cast<size_t>((w + 7) / 8 * h));
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<BYTE>(0x5A ^ (i * 37 + static_cast<size_t>(seed) * 11));
    // Bits past the width stay clear, as the engine's glyphs have them.
    LONG row = (w + 7) / 8;
    for (LONG y = 0; y < h; ++y)
        if (w % 8) v[static_cast<size_t>(y * row + row - 1)] &= static_cast<BYTE>(0xFF << (8 - w % 8));
    return v;
}

// A string of glyphs of varying size and origin from (x, y), `advance` apart (0: each its own width
// plus one).
plat::gdi::Text string_at(LONG x, LONG y, int count, ULONG advance = 0, bool enumerate = false) {
    plat::gdi::Text t;
    for (int i = 0; i < count; ++i) {
        LONG w = advance ? 8 : 5 + (i * 7) % 13, h = advance ? 12 : 9 + (i * 5) % 8;
        POINTL origin = advance ? POINTL{0, -10} : POINTL{(i % 3) - 1, -h + (i % 2)};
        t.glyph(static_cast<HGLYPH>(i + 1), {x, y}, {w, h}, glyph_bits(w, h, i), origin);
        x += advance ? static_cast<LONG>(advance) : w + 1;
    }
    t.all_at_once(!enumerate).batch(3);
    if (advance) t.char_inc(advance);
    return t;
}

using Text = PictureFixture;

TEST_F(Text, GlyphWordsCarryItsOriginAndSizeThenItsBits) {
    begin();
    plat::gdi::Text t;
    std::vector<BYTE> bits = glyph_bits(10, 3, 1);
    t.glyph(1, {100, 50}, {10, 3}, bits, {-2, -3});
    t.all_at_once(true);
    plat::gdi::Brush fore = plat::gdi::Brush::solid(0xFF00FF);
    ASSERT_TRUE(DrvTextOut(screen(), t.get(), t.font(), nullptr, nullptr, nullptr, fore.get(), nullptr, nullptr, kCopyPen));
    std::vector<uint32_t> w = words();
    ASSERT_EQ(w.size(), 4u + 2);  // header, colour, position, glyph word, 6 bytes in two dwords
    EXPECT_EQ(w[0], 0x63CC8260u);
    EXPECT_EQ(w[1], 0xFF00FFu);
    EXPECT_EQ(w[2], 47u << 16 | 100);
    EXPECT_EQ(w[3], 3u << 24 | 10u << 16 | 0xFE);
    uint32_t first;
    std::memcpy(&first, bits.data(), 4);
    EXPECT_EQ(w[4], first);
    ASSERT_TRUE(EngTextOut(ref_->so(), t.get(), t.font(), nullptr, nullptr, nullptr, fore.get(), nullptr, nullptr, kCopyPen));
    EXPECT_EQ(differs(), "");
}

TEST_F(Text, FixedPitchStringsKeepTheFirstGlyphsRow) {
    begin();
    plat::gdi::Text t;
    t.glyph(1, {40, 60}, {8, 8}, glyph_bits(8, 8, 1), {0, -8});
    t.glyph(2, {48, 60}, {8, 6}, glyph_bits(8, 6, 2), {0, -6});
    t.all_at_once(true).char_inc(8);
    plat::gdi::Brush fore = plat::gdi::Brush::solid(0xFFFFFF);
    ASSERT_TRUE(DrvTextOut(screen(), t.get(), t.font(), nullptr, nullptr, nullptr, fore.get(), nullptr, nullptr, kCopyPen));
    std::vector<uint32_t> positions;
    for (auto& c : chip_.commands()) positions.push_back(c.words[2]);
    EXPECT_EQ(positions, (std::vector<uint32_t>{52u << 16 | 40, 52u << 16 | 48}));
}

TEST_F(Text, WhatTheGlyphCommandCannotDrawGoesToTheEngine) {
    begin();
    plat::gdi::Brush fore = plat::gdi::Brush::solid(0x00FF00), back = plat::gdi::Brush::solid(0x000080);
    struct {
        const char* name;
        LONG x, w;
        bool engine;
    } cases[] = {{"at x 0", 0, 16, false}, {"at x -1", -1, 16, true}, {"256 wide", 10, 256, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        chip_.clear_commands();
        plat::gdi::Text t;
        t.glyph(1, {c.x, 100}, {c.w, 4}, glyph_bits(c.w, 4, 3), {0, 0});
        t.all_at_once(true);
        RECTL opaque = {0, 90, 300, 110};
        ASSERT_TRUE(DrvTextOut(screen(), t.get(), t.font(), nullptr, nullptr, &opaque, fore.get(), back.get(), nullptr,
                               kCopyPen));
        // The opaque rectangle is the chip's unless the first glyph is too large.
        bool glyphs = false;
        for (auto& cmd : chip_.commands()) glyphs = glyphs || (cmd.header() >> 24) == 0x63;
        EXPECT_EQ(glyphs, !c.engine && true);
        ASSERT_TRUE(EngTextOut(ref_->so(), t.get(), t.font(), nullptr, nullptr, &opaque, fore.get(), back.get(), nullptr,
                               kCopyPen));
        EXPECT_EQ(differs(), "");
    }
}

TEST_F(Text, TextOnAnEvictedBitmapIsDrawnThereByTheEngine) {
    begin();
    HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), {64, 32}, BMF_32BPP);
    ASSERT_NE(hbm, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    auto* d = reinterpret_cast<DEVSURF*>(so->dhsurf);
    ASSERT_TRUE(bEvictAllDeviceBitmaps(pdev()));
    ASSERT_EQ(d->iKind, static_cast<ULONG>(DS_SYSTEM));
    plat::gdi::Text t = string_at(2, 20, 4);
    plat::gdi::Brush fore = plat::gdi::Brush::solid(0xFFFFFF);
    ASSERT_TRUE(DrvTextOut(so, t.get(), t.font(), nullptr, nullptr, nullptr, fore.get(), nullptr, nullptr, kCopyPen));
    EXPECT_TRUE(words().empty());
    plat::gdi::Bitmap want(64, 32, BMF_32BPP);
    ASSERT_TRUE(EngTextOut(want.so(), t.get(), t.font(), nullptr, nullptr, nullptr, fore.get(), nullptr, nullptr, kCopyPen));
    for (LONG y = 0; y < 32; ++y)
        ASSERT_EQ(std::memcmp(static_cast<BYTE*>(d->pso->pvScan0) + y * d->pso->lDelta, want.row(y), 64 * 4), 0) << y;
    EngUnlockSurface(so);
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(d));
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

// ---- the pixel table

enum class Clip { Trivial, Rect, Complex };

struct TextCase {
    const char* name;
    ULONG bpp;
    POINTL at;
    ULONG advance;
    bool enumerate;
    bool opaque;
    Clip clip;
};

const TextCase kStrings[] = {
    {"proportional 32 bpp", 32, {30, 40}, 0, false, false, Clip::Trivial},
    {"proportional opaque 16 bpp", 16, {30, 40}, 0, false, true, Clip::Trivial},
    {"fixed pitch 8 bpp", 8, {12, 30}, 9, false, true, Clip::Trivial},
    {"enumerated batches", 32, {30, 40}, 0, true, false, Clip::Trivial},
    {"clipped to a rectangle", 32, {30, 40}, 0, false, true, Clip::Rect},
    {"fixed pitch clipped 16 bpp", 16, {20, 40}, 10, false, false, Clip::Rect},
    {"complex clip opaque", 32, {30, 40}, 0, true, true, Clip::Complex},
    {"complex clip 8 bpp", 8, {30, 40}, 0, false, false, Clip::Complex},
    {"left of the screen clipped", 32, {-9, 40}, 0, false, false, Clip::Rect},
    {"above the screen clipped 16 bpp", 16, {30, 4}, 0, false, true, Clip::Rect},
};

class TextTable : public PictureFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextTable, ChipMatchesTheEngine) {
    const TextCase& c = GetParam();
    begin(c.bpp);
    ULONG white = c.bpp == 8 ? 0xFF : c.bpp == 16 ? 0xFFFF : 0xFFFFFF;
    plat::gdi::Brush fore = plat::gdi::Brush::solid(0x00F0E0D0 & white), back = plat::gdi::Brush::solid(0x00102030 & white);
    plat::gdi::Text t = string_at(c.at.x, c.at.y, 20, c.advance, c.enumerate);
    STROBJ* pstro = t.get();
    RECTL opaque = pstro->rclBkGround;
    opaque.left = std::max<LONG>(opaque.left - 3, 0), opaque.top = std::max<LONG>(opaque.top - 2, 0);
    opaque.right += 4, opaque.bottom += 3;
    // Inside the screen: the clips the engine hands over are cut to it.
    plat::gdi::Clip clip = c.clip == Clip::Trivial ? plat::gdi::Clip::trivial()
                           : c.clip == Clip::Rect  ? plat::gdi::Clip::rect({0, 0, 150, 52})
                                                   : plat::gdi::Clip::complex({{0, 0, 60, 36}, {70, 30, 140, 45}, {20, 46, 400, 60}});
    RECTL* prclOpaque = c.opaque ? &opaque : nullptr;
    BRUSHOBJ* pboOpaque = c.opaque ? back.get() : nullptr;
    ASSERT_TRUE(DrvTextOut(screen(), pstro, t.font(), clip.get(), nullptr, prclOpaque, fore.get(), pboOpaque, nullptr,
                           kCopyPen));
    EXPECT_FALSE(words().empty());
    ASSERT_TRUE(EngTextOut(ref_->so(), t.get(), t.font(), clip.get(), nullptr, prclOpaque, fore.get(), pboOpaque, nullptr,
                           kCopyPen));
    EXPECT_EQ(differs(), "");
}

INSTANTIATE_TEST_SUITE_P(Strings, TextTable, ::testing::ValuesIn(kStrings), CaseName());

}  // namespace
}  // namespace fenwyr::testing
