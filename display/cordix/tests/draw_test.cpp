// Drawing through the chip: the packets of each accelerated call, the hand-over of the rest to the
// engine, and the pixels the chip model produced compared with the engine's renderer drawing the
// same call on a copy of the surface.
#include "fixture.h"
#include "plat/testing/probes.h"
#include "plat/testing/screen.h"

#include "cordix/draw/draw.h"
#include "cordix/memory/tiling.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace cordix::testing {
namespace {

using plat::gdi::Brush;
using plat::gdi::Clip;
using plat::gdi::Xlate;
using plat::testing::first_far;

// The fields are in the order start_mode passes them on to start: width, height, bits per pixel,
// refresh rate. An entry such as {800, 600, 16, 75} is aggregate-initialised, so a new field
// belongs at the end or every entry changes meaning.
struct Mode {
    ULONG cx, cy, bpp, hz;
};
// One mode for each pixel size the cases tell apart: 1, 2 and 4 bytes, the same sizes that the
// bits of Case::chip_depths stand for. Every case runs in every mode, so what it draws has to end
// up inside 640 by 480, the smallest of the three surfaces.
const Mode kModes[] = {{640, 480, 8, 60}, {800, 600, 16, 75}, {1024, 768, 32, 60}};

// One side of a comparison: the device (calls into the driver) or the reference (the engine's calls
// on plain bitmaps).
struct Side {
    // Chooses the Drv or the Eng routine in each wrapper below; the arguments are otherwise the
    // same, so a difference in the pixels comes from the routine and not from the call.
    bool device;
    SURFOBJ* screen;
    SURFOBJ* dfb;  // a second surface: a device bitmap, or its reference copy
    XLATEOBJ* colours;  // RGB to the device's palette, as the engine hands it with a gradient
    // The third parameter has no name and is ignored: the mask goes down as null on both sides,
    // even for a rop whose two bytes differ. The rectangle arrives by value, so the callee gets
    // the address of a private copy and cannot disturb what the other side is given.
    BOOL blt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ*, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL rcl, POINTL* src_at, BRUSHOBJ* pbo,
             POINTL* org, ROP4 rop4) const {
        return device ? DrvBitBlt(trg, src, nullptr, pco, pxlo, &rcl, src_at, nullptr, pbo, org, rop4)
                      : EngBitBlt(trg, src, nullptr, pco, pxlo, &rcl, src_at, nullptr, pbo, org, rop4);
    }
    BOOL copy(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL rcl, POINTL at) const {
        return device ? DrvCopyBits(trg, src, pco, pxlo, &rcl, &at) : EngCopyBits(trg, src, pco, pxlo, &rcl, &at);
    }
    BOOL paint(SURFOBJ* trg, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) const {
        return device ? DrvPaint(trg, pco, pbo, org, mix) : EngPaint(trg, pco, pbo, org, mix);
    }
    BOOL line(SURFOBJ* trg, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, MIX mix) const {
        // The bounds are half-open, hence the one added to the larger coordinate. The smaller end
        // comes first whichever way the line runs: from (200, 310) to (10, 310) gives {10, 310,
        // 201, 311}. A horizontal or vertical line therefore still has bounds one pixel thick.
        RECTL bounds = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
        return device ? DrvLineTo(trg, pco, pbo, x1, y1, x2, y2, &bounds, mix) : EngLineTo(trg, pco, pbo, x1, y1, x2, y2, &bounds, mix);
    }
    BOOL stroke(SURFOBJ* trg, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, LINEATTRS* pla, MIX mix) const {
        return device ? DrvStrokePath(trg, ppo, pco, nullptr, pbo, nullptr, pla, mix)
                      : EngStrokePath(trg, ppo, pco, nullptr, pbo, nullptr, pla, mix);
    }
    // The mix is fixed to 0x0D0D, the copy pen for foreground and background, so text cases vary
    // only in glyphs, clip and opaque rectangle. The font is taken from the same Text object as
    // the string, which keeps the two matched.
    BOOL text(SURFOBJ* trg, plat::gdi::Text& t, CLIPOBJ* pco, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back) const {
        return device ? DrvTextOut(trg, t.get(), t.font(), pco, nullptr, opaque, fore, back, nullptr, 0x0D0D)
                      : EngTextOut(trg, t.get(), t.font(), pco, nullptr, opaque, fore, back, nullptr, 0x0D0D);
    }
    BOOL transparent(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, RECTL dst, RECTL from, ULONG key) const {
        return device ? DrvTransparentBlt(trg, src, pco, nullptr, &dst, &from, key, 0)
                      : EngTransparentBlt(trg, src, pco, nullptr, &dst, &from, key, 0);
    }
    BOOL stretch(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, RECTL dst, RECTL from, ULONG mode) const {
        return device ? DrvStretchBlt(trg, src, nullptr, pco, nullptr, nullptr, nullptr, &dst, &from, nullptr, mode)
                      : EngStretchBlt(trg, src, nullptr, pco, nullptr, nullptr, nullptr, &dst, &from, nullptr, mode);
    }
    // The format defaults to 0, a blend by the constant alone. AC_SRC_ALPHA asks for the alpha in
    // each source pixel as well and makes sense only for 32 bpp sources.
    BOOL alpha(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, RECTL dst, RECTL from, BYTE constant, BYTE format = 0) const {
        BLENDOBJ blend = {{AC_SRC_OVER, 0, constant, format}};
        return device ? DrvAlphaBlend(trg, src, pco, nullptr, &dst, &from, &blend) : EngAlphaBlend(trg, src, pco, nullptr, &dst, &from, &blend);
    }
    // The vertices are taken by value because the calls want a pointer to writable vertices; each
    // side works on its own array. The mesh is only a pointer, with nMesh counting rectangles or
    // triangles according to mode, and its indices refer to positions in v.
    BOOL gradient(SURFOBJ* trg, CLIPOBJ* pco, std::vector<TRIVERTEX> v, PVOID mesh, ULONG nMesh, RECTL extents, ULONG mode) const {
        return device ? DrvGradientFill(trg, pco, colours, v.data(), ULONG(v.size()), mesh, nMesh, &extents, nullptr, mode)
                      : EngGradientFill(trg, pco, colours, v.data(), ULONG(v.size()), mesh, nMesh, &extents, nullptr, mode);
    }
    BOOL fill(SURFOBJ* trg, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG fl) const {
        return device ? DrvFillPath(trg, ppo, pco, pbo, org, mix, fl) : EngFillPath(trg, ppo, pco, pbo, org, mix, fl);
    }
};

// A polygon with its corners off the grid (so no integer flag), and a polyline on it, in pixels.
plat::gdi::Path polygon(std::initializer_list<POINTL> points, FIX off = 8) { return path_through(points, true, off); }
plat::gdi::Path polyline(std::initializer_list<POINTL> points, bool closed = false) { return path_through(points, closed); }

// A few glyphs of a made-up 1 bpp font: rings and bars, some with blank margins to trim.
plat::gdi::Text some_text(LONG x, LONG y, LONG size, ULONG count, bool all_at_once) {
    plat::gdi::Text t;
    for (ULONG i = 0; i < count; ++i) {
        // The handle is built from k and the size alone, so the image below must depend on nothing
        // else. Size 12 with k = 2 gives 0xC43. Since k stays below 7, the low part stays below
        // 0x100 and glyphs of different sizes cannot share a handle. From the eighth glyph on,
        // handles repeat within one string, so the same image is asked for twice.
        LONG k = LONG(i % 7);  // the glyph: the same handle always has the same image
        // Widths vary by up to two pixels so that rows do not all end on the same bit: size 12
        // with k = 2 is 10 pixels wide, which takes 2 bytes a row and 24 bytes in all. Rows are
        // padded to whole bytes, the leftmost pixel in the top bit.
        LONG w = size - k % 3, h = size;
        LONG cj = (w + 7) / 8;
        std::vector<BYTE> rows(size_t(cj * h));
        // The first and last rows stay blank, as do the last column and one or two columns on the
        // left (two for an odd k). These are the margins; row 1 and column w - 2 are the solid
        // bars just inside them.
        for (LONG r = 1; r < h - 1; ++r)
            for (LONG c = 1 + k % 2; c < w - 1; ++c)
                if ((r + c + k) % 3 == 0 || r == 1 || c == w - 2) rows[size_t(r * cj + c / 8)] |= BYTE(0x80 >> (c % 8));
        // Glyphs advance by size + 2 although some are narrower, so neighbours do not overlap. The
        // origin -h + 2 puts the image mostly above the baseline: with y = 80 and size 12 the rows
        // run from 70 to 81.
        t.glyph(HGLYPH(0x41 + k + 0x100 * size), {x + LONG(i) * (size + 2), y}, {w, h}, rows, {0, -h + 2});
    }
    t.all_at_once(all_at_once).batch(3);
    return t;
}

