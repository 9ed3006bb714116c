// cordix: the display driver enables a device on a simulated chip of each accelerated family, lists
// the modes, sets one, runs the command processor, switches away and back and takes it all down; then
// it draws a test scene at 8, 16 and 32 bpp, lets a queue-server client of a user process fill a
// window through the escapes, and writes the screen as the chip holds it; last its video: an overlay
// scaled over a DirectDraw desktop (cordix_video.h) and a clip decoded through DirectX VA (cordix_dxva.h).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "cordix_d3d.h"
#include "cordix_video.h"
#include "display.h"
#include "frame.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/cordix/chip.h"
#include "sim/cordix/miniport.h"

namespace {

// Puts the display driver on a simulated chip and miniport, calls it through its entry points, and
// checks the outcome in the chip's own state. run_cordix gives each run a freshly loaded module
// and a reset machine, and joins the results so that one failure does not stop the others.
// run_family covers enabling, mode switching and teardown; run_scene draws through Scene, lets an
// escape client fill a window, then reads the chip's memory back and writes it as a picture. This
// handle is a made-up number under which each run plugs in its miniport and removes it again.
const HANDLE kDriver = reinterpret_cast<HANDLE>(0xC0D1);

// Puts a ring's state on one line, so that the report can show it before, during and after a mode
// switch.
std::string ring(const sim::cordix::Chip& chip, unsigned c) {
    std::ostringstream s;
    s << "ring " << c << ": " << chip.ring_dwords(c) << " dwords, read " << chip.read_index(c) << ", write "
      << chip.write_index(c) << ", packets " << chip.packets(c).size() << ", retired stamp " << chip.retired_stamp(c)
      << ", consumed stamp " << chip.consumed_stamp(c) << (chip.fetching(c) ? ", fetching" : ", stopped");
    return s.str();
}

int run_family(drvhost::Context& ctx, const drvhost::Module& module, ULONG family, std::ofstream& modes) {
    plat::nt::reset();
    plat::gdi::reset();
    sim::cordix::Chip chip(sim::bus());
    sim::cordix::MiniportConfig config;
    config.family = family;
    sim::cordix::Miniport mp(sim::bus(), chip, config);
    drvhost::plug_miniport(kDriver, mp);
    std::ostream& out = ctx.report;
    out << "family " << family << ":\n";

    plat::gdi::DisplayDriver driver;
    if (!driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        out << "  DrvEnableDriver refused\n";
        return 1;
    }
    out << "  driver version 0x" << std::hex << driver.driver_version() << std::dec << ", " << driver.table_size()
        << " entry points\n";
    // Taken after the driver is enabled and before a device exists, so that memory held for the
    // driver's whole life is not counted as a leak of the device.
    size_t baseline = plat::nt::pool_live_bytes(0x4C454B44);  // what the driver keeps until unload

    auto get_modes = reinterpret_cast<PFN_DrvGetModes>(driver.entry(INDEX_DrvGetModes));
    // Asked twice: with no buffer the call returns the bytes it needs, and the second call fills
    // them in. The mode count is taken from what the second call says it wrote.
    ULONG cj = get_modes(kDriver, 0, nullptr);
    std::vector<DEVMODEW> dm(cj / sizeof(DEVMODEW));
    ULONG written = get_modes(kDriver, cj, dm.data()) / sizeof(DEVMODEW);
    out << "  modes:";
    for (ULONG i = 0; i < written; ++i) {
        out << " " << dm[i].dmPelsWidth << "x" << dm[i].dmPelsHeight << "x" << dm[i].dmBitsPerPel;
        modes << "family " << family << ": " << dm[i].dmPelsWidth << "x" << dm[i].dmPelsHeight << "x"
              << dm[i].dmBitsPerPel << " @ " << dm[i].dmDisplayFrequency << " Hz\n";
    }
    out << "\n";

    {
        // The device lives in a scope of its own, so it is gone before the leaks are counted
        // below.
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (!device.enable_pdev(plat::gdi::make_mode(1024, 768, 32)) || !device.enable_surface()) {
            out << "  enable failed\n" << plat::nt::debug_output();
            return 1;
        }
        out << "  mode set: " << mp.last_mode_set()[1] << "x" << mp.last_mode_set()[2] << "x" << mp.last_mode_set()[3]
            << ", microcode loads " << chip.microcode_loads(0) << "\n";
        // Waits for outstanding drawing, so that the ring lines that follow show a settled state
        // rather than one caught on the way.
        device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), nullptr);
        out << "  " << ring(chip, 0) << "\n  " << ring(chip, 1) << "\n";
        // The driver gives up the screen and then takes it back. The ring is printed after each
        // step, to show whether it stopped and came up again.
        bool away = device.assert_mode(false);
        out << "  switched away: " << (away ? "yes" : "no") << ", " << ring(chip, 0) << "\n";
        bool back = device.assert_mode(true);
        out << "  switched back: " << (back ? "yes" : "no") << ", " << ring(chip, 0) << "\n";
        device.disable_surface();
        device.disable_pdev();
    }
    // The difference is unsigned: should the driver hold less than at the baseline, it wraps to a
    // huge number and is reported as not clean.
    size_t left = plat::nt::pool_live_bytes(0x4C454B44) - baseline;
    // Memory is one test of several: no surface may remain, the registers and video memory must be
    // unmapped again, and the first ring must have no words left.
    bool clean = left == 0 && plat::gdi::live_surfaces() == 0 && !mp.registers_mapped(0) && !mp.video_memory_mapped() &&
                 mp.ring_words(0).empty();
    out << "  disabled; leaks: " << (clean ? "none" : std::to_string(left) + " bytes") << "\n";
    plat::gdi::clear_miniport(kDriver);
    return clean && chip.faults().empty() ? 0 : 1;
}

