// EngAlphaBlend against pixman's OVER: constant alpha, premultiplied per-pixel alpha, both, and
// targets of 32 and 16 bpp.
#include "render_support.h"

#include <gtest/gtest.h>

using namespace render_test;

namespace {

// A premultiplied source: no channel above its alpha.
void Premultiplied(Bitmap& b, uint32_t seed) {
    // A fixed seed makes the picture repeatable: mt19937 yields the same sequence on every run, so
    // a failing pixel can be reproduced.
    std::mt19937 rng(seed);
    for (LONG y = 0; y < b.cy(); ++y)
        for (LONG x = 0; x < b.cx(); ++x) {
            ULONG a = rng() & 0xFF;
            // Columns 0 and 1 pin the two extremes, fully transparent and fully opaque, which
            // random draws might miss. A bitmap one pixel wide therefore holds nothing but zero
            // pixels.
            if (x == 0) a = 0;
            if (x == 1) a = 0xFF;
            ULONG v = a << 24;
            // The remainder by a + 1 keeps each channel within 0..a. OVER adds the source to the
            // target scaled by 255 - a, so with a = 0x40 a channel of at most 64 plus at most 191
            // still fits in 255.
            for (int s = 0; s < 24; s += 8) v |= (a ? rng() % (a + 1) : 0) << s;
            b.Set(x, y, v);
        }
}

// One row of the table: how the source is blended and which target takes it. dstFormat alone can't
// tell 5-5-5 from 5-6-5, as both are BMF_16BPP, so dstPixman decides between them.
struct AlphaCase {
    BYTE constant;
    BYTE format;  // AlphaFormat
    ULONG dstFormat;
    pixman_format_code_t dstPixman;
};

const AlphaCase kCases[] = {
    {0x80, 0, BMF_32BPP, PIXMAN_a8r8g8b8},
    {0x01, 0, BMF_32BPP, PIXMAN_a8r8g8b8},
    {0xFF, AC_SRC_ALPHA, BMF_32BPP, PIXMAN_a8r8g8b8},
    {0x9C, AC_SRC_ALPHA, BMF_32BPP, PIXMAN_a8r8g8b8},
    {0x80, 0, BMF_16BPP, PIXMAN_x1r5g5b5},
    {0xFF, AC_SRC_ALPHA, BMF_16BPP, PIXMAN_x1r5g5b5},
    {0x80, 0, BMF_16BPP, PIXMAN_r5g6b5},
    {0x9C, AC_SRC_ALPHA, BMF_16BPP, PIXMAN_r5g6b5},
};

// Builds the target for a case. Only 5-6-5 passes colour masks; a 16 bpp bitmap made without them
// is compared as 5-5-5.
Bitmap Target(const AlphaCase& c) {
    if (c.dstPixman == PIXMAN_r5g6b5) return Bitmap(40, 20, BMF_16BPP, 0xF800, 0x07E0, 0x001F);
    return Bitmap(40, 20, c.dstFormat);
}

TEST(RenderAlphaBlend, MatchesPixmanOver) {
    for (const AlphaCase& c : kCases) {
        // The target is larger than the blended rectangle, so a write outside it shows up as a
        // difference from ref.
        Bitmap src(31, 17, BMF_32BPP), dst = Target(c), ref = Target(c);
        Premultiplied(src, 20);
        dst.Randomize(21);
        // Bit 15 carries no colour in 5-5-5. It is cleared before ref is copied, so both bitmaps
        // start from the same valid pixels.
        if (c.dstPixman == PIXMAN_x1r5g5b5)
            for (LONG y = 0; y < dst.cy(); ++y)
                for (LONG x = 0; x < dst.cx(); ++x) dst.Set(x, y, dst.Get(x, y) & 0x7FFF);
        ref.CopyFrom(dst);
        BLENDOBJ bl{};
        bl.BlendFunction = BLENDFUNCTION{AC_SRC_OVER, 0, c.constant, c.format};
        // Both rectangles are 31 by 17 (35 - 4 and 19 - 2), so nothing is stretched here.
        RECTL rd{4, 2, 35, 19}, rs{0, 0, 31, 17};
        ASSERT_TRUE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &rd, &rs, &bl));

