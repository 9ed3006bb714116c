// fenwyr: the display driver enables a device on a simulated Corvid chip, lists the modes, sets one
// at each depth, draws a scene through its entry points, goes to full screen and back, loads a
// palette at 8 bpp and takes it all down; each depth's screen is written as a frame. At 32 bpp the
// hardware pointer is set and moved and the display (the scan-out, pointer included) is written; a
// smaller mode on a flat panel is shown expanded to the panel's size. The scene has text, lines, a
// dashed frame and a filled star. At 16 and 32 bpp Direct3D draws a scene into a target of its own
// (fenwyr_d3d.h). Then DirectDraw at 8 bpp: a primary chain is drawn by blits and
// flipped on the vertical blank, each shown frame written, and a YUY2 overlay is shown over it.
#include <cstring>

#include "display.h"
#include "fenwyr_d3d.h"
#include "frame.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/fenwyr/chip.h"
#include "sim/fenwyr/miniport.h"

namespace {

const HANDLE kDriver = reinterpret_cast<HANDLE>(0xF3A1);
constexpr ULONG kTag = 0x20203751;  // the driver's pool tag

// A colour of the mode from 8-bit red, green and blue; at 8 bpp the 3-3-2 palette loaded below, red
// in the high bits.
ULONG pel(ULONG bpp, ULONG r, ULONG g, ULONG b) {
    if (bpp == 8) return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6;
    return drvhost::pel(bpp, r, g, b);
}

// The 3-3-2 palette of the 8 bpp modes, red in the high bits of the index.
std::vector<ULONG> palette_cube() {
    std::vector<ULONG> cube(256);
    for (ULONG i = 0; i < 256; ++i)
        cube[i] = ((i >> 5) * 255 / 7) | (((i >> 2) & 7) * 255 / 7) << 8 | ((i & 3) * 255 / 3) << 16;
    return cube;
}

// 5 x 7 letters, a row a byte (bit 4 leftmost), drawn twice their size as glyphs.
struct Letter {
    char c;
    BYTE rows[7];
};
const Letter kLetters[] = {{'F', {0x1F, 0x10, 0x1E, 0x10, 0x10, 0x10, 0x10}}, {'E', {0x1F, 0x10, 0x1E, 0x10, 0x10, 0x10, 0x1F}},
                           {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x1B, 0x11}},
                           {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}};

std::vector<BYTE> glyph_rows(const Letter& l) {
    std::vector<BYTE> rows;
    for (BYTE r : l.rows) {
        USHORT wide = 0;
        for (int b = 0; b < 5; ++b)
            if (r >> (4 - b) & 1) wide |= static_cast<USHORT>(3u << (14 - 2 * b));
        for (int twice = 0; twice < 2; ++twice) rows.push_back(static_cast<BYTE>(wide >> 8)), rows.push_back(static_cast<BYTE>(wide));
    }
    return rows;
}

