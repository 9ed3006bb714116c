// EngStretchBlt and EngTransparentBlt: nearest scaling against pixman, shrink modes and mirroring by
// hand.
#include "render_support.h"
#include "render/sample.h"

#include <gtest/gtest.h>

using namespace render_test;

namespace {

struct ScaleCase {
    LONG sw, sh, dw, dh;  // ratios sw / dw and sh / dh are exact in pixman's 16.16 transform
};

const ScaleCase kScales[] = {
    {16, 12, 32, 24}, {16, 12, 8, 6}, {12, 12, 16, 16}, {20, 20, 16, 16}, {12, 6, 32, 16}, {16, 16, 16, 4},
    {13, 5, 26, 10},  // doubled across with pixels left after whole groups of eight
};

TEST(RenderStretchBlt, NearestScalingMatchesPixman) {
    const std::pair<ULONG, pixman_format_code_t> kDepths[] = {
        {BMF_8BPP, PIXMAN_a8}, {BMF_16BPP, PIXMAN_r5g6b5}, {BMF_32BPP, PIXMAN_a8r8g8b8}};
    for (auto [format, pixmanFormat] : kDepths) {
        for (const ScaleCase& c : kScales) {
            Bitmap src(c.sw, c.sh, format), dst(c.dw + 6, c.dh + 5, format), ref(c.dw + 6, c.dh + 5, format);
            src.Randomize(10);
            dst.Randomize(11);
            ref.CopyFrom(dst);
            RECTL rd{3, 2, 3 + c.dw, 2 + c.dh}, rs{0, 0, c.sw, c.sh};
            ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs,
                                      nullptr, COLORONCOLOR));
            pixman_image_t* s = src.Pixman(pixmanFormat);
            pixman_image_t* d = ref.Pixman(pixmanFormat);
            pixman_transform_t t;
            pixman_transform_init_scale(&t, pixman_int_to_fixed(c.sw) / c.dw, pixman_int_to_fixed(c.sh) / c.dh);
            pixman_image_set_transform(s, &t);
            pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
            pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 3, 2, c.dw, c.dh);
            pixman_image_unref(s);
            pixman_image_unref(d);
            EXPECT_EQ(dst.Diff(ref), "") << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh << " format " << format;
        }
    }
}

// Clipped pieces of a doubled row that start on either pixel of a pair, and end anywhere within
// a group of eight, draw what the unclipped call draws there and nothing outside.
TEST(RenderStretchBlt, ClippedDoublingMatchesTheWholeCall) {
    Bitmap src(23, 4, BMF_32BPP), whole(50, 10, BMF_32BPP);
    src.Randomize(12);
    whole.Randomize(13);
    Bitmap clipped(50, 10, BMF_32BPP), before(50, 10, BMF_32BPP);
    clipped.CopyFrom(whole);
    before.CopyFrom(whole);
    RECTL rd{2, 1, 48, 9}, rs{0, 0, 23, 4};
    ASSERT_TRUE(EngStretchBlt(whole.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs, nullptr,
                              COLORONCOLOR));
    const std::vector<RECTL> pieces = {{3, 1, 14, 3}, {16, 1, 37, 3}, {2, 4, 47, 6}, {5, 7, 48, 9}};
    plat::gdi::Clip clip = plat::gdi::Clip::complex(pieces);
    ASSERT_TRUE(EngStretchBlt(clipped.so(), src.so(), nullptr, clip.get(), nullptr, nullptr, nullptr, &rd, &rs,
                              nullptr, COLORONCOLOR));
    for (LONG y = 0; y < 10; ++y)
        for (LONG x = 0; x < 50; ++x) {
            bool in = false;
            for (const RECTL& p : pieces) in = in || (x >= p.left && x < p.right && y >= p.top && y < p.bottom);
            ASSERT_EQ(clipped.Get(x, y), (in ? whole : before).Get(x, y)) << x << "," << y;
        }
}

