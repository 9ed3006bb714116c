// Text through the font cache, lines through the line unit and filled paths through the scan
// converter, each compared pixel for pixel with the engine's renderer; the cases that go back to it.
#include "fixture.h"

namespace lomvex::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Path;
using plat::gdi::Text;

// The test parameter is the colour depth. A case makes the same call through the Drv and the Eng
// entry point by way of both(), so the lambdas must not depend on which of the two runs.
class Draw : public PixelFixture, public ::testing::WithParamInterface<ULONG> {
protected:
    void SetUp() override {
        PixelFixture::SetUp();
        ULONG bpp = GetParam();
        begin(bpp == 8 ? 640 : 1024, bpp == 8 ? 480 : 768, bpp);
    }
    // A glyph of w x h with a pattern depending on `seed`.
    static std::vector<BYTE> glyph_rows(LONG w, LONG h, int seed) {
        // Rows are padded to whole bytes: a glyph 9 wide and 13 high takes 2 bytes a row, 26 in
        // all.
        std::vector<BYTE> rows(size_t((w + 7) / 8) * h);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = BYTE(0x5A ^ (i * 29 + seed * 7));
        return rows;
    }
    static Text line_of(const char16_t* s, LONG x, LONG y, LONG w = 9, LONG h = 13) {
        Text t;
        // The character code seeds the pattern, so both l's of "Hello" have the same bits, as a
        // cache keyed by glyph expects. Cells are w + 1 apart: from x = 40 with w = 9 they start
        // at 40, 50, 60, 70 and 80.
        for (int i = 0; s[i]; ++i) t.glyph(s[i], {x + i * (w + 1), y}, {w, h}, glyph_rows(w, h, s[i]), {0, -h});
        return t;
    }
    // DrvTextOut and EngTextOut share a signature, so one argument list serves both. Mix 0x0D0D is
    // R2_COPYPEN for foreground and background.
    BOOL text(bool driver, SURFOBJ* d, Text& t, CLIPOBJ* pco, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back) {
        return (driver ? DrvTextOut : EngTextOut)(d, t.get(), t.font(), pco, nullptr, opaque, fore, back, nullptr, 0x0D0D);
    }
};

TEST_P(Draw, TextCachedAndSentWithTheDrawing) {
    Brush ink = Brush::solid(color(250, 250, 40)), paper = Brush::solid(color(20, 20, 90));
    Text cached = line_of(u"Hello", 40, 60);
    RECTL box = {30, 40, 200, 70};
    both([&](SURFOBJ* d, bool drv) { return text(drv, d, cached, nullptr, &box, ink.get(), paper.get()); });
    // Again, now from the cache; then clipped to a rectangle and to a complex region.
    Brush red = Brush::solid(color(255, 0, 0)), green = Brush::solid(color(0, 255, 0));
    // The left edge at 45 cuts through the first glyph, which covers columns 40 to 48; the right
    // edge at 70 falls between the third and the fourth.
    Clip rect = Clip::rect({45, 50, 70, 65});
    both([&](SURFOBJ* d, bool drv) { return text(drv, d, cached, rect.get(), nullptr, red.get(), nullptr); });
    // Columns 60 and 61 belong to neither rectangle, so the third glyph, starting at 60, loses its
    // first two columns.
    Clip complex = Clip::complex({{40, 48, 60, 55}, {62, 52, 100, 62}});
    both([&](SURFOBJ* d, bool drv) { return text(drv, d, cached, complex.get(), nullptr, green.get(), nullptr); });
    // Tall glyphs are not cached; codes above 255 never are; batches through STROBJ_bEnum.
    Text tall = line_of(u"Tg", 300, 200, 16, 70);
    both([&](SURFOBJ* d, bool drv) { return text(drv, d, tall, nullptr, nullptr, ink.get(), nullptr); });
    // Two codes above 255 and a plain A share one string, so both kinds of glyph meet in a single
    // call.
    Text wide = line_of(u"\u0416\u0436A", 100, 300, 24, 20);
    wide.batch(2);
    both([&](SURFOBJ* d, bool drv) { return text(drv, d, wide, nullptr, nullptr, ink.get(), nullptr); });
    // The increment of 9 equals the spacing line_of gives glyphs 8 wide, so the fixed pitch and
    // the stored positions agree.
    Text fixed = line_of(u"mono", 100, 400, 8, 12);
    fixed.char_inc(9).all_at_once(true);
    both([&](SURFOBJ* d, bool drv) { return text(drv, d, fixed, nullptr, nullptr, ink.get(), nullptr); });
    // Equal pixels alone would also result if the driver handed the text to the engine; this shows
    // it drew the text itself.
    EXPECT_FALSE(punted("EngTextOut"));
}

