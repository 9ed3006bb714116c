// Path filling: the shapes each filler takes, what goes back to the engine, and a pixel table of
// polygons the chip fills against the engine's renderer on the same picture, at every depth, with
// solid colours, patterns and plain raster operations, clipped and not, in both fill modes.
#include <cstring>

#include "fixture.h"

namespace fenwyr::testing {
namespace {

// Path coordinates are fixed point with four fraction bits, so one pixel is 16 units and px(10) is
// 160.
constexpr FIX px(LONG l) { return l * 16; }
// A mix holds a foreground and a background operation in its two bytes. Both are copy here, which
// makes it a single operation.
constexpr MIX kCopyPen = 0x0D0D;

using FillPath = PictureFixture;

// The first point starts the figure, and closing it adds the edge from the last point back to the
// first.
plat::gdi::Path polygon(const std::vector<POINTFIX>& points) {
    plat::gdi::Path p;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i == 0) p.move_to(points[i].x, points[i].y);
        else p.line_to(points[i].x, points[i].y);
    }
    p.close();
    return p;
}

TEST_F(FillPath, RectangleIsOneFillOfTheCellsItCovers) {
    begin();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x102030);
    // In pixels this runs from 1 to 3 across and 1 to 2 down. The last two words are therefore the
    // corner 1, 1 and the size, one row by two columns, with the vertical part in the high half.
    plat::gdi::Path p = polygon({{16, 16}, {48, 16}, {48, 32}, {16, 32}});
    ASSERT_TRUE(DrvFillPath(screen(), p.get(), nullptr, b.get(), nullptr, kCopyPen, 0));
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x4BCC8000, 0x102030, 1u << 16 | 1, 1u << 16 | 2}));
    ASSERT_TRUE(EngFillPath(ref_->so(), p.get(), nullptr, b.get(), nullptr, kCopyPen, 0));
    EXPECT_EQ(differs(), "");
}

TEST_F(FillPath, WhatTheChipDoesNotFillIsLeftToTheEngine) {
    begin(8);
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x12);
    // The edges cross, so a row can meet more than two of them, and at 8 bpp such a shape is
    // handed back.
    plat::gdi::Path bowtie = polygon({{px(10), px(10)}, {px(100), px(60)}, {px(100), px(10)}, {px(10), px(60)}});
    EXPECT_FALSE(DrvFillPath(screen(), bowtie.get(), nullptr, b.get(), nullptr, kCopyPen, 0));  // general at 8 bpp
    plat::gdi::Path square = polygon({{px(10), px(10)}, {px(50), px(10)}, {px(50), px(50)}, {px(10), px(50)}});
    plat::gdi::Clip complex = plat::gdi::Clip::complex({{0, 0, 20, 20}, {30, 30, 60, 60}});
    EXPECT_FALSE(DrvFillPath(screen(), square.get(), complex.get(), b.get(), nullptr, kCopyPen, 0));
    EXPECT_FALSE(DrvFillPath(screen(), square.get(), nullptr, b.get(), nullptr, 0x060D, 0));  // two mixes
    // A line out and back encloses nothing. The driver reports it as done, since there is nothing
    // the engine could add.
    plat::gdi::Path line = polygon({{px(10), px(10)}, {px(50), px(50)}});
    EXPECT_TRUE(DrvFillPath(screen(), line.get(), nullptr, b.get(), nullptr, kCopyPen, 0));  // two curves: nothing
    // This covers the refusals too: a shape handed back must not have sent any commands first, or
    // it would be partly drawn twice.
    EXPECT_TRUE(words().empty());
    EXPECT_EQ(differs(), "");
}

// ---- the pixel table

enum class Fill { Solid, Pattern, Blackness, Invert };

// One row of the table. The figures all go into one path, so the fill mode decides what happens
// where they overlap.
struct FillCase {
    const char* name;
    ULONG bpp;
    std::vector<std::vector<POINTFIX>> figures;
    bool clipped;
    Fill fill;
    FLONG options;
};

// Lists the five points in the order that makes the edges cross, so the middle is wound twice:
// alternate mode leaves it open and winding mode fills it. The added 3 and 5 move the points off
// whole pixels; the top of star(200, 200, 150) is at 3203, 805 in path units.
std::vector<POINTFIX> star(LONG cx, LONG cy, LONG r) {
    static const LONG kX[] = {0, 59, -95, 95, -59}, kY[] = {-100, 81, -31, -31, 81};
    std::vector<POINTFIX> v;
    for (int i = 0; i < 5; ++i) v.push_back({px(cx) + kX[i] * r * 16 / 100 + 3, px(cy) + kY[i] * r * 16 / 100 + 5});
    return v;
}
const std::vector<POINTFIX> kTriangle = {{px(100) + 5, px(20) + 3}, {px(300) + 11, px(200) + 9}, {px(30) + 1, px(150) + 14}};
const std::vector<POINTFIX> kHexagon = {{px(200), px(100)}, {px(260), px(130)}, {px(260) + 7, px(190)}, {px(200), px(222) + 9},
                                        {px(140) + 3, px(190)}, {px(140), px(130)}};
// The fourth point cuts a notch into the lower side, so a row at 150 crosses four edges and needs
// two spans.
const std::vector<POINTFIX> kConcave = {{px(20), px(20)}, {px(220), px(20)}, {px(220), px(200)}, {px(120), px(80) + 8},
                                        {px(20), px(200)}};
const std::vector<POINTFIX> kSquareA = {{px(40), px(40)}, {px(160), px(40)}, {px(160), px(160)}, {px(40), px(160)}};
// Overlaps the first square from 100 to 160 both ways and runs in the same direction, so the
// overlap is wound twice and not cancelled.
const std::vector<POINTFIX> kSquareB = {{px(100), px(100)}, {px(220), px(100)}, {px(220), px(220)}, {px(100), px(220)}};

