// EngStrokePath and EngFillPath on small hand-drawn fixtures: figure joins, the last-pixel rule,
// styles, Bézier flattening, and the alternate and winding fill rules.
#include "render_support.h"

#include "engine.h"

#include <gtest/gtest.h>

using namespace render_test;
using plat::gdi::Clip;
using plat::gdi::Path;
using Rows = std::vector<std::string>;

namespace {

constexpr FIX F(double v) {
    return static_cast<FIX>(v * 16);
}

Rows Stroke(LONG cx, LONG cy, Path& path, LINEATTRS* la = nullptr, MIX mix = R2_COPYPEN,
            CLIPOBJ* pco = nullptr) {
    Bitmap b(cx, cy, BMF_8BPP);
    BRUSHOBJ bo = SolidBrush(1);
    LINEATTRS solid{};
    EXPECT_TRUE(EngStrokePath(b.so(), path.get(), pco, nullptr, &bo, nullptr, la ? la : &solid, mix));
    return Picture(b);
}

TEST(RenderStrokePath, ClosedFigureDrawsEveryVertexOnce) {
    // XOR would erase a pixel drawn twice.
    Path p;
    p.move_to(F(1), F(1)).line_to(F(5), F(1)).line_to(F(5), F(4)).line_to(F(1), F(4)).close();
    EXPECT_EQ(Stroke(7, 6, p, nullptr, R2_XORPEN),
              (Rows{".......", ".#####.", ".#...#.", ".#...#.", ".#####.", "......."}));
}

TEST(RenderStrokePath, OpenFigureLeavesOutItsLastPixel) {
    Path p;
    p.move_to(F(0), F(0)).line_to(F(3), F(0)).line_to(F(3), F(2));
    EXPECT_EQ(Stroke(5, 3, p, nullptr, R2_XORPEN), (Rows{"####.", "...#.", "....."}));
}

TEST(RenderStrokePath, FractionalEndsFollowTheDiamonds) {
    struct Case {
        double x1, x2;
        const char* row;
    } cases[] = {
        {0.25, 3.75, "####."},  // starts and ends inside the pixels' diamonds, crossing both edges
        {0.75, 3.25, ".##.."},  // starts past pixel 0's diamond, ends before leaving pixel 3's
        {0, 4, "####."},
    };
    for (const Case& c : cases) {
        Path p;
        p.move_to(F(c.x1), F(1)).line_to(F(c.x2), F(1));
        EXPECT_EQ(Stroke(5, 2, p)[1], c.row) << c.x1 << ".." << c.x2;
    }
}

TEST(RenderStrokePath, StylesAndTheirStateCarryOn) {
    FLOAT_LONG dashes[2];
    dashes[0].l = 3;
    dashes[1].l = 2;
    struct Case {
        FLONG fl;
        LONG state;
        const char* row;
    } cases[] = {
        {LA_ALTERNATE, 0, "#.#.#.#.#.#."},
        {LA_STYLED, 0, "###..###..##"},
        {LA_STYLED | LA_STARTGAP, 0, "...##...##.."},
        {LA_STYLED, (1 << 16) | 1, ".###..###..#"},  // one pixel into the gap
    };
    for (const Case& c : cases) {
        LINEATTRS la{};
        la.fl = c.fl;
        la.cstyle = (c.fl & LA_STYLED) ? 2 : 0;
        la.pstyle = (c.fl & LA_STYLED) ? dashes : nullptr;
        la.elStyleState.l = c.state;
        Path p;
        p.move_to(F(0), F(0)).line_to(F(12), F(0));
        EXPECT_EQ(Stroke(13, 1, p, &la)[0], std::string(c.row) + ".") << c.fl;
    }
    // Two calls draw one dash pattern: the state written back by the first starts the second.
    LINEATTRS la{};
    la.fl = LA_STYLED;
    la.cstyle = 2;
    la.pstyle = dashes;
    Bitmap b(12, 1, BMF_8BPP);
    BRUSHOBJ bo = SolidBrush(1);
    Path first, second;
    first.move_to(F(0), F(0)).line_to(F(4), F(0));
    second.move_to(F(4), F(0)).line_to(F(12), F(0));
    ASSERT_TRUE(EngStrokePath(b.so(), first.get(), nullptr, nullptr, &bo, nullptr, &la, R2_COPYPEN));
    EXPECT_EQ(la.elStyleState.l, (1 << 16) | 1);
    ASSERT_TRUE(EngStrokePath(b.so(), second.get(), nullptr, nullptr, &bo, nullptr, &la, R2_COPYPEN));
    EXPECT_EQ(Picture(b)[0], "###..###..##");
}

TEST(RenderStrokePath, StyleUnitsFollowTheDevicesStyleSteps) {
    // Three steps make a style unit: a style of 1 on, 1 off draws runs of three pixels along x; with
    // a y step of 3 each pixel of a y-major line is a whole unit.
    plat::gdi::detail::Device device;
    device.gdiinfo.xStyleStep = 1;
    device.gdiinfo.yStyleStep = 3;
    device.gdiinfo.denStyleStep = 3;
    plat::gdi::detail::device_register(&device);
    Bitmap b(12, 6, BMF_8BPP);
    ASSERT_TRUE(EngAssociateSurface(b.handle(), reinterpret_cast<HDEV>(&device), 0));
    FLOAT_LONG units[2];
    units[0].l = 1;
    units[1].l = 1;
    LINEATTRS la{};
    la.fl = LA_STYLED;
    la.cstyle = 2;
    la.pstyle = units;
    BRUSHOBJ bo = SolidBrush(1);
    Path across, down;
    across.move_to(F(0), F(0)).line_to(F(12), F(0));
    down.move_to(F(0), F(1)).line_to(F(0), F(6));
    ASSERT_TRUE(EngStrokePath(b.so(), across.get(), nullptr, nullptr, &bo, nullptr, &la, R2_COPYPEN));
    la.elStyleState.l = 0;
    ASSERT_TRUE(EngStrokePath(b.so(), down.get(), nullptr, nullptr, &bo, nullptr, &la, R2_COPYPEN));
    plat::gdi::detail::device_unregister(&device);
    EXPECT_EQ(Picture(b), (Rows{"###...###...", "#...........", "............", "#...........",
                                "............", "#..........."}));
}

TEST(RenderStrokePath, BeziersClipsAndRefusals) {
    // A Bézier whose control points lie on its chord is that straight line.
    Path curve, line;
    curve.move_to(F(0), F(2)).bezier_to(F(3), F(2), F(6), F(2), F(9), F(2));
    line.move_to(F(0), F(2)).line_to(F(9), F(2));
    EXPECT_EQ(Stroke(10, 3, curve), Stroke(10, 3, line));

    Clip clip = Clip::complex({{0, 0, 3, 3}, {6, 0, 10, 3}});
    Path across;
    across.move_to(F(0), F(1)).line_to(F(10), F(1));
    EXPECT_EQ(Stroke(10, 3, across, nullptr, R2_COPYPEN, clip.get())[1], "###...####");

    Bitmap b(4, 4, BMF_8BPP);
    BRUSHOBJ bo = SolidBrush(1);
    LINEATTRS wide{};
    wide.fl = LA_GEOMETRIC;  // of no width
    Path p;
    p.move_to(F(0), F(0)).line_to(F(3), F(3));
    EXPECT_FALSE(EngStrokePath(b.so(), p.get(), nullptr, nullptr, &bo, nullptr, &wide, R2_COPYPEN));
    Path huge;
    huge.move_to(0, 0).line_to(0x7FFFFFF0, 0);
    LINEATTRS solid{};
    EXPECT_FALSE(EngStrokePath(b.so(), huge.get(), nullptr, nullptr, &bo, nullptr, &solid, R2_COPYPEN));
}

LINEATTRS Wide(float width, ULONG join, ULONG cap) {
    LINEATTRS la{};
    la.fl = LA_GEOMETRIC;
    la.elWidth.e = width;
    la.iJoin = join;
    la.iEndCap = cap;
    la.eMiterLimit = 10;
    return la;
}

TEST(RenderStrokePath, WidePensCoverTheirOutline) {
    struct Case {
        const char* name;
        ULONG cap;
        Rows expected;
    } cases[] = {
        {"butt", ENDCAP_BUTT, {"........", ".######.", ".######.", "........"}},
        {"square", ENDCAP_SQUARE, {"........", "########", "########", "........"}},
    };
    for (const Case& c : cases) {
        Path p;
        p.move_to(F(1), F(1.5)).line_to(F(7), F(1.5));
        LINEATTRS la = Wide(2, JOIN_MITER, c.cap);
        EXPECT_EQ(Stroke(8, 4, p, &la), c.expected) << c.name;
    }
    // A round cap reaches beyond the butt end, but not into the corners a square cap fills.
    Path p;
    p.move_to(F(3), F(3)).line_to(F(9), F(3));
    LINEATTRS round = Wide(4, JOIN_ROUND, ENDCAP_ROUND);
    Rows r = Stroke(12, 7, p, &round);
    EXPECT_EQ(r[3][2], '#');  // one pixel before the start, inside the cap's disc
    EXPECT_EQ(r[1][2], '.');  // a square cap's corner
}

TEST(RenderStrokePath, WidePenPaintsOverlapsOnce) {
    // XOR would clear pixels that the segment bodies and the joins painted twice.
    Path p;
    p.move_to(F(2), F(2)).line_to(F(8), F(2)).line_to(F(8), F(8)).line_to(F(2), F(8)).close();
    LINEATTRS la = Wide(2, JOIN_MITER, ENDCAP_BUTT);
    EXPECT_EQ(Stroke(10, 10, p, &la, R2_XORPEN),
              (Rows{"..........", ".########.", ".########.", ".##....##.", ".##....##.", ".##....##.",
                    ".##....##.", ".########.", ".########.", ".........."}));
    LINEATTRS bevel = Wide(2, JOIN_BEVEL, ENDCAP_BUTT);
    Path q;
    q.move_to(F(2), F(2)).line_to(F(8), F(2)).line_to(F(8), F(8)).line_to(F(2), F(8)).close();
    Rows b = Stroke(10, 10, q, &bevel, R2_XORPEN);
    EXPECT_EQ(b[1][1], '.');  // the bevel cuts the outer corner
    EXPECT_EQ(b[2][2], '#');
}

TEST(RenderStrokePath, WidePenDashes) {
    FLOAT_LONG dashes[2];
    dashes[0].e = 3;
    dashes[1].e = 3;
    LINEATTRS la = Wide(2, JOIN_MITER, ENDCAP_BUTT);
    la.fl |= LA_STYLED;
    la.cstyle = 2;
    la.pstyle = dashes;
    Path p;
    p.move_to(F(0), F(1)).line_to(F(12), F(1));
    EXPECT_EQ(Stroke(12, 2, p, &la), (Rows{"###...###...", "###...###..."}));
    la.elStyleState.e = 1;  // starting one unit into the first dash
    Path q;
    q.move_to(F(0), F(1)).line_to(F(12), F(1));
    EXPECT_EQ(Stroke(12, 2, q, &la)[0], "##...###...#");
}

Rows Fill(LONG cx, LONG cy, Path& path, FLONG flOptions, MIX mix = R2_COPYPEN, CLIPOBJ* pco = nullptr) {
    Bitmap b(cx, cy, BMF_8BPP);
    BRUSHOBJ bo = SolidBrush(1);
    EXPECT_TRUE(EngFillPath(b.so(), path.get(), pco, &bo, nullptr, mix, flOptions));
    return Picture(b);
}

TEST(RenderFillPath, PixelCentresInsideAreFilled) {
    Path whole, half;
    whole.move_to(F(1), F(1)).line_to(F(5), F(1)).line_to(F(5), F(4)).line_to(F(1), F(4)).close();
    EXPECT_EQ(Fill(6, 5, whole, FP_ALTERNATEMODE), (Rows{"......", ".####.", ".####.", ".####.", "......"}));
    // Centres on the left and top edges are inside, on the right and bottom edges outside.
    half.move_to(F(0.5), F(0.5)).line_to(F(3.5), F(0.5)).line_to(F(3.5), F(2)).line_to(F(0.5), F(2)).close();
    EXPECT_EQ(Fill(5, 3, half, FP_ALTERNATEMODE), (Rows{".....", ".###.", "....."}));
}

TEST(RenderFillPath, AlternateAndWindingRules) {
    // A five-pointed star drawn in one stroke: its middle is crossed twice.
    auto star = [] {
        Path p;
        p.move_to(F(10), F(0))
            .line_to(F(16), F(19))
            .line_to(F(0), F(7))
            .line_to(F(20), F(7))
            .line_to(F(4), F(19))
            .close();
        return p;
    };
    Path a = star(), w = star();
    Rows alternate = Fill(21, 20, a, FP_ALTERNATEMODE), winding = Fill(21, 20, w, FP_WINDINGMODE);
    EXPECT_EQ(alternate[10][10], '.');
    EXPECT_EQ(winding[10][10], '#');
    EXPECT_EQ(alternate[8][10], '.');
    EXPECT_EQ(alternate[7][1], '#');  // a point of the star is filled either way
    EXPECT_EQ(winding[7][1], '#');
}

TEST(RenderFillPath, NeighboursShareEdgesWithoutOverlap) {
    // Two triangles over one square, filled with XOR: any pixel filled twice would be cleared.
    Bitmap b(8, 8, BMF_8BPP);
    BRUSHOBJ bo = SolidBrush(1);
    Path upper, lower;
    upper.move_to(F(1), F(1)).line_to(F(7), F(1)).line_to(F(7), F(7)).close();
    lower.move_to(F(1), F(1)).line_to(F(7), F(7)).line_to(F(1), F(7)).close();
    ASSERT_TRUE(EngFillPath(b.so(), upper.get(), nullptr, &bo, nullptr, R2_XORPEN, FP_ALTERNATEMODE));
    ASSERT_TRUE(EngFillPath(b.so(), lower.get(), nullptr, &bo, nullptr, R2_XORPEN, FP_ALTERNATEMODE));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x)
            EXPECT_EQ(b.Get(x, y), (x >= 1 && x < 7 && y >= 1 && y < 7) ? 1u : 0u) << x << "," << y;
}