TEST_P(Draw, LinesInEveryOctantAndClipped) {
    Brush pen = Brush::solid(color(255, 255, 255));
    // Some lines appear in both directions, because the last point is not drawn and rounding can
    // depend on the direction.
    struct L {
        LONG x1, y1, x2, y2;
    } lines[] = {{1, 1, 10, 1},     {200, 100, 300, 137}, {300, 137, 200, 100}, {50, 300, 61, 200},
                 {61, 200, 50, 300}, {400, 50, 350, 80},  {10, 400, 60, 450},   {100, 100, 100, 180}};
    for (const L& l : lines)
        for (MIX mix : {0x0D0Du, 0x0707u, 0x0606u}) {
            // 0x0707 (XOR) and 0x0606 (NOT) read the destination, so a pixel drawn twice shows up
            // where a plain copy would hide it.
            both([&](SURFOBJ* d, bool drv) {
                return (drv ? DrvLineTo : EngLineTo)(d, nullptr, pen.get(), l.x1, l.y1, l.x2, l.y2, nullptr, mix);
            });
        }
    // The line enters through the top edge near x = 213 and leaves through the right edge near y =
    // 122. Its pixels must be those of the unclipped line, not of a new line begun at the clip
    // edge.
    Clip rect = Clip::rect({210, 105, 260, 130});
    Brush red = Brush::solid(color(255, 0, 0));
    both([&](SURFOBJ* d, bool drv) {
        return (drv ? DrvLineTo : EngLineTo)(d, rect.get(), red.get(), 200, 100, 300, 137, nullptr, 0x0D0D);
    });
    EXPECT_FALSE(punted("EngLineTo"));
}

TEST_P(Draw, PathFillsRectanglesAndPolygons) {
    Brush fill = Brush::solid(color(200, 90, 10));
    // Path coordinates are in sixteenths of a pixel, so 160 by 80 is 10 by 5 pixels. The chain
    // yields a reference to a temporary; std::move carries the path out before that temporary
    // dies.
    auto rect = [](FIX l, FIX t, FIX r, FIX b) { return std::move(Path().move_to(l, t).line_to(r, t).line_to(r, b).line_to(l, b).close()); };
    // The outline crosses itself and winds twice round the centre: a winding fill covers the
    // centre, an even-odd fill leaves it open.
    auto star = [] {
        Path p;
        p.move_to(16 * 150, 16 * 100).line_to(16 * 210, 16 * 280).line_to(16 * 60, 16 * 170).line_to(16 * 240, 16 * 170)
            .line_to(16 * 90, 16 * 280).close();
        return p;
    };
    // Corners off the pixel grid, such as x = 400 5/16, test the rounding of edges; the second
    // figure makes one path of two separate outlines.
    auto odd = [] {
        Path p;
        p.move_to(16 * 400 + 5, 16 * 50 + 3).line_to(16 * 470 + 11, 16 * 90 + 9).line_to(16 * 420 + 7, 16 * 160 + 1).close();
        p.move_to(16 * 500, 16 * 60).line_to(16 * 560, 16 * 60).line_to(16 * 530, 16 * 120).close();
        return p;
    };
    Brush other = Brush::solid(color(20, 180, 240));
    for (FLONG mode : {0ul, FLONG(FP_WINDINGMODE)}) {
        // The second mode gets its own colour, since the same shapes land on the same pixels and
        // the first fill would otherwise hide gaps in the second.
        BRUSHOBJ* pbo = mode ? other.get() : fill.get();
        Path r = rect(0, 0, 160, 80), s = star(), o = odd();
        for (PATHOBJ* ppo : {r.get(), s.get(), o.get()})
            both([&](SURFOBJ* d, bool drv) {
                return (drv ? DrvFillPath : EngFillPath)(d, ppo, nullptr, pbo, nullptr, 0x0D0D, mode);
            });
    }
    Path s = star();
    // This cuts the star on all four sides. With mix 0x0606 the destination is inverted, so
    // overlapping spans would undo each other.
    Clip clip = Clip::rect({80, 150, 200, 260});
    both([&](SURFOBJ* d, bool drv) {
        return (drv ? DrvFillPath : EngFillPath)(d, s.get(), clip.get(), fill.get(), nullptr, 0x0606, FP_WINDINGMODE);
    });
    EXPECT_FALSE(punted("EngFillPath"));
}

INSTANTIATE_TEST_SUITE_P(Depths, Draw, ::testing::Values(32u, 16u, 8u),
                         [](const auto& info) { return std::to_string(info.param) + "bpp"; });

class DrawCases : public PixelFixture {};