// The members the table's cases use are public, because the cases reach them through a plain Draw
// reference from inside a class derived from it, and C++ does not allow access to protected
// members that way. The using line makes pdev public for the same reason.
class Draw : public DeviceFixture {
public:
    using DeviceFixture::pdev;

protected:
    bool start_mode(const Mode& m) { return start(m.cx, m.cy, m.bpp, m.hz); }

public:
    SURFOBJ* screen() { return device_->screen(); }
    void forget(FONTOBJ* pfo) { device_->destroy_font(pfo); }
    CH* screen_ch() { return pdev()->pdsurfScreen->pch; }
    ULONG cj() { return pdev()->cjPixel; }
    // The chip's view of a cache handle's pixels, row after row.
    std::vector<uint8_t> chip_pixels(CH* pch) {
        // Goes through the chip's own addressing with the surface's tiling, not through the linear
        // aperture. A surface that was drawn with the wrong tiling therefore shows up as wrong
        // pixels. The rows come back packed, ready to compare with bitmap_pixels.
        return chip_.read_surface(pch->ulChipAddress, pch->lPitch, tiling_of(pch), pch->cx, pch->cy, pch->cjPixel);
    }
    static std::vector<uint8_t> bitmap_pixels(SURFOBJ* pso, ULONG cjPixel) {
        std::vector<uint8_t> v;
        for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
            // Steps by lDelta but copies only the visible bytes, so the padding at the end of a
            // row does not reach the comparison and the result is packed like the chip's.
            auto* row = static_cast<uint8_t*>(pso->pvScan0) + y * pso->lDelta;
            v.insert(v.end(), row, row + pso->sizlBitmap.cx * cjPixel);
        }
        return v;
    }
    // The same pixels in a surface the processor writes: the screen (through its aperture when tiled)
    // and the reference bitmap.
    static void paint_noise(BYTE* base, LONG lDelta, LONG cx, LONG cy, ULONG cjPixel, ULONG seed) {
        // The inner x counts bytes, not pixels. A byte depends only on its position and the seed,
        // so two surfaces with different pitches get the same picture; with seed 1, byte 3 of row
        // 2 is (21 + 26 + 1) ^ 0 ^ 8 = 56. Padding past the visible width is left alone.
        for (LONG y = 0; y < cy; ++y)
            for (LONG x = 0; x < cx * static_cast<LONG>(cjPixel); ++x)
                base[y * lDelta + x] = static_cast<BYTE>((x * 7 + y * 13 + seed) ^ (x >> 3) ^ (y << 2));
    }
    Brush mono_brush(SURFOBJ* target, plat::gdi::Bitmap& pattern, Xlate& x) {
        // The shift binds tighter than the or, so the rows are 0x91, 0x50, 0x30 and 0x10, and rows
        // 4 to 7 repeat them. No row is the same read from the left as from the right, apart from
        // shifts, so a reversed bit order changes the picture. The caller owns the pattern and the
        // translation.
        for (LONG y = 0; y < 8; ++y) *pattern.row(y) = static_cast<BYTE>(0x81 >> (y % 4) | 0x10);
        return Brush::pattern(target, pattern.so(), x.get());
    }

protected:
    size_t engine_calls(const char* routine) {
        size_t n = 0;
        // Counts over everything logged since the log was last cleared, so a test that wants the
        // calls of one step alone has to clear the log or compare with an earlier count.
        for (const auto& c : plat::gdi::engine_calls()) n += c.routine == routine;
        return n;
    }
    const sim::cordix::Packet* last_draw() {
        // Walks the log backwards to the latest type 3 packet with opcode 0x9A (a paint) or 0x9B
        // (a copy), skipping stamps and state in between. The result is null if there is none, and
        // points into the chip's log, so the tests ask again after each call instead of keeping
        // it.
        const auto& k = chip_.packets(0);
        for (auto it = k.rbegin(); it != k.rend(); ++it)
            if (it->type == 3 && (it->opcode == 0x9A || it->opcode == 0x9B)) return &*it;
        return nullptr;
    }
};

// ---------------------------------------------------------------------------------------------
// The pixel equality table.

struct Case {
    const char* name;
    bool hardware;  // some of it runs on the chip
    // Runs twice for each mode, first with the device side and then with the reference. It must
    // make the same calls both times, so brushes, clips and paths are built inside it; anything it
    // reads from the screen must not have been changed by its first run.
    std::function<void(const Side&, Draw&, ULONG cjPixel)> draw;
    ULONG chip_depths = 1 << 1 | 1 << 2 | 1 << 4;  // ... at these bytes per pixel (bit n: n bytes)
    // Set only for work where chip and renderer round differently. It has no effect at 8 bpp,
    // where the comparison stays exact.
    bool rounding = false;  // colour channels may differ by one step (see `first_far`)
};