// ---- the test scene, drawn through the module's entry points only

struct Counts {
    // Counts calls rather than packets. A call that neither reached the engine nor made the chip
    // draw is in neither number.
    unsigned hardware = 0, engine = 0;
};

// Wraps the driver's drawing entry points so that the scene passes just what varies, while masks,
// clips and translations it does not use go in as null. Each wrapper goes through run, which sorts
// the call by comparing two counters before and after it. The device, the chip and the counts are
// held by reference and must outlive the object.
class Scene {
public:
    Scene(plat::gdi::DisplayDevice& device, sim::cordix::Chip& chip, Counts& counts)
        : device_(device), chip_(chip), counts_(counts) {}

    // One call, counted by where it ran: handed to the engine, or drawn by the chip.
    void run(const std::function<void()>& call) {
        // Both counters are read before the call. The engine is tested first, so a call that drew
        // some packets and then went to the engine counts as the engine's: from 3 engine calls and
        // 10 packets to 4 and 12 adds one to engine alone.
        size_t engine = plat::gdi::engine_calls().size();
        unsigned drawn = chip_.packets_drawn();
        call();
        if (plat::gdi::engine_calls().size() > engine)
            ++counts_.engine;
        else if (chip_.packets_drawn() > drawn)
            ++counts_.hardware;
    }
    // No mask surface is passed, so both bytes of the ROP4 are given the same operation: 0xF0F0
    // copies the brush and 0x5A5A XORs it with the screen.
    BOOL bitblt(SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, RECTL rcl, POINTL* at, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4,
                XLATEOBJ* pxlo = nullptr) {
        BOOL b = FALSE;
        run([&] {
            b = device_.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, trg, src, static_cast<SURFOBJ*>(nullptr), pco, pxlo, &rcl, at,
                                            static_cast<POINTL*>(nullptr), pbo, org, rop4);
        });
        return b;
    }
    BOOL copy(SURFOBJ* trg, SURFOBJ* src, RECTL rcl, POINTL at, CLIPOBJ* pco = nullptr, XLATEOBJ* pxlo = nullptr) {
        BOOL b = FALSE;
        run([&] { b = device_.call<PFN_DrvCopyBits>(INDEX_DrvCopyBits, trg, src, pco, pxlo, &rcl, &at); });
        return b;
    }
    // The mix has one byte for the foreground and one for the background; 0x0D0D, used throughout
    // the scene, is R2_COPYPEN in both and simply paints the brush.
    BOOL paint(SURFOBJ* trg, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
        BOOL b = FALSE;
        run([&] { b = device_.call<PFN_DrvPaint>(INDEX_DrvPaint, trg, pco, pbo, org, mix); });
        return b;
    }
    // The bounds leave out their right and bottom edges, hence the added one. A horizontal line
    // from 300 to 340 at y 240 gives {300, 240, 341, 241}; without it the rectangle would have no
    // height.
    void line(SURFOBJ* trg, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2) {
        RECTL bounds = {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
        run([&] {
            device_.call<PFN_DrvLineTo>(INDEX_DrvLineTo, trg, static_cast<CLIPOBJ*>(nullptr), pbo, x1, y1, x2, y2, &bounds, MIX{0x0D0D});
        });
    }
    // Zeroed attributes mean a solid cosmetic line, with no geometric width and no dash style.
    void stroke(SURFOBJ* trg, PATHOBJ* ppo, BRUSHOBJ* pbo) {
        LINEATTRS la{};
        run([&] {
            device_.call<PFN_DrvStrokePath>(INDEX_DrvStrokePath, trg, ppo, static_cast<CLIPOBJ*>(nullptr), static_cast<XFORMOBJ*>(nullptr),
                                            pbo, static_cast<POINTL*>(nullptr), &la, MIX{0x0D0D});
        });
    }
    void fill(SURFOBJ* trg, PATHOBJ* ppo, BRUSHOBJ* pbo, FLONG fl) {
        run([&] {
            device_.call<PFN_DrvFillPath>(INDEX_DrvFillPath, trg, ppo, static_cast<CLIPOBJ*>(nullptr), pbo,
                                          static_cast<POINTL*>(nullptr), MIX{0x0D0D}, fl);
        });
    }
    void text(SURFOBJ* trg, plat::gdi::Text& t, RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back) {
        run([&] {
            device_.call<PFN_DrvTextOut>(INDEX_DrvTextOut, trg, t.get(), t.font(), static_cast<CLIPOBJ*>(nullptr),
                                         static_cast<RECTL*>(nullptr), opaque, fore, back, static_cast<POINTL*>(nullptr), MIX{0x0D0D});
        });
    }
    // COLORONCOLOR repeats or skips pixels and does not mix them, so the stretched picture keeps
    // the colours of its source.
    void stretch(SURFOBJ* trg, SURFOBJ* src, RECTL dst, RECTL from) {
        run([&] {
            device_.call<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt, trg, src, static_cast<SURFOBJ*>(nullptr), static_cast<CLIPOBJ*>(nullptr),
                                            static_cast<XLATEOBJ*>(nullptr), static_cast<COLORADJUSTMENT*>(nullptr),
                                            static_cast<POINTL*>(nullptr), &dst, &from, static_cast<POINTL*>(nullptr), ULONG{COLORONCOLOR});
        });
    }
    void transparent(SURFOBJ* trg, SURFOBJ* src, RECTL dst, RECTL from, ULONG key) {
        run([&] {
            device_.call<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt, trg, src, static_cast<CLIPOBJ*>(nullptr),
                                                static_cast<XLATEOBJ*>(nullptr), &dst, &from, key, ULONG{0});
        });
    }
    // One alpha value applies to the whole rectangle, as the format field is 0 and the source
    // carries no alpha of its own. 0x80 is about half.
    void blend(SURFOBJ* trg, SURFOBJ* src, RECTL dst, RECTL from, BYTE alpha) {
        BLENDOBJ bo = {{AC_SRC_OVER, 0, alpha, 0}};
        run([&] {
            device_.call<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend, trg, src, static_cast<CLIPOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr),
                                            &dst, &from, &bo);
        });
    }
    // The vertices' colours are RGB: the engine hands the driver their translation to the device's palette.
    void gradient(SURFOBJ* trg, RECTL r, TRIVERTEX a, TRIVERTEX b) {
        TRIVERTEX v[2] = {a, b};
        GRADIENT_RECT gr = {0, 1};
        HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
        {
            // The translation is built from the palette, so it sits in an inner scope and is
            // destroyed before the palette is deleted.
            plat::gdi::Xlate colours = plat::gdi::Xlate::between(rgb, device_.devinfo().hpalDefault);
            run([&] {
                device_.call<PFN_DrvGradientFill>(INDEX_DrvGradientFill, trg, static_cast<CLIPOBJ*>(nullptr), colours.get(),
                                                  v, ULONG{2}, static_cast<PVOID>(&gr), ULONG{1}, &r,
                                                  static_cast<POINTL*>(nullptr), ULONG{GRADIENT_FILL_RECT_H});
            });
        }
        EngDeletePalette(rgb);
    }

