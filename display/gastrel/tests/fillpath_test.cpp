// DrvFillPath: the pixels the engine's renderer fills for the same paths at every depth and on a
// portrait desktop, in both fill modes and with solid and pattern brushes; the set-up and span
// packets; and the paths that are declined.
#include "fixture.h"

#include "gastrel/draw/draw.h"

#include <functional>

namespace gastrel::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Path;

constexpr MIX kCopyPen = 0x0D0D, kXorPen = 0x0707;
constexpr FIX F(LONG pixels) { return pixels * 16; }

// The engine counts a figure's closing edge as no curve, and a path of whole pixels only is flagged
// as all integers: the paths here end where they start and have a point off the grid.
Path triangle() {
    Path p;
    p.move_to(F(20) + 5, F(30) + 9).line_to(F(260) + 3, F(70)).line_to(F(90) + 11, F(220) + 7).line_to(F(20) + 5, F(30) + 9).close();
    return p;
}
// Two squares drawn the same way round, overlapping.
Path squares() {
    Path p;
    p.move_to(F(40), F(40) + 8).line_to(F(200), F(40)).line_to(F(200), F(200)).line_to(F(40), F(200)).close();
    p.move_to(F(120), F(120)).line_to(F(300), F(120)).line_to(F(300), F(300)).line_to(F(120), F(300)).close();
    return p;
}
// A five-pointed star: its centre is inside by winding, outside by alternation.
Path star() {
    Path p;
    p.move_to(F(200), F(10)).line_to(F(320) + 8, F(370)).line_to(F(10), F(140) + 4).line_to(F(390), F(140)).line_to(F(80) + 2, F(370)).close();
    return p;
}

class FillPath : public DeviceFixture {
public:
    BOOL fill(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, MIX mix, FLONG fl) {
        POINTL org = {5, 3};
        return pso->dhsurf ? DrvFillPath(pso, ppo, pco, pbo, &org, mix, fl) : EngFillPath(pso, ppo, pco, pbo, &org, mix, fl);
    }
};

TEST_F(FillPath, EveryFillLeavesThePixelsTheRendererFills) {
    auto mono = std::make_unique<plat::gdi::Bitmap>(8, 8, BMF_1BPP);
    for (LONG y = 0; y < 8; ++y) *mono->row(y) = BYTE(0x5A >> (y % 3));
    struct Case {
        const char* name;
        std::function<Path()> path;
        std::function<Clip(LONG, LONG)> clip;
        bool pattern;
        MIX mix;
        FLONG fl;
    } cases[] = {
        {"a triangle off the grid", triangle, [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); }, false, kCopyPen, 0},
        {"overlapping squares by winding", squares, [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); }, false, kCopyPen,
         FP_WINDINGMODE},
        {"overlapping squares alternating", squares, [](LONG, LONG) { return Clip::rect({60, 30, 250, 280}); }, false, kXorPen, 0},
        {"a star by winding in a pattern", star, [](LONG, LONG) { return Clip::rect({0, 100, 330, 400}); }, true, kCopyPen,
         FP_WINDINGMODE},
        {"a star alternating, xor a pattern", star, [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); }, true, kXorPen, 0},
    };
    each_mode([&](const DrawMode& m, plat::gdi::Bitmap& scene, plat::gdi::Bitmap& ref) {
        LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
        for (const Case& k : cases) {
            noise_both(scene, ref);
            plat::gdi::Xlate x = plat::gdi::Xlate::table({0x21, 0x0000C0C0});
            Brush b1 = k.pattern ? Brush::pattern(device_->screen(), mono->so(), x.get()) : Brush::solid(0x00405060);
            Brush b2 = k.pattern ? Brush::pattern(ref.so(), mono->so(), x.get()) : Brush::solid(0x00405060);
            Clip c1 = k.clip(w, h), c2 = k.clip(w, h);
            Path p1 = k.path(), p2 = k.path();
            EXPECT_TRUE(fill(device_->screen(), p1.get(), c1.get(), b1.get(), k.mix, k.fl)) << k.name;
            EXPECT_TRUE(fill(ref.so(), p2.get(), c2.get(), b2.get(), k.mix, k.fl)) << k.name;
            vPM4Synchronize(hw());
            EXPECT_TRUE(desktop_pixels() == pixels(ref.so())) << k.name << " at " << m.bpp << " bpp, rotation " << m.rotation;
            if (!m.rotation) {
                EXPECT_EQ(drawn(0x98).size(), 1u) << k.name;
                EXPECT_FALSE(drawn(0x1D).empty()) << k.name;
            }
        }
    });
    mono.reset();
    expect_clean();
}