TEST_F(Draw, EveryCallLeavesThePixelsTheRendererDraws) {
    auto solid = [](ULONG cj) { return cj == 1 ? 0x2Au : cj == 2 ? 0x7C1Fu : 0x00C08040u; };
    auto colour_pattern = [](plat::gdi::Bitmap& b, ULONG cj) {
        for (LONG y = 0; y < 8; ++y)
            for (ULONG i = 0; i < 8 * cj; ++i) b.row(y)[i] = static_cast<BYTE>(y * 31 + i * 5 + 1);
    };
    // Three bands from top to bottom that touch but do not overlap, each with other left and right
    // edges. A clip drawn as its bounding box, {5, 10, 120, 95}, would paint pixels outside them.
    std::vector<RECTL> bands = {{10, 10, 90, 30}, {40, 30, 120, 70}, {5, 70, 60, 95}};
    std::vector<Case> cases = {
        {"solid fills with the rops, trivially clipped", true,
         [&](const Side& s, Draw&, ULONG cj) {
             Brush b = Brush::solid(solid(cj));
             // Brush, brush xor target, inverted target, black, white, brush and target, brush or
             // target. The top edge moves with the rop while the bottom stays at 120, so later
             // fills leave strips of earlier ones: 0x0000 starts at row 20 and 0xFFFF at row 29,
             // which keeps rows 20 to 28 black.
             for (ROP4 rop : {0xF0F0u, 0x5A5Au, 0x5555u, 0x0000u, 0xFFFFu, 0xA0A0u, 0xFAFAu})
                 s.blt(s.screen, nullptr, nullptr, nullptr, nullptr, {20, 20 + LONG(rop % 7) * 9, 300, 120}, nullptr, b.get(), nullptr,
                       rop);
         }},
        {"a fill clipped to a rectangle and to a complex region", true,
         [&](const Side& s, Draw&, ULONG cj) {
             Brush b = Brush::solid(solid(cj) ^ 0x55);
             // The clip reaches past the target at the bottom, and the target past the clip on the
             // other sides. The fill is their intersection, {30, 25, 70, 100}, so neither
             // rectangle alone gives the right result.
             Clip r = Clip::rect({30, 25, 70, 200});
             s.blt(s.screen, nullptr, nullptr, r.get(), nullptr, {0, 0, 100, 100}, nullptr, b.get(), nullptr, 0xF0F0);
             Clip c = Clip::complex(bands);
             // The target also cuts into the bands: the second ends at column 100 instead of 120,
             // the third at row 90 instead of 95. With the xor rop a pixel painted by two
             // rectangles would fall back to its old value, so overlaps show.
             s.blt(s.screen, nullptr, nullptr, c.get(), nullptr, {0, 0, 100, 90}, nullptr, b.get(), nullptr, 0x5A5A);
         }},
        {"colour and mono pattern brushes with origins", true,
         [&](const Side& s, Draw& d, ULONG cj) {
             plat::gdi::Bitmap pat(8, 8, d.pdev()->iBitmapFormat);
             // The pattern has the device's format and masks, so its pixels need no translation
             // into the screen's colours. Brushes are made against the device's screen on both
             // sides, which fits the reference as well because its bitmap has the same format.
             plat::gdi::set_surface_masks(pat.handle(), d.pdev()->flRed, d.pdev()->flGreen, d.pdev()->flBlue);
             colour_pattern(pat, cj);
             Brush colour = Brush::pattern(d.screen(), pat.so());
             plat::gdi::Bitmap mono(8, 8, BMF_1BPP);
             Xlate x = Xlate::table({solid(cj), solid(cj) >> 1});
             Brush m = d.mono_brush(d.screen(), mono, x);
             // An aligned origin, one with different offsets in x and y, one that is a multiple of
             // eight but not zero, and a negative one. The pattern repeats every eight pixels, so
             // {8, 16} has to look like {0, 0} and -1 like 7.
             POINTL origins[] = {{0, 0}, {3, 5}, {8, 16}, {-1, 2}};
             for (POINTL& o : origins) {
                 LONG y = 130 + o.y * 3;
                 s.blt(s.screen, nullptr, nullptr, nullptr, nullptr, {o.x + 11, y, o.x + 90, y + 17}, nullptr, colour.get(), &o, 0xF0F0);
                 s.blt(s.screen, nullptr, nullptr, nullptr, nullptr, {150, y, 260, y + 21}, nullptr, m.get(), &o, 0x5A5A);
             }
             Clip c = Clip::complex(bands);
             s.blt(s.screen, nullptr, nullptr, c.get(), nullptr, {0, 0, 130, 100}, nullptr, m.get(), &origins[1], 0xF0F0);
         }},
        {"copies within the screen in every overlap direction", true,
         [&](const Side& s, Draw&, ULONG) {
             // The block is 130 by 90 and every move is smaller, so source and target overlap each
             // time. Moving right or down needs the copy to start from that side, or it reads
             // pixels it has already written. The moves build on each other's results, so one
             // wrong direction stays visible.
             POINTL moves[] = {{1, 1}, {-3, -2}, {5, -4}, {-6, 7}, {0, 9}, {17, 0}};
             for (POINTL& m : moves) {
                 POINTL at = {200, 200};
                 s.copy(s.screen, s.screen, nullptr, nullptr, {200 + m.x, 200 + m.y, 330 + m.x, 290 + m.y}, at);
             }
             // Here the order of the clip rectangles matters as well as the direction within each.
             // The copy moves 3 right and 6 down, so the lower bands must go first; the xor blit
             // after it moves 10 left and 10 up and needs the opposite order.
             Clip c = Clip::complex({{150, 150, 260, 190}, {170, 190, 300, 240}, {160, 240, 210, 300}});
             POINTL at = {160, 160};
             s.copy(s.screen, s.screen, c.get(), nullptr, {163, 166, 300, 300}, at);
             s.blt(s.screen, s.screen, nullptr, c.get(), nullptr, {150, 150, 290, 290}, &at, nullptr, nullptr, 0x6666);
         }},
        {"a copy with a source and a pattern rop, and a masked rop", true,
         [&](const Side& s, Draw&, ULONG cj) {
             Brush b = Brush::solid(solid(cj));
             POINTL at = {40, 300};
             // 0xB8 keeps the target where a source bit is set and takes the brush where it is
             // clear, so all three operands matter. The next rop has different foreground and
             // background bytes, 0xCC and 0xAA, which the driver leaves to the engine.
             s.blt(s.screen, s.screen, nullptr, nullptr, nullptr, {300, 10, 400, 80}, &at, b.get(), nullptr, 0xB8B8);
             s.blt(s.screen, s.screen, nullptr, nullptr, nullptr, {300, 100, 400, 180}, &at, b.get(), nullptr, 0xAACC);
         }},
        {"transfers from system memory, translated and not", false,
         [&](const Side& s, Draw& d, ULONG cj) {
             plat::gdi::Bitmap host(70, 40, d.pdev()->iBitmapFormat);
             plat::gdi::set_surface_masks(host.handle(), d.pdev()->flRed, d.pdev()->flGreen, d.pdev()->flBlue);
             paint_noise(host.row(0), host.so()->lDelta, 70, 40, cj, 99);
             s.copy(s.screen, host.so(), nullptr, nullptr, {333, 222, 403, 262}, {0, 0});
             plat::gdi::Bitmap indexed(30, 20, BMF_8BPP);
             paint_noise(indexed.row(0), indexed.so()->lDelta, 30, 20, 1, 5);
             std::vector<ULONG> table(256);
             // The mask keeps each entry within one pixel of the target. Index 2 becomes 0x02060A
             // at 32 bpp, 0x060A at 16 bpp and 0x0A at 8 bpp. The factor's low byte is odd, so at
             // 8 bpp all 256 entries still differ and a wrong index gives a wrong colour.
             for (ULONG i = 0; i < 256; ++i) table[i] = (i * 0x010305) & (cj == 4 ? 0xFFFFFF : cj == 2 ? 0xFFFF : 0xFF);
             Xlate x = Xlate::table(table);
             Clip r = Clip::rect({5, 400, 25, 415});
             s.copy(s.screen, indexed.so(), r.get(), x.get(), {0, 398, 30, 418}, {0, 0});
             // Only at 8 bpp are the screen's own pixels indices into a table of 256 entries, so
             // the translated copy from the screen to itself runs in that mode alone.
             if (cj == 1) s.copy(s.screen, s.screen, nullptr, x.get(), {400, 300, 440, 330}, {10, 10});
         }},
        {"device bitmaps as targets and sources", true,
         [&](const Side& s, Draw& d, ULONG cj) {
             Brush b = Brush::solid(solid(cj) + 3);
             s.blt(s.dfb, nullptr, nullptr, nullptr, nullptr, {4, 4, 60, 30}, nullptr, b.get(), nullptr, 0x5A5A);
             // The source and target points differ in both directions, and the copy back starts at
             // (5, 5) instead of the corner. An offset applied to the wrong surface moves the
             // picture. All coordinates on the device bitmap stay within its 120 by 80 pixels.
             s.copy(s.dfb, s.screen, nullptr, nullptr, {10, 20, 100, 60}, {210, 220});
             s.copy(s.screen, s.dfb, nullptr, nullptr, {400, 10, 480, 70}, {5, 5});
             (void)d;
         }},
        {"paints with mixes", true,
         [&](const Side& s, Draw& d, ULONG cj) {
             Brush b = Brush::solid(solid(cj));
             Clip r = Clip::rect({20, 420, 200, 470});
             s.paint(s.screen, r.get(), b.get(), nullptr, 0x0D0D);  // copy pen
             Clip r2 = Clip::rect({50, 430, 120, 460});
             s.paint(s.screen, r2.get(), b.get(), nullptr, 0x0707);  // xor pen
             Clip c = Clip::complex(bands);
             s.paint(s.screen, c.get(), b.get(), nullptr, 0x0606);  // not: through DrvBitBlt
             plat::gdi::Bitmap mono(8, 8, BMF_1BPP);
             Xlate x = Xlate::table({0, solid(cj)});
             Brush m = d.mono_brush(d.screen(), mono, x);
             POINTL o = {1, 2};
             Clip r3 = Clip::rect({220, 420, 300, 470});
             s.paint(s.screen, r3.get(), m.get(), &o, 0x0D0D);
             s.paint(s.screen, r3.get(), b.get(), nullptr, 0x0D07);  // differing mixes
         }},
        {"lines: single, clipped, xor, diagonal and styled", true,
         [&](const Side& s, Draw&, ULONG cj) {
             Brush b = Brush::solid(solid(cj));
             s.line(s.screen, nullptr, b.get(), 10, 300, 200, 300, 0x0D0D);
             // The end point of a line is not drawn, so this one covers columns 200 down to 11 and
             // not 10. Drawing it as the forward line from 10 to 200 would be off by one pixel at
             // both ends.
             s.line(s.screen, nullptr, b.get(), 200, 310, 10, 310, 0x0707);  // drawn backwards, xor
             s.line(s.screen, nullptr, b.get(), 50, 290, 50, 200, 0x0D0D);
             // Cuts both lines at each end: the horizontal one keeps columns 60 to 119, the
             // vertical one rows 250 to 329. The pixel where they cross, (90, 260), is drawn first
             // with the copy pen and then inverted.
             Clip r = Clip::rect({60, 250, 120, 330});
             s.line(s.screen, r.get(), b.get(), 0, 260, 300, 260, 0x0D0D);
             s.line(s.screen, r.get(), b.get(), 90, 200, 90, 400, 0x0606);
             s.line(s.screen, nullptr, b.get(), 300, 300, 360, 340, 0x0D0D);  // diagonal: the engine
             Clip c = Clip::complex(bands);
             s.line(s.screen, c.get(), b.get(), 0, 50, 150, 50, 0x0D0D);  // complex: the engine
             // Styled lines go to the engine; every other pixel is a style the renderer draws the same
             // on any surface (a style array's steps depend on the device's aspect).
             LINEATTRS la{};
             la.fl = LA_ALTERNATE;
             plat::gdi::Path dashed = polyline({{10, 350}, {200, 350}, {200, 380}});
             s.stroke(s.screen, dashed.get(), nullptr, b.get(), &la, 0x0D0D);
         }},
        {"stroked paths: open, closed, several figures, clipped", true,
         [&](const Side& s, Draw&, ULONG cj) {
             Brush b = Brush::solid(solid(cj) ^ 0x33);
             LINEATTRS la{};
             plat::gdi::Path stair = polyline({{20, 20}, {80, 20}, {80, 60}, {140, 60}, {140, 100}});
             s.stroke(s.screen, stair.get(), nullptr, b.get(), &la, 0x0D0D);
             // Closed and drawn with xor, so each corner must be painted exactly once: a corner
             // shared by two sides and painted by both would return to the background.
             plat::gdi::Path box = polyline({{200, 30}, {300, 30}, {300, 90}, {200, 90}}, true);
             s.stroke(s.screen, box.get(), nullptr, b.get(), &la, 0x0707);
             plat::gdi::Path two = polyline({{30, 150}, {130, 150}, {130, 200}});
             // Path coordinates are 28.4 fixed point, hence the factor 16. This starts a second
             // figure in the same path, and no line may join it to the first. The clip below ends
             // at row 210, so this figure's bottom edge at row 220 is dropped and its left edge
             // cut short.
             two.move_to(150 * 16, 150 * 16).line_to(150 * 16, 220 * 16).line_to(260 * 16, 220 * 16);
             Clip r = Clip::rect({40, 140, 200, 210});
             s.stroke(s.screen, two.get(), r.get(), b.get(), &la, 0x0D0D);
             plat::gdi::Path slanted = polyline({{300, 150}, {350, 190}});
             s.stroke(s.screen, slanted.get(), nullptr, b.get(), &la, 0x0D0D);  // the engine
         }},
        {"text: cached glyphs with and without an opaque rectangle, clipped, large and uncached", true,
         [&](const Side& s, Draw& d, ULONG cj) {
             Brush fore = Brush::solid(solid(cj)), back = Brush::solid(solid(cj) ^ 0x5A);
             plat::gdi::Text t = some_text(20, 40, 12, 9, true);
             s.text(s.screen, t, nullptr, nullptr, fore.get(), back.get());
             plat::gdi::Text t2 = some_text(20, 80, 12, 9, false);
             // The rectangle surrounds the glyph rows, 70 to 81, and has to be filled before them.
             // Text drawn first would be covered by the background brush.
             RECTL opaque = {15, 60, 160, 90};
             s.text(s.screen, t2, nullptr, &opaque, fore.get(), back.get());
             Clip r = Clip::rect({40, 95, 100, 130});
             plat::gdi::Text t3 = some_text(20, 120, 16, 6, false);
             RECTL opaque3 = {10, 100, 200, 125};
             s.text(s.screen, t3, r.get(), &opaque3, fore.get(), back.get());
             Clip c = Clip::complex(bands);
             plat::gdi::Text t4 = some_text(0, 60, 14, 8, true);
             s.text(s.screen, t4, c.get(), nullptr, fore.get(), back.get());
             plat::gdi::Text big = some_text(200, 200, 70, 2, true);  // 70 wide: never cached
             s.text(s.screen, big, nullptr, nullptr, fore.get(), back.get());
             plat::gdi::Text big2 = some_text(200, 300, 70, 2, true);
             s.text(s.screen, big2, c.get(), nullptr, fore.get(), back.get());
             // Each side builds its own texts, and only the device side's fonts have been given to
             // the driver. They are destroyed through the device while the Text objects that own
             // them still exist; those go at the end of the block.
             if (s.device)
                 for (plat::gdi::Text* each : {&t, &t2, &t3, &t4, &big, &big2}) d.forget(each->font());
         }},
        {"transparent blits between video-memory surfaces, clipped", true,
         [&](const Side& s, Draw& d, ULONG cj) {
             // The noise repeats, so a key taken from it leaves holes in every copy.
             CH* pch = d.screen_ch();
             // The pixel at column 3, row 7. It lies outside every target rectangle below, so the
             // reference run, which comes second and reads it from the device's screen too, gets
             // the same key as the device run.
             auto* key_at = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->pjLinear)) + 7 * pch->lPitch + 3 * cj;
             if (cj == 4) {
                 // The chip compares the colour bits only (mask 0xFFFFFF), the renderer all 32: the
                 // noise's unused top byte goes.
                 for (SURFOBJ* so : {s.screen, s.dfb}) {
                     // A surface of the driver carries a dhsurf that leads to its cache handle and
                     // linear address; a plain engine bitmap has none and is reached through
                     // pvScan0. The same loop then serves both sides. It has to finish before the
                     // key is read, so that the key's top byte is zero too.
                     CH* c = so->dhsurf ? reinterpret_cast<DSURF*>(so->dhsurf)->pch : nullptr;
                     BYTE* base = c ? reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(c->pjLinear)) : static_cast<BYTE*>(so->pvScan0);
                     LONG delta = c ? LONG(c->lPitch) : so->lDelta;
                     for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
                         for (LONG x = 0; x < so->sizlBitmap.cx; ++x) base[y * delta + 4 * x + 3] = 0;
                 }
             }
             // Starts at zero because only cj bytes are copied in: at 8 and 16 bpp the upper bytes
             // of the key must not hold leftovers.
             ULONG key = 0;
             std::memcpy(&key, key_at, cj);
             s.transparent(s.screen, s.screen, nullptr, {300, 300, 400, 360}, {0, 0, 100, 60}, key);
             Clip c = Clip::complex(bands);
             s.transparent(s.screen, s.dfb, c.get(), {20, 20, 120, 100}, {0, 0, 100, 80}, key);
             Clip r = Clip::rect({0, 0, 60, 40});
             s.transparent(s.dfb, s.screen, r.get(), {0, 0, 100, 60}, {200, 200, 300, 260}, key);
         }},
        {"filled paths in both fill modes, clipped, with brushes", true,
         [&](const Side& s, Draw& d, ULONG cj) {
             Brush b = Brush::solid(solid(cj));
             // A five-pointed star: its middle is inside with winding, outside with alternate.
             plat::gdi::Path star = polygon({{100, 10}, {160, 190}, {10, 80}, {190, 80}, {40, 190}});
             s.fill(s.screen, star.get(), nullptr, b.get(), nullptr, 0x0D0D, FP_ALTERNATEMODE);
             // With winding, the star's middle is enclosed twice and still has to be painted once.
             // Under the xor mix a second pass over it would bring the background back and look
             // like the alternate fill.
             plat::gdi::Path star2 = polygon({{300, 10}, {360, 190}, {210, 80}, {390, 80}, {240, 190}});
             s.fill(s.screen, star2.get(), nullptr, b.get(), nullptr, 0x0707, FP_WINDINGMODE);
             plat::gdi::Path quad = polygon({{20, 220}, {180, 240}, {150, 330}, {5, 300}}, 3);
             Clip r = Clip::rect({30, 230, 160, 320});
             s.fill(s.screen, quad.get(), r.get(), b.get(), nullptr, 0x0606, FP_ALTERNATEMODE);
             plat::gdi::Bitmap mono(8, 8, BMF_1BPP);
             Xlate x = Xlate::table({solid(cj), 0});
             Brush m = d.mono_brush(d.screen(), mono, x);
             POINTL o = {2, 3};
             // The last point repeats the first and the path is closed on top of that, which
             // leaves an edge of no length. Such an edge must not add a crossing to any row.
             plat::gdi::Path tri = polygon({{250, 220}, {400, 230}, {330, 330}, {250, 220}}, 5);
             s.fill(s.screen, tri.get(), nullptr, m.get(), &o, 0x0D0D, FP_WINDINGMODE);
             plat::gdi::Path small = polygon({{5, 5}, {100, 20}, {90, 70}, {10, 60}}, 11);
             s.fill(s.dfb, small.get(), nullptr, b.get(), nullptr, 0x0D0D, FP_ALTERNATEMODE);
         }},
        // The chip samples the texel under each pixel's centre, a centre on a texel boundary going to
        // the texel above, where the renderer takes the one below; every size pair here has an odd
        // numerator in its reduced source-to-target ratio, so no centre falls on a boundary.
        {"stretches: grow, shrink, mirrored source, clipped, to and from a device bitmap", true,
         [&](const Side& s, Draw&, ULONG) {
             s.stretch(s.screen, s.screen, nullptr, {300, 10, 400, 90}, {10, 10, 60, 50}, COLORONCOLOR);  // 2x
             // The clip starts ten pixels inside the target, but the source steps must still count
             // from the target's edge at column 10. Column 20 has its centre at 10.5 * 3 = 31.5
             // source pixels, so it takes source column 431. Starting again at the clip would take
             // 401.
             Clip r = Clip::rect({20, 120, 70, 150});
             s.stretch(s.screen, s.screen, r.get(), {10, 110, 43, 143}, {400, 300, 499, 399}, COLORONCOLOR);  // a third
             Clip c = Clip::complex(bands);
             s.stretch(s.screen, s.dfb, c.get(), {0, 0, 100, 100}, {5, 5, 35, 35}, BLACKONWHITE);  // 3/10 grow
             s.stretch(s.screen, s.screen, nullptr, {450, 100, 550, 180}, {99, 239, 49, 199}, COLORONCOLOR);  // mirrored both ways
             s.stretch(s.dfb, s.screen, nullptr, {0, 0, 120, 80}, {200, 200, 215, 225}, WHITEONBLACK);  // 1/8 by 5/16
             s.stretch(s.screen, s.screen, nullptr, {600, 20, 500, 60}, {0, 0, 50, 20}, COLORONCOLOR);  // mirrored target: the engine
             s.stretch(s.screen, s.screen, nullptr, {300, 200, 340, 220}, {0, 0, 80, 40}, BLACKONWHITE);  // lossy shrink: the engine
         },
         1 << 2 | 1 << 4},
        // The driver fixes the blend's packets but not the chip's arithmetic: the model widens each
        // channel to eight bits, blends and rounds once, the renderer rounds each product and works
        // through 8-8-8, so a channel may come out one step apart. At 32 bpp the renderer takes the
        // source as opaque under the constant alpha, the chip blends the texel's top byte like a
        // colour: only the colour channels are compared.
        {"constant-alpha blends: plain, stretched, clipped, between device bitmap and screen", true,
         [&](const Side& s, Draw&, ULONG) {
             s.alpha(s.screen, s.screen, nullptr, {300, 10, 400, 90}, {10, 10, 110, 90}, 0x80);
             Clip c = Clip::complex(bands);
             s.alpha(s.screen, s.dfb, c.get(), {0, 0, 100, 100}, {5, 5, 35, 35}, 0x40);  // stretched
             Clip r = Clip::rect({10, 10, 50, 40});
             s.alpha(s.dfb, s.screen, r.get(), {0, 0, 120, 80}, {400, 300, 520, 380}, 0xC0);
             // The top of the constant's range: at 0xFF nothing of the target remains and the
             // blend has to come out as a copy of the source.
             s.alpha(s.screen, s.screen, nullptr, {500, 10, 560, 50}, {0, 100, 60, 140}, 0xFF);
         },
         1 << 2 | 1 << 4, true},
        // The chip shades from the vertex colours' top bytes at each pixel's centre, the renderer from
        // all sixteen bits at the pixel's corner: with less than one step of a channel between
        // neighbouring pixels, the two stay within one step.
        {"gradient rectangles: horizontal, vertical, corners given in any order, clipped; meshes to the engine", true,
         [&](const Side& s, Draw&, ULONG) {
             GRADIENT_RECT one = {0, 1};
             auto corner = [](LONG x, LONG y, COLOR16 r, COLOR16 g, COLOR16 b) { return TRIVERTEX{x, y, r, g, b, 0xFF00}; };
             // Red goes from 0x12 to 0xFF in its top byte, 237 levels over 300 pixels. At 16 bpp,
             // where the chip has to do this itself, the steps of a channel are coarser still, so
             // neighbouring pixels are less than one step apart.
             s.gradient(s.screen, nullptr, {corner(100, 300, 0x12FF, 0xFF00, 0x0000), corner(400, 360, 0xFF00, 0x2000, 0xC0C0)}, &one, 1,
                        {100, 300, 400, 360}, GRADIENT_FILL_RECT_H);
             Clip c = Clip::complex(bands);
             s.gradient(s.screen, c.get(), {corner(130, 100, 0x0000, 0x8000, 0xFF00), corner(0, 0, 0xFF00, 0x0000, 0x4000)}, &one, 1,
                        {0, 0, 130, 100}, GRADIENT_FILL_RECT_V);  // lower-right first
             // The shading has to run from the gradient's own edge at 420, not from the clip's at
             // 450. Red falls from 255 to 0 over 280 pixels, so at the clip's left edge it is
             // already down to about 228.
             Clip r = Clip::rect({450, 120, 600, 200});
             s.gradient(s.screen, r.get(), {corner(420, 250, 0xFF00, 0xFF00, 0xFF00), corner(700, 100, 0x0000, 0x3000, 0x0000)}, &one,
                        1, {420, 100, 700, 250}, GRADIENT_FILL_RECT_H);  // upper-right and lower-left
             s.gradient(s.dfb, nullptr, {corner(0, 0, 0x4000, 0x0000, 0xFF00), corner(120, 80, 0xC000, 0xFF00, 0x0000)}, &one, 1,
                        {0, 0, 120, 80}, GRADIENT_FILL_RECT_V);
             GRADIENT_TRIANGLE tri = {0, 1, 2};
             s.gradient(s.screen, nullptr, {corner(200, 400, 0xFF00, 0, 0), corner(300, 420, 0, 0xFF00, 0), corner(240, 470, 0, 0, 0xFF00)},
                        &tri, 1, {200, 400, 301, 471}, GRADIENT_FILL_TRIANGLE);
             GRADIENT_RECT two[] = {{0, 1}, {2, 3}};
             s.gradient(s.screen, nullptr, {corner(500, 300, 0, 0, 0), corner(540, 340, 0xFF00, 0, 0), corner(560, 300, 0, 0, 0),
                                            corner(600, 340, 0, 0xFF00, 0)},
                        two, 2, {500, 300, 600, 340}, GRADIENT_FILL_RECT_H);
         },
         1 << 2, true},
        {"per-pixel-alpha blends: the engine", false,
         [&](const Side& s, Draw&, ULONG cj) {
             // At the other depths this case draws nothing, since their pixels have no alpha byte.
             // Both surfaces then simply keep their noise and compare equal.
             if (cj == 4) s.alpha(s.screen, s.dfb, nullptr, {300, 200, 400, 260}, {0, 0, 100, 60}, 0xC0, AC_SRC_ALPHA);
         }},
    };

    for (const Mode& m : kModes) {
        SCOPED_TRACE(::testing::Message() << m.bpp << " bpp");
        ASSERT_TRUE(start_mode(m));
        {
        // The inner block ends before the device is disabled, so the reference bitmaps, the
        // translation and the device bitmap are gone when expect_clean runs after it.
        ULONG cjPixel = cj();
        CH* pch = screen_ch();
        PDEV* p = pdev();
        // The reference: the screen's pixels in an engine bitmap of the same format.
        plat::gdi::Bitmap ref(m.cx, m.cy, p->iBitmapFormat);
        plat::gdi::set_surface_masks(ref.handle(), p->flRed, p->flGreen, p->flBlue);
        HBITMAP hbmDfb = DrvCreateDeviceBitmap(device_->dhpdev(), SIZEL{120, 80}, p->iBitmapFormat);
        ASSERT_TRUE(hbmDfb);
        SURFOBJ* dfb = EngLockSurface(reinterpret_cast<HSURF>(hbmDfb));
        CH* pchDfb = reinterpret_cast<DSURF*>(dfb->dhsurf)->pch;
        plat::gdi::Bitmap ref_dfb(120, 80, p->iBitmapFormat);
        plat::gdi::set_surface_masks(ref_dfb.handle(), p->flRed, p->flGreen, p->flBlue);
        HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
        plat::gdi::Xlate colours = plat::gdi::Xlate::between(rgb, device_->devinfo().hpalDefault);
        EngDeletePalette(rgb);
        // The fields go in by position. Both sides share one colour translation, while the screen
        // and the second surface are the driver's on one side and engine bitmaps on the other.
        Side device{true, screen(), dfb, colours.get()}, reference{false, ref.so(), ref_dfb.so(), colours.get()};
        const ULONG masks[3] = {p->flRed, p->flGreen, p->flBlue};

        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // All four surfaces are repainted before each case, so a case does not depend on the
            // one before and can be moved or removed. Device and reference share a seed, while the
            // screen (1) and the second surface (2) differ, so a copy from the wrong surface
            // shows.
            paint_noise(reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->pjLinear)), pch->lPitch, m.cx, m.cy, cjPixel, 1);
            paint_noise(ref.row(0), ref.so()->lDelta, m.cx, m.cy, cjPixel, 1);
            paint_noise(reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pchDfb->pjLinear)), pchDfb->lPitch, 120, 80, cjPixel, 2);
            paint_noise(ref_dfb.row(0), ref_dfb.so()->lDelta, 120, 80, cjPixel, 2);
            unsigned drawn = chip_.packets_drawn();
            c.draw(device, *this, cjPixel);
            c.draw(reference, *this, cjPixel);
            // The driver's calls may return while the chip still has packets to work through.
            // Reading the packet count or the pixels before the ring is idle would compare a
            // half-drawn picture.
            PM4_IDLE(hw());
            // Bit cjPixel of the mask: the stretch case has 0x14, so at 8 bpp 0x14 >> 1 & 1 is 0
            // and no packet is demanded, at 16 bpp it is 1. The pixels are compared in either
            // case.
            if (c.hardware && (c.chip_depths >> cjPixel & 1)) {
                EXPECT_GT(chip_.packets_drawn(), drawn) << "nothing ran in hardware";
            }
            auto got = chip_pixels(pch), want = bitmap_pixels(ref.so(), cjPixel);
            // Must stop the test and not just report: std::mismatch below is given only the start
            // of want and would run past its end if it were shorter.
            ASSERT_EQ(got.size(), want.size());
            bool near = c.rounding && masks[0];  // a palette has no channels: 8 bpp blends go to the engine
            size_t first = near ? first_far(got, want, cjPixel, masks, 1)
                                      : std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin();
            // The position is a byte offset, and the full size means no difference. It turns into
            // a pixel by dividing: at 32 bpp and 1024 wide, byte 4100 is pixel 1025, reported as
            // (1, 1).
            EXPECT_EQ(first, got.size()) << "first difference at pixel (" << first / cjPixel % m.cx << ", "
                                         << first / cjPixel / m.cx << ")";
            auto got_dfb = chip_pixels(pchDfb), want_dfb = bitmap_pixels(ref_dfb.so(), cjPixel);
            if (near)
                EXPECT_EQ(first_far(got_dfb, want_dfb, cjPixel, masks, 1), got_dfb.size());
            else
                EXPECT_EQ(got_dfb, want_dfb);
        }
        // The order matters: the driver's part is deleted while the lock still makes dfb->dhsurf
        // readable, then the lock is given up, and only then is the engine's handle deleted.
        DrvDeleteDeviceBitmap(dfb->dhsurf);
        EngUnlockSurface(dfb);
        EngDeleteSurface(reinterpret_cast<HSURF>(hbmDfb));
        }
        // The message after << is evaluated only when the check fails, so front() is not reached
        // on an empty list.
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
        // The surface goes before the device that owns it. Each mode then starts from nothing, and
        // what an earlier mode left behind is found here and not in the next one.
        device_->disable_surface();
        device_->disable_pdev();
        expect_clean();
    }
}