private:
    plat::gdi::DisplayDevice& device_;
    sim::cordix::Chip& chip_;
    Counts& counts_;
};

// A colour of the display format from 8-bit red, green and blue (a palette index at 8 bpp).
ULONG colour(ULONG bpp, ULONG r, ULONG g, ULONG b) {
    // The top bits of each component are kept. Gold, 255/190/0, becomes 0xF4 at 8 bpp, 0xFDE0 at
    // 16 bpp and 0xFFBE00 at 32 bpp. The 8 bpp result is an index that has its meaning through the
    // palette run_scene loads.
    if (bpp == 8) return (r >> 5) << 5 | (g >> 5) << 2 | (b >> 6);  // the scene's 3-3-2 palette
    if (bpp == 16) return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    return r << 16 | g << 8 | b;
}

// Order matters: the screen copies pick up what the earlier steps drew, and later shapes lie over
// earlier ones. Most positions derive from the screen's size, so one scene serves the three modes.
// Results of the drawing calls are not checked here; the counts and the chip's faults are judged
// in run_scene.
void draw_scene(plat::gdi::DisplayDevice& device, Scene& scene, ULONG bpp, ULONG cx, ULONG cy) {
    SURFOBJ* screen = device.screen();
    ULONG iFormat = screen->iBitmapFormat;
    auto fill = [&](RECTL r, ULONG c, ROP4 rop = 0xF0F0) {
        plat::gdi::Brush b = plat::gdi::Brush::solid(c);
        scene.bitblt(screen, nullptr, nullptr, r, nullptr, b.get(), nullptr, rop);
    };
    // Background and stripes.
    plat::gdi::Clip all = plat::gdi::Clip::trivial({0, 0, LONG(cx), LONG(cy)});
    plat::gdi::Brush sky = plat::gdi::Brush::solid(colour(bpp, 40, 60, 120));
    scene.paint(screen, all.get(), sky.get(), nullptr, 0x0D0D);
    // Eight stripes, 25 pixels wide and 30 apart, the last one from 230 to 255. The factors are
    // chosen so that the components stay within 0 to 255 at i = 7: 45, 224 and 232.
    for (ULONG i = 0; i < 8; ++i)
        fill({LONG(20 + i * 30), 20, LONG(45 + i * 30), LONG(cy / 3)}, colour(bpp, 255 - i * 30, i * 32, 64 + i * 24));
    // The bar crosses the lower part of the stripes. XOR with white inverts what is below it, so
    // the driver has to read the screen and not merely write it.
    fill({10, LONG(cy / 3 - 40), LONG(cx / 2), LONG(cy / 3 - 10)}, colour(bpp, 255, 255, 255), 0x5A5A);  // xor bar

    // Pattern fills: a colour checker and a mono hatch, with brush origins.
    plat::gdi::Bitmap checker(8, 8, iFormat);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            // Squares of four by four pixels: at x 5, y 2 the two quotients differ and the pixel
            // is yellow; at x 5, y 6 they are equal and it is green.
            ULONG c = ((x / 4) ^ (y / 4)) ? colour(bpp, 250, 200, 0) : colour(bpp, 0, 100, 30);
            // Copies the low one, two or four bytes of the colour, which on a little-endian
            // machine are the pixel at each of the three depths.
            std::memcpy(checker.row(y) + x * (bpp / 8), &c, bpp / 8);
        }
    plat::gdi::Brush pattern = plat::gdi::Brush::pattern(screen, checker.so());
    // Moves the start of the pattern by 3 and 5 pixels, so a driver that ignored the brush origin
    // would draw the tiles visibly out of place.
    POINTL org = {3, 5};
    scene.bitblt(screen, nullptr, nullptr, {LONG(cx / 2 + 10), 20, LONG(cx - 20), LONG(cy / 3)}, nullptr, pattern.get(), &org,
                 0xF0F0);
    plat::gdi::Bitmap hatch(8, 8, BMF_1BPP);
    // Two diagonals that cross: 0x81 in row 0, 0x42 in row 1, 0x18 in rows 3 and 4, and 0x81 again
    // in row 7. The table that follows turns clear bits black and set bits red.
    for (LONG y = 0; y < 8; ++y) *hatch.row(y) = static_cast<BYTE>(0x80 >> y | 0x01 << y);
    plat::gdi::Xlate two = plat::gdi::Xlate::table({colour(bpp, 0, 0, 0), colour(bpp, 255, 80, 80)});
    plat::gdi::Brush mono = plat::gdi::Brush::pattern(screen, hatch.so(), two.get());
    // Two rectangles that meet at cy / 3 + 60 but differ in width, so the paint has to be clipped
    // to a list and cannot be done as one rectangle.
    plat::gdi::Clip blobs = plat::gdi::Clip::complex(
        {{LONG(cx / 2 + 30), LONG(cy / 3 + 20), LONG(cx / 2 + 140), LONG(cy / 3 + 60)},
         {LONG(cx / 2 + 60), LONG(cy / 3 + 60), LONG(cx - 40), LONG(cy / 3 + 120)}});
    scene.paint(screen, blobs.get(), mono.get(), &org, 0x0D0D);

    // Overlapping screen copies: the stripes smeared down and to the right, then up and left.
    for (int i = 0; i < 6; ++i)
        scene.copy(screen, screen, {LONG(30 + 6 * i), LONG(cy / 3 + 10 + 6 * i), LONG(230 + 6 * i), LONG(cy / 3 + 110 + 6 * i)},
                   {20, 40});
    // The source lies 4 pixels right of and 6 below the destination and overlaps it. The copy must
    // go from the top down, or rows would be overwritten before they were read.
    scene.copy(screen, screen, {10, LONG(cy / 3 + 120), 200, LONG(cy / 3 + 200)}, {14, LONG(cy / 3 + 126)});

    // Host-to-screen transfers: rings drawn by the processor in system memory.
    plat::gdi::Bitmap rings(96, 96, iFormat);
    for (LONG y = 0; y < 96; ++y)
        for (LONG x = 0; x < 96; ++x) {
            // Squared distance from the centre, so no root is needed. The colour changes each 120
            // units, which puts the first edges near radius 11 and 15.5 and makes the rings
            // thinner towards the outside.
            LONG d = (x - 48) * (x - 48) + (y - 48) * (y - 48);
            ULONG c = (d / 120) % 2 ? colour(bpp, 255, 255, 255) : colour(bpp, 200, 30, 160);
            std::memcpy(rings.row(y) + x * (bpp / 8), &c, bpp / 8);
        }
    scene.copy(screen, rings.so(), {LONG(cx - 120), LONG(cy - 120), LONG(cx - 24), LONG(cy - 24)}, {0, 0});

    // A device bitmap: drawn in video memory, shown, evicted by a switch away and drawn back.
    SIZEL sizl = {120, 60};
    HBITMAP hbm = device.call<PFN_DrvCreateDeviceBitmap>(INDEX_DrvCreateDeviceBitmap, device.dhpdev(), sizl, iFormat);
    // A driver may decline a device bitmap. The scene then ends here, without the lines, the text
    // and the 3D part as well.
    if (!hbm) return;
    // The bitmap's handle is also its surface handle. The lock gives the object that the drawing
    // calls take and must be undone before the surface is deleted at the end.
    SURFOBJ* dfb = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    plat::gdi::Brush teal = plat::gdi::Brush::solid(colour(bpp, 0, 160, 160));
    scene.bitblt(dfb, nullptr, nullptr, {0, 0, 120, 60}, nullptr, teal.get(), nullptr, 0xF0F0);
    scene.bitblt(dfb, nullptr, nullptr, {10, 10, 110, 50}, nullptr, pattern.get(), &org, 0xF0F0);
    scene.copy(screen, dfb, {20, LONG(cy - 90), 140, LONG(cy - 30)}, {0, 0});
    device.assert_mode(false);
    device.assert_mode(true);
    // The same bitmap is shown again beside the first copy, so that anything lost while the screen
    // was switched away can be seen as a difference between the two.
    scene.copy(screen, dfb, {160, LONG(cy - 90), 280, LONG(cy - 30)}, {0, 0});

    // Lines, a stroked staircase and a filled star.
    plat::gdi::Brush ink = plat::gdi::Brush::solid(colour(bpp, 255, 255, 0));
    // Six horizontal lines, 40 to 240 pixels long and 6 apart, and below them six vertical ones 8
    // apart, to cover both directions.
    for (LONG i = 0; i < 6; ++i) {
        scene.line(screen, ink.get(), 300, LONG(cy / 2) + 6 * i, 300 + 40 * (i + 1), LONG(cy / 2) + 6 * i);
        scene.line(screen, ink.get(), 300 + 8 * i, LONG(cy / 2) + 40, 300 + 8 * i, LONG(cy / 2) + 100);
    }
    plat::gdi::Path stairs;
    // Path coordinates are in sixteenths of a pixel, hence the factor. Each step then goes 10
    // pixels right and 10 down: the first from 360 to 370 along the top, then down to cy / 2 + 50.
    stairs.move_to(16 * 360, 16 * LONG(cy / 2 + 40));
    for (LONG i = 1; i <= 8; ++i) stairs.line_to(16 * (360 + 10 * i), 16 * LONG(cy / 2 + 40 + 10 * (i - 1))).line_to(16 * (360 + 10 * i), 16 * LONG(cy / 2 + 40 + 10 * i));
    scene.stroke(screen, stairs.get(), ink.get());
    plat::gdi::Path star;
    LONG sx = LONG(cx) - 200, sy = LONG(cy / 2);
    // The added 8 is half a pixel and puts the corners on pixel centres. The five points are
    // joined by skipping a neighbour each time, so the edges cross and surround the middle twice.
    star.move_to(16 * (sx + 60) + 8, 16 * sy + 8).line_to(16 * (sx + 95) + 8, 16 * (sy + 110) + 8)
        .line_to(16 * sx + 8, 16 * (sy + 40) + 8).line_to(16 * (sx + 120) + 8, 16 * (sy + 40) + 8)
        .line_to(16 * (sx + 25) + 8, 16 * (sy + 110) + 8).close();
    plat::gdi::Brush gold = plat::gdi::Brush::solid(colour(bpp, 255, 190, 0));
    // The winding rule fills the middle of the star, which the alternate rule would leave open.
    scene.fill(screen, star.get(), gold.get(), FP_WINDINGMODE);

    // Text over an opaque band: a made-up font of 8 x 12 glyphs.
    plat::gdi::Text t;
    // Handles repeat after 12 glyphs, and so must the shapes, since a driver may cache a glyph by
    // its handle. They do: 12 is divisible by both 3 and 2, so glyph i and glyph i + 12 get the
    // same bar position and the same centre stroke.
    for (LONG i = 0; i < 24; ++i) {
        std::vector<BYTE> rows(12);
        for (LONG r = 1; r < 11; ++r) rows[size_t(r)] = BYTE((r == 1 || r == 10 || r == 5 + i % 3) ? 0x7E : 0x42 | (i & 1 ? 0x18 : 0));
        t.glyph(HGLYPH(0x41 + i % 12), {20 + 10 * i, LONG(cy / 2) + 150}, {8, 12}, rows, {0, -10});
    }
    t.all_at_once(true);
    // Encloses the text: the glyphs hang 10 pixels above their origin and run from cy / 2 + 140 to
    // cy / 2 + 152 and from x 20 to 258, which leaves a margin of the band on each side.
    RECTL band = {10, LONG(cy / 2) + 136, 270, LONG(cy / 2) + 156};
    plat::gdi::Brush white = plat::gdi::Brush::solid(colour(bpp, 255, 255, 255)), navy = plat::gdi::Brush::solid(colour(bpp, 0, 0, 90));
    scene.text(screen, t, &band, white.get(), navy.get());
    // Tells the driver that the font is going, so it can drop what it kept for it while the font
    // object is still there.
    device.destroy_font(t.font());

    // The 3D engine: the rings stretched, a keyed copy, a half blend and a gradient.
    HBITMAP hbm2 = device.call<PFN_DrvCreateDeviceBitmap>(INDEX_DrvCreateDeviceBitmap, device.dhpdev(), SIZEL{96, 96}, iFormat);
    // Without this bitmap just the stretch, the keyed copy and the blend are left out; the
    // gradient needs no source and is drawn either way.
    if (hbm2) {
        SURFOBJ* src = EngLockSurface(reinterpret_cast<HSURF>(hbm2));
        scene.copy(src, rings.so(), {0, 0, 96, 96}, {0, 0});
        // From 96 to 192 pixels each way, an exact doubling.
        scene.stretch(screen, src, {LONG(cx) - 330, 30, LONG(cx) - 138, 222}, {0, 0, 96, 96});
        // White is the key, so the white rings fall away and the background shows between the
        // others.
        scene.transparent(screen, src, {LONG(cx) - 130, LONG(cy) - 240, LONG(cx) - 34, LONG(cy) - 144}, {0, 0, 96, 96},
                          colour(bpp, 255, 255, 255));
        scene.blend(screen, src, {300, LONG(cy) - 140, 396, LONG(cy) - 44}, {0, 0, 96, 96}, 0x80);
        // The driver's handle is read from the locked object, so the driver is told first, then
        // the lock is released, and the surface goes last. The other bitmap is taken down in the
        // same order.
        device.call<PFN_DrvDeleteDeviceBitmap>(INDEX_DrvDeleteDeviceBitmap, src->dhsurf);
        EngUnlockSurface(src);
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm2));
    }
    // Red at the left end and blue at the right: the vertices have 16-bit components, where 0xFF00
    // is full strength.
    scene.gradient(screen, {20, LONG(cy) - 20, LONG(cx) - 20, LONG(cy) - 4}, {20, LONG(cy) - 20, 0xFF00, 0, 0, 0},
                   {LONG(cx) - 20, LONG(cy) - 4, 0, 0, 0xFF00, 0});
    device.call<PFN_DrvDeleteDeviceBitmap>(INDEX_DrvDeleteDeviceBitmap, dfb->dhsurf);
    EngUnlockSurface(dfb);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

