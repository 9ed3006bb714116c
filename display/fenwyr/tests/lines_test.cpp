// Lines: the words of the integer and strip paths, the style written back, the line command of
// DrvLineTo, and a pixel table of paths and lines the chip draws against the engine's renderer on the
// same picture, at every depth, solid and styled, under every kind of clip.
#include <cstring>

#include "fixture.h"

namespace fenwyr::testing {
namespace {

// A MIX holds the foreground raster operation in its low byte and the background one in its high
// byte. Both are set alike, 0x0D for copy and 0x07 for xor.
constexpr MIX kCopyPen = 0x0D0D;
constexpr MIX kXorPen = 0x0707;

// Tests call begin for a known picture, draw through the driver, check the words the chip
// received, then repeat the call with the engine on ref_ and compare. The untouched orig_ tells
// which side drew a pixel where the two differ.
class Lines : public PictureFixture {
protected:
    // Where the chip and the engine may part, and why: the driver breaks an exact tie of a y-major
    // line to the left, the engine's renderer to the right (one pixel one column over, its
    // neighbour the other way); the two end-point rules differ for fractional end points (only the
    // pixels next to a vertex).
    struct Tolerance {
        bool bYMajorTies = false;
        std::vector<POINTFIX> ends;
    };
    // Returns the first differing pixel that t does not excuse, or an empty string. A pixel counts
    // as drawn when it no longer equals orig_, so a colour that matches the picture beneath it
    // counts as not drawn.
    std::string differs_beyond(const Tolerance& t) {
        LONG cx = screen()->sizlBitmap.cx, cy = screen()->sizlBitmap.cy;
        ULONG cj = pdev()->cjPel;
        auto at = [&](const BYTE* base, LONG delta, LONG x, LONG y) { return base + y * delta + x * cj; };
        auto chip = [&](LONG x, LONG y) { return at(static_cast<const BYTE*>(screen()->pvScan0), screen()->lDelta, x, y); };
        auto ref = [&](LONG x, LONG y) { return at(ref_->row(0), ref_->so()->lDelta, x, y); };
        auto orig = [&](LONG x, LONG y) { return at(orig_->row(0), orig_->so()->lDelta, x, y); };
        // The tie check looks one column to either side, so at the screen's edges this keeps the
        // comparisons from reading outside the row.
        auto in = [&](LONG x, LONG y) { return x >= 0 && y >= 0 && x < cx && y < cy; };
        // Drawn by the chip and left alone by the engine; ref_only is the reverse.
        auto chip_only = [&](LONG x, LONG y) {
            return in(x, y) && std::memcmp(chip(x, y), orig(x, y), cj) && !std::memcmp(ref(x, y), orig(x, y), cj);
        };
        auto ref_only = [&](LONG x, LONG y) {
            return in(x, y) && !std::memcmp(chip(x, y), orig(x, y), cj) && std::memcmp(ref(x, y), orig(x, y), cj);
        };
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx; ++x) {
                if (!std::memcmp(chip(x, y), ref(x, y), cj)) continue;
                // For a tie between columns 301 and 302 the chip draws 301 and the engine 302. The
                // first half excuses column 301 and the second half column 302. A pixel without
                // its partner is still reported, so a missing or extra pixel does not pass as a
                // tie.
                if (t.bYMajorTies && ((chip_only(x, y) && ref_only(x + 1, y)) || (ref_only(x, y) && chip_only(x - 1, y))))
                    continue;
                bool near_end = false;
                // End points are in sixteenths of a pixel, and the shift by 4 gives the pixel that
                // holds them. The point {37, 51} lies in pixel (2, 3), so differences in columns 1
                // to 3 of rows 2 to 4 are excused.
                for (POINTFIX e : t.ends)
                    near_end = near_end || (std::abs(x - (e.x >> 4)) <= 1 && std::abs(y - (e.y >> 4)) <= 1);
                if (near_end) continue;
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        return "";
    }
};

// Points are in sixteenths of a pixel. The first starts the figure and each later one adds a
// segment; close adds the segment back to the start.
plat::gdi::Path polyline(std::initializer_list<POINTFIX> points, bool close = false) {
    plat::gdi::Path p;
    bool first = true;
    for (POINTFIX pt : points) {
        if (first) p.move_to(pt.x, pt.y);
        else p.line_to(pt.x, pt.y);
        first = false;
    }
    if (close) p.close();
    return p;
}
// Whole pixels to the path's fixed point with 4 fraction bits: px(5) is 80, and px(10) + 8 is the
// middle between pixels 10 and 11.
constexpr FIX px(LONG l) { return l * 16; }

TEST_F(Lines, WholePixelAxisSegmentsAreRectanglesWithoutTheirLastPixel) {
    begin();
    plat::gdi::Brush red = plat::gdi::Brush::solid(0xFF0000);
    LINEATTRS la{};
    // The corner pixel (5, 20) is left out by the first segment as its last pixel and drawn by the
    // second as its first, so it is drawn just once. Each rectangle is a header, the colour, y and
    // x, then height and width; the upward one gives its bottom row as the start.
    plat::gdi::Path p = polyline({{px(10), px(20)}, {px(5), px(20)}, {px(5), px(9)}});
    ASSERT_TRUE(DrvStrokePath(screen(), p.get(), nullptr, nullptr, red.get(), nullptr, &la, kCopyPen));
    // 10 to 5 draws 6 to 10; 20 up to 9 draws 20 down to 10.
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x4BF08000, 0xFF0000, 20u << 16 | 6, 1u << 16 | 5, 0x49F08000, 0xFF0000,
                                              20u << 16 | 5, 11u << 16 | 1}));
    ASSERT_TRUE(EngStrokePath(ref_->so(), p.get(), nullptr, nullptr, red.get(), nullptr, &la, kCopyPen));
    EXPECT_EQ(differs(), "");
}