        // Without AC_SRC_ALPHA the source's top byte must not count, and x8r8g8b8 makes pixman
        // treat every pixel as opaque.
        pixman_image_t* s = src.Pixman(c.format == AC_SRC_ALPHA ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8);
        pixman_image_t* d = ref.Pixman(c.dstPixman);
        // pixman colours have 16 bits a channel; multiplying by 0x101 repeats the byte, so 0x80
        // becomes 0x8080 and 0xFF becomes 0xFFFF, exactly full.
        pixman_color_t mc{0, 0, 0, static_cast<uint16_t>(c.constant * 0x101)};
        pixman_image_t* m = pixman_image_create_solid_fill(&mc);
        pixman_image_composite32(PIXMAN_OP_OVER, s, c.constant == 0xFF ? nullptr : m, d, 0, 0, 0, 0, 4, 2, 31,
                                 17);
        pixman_image_unref(m);
        pixman_image_unref(s);
        pixman_image_unref(d);
        // The casts to int print the BYTE values as numbers rather than as characters.
        EXPECT_EQ(dst.Diff(ref), "") << "alpha " << int(c.constant) << " format " << int(c.format)
                                     << " target " << c.dstFormat;
    }
}

TEST(RenderAlphaBlend, RefusesWhatItCannotBlend) {
    Bitmap src8(4, 4, BMF_8BPP), src(4, 4, BMF_32BPP), dst(4, 4, BMF_32BPP), dst8(4, 4, BMF_8BPP);
    RECTL r{0, 0, 4, 4};
    BLENDOBJ perPixel{}, bad{};
    perPixel.BlendFunction = BLENDFUNCTION{AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA};
    // Blend operation 1 is not AC_SRC_OVER, which is 0; the surfaces passed with it are both 32
    // bpp, so the operation is the only reason to refuse.
    bad.BlendFunction = BLENDFUNCTION{1, 0, 0xFF, 0};
    EXPECT_FALSE(
        EngAlphaBlend(dst.so(), src8.so(), nullptr, nullptr, &r, &r, &perPixel));  // alpha needs 32 bpp
    EXPECT_FALSE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &r, &r, &bad));
    EXPECT_FALSE(EngAlphaBlend(dst8.so(), src.so(), nullptr, nullptr, &r, &r, &perPixel));
    EXPECT_FALSE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &r, &r, nullptr));
}

}  // namespace

namespace {

// A blend that also stretches samples the source as nearest scaling does.
TEST(RenderAlphaBlend, StretchedBlendMatchesPixman) {
    for (ULONG target : {ULONG(BMF_32BPP), ULONG(BMF_16BPP)}) {
        Bitmap src(8, 6, BMF_32BPP), dst(20, 16, target), ref(20, 16, target);
        Premultiplied(src, 50);
        dst.Randomize(51);
        if (target == BMF_16BPP)
            for (LONG y = 0; y < dst.cy(); ++y)
                for (LONG x = 0; x < dst.cx(); ++x) dst.Set(x, y, dst.Get(x, y) & 0x7FFF);
        ref.CopyFrom(dst);
        BLENDOBJ bl{};
        bl.BlendFunction = BLENDFUNCTION{AC_SRC_OVER, 0, 0xC0, AC_SRC_ALPHA};
        RECTL rd{2, 1, 18, 13}, rs{0, 0, 8, 6};  // twice the size
        ASSERT_TRUE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &rd, &rs, &bl));
        pixman_image_t* s = src.Pixman(PIXMAN_a8r8g8b8);
        pixman_transform_t t;
        // The transform maps target positions back to the source, so doubling the size takes a
        // scale of 0.5: target column 5 has its centre at 5.5, which lands on 2.75, in source
        // column 2.
        pixman_transform_init_scale(&t, pixman_double_to_fixed(0.5), pixman_double_to_fixed(0.5));
        pixman_image_set_transform(s, &t);
        pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
        pixman_image_t* d = ref.Pixman(target == BMF_32BPP ? PIXMAN_a8r8g8b8 : PIXMAN_x1r5g5b5);
        pixman_color_t mc{0, 0, 0, 0xC0C0};
        pixman_image_t* m = pixman_image_create_solid_fill(&mc);
        pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 2, 1, 16, 12);
        pixman_image_unref(m);
        pixman_image_unref(s);
        pixman_image_unref(d);
        EXPECT_EQ(dst.Diff(ref), "") << "target " << target;
    }
}