// Pixels of the display's depth in 8-bit RGB (8 bpp through the palette the driver loaded).
std::vector<uint8_t> rgb_of(const std::vector<uint8_t>& px, sim::cordix::Miniport& mp, ULONG bpp) {
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < px.size(); i += bpp / 8) {
        // Cleared for each pixel, because at 8 and 16 bpp the copy fills just the low bytes.
        uint32_t v = 0;
        std::memcpy(&v, &px[i], bpp / 8);
        uint8_t r, g, b;
        if (bpp == 8) {
            // Palette entries hold red in the low byte, the reverse of the 32 bpp pixel below.
            uint32_t e = mp.palette()[v];
            r = uint8_t(e), g = uint8_t(e >> 8), b = uint8_t(e >> 16);
        } else if (bpp == 16) {
            // The upper bits of each component are repeated below it, so that full strength
            // becomes 255 and not 248 or 252. The gold pixel 0xFDE0 comes back as 255, 190, 0.
            r = uint8_t((v >> 11) << 3 | (v >> 13)), g = uint8_t(((v >> 5) & 0x3F) << 2 | ((v >> 9) & 3)), b = uint8_t((v & 0x1F) << 3 | ((v >> 2) & 7));
        } else {
            r = uint8_t(v >> 16), g = uint8_t(v >> 8), b = uint8_t(v);
        }
        rgb.insert(rgb.end(), {r, g, b});
    }
    return rgb;
}

