// EngBitBlt, EngCopyBits and EngPaint against pixman and small hand-checked fixtures.
#include "render_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace render_test;

namespace {

struct FormatCase {
    ULONG iFormat;
    pixman_format_code_t pixman;
    ULONG mask;  // all bits of a pixel
};

const FormatCase kFormats[] = {
    {BMF_8BPP, PIXMAN_a8, 0xFF},
    {BMF_16BPP, PIXMAN_r5g6b5, 0xFFFF},
    {BMF_24BPP, PIXMAN_r8g8b8, 0xFFFFFF},
    {BMF_32BPP, PIXMAN_a8r8g8b8, 0xFFFFFFFF},
};

BOOL Blt(Bitmap& dst, Bitmap* src, CLIPOBJ* pco, RECTL r, POINTL ptSrc, BRUSHOBJ* pbo, ROP4 rop4,
         XLATEOBJ* pxlo = nullptr, Bitmap* mask = nullptr, POINTL ptMask = {0, 0}) {
    return EngBitBlt(dst.so(), src ? src->so() : nullptr, mask ? mask->so() : nullptr, pco, pxlo, &r, &ptSrc,
                     &ptMask, pbo, nullptr, rop4);
}

// With pattern bits 0xF0, source bits 0xCC and target bits 0xAA every bit position holds one of the
// eight operand combinations, so the result spells out the raster operation itself.
TEST(RenderBitBlt, EveryRop3FollowsItsTruthTable) {
    for (const FormatCase& f : kFormats) {
        auto spread = [&](ULONG byte) { return (byte * 0x01010101u) & f.mask; };
        for (ULONG rop = 0; rop < 256; ++rop) {
            Bitmap dst(3, 2, f.iFormat), src(3, 2, f.iFormat);
            dst.Fill(spread(0xAA));
            src.Fill(spread(0xCC));
            BRUSHOBJ bo = SolidBrush(spread(0xF0));
            ASSERT_TRUE(Blt(dst, &src, nullptr, {0, 0, 3, 2}, {0, 0}, &bo, rop | (rop << 8)));
            ASSERT_EQ(dst.Get(2, 1), spread(rop)) << "rop " << rop << " format " << f.iFormat;
            ASSERT_EQ(dst.Get(0, 0), spread(rop)) << "rop " << rop << " format " << f.iFormat;
        }
    }
}

TEST(RenderBitBlt, SolidFillMatchesPixmanInsideTheClip) {
    for (const FormatCase& f : kFormats) {
        Bitmap dst(37, 23, f.iFormat), ref(37, 23, f.iFormat);
        dst.Randomize(1);
        ref.CopyFrom(dst);
        ULONG color = 0x12345678u & f.mask;
        BRUSHOBJ bo = SolidBrush(color);
        CLIPOBJ co = RectClip({5, 3, 30, 40});
        ASSERT_TRUE(Blt(dst, nullptr, &co, {2, 1, 35, 20}, {0, 0}, &bo, 0xF0F0));

        // pixman: the clipped rectangle (5, 3)-(30, 20) set to the colour.
        pixman_image_t* img = ref.Pixman(f.pixman);
        pixman_color_t c;
        ULONG argb = color;
        if (f.iFormat == BMF_16BPP) {
            ULONG r = (color >> 11) & 0x1F, g = (color >> 5) & 0x3F, b = color & 0x1F;
            argb = 0xFF000000u | (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) |
                   ((b << 3) | (b >> 2));
        } else if (f.iFormat == BMF_8BPP) {
            argb = color << 24;
        } else if (f.iFormat == BMF_24BPP) {
            argb |= 0xFF000000u;
        }
        c.alpha = static_cast<uint16_t>(((argb >> 24) & 0xFF) * 0x101);
        c.red = static_cast<uint16_t>(((argb >> 16) & 0xFF) * 0x101);
        c.green = static_cast<uint16_t>(((argb >> 8) & 0xFF) * 0x101);
        c.blue = static_cast<uint16_t>((argb & 0xFF) * 0x101);
        pixman_rectangle16_t rect{5, 3, 25, 17};
        ASSERT_TRUE(pixman_image_fill_rectangles(PIXMAN_OP_SRC, img, &c, 1, &rect));
        pixman_image_unref(img);
        EXPECT_EQ(dst.Diff(ref), "") << "format " << f.iFormat;
    }
}

TEST(RenderBitBlt, BlacknessAndWhitenessSetEveryBit) {
    for (const FormatCase& f : kFormats) {
        Bitmap dst(9, 4, f.iFormat);
        dst.Randomize(2);
        ASSERT_TRUE(Blt(dst, nullptr, nullptr, {0, 0, 9, 2}, {0, 0}, nullptr, 0x0000));
        ASSERT_TRUE(Blt(dst, nullptr, nullptr, {0, 2, 9, 4}, {0, 0}, nullptr, 0xFFFF));
        for (LONG x = 0; x < 9; ++x) {
            EXPECT_EQ(dst.Get(x, 1), 0u);
            EXPECT_EQ(dst.Get(x, 2), f.mask);
        }
    }
}

TEST(RenderBitBlt, PixelsSharingABytePackedBitsAndNibblesKeepTheirNeighbours) {
    Bitmap mono(16, 1, BMF_1BPP), nibbles(6, 1, BMF_4BPP);
    mono.row(0)[0] = 0x81;
    mono.row(0)[1] = 0x18;
    BRUSHOBJ one = SolidBrush(1), ten = SolidBrush(0xA);
    ASSERT_TRUE(Blt(mono, nullptr, nullptr, {3, 0, 13, 1}, {0, 0}, &one, 0x5A5A));  // pattern xor target
    EXPECT_EQ(mono.row(0)[0], 0x81 ^ 0x1F);
    EXPECT_EQ(mono.row(0)[1], 0x18 ^ 0xF8);
    nibbles.row(0)[0] = 0x12;
    nibbles.row(0)[1] = 0x34;
    nibbles.row(0)[2] = 0x56;
    ASSERT_TRUE(Blt(nibbles, nullptr, nullptr, {1, 0, 4, 1}, {0, 0}, &ten, 0xF0F0));
    EXPECT_EQ(nibbles.row(0)[0], 0x1A);
    EXPECT_EQ(nibbles.row(0)[1], 0xAA);
    EXPECT_EQ(nibbles.row(0)[2], 0x56);
}

TEST(RenderBitBlt, CopyMatchesPixmanForEveryDepth) {
    for (const FormatCase& f : kFormats) {
        Bitmap src(41, 29, f.iFormat), dst(50, 33, f.iFormat), ref(50, 33, f.iFormat);
        src.Randomize(3);
        dst.Randomize(4);
        ref.CopyFrom(dst);
        RECTL r{7, 2, 40, 30};
        POINTL pt{3, 1};
        ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, nullptr, &r, &pt));
        pixman_image_t* s = src.Pixman(f.pixman);
        pixman_image_t* d = ref.Pixman(f.pixman);
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 3, 1, 0, 0, 7, 2, 33, 28);
        pixman_image_unref(s);
        pixman_image_unref(d);
        EXPECT_EQ(dst.Diff(ref), "") << "format " << f.iFormat;
    }
}