// Short and odd rows at every alignment of the target: the first and last pixels of a row and those
// between aligned blocks are each blended once.
TEST(RenderAlphaBlend, EveryRowWidthAndAlignmentMatchesPixman) {
    for (BYTE format : {BYTE(0), BYTE(AC_SRC_ALPHA)})
        for (LONG width = 1; width <= 14; ++width)
            for (LONG left = 0; left < 4; ++left) {
                // Row 0 and the columns right of the rectangle stay as guards: the widest case
                // ends at 3 + 14 = 17 of 24 columns.
                Bitmap src(width, 3, BMF_32BPP), dst(24, 4, BMF_32BPP), ref(24, 4, BMF_32BPP);
                Premultiplied(src, 60 + width);
                dst.Randomize(61);
                ref.CopyFrom(dst);
                BLENDOBJ bl{};
                bl.BlendFunction = BLENDFUNCTION{AC_SRC_OVER, 0, 0x6A, format};
                RECTL rd{left, 1, left + width, 4}, rs{0, 0, width, 3};
                ASSERT_TRUE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &rd, &rs, &bl));
                pixman_image_t* s = src.Pixman(format ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8);
                pixman_image_t* d = ref.Pixman(PIXMAN_a8r8g8b8);
                pixman_color_t mc{0, 0, 0, 0x6A6A};
                pixman_image_t* m = pixman_image_create_solid_fill(&mc);
                pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, left, 1, width, 3);
                pixman_image_unref(m);
                pixman_image_unref(s);
                pixman_image_unref(d);
                EXPECT_EQ(dst.Diff(ref), "") << "width " << width << " left " << left << " format " << int(format);
            }
}

// A source without per-pixel alpha is opaque whatever its top bytes hold: at every constant alpha
// the blend, its alpha channel too, is pixman's OVER of the source through that constant.
TEST(RenderAlphaBlend, EveryConstantAlphaOfAnOpaqueSourceMatchesPixman) {
    Bitmap src(9, 2, BMF_32BPP);
    src.Randomize(70);
    // The counter is wider than a BYTE, which would wrap from 255 to 0 and never end the loop.
    for (ULONG constant = 0; constant <= 0xFF; ++constant) {
        Bitmap dst(12, 3, BMF_32BPP), ref(12, 3, BMF_32BPP);
        dst.Randomize(71 + constant);
        ref.CopyFrom(dst);
        BLENDOBJ bl{};
        bl.BlendFunction = BLENDFUNCTION{AC_SRC_OVER, 0, static_cast<BYTE>(constant), 0};
        RECTL rd{2, 1, 11, 3}, rs{0, 0, 9, 2};
        ASSERT_TRUE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &rd, &rs, &bl));
        pixman_image_t* s = src.Pixman(PIXMAN_x8r8g8b8);
        pixman_image_t* d = ref.Pixman(PIXMAN_a8r8g8b8);
        // Here 0xFF also goes through a mask, as 0xFFFF, and 0 gives an empty mask that must leave
        // the target unchanged.
        pixman_color_t mc{0, 0, 0, static_cast<uint16_t>(constant * 0x101)};
        pixman_image_t* m = pixman_image_create_solid_fill(&mc);
        pixman_image_composite32(PIXMAN_OP_OVER, s, m, d, 0, 0, 0, 0, 2, 1, 9, 2);
        pixman_image_unref(m);
        pixman_image_unref(s);
        pixman_image_unref(d);
        ASSERT_EQ(dst.Diff(ref), "") << "alpha " << constant;
    }
}

}  // namespace
