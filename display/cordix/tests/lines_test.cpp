// Lines, stroked paths and circles: the line and host-data packets, their splits and closings, and
// every refusal handed to the engine.
#include "fixture.h"

#include "cordix/draw/draw.h"

#include <functional>

namespace cordix::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;

// Keeps a brush and a set of line attributes for the tests to share. A case that changes la_ puts
// it back before it returns, or the next case would be refused for the wrong reason.
class Lines : public DrawingFixture {
protected:
    static plat::gdi::Path path(std::initializer_list<POINTL> points, bool closed = false) { return path_through(points, closed); }
    // A vertex as the packets hold it, y in the high half and x in the low half. The mask keeps
    // the sign bits of a negative x out of y: (-16384, 30) becomes 0x001EC000.
    static uint32_t yx(LONG x, LONG y) { return uint32_t(y) << 16 | (uint32_t(x) & 0xFFFF); }
    BOOL line(CLIPOBJ* pco, LONG x1, LONG y1, LONG x2, LONG y2, MIX mix = 0x0D0D) {
        // The end points may come in either order, but the bounds must be ordered, with right and
        // bottom exclusive. From (10, 20) to (110, 20) they are {10, 20, 111, 21}.
        RECTL bounds = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
        return DrvLineTo(screen(), pco, brush_.get(), x1, y1, x2, y2, &bounds, mix);
    }
    BOOL stroke(PATHOBJ* ppo, CLIPOBJ* pco = nullptr, MIX mix = 0x0D0D) {
        return DrvStrokePath(screen(), ppo, pco, nullptr, brush_.get(), nullptr, &la_, mix);
    }
    Brush brush_ = Brush::solid(0x00123456);
    LINEATTRS la_{};
};

TEST_F(Lines, ALineToIsOnePacketWithItsClipWhenTheClipIsARectangle) {
    // The control word expected for a copy pen: bits 16 to 23 hold the raster operation, here F0.
    // A default of 0x520036F0 would give 0x52F036D2.
    ULONG u = (pdev()->ulGuiMasterDefault & ~0x20u) | 0x2 | 0xF0u << 16;
    ASSERT_TRUE(line(nullptr, 10, 20, 110, 20));
    auto k = drawn(0x95);
    ASSERT_EQ(k.size(), 1u);
    // The count field from bit 16 up is the number of body dwords less one: 4 for these five, and
    // 6 below, where the clip adds two.
    EXPECT_EQ(k[0].header, 0xC0049500u);
    EXPECT_EQ(k[0].body, (std::vector<uint32_t>{u, screen_ch()->ulPitchOffset, 0x123456, yx(10, 20), yx(110, 20)}));
    Clip r = Clip::rect({5, 6, 50, 60});
    ASSERT_TRUE(line(r.get(), -16384, 30, -16384, 50, 0x0707));  // -16384 is still drawn
    k = drawn(0x95);
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[1].header, 0xC0069500u);
    // Mix 0x0707 is an xor pen, so the raster byte changes from F0 to 5A. Bit 0x8 is set together
    // with the two clip corners, which stand between the pitch word and the colour.
    EXPECT_EQ(k[1].body, (std::vector<uint32_t>{(u & ~0xFF0000u) | 0x5A0000 | 0x8, screen_ch()->ulPitchOffset, yx(5, 6),
                                                yx(50, 60), 0x123456, yx(-16384, 30), yx(-16384, 50)}));
    EXPECT_EQ(engine("EngLineTo"), 0u);
}

