// EngTextOut: glyph bits in the foreground brush over a transparent background, the opaque
// rectangle beneath them and the extra rectangles above.
#include "render_support.h"

#include <gtest/gtest.h>

using namespace render_test;
using plat::gdi::Clip;
using plat::gdi::Text;
using Rows = std::vector<std::string>;

namespace {

// An "L" of 3x3 pixels whose origin puts it above its position, and a 10-pixel-wide bar (two bytes
// a row).
Text TwoGlyphs(bool allAtOnce) {
    Text t;
    t.glyph(1, {1, 3}, {3, 3}, {0x80, 0x80, 0xE0}, {0, -3});
    t.glyph(2, {5, 1}, {10, 1}, {0xFF, 0xC0}, {0, 0});
    t.all_at_once(allAtOnce).batch(1);
    return t;
}

Rows Draw(Text& t, CLIPOBJ* pco = nullptr, RECTL* opaque = nullptr, RECTL* extra = nullptr, LONG cx = 16) {
    Bitmap b(cx, 5, BMF_8BPP);
    BRUSHOBJ fore = SolidBrush(1), back = SolidBrush(2);
    EXPECT_TRUE(EngTextOut(b.so(), t.get(), t.font(), pco, extra, opaque, &fore, &back, nullptr, R2_COPYPEN));
    Rows rows;
    for (LONG y = 0; y < b.cy(); ++y) {
        std::string r;
        for (LONG x = 0; x < b.cx(); ++x) r += ".#o"[b.Get(x, y)];
        rows.push_back(r);
    }
    return rows;
}

TEST(RenderTextOut, GlyphsFromTheArrayAndFromEnumerationAgree) {
    const Rows expected{".#..............", ".#...##########.", ".###............", "................",
                        "................"};
    Text listed = TwoGlyphs(true), enumerated = TwoGlyphs(false);
    EXPECT_EQ(Draw(listed), expected);
    EXPECT_EQ(Draw(enumerated), expected);
}

TEST(RenderTextOut, OpaqueRectangleUnderTransparentGlyphsAndExtraRectangles) {
    Text t = TwoGlyphs(true);
    RECTL opaque{0, 0, 4, 3};
    RECTL extra[] = {{2, 4, 9, 5}, {0, 0, 0, 0}, {0, 0, 16, 5}};  // the list ends at the empty one
    EXPECT_EQ(Draw(t, nullptr, &opaque, extra),
              (Rows{"o#oo............", "o#oo.##########.", "o###............", "................",
                    "..#######......."}));
}

TEST(RenderTextOut, FixedPitchAndClipping) {
    Text t;
    for (ULONG i = 0; i < 3; ++i) t.glyph(i, {0, 0}, {2, 2}, {0xC0, 0x40}, {0, 1});
    t.glyph(9, {0, 0}, {2, 2}, {0xC0, 0x40}, {0, 1});
    t.char_inc(4).all_at_once(true);
    // Only the first position counts; each next glyph is 4 pixels on. The clip keeps two pieces.
    Clip clip = Clip::complex({{0, 0, 5, 5}, {9, 0, 12, 2}});
    EXPECT_EQ(Draw(t, clip.get()), (Rows{"................", "##..#....#......", ".#..............",
                                         "................", "................"}));
    // A string running off the surface's edges draws what lies inside.
    Text off;
    off.glyph(1, {-1, -1}, {10, 3}, {0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0})
        .glyph(2, {14, 4}, {10, 3}, {0xFF, 0xC0, 0, 0, 0, 0});
    off.all_at_once(true);
    Rows drawn = Draw(off);
    EXPECT_EQ(drawn[0], "#########.......");
    EXPECT_EQ(drawn[4], "..............##");
}

}  // namespace