// The screen as the chip's memory holds it, in 8-bit RGB.
std::vector<uint8_t> frame(sim::cordix::Chip& chip, sim::cordix::Miniport& mp, ULONG cx, ULONG cy, ULONG bpp) {
    const auto& mode = mp.last_mode_set();
    // The layout is taken from the chip: bit 15 of register 0x228 tells whether the surface is
    // tiled, and the pixels have to be gathered accordingly to come out row by row.
    bool tiled = chip.registers(0).peek(0x228) & 0x8000;
    return rgb_of(chip.read_surface(mode[5], mode[6], tiled, cx, cy, bpp / 8), mp, bpp);
}

// The cursor image as the chip shows it, over a grey checker where it is transparent.
bool write_pointer(const std::filesystem::path& file, sim::cordix::Chip& chip) {
    std::vector<uint32_t> image = chip.cursor_image(0);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < image.size(); ++i) {
        uint32_t v = image[i];
        // The cursor is 64 pixels wide, so i % 64 is the column and i / 64 the row; the checker
        // has squares of 8 pixels. Transparent pixels take it on, and pixels that would invert the
        // screen are shown in magenta, as a still picture has no screen to invert.
        bool light = ((i % 64) / 8 + (i / 64) / 8) % 2;
        if (v == 0) v = light ? 0xC0C0C0 : 0x808080;
        if (v == sim::cordix::kCursorInverted) v = 0xFF00FF;
        rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    return drvhost::write_png(file, 64, 64, rgb);
}