// A call remembers how it saw the last surfaces it drew; what changed in a surface since must still
// count: its colour masks, its bits moved elsewhere, or a surface deleted and another made.
TEST(RenderBitBlt, ASurfaceChangedSinceTheLastCallIsSeenAnew) {
    Bitmap src(4, 1, BMF_16BPP, 0xF800, 0x07E0, 0x001F), dst(4, 1, BMF_16BPP, 0xF800, 0x07E0, 0x001F);
    src.Fill(0xF800);  // full red in 5-6-5
    auto copy = [&](Bitmap& to) {
        RECTL r{0, 0, 4, 1};
        POINTL pt{0, 0};
        return EngCopyBits(to.so(), src.so(), nullptr, nullptr, &r, &pt);
    };
    ASSERT_TRUE(copy(dst));
    ASSERT_EQ(dst.Get(0, 0), 0xF800u);

    ASSERT_TRUE(plat::gdi::set_surface_masks(dst.handle(), 0x7C00, 0x03E0, 0x001F));
    ASSERT_TRUE(copy(dst));
    EXPECT_EQ(dst.Get(3, 0), 0x7C00u) << "the target's new masks";

    std::vector<USHORT> elsewhere(4, 0);
    PVOID bits = dst.so()->pvScan0;
    dst.so()->pvScan0 = elsewhere.data();
    ASSERT_TRUE(copy(dst));
    dst.so()->pvScan0 = bits;
    EXPECT_EQ(elsewhere[2], 0x7C00u) << "the target's bits moved";

    for (int i = 0; i < 8; ++i) {  // a new surface may take a deleted one's place
        auto again = std::make_unique<Bitmap>(4, 1, BMF_16BPP);  // 5-5-5 without masks of its own
        ASSERT_TRUE(copy(*again));
        EXPECT_EQ(again->Get(1, 0), 0x7C00u) << "surface " << i;
    }
}

