// Lines: the exact strip commands, batches, style bookkeeping, device-bitmap targets, and a table of
// paths whose pixels the chip draws compared with the engine's renderer at every depth on both pipes.
#include <algorithm>
#include <cstring>

#include "device.h"
#include "jorvak/draw/lines.h"
#include "jorvak/memory/heap.h"

namespace jorvak::testing {
namespace {

using plat::gdi::Bitmap;
using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Path;

constexpr FIX px(LONG v) { return v * 16; }
FLOAT_LONG step(LONG v) {
    FLOAT_LONG f;
    f.l = v;
    return f;
}

class Lines : public DrawingFixture {
protected:
    BOOL stroke(SURFOBJ* pso, Path& path, MIX mix = R2_COPYPEN, CLIPOBJ* pco = nullptr, LINEATTRS* pla = nullptr,
                ULONG colour = 0x123456) {
        LINEATTRS solid{};
        Brush b = Brush::solid(colour & pdev()->ulWhite);
        return DrvStrokePath(pso, path.get(), pco, nullptr, b.get(), nullptr, pla ? pla : &solid, mix);
    }
    std::vector<uint32_t> line(FIX x0, FIX y0, FIX x1, FIX y1, MIX mix = R2_COPYPEN) {
        Path p;
        p.move_to(x0, y0).line_to(x1, y1);
        EXPECT_TRUE(stroke(screen(), p, mix));
        return words();
    }
    // The commands of the words, without the colour and the waits.
    static size_t count(const std::vector<uint32_t>& w, uint32_t word) { return std::count(w.begin(), w.end(), word); }
};

TEST_F(Lines, StripCommandsOfTheBasicLines) {
    begin();
    const uint32_t c = 0x123456;
    struct Case {
        const char* what;
        FIX x0, y0, x1, y1;
        MIX mix;
        std::vector<uint32_t> words;
    } cases[] = {
        {"horizontal", 0, 0, px(10), 0, R2_COPYPEN, {0x4BCC8000, c, 0, 1u << 16 | 10}},
        {"horizontal backwards lights 1 to 10", px(10), 0, 0, 0, R2_COPYPEN, {0x4BCC8000, c, 1, 1u << 16 | 10}},
        {"vertical", px(3), px(2), px(3), px(12), R2_COPYPEN, {0x4BCC8000, c, 2u << 16 | 3, 10u << 16 | 1}},
        {"vertical up", px(3), px(12), px(3), px(2), R2_COPYPEN, {0x49CC8000, c, 12u << 16 | 3, 10u << 16 | 1}},
        {"45 degrees", 0, 0, px(10), px(10), R2_COPYPEN, {0x58CC8000, c, 0, 20u << 16, 9u << 16 | 0xC000 | 10}},
        {"45 degrees up", 0, px(10), px(10), 0, R2_XORPEN, {0x58668000, c, 10u << 16, 20u << 16, 9u << 16 | 0x4000 | 10}},
        {"black takes no colour", 0, 0, px(4), 0, R2_BLACK, {0x4B000000, 0, 1u << 16 | 4}},
        {"invert takes no colour", 0, 0, px(4), 0, R2_NOT, {0x4B550000, 0, 1u << 16 | 4}},
        {"white", 0, 0, px(4), 0, R2_WHITE, {0x4BFF0000, 0, 1u << 16 | 4}},
        {"no operation", 0, 0, px(40), px(7), R2_NOP, {}},
        {"a quarter pixel lights nothing", 0, 0, 4, 0, R2_COPYPEN, {}},
    };
    for (const Case& k : cases) EXPECT_EQ(line(k.x0, k.y0, k.x1, k.y1, k.mix), k.words) << k.what;
    EXPECT_TRUE(chip().faults().empty());
}

// A shallow line is two strips per column step or so; every hundred strips the routine is called
// again and sends its command once more.
TEST_F(Lines, LongShallowLinesGoInBatchesOfAHundredStrips) {
    begin();
    // Strips of 4 but the first and last (a tie on row 0 goes up, so the first has 3): 251 strips.
    auto w = line(0, 0, px(1000), px(250));
    EXPECT_EQ(count(w, 0x4BCC8000), 3u);
    EXPECT_EQ(w.size(), 3 * 2 + 251 * 2u);
    EXPECT_EQ(w[2], 0u);
    EXPECT_EQ(w[3], 1u << 16 | 3);
    EXPECT_EQ(w[2 + 200], 0x4BCC8000u);
    EXPECT_EQ(w[4 + 200], 100u << 16 | 399);  // strip 101 starts the second call, 100 rows down
}

TEST_F(Lines, UpwardRunsAreSentTopFirstInWideTrueColourModes) {
    for (auto& m : mc_.modes) m.driver_flags = MODE_LINEAR_64;
    begin();
    ASSERT_TRUE(pdev()->flModeAttributes & MODE_LINEAR_64);
    // A steep line going up from row 19 to row 10: the last run first, from its top row down, then
    // each run one column to the left and below the one before.
    auto w = line(px(10), px(20), px(14), px(10));
    ASSERT_GE(w.size(), 4u);
    EXPECT_EQ(w[0], 0x4BCC8000u);
    std::vector<uint32_t> rects(w.begin() + 2, w.end());
    ASSERT_EQ(rects.size() % 2, 0u);
    uint32_t n = static_cast<uint32_t>(rects.size() / 2), rows = 0;
    ASSERT_GE(n, 2u);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t at = rects[2 * i], size = rects[2 * i + 1];
        EXPECT_EQ(at & 0xFFFF, 10 + n - 1 - i) << i;
        EXPECT_EQ(at >> 16, 11 + rows) << i;
        EXPECT_EQ(size & 0xFFFF, 1u) << i;
        rows += size >> 16;
    }
    EXPECT_EQ(rows, 10u);
    EXPECT_TRUE(chip().faults().empty());
}

// Styled lines carry their position from line to line and out to the engine's style state; a
// segment clipped away moves it by its pixel count.
TEST_F(Lines, StylePositionMovesEvenWhenClippedAway) {
    begin();
    FLOAT_LONG steps[2] = {step(3), step(2)};
    struct Case {
        const char* what;
        RECTL clip;
        LONG state;
    } cases[] = {
        {"drawn", {0, 0, 1024, 768}, 2 << 16 | 1},     // 7 pixels: 21 units of a 30-unit period
        {"clipped away", {500, 500, 600, 600}, 2 << 16 | 1},
    };
    for (const Case& k : cases) {
        LINEATTRS la{};
        la.cstyle = 2;
        la.pstyle = steps;
        Path p;
        p.move_to(px(10), px(10)).line_to(px(17), px(10));
        Clip clip = Clip::rect(k.clip);
        ASSERT_TRUE(stroke(screen(), p, R2_COPYPEN, clip.get(), &la)) << k.what;
        EXPECT_EQ(la.elStyleState.l, k.state) << k.what;
        words();
    }
    // A segment that lights nothing leaves it where it was.
    LINEATTRS la{};
    la.cstyle = 2;
    la.pstyle = steps;
    la.elStyleState.l = 1 << 16 | 2;
    Path p;
    p.move_to(0, 0).line_to(4, 0);
    ASSERT_TRUE(stroke(screen(), p, R2_COPYPEN, nullptr, &la));
    EXPECT_EQ(la.elStyleState.l, 1 << 16 | 2);
    // A style unit is three pixels: dashes of 9 pixels and gaps of 6; 20 pixels end in a 5-pixel dash.
    la.elStyleState.l = 0;
    Path q;
    q.move_to(0, px(40)).line_to(px(20), px(40));
    ASSERT_TRUE(stroke(screen(), q, R2_COPYPEN, nullptr, &la));
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x4BCC8000, 0x123456, 40u << 16 | 0, 1u << 16 | 9, 0x4BCC8000, 0x123456,
                                              40u << 16 | 15, 1u << 16 | 5}));
    EXPECT_EQ(la.elStyleState.l, 6 << 16 | 2);  // 20 units
}