// Text, lines and a filled star through the driver's text, line and path entry points.
void draw_text_and_paths(drvhost::Painter& p, SURFOBJ* screen, LONG cx, LONG cy) {
    ULONG bpp = p.bpp;
    auto& dev = p.device;
    // "FENWYR" on an opaque band, fixed pitch.
    plat::gdi::Text t;
    LONG x = 40, y = cy - 60;
    for (char c : std::string("FENWYR"))
        for (const Letter& l : kLetters)
            if (l.c == c) t.glyph(static_cast<HGLYPH>(c), {x, y}, {10, 14}, glyph_rows(l), {0, -14}), x += 14;
    t.all_at_once(true).char_inc(14);
    plat::gdi::Brush ink = plat::gdi::Brush::solid(pel(bpp, 250, 250, 250));
    plat::gdi::Brush band = plat::gdi::Brush::solid(pel(bpp, 20, 20, 90));
    RECTL opaque = {32, cy - 80, x + 8, cy - 40};
    p.count(dev.call<PFN_DrvTextOut>(INDEX_DrvTextOut, screen, t.get(), t.font(), static_cast<CLIPOBJ*>(nullptr),
                                      static_cast<RECTL*>(nullptr), &opaque, ink.get(), band.get(),
                                      static_cast<POINTL*>(nullptr), static_cast<MIX>(0x0D0D)));
    // A fan of lines from one point, then a dashed frame around it.
    plat::gdi::Brush pen = plat::gdi::Brush::solid(pel(bpp, 255, 255, 0));
    LONG fx = cx / 2, fy = cy / 2 + 80;
    plat::gdi::Path fan;
    for (LONG i = 0; i <= 12; ++i) {
        fan.move_to(fx * 16, fy * 16);
        fan.line_to((fx - 120 + 20 * i) * 16 + 5, (fy + 70 - (i % 3) * 20) * 16 + 3);
    }
    LINEATTRS solid{};
    p.count(dev.call<PFN_DrvStrokePath>(INDEX_DrvStrokePath, screen, fan.get(), static_cast<CLIPOBJ*>(nullptr),
                                         static_cast<XFORMOBJ*>(nullptr), pen.get(), static_cast<POINTL*>(nullptr),
                                         &solid, static_cast<MIX>(0x0D0D)));
    FLOAT_LONG dashes[2];
    dashes[0].l = 2, dashes[1].l = 1;
    LINEATTRS dashed{};
    dashed.fl = LA_STYLED, dashed.cstyle = 2, dashed.pstyle = dashes;
    plat::gdi::Path frame;
    frame.move_to((fx - 130) * 16, (fy - 10) * 16).line_to((fx + 130) * 16, (fy - 10) * 16);
    frame.line_to((fx + 130) * 16, (fy + 80) * 16).line_to((fx - 130) * 16, (fy + 80) * 16).close();
    p.count(dev.call<PFN_DrvStrokePath>(INDEX_DrvStrokePath, screen, frame.get(), static_cast<CLIPOBJ*>(nullptr),
                                         static_cast<XFORMOBJ*>(nullptr), ink.get(), static_cast<POINTL*>(nullptr),
                                         &dashed, static_cast<MIX>(0x0D0D)));
    RECTL bounds = {0, 0, cx, cy};
    p.count(dev.call<PFN_DrvLineTo>(INDEX_DrvLineTo, screen, static_cast<CLIPOBJ*>(nullptr), pen.get(), 10L, cy - 20,
                                     cx - 10, cy - 30, &bounds, static_cast<MIX>(0x0D0D)));
    // A five-pointed star, filled in winding mode, its points stroked over it.
    static const LONG kX[] = {0, 59, -95, 95, -59}, kY[] = {-100, 81, -31, -31, 81};
    LONG sx = cx - 130, sy = cy / 2 + 110, r = 60;
    plat::gdi::Path star;
    for (int i = 0; i < 5; ++i) {
        FIX px = (sx * 100 + kX[i] * r) * 16 / 100, py = (sy * 100 + kY[i] * r) * 16 / 100;
        if (i == 0) star.move_to(px, py);
        else star.line_to(px, py);
    }
    star.close();
    plat::gdi::Brush gold = plat::gdi::Brush::solid(pel(bpp, 255, 190, 0));
    // A driver that declines a fill (its edge table does not run at 8 bpp) leaves it to the engine,
    // which waits for the chip and fills on the frame buffer itself.
    if (!dev.call<PFN_DrvFillPath>(INDEX_DrvFillPath, screen, star.get(), static_cast<CLIPOBJ*>(nullptr), gold.get(),
                                   static_cast<POINTL*>(nullptr), static_cast<MIX>(0x0D0D),
                                   static_cast<FLONG>(FP_WINDINGMODE))) {
        dev.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, dev.dhpdev(), static_cast<RECTL*>(nullptr));
        p.count(EngFillPath(screen, star.get(), nullptr, gold.get(), nullptr, 0x0D0D, FP_WINDINGMODE));
        ++p.engine;
    } else {
        p.count(TRUE);
    }
    plat::gdi::Brush rim = plat::gdi::Brush::solid(pel(bpp, 120, 40, 0));
    p.count(dev.call<PFN_DrvStrokePath>(INDEX_DrvStrokePath, screen, star.get(), static_cast<CLIPOBJ*>(nullptr),
                                         static_cast<XFORMOBJ*>(nullptr), rim.get(), static_cast<POINTL*>(nullptr),
                                         &solid, static_cast<MIX>(0x0D0D)));
}