// Rows of every width from 1 to past the 64-byte stores, starting on every byte of a 16-byte span:
// a fill writes exactly its pixels (the value repeated from any start), a copy exactly its own.
TEST(RenderBitBlt, FillsAndCopiesOfEveryWidthAndStartWriteOnlyTheirPixels) {
    for (const FormatCase& f : kFormats) {
        if (f.iFormat == BMF_24BPP) continue;
        ULONG bytes = BitsOf(f.iFormat) / 8;
        for (LONG x = 0; x < static_cast<LONG>(16 / bytes); ++x)
            for (LONG n = 1; n <= static_cast<LONG>(160 / bytes); n += (n < 20 ? 1 : 7)) {
                Bitmap src(200, 4, f.iFormat), dst(200, 4, f.iFormat), ref(200, 4, f.iFormat);
                src.Randomize(7);
                dst.Randomize(8);
                ref.CopyFrom(dst);
                ULONG color = 0x9ABCDEF1u & f.mask;
                BRUSHOBJ bo = SolidBrush(color);
                ASSERT_TRUE(Blt(dst, nullptr, nullptr, {x, 1, x + n, 2}, {0, 0}, &bo, 0xF0F0));
                ASSERT_TRUE(Blt(dst, &src, nullptr, {x + 1, 2, x + 1 + n, 4}, {x, 0}, nullptr, 0xCCCC));
                for (LONG i = 0; i < n; ++i) {
                    ref.Set(x + i, 1, color);
                    ref.Set(x + 1 + i, 2, src.Get(x + i, 0));
                    ref.Set(x + 1 + i, 3, src.Get(x + i, 1));
                }
                ASSERT_EQ(dst.Diff(ref), "") << "format " << f.iFormat << " x " << x << " width " << n;
            }
    }
}

// Targets larger than a core's cache are stored another way from rows of 1 KB on: rows about that
// length, starting on several bytes of a 16-byte span, still take exactly their own pixels.
TEST(RenderBitBlt, LargeFillsAndCopiesWriteOnlyTheirPixels) {
    const LONG kRows = 2200;  // past 1 MB of target for rows of 1 KB
    for (const FormatCase& f : kFormats) {
        if (f.iFormat == BMF_24BPP) continue;
        LONG bytes = static_cast<LONG>(BitsOf(f.iFormat) / 8), cx = 1100 / bytes;
        Bitmap src(cx, kRows, f.iFormat), dst(cx, kRows, f.iFormat), ref(cx, kRows, f.iFormat);
        src.Randomize(3);
        for (LONG x : {0L, 1L, 3L, 13L}) {
            if (x * bytes >= 16) continue;
            for (LONG n : {1024 / bytes, 1024 / bytes + 1, 1060 / bytes}) {
                for (bool copy : {false, true}) {
                    dst.Randomize(4);
                    ref.CopyFrom(dst);
                    ULONG color = 0x9ABCDEF1u & f.mask;
                    BRUSHOBJ bo = SolidBrush(color);
                    for (LONG y = 0; y < kRows; ++y)
                        for (LONG i = 0; i < n; ++i)
                            std::memcpy(ref.row(y) + (x + i) * bytes, copy ? src.row(y) + i * bytes : reinterpret_cast<BYTE*>(&color),
                                        bytes);
                    ASSERT_TRUE(copy ? Blt(dst, &src, nullptr, {x, 0, x + n, kRows}, {0, 0}, nullptr, 0xCCCC)
                                     : Blt(dst, nullptr, nullptr, {x, 0, x + n, kRows}, {0, 0}, &bo, 0xF0F0));
                    ASSERT_EQ(std::memcmp(dst.row(0), ref.row(0), dst.size()), 0)
                        << dst.Diff(ref) << " format " << f.iFormat << " x " << x << " width " << n << " copy " << copy;
                }
            }
        }
    }
}

// A copy of a surface onto itself, in every direction, equals pixman's copy from a snapshot.
TEST(RenderBitBlt, CopyOntoItselfInEveryDirection) {
    const POINTL kMoves[] = {{3, 2}, {-3, 2}, {3, -2}, {-3, -2}, {5, 0}, {-5, 0}, {0, 4}, {0, -4}, {1, 1}};
    for (const FormatCase& f : kFormats) {
        for (POINTL mv : kMoves) {
            Bitmap surf(40, 30, f.iFormat), snapshot(40, 30, f.iFormat), ref(40, 30, f.iFormat);
            surf.Randomize(5);
            snapshot.CopyFrom(surf);
            ref.CopyFrom(surf);
            RECTL r{8 + mv.x, 6 + mv.y, 32 + mv.x, 24 + mv.y};
            POINTL pt{8, 6};
            ASSERT_TRUE(EngCopyBits(surf.so(), surf.so(), nullptr, nullptr, &r, &pt));
            pixman_image_t* s = snapshot.Pixman(f.pixman);
            pixman_image_t* d = ref.Pixman(f.pixman);
            pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 8, 6, 0, 0, r.left, r.top, 24, 18);
            pixman_image_unref(s);
            pixman_image_unref(d);
            EXPECT_EQ(surf.Diff(ref), "") << "format " << f.iFormat << " move " << mv.x << "," << mv.y;
        }
    }
}

