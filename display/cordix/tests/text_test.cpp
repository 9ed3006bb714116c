// Text: the state and character packets, the glyph cache filling, growing and re-used, the opaque
// rectangle, clipping, and the calls the chip leaves to the engine.
#include "fixture.h"

#include "cordix/draw/text.h"

namespace cordix::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;

class Text : public DrawingFixture {
protected:
    // A glyph of w x h with one inked block at (x0, y0)-(x1, y1).
    static std::vector<BYTE> block(LONG w, LONG h, LONG x0, LONG y0, LONG x1, LONG y1) {
        LONG cj = (w + 7) / 8;
        std::vector<BYTE> rows(size_t(cj * h));
        for (LONG y = y0; y < y1; ++y)
            for (LONG x = x0; x < x1; ++x) rows[size_t(y * cj + x / 8)] |= BYTE(0x80 >> (x % 8));
        return rows;
    }
    BOOL draw(plat::gdi::Text& t, CLIPOBJ* pco = nullptr, RECTL* opaque = nullptr) {
        return DrvTextOut(screen(), t.get(), t.font(), pco, nullptr, opaque, fore_.get(), back_.get(), nullptr, 0x0D0D);
    }
    GLYPHCACHE* cache(plat::gdi::Text& t) { return static_cast<GLYPHCACHE*>(t.font()->pvConsumer); }
    void TearDown() override {
        for (plat::gdi::Text* t : fonts_) device_->destroy_font(t->font());
        DrawingFixture::TearDown();
    }
    plat::gdi::Text& font() { return *fonts_.emplace_back(new plat::gdi::Text); }
    Brush fore_ = Brush::solid(0x00FF8000), back_ = Brush::solid(0x00000040);
    std::vector<plat::gdi::Text*> fonts_;
    ~Text() override {
        for (plat::gdi::Text* t : fonts_) delete t;
    }
};