void draw_scene(drvhost::Painter& p, SURFOBJ* screen, LONG cx, LONG cy) {
    ULONG bpp = p.bpp;
    // Sky and ground.
    p.fill(screen, {0, 0, cx, cy * 2 / 3}, pel(bpp, 40, 80, 160));
    p.fill(screen, {0, cy * 2 / 3, cx, cy}, pel(bpp, 40, 120, 40));
    // A hatched panel through a monochrome pattern, and a checked one through a colour pattern.
    p.mono_pattern(screen, drvhost::kCrossHatch, pel(bpp, 250, 220, 60), pel(bpp, 120, 40, 20), {20, 20, cx / 3, cy / 3});
    plat::gdi::Bitmap check(8, 8, screen->iBitmapFormat);
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            ULONG v = ((x ^ y) & 4) ? pel(bpp, 230, 230, 230) : pel(bpp, 200, 30, 30);
            std::memcpy(check.row(y) + x * (bpp / 8), &v, bpp / 8);
        }
    plat::gdi::Brush colour = plat::gdi::Brush::pattern(screen, check.so());
    plat::gdi::Clip round = plat::gdi::Clip::complex({{cx / 2, 30, cx - 30, 60}, {cx / 2 - 20, 60, cx - 10, cy / 3}});
    p.blt(screen, nullptr, nullptr, {cx / 2 - 20, 30, cx - 10, cy / 3}, {0, 0}, colour.get(), 0xF0F0, round.get());
    // Lettering from a 1 bpp image, then the panel copied down and to the right over itself.
    plat::gdi::Bitmap text(128, 16, BMF_1BPP);
    for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 16; ++x) text.row(y)[x] = static_cast<BYTE>((y > 2 && y < 13) ? 0x66 : 0x00);
    plat::gdi::Xlate ink = plat::gdi::Xlate::table({pel(bpp, 0, 0, 0), pel(bpp, 255, 255, 255)});
    p.blt(screen, text.so(), ink.get(), {30, cy / 3 + 20, 158, cy / 3 + 36}, {0, 0}, nullptr, 0xCCCC);
    p.blt(screen, screen, nullptr, {40, 40, cx / 3 + 20, cy / 3 + 20}, {20, 20}, nullptr, 0xCCCC);
    // An inverted band, and a device bitmap drawn offscreen and copied in twice.
    p.blt(screen, nullptr, nullptr, {0, cy / 2, cx, cy / 2 + 12}, {0, 0}, nullptr, 0x5555);
    p.offscreen(screen, {96, 64}, 8, pel(bpp, 250, 250, 250), pel(bpp, 60, 60, 200), {cx - 140, cy - 100},
                {cx - 260, cy - 100});
    // Handed to the engine: an operation the chip has no class for.
    plat::gdi::Brush tint = plat::gdi::Brush::solid(pel(bpp, 255, 0, 255));
    p.blt(screen, screen, nullptr, {cx - 120, 20, cx - 20, 80}, {cx - 120, 20}, tint.get(), 0x1B1B);
    draw_text_and_paths(p, screen, cx, cy);
}

// The screen through the engine's view of it, in 8-bit RGB; 8 bpp through the DAC.
std::vector<uint8_t> frame(const SURFOBJ* screen, const sim::fenwyr::Chip& chip, ULONG bpp) {
    return drvhost::screen_rgb(screen, bpp, [&chip](uint8_t i) { return chip.dac()[i]; });
}

// An arrow, 32 x 32: black inside, a white rim, transparent around it; its hot spot is the tip.
std::unique_ptr<plat::gdi::Bitmap> arrow_mask() {
    auto mask = std::make_unique<plat::gdi::Bitmap>(32, 64, BMF_1BPP);
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 32; ++x) {
            bool inside = x <= y / 2 + 1 && y < 24, rim = inside && (x == 0 || x == y / 2 + 1 || y == 23);
            BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
            if (!inside) mask->row(y)[x / 8] |= bit;               // AND: keep the screen
            if (rim) mask->row(y + 32)[x / 8] |= bit;              // XOR: white rim
        }
    return mask;
}