// The map of a whole row, worked out step by step, is the nearest source pixel of every target pixel:
// enlarging, shrinking, mirrored, from inside the span.
TEST(RenderStretchBlt, RowMapIsTheNearestPixelOfEach) {
    const LONG kSpans[][2] = {{16, 32}, {32, 16}, {7, 3}, {3, 7}, {1, 100}, {100, 1}, {333, 1000}, {999, 37}};
    for (auto [src, dst] : kSpans)
        for (bool mirror : {false, true}) {
            render::Axis a;
            ASSERT_TRUE(render::MakeAxis(mirror ? 5 + dst : 5, mirror ? 5 : 5 + dst, 2, 2 + src, &a));
            for (LONG from : {5L, 6L, 5 + dst / 2}) {
                std::vector<LONG> map = render::NearestMap(a, from, 5 + dst);
                for (LONG t = from; t < 5 + dst; ++t)
                    ASSERT_EQ(map[static_cast<size_t>(t - from)], a.Nearest(t))
                        << src << " -> " << dst << (mirror ? " mirrored" : "") << " from " << from << " at " << t;
            }
        }
}

TEST(RenderStretchBlt, ShrinkModesCombineTheDroppedPixels) {
    struct Case {
        ULONG iMode;
        ULONG expected[2];
    } cases[] = {
        {BLACKONWHITE, {0x30, 0x0F}},  // AND of each pair
        {WHITEONBLACK, {0xFC, 0xFF}},  // OR
        {COLORONCOLOR, {0xF0, 0xFF}},  // the centre falls on a boundary: the lower pixel
    };
    for (const Case& c : cases) {
        Bitmap src(4, 1, BMF_8BPP), dst(2, 1, BMF_8BPP);
        const ULONG px[] = {0xF0, 0x3C, 0xFF, 0x0F};
        for (LONG x = 0; x < 4; ++x) src.Set(x, 0, px[x]);
        RECTL rd{0, 0, 2, 1}, rs{0, 0, 4, 1};
        ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs,
                                  nullptr, c.iMode));
        EXPECT_EQ(dst.Get(0, 0), c.expected[0]) << c.iMode;
        EXPECT_EQ(dst.Get(1, 0), c.expected[1]) << c.iMode;
    }
    // HALFTONE averages each colour channel over the pixels a target pixel covers.
    Bitmap src(2, 2, BMF_32BPP), dst(1, 1, BMF_32BPP);
    src.Set(0, 0, 0x000000);
    src.Set(1, 0, 0xFF0000);
    src.Set(0, 1, 0x00FF00);
    src.Set(1, 1, 0x0000FF);
    RECTL rd{0, 0, 1, 1}, rs{0, 0, 2, 2};
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs,
                              nullptr, HALFTONE));
    EXPECT_EQ(dst.Get(0, 0) & 0xFFFFFF, 0x404040u);
}

TEST(RenderStretchBlt, ReversedRectangleMirrors) {
    Bitmap src(4, 2, BMF_8BPP), dst(8, 2, BMF_8BPP);
    for (LONG x = 0; x < 4; ++x) {
        src.Set(x, 0, x + 1);
        src.Set(x, 1, x + 5);
    }
    RECTL rd{8, 2, 0, 0}, rs{0, 0, 4, 2};  // both axes reversed: a half turn, enlarged twice along x
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs,
                              nullptr, COLORONCOLOR));
    const ULONG top[] = {8, 8, 7, 7, 6, 6, 5, 5}, bottom[] = {4, 4, 3, 3, 2, 2, 1, 1};
    for (LONG x = 0; x < 8; ++x) {
        EXPECT_EQ(dst.Get(x, 0), top[x]);
        EXPECT_EQ(dst.Get(x, 1), bottom[x]);
    }
}