// Off the screen a solid routine sends the destination pair with its first command on every call;
// the styled routines send it once for the whole path.
TEST_F(Lines, DeviceBitmapTargetsCarryTheirPair) {
    begin();
    HBITMAP h = DrvCreateDeviceBitmap(device_->dhpdev(), {200, 100}, BMF_32BPP);
    ASSERT_NE(h, nullptr);
    SURFOBJ* so = EngLockSurface(reinterpret_cast<HSURF>(h));
    HEAPNODE* poh = pohOf(reinterpret_cast<DEVBITMAP*>(so->dhsurf));
    Path p;
    p.move_to(px(1), px(1)).line_to(px(50), px(1)).line_to(px(50), px(40)).line_to(px(80), px(70));
    ASSERT_TRUE(stroke(so, p));
    auto w = words();
    EXPECT_EQ(count(w, 0x4BCC9400), 2u);  // horizontal, vertical
    EXPECT_EQ(count(w, 0x58CC9400), 1u);  // the diagonal's first strip
    EXPECT_EQ(count(w, poh->ulOffset), 3u);

    FLOAT_LONG steps[2] = {step(2), step(2)};
    LINEATTRS la{};
    la.cstyle = 2;
    la.pstyle = steps;
    ASSERT_TRUE(stroke(so, p, R2_COPYPEN, nullptr, &la));
    w = words();
    EXPECT_EQ(count(w, 0x4BCC9400), 1u);
    EXPECT_GT(count(w, 0x4BCC9000), 10u);
    EXPECT_EQ(count(w, poh->ulOffset), 1u);
    EXPECT_TRUE(chip().faults().empty());

    // Moved to system memory, the bitmap is the engine's.
    ASSERT_TRUE(bMoveAllToSystemMemory(pdev()));
    words();
    plat::gdi::clear_engine_calls();
    ASSERT_TRUE(stroke(so, p));
    ASSERT_EQ(plat::gdi::engine_calls().size(), 1u);
    EXPECT_EQ(plat::gdi::engine_calls()[0].routine, "EngStrokePath");
    EXPECT_TRUE(words().empty());
    EngUnlockSurface(so);
    DrvDeleteDeviceBitmap(reinterpret_cast<DHSURF>(so->dhsurf));
    EngDeleteSurface(reinterpret_cast<HSURF>(h));
}