// The pointer over the screen, as the display shows it.
bool show_pointer(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, const sim::fenwyr::Miniport& mp,
                  const std::string& name, LONG x, LONG y) {
    auto mask = arrow_mask();
    ULONG accepted = device.call<PFN_DrvSetPointerShape>(INDEX_DrvSetPointerShape, device.screen(), mask->so(),
                                                         static_cast<SURFOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr),
                                                         0L, 0L, x - 40, y - 30, static_cast<RECTL*>(nullptr),
                                                         static_cast<FLONG>(SPS_CHANGE));
    device.call<PFN_DrvMovePointer>(INDEX_DrvMovePointer, device.screen(), x, y, static_cast<RECTL*>(nullptr));
    sim::scanout::Frame f = mp.frame();
    bool written = sim::scanout::write_png(ctx.out / name, f);
    ctx.report << "  pointer " << (accepted == SPS_ACCEPT_NOEXCLUDE ? "taken by the hardware" : "declined") << " at ("
               << x << ", " << y << "); display " << f.width << "x" << f.height << "; " << name << "\n";
    return written && accepted == SPS_ACCEPT_NOEXCLUDE;
}

int run_depth(drvhost::Context& ctx, const plat::gdi::DisplayDriver& driver, ULONG cx, ULONG cy, ULONG bpp,
              const sim::fenwyr::MiniportConfig& config = {}, const std::string& shown = "") {
    plat::nt::reset();
    plat::gdi::reset();
    sim::bus().reset();
    sim::clock().reset();
    sim::fenwyr::Chip chip(sim::bus());
    sim::fenwyr::Miniport mp(chip, config);
    drvhost::plug_miniport(kDriver, mp);
    std::ostream& out = ctx.report;
    int status = 1;
    {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (!device.enable_pdev(plat::gdi::make_mode(cx, cy, bpp)) || !device.enable_surface()) {
            out << "  " << cx << "x" << cy << "x" << bpp << ": enable failed\n";
            plat::gdi::clear_miniport(kDriver);
            return 1;
        }
        drvhost::Painter p{device, bpp};
        draw_scene(p, device.screen(), LONG(cx), LONG(cy));
        bool away = device.assert_mode(false);
        bool back = device.assert_mode(true);
        bool palette = true;
        if (bpp == 8) {
            palette = drvhost::load_palette(device, palette_cube());
        }
        // The mode set on the way back cleared the screen: the engine has it repainted.
        draw_scene(p, device.screen(), LONG(cx), LONG(cy));
        device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
        std::string name = "frame-" + std::to_string(bpp) + ".png";
        bool written = true;
        if (shown.empty()) written = drvhost::write_png(ctx.out / name, cx, cy, frame(device.screen(), chip, bpp));
        else name = shown;
        out << "  " << cx << "x" << cy << "x" << bpp << ": " << p.calls << " drawing calls (" << p.refused
            << " refused, " << p.engine << " left to the engine), " << chip.commands().size() << " FIFO commands; full screen "
            << (away ? "and back" : "refused") << (back ? "" : " (no way back)")
            << (bpp == 8 ? palette ? "; palette loaded" : "; palette refused" : "") << "; " << name << "\n";
        bool pointer = shown.empty() ? bpp != 32 || show_pointer(ctx, device, mp, "pointer.png", LONG(cx) / 2, LONG(cy) / 3)
                                     : show_pointer(ctx, device, mp, shown, LONG(cx) / 2, LONG(cy) / 2);
        const int d3d = bpp == 8 || !shown.empty() ? 0 : fenwyr_d3d::run(ctx, device, chip, bpp);
        device.disable_surface();
        device.disable_pdev();
        size_t left = plat::nt::pool_live_bytes(kTag);
        bool clean = left == 0 && plat::gdi::live_surfaces() == 0 && plat::gdi::live_palettes() == 0 &&
                     !mp.ranges_mapped() && mp.views() == 0;
        out << "  disabled; leaks: " << (clean ? "none" : std::to_string(left) + " bytes or objects") << "\n";
        for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
        status = written && pointer && away && back && palette && clean && d3d == 0 && p.refused == 0 && chip.faults().empty() ? 0 : 1;
    }
    plat::gdi::clear_miniport(kDriver);
    return status;
}

DDBLTFX fill_of(DWORD colour) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    return fx;
}