// ---------------------------------------------------------------------------------------------
// Packets and hand-overs.

TEST_F(Draw, PaintPacketsCarryTheirBrushWordsAndOrigin) {
    ASSERT_TRUE(start(1024, 768, 32));
    Clip r = Clip::rect({10, 20, 50, 60});
    Brush solid = Brush::solid(0x123456);
    ASSERT_TRUE(DrvPaint(screen(), r.get(), solid.get(), nullptr, 0x0D0D));
    const auto* k = last_draw();
    ASSERT_NE(k, nullptr);
    // The screen: no pitch-offset; a solid brush: one colour word.
    EXPECT_EQ(k->header, 0xC0039A00u);
    // The rop byte 0xF0 sits in bits 16 to 23 of the control word. The rectangle is two words,
    // left over top and then width over height, so the clip {10, 20, 50, 60} ends in 40 by 40 and
    // not in its right and bottom edges.
    EXPECT_EQ(k->body, (std::vector<uint32_t>{(pdev()->ulGuiMasterDefault & ~0x20u) | 0xF00000, 0x123456, 10u << 16 | 20,
                                              40u << 16 | 40}));

    plat::gdi::Bitmap mono(8, 8, BMF_1BPP);
    *mono.row(0) = 0x80;  // the leftmost pixel: stored as 0x01
    Xlate x = Xlate::table({0x111, 0x222});
    Brush m = Brush::pattern(screen(), mono.so(), x.get());
    struct Origin {
        POINTL at;
        // The word is 8 - y % 8 in the high byte and 8 - x % 8 in the low one. For {1, 2} that is
        // 6 and 7, so 0x607; for {3, 5} it is 3 and 5. An aligned origin gives 8, not 0, hence
        // 0x808.
        ULONG word;
    } origins[] = {{{8, 16}, 0x808}, {{1, 2}, 0x607}, {{3, 5}, 0x305}};
    for (const Origin& o : origins) {
        POINTL at = o.at;
        ASSERT_TRUE(DrvPaint(screen(), r.get(), m.get(), &at, 0x0D0D));
        k = last_draw();
        ASSERT_EQ(k->body.size(), 8u);  // control, two colours, two pattern words, origin, two rectangle words
        EXPECT_EQ(k->body[0], ((pdev()->ulGuiMasterDefault | 0xF00000) & 0xFFFFFF0F) | 0x80000000);
        EXPECT_EQ(k->body[1], 0x111u);
        EXPECT_EQ(k->body[2], 0x222u);
        EXPECT_EQ(k->body[3], 0x01u);
        EXPECT_EQ(k->body[5], o.word);
    }
    // Three paints with three origins needed one realization: the origin travels in the packet and
    // is not part of the realized brush, so moving it must not cause the pattern to be built
    // again.
    EXPECT_EQ(m.realizations(), 1u);

    // The whole log is counted, not just the drawing packets, so an empty clip may not even leave
    // state or a stamp behind. It is still a success: returning FALSE would tell the engine that
    // the call failed.
    size_t packets = chip_.packets(0).size();
    Clip empty = Clip::rect({30, 30, 30, 40});
    EXPECT_TRUE(DrvPaint(screen(), empty.get(), solid.get(), nullptr, 0x0D0D));
    EXPECT_EQ(chip_.packets(0).size(), packets);  // nothing written

    HBITMAP hbm = DrvCreateDeviceBitmap(device_->dhpdev(), SIZEL{64, 64}, BMF_32BPP);
    SURFOBJ* dfb = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    ASSERT_TRUE(DrvPaint(dfb, r.get(), solid.get(), nullptr, 0x0D0D));
    EXPECT_EQ(last_draw()->body[1], reinterpret_cast<DSURF*>(dfb->dhsurf)->pch->ulPitchOffset);  // off-screen: named
    DrvDeleteDeviceBitmap(dfb->dhsurf);
    EngUnlockSurface(dfb);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

TEST_F(Draw, BlitPacketsNameOnlyOffScreenSurfacesAndBatchComplexClips) {
    ASSERT_TRUE(start(1024, 768, 32));
    ULONG def = pdev()->ulGuiMasterDefault;
    // A rop with neither source nor pattern: a paint packet without brush words.
    RECTL rcl = {5, 6, 25, 16};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &rcl, nullptr, nullptr, nullptr, nullptr, 0x5555));
    // Three words in all: control with rop 0x55, position, size. The missing brush must not leave
    // a gap, or the chip would read the rectangle from the wrong words.
    EXPECT_EQ(last_draw()->body, (std::vector<uint32_t>{def | 0x550000, 5u << 16 | 6, 20u << 16 | 10}));
    // A clip rectangle that misses the target: nothing is sent, TRUE.
    size_t packets = chip_.packets(0).size();
    Clip miss = Clip::rect({600, 600, 700, 700});
    EXPECT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, miss.get(), nullptr, &rcl, nullptr, nullptr, nullptr, nullptr, 0x5555));
    EXPECT_EQ(chip_.packets(0).size(), packets);

    // Copying onto itself one pixel right and down: clip rectangles from the bottom right.
    std::vector<RECTL> rects;
    // Each rectangle is one pixel wide and two high in a band of its own, with a blank row between
    // bands, so none can be merged with another. Sixty of them make the clip long enough to test
    // that they share a packet.
    for (LONG i = 0; i < 60; ++i) rects.push_back({LONG(10 + 2 * (i % 10)), LONG(10 + 3 * i), LONG(11 + 2 * (i % 10)), LONG(12 + 3 * i)});
    Clip c = Clip::complex(rects);
    RECTL whole = {0, 0, 400, 400};
    // The source is one pixel up and left of the target. The first clip rectangle starts at column
    // 10, so the negative start point does not lead to reads outside the screen.
    POINTL at = {-1, -1};
    ASSERT_TRUE(DrvCopyBits(screen(), screen(), c.get(), nullptr, &whole, &at));
    const auto* k = last_draw();
    ASSERT_EQ(k->opcode, 0x9Bu);
    EXPECT_EQ(k->body[0], def | 0xCC0000);  // the screen on both sides: no pitch-offsets
    // Three words for each rectangle, source, target and size, after the single control word. Word
    // 2 is therefore the first target: rectangle 59 has its left edge at 10 + 2 * 9 = 28 and its
    // top at 187.
    ASSERT_EQ(k->body.size(), 1 + 3 * 60u);  // one packet for all 60 rectangles
    EXPECT_EQ(k->body[2], (28u << 16) | (10 + 3 * 59));  // the last band first
    EXPECT_EQ(engine_calls("EngBitBlt"), 0u);

    // A masked rop always goes to the engine.
    Brush b = Brush::solid(1);
    ASSERT_TRUE(DrvBitBlt(screen(), screen(), nullptr, nullptr, nullptr, &rcl, &at, nullptr, b.get(), nullptr, 0xAACC));
    EXPECT_EQ(engine_calls("EngBitBlt"), 1u);
    EXPECT_TRUE(printed("DrvBitBlt - punted to EngBitBlt"));
}

