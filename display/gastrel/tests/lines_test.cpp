// DrvLineTo and DrvStrokePath: the pixels the engine's renderer draws for the same lines at every
// depth and on a portrait desktop, the packets (clip words, splits, closing points), the range rules
// and what goes to the engine.
#include "fixture.h"

#include "gastrel/draw/draw.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace gastrel::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Path;

// A MIX holds the foreground operation in its low byte and the background one in the next. Both
// bytes are equal here: 0x0D copies the pen and 0x07 xors it.
constexpr MIX kCopyPen = 0x0D0D, kXorPen = 0x0707;
// Path coordinates are 28.4 fixed point, so F(300) is 4800 and one unit is a sixteenth of a pixel.
constexpr FIX F(LONG pixels) { return pixels * 16; }

// Both helpers draw through the driver or the engine depending on the surface's dhsurf. They are
// public because the test cases hold lambdas that call them through a Lines pointer, which a test
// class derived from this one could not do with protected members.
class Lines : public DeviceFixture {
public:
    BOOL line(SURFOBJ* pso, CLIPOBJ* pco, LONG x1, LONG y1, LONG x2, LONG y2, MIX mix = kCopyPen, ULONG colour = 0x00C08040) {
        Brush b = Brush::solid(colour);
        // The bounds exclude their right and bottom edges, hence the + 1: a line from (10, 10) to
        // (300, 97) gives {10, 10, 301, 98}. Sorting the ends keeps the rectangle valid for lines
        // drawn backwards.
        RECTL bounds = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
        bool engine = pso->dhsurf == nullptr;
        return engine ? EngLineTo(pso, pco, b.get(), x1, y1, x2, y2, &bounds, mix)
                      : DrvLineTo(pso, pco, b.get(), x1, y1, x2, y2, &bounds, mix);
    }
    BOOL stroke(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, MIX mix = kCopyPen, ULONG colour = 0x00308050, LINEATTRS* pla = nullptr) {
        Brush b = Brush::solid(colour);
        // Zeroed attributes describe a plain solid cosmetic line, the default when the caller
        // passes none.
        LINEATTRS la{};
        bool engine = pso->dhsurf == nullptr;
        return engine ? EngStrokePath(pso, ppo, pco, nullptr, b.get(), nullptr, pla ? pla : &la, mix)
                      : DrvStrokePath(pso, ppo, pco, nullptr, b.get(), nullptr, pla ? pla : &la, mix);
    }

protected:
    size_t packets(uint32_t opcode) const { return drawn(opcode).size(); }
};

// A star of lines through every octant, a closed triangle, two figures, and a polyline.
Path star(LONG cx, LONG cy) {
    Path p;
    const LONG d[][2] = {{90, 0}, {90, 31}, {45, 45}, {31, 90}, {0, 90}, {-31, 90}, {-45, 45}, {-90, 31},
                         {-90, 0}, {-90, -31}, {-45, -45}, {-31, -90}, {0, -90}, {31, -90}, {45, -45}, {90, -31}};
    // Each move_to opens a new figure, so the sixteen spokes share no points and are expected to
    // take sixteen packets.
    for (const auto& v : d) p.move_to(F(cx), F(cy)).line_to(F(cx + v[0]), F(cy + v[1]));
    return p;
}
Path triangle() {
    Path p;
    // The side from (120, 400) back to (20, 300) is not listed. It exists only through close(), so
    // the driver has to add it.
    p.move_to(F(20), F(300)).line_to(F(200), F(250)).line_to(F(120), F(400)).close();
    return p;
}
Path zigzag() {
    Path p;
    p.move_to(F(300), F(20));
    // Odd points lie at y 90 and even ones at 20 + i, so the segments run (300, 20), (307, 90),
    // (314, 22) and so on. The 40 points form one figure and fit one packet.
    for (LONG i = 1; i < 40; ++i) p.line_to(F(300 + 7 * i), F(i % 2 ? 90 : 20 + i));
    return p;
}