// The chain's back buffer gets bands and a block that moves with the frame number; the flip shows it.
bool flip_frame(drvhost::Context& ctx, plat::dx::Runtime& dd, const sim::fenwyr::Miniport& mp, plat::dx::Surface* front,
                plat::dx::Surface* back, int n) {
    DDBLTFX sky = fill_of(pel(8, 40, 80, 200)), ground = fill_of(pel(8, 60, 160, 40)), block = fill_of(pel(8, 250, 200, 0));
    RECTL top{0, 0, 640, 300}, bottom{0, 300, 640, 480}, box{40 + 160 * n, 200, 200 + 160 * n, 360};
    RECTL shadow_from{40 + 160 * n, 200, 200 + 160 * n, 240}, shadow_to{60 + 160 * n, 400, 220 + 160 * n, 440};
    bool ok = dd.blt(back, &top, nullptr, nullptr, DDBLT_COLORFILL, &sky) == DD_OK &&
              dd.blt(back, &bottom, nullptr, nullptr, DDBLT_COLORFILL, &ground) == DD_OK &&
              dd.blt(back, &box, nullptr, nullptr, DDBLT_COLORFILL, &block) == DD_OK &&
              dd.blt(back, &shadow_to, back, &shadow_from, 0, nullptr) == DD_OK;
    HRESULT hr = dd.flip(front, back, DDFLIP_WAIT);
    sim::clock().advance(sim::kTicksPerSecond / 30);
    std::string name = "ddraw-" + std::to_string(n) + ".png";
    bool written = sim::scanout::write_png(ctx.out / name, mp.frame());
    ctx.report << "  frame " << n << ": blits " << (ok ? "done" : "refused") << ", flip "
               << (hr == DD_OK ? "shown" : "refused") << "; " << name << "\n";
    return ok && hr == DD_OK && written;
}

bool show_overlay(drvhost::Context& ctx, plat::dx::Runtime& dd, const sim::fenwyr::Miniport& mp,
                  plat::dx::Surface* primary) {
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, 160, 120);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = plat::dx::fourcc_format(MAKEFOURCC('Y', 'U', 'Y', '2'));
    std::vector<plat::dx::Surface*> made;
    if (dd.create_surfaces(d, 1, made) != DD_OK) return false;
    plat::dx::Surface* s = made[0];
    void* a = nullptr;
    if (dd.lock(s, nullptr, 0, &a) != DD_OK) return false;
    // A luma ramp across, chroma bands down.
    for (DWORD y = 0; y < 120; ++y)
        for (DWORD x = 0; x < 160; x += 2) {
            BYTE* p = static_cast<BYTE*>(a) + y * s->global.lPitch + 2 * x;
            p[0] = p[2] = static_cast<BYTE>(32 + x);
            p[1] = static_cast<BYTE>(y < 60 ? 80 : 170), p[3] = static_cast<BYTE>(y < 60 ? 200 : 90);
        }
    dd.unlock(s);
    DD_UPDATEOVERLAYDATA u{};
    u.lpDD = dd.directdraw();
    u.lpDDSrcSurface = &s->local;
    u.lpDDDestSurface = &primary->local;
    u.rSrc = {0, 0, 160, 120};
    u.rDest = {360, 40, 600, 220};
    u.dwFlags = DDOVER_SHOW;
    bool shown = dd.surface_callbacks().UpdateOverlay && dd.surface_callbacks().UpdateOverlay(&u) == DDHAL_DRIVER_HANDLED &&
                 u.ddRVal == DD_OK;
    bool written = shown && sim::scanout::write_png(ctx.out / "shown-overlay.png", mp.frame());
    ctx.report << "  overlay 160x120 YUY2 at (360,40) scaled to 240x180: " << (shown ? "shown" : "refused")
               << "; shown-overlay.png\n";
    u.dwFlags = DDOVER_HIDE;
    if (shown) dd.surface_callbacks().UpdateOverlay(&u);
    return written && dd.destroy_surface(s) == DD_OK;
}