TEST_F(Draw, HandOversPointThePuntSurfaceAtVideoMemoryAndBorrowAnApertureForATiledSurface) {
    ASSERT_TRUE(start(1024, 768, 32));
    plat::gdi::clear_engine_calls();
    // The entries do not matter here, only that the translation is not trivial: that is what sends
    // a screen-to-screen copy to the engine.
    std::vector<ULONG> table(256, 7);
    Xlate x = Xlate::table(table);
    RECTL rcl = {0, 0, 10, 10};
    POINTL at = {20, 20};
    Clip clip = Clip::rect({0, 0, 5, 5});
    ASSERT_TRUE(DrvCopyBits(screen(), screen(), clip.get(), x.get(), &rcl, &at));
    ASSERT_EQ(plat::gdi::engine_calls().size(), 1u);
    const auto& call = plat::gdi::engine_calls()[0];
    CH* pch = screen_ch();
    EXPECT_EQ(call.target, pdev()->psoPunt);
    // One surface on both sides must stay one object for the engine, which can only then see that
    // source and target overlap and choose its direction.
    EXPECT_EQ(call.source, pdev()->psoPunt);  // the same surface on both sides
    EXPECT_EQ(call.target_state.pvScan0, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->pjLinear)));
    EXPECT_EQ(call.target_state.lDelta, static_cast<LONG>(pch->lPitch));
    EXPECT_EQ(call.target_state.sizlBitmap.cx, 1024);
    EXPECT_EQ(call.clip, clip.get());
    EXPECT_EQ(call.xlate, x.get());
    EXPECT_EQ(call.rop4, 0xCCCCu);
    EXPECT_EQ(call.source_point->x, 20);
    EXPECT_TRUE(call.result);
    EXPECT_EQ(chip_.registers(0).peek(0xB1C), 0u);  // the screen borrows no aperture

    // A tiled off-screen surface: aperture set 1 is loaded for the call and restored after it.
    TiledBitmap tiled(pdev());
    plat::gdi::clear_engine_calls();
    // Cleared after the tiled surface is set up, so the writes collected below belong to this one
    // call. There must be exactly two, the loading and the restoring; a third would mean the
    // aperture was set up twice.
    sim::bus().clear_log();
    ASSERT_TRUE(DrvCopyBits(tiled.so, screen(), nullptr, x.get(), &rcl, &at));
    std::vector<ULONG> seen;
    for (const sim::Access& a : sim::bus().log())
        if (a.write && a.address == chip_.registers(0).base() + 0xB1C) seen.push_back(a.value);
    ASSERT_EQ(seen.size(), 2u);
    // The low part is 1024 / 16 = 0x40. Nibble 5 of the tile mode word, its bits 20 to 23, moves
    // down to bits 16 to 19.
    EXPECT_EQ(seen[0], (1024u >> 4) | (((pdev()->dTileModeWord >> 20) & 0xF) << 16));  // Z kind: nibble 5
    EXPECT_EQ(seen[1], 0u);  // slot 1 restored to its empty state
    // The target has taken the first punt surface, so the screen, now a different surface, needs
    // the second one to be described at the same time.
    EXPECT_EQ(plat::gdi::engine_calls()[0].source, pdev()->psoPuntSource);
}