TEST_F(FillPath, SpansAreCutToTheClip) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    Brush b = Brush::solid(0x1234);
    Path p = squares();
    Clip c = Clip::rect({100, 50, 160, 250});
    chip_.clear_packets(0);
    ASSERT_TRUE(fill(device_->screen(), p.get(), c.get(), b.get(), kCopyPen, 0));
    vPM4Synchronize(hw());
    auto setup = drawn(0x98);
    ASSERT_EQ(setup.size(), 1u);
    EXPECT_EQ(setup[0].header, 0xC0019800u);  // the control word and the colour: the primary needs no pitch-offset
    EXPECT_EQ(setup[0].body[0], (pdev()->ulDefaultGmc & ~0x20u) | 0xF00000u);
    EXPECT_EQ(setup[0].body[1], 0x1234u);
    auto spans = drawn(0x1D);
    ASSERT_EQ(spans.size(), 200u);  // rows 50 to 249, one span each
    for (const auto& s : spans) {
        LONG y = static_cast<LONG>(s.body[0] & 0xFFFF), left = static_cast<LONG>(s.body[1] & 0xFFFF), right = static_cast<LONG>(s.body[1] >> 16);
        EXPECT_EQ(s.body[0] >> 16, 1u);
        EXPECT_GE(left, 100);
        EXPECT_LE(right, 160);
        EXPECT_LT(left, right) << y;
    }
    // A clip beside the path writes no span.
    Clip beside = Clip::rect({500, 0, 600, 600});
    chip_.clear_packets(0);
    ASSERT_TRUE(fill(device_->screen(), p.get(), beside.get(), b.get(), kCopyPen, 0));
    vPM4Synchronize(hw());
    EXPECT_TRUE(drawn(0x1D).empty());
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(FillPath, WhatThePacketsCannotFillIsDeclinedOrGoesToTheEngine) {
    ASSERT_TRUE(start(1024, 768, 32));
    Brush solid = Brush::solid(0x00FF00);
    Clip complex = Clip::complex({{0, 0, 50, 50}, {60, 0, 90, 50}});
    auto edge = [](FIX x, FIX y) {
        Path p;
        p.move_to(F(5), F(7) + 1).line_to(x, y).line_to(F(5), F(300)).line_to(F(5), F(7) + 1).close();
        return p;
    };
    struct Case {
        const char* name;
        Path path;
        FLONG fl;  // the path's flags as the engine would give them
        CLIPOBJ* pco;
        MIX mix;
        FLONG flDisable;
        BOOL result;
        bool drawn;
    } cases[] = {
        {"a plain path", edge(F(300), F(200)), 0, nullptr, kCopyPen, 0, TRUE, true},
        {"x at 2047.9375", edge(0x7FFF, F(200)), 0, nullptr, kCopyPen, 0, TRUE, true},
        {"x at 2048", edge(0x8000, F(200)), 0, nullptr, kCopyPen, 0, FALSE, false},
        {"x left of -2048", edge(-0x8001, F(200)), 0, nullptr, kCopyPen, 0, FALSE, false},
        {"any y", edge(F(300), F(5000)), 0, nullptr, kCopyPen, 0, TRUE, true},
        {"two mixes", edge(F(300), F(200)), 0, nullptr, 0x0D07, 0, FALSE, false},
        {"all integers", edge(F(300), F(200)), PO_ALL_INTEGERS, nullptr, kCopyPen, 0, FALSE, false},
        {"Bezier curves", edge(F(300), F(200)), PO_BEZIERS, nullptr, kCopyPen, 0, FALSE, false},
        {"a complex clip", edge(F(300), F(200)), 0, complex.get(), kCopyPen, 0, FALSE, false},
        {"fills switched off", edge(F(300), F(200)), 0, nullptr, kCopyPen, DIS_FILL_PATH, TRUE, false},
    };
    for (Case& k : cases) {
        chip_.clear_packets(0);
        PATHOBJ* ppo = k.path.get();
        ppo->fl = k.fl;
        pdev()->flDisable |= k.flDisable;
        EXPECT_EQ(fill(device_->screen(), ppo, k.pco, solid.get(), k.mix, 0), k.result) << k.name;
        pdev()->flDisable &= ~k.flDisable;
        vPM4Synchronize(hw());
        EXPECT_EQ(!drawn(0x1D).empty(), k.drawn) << k.name;
    }
    // Two curves draw nothing and are done; a pattern brush that cannot be realised declines.
    Path two;
    two.move_to(F(5), F(5) + 1).line_to(F(50), F(50)).line_to(F(5), F(50)).close();
    chip_.clear_packets(0);
    EXPECT_TRUE(fill(device_->screen(), two.get(), nullptr, solid.get(), kCopyPen, 0));
    {
        plat::gdi::Bitmap wide(16, 8, BMF_1BPP);
        Brush unrealisable = Brush::pattern(device_->screen(), wide.so());
        Path p = edge(F(300), F(200));
        EXPECT_FALSE(fill(device_->screen(), p.get(), nullptr, unrealisable.get(), kCopyPen, 0));
    }
    vPM4Synchronize(hw());
    EXPECT_TRUE(drawn(0x98).empty());
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    expect_clean();
}

}  // namespace
}  // namespace gastrel::testing