// Styles the step arrays cannot hold, or that never move, are drawn by the engine.
TEST_F(Lines, StylesBeyondTheStepArraysGoToTheEngine) {
    begin();
    std::vector<FLOAT_LONG> many(17, step(2));
    FLOAT_LONG zeros[2] = {step(0), step(0)};
    struct Case {
        const char* what;
        ULONG c;
        FLOAT_LONG* p;
    } cases[] = {{"seventeen steps", 17, many.data()}, {"steps of nothing", 2, zeros}};
    for (const Case& k : cases) {
        LINEATTRS la{};
        la.cstyle = k.c;
        la.pstyle = k.p;
        // Lines still in the FIFO are drawn before the engine draws.
        Path before;
        before.move_to(0, px(100)).line_to(px(1000), px(350));
        ASSERT_TRUE(stroke(screen(), before));
        ASSERT_GT(chip().entries(), 0u);
        Path p;
        p.move_to(0, 0).line_to(px(30), px(3));
        plat::gdi::clear_engine_calls();
        ASSERT_TRUE(stroke(screen(), p, R2_COPYPEN, nullptr, &la)) << k.what;
        EXPECT_EQ(plat::gdi::engine_calls().size(), 1u) << k.what;
        EXPECT_EQ(chip().entries(), 0u) << k.what;
        words();
    }
}