TEST_F(Draw, ReadBacksIntoSystemMemoryGoThroughTheDmaBufferWhenWorthIt) {
    ASSERT_TRUE(start(1024, 768, 32));
    CH* pch = screen_ch();
    // Each pixel holds its own position, row in the upper half and column in the lower, so a wrong
    // value read back tells where it came from.
    for (LONG y = 0; y < 64; ++y)
        for (LONG x = 0; x < 64; ++x)
            reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pch->pjLinear) + y * pch->lPitch)[x] = 0x10000 * y + x;
    plat::gdi::Bitmap dst(64, 64, BMF_32BPP);
    for (LONG cx : {40L, 3L}) {  // 40 x 40 is worth the copy; 3 x 3 is below 256 bytes
        SCOPED_TRACE(cx);
        plat::gdi::clear_engine_calls();
        // Emptied for each size, so that last_draw can be null for the small copy; otherwise it
        // would find the packet of the large one.
        chip_.clear_packets(0);
        RECTL rcl = {0, 0, cx, cx};
        POINTL at = {7, 9};
        ASSERT_TRUE(DrvCopyBits(dst.so(), screen(), nullptr, nullptr, &rcl, &at));
        // The last pixel is checked because it depends on both the start point and the pitch. For
        // 40 by 40 it comes from column 46, row 48, and reads 0x30002E.
        EXPECT_EQ(reinterpret_cast<ULONG*>(dst.row(cx - 1))[cx - 1], 0x10000u * (9 + cx - 1) + 7 + cx - 1);
        ASSERT_EQ(plat::gdi::engine_calls().size(), 1u);
        const auto& call = plat::gdi::engine_calls()[0];
        bool dma = cx == 40;
        EXPECT_EQ(call.source == pdev()->psoDMA, dma);
        EXPECT_EQ(last_draw() != nullptr, dma);
        if (dma) {
            // The chip has already moved the block to the start of the DMA buffer, so the engine
            // copies from column 0. Keeping the original 7 would shift the result.
            EXPECT_EQ(call.source_point->x, 0);
        }
    }
}