TEST(RenderBitBlt, CopyStaysInsideBothSurfaces) {
    // The source is smaller than the copy asks for and the target rectangle leaves the target: only
    // the pixels both surfaces hold are drawn (the sanitizers catch any access beyond them).
    Bitmap src(8, 8, BMF_32BPP), dst(16, 16, BMF_32BPP);
    src.Fill(0x11111111);
    dst.Fill(0x22222222);
    RECTL r{-2, -2, 30, 30};
    POINTL pt{2, 2};
    ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, nullptr, &r, &pt));
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) EXPECT_EQ(dst.Get(x, y), (x < 4 && y < 4) ? 0x11111111u : 0x22222222u);
}

TEST(RenderBitBlt, TranslatesIndexedSources) {
    std::vector<ULONG> table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    XLATEOBJ xo = TableXlate(table);
    // 1 bpp: the leftmost pixel is the byte's top bit.
    Bitmap mono(8, 1, BMF_1BPP), dst(8, 1, BMF_32BPP);
    mono.row(0)[0] = 0x81;
    RECTL r{0, 0, 8, 1};
    POINTL pt{0, 0};
    ASSERT_TRUE(EngCopyBits(dst.so(), mono.so(), nullptr, &xo, &r, &pt));
    for (LONG x = 0; x < 8; ++x) EXPECT_EQ(dst.Get(x, 0), (x == 0 || x == 7) ? 0xFF0000u : 0u) << x;

    // 8 bpp: indices past the table's end translate to 0 instead of reading beyond it.
    Bitmap idx(4, 1, BMF_8BPP);
    idx.Set(0, 0, 3);
    idx.Set(1, 0, 2);
    idx.Set(2, 0, 4);
    idx.Set(3, 0, 255);
    dst.Fill(0x55555555);
    RECTL r4{0, 0, 4, 1};
    ASSERT_TRUE(EngCopyBits(dst.so(), idx.so(), nullptr, &xo, &r4, &pt));
    EXPECT_EQ(dst.Get(0, 0), 0x0000FFu);
    EXPECT_EQ(dst.Get(1, 0), 0x00FF00u);
    EXPECT_EQ(dst.Get(2, 0), 0u);
    EXPECT_EQ(dst.Get(3, 0), 0u);

    // 4 bpp: the first pixel is the high nibble.
    Bitmap nib(2, 1, BMF_4BPP);
    nib.row(0)[0] = 0x13;
    RECTL r2{0, 0, 2, 1};
    ASSERT_TRUE(EngCopyBits(dst.so(), nib.so(), nullptr, &xo, &r2, &pt));
    EXPECT_EQ(dst.Get(0, 0), 0xFF0000u);
    EXPECT_EQ(dst.Get(1, 0), 0x0000FFu);
}

// Four-operand mixes: the low byte of the rop4 where the mask is 1, the high byte where it is 0.
TEST(RenderBitBlt, MaskSelectsForegroundAndBackgroundRops) {
    struct Case {
        ROP4 rop4;
        ULONG onMask1, onMask0;  // expected results for target 0xAA, source 0xCC, pattern 0xF0
    } cases[] = {
        {0xAACC, 0xCC, 0xAA},  // copy through the mask
        {0xCCAA, 0xAA, 0xCC},  // copy outside the mask
        {0x5AF0, 0xF0, 0x5A},  // pattern inside, pattern xor target outside
        {0x0066, 0x66, 0x00},
    };
    for (const Case& c : cases) {
        Bitmap dst(10, 2, BMF_8BPP), src(10, 2, BMF_8BPP), mask(16, 2, BMF_1BPP);
        dst.Fill(0xAA);
        src.Fill(0xCC);
        mask.row(1)[0] = 0xB2;  // 1011 0010 read from mask (2, 1) on
        mask.row(1)[1] = 0x80;
        BRUSHOBJ bo = SolidBrush(0xF0);
        ASSERT_TRUE(Blt(dst, &src, nullptr, {0, 0, 7, 1}, {0, 0}, &bo, c.rop4, nullptr, &mask, {2, 1}));
        const int bits[] = {1, 1, 0, 0, 1, 0, 1};  // mask bits 2..8 of row 1: 1 1 0 0 1 0 1
        for (LONG x = 0; x < 7; ++x)
            EXPECT_EQ(dst.Get(x, 0), bits[x] ? c.onMask1 : c.onMask0) << std::hex << c.rop4 << " x " << x;
        EXPECT_EQ(dst.Get(7, 0), 0xAAu);
    }
}