TEST_F(Lines, EveryCallLeavesThePixelsTheRendererDraws) {
    // The clip is made afresh for each of the two surfaces. The case without a clip ignores the
    // one it is handed and passes null, so its 1 by 1 rectangle has no effect.
    struct Case {
        const char* name;
        std::function<Clip(LONG, LONG)> clip;
        std::function<BOOL(Lines*, SURFOBJ*, CLIPOBJ*)> draw;
        size_t packets;  // on a landscape desktop
    } cases[] = {
        {"a shallow line", [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); },
         [](Lines* t, SURFOBJ* s, CLIPOBJ* c) { return t->line(s, c, 10, 10, 300, 97); }, 1},
        {"a steep line backwards", [](LONG, LONG) { return Clip::rect({0, 0, 400, 400}); },
         [](Lines* t, SURFOBJ* s, CLIPOBJ* c) { return t->line(s, c, 250, 390, 201, 5); }, 1},
        {"a clipped diagonal in xor", [](LONG, LONG) { return Clip::rect({40, 30, 170, 120}); },
         [](Lines* t, SURFOBJ* s, CLIPOBJ* c) { return t->line(s, c, 0, 0, 300, 300, kXorPen); }, 1},
        {"a line past the surface without a clip", [](LONG, LONG) { return Clip::rect({0, 0, 1, 1}); },
         [](Lines* t, SURFOBJ* s, CLIPOBJ*) { return t->line(s, nullptr, 400, 300, 5000, 301); }, 1},
        {"a star of sixteen segments", [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); },
         [](Lines* t, SURFOBJ* s, CLIPOBJ* c) {
             // The path is built inside the lambda, so the driver and the engine each enumerate a
             // path of their own, and it outlives the call that uses it.
             Path p = star(150, 150);
             return t->stroke(s, p.get(), c);
         },
         16},
        {"a closed triangle in a rectangle clip", [](LONG, LONG) { return Clip::rect({30, 260, 180, 390}); },
         [](Lines* t, SURFOBJ* s, CLIPOBJ* c) {
             // Xor makes shared corners visible: a pixel drawn twice returns to its old value, so
             // the triangle's joints match the engine's only if each corner is touched equally
             // often.
             Path p = triangle();
             return t->stroke(s, p.get(), c, kXorPen);
         },
         1},
        {"a polyline", [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); },
         [](Lines* t, SURFOBJ* s, CLIPOBJ* c) {
             // 0x0A is the inverted xor, which also depends on what lies beneath, so the
             // polyline's 38 inner joints are tested the same way.
             Path p = zigzag();
             return t->stroke(s, p.get(), c, 0x0A0A);
         },
         1},
        {"a complex clip through the engine", [](LONG, LONG) { return Clip::complex({{0, 0, 100, 100}, {150, 0, 300, 200}}); },
         [](Lines* t, SURFOBJ* s, CLIPOBJ* c) {
             // Both calls must succeed, and neither may send a line packet: with a complex clip
             // the path and the single line alike are the engine's.
             Path p = star(140, 90);
             return t->stroke(s, p.get(), c) && t->line(s, c, 0, 5, 290, 180);
         },
         0},
    };
    each_mode([&](const DrawMode& m, plat::gdi::Bitmap& scene, plat::gdi::Bitmap& ref) {
        LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
        for (const Case& k : cases) {
            noise_both(scene, ref);
            Clip c1 = k.clip(w, h), c2 = k.clip(w, h);
            EXPECT_TRUE(k.draw(this, device_->screen(), c1.get())) << k.name;
            EXPECT_TRUE(k.draw(this, ref.so(), c2.get())) << k.name;
            vPM4Synchronize(hw());
            // Unlike shaded fills, lines have no tolerance. The whole desktop must equal the
            // reference, so a stray pixel outside the line or the clip fails too.
            EXPECT_TRUE(desktop_pixels() == pixels(ref.so())) << k.name << " at " << m.bpp << " bpp, rotation " << m.rotation;
            // The packet counts hold for landscape only; on a rotated desktop just the pixels are
            // checked.
            if (!m.rotation) {
                EXPECT_EQ(packets(0x95), k.packets) << k.name << " at " << m.bpp << " bpp";
            }
        }
    });
}