TEST_F(Draw, ClearingTheScreenThroughTheRingPaintsTheScreenAndNothingPastIt) {
    ASSERT_TRUE(start(1024, 768, 32));
    CH* pch = screen_ch();
    // pjLinear is an address in the linear aperture, so the aperture's base comes off to give an
    // offset into the model's video memory. The first byte after the surface gets a 64 KB guard of
    // 0xEE, which a clear that is too tall or too wide would overwrite.
    BYTE* after = chip_.video_memory().data() + (pch->pjLinear - kLocalBaseOf(hw())) + pch->cjSize;
    std::memset(after, 0xEE, 0x10000);
    paint_noise(reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pch->pjLinear)), pch->lPitch, 1024, 768, 4, 3);
    vClearSurface(hw(), pch);
    PM4_IDLE(hw());
    auto px = chip_pixels(pch);
    EXPECT_EQ(std::count(px.begin(), px.end(), 0), static_cast<long>(px.size()));
    EXPECT_EQ(std::count(after, after + 0x10000, 0xEE), 0x10000);
}

TEST_F(Draw, APortraitScreenGetsRotatedRectanglesAndHandsOverThroughItsWorkBuffer) {
    // The rotation and the mode list have to be in place before start, which brings the device up
    // with them.
    mp_.config().rotation = 1;
    mp_.config().modes = {{2, 800, 600, 16, 75}};
    ASSERT_TRUE(start(800, 600, 16, 75));
    DSURF* pdsurf = pdev()->pdsurfScreen;
    ASSERT_TRUE(pdsurf->pch->flags & CH_PORTRAIT);
    Brush b = Brush::solid(0x7C1F);
    RECTL rcl = {10, 20, 110, 60};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &rcl, nullptr, nullptr, b.get(), nullptr, 0xF0F0));
    RECTL turned = rcl;
    // The expected rectangle comes from the driver's own rotation routine and the surface's size,
    // so this checks that the packet uses the turned rectangle, not that the rotation itself is
    // correct.
    pdev()->rotation.pfRotateRect(pdsurf->cx, pdsurf->cy, &turned);
    const auto* k = last_draw();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->body[2], static_cast<uint32_t>(turned.left << 16 | turned.top));
    EXPECT_EQ(k->body[3], static_cast<uint32_t>((turned.right - turned.left) << 16 | (turned.bottom - turned.top)));

    // A pattern brush on the portrait screen goes to the engine on the landscape work buffer.
    plat::gdi::clear_engine_calls();
    Brush dithered = Brush::dithered(screen(), 0x3366CC);
    RECTL area = {300, 500, 380, 560};
    ASSERT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &area, nullptr, nullptr, dithered.get(), nullptr, 0xF0F0));
    ASSERT_EQ(plat::gdi::engine_calls().size(), 1u);
    const auto& call = plat::gdi::engine_calls()[0];
    EXPECT_EQ(call.target_state.pvScan0, pdev()->pvPortraitBits);
    // The work buffer has the sides of the chip's surface swapped: its width is that surface's
    // height, and a row is exactly that many two-byte pixels, with no padding.
    EXPECT_EQ(call.target_state.sizlBitmap.cx, static_cast<LONG>(pdsurf->pch->cy));
    EXPECT_EQ(call.target_state.lDelta, static_cast<LONG>(pdsurf->pch->cy * 2));
    // Outside the surface: nothing for the engine to do.
    RECTL outside = {700, 900, 720, 950};
    EXPECT_TRUE(DrvBitBlt(screen(), nullptr, nullptr, nullptr, nullptr, &outside, nullptr, nullptr, dithered.get(), nullptr, 0xF0F0));
    // The log was not cleared, so the count is still the one from the call before. A rectangle
    // wholly outside the surface succeeds without reaching the engine.
    EXPECT_EQ(plat::gdi::engine_calls().size(), 1u);
}

