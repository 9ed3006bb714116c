// EngLineTo: cosmetic lines with the last pixel left out and ties settled by the diamond rule, so a
// line draws the same pixels in both directions.
#include "render_support.h"

#include <gtest/gtest.h>

#include <climits>

using namespace render_test;
using Rows = std::vector<std::string>;

namespace {

// Draws lines with EngLineTo on small 8 bpp bitmaps and compares the pixels with pictures written
// as text. A table of cases covers direction, slope and ties; further tests cover clipping, raster
// mixes, refused brushes and the limits of the coordinates.
struct LineCase {
    const char* name;
    LONG x1, y1, x2, y2;
    Rows expected;
};

// The tie cases run both ways. From (0, 0) to (4, 2) the line is at y = 0.5 when x = 1, and row 0
// wins; backwards the same pixel is chosen, and only the omitted end differs.
const LineCase kLines[] = {
    {"horizontal", 1, 1, 6, 1, {"......", ".#####", "......"}},
    {"horizontal backwards", 6, 1, 1, 1, {"......", "..####", "......"}},
    {"vertical", 2, 0, 2, 4, {"..#", "..#", "..#", "..#", "..."}},
    {"diagonal", 0, 0, 4, 4, {"#....", ".#...", "..#..", "...#.", "....."}},
    {"x-major tie takes the upper pixel", 0, 0, 4, 2, {"##...", "..##.", "....."}},
    {"x-major backwards, same pixels", 4, 2, 0, 0, {".#...", "..##.", "....#"}},
    {"y-major tie takes the right pixel", 0, 0, 2, 4, {"#..", ".#.", ".#.", "..#", "..."}},
    {"y-major backwards, same pixels", 2, 4, 0, 0, {"...", ".#.", ".#.", "..#", "..#"}},
    {"y-major leaning left", 3, 0, 0, 6, {"...#", "...#", "..#.", "..#.", ".#..", ".#..", "...."}},
};

TEST(RenderLineTo, DrawsThePlatformsPixels) {
    for (const LineCase& c : kLines) {
        // The picture also sets the bitmap's size, so its rows must be equally long.
        LONG cx = static_cast<LONG>(c.expected[0].size()), cy = static_cast<LONG>(c.expected.size());
        Bitmap b(cx, cy, BMF_8BPP);
        BRUSHOBJ bo = SolidBrush(1);
        ASSERT_TRUE(EngLineTo(b.so(), nullptr, &bo, c.x1, c.y1, c.x2, c.y2, nullptr, R2_COPYPEN)) << c.name;
        EXPECT_EQ(Picture(b), c.expected) << c.name;
    }
}

TEST(RenderLineTo, ClipsAndMixes) {
    Bitmap b(8, 3, BMF_8BPP);
    // A pixel already set shows that the mix reads the destination: 0xFF ^ 0x0F is 0xF0, while
    // untouched pixels become 0x0F.
    b.Set(3, 1, 0xFF);
    BRUSHOBJ bo = SolidBrush(0x0F);
    CLIPOBJ co = RectClip({2, 0, 6, 3});
    ASSERT_TRUE(EngLineTo(b.so(), &co, &bo, -5, 1, 20, 1, nullptr, R2_XORPEN));
    for (LONG x = 0; x < 8; ++x) EXPECT_EQ(b.Get(x, 1), x == 3 ? 0xF0u : (x >= 2 && x < 6) ? 0x0Fu : 0u) << x;
    // A line far outside the surface draws nothing and touches no memory.
    ASSERT_TRUE(EngLineTo(b.so(), nullptr, &bo, -100000, -100000, 100000, 100000, nullptr, R2_COPYPEN));
    EXPECT_EQ(b.Get(0, 0), 0x0Fu);  // it crosses (0, 0)
    EXPECT_FALSE(EngLineTo(b.so(), nullptr, nullptr, 0, 0, 4, 0, nullptr, R2_COPYPEN));
    // A solid colour of 0xFFFFFFFF marks a brush that has none, and the line is refused.
    BRUSHOBJ pattern = SolidBrush(0xFFFFFFFF);
    EXPECT_FALSE(EngLineTo(b.so(), nullptr, &pattern, 0, 0, 4, 0, nullptr, R2_COPYPEN));
}

TEST(RenderLineTo, RefusesCoordinatesOutOfRangeAtEitherEnd) {
    Bitmap b(4, 4, BMF_8BPP);
    BRUSHOBJ bo = SolidBrush(1);
    // The limit of 2^23 is itself refused in both directions; the last line of the test accepts
    // 8388607 either side of zero.
    const LONG far[] = {LONG_MIN, LONG_MIN + 1, -(1 << 23), 1 << 23, LONG_MAX};
    for (LONG v : far) {
        EXPECT_FALSE(EngLineTo(b.so(), nullptr, &bo, v, 0, 1, 1, nullptr, R2_COPYPEN)) << v;
        EXPECT_FALSE(EngLineTo(b.so(), nullptr, &bo, 0, 0, 1, v, nullptr, R2_COPYPEN)) << v;
    }
    EXPECT_TRUE(EngLineTo(b.so(), nullptr, &bo, -(1 << 23) + 1, 0, (1 << 23) - 1, 0, nullptr, R2_COPYPEN));
}

}  // namespace