TEST(RenderFillPath, ClipsAndRefusals) {
    Path p;
    p.move_to(F(0), F(0)).line_to(F(8), F(0)).line_to(F(8), F(3)).line_to(F(0), F(3)).close();
    Clip clip = Clip::complex({{1, 0, 3, 2}, {5, 1, 7, 3}});
    EXPECT_EQ(Fill(8, 3, p, FP_ALTERNATEMODE, R2_COPYPEN, clip.get()),
              (Rows{".##.....", ".##..##.", ".....##."}));

    Bitmap b(4, 4, BMF_8BPP);
    BRUSHOBJ bo = SolidBrush(1);
    Path huge;
    huge.move_to(0, 0).line_to(0x7FFFFFF0, 0).line_to(0, 64).close();
    EXPECT_FALSE(EngFillPath(b.so(), huge.get(), nullptr, &bo, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
    EXPECT_FALSE(EngFillPath(b.so(), p.get(), nullptr, nullptr, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
}

TEST(RenderPaths, RefuseTheMostNegativeFix) {
    Bitmap b(4, 4, BMF_8BPP);
    BRUSHOBJ bo = SolidBrush(1);
    LINEATTRS solid{};
    const FIX lowest = static_cast<FIX>(0x80000000u);
    Path inX, inY;
    inX.move_to(lowest, 0).line_to(F(2), F(2)).line_to(0, F(2)).close();
    inY.move_to(0, 0).line_to(F(2), lowest).line_to(0, F(2)).close();
    for (Path* p : {&inX, &inY}) {
        EXPECT_FALSE(EngFillPath(b.so(), p->get(), nullptr, &bo, nullptr, R2_COPYPEN, FP_ALTERNATEMODE));
        EXPECT_FALSE(EngStrokePath(b.so(), p->get(), nullptr, nullptr, &bo, nullptr, &solid, R2_COPYPEN));
    }
}

}  // namespace