// Target, source, mask and brush pattern of one call, none of them drawn on or from just before (or
// all of them, in the other order): each operand is still read from its own surface.
TEST(RenderBitBlt, EveryOperandOfACallComesFromItsOwnSurface) {
    for (int warm = 0; warm < 3; ++warm) {
        Bitmap dst(12, 3, BMF_8BPP), src(12, 3, BMF_8BPP), mask(16, 3, BMF_1BPP), pat(8, 8, BMF_8BPP);
        dst.Fill(0xAA);
        src.Fill(0xCC);
        pat.Fill(0xF0);
        mask.row(2)[0] = 0x5C;  // 0101 1100
        plat::gdi::Brush brush = plat::gdi::Brush::pattern(dst.so(), pat.so());
        std::vector<std::unique_ptr<Bitmap>> others;
        for (int i = 0; i < 5; ++i) others.push_back(std::make_unique<Bitmap>(20 + i, 4, BMF_8BPP));
        RECTL all{0, 0, 4, 4};
        POINTL zero{0, 0};
        if (warm == 1) {  // every view the engine keeps is of another surface
            for (size_t i = 0; i + 1 < others.size(); ++i)
                ASSERT_TRUE(EngCopyBits(others[i]->so(), others[i + 1]->so(), nullptr, nullptr, &all, &zero));
        } else if (warm == 2) {  // the operands' own, last asked for in the other order
            for (Bitmap* b : {&pat, &mask, &src, &dst})
                ASSERT_TRUE(EngCopyBits(others[0]->so(), b->so(), nullptr, nullptr, &all, &zero));
        }
        RECTL r{1, 1, 9, 2};
        POINTL ptSrc{2, 1}, ptMask{0, 2}, org{0, 0};
        ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, &r, &ptSrc, &ptMask, brush.get(), &org,
                              0xCCF0));
        for (LONG x = 0; x < 12; ++x) {
            bool inside = x >= 1 && x < 9;
            bool on = inside && ((0x5C >> (7 - (x - 1))) & 1);
            EXPECT_EQ(dst.Get(x, 1), !inside ? 0xAAu : on ? 0xF0u : 0xCCu) << "warm-up " << warm << " x " << x;
        }
    }
}

// The engine's log of calls: each call's record as it was made, in order, however often it is read.
TEST(RenderBitBlt, TheCallLogKeepsEachCallAsItWasMade) {
    plat::gdi::clear_engine_calls();
    Bitmap dst(8, 4, BMF_32BPP), src(8, 4, BMF_32BPP);
    RECTL r{1, 1, 5, 3}, bad{5, 1, 1, 3}, rs{0, 0, 2, 1};
    POINTL pt{2, 0};
    BRUSHOBJ bo = SolidBrush(7);
    ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), nullptr, nullptr, &r, &pt));
    LONG cx = dst.so()->sizlBitmap.cx;
    dst.so()->sizlBitmap.cx = 3;  // after the call: its record keeps the surface as it was
    ASSERT_EQ(plat::gdi::engine_calls().size(), 1u);
    dst.so()->sizlBitmap.cx = cx;
    EXPECT_FALSE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &bad, nullptr, nullptr, &bo, nullptr, 0xF0F0));
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &r, &rs, nullptr,
                              COLORONCOLOR));
    ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &bo, &pt, 0xF0F0));
    const auto& calls = plat::gdi::engine_calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].routine, "EngCopyBits");
    EXPECT_EQ(calls[0].target, dst.so());
    EXPECT_EQ(calls[0].source, src.so());
    EXPECT_EQ(calls[0].target_state.sizlBitmap.cx, cx);
    EXPECT_EQ(calls[0].rect.right, 5);
    ASSERT_TRUE(calls[0].source_point.has_value());
    EXPECT_EQ(calls[0].source_point->x, 2);
    EXPECT_FALSE(calls[0].brush_origin.has_value());
    EXPECT_EQ(calls[0].rop4, 0xCCCCu);
    EXPECT_TRUE(calls[0].result);
    EXPECT_EQ(calls[1].routine, "EngBitBlt");
    EXPECT_EQ(calls[1].source, nullptr);
    EXPECT_EQ(calls[1].brush, &bo);
    EXPECT_FALSE(calls[1].result);
    EXPECT_EQ(calls[2].routine, "EngStretchBlt");
    ASSERT_TRUE(calls[2].source_rect.has_value());  // completed by its routine
    EXPECT_EQ(calls[2].source_rect->right, 2);
    EXPECT_TRUE(calls[2].result);
    EXPECT_EQ(calls[3].routine, "EngBitBlt");
    ASSERT_TRUE(calls[3].brush_origin.has_value());
    EXPECT_EQ(calls[3].brush_origin->x, 2);
    EXPECT_TRUE(calls[3].result);
    EXPECT_EQ(calls[2].mode, ULONG(COLORONCOLOR));
    // Routines with more arguments complete their own note; a later call's note starts empty.
    BLENDOBJ bl{};
    bl.BlendFunction = BLENDFUNCTION{AC_SRC_OVER, 0, 0x80, 0};
    ASSERT_TRUE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &r, &rs, &bl));
    ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &bo, nullptr, 0xF0F0));
    EXPECT_FALSE(EngAlphaBlend(dst.so(), src.so(), nullptr, nullptr, &r, nullptr, nullptr));
    const auto& more = plat::gdi::engine_calls();
    ASSERT_EQ(more.size(), 7u);
    EXPECT_EQ(more[4].blend, &bl);
    ASSERT_TRUE(more[4].source_rect.has_value());
    EXPECT_EQ(more[4].source_rect->right, 2);
    EXPECT_TRUE(more[4].result);
    for (size_t i : {5u, 6u}) {
        EXPECT_EQ(more[i].blend, nullptr) << i;
        EXPECT_FALSE(more[i].source_rect.has_value()) << i;
        EXPECT_EQ(more[i].mode, 0u) << i;
    }
    EXPECT_FALSE(more[6].result);
    plat::gdi::clear_engine_calls();
    EXPECT_TRUE(plat::gdi::engine_calls().empty());
}

