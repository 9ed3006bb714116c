// The calls the real engine never makes, and what its contract does with each.
#include "plat/gdi_probes.h"

namespace plat::gdi {
namespace {

constexpr LONG kMin = LONG(0x80000000);
constexpr LONG kMax = 0x7FFFFFFF;
constexpr ROP4 kPatCopy = 0xF0F0, kSrcCopy = 0xCCCC;
constexpr MIX kCopyPen = 0x0D0D;

// A 64 x 64 engine bitmap in the screen's format, for the copies from system memory.
Bitmap source_bitmap(DisplayDevice& d) { return Bitmap(64, 64, d.screen()->iBitmapFormat); }

BOOL bit_blt_to(DisplayDevice& d, SURFOBJ* dst, SURFOBJ* src, RECTL trg, POINTL* at, BRUSHOBJ* pbo, ROP4 rop4) {
    return d.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, dst, src, static_cast<SURFOBJ*>(nullptr),
                                 static_cast<CLIPOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr), &trg, at,
                                 static_cast<POINTL*>(nullptr), pbo, static_cast<POINTL*>(nullptr), rop4);
}

BOOL bit_blt(DisplayDevice& d, SURFOBJ* src, RECTL trg, POINTL* at, BRUSHOBJ* pbo, ROP4 rop4) {
    return bit_blt_to(d, d.screen(), src, trg, at, pbo, rop4);
}

BOOL fill(DisplayDevice& d, RECTL trg, BRUSHOBJ* pbo) { return bit_blt(d, nullptr, trg, nullptr, pbo, kPatCopy); }

BOOL solid_fill(DisplayDevice& d, RECTL trg) {
    Brush b = Brush::solid(0x00336699);
    return fill(d, trg, b.get());
}

BOOL screen_copy(DisplayDevice& d, RECTL trg, POINTL at) { return bit_blt(d, d.screen(), trg, &at, nullptr, kSrcCopy); }

BOOL copy_bits(DisplayDevice& d, SURFOBJ* src, RECTL trg, POINTL* at) {
    return d.call<PFN_DrvCopyBits>(INDEX_DrvCopyBits, d.screen(), src, static_cast<CLIPOBJ*>(nullptr),
                                   static_cast<XLATEOBJ*>(nullptr), &trg, at);
}

BOOL bitmap_copy(DisplayDevice& d, RECTL trg, POINTL at) {
    Bitmap b = source_bitmap(d);
    return copy_bits(d, b.so(), trg, &at);
}

BOOL stretch_from(DisplayDevice& d, SURFOBJ* from, RECTL dst, RECTL src) {
    return d.call<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt, d.screen(), from, static_cast<SURFOBJ*>(nullptr),
                                     static_cast<CLIPOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr),
                                     static_cast<COLORADJUSTMENT*>(nullptr), static_cast<POINTL*>(nullptr), &dst, &src,
                                     static_cast<POINTL*>(nullptr), ULONG{COLORONCOLOR});
}

BOOL stretch(DisplayDevice& d, RECTL dst, RECTL src) {
    Bitmap b = source_bitmap(d);
    return stretch_from(d, b.so(), dst, src);
}

BOOL gradient(DisplayDevice& d, GRADIENT_RECT* mesh) {
    TRIVERTEX v[2] = {{0, 0, 0xFF00, 0, 0, 0}, {64, 64, 0, 0, 0xFF00, 0}};
    RECTL extents{0, 0, 64, 64};
    POINTL origin{0, 0};
    return d.call<PFN_DrvGradientFill>(INDEX_DrvGradientFill, d.screen(), static_cast<CLIPOBJ*>(nullptr),
                                       static_cast<XLATEOBJ*>(nullptr), v, ULONG{2}, static_cast<PVOID>(mesh),
                                       ULONG{1}, &extents, &origin, ULONG{GRADIENT_FILL_RECT_H});
}