// ---- a queue-server client of a user process, through the escapes only

ULONG esc_word(plat::gdi::DisplayDevice& device, ULONG iEsc, const std::vector<ULONG>& in, std::vector<ULONG>* out = nullptr,
               ULONG cbOut = 0) {
    // The input is copied out first, which lets a caller pass the same vector as input and output,
    // as the list requests below do. The reply then replaces its contents.
    std::vector<uint8_t> bytes(in.size() * 4);
    if (!in.empty()) std::memcpy(bytes.data(), in.data(), bytes.size());
    auto r = device.escape(iEsc, bytes, cbOut);
    if (out) {
        out->assign(cbOut / 4, 0);
        if (cbOut) std::memcpy(out->data(), r.out.data(), cbOut);
    }
    return r.result;
}

// The client tracks a window, registers, allocates a list, writes a paint packet filling the window
// through its own mapping, submits it, waits for its stamp and frees it.
// The chip replays the list once per visible part of the window: a smaller window covers its middle.
bool queue_server_client(plat::gdi::DisplayDevice& device, const sim::cordix::Mode& m, std::ostream& out) {
    constexpr ULONG kOk = 0x7FFFFFFF;
    // The window is 240 by 160 in the middle of the screen, and the one covering it 80 by 60 in
    // the middle of that.
    const LONG x0 = LONG(m.width) / 2 - 120, y0 = LONG(m.height) / 2 - 80;
    const RECTL client = {x0, y0, x0 + 240, y0 + 160};
    const RECTL cover = {x0 + 80, y0 + 50, x0 + 160, y0 + 110};
    HWND hwnd = reinterpret_cast<HWND>(0x5150);
    // The four strips above, left, right and below the cover, without overlap: 12000 + 4800 + 4800
    // + 12000 pixels, which is the window's 38400 less the cover's 4800.
    std::vector<RECTL> visible = {{client.left, client.top, client.right, cover.top},
                                  {client.left, cover.top, cover.left, cover.bottom},
                                  {cover.right, cover.top, client.right, cover.bottom},
                                  {client.left, cover.bottom, client.right, client.bottom}};
    // The window has to exist before its handle goes into the escapes, where it appears as the
    // plain number 0x5150.
    if (!plat::gdi::window_create(hwnd, client, visible)) return false;
    std::vector<ULONG> reply;
    if (esc_word(device, 0xF000, {0x11001}) != kOk) return false;
    esc_word(device, 0x1102, {0x5150});
    if (esc_word(device, 0xF004, {0}, &reply, 4) != kOk) return false;
    ULONG h = reply[0];
    bool ok = esc_word(device, 0xF00B, {32, 0, h, 0x5150, 0, 0, 0, 0}, &reply, 32) == kOk;
    std::vector<ULONG> list(16, 0);
    // The list record is sent and returned whole, 64 bytes at a time. Word 2 carries the client's
    // handle and word 5 a size in bytes. The driver's reply supplies the mapped address in word 8,
    // and after the submission words 6 and 7 are what the wait asks about.
    list[0] = 64, list[2] = h, list[5] = 64;
    ok = ok && esc_word(device, 0xF001, list, &list, 64) == kOk;
    if (ok) {
        // 0x9A paint: solid brush, the default surface, pattern copy; one rectangle of the window's size.
        static const ULONG kDatatype[] = {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                          0, 0, 0, 0, 0, 6};
        // The colour has to be in the screen's own format, since the packet goes to the chip as it
        // is: 0xE118 is 0xE020C0 cut down to 5-6-5 bits, and 0xE3 is an index with full red and
        // blue and no green in the 3-3-2 palette.
        ULONG colour = m.bpp == 32 ? 0x00E020C0 : m.bpp == 16 ? 0xE118 : 0xE3;
        // The header's count field is 3, one less than the four words that follow it. Position and
        // size carry the horizontal value in the upper half: on the 800 by 600 screen x 280 and y
        // 220 make 0x011800DC.
        ULONG words[] = {0xC0039A00, 0xD0 | kDatatype[m.bpp] << 8 | 0xF00000, colour,
                         static_cast<ULONG>(x0) << 16 | static_cast<ULONG>(y0), 240u << 16 | 160};
        auto* p = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(list[8]));  // the process's own view of the pool
        std::memcpy(p, words, sizeof words);
        list[1] = 0x1000 | 0x1;  // retire stamp, keep the list
        list[3] = list[4];
        // Now the number of bytes in use, 20 for the five words, where the allocation had asked
        // for 64.
        list[5] = sizeof words;
        list[10] = list[11] = 0;  // the list draws in screen coordinates
        ok = esc_word(device, 0xF005, list, &list, 64) == kOk;
    }
    unsigned polls = 0;
    // Counts the polls that found the stamp still outstanding. Success leaves the count below 1000
    // and giving up leaves it at exactly 1000, which is how the next line tells them apart. After
    // an earlier failure nothing is polled.
    while (ok && esc_word(device, 0xF006, {list[6], list[7]}) != kOk && ++polls < 1000) {}
    ok = ok && polls < 1000;
    out << "queue-server client: handle 0x" << std::hex << h << std::dec << ", list of " << list[5] << " dwords, stamp "
        << list[6] << (ok ? " retired" : " not retired") << " after " << polls << " polls, " << visible.size()
        << " visible rectangles\n";
    list[1] = 0;
    // The list is released before the handle it belongs to. These calls are made even after a
    // failure, so that a broken run does not also leave its list behind.
    ok = esc_word(device, 0xF002, list, &list, 64) == kOk && ok;
    ok = esc_word(device, 0xF00A, {h}) == kOk && ok;
    ok = esc_word(device, 0xF007, {h}) == kOk && ok;
    return ok;
}