TEST_F(Lines, LinesTheChipCannotDrawGoToTheEngine) {
    Clip c = Clip::complex({{0, 0, 10, 10}, {20, 20, 30, 30}});
    struct Case {
        const char* why;
        std::function<BOOL()> call;
    } cases[] = {
        {"diagonal", [&] { return line(nullptr, 0, 0, 10, 5); }},
        {"x of 16384", [&] { return line(nullptr, 16384, 0, 16384, 5); }},
        {"complex clip", [&] { return line(c.get(), 0, 5, 40, 5); }},
        {"switched off", [&] {
             // The capability bit is set for this call alone. The result is held in b so that the
             // bit can be cleared before returning.
             pdev()->flCaps |= CAPS_NO_LINETO;
             BOOL b = line(nullptr, 0, 5, 40, 5);
             pdev()->flCaps &= ~CAPS_NO_LINETO;
             return b;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        // Drops the calls of the case before, so that the count of one and entry 0 below belong to
        // this case.
        plat::gdi::clear_engine_calls();
        EXPECT_TRUE(k.call());
        ASSERT_EQ(engine("EngLineTo"), 1u);
        EXPECT_EQ(plat::gdi::engine_calls()[0].target, pdev()->psoPunt);
    }
    EXPECT_TRUE(drawn(0x95).empty());
    EXPECT_TRUE(printed("DrvLineTo - punted to EngLineTo"));
}

TEST_F(Lines, AStrokedRecordIsOnePolylineThatClosesItsFigureAndSplitsWhenLong) {
    // A stroke carries bits 0x2 and 0x8 together, because its packet has clip corners even without
    // a clip object: they are then the whole surface, from 0 to (cx, cy).
    ULONG ctl = ((pdev()->ulGuiMasterDefault | 0xF00000) & ~0x20u) | 0xA;
    CH* pch = screen_ch();
    std::vector<uint32_t> head = {ctl, pch->ulPitchOffset, 0, uint32_t(pch->cy) << 16 | pch->cx, 0x123456};
    plat::gdi::Path box = path({{10, 10}, {50, 10}, {50, 40}, {10, 40}}, true);
    ASSERT_TRUE(stroke(box.get()));
    auto k = drawn(0x95);
    ASSERT_EQ(k.size(), 1u);
    std::vector<uint32_t> want = head;
    for (uint32_t v : {yx(10, 10), yx(50, 10), yx(50, 40), yx(10, 40), yx(10, 10)}) want.push_back(v);  // closed
    // Five head dwords and five vertices make a body of ten, so the count field is 9.
    EXPECT_EQ(k[0].header, 0xC0009500u | uint32_t(want.size() - 1) << 16);
    EXPECT_EQ(k[0].body, want);

    // Longer than the largest reservation: each packet after the first repeats the vertex before.
    chip_.clear_packets(0);
    LONG max = hw()->iMaxAlloc;
    plat::gdi::Path stairs;
    stairs.move_to(0, 0);
    LONG n = max + 20;
    // Path coordinates are in sixteenths of a pixel. Each step moves one pixel in x or in y, in
    // turn, and a wrap at 8000 or 6000 changes just that one coordinate, so every segment stays
    // horizontal or vertical and the chip can draw it.
    for (LONG i = 1; i < n; ++i) stairs.line_to((i / 2 + i % 2) * 16 % 8000, (i / 2) * 16 % 6000);
    ASSERT_TRUE(stroke(stairs.get()));
    k = drawn(0x95);
    ASSERT_EQ(k.size(), 2u);
    // The header takes one dword of the reservation and the body fills the rest.
    EXPECT_EQ(k[0].body.size(), size_t(max - 1));
    EXPECT_EQ(k[1].body[5], k[0].body.back());
    // Five head dwords come off the first packet, and six off the second because its repeated
    // vertex must not count twice. The first holds max - 6 vertices and the second 26 new ones,
    // together max + 20.
    EXPECT_EQ(k[0].body.size() - 5 + k[1].body.size() - 6, size_t(n));
    EXPECT_TRUE(chip_.faults().empty());

    // Several records: the current point leads each record that does not begin a figure.
    chip_.clear_packets(0);
    plat::gdi::Path two = path({{0, 0}, {5, 0}});
    two.move_to(16 * 100, 16 * 100).line_to(16 * 100, 16 * 120);
    ASSERT_TRUE(stroke(two.get()));
    k = drawn(0x95);
    ASSERT_EQ(k.size(), 2u);
    // The second figure starts with its own point, not with (5, 0) where the first one ended.
    EXPECT_EQ(std::vector<uint32_t>(k[1].body.begin() + 5, k[1].body.end()), (std::vector<uint32_t>{yx(100, 100), yx(100, 120)}));
}

TEST_F(Lines, StrokesTheChipCannotDrawGoToTheEngineThroughTheAperture) {
    FLOAT_LONG dashes[2];
    dashes[0].l = 3, dashes[1].l = 2;
    plat::gdi::Path line = path({{10, 10}, {60, 10}});
    plat::gdi::Path slanted = path({{10, 10}, {60, 20}});
    plat::gdi::Path curve;
    curve.move_to(0, 0).bezier_to(16, 0, 32, 16, 48, 48);
    plat::gdi::Path far = path({{10, 10}, {1100, 10}});  // 1100 pixels: past the integer range
    Clip c = Clip::complex({{0, 0, 10, 10}, {20, 20, 30, 30}});
    Brush dither = Brush::dithered(screen(), 0x123456);
    struct Case {
        const char* why;
        std::function<BOOL()> call;
    } cases[] = {
        {"a style array", [&] { la_.pstyle = dashes, la_.cstyle = 2; BOOL b = stroke(line.get()); la_ = {}; return b; }},
        {"geometric", [&] { la_.fl = LA_GEOMETRIC; BOOL b = stroke(line.get()); la_ = {}; return b; }},
        {"a slanted segment", [&] { return stroke(slanted.get()); }},
        {"curves", [&] { return stroke(curve.get()); }},
        {"outside the range", [&] { return stroke(far.get()); }},
        {"complex clip", [&] { return stroke(line.get(), c.get()); }},
        {"differing mixes", [&] { return stroke(line.get(), nullptr, 0x0D07); }},
        {"no solid colour", [&] { return DrvStrokePath(screen(), line.get(), nullptr, nullptr, dither.get(), nullptr, &la_, 0x0D0D); }},
        {"the single-record workaround", [&] {
             // With this option a stroke whose first and last points share a coordinate is
             // refused. This line runs from (10, 10) to (60, 10), so y is equal; the corner path
             // further down ends at (60, 30) and differs in both.
             pdev()->flOptions2 |= 0x8000;
             BOOL b = stroke(line.get());
             pdev()->flOptions2 &= ~0x8000u;
             return b;
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.why);
        plat::gdi::clear_engine_calls();
        BOOL b = k.call();
        ASSERT_EQ(engine("EngStrokePath"), 1u);
        const auto& call = plat::gdi::engine_calls()[0];
        EXPECT_EQ(b, call.result);  // the engine's answer
        EXPECT_EQ(call.target, pdev()->psoPunt);
        // Checks the state recorded with the call: the punt surface pointed at the screen's own
        // memory while the engine drew.
        EXPECT_EQ(call.target_state.pvScan0, reinterpret_cast<PVOID>(uintptr_t(screen_ch()->pjLinear)));
    }
    EXPECT_TRUE(drawn(0x95).empty());
    EXPECT_TRUE(printed("DrvStrokePath - punt to eng since coordinates are equal"));
    // With the workaround a stroke whose ends do not line up is still drawn.
    pdev()->flOptions2 |= 0x8000;
    plat::gdi::Path corner = path({{10, 10}, {60, 10}, {60, 30}});
    EXPECT_TRUE(stroke(corner.get()));
    EXPECT_EQ(drawn(0x95).size(), 1u);

    // A tiled device bitmap is handed over through aperture set 1, restored afterwards.
    TiledBitmap tiled(pdev());
    // The log must hold this one stroke only, since the writes to the register are counted from
    // it.
    sim::bus().clear_log();
    EXPECT_TRUE(DrvStrokePath(tiled.so, slanted.get(), nullptr, nullptr, brush_.get(), nullptr, &la_, 0x0D0D));
    unsigned loads = 0;
    for (const sim::Access& a : sim::bus().log()) loads += a.write && a.address == chip_.registers(0).base() + 0xB1C;
    // One write loads the aperture set for the bitmap and one puts it back.
    EXPECT_EQ(loads, 2u);
}

TEST_F(Lines, SmallCirclesAreOneMaskBlitAndLargerOnesGoToTheEngine) {
    // Strokes the bounding box of a circle, given as its four corners. The diameter d is in
    // pixels, while x and y are in sixteenths of a pixel, so the defaults mean (100, 50).
    auto circle = [&](LONG d, FIX x = 16 * 100, FIX y = 16 * 50, CLIPOBJ* pco = nullptr, MIX mix = 0x0D0D) {
        plat::gdi::Path p;
        p.move_to(x, y).line_to(x + 16 * d, y).line_to(x + 16 * d, y + 16 * d).line_to(x, y + 16 * d);
        PATHOBJ* ppo = p.get();
        // This flag tells the driver that the four corners stand for an ellipse; without it they
        // are an ordinary polyline.
        ppo->fl |= PO_ELLIPSE;
        return DrvStrokePath(screen(), ppo, pco, nullptr, brush_.get(), nullptr, &la_, mix);
    };
    ASSERT_TRUE(circle(10));
    auto k = drawn(0x94);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0].header, 0xC0000000u | 0x9400 | 13u << 16);  // 15 dwords
    // Without a clip the clip corners are the circle's own box, (100, 50) to (110, 60). The mask
    // is 10 rows of 16 bits, as each row of 10 pixels is padded to two bytes: 20 bytes, hence 5
    // data dwords.
    std::vector<uint32_t> want = {(pdev()->ulGuiMasterDefault & 0xFBFFDFFF) | 0x03CC100A, screen_ch()->ulPitchOffset,
                                  yx(100, 50), yx(110, 60), 0x123456, 0, yx(100, 50), 10u << 16 | 16, 5,
                                  // ....XX.... then ..XX..XX..: bytes 0C 00 33 00; .X......X.: 40 80; X........X: 80 40
                                  0x0033000C, 0x80408040, 0x40804080, 0x80408040, 0x000C0033};
    EXPECT_EQ(k[0].body, want);
    Clip r = Clip::rect({0, 0, 105, 55});
    ASSERT_TRUE(circle(1, 16 * 3, 16 * 4, r.get()));  // a rectangular clip
    k = drawn(0x94);
    ASSERT_EQ(k.size(), 2u);
    // The clip rectangle is passed on as it is, not cut down to the one-pixel circle at (3, 4).
    EXPECT_EQ(k[1].body[2], yx(0, 0));
    EXPECT_EQ(k[1].body[3], yx(105, 55));
    EXPECT_EQ(k[1].body.back(), 0x80u);  // one set pixel in the first byte
    EXPECT_EQ(engine("EngStrokePath"), 0u);

    // The circle of 10 above was drawn, so 11 is the first diameter refused. An x of -16 is one
    // pixel left of the surface.
    for (auto [why, call] : std::initializer_list<std::pair<const char*, std::function<BOOL()>>>{
             {"diameter 11", [&] { return circle(11); }},
             {"a negative point", [&] { return circle(4, -16); }},
             {"an xor pen", [&] { return circle(4, 160, 160, nullptr, 0x0707); }},
         }) {
        SCOPED_TRACE(why);
        plat::gdi::clear_engine_calls();
        EXPECT_TRUE(call());
        EXPECT_EQ(engine("EngStrokePath"), 1u);
    }
    // Still the two circles drawn earlier: the refused ones sent no mask.
    EXPECT_EQ(drawn(0x94).size(), 2u);
    EXPECT_TRUE(printed("DrvCircle - punted to EngStrokePath"));
    EXPECT_TRUE(chip_.faults().empty());
}

}  // namespace
}  // namespace cordix::testing