std::vector<Probe> make_probes() {
    static constexpr RECTL square{0, 0, 64, 64};
    return {
        {"a fill whose target spans the 32-bit range", INDEX_DrvBitBlt, nullptr, true, std::nullopt, std::nullopt,
         [](DisplayDevice& d) { return solid_fill(d, {kMin, kMin, kMax, kMax}); }},
        {"a fill wholly outside the surface", INDEX_DrvBitBlt, nullptr, false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) { return solid_fill(d, {kMax - 64, kMax - 64, kMax, kMax}); }},
        {"an upside-down fill", INDEX_DrvBitBlt, nullptr, true, square, std::nullopt,
         [](DisplayDevice& d) { return solid_fill(d, {64, 64, 0, 0}); }},
        {"a pattern fill without a brush", INDEX_DrvBitBlt, "DrvBitBlt: a pattern raster operation without a brush", false,
         std::nullopt, std::nullopt, [](DisplayDevice& d) { return fill(d, square, nullptr); }},
        {"a screen copy from a source point near the 32-bit limit", INDEX_DrvBitBlt, nullptr, false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) { return screen_copy(d, {0, 0, 64, 64}, {kMax - 32, kMax - 32}); }},
        {"a screen copy from the most negative source point", INDEX_DrvBitBlt, nullptr, false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) { return screen_copy(d, {0, 0, 64, 64}, {kMin, kMin}); }},
        {"a screen copy whose target and source span the 32-bit range", INDEX_DrvBitBlt, nullptr, true, RECTL{0, 0, 64, 64},
         POINTL{192, 192}, [](DisplayDevice& d) { return screen_copy(d, {kMin, kMin, 64, 64}, {kMin + 192, kMin + 192}); }},
        {"an upside-down screen copy", INDEX_DrvBitBlt, nullptr, true, RECTL{64, 64, 128, 128}, POINTL{0, 0},
         [](DisplayDevice& d) { return screen_copy(d, {128, 128, 64, 64}, {0, 0}); }},
        {"a screen copy without a source surface", INDEX_DrvBitBlt, "DrvBitBlt: a source raster operation without a source", false,
         std::nullopt, std::nullopt,
         [](DisplayDevice& d) {
             POINTL at{0, 0};
             return bit_blt(d, nullptr, square, &at, nullptr, kSrcCopy);
         }},
        {"a screen copy without a source point", INDEX_DrvBitBlt, "DrvBitBlt: a source raster operation without a source", false,
         std::nullopt, std::nullopt,
         [](DisplayDevice& d) { return bit_blt(d, d.screen(), square, nullptr, nullptr, kSrcCopy); }},
        {"a read-back into a bitmap without a source point", INDEX_DrvBitBlt, "DrvBitBlt: a source raster operation without a source",
         false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) {
             Bitmap b = source_bitmap(d);
             return bit_blt_to(d, b.so(), d.screen(), square, nullptr, nullptr, kSrcCopy);
         }},
        {"a bitmap blit whose target spans the 32-bit range", INDEX_DrvBitBlt, nullptr, true, RECTL{0, 0, 64, 64}, POINTL{0, 0},
         [](DisplayDevice& d) {
             Bitmap b = source_bitmap(d);
             POINTL at{kMin, kMin};
             return bit_blt(d, b.so(), {kMin, kMin, kMax, kMax}, &at, nullptr, kSrcCopy);
         }},
        {"an upside-down bitmap blit", INDEX_DrvBitBlt, nullptr, true, RECTL{0, 0, 64, 64}, POINTL{0, 0},
         [](DisplayDevice& d) {
             Bitmap b = source_bitmap(d);
             POINTL at{0, 0};
             return bit_blt(d, b.so(), {64, 64, 0, 0}, &at, nullptr, kSrcCopy);
         }},
        {"a bitmap copy whose target spans the 32-bit range", INDEX_DrvCopyBits, nullptr, true, RECTL{0, 0, 64, 64}, POINTL{0, 0},
         [](DisplayDevice& d) { return bitmap_copy(d, {kMin, kMin, kMax, kMax}, {kMin, kMin}); }},
        {"a bitmap copy from a source point near the 32-bit limit", INDEX_DrvCopyBits, nullptr, false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) { return bitmap_copy(d, {0, 0, 64, 64}, {kMax - 32, kMax - 32}); }},
        {"an upside-down bitmap copy", INDEX_DrvCopyBits, nullptr, true, RECTL{8, 8, 72, 72}, POINTL{0, 0},
         [](DisplayDevice& d) { return bitmap_copy(d, {72, 72, 8, 8}, {0, 0}); }},
        {"a bitmap copy without a source", INDEX_DrvCopyBits, "DrvCopyBits: a copy without a source", false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) {
             POINTL at{0, 0};
             return copy_bits(d, nullptr, square, &at);
         }},
        {"a stretch whose target spans the 32-bit range", INDEX_DrvStretchBlt, "DrvStretchBlt: coordinates outside the device space",
         false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) { return stretch(d, {kMin, kMin, kMax, kMax}, {0, 0, 32, 32}); }},
        {"a stretch whose source spans the 32-bit range", INDEX_DrvStretchBlt, "DrvStretchBlt: coordinates outside the device space",
         false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) { return stretch(d, {0, 0, 64, 64}, {kMin, kMin, kMax, kMax}); }},
        {"a mirrored stretch", INDEX_DrvStretchBlt, nullptr, true, RECTL{128, 0, 0, 64}, std::nullopt,
         [](DisplayDevice& d) { return stretch(d, {128, 0, 0, 64}, {0, 0, 32, 32}); }},
        {"a stretch whose source overhangs its surface", INDEX_DrvStretchBlt, nullptr, true, RECTL{0, 0, 128, 128},
         std::nullopt, [](DisplayDevice& d) { return stretch(d, {0, 0, 128, 128}, {32, 32, 96, 96}); }},
        {"a screen stretch whose source overhangs the screen", INDEX_DrvStretchBlt, nullptr, true, square, std::nullopt,
         [](DisplayDevice& d) {
             const SIZEL size = d.screen()->sizlBitmap;
             return stretch_from(d, d.screen(), square, {size.cx - 32, size.cy - 32, size.cx + 32, size.cy + 32});
         }},
        {"a gradient without a mesh", INDEX_DrvGradientFill, "DrvGradientFill: a gradient without a mesh", false, std::nullopt,
         std::nullopt, [](DisplayDevice& d) { return gradient(d, nullptr); }},
        {"a gradient whose mesh names a vertex it was not given", INDEX_DrvGradientFill,
         "DrvGradientFill: a mesh that names a vertex it was not given", false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) {
             GRADIENT_RECT mesh{0, 0x40000000};
             return gradient(d, &mesh);
         }},
        {"an alpha blend without a blend object", INDEX_DrvAlphaBlend, "DrvAlphaBlend: a blend without a blend object",
         false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) {
             Bitmap b = source_bitmap(d);
             RECTL dst = square, src = square;
             return d.call<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend, d.screen(), b.so(), static_cast<CLIPOBJ*>(nullptr),
                                              static_cast<XLATEOBJ*>(nullptr), &dst, &src,
                                              static_cast<BLENDOBJ*>(nullptr));
         }},
        {"a transparent blit whose source overhangs its surface", INDEX_DrvTransparentBlt,
         "DrvTransparentBlt: a source rectangle outside the source surface", false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) {
             Bitmap b = source_bitmap(d);
             RECTL dst = square, src{32, 32, 96, 96};
             return d.call<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt, d.screen(), b.so(),
                                                  static_cast<CLIPOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr),
                                                  &dst, &src, ULONG{0}, ULONG{0});
         }},
        {"an upside-down transparent blit", INDEX_DrvTransparentBlt, nullptr, true, square, std::nullopt,
         [](DisplayDevice& d) {
             Bitmap b = source_bitmap(d);
             RECTL dst{64, 64, 0, 0}, src{64, 64, 0, 0};
             return d.call<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt, d.screen(), b.so(),
                                                  static_cast<CLIPOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr),
                                                  &dst, &src, ULONG{0}, ULONG{0});
         }},
        {"text without a brush", INDEX_DrvTextOut, "DrvTextOut: text without a brush", false, std::nullopt,
         std::nullopt,
         [](DisplayDevice& d) {
             Text t;
             t.glyph(1, {8, 16}, {8, 8}, std::vector<BYTE>(8, 0xFF), {0, -8});
             return d.call<PFN_DrvTextOut>(INDEX_DrvTextOut, d.screen(), t.get(), t.font(),
                                           static_cast<CLIPOBJ*>(nullptr), static_cast<RECTL*>(nullptr),
                                           static_cast<RECTL*>(nullptr), static_cast<BRUSHOBJ*>(nullptr),
                                           static_cast<BRUSHOBJ*>(nullptr), static_cast<POINTL*>(nullptr), kCopyPen);
         }},
        {"a paint without a brush", INDEX_DrvPaint, "DrvPaint: a paint without a brush", false, std::nullopt, std::nullopt,
         [](DisplayDevice& d) {
             Clip c = Clip::rect({0, 0, 64, 64});
             return d.call<PFN_DrvPaint>(INDEX_DrvPaint, d.screen(), c.get(), static_cast<BRUSHOBJ*>(nullptr),
                                         static_cast<POINTL*>(nullptr), kCopyPen);
         }},
        {"a line beyond the device space", INDEX_DrvLineTo, "DrvLineTo: coordinates outside the device space", false, std::nullopt,
         std::nullopt,
         [](DisplayDevice& d) {
             Brush b = Brush::solid(0x00FFFFFF);
             RECTL bounds{0, 0, 0, 0};
             return d.call<PFN_DrvLineTo>(INDEX_DrvLineTo, d.screen(), static_cast<CLIPOBJ*>(nullptr), b.get(),
                                          kMin, LONG{0}, kMax, LONG{0}, &bounds, kCopyPen);
         }},
        {"a path fill at the most negative coordinate", INDEX_DrvFillPath, nullptr, true, std::nullopt, std::nullopt,
         [](DisplayDevice& d) {
             Brush b = Brush::solid(0x00FFFFFF);
             Path p;
             p.move_to(kMin, kMin).line_to(64 * 16, kMin).line_to(64 * 16, 64 * 16).line_to(kMin, 64 * 16).close();
             return d.call<PFN_DrvFillPath>(INDEX_DrvFillPath, d.screen(), p.get(), static_cast<CLIPOBJ*>(nullptr),
                                            b.get(), static_cast<POINTL*>(nullptr), kCopyPen,
                                            FLONG{FP_ALTERNATEMODE});
         }},
    };
}

}  // namespace

const std::vector<Probe>& contract_probes() {
    static const std::vector<Probe> probes = make_probes();
    return probes;
}

}  // namespace plat::gdi