int run_ddraw(drvhost::Context& ctx, plat::gdi::DisplayDriver& driver) {
    sim::bus().reset();
    sim::clock().reset();
    sim::fenwyr::MiniportConfig config;
    for (auto& m : config.modes) m.driver_flags |= 0x30;  // the streams engine and its overlay
    sim::fenwyr::Chip chip(sim::bus());
    sim::fenwyr::Miniport mp(chip, config);
    drvhost::plug_miniport(kDriver, mp);
    std::ostream& out = ctx.report;
    int status = 1;
    {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(640, 480, 8)) && device.enable_surface()) {
            bool ok = drvhost::load_palette(device, palette_cube());
            {
                plat::dx::Runtime dd(device);
                ok = ok && dd.get_info() && dd.enable();
                out << "DirectDraw 640x480x8: " << (ok ? "enabled" : "refused") << ", " << dd.fourcc().size()
                    << " FourCC code, surface callbacks 0x" << std::hex << dd.surface_callbacks().dwFlags << std::dec << "\n";
                FLATPTR view = ok ? dd.map_memory(true) : 0;
                dd.set_process_view(view);
                DDSURFACEDESC d = plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
                d.dwFlags |= DDSD_BACKBUFFERCOUNT;
                d.dwBackBufferCount = 1;
                std::vector<plat::dx::Surface*> chain;
                ok = ok && view && dd.create_surfaces(d, 2, chain) == DD_OK;
                for (int n = 0; ok && n < 3; ++n) ok = flip_frame(ctx, dd, mp, chain[0], chain[1], n);
                ok = ok && show_overlay(ctx, dd, mp, chain[0]);
                for (plat::dx::Surface* s : chain) dd.destroy_surface(s);
                if (view) dd.map_memory(false, view);
                status = ok ? 0 : 1;
            }
            device.disable_surface();
            device.disable_pdev();
        }
        size_t left = plat::nt::pool_live_bytes(kTag);
        out << "  disabled; leaks: " << (left ? std::to_string(left) + " bytes" : "none") << "\n";
        for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
        if (left || !chip.faults().empty()) status = 1;
    }
    plat::gdi::clear_miniport(kDriver);
    return status;
}

int run_fenwyr(drvhost::Context& ctx) {
    drvhost::Module module(ctx, "fenwyr");
    if (!module.loaded()) return 1;
    plat::nt::reset();
    plat::gdi::reset();
    plat::gdi::DisplayDriver driver;
    if (!drvhost::enable_driver(ctx, module, driver)) return 1;
    ctx.report << "\n";
    {
        sim::fenwyr::Chip chip(sim::bus());
        sim::fenwyr::Miniport mp(chip);
        drvhost::plug_miniport(kDriver, mp);
        ctx.report << "modes:" << drvhost::mode_list(driver, kDriver) << "\n";
        plat::gdi::clear_miniport(kDriver);
    }
    int status = 0;
    status |= run_depth(ctx, driver, 640, 480, 8);
    status |= run_depth(ctx, driver, 1024, 768, 16);
    status |= run_depth(ctx, driver, 1024, 768, 32);
    // 800 x 600 on a 1024 x 768 panel that stretches it by 5/4 both ways.
    sim::fenwyr::MiniportConfig panel;
    panel.outputs = 0x2;
    panel.panel_mode = 2, panel.expansion_h = 4, panel.expansion_v = 6;
    panel.modes.insert(panel.modes.begin(), {20, 800, 600, 8, 60});
    ctx.report << "flat panel 1024x768:\n";
    status |= run_depth(ctx, driver, 800, 600, 8, panel, "panel.png");
    status |= run_ddraw(ctx, driver);
    return status;
}

}  // namespace

DRVHOST_SCENARIO("fenwyr", "display driver: modes, mode set, FIFO drawing (text, lines, paths), full-screen switch, palette, pointer, flat panel, DirectDraw flips and overlay, Direct3D",
                 run_fenwyr,
                 {
                  {"frame-8.png", "the screen at 8 bpp after the scene was drawn"},
                  {"frame-16.png", "the screen at 16 bpp after the scene was drawn"},
                  {"frame-32.png", "the screen at 32 bpp after the scene was drawn"},
                  {"pointer.png", "the display at 32 bpp with the hardware pointer over the scene"},
                  {"panel.png", "an 800x600x8 mode expanded onto a 1024x768 flat panel, pointer included"},
                  {"ddraw-0.png", "a DirectDraw primary chain drawn by blits and flipped: the first frame"},
                  {"ddraw-1.png", "the second flipped frame"},
                  {"ddraw-2.png", "the third flipped frame"},
                  {"shown-overlay.png", "a YUY2 overlay scaled by the streams engine over the flipped frame"},
                  {"d3d-16.png", "Direct3D at 16 bpp: night sky with stars over a green ground strip fading into the dusk's haze, three triangles cutting through each other in depth, a line frame, a wire star, two translucent panes, a textured banner and a tiled panel of a compressed texture on the ground at the lower left"},
                  {"d3d-32.png", "the same scene at 32 bpp"}});