// The 8 bpp rows use the triangle and the hexagon, which no row of pixels crosses more than twice.
const FillCase kFills[] = {
    {"triangle 32 bpp", 32, {kTriangle}, false, Fill::Solid, 0},
    {"triangle 16 bpp clipped", 16, {kTriangle}, true, Fill::Solid, 0},
    {"triangle 8 bpp", 8, {kTriangle}, false, Fill::Solid, 0},
    {"hexagon with a pattern", 32, {kHexagon}, false, Fill::Pattern, 0},
    {"hexagon 8 bpp pattern clipped", 8, {kHexagon}, true, Fill::Pattern, 0},
    {"star alternate", 32, {star(200, 200, 150)}, false, Fill::Solid, 0},
    {"star winding", 16, {star(200, 200, 150)}, false, Fill::Solid, FP_WINDINGMODE},
    {"star winding clipped inverted", 32, {star(200, 200, 150)}, true, Fill::Invert, FP_WINDINGMODE},
    {"concave blackness", 16, {kConcave}, false, Fill::Blackness, 0},
    {"squares winding fill their union", 32, {kSquareA, kSquareB}, false, Fill::Solid, FP_WINDINGMODE},
    {"squares alternate leave their overlap", 32, {kSquareA, kSquareB}, false, Fill::Solid, 0},
    {"squares with a pattern clipped", 16, {kSquareA, kSquareB}, true, Fill::Pattern, 0},
};

class FillTable : public FillPath, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillTable, ChipMatchesTheEngine) {
    const FillCase& c = GetParam();
    begin(c.bpp);
    // Used as a mask to keep the colours within the depth: 0xC0FFEE becomes 0xFFEE at 16 bpp and
    // 0xEE at 8.
    ULONG white = c.bpp == 8 ? 0xFF : c.bpp == 16 ? 0xFFFF : 0xFFFFFF;
    plat::gdi::Bitmap pat(8, 8, BMF_1BPP);
    // The shift binds before the OR, so the rows are 0x99, 0x58, 0x38 and 0x18, then the same
    // again. The differing rows make a shifted pattern show up.
    for (LONG y = 0; y < 8; ++y) pat.row(y)[0] = static_cast<BYTE>(0x81 >> (y % 4) | 0x18);
    plat::gdi::Xlate colors = plat::gdi::Xlate::table({0x123456 & white, 0xFEDCBA & white});
    plat::gdi::Brush brush = c.fill == Fill::Pattern ? plat::gdi::Brush::pattern(screen(), pat.so(), colors.get())
                                                     : plat::gdi::Brush::solid(0x00C0FFEE & white);
    // Blackness and inversion do not depend on the brush colour, and both bytes are equal so that
    // the mix stays a single operation.
    MIX mix = c.fill == Fill::Blackness ? 0x0101 : c.fill == Fill::Invert ? 0x0606 : kCopyPen;
    plat::gdi::Path p;
    for (const auto& f : c.figures) {
        for (size_t i = 0; i < f.size(); ++i) {
            if (i == 0) p.move_to(f[i].x, f[i].y);
            else p.line_to(f[i].x, f[i].y);
        }
        p.close();
    }
    plat::gdi::Clip clip = c.clipped ? plat::gdi::Clip::rect({60, 50, 190, 170}) : plat::gdi::Clip::trivial();
    // A brush origin away from zero, given to both renderers, so a pattern aligned to the wrong
    // point shows as a difference.
    POINTL org = {3, 1};
    BOOL drawn = DrvFillPath(screen(), p.get(), clip.get(), brush.get(), &org, mix, c.options);
    // The chip fills all of these but a polygon that is not monotone at 8 bpp.
    ASSERT_TRUE(drawn);
    // Success without commands would mean that nothing was drawn, so the chip must have received
    // some.
    EXPECT_FALSE(words().empty());
    ASSERT_TRUE(EngFillPath(ref_->so(), p.get(), clip.get(), brush.get(), &org, mix, c.options));
    EXPECT_EQ(differs(), "");
    EXPECT_TRUE(chip_.faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, FillTable, ::testing::ValuesIn(kFills), CaseName());

// More edges than the scratch buffer holds: the edge records are allocated for the call and freed.
TEST_F(FillPath, ManyEdgesAreHeldOutsideTheScratchBuffer) {
    begin(32);
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x00FF7F);
    std::vector<POINTFIX> zigzag;
    // Each point is 4 pixels right of the last and alternates between two heights. Adding i
    // sixteenths of a pixel gives the slopes varied fractions. With the two bottom corners there
    // are 202 edges.
    for (LONG i = 0; i < 200; ++i) zigzag.push_back({px(20 + 4 * i), px(i % 2 ? 300 : 200) + i});
    zigzag.push_back({px(820), px(500)});
    zigzag.push_back({px(20), px(500)});
    plat::gdi::Path p = polygon(zigzag);
    // Compared after the call, because the device itself holds allocations and the level is not
    // zero.
    size_t before = plat::nt::pool_live_bytes(ALLOC_TAG);
    ASSERT_TRUE(DrvFillPath(screen(), p.get(), nullptr, b.get(), nullptr, kCopyPen, 0));
    EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), before);
    ASSERT_TRUE(EngFillPath(ref_->so(), p.get(), nullptr, b.get(), nullptr, kCopyPen, 0));
    EXPECT_EQ(differs(), "");
    // Without memory for them the engine fills.
    plat::nt::pool_fail_nth(1);
    EXPECT_FALSE(DrvFillPath(screen(), p.get(), nullptr, b.get(), nullptr, kCopyPen, 0));
}

}  // namespace
}  // namespace fenwyr::testing