TEST_F(Lines, FractionalSegmentTakesTheStripPath) {
    begin();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x00FF00);
    LINEATTRS la{};
    // Both ends lie half a pixel off the grid, at y = 0.5, so the whole-pixel rectangles of the
    // test above do not apply.
    plat::gdi::Path p = polyline({{8, 8}, {px(10) + 8, 8}});
    ASSERT_TRUE(DrvStrokePath(screen(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    ASSERT_EQ(headers().size(), 1u);
    // One horizontal strip: the rectangle of its pixels.
    std::vector<uint32_t> w = words();
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0], 0x4BF08000u);
    // Only the height is checked in the words; the position and width are proved by comparing the
    // pictures.
    EXPECT_EQ(w[3] >> 16, 1u);
    ASSERT_TRUE(EngStrokePath(ref_->so(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    EXPECT_EQ(differs(), "");
}

TEST_F(Lines, SteepSolidLinesAreSentAsDiagonalRuns) {
    begin();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x123456);
    LINEATTRS la{};
    // 80 columns by 60 rows: most steps are diagonal, so the runs are cut along the diagonal
    // instead of along a row.
    plat::gdi::Path p = polyline({{px(100), px(100)}, {px(180), px(160)}});  // slope 3/4: 45-degree runs
    ASSERT_TRUE(DrvStrokePath(screen(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    std::vector<uint32_t> h = headers();
    ASSERT_FALSE(h.empty());
    // The first header differs from the later ones in the bit 0x8000, which goes with the colour
    // word that follows it.
    EXPECT_EQ(h[0], 0x58F08000u);
    for (size_t i = 1; i < h.size(); ++i) EXPECT_EQ(h[i], 0x58F00000u) << i;  // colour only on the first
    ASSERT_TRUE(EngStrokePath(ref_->so(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    EXPECT_EQ(differs(), "");
}

TEST_F(Lines, DashedStyleDrawsSixSkipsThreeAndWritesItsPositionBack) {
    begin();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0xFFFFFF);
    FLOAT_LONG style[2];
    // Entries are in style units of 3 pixels here, so 2 and 1 become 6 pixels drawn and 3 skipped.
    style[0].l = 2, style[1].l = 1;
    LINEATTRS la{};
    la.fl = LA_STYLED;
    la.cstyle = 2;
    la.pstyle = style;
    // The last pixel is excluded, so the line covers pixels 10 to 29. Two full periods of 9 use 18
    // of them and leave 2 for the third dash.
    plat::gdi::Path p = polyline({{px(10), px(30)}, {px(30), px(30)}});
    ASSERT_TRUE(DrvStrokePath(screen(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    std::vector<uint32_t> w = words();
    // Dashes at 10-15 and 19-24, then 28-29 of the 20 pixels.
    std::vector<uint32_t> sizes;
    // Each dash takes four words, the last of them its height and width, so this steps by whole
    // commands.
    for (size_t i = 0; i + 3 < w.size(); i += 4) sizes.push_back(w[i + 3]);
    EXPECT_EQ(sizes, (std::vector<uint32_t>{1u << 16 | 6, 1u << 16 | 6, 1u << 16 | 2}));
    EXPECT_EQ(w[2], 30u << 16 | 10);
    EXPECT_EQ(w[6], 30u << 16 | 19);
    // 20 pixels into a style of twice 9 pixels: 2 pixels, no whole unit of 3.
    EXPECT_EQ(la.elStyleState.l, 0 << 16 | 2);
    // The driver has moved the style position on. Without the reset the engine would start 2
    // pixels into the pattern and its dashes would not line up.
    la.elStyleState.l = 0;
    ASSERT_TRUE(EngStrokePath(ref_->so(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    EXPECT_EQ(differs(), "");
}

TEST_F(Lines, StylesTheEntryArraysCannotHoldGoToTheEngine) {
    begin();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0xFFFFFF);
    // One entry more than an even count, and too many for the driver's arrays. The line is long
    // enough to run through them.
    std::vector<FLOAT_LONG> style(17);
    for (auto& s : style) s.l = 1;
    LINEATTRS la{};
    la.fl = LA_STYLED;
    la.cstyle = 17;
    la.pstyle = style.data();
    plat::gdi::Path p = polyline({{px(10), px(30)}, {px(300), px(33)}});
    ASSERT_TRUE(DrvStrokePath(screen(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    // The call succeeds although the chip received nothing, so the pixels on the screen must come
    // from the engine. The comparison below proves that they were drawn.
    EXPECT_TRUE(words().empty());
    la.elStyleState.l = 0;
    ASSERT_TRUE(EngStrokePath(ref_->so(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    EXPECT_EQ(differs(), "");
}

TEST_F(Lines, LineToUsesTheEnginesLineCommand) {
    begin();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0xABCDEF);
    // Right and bottom are exclusive, so 31 and 21 take in the end point (30, 20).
    RECTL bounds = {10, 10, 31, 21};
    // With dx 20 and dy 10, the halves 20 and -20 are 2 * 10 and 2 * 10 - 2 * 20, the error steps
    // along the axis and along the diagonal. The starting error is -1 >> 1, still -1, so the last
    // word is 0xFFFFC014. Its length of 20 leaves out the end point.
    ASSERT_TRUE(DrvLineTo(screen(), nullptr, b.get(), 10, 10, 30, 20, &bounds, kCopyPen));
    // x-major, both increasing (index 5): bias 1, octant 0xC000.
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x58F08000, 0xABCDEF, 10u << 16 | 10, 20u << 16 | (static_cast<uint32_t>(-20) & 0xFFFF),
                                              static_cast<uint32_t>((20 - 20 - 1) >> 1) << 16 | 0xC000 | 20}));
    ASSERT_TRUE(EngLineTo(ref_->so(), nullptr, b.get(), 10, 10, 30, 20, &bounds, kCopyPen));
    EXPECT_EQ(differs(), "");
}

TEST_F(Lines, LineToLeavesToTheEngineWhatTheCommandCannotReach) {
    begin();
    plat::gdi::Brush b = plat::gdi::Brush::solid(0xABCDEF);
    RECTL bounds = {0, 0, 100, 100};
    // The line itself stays within 100 pixels, so it is the clip's right edge at 1536 that makes
    // the driver decline.
    plat::gdi::Clip wide = plat::gdi::Clip::rect({0, 0, 1536, 700});
    plat::gdi::Clip complex = plat::gdi::Clip::complex({{0, 0, 50, 50}, {60, 60, 90, 90}});
    // FALSE hands the line back to the engine, so nothing may have been sent before the driver
    // declines; the check of words at the end covers all these calls.
    EXPECT_FALSE(DrvLineTo(screen(), wide.get(), b.get(), 0, 0, 99, 99, &bounds, kCopyPen));
    EXPECT_FALSE(DrvLineTo(screen(), complex.get(), b.get(), 0, 0, 99, 99, &bounds, kCopyPen));
    EXPECT_FALSE(DrvLineTo(screen(), nullptr, b.get(), -1, 0, 99, 99, &bounds, kCopyPen));
    // The end point is never part of the line, so a line to its own start has no pixels. The
    // driver reports it done and sends nothing.
    EXPECT_TRUE(DrvLineTo(screen(), nullptr, b.get(), 5, 5, 5, 5, &bounds, kCopyPen));  // empty: drawn
    EXPECT_TRUE(words().empty());
}

// A chip that takes no rectangles after the first of a command, and draws no upward rectangles in
// tiled modes: the same pixels come out.
class OlderChip : public Lines {
protected:
    // Set in the constructor because SetUp and begin run later, and the device must find this
    // configuration when it is enabled.
    OlderChip() { mp_.config() = config(); }
    static sim::fenwyr::MiniportConfig config() {
        sim::fenwyr::MiniportConfig k;
        k.device_id = 0x7F09, k.revision = 0x10A;
        k.modes[3].driver_flags = DRV_WIDE_ROUNDING;  // 1024 x 768 x 32, tiled
        return k;
    }
};

TEST_F(OlderChip, StripsComeOutTheSame) {
    begin(32);
    // Unless the driver took up both properties of this chip, the counts below would prove
    // nothing.
    ASSERT_FALSE(pdev()->bContinue);
    ASSERT_TRUE(pdev()->bTiled);
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x3399CC);
    LINEATTRS la{};
    // The first side climbs 299 rows over 40 columns, which would invite upward rectangles. The
    // others add shallow and falling sides, and the closing one returns to the start.
    plat::gdi::Path p = polyline({{px(100), px(400)}, {px(140), px(101)}, {px(400), px(160)}, {px(120), px(171)}}, true);
    ASSERT_TRUE(DrvStrokePath(screen(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    unsigned rects = 0, upward = 0;
    // Counts by the top byte of the header: 0x4B for ordinary rectangles, 0x49 for upward ones.
    for (uint32_t h : headers()) rects += (h >> 24) == 0x4B, upward += (h >> 24) == 0x49;
    EXPECT_GT(rects, 20u);  // a command for every strip
    EXPECT_EQ(upward, 0u);
    ASSERT_TRUE(EngStrokePath(ref_->so(), p.get(), nullptr, nullptr, b.get(), nullptr, &la, kCopyPen));
    EXPECT_EQ(differs(), "");
}

// ---- the pixel table

enum class Clip { Trivial, Rect, Complex };
// Alternate sets LA_ALTERNATE, which draws every other pixel and needs no style array. Dashed uses
// the four entries set up in the test.
enum class Style { Solid, Alternate, Dashed };

// One path to stroke, with points in sixteenths of a pixel. The two flags at the end only widen
// the tolerance of the comparison and do not change what is drawn, so set them only where the
// points call for it.
struct StrokeCase {
    const char* name;
    ULONG bpp;
    std::vector<POINTFIX> points;
    bool close;
    Clip clip;
    Style style;
    MIX mix;
    bool ties = false;       // y-major lines passing exactly between two columns
    bool fractional = false;  // end points inside pixels
};

// Every y-major segment here has a whole-pixel run over an odd number of rows (no exact ties) unless
// the case says so.
const StrokeCase kStrokes[] = {
    {"octants from a centre", 32,
     {{px(300), px(300)}, {px(400), px(330)}, {px(300), px(300)}, {px(331), px(399)}, {px(300), px(300)},
      {px(269), px(399)}, {px(300), px(300)}, {px(200), px(330)}, {px(300), px(300)}, {px(200), px(270)},
      {px(300), px(300)}, {px(269), px(201)}, {px(300), px(300)}, {px(331), px(201)}, {px(300), px(300)},
      {px(400), px(270)}},
     false, Clip::Trivial, Style::Solid, kCopyPen},
    {"slopes one and one half", 32,
     {{px(20), px(20)}, {px(120), px(120)}, {px(220), px(70)}, {px(171), px(169)}, {px(70), px(220)}},
     false, Clip::Trivial, Style::Solid, kCopyPen},
    {"slopes steeper than one half", 16,
     {{px(500), px(20)}, {px(580), px(80)}, {px(500), px(139)}, {px(700), px(160)}, {px(640), px(299)}},
     false, Clip::Trivial, Style::Solid, kCopyPen},
    {"xor star clipped to a rectangle", 32,
     {{px(150), px(20)}, {px(211), px(221)}, {px(40), px(90)}, {px(260), px(90)}, {px(89), px(221)}},
     true, Clip::Rect, Style::Solid, kXorPen},
    {"star under a complex clip", 16,
     {{px(150), px(20)}, {px(211), px(221)}, {px(40), px(90)}, {px(260), px(90)}, {px(89), px(221)}},
     true, Clip::Complex, Style::Solid, kCopyPen},
    {"alternate style", 32,
     {{px(10), px(300)}, {px(300), px(320)}, {px(311), px(601)}, {px(20), px(590)}},
     true, Clip::Trivial, Style::Alternate, kCopyPen},
    {"dashed style both ways", 32,
     {{px(400), px(400)}, {px(600), px(430)}, {px(420), px(460)}, {px(431), px(701)}, {px(415), px(480)}},
     false, Clip::Trivial, Style::Dashed, kCopyPen},
    {"dashed under a rectangle clip", 16,
     {{px(10), px(10)}, {px(250), px(200)}, {px(10), px(150)}},
     false, Clip::Rect, Style::Dashed, kCopyPen},
    {"dashed under a complex clip", 32,
     {{px(10), px(10)}, {px(350), px(60)}, {px(30), px(360)}},
     false, Clip::Complex, Style::Dashed, kCopyPen},
    {"8 bpp lines", 8,
     {{px(5), px(5)}, {px(600), px(40)}, {px(300), px(469)}, {px(7), px(10)}},
     true, Clip::Trivial, Style::Solid, kCopyPen},
    {"8 bpp not pen clipped", 8,
     {{px(5), px(5)}, {px(600), px(400)}, {px(30), px(469)}},
     false, Clip::Complex, Style::Solid, 0x0606},
    {"ties on y-major lines", 32,
     {{px(300), px(300)}, {px(330), px(400)}, {px(270), px(200)}, {px(240), px(300)}},
     false, Clip::Trivial, Style::Solid, kCopyPen, true},
    {"fractional end points", 32,
     {{37, 51}, {1203, 413}, {555, 1999}, {2501, 1709}, {77, 3001}, {3103, 2999}, {3107, 53}},
     true, Clip::Trivial, Style::Solid, kCopyPen, true, true},
    {"half-pixel end points", 16,
     {{px(10) + 8, px(10)}, {px(30) + 8, px(20)}, {px(50), px(10) + 8}, {px(60), px(31) + 8}, {px(90) + 8, px(12) + 8},
      {px(50) + 8, px(71) + 8}},
     false, Clip::Trivial, Style::Solid, kCopyPen, true, true},
};

// Runs each stroke on a fresh device at the depth of its case.
class StrokeTable : public Lines, public ::testing::WithParamInterface<StrokeCase> {};

TEST_P(StrokeTable, ChipMatchesTheEngine) {
    const StrokeCase& c = GetParam();
    begin(c.bpp);
    // Keeps only the colour bits that the depth has: 0xC0FFEE becomes 0xEE at 8 bpp and 0xFFEE at
    // 16 bpp.
    ULONG white = c.bpp == 8 ? 0xFF : c.bpp == 16 ? 0xFFFF : 0xFFFFFF;
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x00C0FFEE & white);
    plat::gdi::Path p;
    for (size_t i = 0; i < c.points.size(); ++i) {
        if (i == 0) p.move_to(c.points[i].x, c.points[i].y);
        else p.line_to(c.points[i].x, c.points[i].y);
    }
    if (c.close) p.close();
    // The rectangles of the complex clip do not overlap, so no pixel belongs to two of them. That
    // matters for a mix such as 0x0606, which inverts the screen and would undo itself if applied
    // twice.
    plat::gdi::Clip clip = c.clip == Clip::Trivial ? plat::gdi::Clip::trivial()
                           : c.clip == Clip::Rect  ? plat::gdi::Clip::rect({60, 40, 240, 190})
                                                   : plat::gdi::Clip::complex({{0, 0, 130, 80}, {150, 30, 400, 100}, {40, 120, 300, 400}});
    // An even number of entries: the engine's renderer and the driver agree on where a style repeats.
    FLOAT_LONG dashes[4];
    // Eight units in all: at 3 pixels a unit, 9 drawn, 3 skipped, 6 drawn and 6 skipped.
    dashes[0].l = 3, dashes[1].l = 1, dashes[2].l = 2, dashes[3].l = 2;
    LINEATTRS la{};
    if (c.style == Style::Alternate) la.fl = LA_ALTERNATE;
    if (c.style == Style::Dashed) la.fl = LA_STYLED, la.cstyle = 4, la.pstyle = dashes;
    ASSERT_TRUE(DrvStrokePath(screen(), p.get(), clip.get(), nullptr, b.get(), nullptr, &la, c.mix));
    // If the driver left the whole stroke to the engine, the pictures would match without testing
    // the chip, so some words are required.
    EXPECT_FALSE(words().empty());
    // Both renderers have to start at the beginning of the style; the driver's call may have moved
    // the position.
    la.elStyleState.l = 0;
    ASSERT_TRUE(EngStrokePath(ref_->so(), p.get(), clip.get(), nullptr, b.get(), nullptr, &la, c.mix));
    Tolerance t;
    t.bYMajorTies = c.ties;
    // The path's own points serve as the places where the two end-point rules may differ. For
    // whole-pixel cases the list stays empty and no vertex is excused.
    if (c.fractional) t.ends = c.points;
    EXPECT_EQ(differs_beyond(t), "");
}

// CaseName turns a name such as "8 bpp lines" into 8_bpp_lines, so names must still differ once
// spaces and signs have become underscores.
INSTANTIATE_TEST_SUITE_P(Paths, StrokeTable, ::testing::ValuesIn(kStrokes), CaseName());

// Here ties selects the set of lines as well as the tolerance.
struct LineToCase {
    const char* name;
    ULONG bpp;
    bool clipped;
    MIX mix;
    bool ties;
};
const LineToCase kLineTos[] = {
    {"fan 32 bpp", 32, false, kCopyPen, false},
    {"fan 16 bpp clipped", 16, true, kCopyPen, false},
    {"fan 8 bpp xor", 8, false, kXorPen, false},
    {"ties 32 bpp", 32, false, kCopyPen, true},
};

// All lines of a case go to one picture, which is compared once at the end. Where xor lines cross,
// the pixels depend on every line before, in both pictures alike.
class LineToTable : public Lines, public ::testing::WithParamInterface<LineToCase> {};

// Lines from one point in every direction (each octant, both axes, slopes 1 and 1/2) against the
// engine's own line.
TEST_P(LineToTable, ChipMatchesTheEngine) {
    const LineToCase& c = GetParam();
    begin(c.bpp);
    ULONG white = c.bpp == 8 ? 0xFF : c.bpp == 16 ? 0xFFFF : 0xFFFFFF;
    plat::gdi::Brush b = plat::gdi::Brush::solid(0x00A5C3E1 & white);
    // The fan reaches about 90 pixels from (200, 200), so the edges at 120, 270 and 260 cut its
    // longer lines while the centre stays inside.
    plat::gdi::Clip clip = plat::gdi::Clip::rect({120, 110, 270, 260});
    LONG cx = 200, cy = 200;
    // y-major lines over an odd number of rows have no exact ties; the tie case uses even ones.
    static const POINTL kFan[] = {{90, 0},   {90, 45},  {90, 90},  {45, 89},  {0, 89},   {-45, 89},  {-90, 45},
                                  {-90, 0},  {-90, -45}, {-90, -90}, {-45, -89}, {0, -89}, {45, -89}, {90, -45},
                                  {33, 81},  {81, -33}, {-11, 69}, {-69, 11}, {79, -1},  {-79, 1},   {57, 29},
                                  {-57, -29}, {1, 89},  {-1, -89}, {89, 1},   {-89, -1}, {2, 91},    {-2, -91}};
    // Each of these passes midway between two columns: {45, 90} is half a column over after one
    // row, {3, 60} after ten. The x-major halves in the fan, such as {90, 45}, tie between rows
    // instead and get no tolerance.
    static const POINTL kTies[] = {{45, 90}, {-45, 90}, {45, -90}, {-45, -90}, {3, 60}, {-27, -70}};
    // The two arrays differ in length and so in type; copying each to a vector gives the
    // conditional one type to loop over.
    for (const POINTL& d : c.ties ? std::vector<POINTL>(std::begin(kTies), std::end(kTies))
                                  : std::vector<POINTL>(std::begin(kFan), std::end(kFan))) {
        if (c.ties) cx += 100;  // apart, so that no two lines meet
        // From the centres 300 to 800 of the tie case, offsets of at most 45 columns stay on the
        // 1024 pixel screen.
        LONG x2 = cx + d.x, y2 = cy + d.y;
        // Ordered whatever the direction, with one added for the exclusive edges: the offset {-90,
        // 45} from (200, 200) gives {110, 200, 201, 246}.
        RECTL bounds = {std::min(cx, x2), std::min(cy, y2), std::max(cx, x2) + 1, std::max(cy, y2) + 1};
        CLIPOBJ* pco = c.clipped ? clip.get() : nullptr;
        ASSERT_TRUE(DrvLineTo(screen(), pco, b.get(), cx, cy, x2, y2, &bounds, c.mix)) << d.x << ", " << d.y;
        ASSERT_TRUE(EngLineTo(ref_->so(), pco, b.get(), cx, cy, x2, y2, &bounds, c.mix));
    }
    Tolerance t;
    // Only the tie case is forgiven its one-column shifts; the fan has to match the engine pixel
    // for pixel.
    t.bYMajorTies = c.ties;
    EXPECT_EQ(differs_beyond(t), "");
}

INSTANTIATE_TEST_SUITE_P(Lines, LineToTable, ::testing::ValuesIn(kLineTos), CaseName());

}  // namespace
}  // namespace fenwyr::testing