TEST(RenderBitBlt, RefusesWhatItCannotDraw) {
    Bitmap dst(4, 4, BMF_32BPP);
    dst.Fill(7);
    BRUSHOBJ bo = SolidBrush(1);
    RECTL inverted{3, 0, 1, 4};
    POINTL pt{0, 0};
    EXPECT_FALSE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &inverted, &pt, nullptr, &bo,
                           nullptr, 0xF0F0));
    EXPECT_FALSE(Blt(dst, nullptr, nullptr, {0, 0, 4, 4}, {0, 0}, &bo, 0xCCCC));      // source rop, no source
    EXPECT_FALSE(Blt(dst, nullptr, nullptr, {0, 0, 4, 4}, {0, 0}, nullptr, 0xF0F0));  // pattern rop, no brush
    SURFOBJ device{};
    device.iType = STYPE_DEVICE;
    device.iBitmapFormat = BMF_32BPP;
    device.sizlBitmap = SIZEL{4, 4};
    RECTL r{0, 0, 4, 4};
    EXPECT_FALSE(
        EngBitBlt(&device, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &bo, nullptr, 0xF0F0));
    // Coordinates far enough out to overflow the offsets between them are refused.
    Bitmap src(4, 4, BMF_32BPP);
    EXPECT_FALSE(Blt(dst, &src, nullptr, {-0x7FFFFFF0, 0, 4, 4}, {0x7FFFFFF0, 0}, nullptr, 0xCCCC));
    EXPECT_FALSE(Blt(dst, &src, nullptr, {0, 0, 4, 4}, {0x7FFFFFF0, 0}, nullptr, 0xCCCC));
    EXPECT_TRUE(Blt(dst, nullptr, nullptr, {0, 0, 4, 4}, {0, 0}, nullptr, 0xAAAA));  // leaves the target
    EXPECT_EQ(dst.Get(3, 3), 7u);
}

TEST(RenderPaint, PaintsTheClipWithTheMix) {
    Bitmap dst(8, 8, BMF_8BPP);
    dst.Fill(0x0F);
    BRUSHOBJ bo = SolidBrush(0x3C);
    CLIPOBJ co = RectClip({2, 2, 5, 6});
    ASSERT_TRUE(EngPaint(dst.so(), &co, &bo, nullptr, (R2_XORPEN << 8) | R2_XORPEN));
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x)
            EXPECT_EQ(dst.Get(x, y), (x >= 2 && x < 5 && y >= 2 && y < 6) ? 0x33u : 0x0Fu);
    ASSERT_TRUE(EngPaint(dst.so(), &co, &bo, nullptr, (R2_NOT << 8) | R2_NOT));
    EXPECT_EQ(dst.Get(2, 2), 0xCCu);
    EXPECT_FALSE(EngPaint(dst.so(), nullptr, &bo, nullptr, R2_COPYPEN));
}

}  // namespace

namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Xlate;