TEST_F(Lines, LinePacketsCarryTheirPointsAndClip) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    chip_.clear_packets(0);
    ASSERT_TRUE(line(device_->screen(), nullptr, 0, 0, 300, 100));
    Clip rect = Clip::rect({30, 40, 250, 170});
    ASSERT_TRUE(line(device_->screen(), rect.get(), -5, 50, 200, 60));
    vPM4Synchronize(hw());
    auto v = drawn(0x95);
    ASSERT_EQ(v.size(), 2u);
    // The count field of a type 3 header is the number of body words less one. The 4 here means
    // five words: three of set-up and two points. The clipped line's 6 means seven, the extra two
    // being its clip corners.
    EXPECT_EQ(v[0].header, 0xC0049500u);
    EXPECT_EQ(v[0].body[0], (pdev()->ulDefaultGmc & ~0x20u) | 0xF00000u | 0x2u);
    EXPECT_EQ(v[0].body[3], 0u);
    // A point is packed with y in the high half and x in the low half.
    EXPECT_EQ(v[0].body[4], 100u << 16 | 300u);
    EXPECT_EQ(v[1].header, 0xC0069500u);
    // Bit 0x8 of the control word goes with the two clip words that follow at body 2 and 3. They
    // push the first point from body 3 to body 5.
    EXPECT_EQ(v[1].body[0] & 0x8, 0x8u);
    EXPECT_EQ(v[1].body[2], 40u << 16 | 30u);
    // The clip rectangle excludes its right and bottom edges but the packet includes them, so 250
    // by 170 becomes 249 and 169.
    EXPECT_EQ(v[1].body[3], 169u << 16 | 249u);
    EXPECT_EQ(v[1].body[5], 50u << 16 | 0xFFFBu);  // x is 16 bits, y untouched

    // Without a clip a line that leaves the surface is held to it, not drawn over what lies beside.
    chip_.clear_packets(0);
    ASSERT_TRUE(line(device_->screen(), nullptr, 400, 300, 5000, 301));
    vPM4Synchronize(hw());
    v = drawn(0x95);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].header, 0xC0069500u);
    EXPECT_EQ(v[0].body[2], 0u);
    // The caller gave no clip, yet the packet carries one, the whole 800 by 600 surface, with its
    // inclusive corner at (799, 599).
    EXPECT_EQ(v[0].body[3], 599u << 16 | 799u);

    // The range of the line packet, whatever the clip.
    struct Range {
        // The accepted range is -16384 to 16383 inclusive. Each limit is tried on its last good
        // value and on the one just past it.
        LONG x1, y1, x2, y2;
        bool drawn;
    } ranges[] = {{0, 0, 16383, 100, true}, {0, 0, 16384, 100, false}, {-16385, 0, 0, 0, false}, {-16384, 0, 10, 10, true}};
    // The null and rectangle clips take different packet forms, so the range has to be refused in
    // both. A clip that would cut off the far end does not make the line acceptable.
    for (const Range& r : ranges)
        for (CLIPOBJ* pco : {static_cast<CLIPOBJ*>(nullptr), rect.get()}) {
            chip_.clear_packets(0);
            plat::nt::clear_debug_output();
            EXPECT_TRUE(line(device_->screen(), pco, r.x1, r.y1, r.x2, r.y2)) << r.x2;
            vPM4Synchronize(hw());
            EXPECT_EQ(packets(0x95), r.drawn ? 1u : 0u) << r.x1 << " " << r.x2;
            // The punt message and the packet must exclude each other, which catches a line drawn
            // by both sides or by neither.
            EXPECT_EQ(printed("DrvLineTo - punted to EngLineTo"), !r.drawn) << r.x1 << " " << r.x2;
        }
    pdev()->flDisable |= DIS_LINE;
    chip_.clear_packets(0);
    EXPECT_TRUE(line(device_->screen(), nullptr, 0, 0, 30, 10));
    EXPECT_EQ(packets(0x95), 0u);
    pdev()->flDisable &= ~DIS_LINE;
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(Lines, LongFiguresAreSplitAndClosed) {
    ASSERT_TRUE(start(1024, 768, 32));
    // The largest packet in dwords, header included. The point counts below are worked out from
    // it, so they follow the limit if it changes.
    LONG lMax = hw()->lMaxAlloc;
    // A closed figure whose own points fill one packet exactly: the closing segment takes a packet
    // of its own, from the last point written back to the start.
    {
        Path p;
        p.move_to(F(0), F(0));
        // With the starting point this makes lMax - 6 points. Adding the five words before them
        // and the header gives lMax exactly, so not one word is left for the closing point.
        for (LONG i = 1; i < lMax - 6; ++i) p.line_to(F(i % 900), F(i % 2 ? 5 : 100));
        p.close();
        chip_.clear_packets(0);
        ASSERT_TRUE(stroke(device_->screen(), p.get(), nullptr));
        vPM4Synchronize(hw());
        auto v = drawn(0x95);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].body.size() + 1, static_cast<size_t>(lMax));
        // Seven body words: the five leading ones and two points, which are the last point already
        // sent and the figure's start at (0, 0).
        EXPECT_EQ(v[1].header, 0xC0069500u);
        EXPECT_EQ(v[1].body[5], v[0].body.back());
        EXPECT_EQ(v[1].body[6], 0u);
    }
    // A longer polyline: each packet after the first starts where the last one ended.
    {
        Path p;
        p.move_to(F(0), F(0));
        // The start and 3 * lMax - 1 further points make 3 * lMax in all, more than one packet can
        // hold several times over. The modulo keeps x within the 1024-pixel surface.
        for (LONG i = 1; i < 3 * lMax; ++i) p.line_to(F(i % 1000), F(i % 3 ? 50 : 700));
        chip_.clear_packets(0);
        ASSERT_TRUE(stroke(device_->screen(), p.get(), nullptr));
        vPM4Synchronize(hw());
        auto v = drawn(0x95);
        ASSERT_GE(v.size(), 3u);
        size_t points = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            // Five words come before the points. Each packet after the first also repeats its
            // predecessor's last point, which is left out of the sum so that the total shows no
            // point lost or sent twice.
            points += v[i].body.size() - 5 - (i ? 1 : 0);
            if (i) {
                EXPECT_EQ(v[i].body[5], v[i - 1].body.back()) << i;
            }
        }
        EXPECT_EQ(points, static_cast<size_t>(3 * lMax));
    }
    // A triangle whose last point is its first gets no closing point; without it, it does.
    for (bool repeated : {true, false}) {
        Path p;
        p.move_to(F(10), F(10)).line_to(F(50), F(10)).line_to(F(30), F(40));
        if (repeated) p.line_to(F(10), F(10));
        p.close();
        chip_.clear_packets(0);
        ASSERT_TRUE(stroke(device_->screen(), p.get(), nullptr));
        vPM4Synchronize(hw());
        auto v = drawn(0x95);
        ASSERT_EQ(v.size(), 1u);
        // Four points either way: three corners and the return to (10, 10), whether the path lists
        // it or the driver adds it. A fifth would draw a zero-length segment.
        EXPECT_EQ(v[0].body.size(), 5u + 4u) << repeated;
        EXPECT_EQ(v[0].body.back(), 10u << 16 | 10u) << repeated;
    }
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(Lines, WhatThePacketCannotDrawGoesToTheEngine) {
    ASSERT_TRUE(start(1024, 768, 32));
    LINEATTRS alternate{};
    alternate.fl = LA_ALTERNATE;
    LONG style = 3;
    LINEATTRS styled{};
    // One style entry is enough to make the line styled. The style array is a local that has to
    // live as long as the cases pointing to it.
    styled.cstyle = 1;
    styled.pstyle = reinterpret_cast<PFLOAT_LONG>(&style);
    Clip complex = Clip::complex({{0, 0, 50, 50}, {60, 0, 90, 50}});
    // Every path starts at (5, 7), so an end at y 7 gives a level segment. The end is taken as
    // FIX, not pixels, so that a case can ask for a fraction: F(300) + 3 is 300 and 3/16. The
    // flags travel beside the path and are set just before the stroke.
    auto path = [](FIX x, FIX y, FLONG fl) {
        Path p;
        p.move_to(F(5), F(7)).line_to(x, y);
        return std::make_pair(std::move(p), fl);
    };
    // The rows come in pairs around each rule, such as 1023 against 1024 with PO_ALL_INTEGERS, or
    // a level segment with and without the 0x8000 capability, so that a rule applied too widely
    // fails as well as one not applied.
    struct Case {
        const char* name;
        std::pair<Path, FLONG> path;  // and the flags the engine would give it
        CLIPOBJ* pco;
        MIX mix;
        LINEATTRS* pla;
        FLONG flDisable, flCaps2;
        bool drawn;
    } cases[] = {
        {"a plain path", path(F(300), F(200), 0), nullptr, kCopyPen, nullptr, 0, 0, true},
        {"two mixes", path(F(300), F(200), 0), nullptr, 0x0D07, nullptr, 0, 0, false},
        {"alternate pixels", path(F(300), F(200), 0), nullptr, kCopyPen, &alternate, 0, 0, false},
        {"a style", path(F(300), F(200), 0), nullptr, kCopyPen, &styled, 0, 0, false},
        {"a complex clip", path(F(300), F(200), 0), complex.get(), kCopyPen, nullptr, 0, 0, false},
        {"strokes switched off", path(F(300), F(200), 0), nullptr, kCopyPen, nullptr, DIS_STROKE, 0, false},
        {"Bezier curves", path(F(300), F(200), PO_BEZIERS), nullptr, kCopyPen, nullptr, 0, 0, false},
        {"an unequal ellipse", path(F(300), F(200), PO_ELLIPSE), nullptr, kCopyPen, nullptr, 0, 0, false},
        {"all integers at 1023", path(F(1023), F(200), PO_ALL_INTEGERS), nullptr, kCopyPen, nullptr, 0, 0, true},
        {"all integers at 1024", path(F(1024), F(200), PO_ALL_INTEGERS), nullptr, kCopyPen, nullptr, 0, 0, false},
        {"1024 without the flag", path(F(1024), F(200), 0), nullptr, kCopyPen, nullptr, 0, 0, true},
        {"a fraction without the flag", path(F(300) + 3, F(200), 0), nullptr, kCopyPen, nullptr, 0, 0, false},
        {"a negative whole pixel without the flag", path(F(-2), F(200), 0), nullptr, kCopyPen, nullptr, 0, 0, false},
        {"a level segment where the miniport says so", path(F(300), F(7), 0), nullptr, kCopyPen, nullptr, 0, 0x8000, false},
        {"a level segment otherwise", path(F(300), F(7), 0), nullptr, kCopyPen, nullptr, 0, 0, true},
        {"a slope where the miniport says so", path(F(300), F(200), 0), nullptr, kCopyPen, nullptr, 0, 0x8000, true},
    };
    for (Case& k : cases) {
        chip_.clear_packets(0);
        plat::nt::clear_debug_output();
        pdev()->flDisable |= k.flDisable;
        // The whole word is saved and put back, since the bit a case adds might already be set by
        // the device and must then survive the case.
        FLONG flCaps2 = pdev()->flMiniportCaps2;
        pdev()->flMiniportCaps2 |= k.flCaps2;
        PATHOBJ* ppo = k.path.first.get();
        // Overwrites whatever flags the path has, so the driver is judged on the flags alone. The
        // Bezier and ellipse cases really hold one straight segment.
        ppo->fl = k.path.second;
        // The stroke must report success on either route; a hand-over to the engine is not a
        // failure for the caller.
        EXPECT_TRUE(stroke(device_->screen(), ppo, k.pco, k.mix, 0x00FF00, k.pla)) << k.name;
        pdev()->flDisable &= ~k.flDisable;
        pdev()->flMiniportCaps2 = flCaps2;
        vPM4Synchronize(hw());
        EXPECT_EQ(packets(0x95), k.drawn ? 1u : 0u) << k.name;
        EXPECT_EQ(printed("DrvStrokePath - punted to EngStrokePath"), !k.drawn) << k.name;
    }
    // A square ellipse is DrvCircle's.
    Path circle;
    // Four corners of an 8 by 8 box, from (100, 100) to (108, 108). Equal sides turn the ellipse
    // into a circle, which goes out as one 0x94 packet and no line packet.
    circle.move_to(F(100), F(100)).line_to(F(108), F(100)).line_to(F(108), F(108)).line_to(F(100), F(108)).close();
    PATHOBJ* ppo = circle.get();
    ppo->fl = PO_ELLIPSE;
    chip_.clear_packets(0);
    EXPECT_TRUE(stroke(device_->screen(), ppo, nullptr));
    vPM4Synchronize(hw());
    EXPECT_EQ(packets(0x94), 1u);
    EXPECT_EQ(packets(0x95), 0u);
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

}  // namespace
}  // namespace gastrel::testing
