// DrvGradientFill: rectangles shaded by the gradient registers against the engine's renderer at 16,
// 24 and 32 bpp within one step of each colour channel (the chip truncates its fixed-point colour,
// the engine rounds), the engine's own at 8 bpp and on a portrait desktop; the register values, the
// reload between clip rectangles, and what goes to the engine.
#include "fixture.h"

#include "gastrel/draw/draw.h"
#include "plat/testing/screen.h"

#include <algorithm>
#include <functional>

namespace gastrel::testing {
namespace {

using plat::gdi::Clip;
using plat::testing::first_far;

// Colours are 16 bits per channel with the 8-bit intensity in the high byte, so 0xFF00 is full
// strength. Alpha is fixed at zero.
TRIVERTEX vertex(LONG x, LONG y, COLOR16 r, COLOR16 g, COLOR16 b) { return TRIVERTEX{x, y, r, g, b, 0}; }

class Gradient : public DeviceFixture {
protected:
    // Shades one rectangle between a and b. The GRADIENT_RECT keeps them in the order given, so a
    // case can start from any corner, while the extents are sorted with min and max to stay well
    // ordered. A surface with a dhsurf goes to the driver and any other to the engine, which lets
    // one call serve both the screen and the reference bitmap.
    BOOL gradient(SURFOBJ* pso, CLIPOBJ* pco, TRIVERTEX a, TRIVERTEX b, ULONG ulMode) {
        TRIVERTEX v[2] = {a, b};
        GRADIENT_RECT gr = {0, 1};
        RECTL extents = {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
        return pso->dhsurf ? DrvGradientFill(pso, pco, nullptr, v, 2, &gr, 1, &extents, nullptr, ulMode)
                           : EngGradientFill(pso, pco, nullptr, v, 2, &gr, 1, &extents, nullptr, ulMode);
    }
    // Register 0x1A40 + 4 i as the last set-up wrote it.
    ULONG value(ULONG i) const {
        // Searches from the newest packet back, so an earlier set-up in the same capture is
        // ignored. The low 14 bits of a type 0 header hold the register's dword index: 0x1A40 / 4
        // = 0x690.
        for (auto it = chip_.packets(0).rbegin(); it != chip_.packets(0).rend(); ++it)
            if (it->type == 0 && (it->header & 0x3FFF) == 0x1A40 / 4) return it->body.at(i);
        // Not zero, because several registers are expected to be zero and a missing set-up would
        // then pass for a correct one.
        return 0xDEAD;
    }
};

TEST_F(Gradient, EveryFillLeavesThePixelsTheRendererShades) {
    // The clip is a factory rather than a value, since it may depend on the desktop's size and
    // each of the two calls gets a clip object of its own.
    struct Case {
        const char* name;
        TRIVERTEX a, b;
        ULONG mode;
        std::function<Clip(LONG, LONG)> clip;
    } cases[] = {
        {"black to red across", vertex(10, 20, 0, 0, 0), vertex(266, 120, 0xFF00, 0, 0), GRADIENT_FILL_RECT_H,
         [](LONG cx, LONG cy) { return Clip::trivial({0, 0, cx, cy}); }},
        {"down, from the lower right", vertex(300, 400, 0x1200, 0xFF00, 0x8000), vertex(40, 150, 0xFF00, 0x3400, 0), GRADIENT_FILL_RECT_V,
         [](LONG, LONG) { return Clip::rect({60, 100, 250, 380}); }},
        {"across, from the upper right", vertex(400, 10, 0xFF00, 0xFF00, 0xFF00), vertex(100, 200, 0, 0x8000, 0x4000), GRADIENT_FILL_RECT_H,
         [](LONG, LONG) { return Clip::complex({{90, 0, 200, 100}, {250, 50, 420, 150}, {120, 160, 300, 230}}); }},
        {"down in three rectangles", vertex(50, 50, 0, 0xFF00, 0), vertex(350, 300, 0xFF00, 0, 0xFF00), GRADIENT_FILL_RECT_V,
         [](LONG, LONG) { return Clip::complex({{60, 40, 120, 100}, {200, 120, 340, 200}, {40, 250, 100, 320}}); }},
    };
    each_mode([&](const DrawMode& m, plat::gdi::Bitmap& scene, plat::gdi::Bitmap& ref) {
        LONG w = pdev()->pdsurfScreen->cx, h = pdev()->pdsurfScreen->cy;
        // The reference bitmap takes the device's channel masks, so that the engine packs its
        // colours the way the screen does and the pixels can be compared channel by channel.
        plat::gdi::set_surface_masks(ref.handle(), pdev()->flRed, pdev()->flGreen, pdev()->flBlue);
        ULONG masks[3];
        channels(masks);
        for (const Case& k : cases) {
            noise_both(scene, ref);
            Clip c1 = k.clip(w, h), c2 = k.clip(w, h);
            EXPECT_TRUE(gradient(device_->screen(), c1.get(), k.a, k.b, k.mode)) << k.name;
            EXPECT_TRUE(gradient(ref.so(), c2.get(), k.a, k.b, k.mode)) << k.name;
            // The queue has to drain before the desktop is read, or the comparison could see a
            // half-finished fill.
            vPM4Synchronize(hw());
            auto got = desktop_pixels(), want = pixels(ref.so());
            // The engine shades palette indices through the device's palette, which the reference
            // bitmap has not: at 8 bpp only the hand-over is checked.
            bool engine = m.bpp == 8 || m.rotation;
            if (m.bpp != 8) {
                // Where the engine draws on both sides the pixels must match exactly. Otherwise
                // each channel may differ by one step. Both branches give got.size() for a match,
                // which is also what first_far returns when no pixel is too far off.
                size_t first = engine ? (got == want ? got.size() : 0) : first_far(got, want, pdev()->cjPelSize, masks, 1);
                EXPECT_EQ(first, got.size()) << k.name << " at " << m.bpp << " bpp, rotation " << m.rotation;
            }
            // The right pixels alone would not show who drew them. A fill by the chip must have
            // drawn rectangles and sent 0x1E packets, and one handed to the engine must not have
            // done both.
            EXPECT_EQ(chip_.rectangles_drawn() > 0 && !drawn(0x1E).empty(), !engine) << k.name;
        }
    });
}

TEST_F(Gradient, RegistersAreSetOnceAndReloadedBetweenRowShadedRectangles) {
    // 24 bpp runs last, so the device it leaves behind is the one the checks after the loop use.
    for (ULONG bpp : {32u, 24u}) {
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
        ASSERT_TRUE(start(1024, 768, bpp));
        chip_.clear_packets(0);
        ASSERT_TRUE(gradient(device_->screen(), nullptr, vertex(0, 0, 0, 0, 0), vertex(256, 10, 0xFF00, 0, 0), GRADIENT_FILL_RECT_H));
        vPM4Synchronize(hw());
        // The step is the colour difference shifted left by 8 and divided by the width: (0xFF00 <<
        // 8) / 256 = 0xFF00. At 24 bpp it is spread over three units per pixel, 0xFF00 / 3 =
        // 0x5500.
        EXPECT_EQ(value(0), bpp == 32 ? 0xFF00u : 0x5500u);
        EXPECT_EQ(value(1), 0u);
        EXPECT_EQ(value(2), 0u);
        EXPECT_EQ(value(3), 0u);
    }
    // A vertical gradient over three rectangles reloads the registers before the second and third.
    Clip three = Clip::complex({{0, 0, 10, 10}, {20, 20, 30, 30}, {40, 40, 50, 50}});
    chip_.clear_packets(0);
    ASSERT_TRUE(gradient(device_->screen(), three.get(), vertex(0, 0, 0, 0, 0), vertex(60, 60, 0, 0xFF00, 0), GRADIENT_FILL_RECT_V));
    vPM4Synchronize(hw());
    size_t loads = 0;
    for (const auto& k : chip_.packets(0)) loads += k.type == 0 && (k.header & 0x3FFF) == 0x1A40 / 4;
    EXPECT_EQ(loads, 3u);
    // Green's step per row: (0xFF00 << 8) / 60 = 0x44000. It is not divided by three although the
    // desktop is at 24 bpp, as only the horizontal direction is stretched.
    EXPECT_EQ(value(4), static_cast<ULONG>((0xFF00 << 8) / 60));
    // The same across does not.
    chip_.clear_packets(0);
    ASSERT_TRUE(gradient(device_->screen(), three.get(), vertex(0, 0, 0, 0, 0), vertex(60, 60, 0, 0xFF00, 0), GRADIENT_FILL_RECT_H));
    vPM4Synchronize(hw());
    loads = 0;
    for (const auto& k : chip_.packets(0)) loads += k.type == 0 && (k.header & 0x3FFF) == 0x1A40 / 4;
    EXPECT_EQ(loads, 1u);
    // The scissors go back to the whole space.
    EXPECT_EQ(drawn(0x1E).back().body[1], 0x1FFF1FFFu);
    // The message is built only when the expectation fails, so faults()[0] is not evaluated on an
    // empty list.
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

// A check on the comparison itself: a tolerance too loose to see a wrong end colour would make the
// pixel test above worthless.
TEST_F(Gradient, TheToleranceCatchesAnEndColourOffByAFewSteps) {
    ASSERT_TRUE(start(kDrawModes[3]));
    plat::gdi::Bitmap scene(1024, 768, BMF_32BPP), ref(1024, 768, BMF_32BPP);
    noise_both(scene, ref);
    ASSERT_TRUE(gradient(device_->screen(), nullptr, vertex(0, 0, 0, 0, 0), vertex(256, 20, 0xFF00, 0, 0), GRADIENT_FILL_RECT_H));
    // The reference ends at 0xFC00 instead of 0xFF00, 252 against 255. Near the right edge red is
    // about three steps apart, beyond the one step allowed, while near the left edge the two still
    // agree.
    ASSERT_TRUE(gradient(ref.so(), nullptr, vertex(0, 0, 0, 0, 0), vertex(256, 20, 0xFC00, 0, 0), GRADIENT_FILL_RECT_H));
    vPM4Synchronize(hw());
    ULONG masks[3];
    channels(masks);
    auto got = desktop_pixels(), want = pixels(ref.so());
    EXPECT_LT(first_far(got, want, 4, masks, 1), got.size());
}

TEST_F(Gradient, WhatTheRegistersCannotShadeGoesToTheEngine) {
    ASSERT_TRUE(start(800, 600, 16, 75));
    TRIVERTEX v3[3] = {vertex(0, 0, 0, 0, 0), vertex(100, 0, 0xFF00, 0, 0), vertex(0, 100, 0, 0xFF00, 0)};
    GRADIENT_TRIANGLE tri = {0, 1, 2};
    RECTL ext = {0, 0, 100, 100};
    chip_.clear_packets(0);
    plat::nt::clear_debug_output();
    // The call succeeds whether the driver or the engine fills, so the debug output is what shows
    // the hand-over.
    EXPECT_TRUE(DrvGradientFill(device_->screen(), nullptr, nullptr, v3, 3, &tri, 1, &ext, nullptr, GRADIENT_FILL_TRIANGLE));
    EXPECT_TRUE(printed("DrvGradientFill - punted to EngGradientFill"));
    // Indices past the vertices are the engine's to judge.
    TRIVERTEX v2[2] = {vertex(0, 0, 0, 0, 0), vertex(50, 50, 0xFF00, 0, 0)};
    // Index 7 with only two vertices in the array. The driver must hand this over before it reads
    // a vertex, and the engine's return value is left unchecked.
    GRADIENT_RECT far = {0, 7};
    plat::nt::clear_debug_output();
    DrvGradientFill(device_->screen(), nullptr, nullptr, v2, 2, &far, 1, &ext, nullptr, GRADIENT_FILL_RECT_H);
    EXPECT_TRUE(printed("DrvGradientFill - punted to EngGradientFill"));
    // Switched off.
    pdev()->flDisable |= DIS_GRADIENT;
    plat::nt::clear_debug_output();
    EXPECT_TRUE(gradient(device_->screen(), nullptr, v2[0], v2[1], GRADIENT_FILL_RECT_H));
    EXPECT_TRUE(printed("DrvGradientFill - Punt because GradientFill disabled"));
    // The flag must be cleared again, or the last case would be punted and never reach the
    // driver's own handling of an empty rectangle.
    pdev()->flDisable &= ~DIS_GRADIENT;
    // Vertices sharing an x draw nothing.
    vPM4Synchronize(hw());
    chip_.clear_packets(0);
    // The rectangle is 50 rows high but 0 columns wide. It succeeds without a single packet, even
    // though a vertical gradient does not divide by the width.
    EXPECT_TRUE(gradient(device_->screen(), nullptr, vertex(10, 0, 0, 0, 0), vertex(10, 50, 0xFF00, 0, 0), GRADIENT_FILL_RECT_V));
    vPM4Synchronize(hw());
    EXPECT_TRUE(chip_.packets(0).empty());
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

}  // namespace
}  // namespace gastrel::testing