TEST(RenderBitBlt, PatternFillMatchesPixmanRepeatAtTheBrushOrigin) {
    const POINTL kOrigins[] = {{0, 0}, {3, 5}, {-2, 9}, {8, 16}};
    for (POINTL org : kOrigins) {
        Bitmap pat(8, 8, BMF_32BPP), dst(45, 30, BMF_32BPP), ref(45, 30, BMF_32BPP);
        pat.Randomize(30);
        dst.Randomize(31);
        ref.CopyFrom(dst);
        Brush brush = Brush::pattern(dst.so(), pat.so());
        RECTL r{3, 2, 41, 27};
        POINTL pt{0, 0};
        ASSERT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, &pt, nullptr, brush.get(),
                              &org, 0xF0F0));
        pixman_image_t* p = pat.Pixman(PIXMAN_a8r8g8b8);
        pixman_image_set_repeat(p, PIXMAN_REPEAT_NORMAL);
        pixman_image_t* d = ref.Pixman(PIXMAN_a8r8g8b8);
        pixman_image_composite32(PIXMAN_OP_SRC, p, nullptr, d, 3 - org.x, 2 - org.y, 0, 0, 3, 2, 38, 25);
        pixman_image_unref(p);
        pixman_image_unref(d);
        EXPECT_EQ(dst.Diff(ref), "") << "origin " << org.x << "," << org.y;
    }
}

TEST(RenderBitBlt, MonochromeBrushTranslatesAndMasksTheBackgroundMix) {
    // Rows alternate 0xF0 and 0x0F: bit 1 is the brush's foreground.
    Bitmap mono(8, 8, BMF_1BPP), dst(8, 2, BMF_32BPP);
    for (LONG y = 0; y < 8; ++y) mono.row(y)[0] = (y & 1) ? 0x0F : 0xF0;
    Xlate colours = Xlate::table({0x000000FF, 0x00FF0000});
    Brush brush = Brush::pattern(dst.so(), mono.so(), colours.get());
    dst.Fill(0x777777);
    Clip all = Clip::rect({0, 0, 8, 2});
    // Both mixes copy: both colours appear.
    ASSERT_TRUE(EngPaint(dst.so(), all.get(), brush.get(), nullptr, (R2_COPYPEN << 8) | R2_COPYPEN));
    EXPECT_EQ(dst.Get(0, 0), 0xFF0000u);
    EXPECT_EQ(dst.Get(7, 0), 0x0000FFu);
    // Background mix R2_NOP: the pattern's 0 bits leave the target alone.
    dst.Fill(0x777777);
    ASSERT_TRUE(EngPaint(dst.so(), all.get(), brush.get(), nullptr, (R2_NOP << 8) | R2_COPYPEN));
    for (LONG x = 0; x < 8; ++x) {
        EXPECT_EQ(dst.Get(x, 0), x < 4 ? 0xFF0000u : 0x777777u) << x;
        EXPECT_EQ(dst.Get(x, 1), x < 4 ? 0x777777u : 0xFF0000u) << x;
    }
}

// The clip rectangles of a copy onto the same surface are walked so that none reads pixels another
// already wrote: the result equals copying each piece from a snapshot.
TEST(RenderBitBlt, OverlappingCopyThroughAComplexClip) {
    const POINTL kMoves[] = {{2, 3}, {-2, 3}, {2, -3}, {-2, -3}, {6, 0}, {-6, 0}};
    const std::vector<RECTL> region = {{0, 0, 20, 10}, {5, 10, 30, 18}, {0, 18, 12, 30}, {14, 20, 40, 30}};
    for (POINTL mv : kMoves) {
        Bitmap surf(40, 30, BMF_32BPP), snapshot(40, 30, BMF_32BPP), ref(40, 30, BMF_32BPP);
        surf.Randomize(40);
        snapshot.CopyFrom(surf);
        ref.CopyFrom(surf);
        Clip clip = Clip::complex(region);
        RECTL r{4 + mv.x, 4 + mv.y, 36 + mv.x, 26 + mv.y};
        POINTL pt{4, 4};
        ASSERT_TRUE(EngCopyBits(surf.so(), surf.so(), clip.get(), nullptr, &r, &pt));
        pixman_image_t* s = snapshot.Pixman(PIXMAN_a8r8g8b8);
        pixman_image_t* d = ref.Pixman(PIXMAN_a8r8g8b8);
        for (const RECTL& c : clip.bands()) {
            LONG l = std::max(c.left, r.left), t = std::max(c.top, r.top), rr = std::min(c.right, r.right),
                 b = std::min(c.bottom, r.bottom);
            if (l >= rr || t >= b) continue;
            pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, l - mv.x, t - mv.y, 0, 0, l, t, rr - l,
                                     b - t);
        }
        pixman_image_unref(s);
        pixman_image_unref(d);
        EXPECT_EQ(surf.Diff(ref), "") << "move " << mv.x << "," << mv.y;
    }
}