int run_scene(drvhost::Context& ctx, const drvhost::Module& module, const sim::cordix::Mode& m) {
    plat::nt::reset();
    plat::gdi::reset();
    sim::cordix::Chip chip(sim::bus());
    sim::cordix::Miniport mp(sim::bus(), chip);
    drvhost::plug_miniport(kDriver, mp);
    std::ostream& out = ctx.report;
    plat::gdi::DisplayDriver driver;
    // Failure is assumed until the whole scene has been judged, so a refused driver or device
    // needs no assignment of its own.
    int status = 1;
    if (driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(m.width, m.height, m.bpp, m.frequency)) && device.enable_surface()) {
            if (m.bpp == 8) {
                // A 3-3-2 colour cube as the palette.
                HPALETTE hpal = device.devinfo().hpalDefault;
                std::vector<ULONG> cube(256);
                // The same 3-3-2 split that colour() uses, spread over the full range, with red in
                // the low byte. Entry 0xF4 becomes red 255, green 182 and blue 0.
                for (ULONG i = 0; i < 256; ++i)
                    cube[i] = ((i >> 5) * 255 / 7) | (((i >> 2) & 7) * 255 / 7) << 8 | ((i & 3) * 255 / 3) << 16;
                plat::gdi::palette_set(hpal, 0, cube);
                device.call<PFN_DrvSetPalette>(INDEX_DrvSetPalette, device.dhpdev(), plat::gdi::palobj(hpal), FLONG{0}, ULONG{0},
                                               ULONG{256});
            }
            Counts counts;
            Scene scene(device, chip, counts);
            draw_scene(device, scene, m.bpp, m.width, m.height);
            // Comes after the scene, so that the client's window lies on top of it in the written
            // frame.
            bool client = queue_server_client(device, m, out);
            // Drawing may still be queued in the chip. The frame is read straight from its memory
            // further down, so the queue must be empty first.
            device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
            // The pointer: an arrow as a monochrome shape, shown by the chip's cursor.
            plat::gdi::Bitmap arrow(32, 64, BMF_1BPP);
            for (LONG y = 0; y < 32; ++y)
                for (LONG x = 0; x < 32; ++x) {
                    // The upper 32 rows are the AND mask and the lower 32 the XOR mask. Outside
                    // the arrow AND is set and the screen shows, inside XOR alone gives white, and
                    // the edge has neither and turns black. In row 10 pixels 0 and 5 are black and
                    // 1 to 4 white.
                    bool inside = x <= y / 2 && y < 24, edge = inside && (x == 0 || x == y / 2 || y == 23);
                    if (!inside) arrow.row(y)[x / 8] |= BYTE(0x80 >> (x % 8));       // AND: the screen shows
                    else if (!edge) arrow.row(32 + y)[x / 8] |= BYTE(0x80 >> (x % 8));  // XOR: white inside
                }
            ULONG accepted = device.call<PFN_DrvSetPointerShape>(INDEX_DrvSetPointerShape, device.screen(), arrow.so(),
                                                                 static_cast<SURFOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr),
                                                                 LONG{0}, LONG{0}, LONG(m.width / 2), LONG(m.height / 2),
                                                                 static_cast<RECTL*>(nullptr), FLONG{0});
            // This answer means that the driver shows the pointer itself and needs no drawing kept
            // clear of it. With another answer the chip's cursor image is not looked at and the
            // run fails.
            bool pointer = accepted == SPS_ACCEPT_NOEXCLUDE && write_pointer(ctx.out / "pointer.png", chip);
            out << "pointer: " << (pointer ? "hardware cursor, pointer.png" : "not shown") << "\n";
            std::string name = "frame-" + std::to_string(m.bpp) + ".png";
            // Must come before the surface is disabled, since it depends on the mode that is set
            // and the memory the driver drew into.
            bool written = drvhost::write_png(ctx.out / name, m.width, m.height, frame(chip, mp, m.width, m.height, m.bpp));
            out << "scene at " << m.width << "x" << m.height << "x" << m.bpp << ": " << counts.hardware
                << " calls in hardware, " << counts.engine << " handed to the engine, " << chip.packets_drawn()
                << " drawing packets; " << (written ? name : "no frame written") << "\n";
            device.disable_surface();
            device.disable_pdev();
            // Calls handed to the engine are allowed, but at least one must have been drawn by the
            // chip; otherwise a driver that passed everything on would succeed. A fault recorded
            // by the chip fails the run and is printed below.
            status = written && pointer && client && chip.faults().empty() && counts.hardware > 0 ? 0 : 1;
            for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
        } else {
            out << "scene: enable failed\n" << plat::nt::debug_output();
        }
    }
    // The miniport is a local of this function, so the handle is cleared on success and failure
    // alike before it goes out of scope.
    plat::gdi::clear_miniport(kDriver);
    return status;
}