TEST_F(Draw, BrushesRealiseAndDither) {
    ASSERT_TRUE(start(640, 480, 8));
    // Pure white dithers to one vertex, colour 15 (palette 255); black to index 0.
    ULONG pul[16];
    // At 8 bpp the dither cell is 8 by 8 pixels of one byte, which fills the 16 words. A pure
    // colour uses a single palette index for all of them, so each word is that index four times.
    EXPECT_EQ(DrvDitherColor(device_->dhpdev(), 0, 0xFFFFFF, pul), static_cast<ULONG>(DCR_DRIVER));
    for (ULONG w : pul) EXPECT_EQ(w, 0xFFFFFFFFu);
    DrvDitherColor(device_->dhpdev(), 0, 0, pul);
    for (ULONG w : pul) EXPECT_EQ(w, 0u);
    // A monochrome cell is one word for each of the eight rows, with the pixels in the low byte; a
    // white row is 0xFF and the upper bytes stay zero.
    ULONG mono[8];
    DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, 0xFFFFFF, mono);
    for (ULONG w : mono) EXPECT_EQ(w, 0xFFu);
    DrvDitherColor(device_->dhpdev(), DM_MONOCHROME, 0, mono);
    for (ULONG w : mono) EXPECT_EQ(w, 0u);
    ULONG vertices[8];
    // Writes pairs and returns the position after the last one. The first word of a pair is how
    // many of the cell's 64 pixels that vertex gets, so the counts must add up to 64 or some
    // pixels would be left without a colour.
    ULONG* end = vComputeDitherVertices(0x404040, vertices);  // a grey: black and grey vertices summing to 64
    ULONG sum = 0;
    for (ULONG* p = vertices; p < end; p += 2) sum += p[0];
    EXPECT_EQ(sum, 64u);

    Brush dithered = Brush::dithered(screen(), 0x00FF00);
    Clip r = Clip::rect({0, 0, 8, 8});
    ASSERT_TRUE(DrvPaint(screen(), r.get(), dithered.get(), nullptr, 0x0D0D));
    const auto* k = last_draw();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->body.size(), 1 + 16 + 1 + 2u);  // control, 64 pattern bytes, origin, rectangle
    EXPECT_TRUE(printed("DrvRealizeBrush - dithered brush"));

    // One pixel too wide for the 8 by 8 pattern the driver can realize. The realization fails, yet
    // the paint must still return TRUE, because the engine draws it; the three messages follow
    // that path in order.
    plat::gdi::Bitmap big(9, 8, BMF_8BPP);
    Brush odd = Brush::pattern(screen(), big.so());
    EXPECT_TRUE(DrvPaint(screen(), r.get(), odd.get(), nullptr, 0x0D0D));  // drawn by the engine
    EXPECT_TRUE(printed("DrvRealizeBrush - brush size not 8x8"));
    EXPECT_TRUE(printed("DrvPaint - failed to realize brush"));
    EXPECT_TRUE(printed("DrvPaint - punting to EngBitBlt"));
}

// Calls the engine never makes come through its contract refused or normalised, each on a fresh
// device, with nothing for the chip to fault on.
using EngineContract = DeviceFixture;
TEST_F(EngineContract, RefusesOrNormalisesTheCallsItNeverMakes) {
    plat::testing::send_every_probe(driver_, kDriver, device_, [this] { return start(); }, [this] { return chip_.faults(); });
}

}  // namespace
}  // namespace cordix::testing
