// EngGradientFill: shaded rectangles against pixman's linear gradients (within one step of 8-bit
// rounding), triangles by hand.
#include "plat/testing/machine.h"
#include "render_support.h"

#include "engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace render_test;

namespace {

// Draws gradients with EngGradientFill and checks them against independent results: pixman's
// rendering, a brute-force search for the nearest palette entry, and pictures or colours worked
// out by hand. Colours enter as 0xRRGGBB and become vertices with 16-bit channels; the 32 bpp
// results are read back in the same byte order and compared channel by channel, ignoring the top
// byte. The indexed test also needs a registered device with a palette, associated with its
// surfaces before they are filled.
int ChannelDistance(ULONG a, ULONG b) {
    int worst = 0;
    for (int s = 0; s < 24; s += 8)
        worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
    return worst;
}

// Puts each 8-bit channel in the high byte of a COLOR16 and leaves the low byte zero, so 0xFF
// becomes 0xFF00, not 0xFFFF. The pixman stops and the halfway colours expected below rely on this
// scale.
TRIVERTEX Vertex(LONG x, LONG y, ULONG rgb) {
    return TRIVERTEX{x,
                     y,
                     static_cast<COLOR16>(((rgb >> 16) & 0xFF) << 8),
                     static_cast<COLOR16>(((rgb >> 8) & 0xFF) << 8),
                     static_cast<COLOR16>((rgb & 0xFF) << 8),
                     0};
}

TEST(RenderGradientFill, RectanglesMatchPixmanLinearGradients) {
    for (ULONG mode : {ULONG(GRADIENT_FILL_RECT_H), ULONG(GRADIENT_FILL_RECT_V)}) {
        bool vertical = mode == GRADIENT_FILL_RECT_V;
        Bitmap dst(70, 60, BMF_32BPP), ref(70, 60, BMF_32BPP);
        // Given lower-right first: the rectangle is the same.
        TRIVERTEX v[2] = {Vertex(65, 50, 0x10F080), Vertex(3, 4, 0xFF2000)};
        // The mesh names the upper-left vertex first, here v[1] at (3, 4), so the shading starts
        // from 0xFF2000 whatever the order in the array.
        GRADIENT_RECT gr{1, 0};
        RECTL extents{3, 4, 65, 50};
        ASSERT_TRUE(EngGradientFill(dst.so(), nullptr, nullptr, v, 2, &gr, 1, &extents, nullptr, mode));

        // Pixman samples at pixel centres, so the ends sit half a pixel in. Horizontally the first
        // pixel, centre 3.5, gets the start colour exactly, while the last, centre 64.5, is 61/62
        // of the way and stops just short of the end colour.
        pixman_point_fixed_t p1{pixman_double_to_fixed(3.5), pixman_double_to_fixed(4.5)};
        pixman_point_fixed_t p2{pixman_double_to_fixed(vertical ? 3.5 : 65.5),
                                pixman_double_to_fixed(vertical ? 50.5 : 4.5)};
        pixman_gradient_stop_t stops[2] = {{pixman_int_to_fixed(0), {0xFF00, 0x2000, 0x0000, 0xFFFF}},
                                           {pixman_int_to_fixed(1), {0x1000, 0xF000, 0x8000, 0xFFFF}}};
        pixman_image_t* g = pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
        pixman_image_set_repeat(g, PIXMAN_REPEAT_PAD);
        pixman_image_t* d = ref.Pixman(PIXMAN_a8r8g8b8);
        // The source offset equals the destination offset, so the gradient's points are in surface
        // coordinates; 62 by 46 is the size of the extents.
        pixman_image_composite32(PIXMAN_OP_SRC, g, nullptr, d, 3, 4, 0, 0, 3, 4, 62, 46);
        pixman_image_unref(g);
        pixman_image_unref(d);
        for (LONG y = 0; y < 60; ++y)
            for (LONG x = 0; x < 70; ++x) {
                bool in = x >= 3 && x < 65 && y >= 4 && y < 50;
                if (!in) {
                    ASSERT_EQ(dst.Get(x, y), 0u) << x << "," << y;
                    continue;
                }
                // pixman fills the top byte with alpha, which is why only the three colour
                // channels are compared.
                ASSERT_LE(ChannelDistance(dst.Get(x, y), ref.Get(x, y)), 1)
                    << x << "," << y << " mode " << mode;
            }
        EXPECT_EQ(dst.Get(3, 4) & 0xFFFFFF, 0xFF2000u);  // the first pixel is the vertex colour
    }
}

// On an indexed surface without a translation, each pixel takes the entry of the device's palette
// nearest to its colour; the translation the engine would pass from RGB gives the same picture.
class IndexedGradientTest : public plat::testing::Machine {
protected:
    IndexedGradientTest() {
        // Red takes the top three bits, green the next three, blue the last two, each spread over
        // 0 to 255. Entry 0xE4 has red 7, green 1 and blue 0, giving 255, 36 and 0.
        for (ULONG i = 0; i < 256; ++i) cube_.push_back(((i >> 5) * 255 / 7) | ((i >> 2 & 7) * 255 / 7) << 8 | ((i & 3) * 85) << 16);
        device_.devinfo.hpalDefault = EngCreatePalette(PAL_INDEXED, 256, cube_.data(), 0, 0, 0);
        plat::gdi::detail::device_register(&device_);
    }
    ~IndexedGradientTest() override {
        plat::gdi::detail::device_unregister(&device_);
        EngDeletePalette(device_.devinfo.hpalDefault);
    }
    HDEV hdev() { return reinterpret_cast<HDEV>(&device_); }
    // Euclidean distance over the three low bytes; both colours must have the same channel order.
    static double Distance(ULONG a, ULONG b) {
        double d = 0;
        for (int s = 0; s < 24; s += 8) d += std::pow(double((a >> s) & 0xFF) - double((b >> s) & 0xFF), 2);
        return std::sqrt(d);
    }
    plat::gdi::detail::Device device_;
    std::vector<ULONG> cube_;  // 3-3-2, PALETTEENTRY order (0x00BBGGRR)
};

TEST_F(IndexedGradientTest, TakesTheNearestPaletteEntryWithoutATranslation) {
    TRIVERTEX v[2] = {Vertex(0, 0, 0xFF2000), Vertex(64, 8, 0x1040F0)};
    GRADIENT_RECT gr{0, 1};
    RECTL extents{0, 0, 64, 8};
    Bitmap ref(64, 8, BMF_32BPP), dst(64, 8, BMF_8BPP), translated(64, 8, BMF_8BPP);
    ASSERT_TRUE(EngGradientFill(ref.so(), nullptr, nullptr, v, 2, &gr, 1, &extents, nullptr, GRADIENT_FILL_RECT_H));
    // The association leads the engine from a bitmap to the device and its palette, so it has to
    // come before the fills.
    for (Bitmap* b : {&dst, &translated}) ASSERT_TRUE(EngAssociateSurface(b->handle(), hdev(), 0));
    ASSERT_TRUE(EngGradientFill(dst.so(), nullptr, nullptr, v, 2, &gr, 1, &extents, nullptr, GRADIENT_FILL_RECT_H));
    HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
    {
        // The inner scope ends the translation's life before the palette it was built from is
        // deleted.
        plat::gdi::Xlate engine = plat::gdi::Xlate::between(rgb, device_.devinfo.hpalDefault);
        ASSERT_TRUE(EngGradientFill(translated.so(), nullptr, engine.get(), v, 2, &gr, 1, &extents, nullptr,
                                    GRADIENT_FILL_RECT_H));
    }
    EngDeletePalette(rgb);
    EXPECT_EQ(dst.Diff(translated), "");
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 64; ++x) {
            // The 32 bpp colour, 0x00RRGGBB, as a palette colour.
            ULONG c = ref.Get(x, y), want = (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16;
            // Searches the whole palette for the smallest possible distance. The test compares
            // distances, not indices, so of two entries equally near either may be chosen.
            double best = 1e9;
            for (ULONG e : cube_) best = std::min(best, Distance(e, want));
            // An assertion rather than an expectation, because the value indexes the 256 entries
            // of cube_ on the next line.
            ASSERT_LT(dst.Get(x, y), 256u);
            ASSERT_LE(Distance(cube_[dst.Get(x, y)], want), best + 0.5) << x << "," << y;
        }
    EXPECT_EQ(dst.Get(0, 0), 0xE4u);  // 0xFF2000: full red, green 1 of 7, no blue
}

TEST(RenderGradientFill, TrianglesSharingAnEdgeTileWithoutOverlap) {
    // Two triangles halving a square: every pixel of the square belongs to exactly one of them, the
    // shared diagonal to the one for which it is a left or top edge.
    TRIVERTEX v[4] = {Vertex(1, 1, 0xFF), Vertex(7, 1, 0xFF), Vertex(7, 7, 0xFF), Vertex(1, 7, 0xFF)};
    GRADIENT_TRIANGLE upper{0, 1, 2}, lower{0, 2, 3};
    Bitmap a(8, 8, BMF_32BPP), b(8, 8, BMF_32BPP);
    ASSERT_TRUE(
        EngGradientFill(a.so(), nullptr, nullptr, v, 4, &upper, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
    ASSERT_TRUE(
        EngGradientFill(b.so(), nullptr, nullptr, v, 4, &lower, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
    EXPECT_EQ(Picture(a), (std::vector<std::string>{"........", ".######.", "..#####.", "...####.",
                                                    "....###.", ".....##.", "......#.", "........"}));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            bool in = x >= 1 && x < 7 && y >= 1 && y < 7;
            // Adds two yes-or-no answers: 2 would be an overlap, and 0 inside the square a gap.
            EXPECT_EQ((a.Get(x, y) != 0) + (b.Get(x, y) != 0), in ? 1 : 0) << x << "," << y;
        }
    // Clipped to a rectangle, only its inside is drawn.
    Bitmap c(8, 8, BMF_32BPP);
    CLIPOBJ co = RectClip({0, 0, 4, 3});
    ASSERT_TRUE(
        EngGradientFill(c.so(), &co, nullptr, v, 4, &upper, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
    // The clip's right and bottom edges are exclusive: row 1 keeps x = 1 to 3 of its six pixels,
    // and row 3 is the first one cut off.
    EXPECT_EQ(Picture(c)[1], ".###....");
    EXPECT_EQ(Picture(c)[3], "........");
}

TEST(RenderGradientFill, TriangleShadesBetweenItsVertices) {
    Bitmap dst(11, 11, BMF_32BPP);
    TRIVERTEX v[3] = {Vertex(0, 0, 0xFF0000), Vertex(10, 0, 0x00FF00), Vertex(0, 10, 0x0000FF)};
    GRADIENT_TRIANGLE tri{0, 1, 2};
    ASSERT_TRUE(
        EngGradientFill(dst.so(), nullptr, nullptr, v, 3, &tri, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
    EXPECT_EQ(dst.Get(0, 0) & 0xFFFFFF, 0xFF0000u);
    // Half of 0xFF00 is 0x7F80, whose high byte is 0x7F: the channel is cut down to 8 bits, not
    // rounded up to 0x80.
    EXPECT_EQ(dst.Get(5, 0) & 0xFFFFFF, 0x7F7F00u);  // half way along the top edge
    EXPECT_EQ(dst.Get(0, 5) & 0xFFFFFF, 0x7F007Fu);
    EXPECT_EQ(dst.Get(10, 0), 0u);  // the right corner lies on the triangle's right edge
}

TEST(RenderGradientFill, RefusesBadMeshes) {
    Bitmap dst(4, 4, BMF_32BPP);
    TRIVERTEX v[2] = {Vertex(0, 0, 0), Vertex(4, 4, 0xFFFFFF)};
    // With two vertices the valid indices are 0 and 1, so 2 is the first one past the end.
    GRADIENT_RECT past{0, 2};
    GRADIENT_TRIANGLE tri{0, 1, 5};
    EXPECT_FALSE(
        EngGradientFill(dst.so(), nullptr, nullptr, v, 2, &past, 1, nullptr, nullptr, GRADIENT_FILL_RECT_H));
    EXPECT_FALSE(
        EngGradientFill(dst.so(), nullptr, nullptr, v, 2, &tri, 1, nullptr, nullptr, GRADIENT_FILL_TRIANGLE));
    GRADIENT_RECT ok{0, 1};
    // The mesh is valid here, so the unknown mode alone must cause the refusal.
    EXPECT_FALSE(EngGradientFill(dst.so(), nullptr, nullptr, v, 2, &ok, 1, nullptr, nullptr, 7));
    // The pixel lies inside the rectangle of the last call, so it would show a refused fill that
    // had drawn anyway.
    EXPECT_EQ(dst.Get(1, 1), 0u);
}

}  // namespace