// The same path on the chip and on the engine's renderer gives the same pixels, exactly: whole-pixel
// end points (the engine's renderer settles fractional end points more roughly than the diamond rule
// does), every octant, ties on both axes, styles across segments and clips.
TEST_F(Lines, PixelsMatchTheEngine) {
    enum Cut { Trivial, Rect, Complex };
    enum Style { Solid, Dashed, Alternate, StartGap };
    struct Shape {
        const char* what;
        std::vector<POINTL> points;  // in pixels; the first is the start
        bool closed;
    };
    const Shape shapes[] = {
        {"star", {{200, 150}, {260, 300}, {110, 200}, {290, 200}, {140, 300}}, true},
        {"fan", {{300, 200}, {500, 210}, {300, 200}, {490, 300}, {300, 200}, {400, 390}, {300, 200}, {305, 400},
                 {300, 200}, {100, 390}, {300, 200}, {110, 100}, {300, 200}, {290, 10}, {300, 200}, {500, 20}},
         false},
        {"box", {{20, 20}, {220, 20}, {220, 120}, {20, 120}}, true},
        {"shallow", {{5, 400}, {600, 433}}, false},
        {"steep up", {{10, 450}, {40, 30}}, false},
    };
    struct Case {
        const char* what;
        ULONG bpp;
        bool second_view;
        MIX mix;
        Cut cut;
        Style style;
    } cases[] = {
        {"copy", 32, false, R2_COPYPEN, Trivial, Solid},
        {"xor 16", 16, false, R2_XORPEN, Trivial, Solid},
        {"copy 8", 8, false, R2_COPYPEN, Rect, Solid},
        {"clipped", 32, false, R2_COPYPEN, Rect, Solid},
        {"complex clip", 16, false, R2_MERGEPEN, Complex, Solid},
        {"dashed", 32, false, R2_COPYPEN, Trivial, Dashed},
        {"dashed clipped", 8, false, R2_NOTCOPYPEN, Rect, Dashed},
        {"alternate", 16, false, R2_COPYPEN, Trivial, Alternate},
        {"start gap complex", 32, false, R2_COPYPEN, Complex, StartGap},
        {"invert", 8, false, R2_NOT, Trivial, Solid},
        {"second pipe 32", 32, true, R2_COPYPEN, Trivial, Solid},
        {"second pipe 16 dashed", 16, true, R2_MASKPEN, Rect, Dashed},
        {"second pipe 8", 8, true, R2_XORPEN, Complex, Solid},
    };
    FLOAT_LONG dashes[4] = {step(6), step(3), step(1), step(3)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        begin(c.bpp, c.second_view);
        std::unique_ptr<Clip> clip;
        if (c.cut == Rect) clip = std::make_unique<Clip>(Clip::rect({57, 43, 431, 359}));
        if (c.cut == Complex)
            clip = std::make_unique<Clip>(Clip::complex({{0, 0, 640, 100}, {30, 100, 250, 260}, {300, 100, 640, 300},
                                                         {120, 300, 500, 480}}));
        for (const Shape& s : shapes) {
            SCOPED_TRACE(s.what);
            Path path;
            path.move_to(px(s.points[0].x), px(s.points[0].y));
            for (size_t i = 1; i < s.points.size(); ++i) path.line_to(px(s.points[i].x), px(s.points[i].y));
            if (s.closed) path.close();
            LINEATTRS la{};
            if (c.style == Dashed || c.style == StartGap) {
                la.fl = LA_STYLED;
                la.cstyle = 4;
                la.pstyle = dashes;
            }
            if (c.style == Alternate) la.fl = LA_ALTERNATE;
            if (c.style == StartGap) la.fl |= LA_STARTGAP;
            LINEATTRS laRef = la;
            auto ref = plat::testing::screen_copy(screen(), pdev()->cjPelSize);
            ref->so()->hdev = screen()->hdev;  // the device's style steps
            Brush b = Brush::solid(0x00A5C3E7 & pdev()->ulWhite);
            CLIPOBJ* pco = clip ? clip->get() : nullptr;
            ASSERT_TRUE(DrvStrokePath(screen(), path.get(), pco, nullptr, b.get(), nullptr, &la, c.mix));
            ASSERT_TRUE(EngStrokePath(ref->so(), path.get(), pco, nullptr, b.get(), nullptr, &laRef, c.mix));
            DrvSynchronize(device_->dhpdev(), nullptr);
            EXPECT_EQ(plat::testing::first_difference(screen(), *ref, pdev()->cjPelSize), "");
        }
        EXPECT_TRUE(chip().faults().empty()) << chip().faults().front();
    }
}

}  // namespace
}  // namespace jorvak::testing