// Through a complex clip whose bands hold several rectangles (drawn row by row across each band),
// fills, copies and the other rops draw what the same call draws through each clip rectangle alone.
TEST(RenderBitBlt, ComplexClipBandsDrawWhatEachOfTheirRectanglesDraws) {
    const std::vector<RECTL> region = {{1, 1, 9, 6},   {12, 1, 30, 6}, {33, 1, 34, 6}, {0, 8, 40, 12},
                                       {3, 14, 10, 20}, {14, 14, 16, 20}, {20, 14, 39, 20}};
    struct Op {
        ROP4 rop;
        bool source;
    };
    const Op kOps[] = {{0xF0F0, false}, {0x0000, false}, {0xCCCC, true}, {0x6666, true}, {0x5A5A, false}};
    for (const FormatCase& f : kFormats) {
        for (const Op& op : kOps) {
            Bitmap src(44, 26, f.iFormat), dst(40, 22, f.iFormat), ref(40, 22, f.iFormat);
            src.Randomize(50);
            dst.Randomize(51);
            ref.CopyFrom(dst);
            BRUSHOBJ bo = SolidBrush(0x9ABCDEF1u & f.mask);
            RECTL r{2, 0, 38, 21};
            POINTL pt{4, 3};
            Clip clip = Clip::complex(region);
            ASSERT_TRUE(Blt(dst, op.source ? &src : nullptr, clip.get(), r, pt, &bo, op.rop));
            for (const RECTL& c : clip.bands()) {
                CLIPOBJ one = RectClip(c);
                ASSERT_TRUE(Blt(ref, op.source ? &src : nullptr, &one, r, pt, &bo, op.rop));
            }
            EXPECT_EQ(dst.Diff(ref), "") << "format " << f.iFormat << " rop " << std::hex << op.rop;
        }
    }
}

// The rows of a band of a complex clip are filled and copied piece by piece across the band: pieces
// of every kind of length (under 16 bytes, up to 64, longer with each remainder of the 64-byte
// stores) side by side, the band starting on each pixel of a 16-byte span, each take exactly their
// own pixels, the gaps between them and the bands around them keep theirs.
TEST(RenderBitBlt, WideBandsOfAComplexClipWriteOnlyTheirPixels) {
    const LONG kWidths[] = {1, 3, 9, 16, 23, 40, 64, 65, 97, 130};  // pixels
    for (const FormatCase& f : kFormats) {
        if (f.iFormat == BMF_24BPP) continue;
        LONG bytes = static_cast<LONG>(BitsOf(f.iFormat) / 8);
        for (LONG x0 = 0; x0 < 16 / bytes; ++x0)
            for (LONG n : kWidths) {
                // Three pieces of different lengths and starts in rows 1 to 4, a whole row below.
                RECTL a{x0, 1, x0 + n, 5}, b{a.right + 3, 1, a.right + 8 + n, 5};
                RECTL c{b.right + 1, 1, b.right + 2 + 2 * n, 5};
                LONG cx = c.right + 6;
                std::vector<RECTL> region = {a, b, c, {0, 6, cx, 7}};
                for (bool copy : {false, true}) {
                    Bitmap src(cx + 4, 10, f.iFormat), dst(cx, 9, f.iFormat), ref(cx, 9, f.iFormat);
                    src.Randomize(60);
                    dst.Randomize(61);
                    ref.CopyFrom(dst);
                    ULONG color = 0x9ABCDEF1u & f.mask;
                    BRUSHOBJ bo = SolidBrush(color);
                    Clip clip = Clip::complex(region);
                    POINTL pt{3, 2};  // pixel (x, y) reads source (x + 3, y + 2)
                    ASSERT_TRUE(copy ? Blt(dst, &src, clip.get(), {0, 0, cx, 9}, pt, nullptr, 0xCCCC)
                                     : Blt(dst, nullptr, clip.get(), {0, 0, cx, 9}, {0, 0}, &bo, 0xF0F0));
                    for (const RECTL& r : region)
                        for (LONG y = r.top; y < r.bottom; ++y)
                            for (LONG x = r.left; x < r.right; ++x) ref.Set(x, y, copy ? src.Get(x + 3, y + 2) : color);
                    ASSERT_EQ(dst.Diff(ref), "") << "format " << f.iFormat << " start " << x0 << " width " << n
                                                 << " copy " << copy;
                }
            }
    }
}
}  // namespace