// A boundary goes to the lower source pixel, and mirroring reflects that choice rather than making its
// own: the mirrored row is the plain row read backwards.
TEST(RenderStretchBlt, MirroredNearestIsThePlainRowReversed) {
    struct Case {
        std::vector<ULONG> plain;  // source is 1 2 ... n
    } cases[] = {{{1, 3}}, {{1, 2, 4, 5, 6, 8}}, {{1, 1, 2, 2, 3, 3}}, {{2, 5}}};
    const LONG sources[] = {4, 8, 3, 6};
    for (size_t i = 0; i < std::size(cases); ++i) {
        LONG sw = sources[i], dw = static_cast<LONG>(cases[i].plain.size());
        Bitmap src(sw, 1, BMF_8BPP), plain(dw, 1, BMF_8BPP), mirrored(dw, 1, BMF_8BPP);
        for (LONG x = 0; x < sw; ++x) src.Set(x, 0, x + 1);
        RECTL rd{0, 0, dw, 1}, rdBack{dw, 0, 0, 1}, rs{0, 0, sw, 1};
        ASSERT_TRUE(EngStretchBlt(plain.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &rs,
                                  nullptr, COLORONCOLOR));
        ASSERT_TRUE(EngStretchBlt(mirrored.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rdBack,
                                  &rs, nullptr, COLORONCOLOR));
        for (LONG x = 0; x < dw; ++x) {
            EXPECT_EQ(plain.Get(x, 0), cases[i].plain[x]) << sw << " onto " << dw << " at " << x;
            EXPECT_EQ(mirrored.Get(x, 0), cases[i].plain[dw - 1 - x]) << sw << " onto " << dw << " at " << x;
        }
    }
}

TEST(RenderStretchBlt, MaskAndBadRectangles) {
    Bitmap src(4, 1, BMF_8BPP), dst(4, 1, BMF_8BPP), mask(8, 1, BMF_1BPP);
    src.Fill(9);
    mask.row(0)[0] = 0xA0;  // 1010
    RECTL rd{0, 0, 4, 1}, rs{0, 0, 4, 1};
    POINTL ptMask{0, 0};
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, nullptr, nullptr, &rd, &rs,
                              &ptMask, COLORONCOLOR));
    EXPECT_EQ(Picture(dst), std::vector<std::string>{"#.#."});
    RECTL outside{0, 0, 5, 1}, empty{2, 0, 2, 1}, huge{-0x7FFFFFFF, 0, 0x7FFFFFFF, 1};
    EXPECT_FALSE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &huge, &rs,
                               nullptr, COLORONCOLOR));
    EXPECT_FALSE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &rd, &outside,
                               nullptr, COLORONCOLOR));
    EXPECT_FALSE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &empty, &rs,
                               nullptr, COLORONCOLOR));
}

TEST(RenderTransparentBlt, SkipsTheTransparentColourAndStretches) {
    std::vector<ULONG> table = {0x111111, 0x222222, 0x333333};
    XLATEOBJ xo = TableXlate(table);
    Bitmap src(4, 1, BMF_8BPP), dst(8, 2, BMF_32BPP);
    const ULONG px[] = {1, 0, 2, 0};
    for (LONG x = 0; x < 4; ++x) src.Set(x, 0, px[x]);
    dst.Fill(0xABCDEF);
    RECTL rd{0, 0, 8, 2}, rs{0, 0, 4, 1};
    CLIPOBJ co = RectClip({1, 0, 8, 1});
    ASSERT_TRUE(EngTransparentBlt(dst.so(), src.so(), &co, &xo, &rd, &rs, 0, 0));
    const ULONG row0[] = {0xABCDEF, 0x222222, 0xABCDEF, 0xABCDEF, 0x333333, 0x333333, 0xABCDEF, 0xABCDEF};
    for (LONG x = 0; x < 8; ++x) {
        EXPECT_EQ(dst.Get(x, 0), row0[x]) << x;
        EXPECT_EQ(dst.Get(x, 1), 0xABCDEFu) << x;
    }
}

}  // namespace