int run_cordix(drvhost::Context& ctx) {
    // Each run starts a fresh machine, so each loads the module afresh: what the driver keeps until
    // unload (its floating-point area) came from the machine before.
    auto each = [&](const std::function<int(const drvhost::Module&)>& run) {
        // Stays at 1 when the module does not load, so a missing driver counts as a failure of the
        // run.
        int status = 1;
        {
            drvhost::Module module(ctx, "cordix");
            if (module.loaded()) status = run(module);
        }
        // Unloaded: what it kept until then goes with its machine.
        plat::nt::reset();
        plat::gdi::reset();
        return status;
    };
    // Opened once for all the families, so that their modes follow each other in one file.
    std::ofstream modes(ctx.out / "modes.txt");
    int status = 0;
    // The results are joined with |=, which does not cut short: the remaining families, scenes and
    // video runs go ahead after a failure, and the status ends up nonzero if one of them failed.
    for (ULONG family : {5u, 6u, 7u, 22u})
        status |= each([&](const drvhost::Module& module) { return run_family(ctx, module, family, modes); });
    // One mode for each pixel depth. The size changes with it, so the positions the scene derives
    // from the screen are tried at three sizes.
    for (const sim::cordix::Mode& m : {sim::cordix::Mode{1, 640, 480, 8, 60}, sim::cordix::Mode{2, 800, 600, 16, 75},
                                       sim::cordix::Mode{3, 1024, 768, 32, 60}})
        status |= each([&](const drvhost::Module& module) { return run_scene(ctx, module, m); });
    status |= each([&](const drvhost::Module& module) { return cordix_video::run(ctx, module, kDriver); });
    // Run at 16 and 32 bpp. rgb_of is handed over so that these pictures are converted in the same
    // way as the scene's frames.
    for (const sim::cordix::Mode& m : {sim::cordix::Mode{2, 800, 600, 16, 75}, sim::cordix::Mode{3, 1024, 768, 32, 60}})
        status |= each([&](const drvhost::Module& module) { return cordix_d3d::run(ctx, module, kDriver, m, rgb_of); });
    return status;
}

}  // namespace

// The names of the frame files must match what run_scene builds from the depth, so a change to its
// list of modes needs a change here too.
DRVHOST_SCENARIO("cordix", "display driver: modes, mode set, PM4 ring and lifecycle on each accelerated family; a drawn scene with a queue-server client's window; an overlay over the desktop; a clip decoded through DirectX VA; a Direct3D scene",
                 run_cordix,
                 {
                  {"frame-8.png", "the screen at 8 bpp after the scene was drawn, with the queue-server client's window"},
                  {"frame-16.png", "the screen at 16 bpp after the scene was drawn, with the queue-server client's window"},
                  {"frame-32.png", "the screen at 32 bpp after the scene was drawn, with the queue-server client's window"},
                  {"pointer.png", "the hardware pointer's image as the chip holds it"},
                  {"capture.png", "a field of the chip's test source as a video port captured it into a UYVY surface"},
                  {"decoded-0.png", "an intra picture decoded through DirectX VA by the chip, shown through the overlay with a DVD sub-picture (a subtitle box, its first row changing colour, a highlighted word) mixed in by the chip"},
                  {"decoded-1.png", "a predicted picture decoded from the first, its inner macroblocks moved, under the same sub-picture"},
                  {"decoded-2.png", "a second predicted picture, moved again"},
                  {"decoded-3.png", "a bidirectional picture between the two predicted ones"},
                  {"shown-overlay.png", "the shown frame: a YUY2 overlay scaled over a DirectDraw desktop through its destination key, with changed colour controls"},
                  {"d3d-16.png", "a Direct3D scene at 16 bpp: Z-buffered Gouraud triangles that cut through each other, a fogged strip, lines and points, a wireframe fan drawn from a stream, blended triangles over them, flipped to the display"},
                  {"d3d-32.png", "the same Direct3D scene at 32 bpp"},
                  {"d3d-lit-16.png", "a Direct3D scene the chip transforms and lights at 16 bpp: a textured sphere with highlights over a floor fading into fog, under a directional, a point and a spot light, seen through a perspective, and in its corner a panel a pixel shader draws from two textures, squares rippled by a du/dv map"},
                  {"d3d-lit-32.png", "the same lit scene at 32 bpp"},
                  {"modes.txt", "the modes the driver lists on each accelerated family"}});
