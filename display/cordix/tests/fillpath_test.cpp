// Filled paths: the setup packet with its brush, one span packet per covered run of a scanline,
// reservations that end and start again, and the paths the chip declines.
#include "fixture.h"

#include "cordix/draw/draw.h"

namespace cordix::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;

class FillPath : public DrawingFixture {
protected:
    // A polygon a quarter pixel off the grid, so that the path carries no flag.
    static plat::gdi::Path polygon(std::initializer_list<POINTL> points) { return path_through(points, true, 4); }
    BOOL fill(PATHOBJ* ppo, MIX mix = 0x0D0D, CLIPOBJ* pco = nullptr, FLONG fl = FP_ALTERNATEMODE) {
        return DrvFillPath(screen(), ppo, pco, solid_.get(), nullptr, mix, fl);
    }
    Brush solid_ = Brush::solid(0x00ABCDEF);
};

TEST_F(FillPath, ARectangleIsASetupAndOneSpanPerScanline) {
    plat::gdi::Path rect = polygon({{10, 20}, {50, 20}, {50, 24}, {10, 24}});
    ASSERT_TRUE(fill(rect.get()));
    auto setup = drawn(0x98);
    ASSERT_EQ(setup.size(), 1u);
    // The screen: no pitch-offset; copy pen with a solid brush: the colour.
    EXPECT_EQ(setup[0].body, (std::vector<uint32_t>{(pdev()->ulGuiMasterDefault & ~0x20u) | 0xF00000, 0x00ABCDEF}));
    auto spans = drawn(0x1D);
    ASSERT_EQ(spans.size(), 4u);  // rows 21 to 24 start below the edges' tops at 20.25
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(spans[i].body, (std::vector<uint32_t>{1u << 16 | (21 + i), 51u << 16 | 11})) << i;

    chip_.clear_packets(0);
    ASSERT_TRUE(fill(rect.get(), 0x0606));  // not: no brush words
    EXPECT_EQ(drawn(0x98)[0].body, (std::vector<uint32_t>{pdev()->ulGuiMasterDefault | 0x550000}));

    // A rectangular clip cuts the spans.
    chip_.clear_packets(0);
    Clip r = Clip::rect({20, 0, 30, 23});
    ASSERT_TRUE(fill(rect.get(), 0x0D0D, r.get()));
    spans = drawn(0x1D);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[1].body, (std::vector<uint32_t>{1u << 16 | 22, 30u << 16 | 20}));
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(FillPath, ManySpansContinueInNewReservationsWithoutANewSetup) {
    plat::gdi::Path tall = polygon({{0, 0}, {30, 0}, {30, 700}, {0, 700}});
    ASSERT_TRUE(fill(tall.get()));
    EXPECT_EQ(drawn(0x98).size(), 1u);
    EXPECT_EQ(drawn(0x1D).size(), 700u);
    EXPECT_TRUE(chip_.faults().empty());
}

TEST_F(FillPath, PathsTheChipCannotFillAreDeclined) {
    plat::gdi::Path two;
    two.move_to(4, 4).line_to(100, 4).line_to(100, 100);  // two lines: nothing to fill
    EXPECT_TRUE(fill(two.get()));
    plat::gdi::Path wide = polygon({{0, 0}, {2048, 0}, {2048, 10}, {0, 10}});
    plat::gdi::Path integers;
    integers.move_to(0, 0).line_to(160, 0).line_to(160, 160).line_to(0, 160).close();
    plat::gdi::Path ok = polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
    Clip c = Clip::complex({{0, 0, 5, 5}, {6, 6, 9, 9}});
    EXPECT_FALSE(fill(wide.get()));
    EXPECT_FALSE(fill(integers.get()));
    EXPECT_FALSE(fill(ok.get(), 0x0D07));
    EXPECT_FALSE(fill(ok.get(), 0x0D0D, c.get()));
    plat::nt::pool_fail_nth(1);
    EXPECT_FALSE(fill(ok.get()));  // no edge store
    EXPECT_TRUE(drawn(0x98).empty());

    // Switched off: the engine fills it on the screen's memory.
    pdev()->flCaps |= CAPS_NO_FILLPATH;
    EXPECT_TRUE(fill(ok.get(), 0x0D0D, nullptr, FP_WINDINGMODE));
    ASSERT_EQ(plat::gdi::engine_calls().size(), 1u);
    const auto& call = plat::gdi::engine_calls()[0];
    EXPECT_EQ(call.routine, "EngFillPath");
    EXPECT_EQ(call.target, pdev()->psoPunt);
    EXPECT_EQ(call.mode, FLONG(FP_WINDINGMODE));
    EXPECT_EQ(call.mix, MIX(0x0D0D));
    EXPECT_TRUE(printed("DrvFillPath - Punt because FillPath disabled"));
    EXPECT_TRUE(printed("DrvFillPath - PUNTING CALL"));
}

TEST_F(FillPath, TheEdgeStoreHoldsTheClosingEdgesOfManyFigures) {
    // Forty small squares, each closed: cCurves counts three lines a square, the store needs four.
    plat::gdi::Path squares;
    for (LONG i = 0; i < 40; ++i) {
        FIX x = (i % 10) * 16 * 20 + 4, y = (i / 10) * 16 * 20 + 4;
        squares.move_to(x, y).line_to(x + 160, y).line_to(x + 160, y + 160).line_to(x, y + 160).close();
    }
    ASSERT_TRUE(fill(squares.get()));
    EXPECT_EQ(drawn(0x1D).size(), 40u * 10);
    EXPECT_TRUE(chip_.faults().empty());
}

}  // namespace
}  // namespace cordix::testing