TEST_F(Text, GlyphsAreTrimmedPackedAndCachedOnFirstUse) {
    plat::gdi::Text& t = font();
    // 12 x 10 with ink in columns 2-4 of rows 3-5; a blank space; the first glyph again.
    t.glyph(0x141, {100, 50}, {12, 10}, block(12, 10, 2, 3, 5, 6), {1, -8});
    t.glyph(0x20, {114, 50}, {6, 10}, std::vector<BYTE>(10));
    t.glyph(0x141, {122, 50}, {12, 10}, block(12, 10, 2, 3, 5, 6), {1, -8});
    ASSERT_TRUE(draw(t));
    auto state = drawn(0x94);
    ASSERT_EQ(state.size(), 1u);
    EXPECT_EQ(state[0].body, (std::vector<uint32_t>{((pdev()->ulGuiMasterDefault & 0xF8FFDFFF) | 0x03CC100A), screen_ch()->ulPitchOffset,
                                                    0, 0x1FFF1FFF, 0x00FF8000, 0}));
    auto glyphs = drawn(0x19);
    ASSERT_EQ(glyphs.size(), 2u);  // the space sends nothing
    // At the origin plus the inked corner; 3 x 3 bits packed into one dword, the first bit the top.
    EXPECT_EQ(glyphs[0].body, (std::vector<uint32_t>{uint32_t(50 - 8 + 3) << 16 | (100 + 1 + 2), 3u << 16 | 3, 0x0080FFFF & 0x0080FF}));
    EXPECT_EQ(glyphs[1].body[0], uint32_t(45) << 16 | 125);
    GLYPHCACHE* pgc = cache(t);
    ASSERT_NE(pgc, nullptr);
    CACHEDGLYPH* pcg = pgc->apBucket[0x41];
    EXPECT_EQ(pcg->hg, 0x141u);
    EXPECT_EQ(pcg->pNext->hg, 0xFFFFFFFFu);  // one entry, then the end marker
    EXPECT_EQ(pgc->apBucket[0x20]->cx, 0);

    // The second time nothing is cached again.
    BYTE* pjFree = pgc->pjFree;
    ASSERT_TRUE(draw(t));
    EXPECT_EQ(pgc->pjFree, pjFree);
    EXPECT_EQ(drawn(0x19).size(), 4u);
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(Text, TheCacheGrowsByBlocksAndBucketsStaySorted) {
    plat::gdi::Text& t = font();
    // 60 x 60 glyphs: 113 dwords of bits, 488 bytes a node: 16 to a block.
    for (ULONG i = 0; i < 40; ++i) t.glyph(0x300 - 0x100 * (i % 3) + i / 3 * 0x10000, {LONG(i) * 20, 60}, {60, 60}, block(60, 60, 0, 0, 60, 60));
    t.all_at_once(true);
    ASSERT_TRUE(draw(t));
    GLYPHCACHE* pgc = cache(t);
    ULONG blocks = 0;
    for (BYTE* pj = pgc->pBlocks; pj; pj = *reinterpret_cast<BYTE**>(pj)) ++blocks;
    EXPECT_EQ(blocks, 3u);
    ULONG n = 0;
    for (CACHEDGLYPH* p = pgc->apBucket[0]; p->hg != 0xFFFFFFFF; p = p->pNext, ++n) EXPECT_LT(p->hg, p->pNext->hg);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(drawn(0x19).size(), 40u);
    EXPECT_TRUE(chip_.faults().empty());
    device_->destroy_font(t.font());
    EXPECT_EQ(t.font()->pvConsumer, nullptr);
    EXPECT_TRUE(printed("DrvDestroyFont - freeing cached font "));
}

TEST_F(Text, LargeFontsAndFailuresGoUncachedAndTheEndMarkerDrawsNothing) {
    plat::gdi::Text& big = font();
    big.glyph(1, {10, 100}, {65, 8}, block(65, 8, 0, 0, 65, 8));
    ASSERT_TRUE(draw(big));
    EXPECT_EQ(cache(big), nullptr);
    auto k = drawn(0x1E);
    ASSERT_EQ(k.size(), 1u);  // the uncached worker's clip
    EXPECT_EQ(k[0].body, (std::vector<uint32_t>{0, 8191u << 16 | 8191}));
    auto g = drawn(0x19);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].body[1], 8u << 16 | 72);  // the width in whole bytes
    EXPECT_EQ(g[0].body.size(), 2 + (9 * 8 + 3) / 4u);
    EXPECT_EQ(drawn(0x94)[0].body[0] & 0x7000000, 0x4000000u);

    chip_.clear_packets(0);
    plat::gdi::Text& small = font();
    small.glyph(2, {10, 20}, {64, 8}, block(64, 8, 0, 0, 64, 8));
    ASSERT_TRUE(draw(small));
    EXPECT_NE(cache(small), nullptr);  // 64 is still cached

    plat::gdi::Text& tall = font();
    tall.glyph(3, {10, 20}, {8, 65}, block(8, 65, 0, 0, 8, 65));
    ASSERT_TRUE(draw(tall));
    EXPECT_EQ(cache(tall), nullptr);  // a background 65 high

    plat::gdi::Text& marker = font();
    marker.glyph(0xFFFFFFFF, {10, 20}, {8, 8}, block(8, 8, 0, 0, 8, 8));
    chip_.clear_packets(0);
    ASSERT_TRUE(draw(marker));
    EXPECT_TRUE(drawn(0x19).empty());

    // No cache: uncached; no block: that glyph from its bitmap.
    plat::gdi::Text& failing = font();
    failing.glyph(4, {10, 20}, {8, 8}, block(8, 8, 1, 1, 7, 7));
    plat::nt::pool_fail_nth(1);
    ASSERT_TRUE(draw(failing));
    EXPECT_EQ(cache(failing), nullptr);
    plat::gdi::Text& failing2 = font();
    failing2.glyph(5, {10, 20}, {8, 8}, block(8, 8, 1, 1, 7, 7));
    chip_.clear_packets(0);
    plat::nt::pool_fail_nth(2);
    ASSERT_TRUE(draw(failing2));
    EXPECT_NE(cache(failing2), nullptr);
    EXPECT_TRUE(printed("vPM4DrawText - failed to cache glyph"));
    EXPECT_EQ(drawn(0x19)[0].body[1], 8u << 16 | 8);  // the whole bitmap
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(Text, ClippedTextSendsAClipOnlyBeforeAGlyphItMeetsAndOpaqueRectanglesArePaints) {
    plat::gdi::Text& t = font();
    t.glyph(7, {10, 20}, {8, 8}, block(8, 8, 0, 0, 8, 8), {0, 0});
    t.glyph(8, {300, 20}, {8, 8}, block(8, 8, 0, 0, 8, 8), {0, 0});
    Clip c = Clip::complex({{0, 0, 50, 50}, {100, 100, 150, 150}, {290, 0, 320, 40}});
    RECTL opaque = {0, 10, 400, 40};
    ASSERT_TRUE(draw(t, c.get(), &opaque));
    auto clips = drawn(0x1E);
    ASSERT_EQ(clips.size(), 2u);  // the middle rectangle gets no glyph
    EXPECT_EQ(drawn(0x19).size(), 2u);
    auto paints = drawn(0x9A);
    ASSERT_EQ(paints.size(), 1u);
    ULONG ctl = (pdev()->ulGuiMasterDefault & ~0x20u) | 0xF00000;
    EXPECT_EQ(paints[0].body, (std::vector<uint32_t>{ctl, 0x40, 0u << 16 | 10, 50u << 16 | 30, 290u << 16 | 10, 30u << 16 | 30}));

    // Switched off or rotated: the engine draws it on the screen's memory.
    pdev()->flCaps |= CAPS_NO_TEXT;
    ASSERT_TRUE(draw(t, nullptr, &opaque));
    ASSERT_EQ(engine("EngTextOut"), 1u);
    const auto& call = plat::gdi::engine_calls()[0];
    EXPECT_EQ(call.target, pdev()->psoPunt);
    EXPECT_EQ(call.string, t.get());
    EXPECT_EQ(call.font, t.font());
    EXPECT_EQ(call.opaque_rect->right, 400);
    EXPECT_EQ(call.opaque_brush, back_.get());
    EXPECT_TRUE(printed("DrvTextOut - punted to EngTextOut"));
}

}  // namespace
}  // namespace cordix::testing