TEST_F(DrawCases, LineRegisterWordsAndTheCasesTheEngineDraws) {
    begin(1024, 768, 32);
    Brush pen = Brush::solid(0xFFFFFF);
    ASSERT_TRUE(DrvLineTo(screen(), nullptr, pen.get(), 1, 1, 10, 1, nullptr, 0x0D0D));
    const sim::orvane::Op2D& op = engine().ops().at(0);
    // Line ends are in sixteenths too, y in the high half: (1, 1) gives 16 and 16, x = 10 gives
    // 160.
    EXPECT_EQ(op.src_xy, 16u << 16 | 16u);
    EXPECT_EQ(op.dst_xy, 16u << 16 | 160u);
    EXPECT_EQ(op.command, 0xF0u << 8 | 0x280004u);
    ASSERT_TRUE(DrvLineTo(screen(), nullptr, pen.get(), 1, 1, 10, 1, nullptr, 0x0B0B));  // R2_NOP
    // R2_NOP still queues an operation, with the raster operation that leaves the destination as
    // it is.
    EXPECT_EQ((engine().ops().at(1).command >> 8) & 0xFF, 0xAAu);
    ASSERT_TRUE(DrvLineTo(screen(), nullptr, pen.get(), 32753, 0, 10, 1, nullptr, 0x0D0D));
    EXPECT_TRUE(engine_called("EngLineTo"));
    Path two;
    two.move_to(0, 0).line_to(160, 160).close();
    Brush b = Brush::solid(1);
    // The lines above left operations behind, which would spoil the check that a path without area
    // succeeds and queues nothing.
    engine().clear_ops();
    EXPECT_TRUE(DrvFillPath(screen(), two.get(), nullptr, b.get(), nullptr, 0x0D0D, 0));
    EXPECT_TRUE(engine().ops().empty());
    Path r;
    r.move_to(0, 0).line_to(160, 0).line_to(160, 80).line_to(0, 80).close();
    ASSERT_TRUE(DrvFillPath(screen(), r.get(), nullptr, b.get(), nullptr, 0x0D0D, 0));
    ASSERT_EQ(engine().ops().size(), 1u);
    // Height is in the high half, width in the low: 5 rows of 10 pixels.
    EXPECT_EQ(engine().ops()[0].size, 5u << 16 | 10u);
    Clip complex = Clip::complex({{0, 0, 5, 5}, {6, 6, 9, 9}});
    // Unlike the far line, which the driver passes to the engine itself, a complex clip is
    // declined with FALSE.
    EXPECT_FALSE(DrvFillPath(screen(), r.get(), complex.get(), b.get(), nullptr, 0x0D0D, 0));
}

TEST_F(DrawCases, FontCacheSwapsTheFontUsedLongestAgo) {
    begin(1024, 768, 32);
    Brush ink = Brush::solid(0xFFFFFF);
    std::vector<Text> fonts;
    // Reserving room for all 33 keeps the Text objects from being moved while the vector grows.
    fonts.reserve(33);
    for (int i = 0; i < 33; ++i) fonts.emplace_back().glyph('a', {10, 10 + i}, {8, 8}, std::vector<BYTE>(8, 0x81));
    for (int i = 0; i < 32; ++i)
        ASSERT_TRUE(DrvTextOut(screen(), fonts[i].get(), fonts[i].font(), nullptr, nullptr, nullptr, ink.get(), nullptr,
                               nullptr, 0x0D0D));
    // A non-null pvConsumer marks a font that holds a cache slot; 32 fit at once.
    for (int i = 0; i < 32; ++i) EXPECT_NE(fonts[i].font()->pvConsumer, nullptr);
    // Font 1 used again: font 0 is now the one used longest ago.
    DrvTextOut(screen(), fonts[1].get(), fonts[1].font(), nullptr, nullptr, nullptr, ink.get(), nullptr, nullptr, 0x0D0D);
    DrvTextOut(screen(), fonts[32].get(), fonts[32].font(), nullptr, nullptr, nullptr, ink.get(), nullptr, nullptr, 0x0D0D);
    // The evicted font's pointer must be cleared, or it would still refer to a slot that font 32
    // now uses.
    EXPECT_EQ(fonts[0].font()->pvConsumer, nullptr);
    EXPECT_NE(fonts[1].font()->pvConsumer, nullptr);
    EXPECT_NE(fonts[32].font()->pvConsumer, nullptr);
    // A destroyed font gives its slot back without a swap.
    PVOID slot = fonts[5].font()->pvConsumer;
    DrvDestroyFont(fonts[5].font());
    EXPECT_EQ(fonts[5].font()->pvConsumer, nullptr);
    Text again;
    again.glyph('b', {10, 10}, {8, 8}, std::vector<BYTE>(8, 0xFF));
    DrvTextOut(screen(), again.get(), again.font(), nullptr, nullptr, nullptr, ink.get(), nullptr, nullptr, 0x0D0D);
    EXPECT_EQ(again.font()->pvConsumer, slot);
    // Font 2 is now the one used longest ago, so it would have been evicted had the new font not
    // taken the freed slot.
    EXPECT_NE(fonts[2].font()->pvConsumer, nullptr);
    // Too wide a font goes to the engine.
    Text huge;
    // One row of 3073 pixels needs (3073 + 7) / 8 = 385 bytes.
    huge.glyph('c', {0, 100}, {3073, 1}, std::vector<BYTE>(385, 0x80));
    ASSERT_TRUE(DrvTextOut(screen(), huge.get(), huge.font(), nullptr, nullptr, nullptr, ink.get(), nullptr, nullptr, 0x0D0D));
    EXPECT_TRUE(engine_called("EngTextOut"));
    // A switch to full screen empties the cache.
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(fonts[1].font()->pvConsumer, nullptr);
    ASSERT_TRUE(device_->assert_mode(true));
}

}  // namespace
}  // namespace lomvex::testing
