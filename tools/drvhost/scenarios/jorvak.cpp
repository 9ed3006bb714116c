// jorvak: the display driver of the mobile chip family enables a device on a simulated chip whose
// one view drives both display pipes, sets a mode at each depth, draws a scene with lines and text through its
// entry points, goes to full screen and back, draws the scene again and is taken down without a leak;
// each depth's screen is written as a frame, and at 16 and 32 bpp once more as both pipes show it
// through a gamma ramp the driver loaded, and at 32 bpp with the hardware pointer; at 16 and 32 bpp
// Direct3D draws the shared scene into a target of its own (jorvak_d3d.h). Then the adapter runs as two views, one per pipe, each
// drawing the scene in its own colours into its own half of video memory; their frames must differ.
// Then DirectDraw flips three frames the engine drew through a primary and its back buffer, each
// written as IGA1 shows it, and both pipes must show the last. Last, a YUY2 overlay scaled over the
// 16 bpp desktop through its destination key, written as each pipe shows it; and the shared DirectX
// VA clip decoded by the chip and shown through the overlay.
#include <array>
#include <cstring>
#include <utility>
#include <sstream>

#include "display.h"
#include "dxva_clip.h"
#include "frame.h"
#include "jorvak_d3d.h"
#include "plat/dx.h"
#include "plat/dx_video.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/jorvak/chip.h"
#include "sim/jorvak/miniport.h"

namespace {

const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7A0B);
constexpr ULONG kTag = 0x20375144;  // the driver's pool tag, "DQ7 "
constexpr uint32_t MODE_HARDWARE_POINTER = 0x10000;  // the mode attribute of a chip with one

struct Depth {
    ULONG cx, cy, bpp;
};

using drvhost::pel;

// `view` (1 or 2) of two views draws its scene in colours of its own, with as many marks at the
// bottom left, so that each view's frame shows it holds its own picture.
void draw_scene(drvhost::Painter& p, SURFOBJ* s, LONG cx, LONG cy, int view = 0) {
    ULONG bpp = p.bpp;
    bool second = view == 2;
    p.fill(s, {0, 0, cx, cy}, second ? pel(bpp, 96, 32, 24) : pel(bpp, 24, 40, 96));
    p.fill(s, {0, cy * 3 / 4, cx, cy}, second ? pel(bpp, 160, 120, 48) : pel(bpp, 64, 160, 64));
    for (LONG i = 0; i < view; ++i) p.fill(s, {16 + 48 * i, cy - 56, 56 + 48 * i, cy - 16}, pel(bpp, 250, 250, 250));
    // Stripes from a mono brush and tiles from a colour brush, the tiles inside a round clip.
    std::array<BYTE, 8> stripes;
    for (LONG y = 0; y < 8; ++y) stripes[size_t(y)] = static_cast<BYTE>(0xF0 >> (y & 3) | 0x0F << (4 - (y & 3)));
    p.mono_pattern(s, stripes, pel(bpp, 250, 200, 40), pel(bpp, 180, 40, 40), {16, 16, cx / 3, cy / 3});
    plat::gdi::Bitmap tile(8, 8, s->iBitmapFormat);
    ULONG bytes = bpp / 8;
    for (LONG y = 0; y < 8; ++y)
        for (LONG x = 0; x < 8; ++x) {
            ULONG v = (x < 4) == (y < 4) ? pel(bpp, 240, 240, 240) : pel(bpp, 40, 120, 220);
            std::memcpy(tile.row(y) + x * bytes, &v, bytes);
        }
    plat::gdi::Brush tiles = plat::gdi::Brush::pattern(s, tile.so());
    std::vector<RECTL> round;
    for (LONG i = 0; i < 12; ++i) {
        LONG d = (i < 6 ? 6 - i : i - 5) * 8;
        round.push_back({cx / 2 + d, 24 + i * 12, cx - 24 - d, 36 + i * 12});
    }
    plat::gdi::Clip clip = plat::gdi::Clip::complex(round);
    p.blt(s, nullptr, nullptr, {cx / 2, 24, cx - 24, 24 + 144}, {0, 0}, tiles.get(), 0xF0F0, clip.get());
    // Letters from a 1 bpp image, then the striped panel copied over itself down and to the right.
    plat::gdi::Bitmap letters(160, 24, BMF_1BPP);
    for (LONG y = 0; y < 24; ++y)
        for (LONG x = 0; x < 20; ++x) letters.row(y)[x] = static_cast<BYTE>(y % 6 < 4 ? 0x7E : 0x18);
    plat::gdi::Xlate text = plat::gdi::Xlate::table({pel(bpp, 0, 0, 0), pel(bpp, 255, 255, 255)});
    p.blt(s, letters.so(), text.get(), {24, cy / 3 + 24, 184, cy / 3 + 48}, {0, 0}, nullptr, 0xCCCC);
    p.blt(s, s, nullptr, {32, 32, cx / 3 + 16, cy / 3 + 16}, {16, 16}, nullptr, 0xCCCC);
    p.blt(s, nullptr, nullptr, {0, cy / 2, cx, cy / 2 + 10}, {0, 0}, nullptr, 0x5555);
    // A device bitmap drawn offscreen, then copied in and mixed in.
    p.offscreen(s, {120, 72}, 10, pel(bpp, 250, 250, 250), pel(bpp, 200, 60, 140), {cx - 150, cy - 110},
                {cx - 290, cy - 110});
    // The engine draws what the chip has no operation for.
    plat::gdi::Brush tint = plat::gdi::Brush::solid(pel(bpp, 255, 0, 255));
    p.blt(s, s, nullptr, {cx - 130, 200, cx - 30, 260}, {cx - 130, 200}, tint.get(), 0x1B1B);
}

// Cosmetic lines: rays in every octant, a dashed frame, an alternating zigzag and a star inverted
// inside a clip rectangle.
void draw_lines(drvhost::Painter& p, SURFOBJ* s, LONG cx, LONG cy) {
    ULONG bpp = p.bpp;
    auto fx = [](LONG v) { return FIX(v * 16); };
    LONG ox = cx / 4, oy = cy * 3 / 5;
    for (LONG t = -4; t <= 4; ++t)
        for (auto [dx, dy] : {std::pair{90L, t * 22}, std::pair{-90L, t * 22}, std::pair{t * 22, 90L}, std::pair{t * 22, -90L}}) {
            plat::gdi::Path ray;
            ray.move_to(fx(ox), fx(oy)).line_to(fx(ox + dx), fx(oy + dy));
            p.stroke(s, ray, pel(bpp, 255, 240, 60 + 20 * (t + 4)));
        }
    FLOAT_LONG steps[2];
    steps[0].l = 4;
    steps[1].l = 2;
    LINEATTRS dashed{};
    dashed.fl = LA_STYLED;
    dashed.cstyle = 2;
    dashed.pstyle = steps;
    plat::gdi::Path frame;
    frame.move_to(fx(8), fx(8)).line_to(fx(cx - 9), fx(8)).line_to(fx(cx - 9), fx(cy - 9)).line_to(fx(8), fx(cy - 9)).close();
    p.stroke(s, frame, pel(bpp, 255, 255, 255), R2_COPYPEN, &dashed);
    LINEATTRS alternate{};
    alternate.fl = LA_ALTERNATE;
    plat::gdi::Path zigzag;
    zigzag.move_to(fx(cx / 2), fx(cy - 40));
    for (LONG i = 1; i <= 12; ++i) zigzag.line_to(fx(cx / 2 + 24 * i), fx(cy - 40 - (i & 1) * 50));
    p.stroke(s, zigzag, pel(bpp, 40, 250, 250), R2_COPYPEN, &alternate);
    LONG sx = cx * 3 / 4, sy = cy / 2;
    plat::gdi::Path star;
    star.move_to(fx(sx), fx(sy - 80)).line_to(fx(sx + 47), fx(sy + 65)).line_to(fx(sx - 76), fx(sy - 25))
        .line_to(fx(sx + 76), fx(sy - 25)).line_to(fx(sx - 47), fx(sy + 65)).close();
    plat::gdi::Clip inside = plat::gdi::Clip::rect({sx - 60, sy - 90, sx + 90, sy + 40});
    p.stroke(s, star, 0, R2_NOT, nullptr, inside.get());
}

// Text: a label on an opaque box, and the same label again cut by a clip rectangle that starts inside
// its second letter.
void draw_text(drvhost::Painter& p, SURFOBJ* s, LONG cy, ULONG bpp) {
    std::u16string label = u"JORVAK " + std::u16string(bpp == 8 ? u"8" : bpp == 16 ? u"16" : u"32");
    plat::gdi::Brush ink = plat::gdi::Brush::solid(pel(bpp, 20, 20, 20)), paper = plat::gdi::Brush::solid(pel(bpp, 250, 250, 210));
    plat::gdi::Text text = drvhost::text_of(label, 40, cy / 2 + 40);
    RECTL box = {34, cy / 2 + 20, 46 + LONG(label.size()) * 13, cy / 2 + 46};
    p.count(p.device.call<PFN_DrvTextOut>(INDEX_DrvTextOut, s, text.get(), text.font(), static_cast<CLIPOBJ*>(nullptr),
                                          static_cast<RECTL*>(nullptr), &box, ink.get(), paper.get(),
                                          static_cast<POINTL*>(nullptr), MIX{0x0D0D}));
    p.device.destroy_font(text.font());
    plat::gdi::Text cut = drvhost::text_of(label, 40, cy / 2 + 70);
    plat::gdi::Clip clip = plat::gdi::Clip::rect({57, cy / 2 + 50, 120, cy / 2 + 66});
    plat::gdi::Brush red = plat::gdi::Brush::solid(pel(bpp, 230, 40, 40));
    p.count(p.device.call<PFN_DrvTextOut>(INDEX_DrvTextOut, s, cut.get(), cut.font(), clip.get(),
                                          static_cast<RECTL*>(nullptr), static_cast<RECTL*>(nullptr), red.get(),
                                          static_cast<BRUSHOBJ*>(nullptr), static_cast<POINTL*>(nullptr), MIX{0x0D0D}));
    p.device.destroy_font(cut.font());
}

// A 32 x 32 arrow, black outline and white inside, into a cleared 32 x 64 mask as AND over XOR rows;
// its hot spot is its tip.
void draw_arrow(plat::gdi::Bitmap& mask) {
    auto inside = [](LONG x, LONG y) {
        return x >= 0 && y >= 0 && ((y < 20 && x <= y / 2 + y / 4) || (y >= 14 && y < 28 && x >= 6 && x < 10 + (y - 14) / 4));
    };
    for (LONG y = 0; y < 32; ++y)
        for (LONG x = 0; x < 32; ++x) {
            BYTE bit = static_cast<BYTE>(0x80 >> (x % 8));
            bool edge = inside(x, y) && !(inside(x - 1, y) && inside(x + 1, y) && inside(x, y - 1) && inside(x, y + 1));
            if (!inside(x, y)) mask.row(y)[x / 8] |= bit;
            if (inside(x, y) && !edge) mask.row(32 + y)[x / 8] |= bit;
        }
}

// A ramp that lifts the dark end: out = 255 x sqrt(in / 255), the same on every component.
std::array<USHORT, 768> brightening_ramp() {
    std::array<USHORT, 768> r{};
    for (ULONG i = 0; i < 256; ++i) {
        ULONG v = 0;
        while ((v + 1) * (v + 1) <= i * 255) ++v;
        r[i] = r[256 + i] = r[512 + i] = static_cast<USHORT>(v * 257);
    }
    return r;
}

// The screen as the engine sees it, in 8-bit RGB; 8 bpp through the DAC the miniport loaded.
std::vector<uint8_t> frame(const SURFOBJ* s, const sim::jorvak::Miniport& mp, ULONG bpp) {
    return drvhost::screen_rgb(s, bpp, [&mp](uint8_t i) {
        uint32_t e = mp.dac()[i];
        return drvhost::Rgb{uint8_t(e << 2), uint8_t(e >> 8 << 2), uint8_t(e >> 16 << 2)};
    });
}

// What a display pipe shows of that picture once its gamma table applies.
std::vector<uint8_t> scanned_out(std::vector<uint8_t> rgb, const sim::jorvak::Chip& chip, unsigned pipe) {
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = chip.scan_out(pipe, unsigned(i % 3), rgb[i]);
    return rgb;
}

void plug(sim::jorvak::Miniport& mp, HANDLE hDriver = kDriver) { drvhost::plug_miniport(hDriver, mp); }

int run_depth(drvhost::Context& ctx, const plat::gdi::DisplayDriver& driver, Depth d) {
    plat::nt::reset();
    plat::gdi::reset();
    sim::bus().reset();
    sim::clock().reset();
    sim::jorvak::Chip chip(sim::bus());
    sim::jorvak::MiniportConfig config;
    for (auto& m : config.modes) m.driver_flags = MODE_HARDWARE_POINTER;
    sim::jorvak::Miniport mp(sim::bus(), chip, config);
    plug(mp);
    std::ostream& out = ctx.report;
    std::string mode = std::to_string(d.cx) + "x" + std::to_string(d.cy) + "x" + std::to_string(d.bpp);
    int status = 1;
    {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (!device.enable_pdev(plat::gdi::make_mode(d.cx, d.cy, d.bpp)) || !device.enable_surface()) {
            out << "  " << mode << ": enable failed\n";
            plat::gdi::clear_miniport(kDriver);
            return 1;
        }
        bool pipes = (chip.crtc(0, 0x67) & 8) && (chip.crtc(1, 0x67) & 8);
        drvhost::Painter scene{device, d.bpp};
        draw_scene(scene, device.screen(), LONG(d.cx), LONG(d.cy));
        draw_lines(scene, device.screen(), LONG(d.cx), LONG(d.cy));
        draw_text(scene, device.screen(), LONG(d.cy), d.bpp);
        bool away = device.assert_mode(false);
        unsigned resets = mp.resets();
        bool back = device.assert_mode(true);
        // The mode set on the way back cleared the screen: the engine has it painted again.
        draw_scene(scene, device.screen(), LONG(d.cx), LONG(d.cy));
        draw_lines(scene, device.screen(), LONG(d.cx), LONG(d.cy));
        draw_text(scene, device.screen(), LONG(d.cy), d.bpp);
        device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
        std::string name = "frame-" + std::to_string(d.bpp) + ".png";
        std::vector<uint8_t> picture = frame(device.screen(), mp, d.bpp);
        bool written = drvhost::write_png(ctx.out / name, d.cx, d.cy, picture);
        // A gamma ramp goes into both pipes; palette modes refuse it.
        auto ramp = brightening_ramp();
        BOOL gamma = device.call<PFN_DrvIcmSetDeviceGammaRamp>(INDEX_DrvIcmSetDeviceGammaRamp, device.dhpdev(),
                                                               ULONG{IGRF_RGB_256WORDS}, static_cast<LPVOID>(ramp.data()));
        bool pipes_alike = chip.gamma(0) == chip.gamma(1);
        std::string gamma_name = "frame-" + std::to_string(d.bpp) + "-gamma.png";
        if (gamma) written = written && drvhost::write_png(ctx.out / gamma_name, d.cx, d.cy, scanned_out(picture, chip, 0));
        bool gamma_ok = d.bpp == 8 ? !gamma : gamma && pipes_alike && mp.gamma_loads() == 2;
        // The hardware pointer over the scene, as each pipe shows it.
        bool pointer_ok = true;
        if (d.bpp == 32) {
            plat::gdi::Bitmap mask(32, 64, BMF_1BPP);
            draw_arrow(mask);
            ULONG accepted = device.call<PFN_DrvSetPointerShape>(
                INDEX_DrvSetPointerShape, device.screen(), mask.so(), static_cast<SURFOBJ*>(nullptr),
                static_cast<XLATEOBJ*>(nullptr), LONG{0}, LONG{0}, LONG(d.cx / 3), LONG(d.cy / 3), static_cast<RECTL*>(nullptr),
                FLONG{SPS_CHANGE});
            device.call<PFN_DrvMovePointer>(INDEX_DrvMovePointer, device.screen(), LONG(d.cx / 2), LONG(d.cy / 2),
                                            static_cast<RECTL*>(nullptr));
            std::vector<uint8_t> one = picture, two = picture;
            chip.overlay_pointer(0, one, d.cx, d.cy);
            chip.overlay_pointer(1, two, d.cx, d.cy);
            pointer_ok = accepted == SPS_ACCEPT_NOEXCLUDE && one == two && one != picture;
            written = written && drvhost::write_png(ctx.out / "pointer.png", d.cx, d.cy, one);
            out << "  pointer: " << (accepted == SPS_ACCEPT_NOEXCLUDE ? "hardware" : "declined") << ", "
                << (one == two ? "the same on both pipes" : "DIFFERENT ON THE PIPES") << "; pointer.png\n";
        }
        size_t words = chip.words().size();
        out << "  " << mode << ": pipes IGA1 and IGA2 " << (pipes ? "on" : "not both on") << "; " << scene.calls
            << " drawing calls (" << scene.refused << " refused), " << words << " FIFO words; full screen "
            << (away && resets == 1 ? "and back" : "refused") << (back ? "" : " (no way back)") << "; " << name << "\n";
        out << "  gamma ramp: " << (gamma ? "loaded into " + std::to_string(mp.gamma_loads()) + " pipes; " + gamma_name : "refused")
            << "\n";
        const int d3d = d.bpp == 8 ? 0 : jorvak_d3d::run(ctx, device, chip, d.bpp);
        device.disable_surface();
        device.disable_pdev();
        size_t left = plat::nt::pool_live_bytes(kTag);
        bool clean = left == 0 && plat::gdi::live_surfaces() == 0 && plat::gdi::live_palettes() == 0 &&
                     plat::gdi::live_events() == 0 && plat::gdi::live_semaphores() == 0 && mp.mappings() == 0 &&
                     mp.ranges_out() == 0;
        out << "  disabled; leaks: " << (clean ? "none" : std::to_string(left) + " bytes or objects") << "\n";
        for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
        status = written && pipes && away && resets == 1 && back && clean && scene.refused == 0 && chip.faults().empty() &&
                         gamma_ok && pointer_ok && d3d == 0
                     ? 0
                     : 1;
    }
    plat::gdi::clear_miniport(kDriver);
    return status;
}

// Two views of one adapter at 16 bpp: the first on IGA1, the second on IGA2.
int run_two_views(drvhost::Context& ctx, const plat::gdi::DisplayDriver& driver) {
    plat::nt::reset();
    plat::gdi::reset();
    sim::bus().reset();
    sim::clock().reset();
    const HANDLE kSecond = reinterpret_cast<HANDLE>(0x7A0C);
    sim::jorvak::Chip chip(sim::bus());
    sim::jorvak::MiniportConfig c;
    c.video_memory = 4u << 20;
    c.dual_view = 1;
    sim::jorvak::Miniport first(sim::bus(), chip, c);
    c.second_view = 1;
    sim::jorvak::Miniport second(first, c);
    plug(first);
    plug(second, kSecond);
    std::ostream& out = ctx.report;
    int status = 1;
    {
        plat::gdi::DisplayDevice one(driver, kDriver), two(driver, kSecond);
        bool enabled = one.enable_pdev(plat::gdi::make_mode(800, 600, 16)) && one.enable_surface() &&
                       two.enable_pdev(plat::gdi::make_mode(800, 600, 16)) && two.enable_surface();
        if (enabled) {
            drvhost::Painter s1{one, 16}, s2{two, 16};
            draw_scene(s1, one.screen(), 800, 600, 1);
            draw_scene(s2, two.screen(), 800, 600, 2);
            bool away = two.assert_mode(false) && two.assert_mode(true);
            draw_scene(s2, two.screen(), 800, 600, 2);
            one.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, one.dhpdev(), static_cast<RECTL*>(nullptr));
            two.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, two.dhpdev(), static_cast<RECTL*>(nullptr));
            auto f1 = frame(one.screen(), first, 16), f2 = frame(two.screen(), second, 16);
            bool separate = f1 != f2;
            bool written = drvhost::write_png(ctx.out / "frame-16-view1.png", 800, 600, f1) &&
                           drvhost::write_png(ctx.out / "frame-16-view2.png", 800, 600, f2);
            out << "  two views 800x600x16: " << s1.calls + s2.calls << " drawing calls ("
                << s1.refused + s2.refused << " refused); second view to full screen "
                << (away ? "and back" : "refused") << " with " << first.resets() + second.resets()
                << " adapter resets; frame-16-view1.png, frame-16-view2.png "
                << (separate ? "differ" : "ARE THE SAME") << "\n";
            two.disable_surface();
            two.disable_pdev();
            one.disable_surface();
            one.disable_pdev();
            bool clean = plat::nt::pool_live_bytes(kTag) == 0 && plat::gdi::live_surfaces() == 0 &&
                         first.mappings() == 0 && second.mappings() == 0;
            out << "  disabled; leaks: " << (clean ? "none" : "some") << "\n";
            status = enabled && written && separate && away && clean && s1.refused + s2.refused == 0 && chip.faults().empty() &&
                             first.resets() + second.resets() == 0
                         ? 0
                         : 1;
        } else {
            out << "  two views: enable failed\n";
        }
    }
    plat::gdi::clear_miniport(kSecond);
    plat::gdi::clear_miniport(kDriver);
    return status;
}

// DirectDraw at 1024x768x32: a primary and its back buffer, three frames each drawn by the engine
// (fills and a sprite copied with a source key) into the back buffer and flipped at the vertical
// blank; each frame as pipe IGA1 shows it, and at the end what each pipe shows.
int run_ddraw(drvhost::Context& ctx, const plat::gdi::DisplayDriver& driver) {
    plat::nt::reset();
    plat::gdi::reset();
    sim::bus().reset();
    sim::clock().reset();
    sim::jorvak::Chip chip(sim::bus());
    sim::jorvak::Miniport mp(sim::bus(), chip);
    plug(mp);
    std::ostream& out = ctx.report;
    constexpr uint32_t cx = 1024, cy = 768, kPitch = cx * 4;
    const char* const kFrames[] = {"ddraw-0.png", "ddraw-1.png", "ddraw-2.png"};
    int status = 1;
    {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (!device.enable_pdev(plat::gdi::make_mode(cx, cy, 32)) || !device.enable_surface()) {
            out << "  DirectDraw: enable failed\n";
            plat::gdi::clear_miniport(kDriver);
            return 1;
        }
        bool ok = true, written = true;
        unsigned shown_right = 0;
        std::vector<uint8_t> last;
        {
            plat::dx::Runtime dd(device);
            ok = dd.get_info() && dd.enable() && dd.map_memory(true) != 0;
            std::vector<plat::dx::Surface*> chain, sprite;
            DDSURFACEDESC d = plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
            d.dwFlags |= DDSD_BACKBUFFERCOUNT;
            d.dwBackBufferCount = 1;
            ok = ok && dd.create_surfaces(d, 2, chain) == DD_OK &&
                 dd.create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, 128, 128), 1, sprite) == DD_OK;
            void* p = nullptr;
            if (ok && dd.lock(sprite[0], nullptr, DDLOCK_WAIT, &p) == DD_OK) {
                // A ring on the key colour, which the copies leave out.
                for (int y = 0; y < 128; ++y)
                    for (int x = 0; x < 128; ++x) {
                        int r2 = (x - 64) * (x - 64) + (y - 64) * (y - 64);
                        uint32_t v = r2 < 60 * 60 && r2 > 36 * 36 ? 0x00F0C020u + uint32_t(x) : 0x00FF00FFu;
                        std::memcpy(static_cast<uint8_t*>(p) + y * sprite[0]->global.lPitch + x * 4, &v, 4);
                    }
                ok = dd.unlock(sprite[0]) == DD_OK;
            }
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.ddckSrcColorkey = {0x00FF00FF, 0x00FF00FF};
            for (int n = 0; ok && n < 3; ++n) {
                plat::dx::Surface* back = chain[1];
                const uint32_t sky[] = {0x00203060, 0x00602030, 0x00206030};
                fx.dwFillColor = sky[n];
                ok = dd.blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
                for (int i = 0; ok && i < 8; ++i) {
                    RECTL bar = {LONG(100 * i + 40 * n), LONG(500 + 20 * i), LONG(100 * i + 40 * n + 90), LONG(720)};
                    fx.dwFillColor = 0x00101010u * uint32_t(i + 4);
                    ok = dd.blt(back, &bar, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
                }
                RECTL at = {LONG(200 + 250 * n), 150, LONG(328 + 250 * n), 278};
                ok = ok && dd.blt(back, &at, sprite[0], nullptr, DDBLT_KEYSRCOVERRIDE | DDBLT_WAIT, &fx) == DD_OK;
                ok = ok && dd.flip(chain[0], chain[1], DDFLIP_WAIT) == DD_OK;
                while (ok && dd.get_flip_status(chain[0], DDGFS_ISFLIPDONE) != DD_OK)
                    sim::clock().advance(sim::kTicksPerUs * 100);
                chip.drain();
                last = chip.shown(0, cx, cy, kPitch, 32);
                const std::string name = kFrames[n];
                written = written && drvhost::write_png(ctx.out / name, cx, cy, last);
                out << "  DirectDraw frame " << n << ": flipped to 0x" << std::hex << chip.display_start(0) << std::dec
                    << "; " << name << "\n";
            }
            for (unsigned k = 0; ok && k < 2; ++k) shown_right += chip.shown(k, cx, cy, kPitch, 32) == last;
            out << "  the last frame on " << shown_right << " of 2 pipes\n";
            for (auto* s : sprite) dd.destroy_surface(s);
            for (auto* s : chain) dd.destroy_surface(s);
        }
        device.disable_surface();
        device.disable_pdev();
        bool clean = plat::nt::pool_live_bytes(kTag) == 0 && plat::gdi::live_surfaces() == 0 && mp.mappings() == 0;
        out << "  DirectDraw disabled; leaks: " << (clean ? "none" : "some") << "\n";
        for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
        status = ok && written && shown_right == 2 && clean && chip.faults().empty() ? 0 : 1;
    }
    plat::gdi::clear_miniport(kDriver);
    return status;
}

// An overlay at 800x600x16 on a view that drives both pipes, each on a CRT: a 320 x 240 YUY2 surface
// of colour bands scaled to 480 x 360 over a desktop of bars, shown only where the desktop holds the
// key colour, then moved; what each pipe shows.
int run_overlay(drvhost::Context& ctx, const plat::gdi::DisplayDriver& driver) {
    plat::nt::reset();
    plat::gdi::reset();
    sim::bus().reset();
    sim::clock().reset();
    constexpr ULONG kOverlayModes = 0x40000;
    constexpr uint32_t cx = 800, cy = 600, kPitch = (cx * 2 + 127) / 128 * 128;  // lines of whole 128-byte units
    constexpr DWORD kKey = 0xF81F;  // magenta at 5-6-5
    sim::jorvak::MiniportConfig mc;
    for (auto& m : mc.modes) m.driver_flags |= kOverlayModes;
    mc.outputs[0] = {1, 0, 1};
    mc.outputs[1] = {1, 0, 1};
    sim::jorvak::Chip chip(sim::bus());
    sim::jorvak::Miniport mp(sim::bus(), chip, mc);
    plug(mp);
    std::ostream& out = ctx.report;
    const char* const kShown[] = {"shown-view1.png", "shown-view2.png"};
    bool ok = false, written = true, clean = false;
    {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(cx, cy, 16)) && device.enable_surface()) {
            {
                plat::dx::Runtime dd(device);
                ok = dd.get_info() && dd.enable() && dd.map_memory(true) != 0;
                plat::dx::Video video(dd);
                std::vector<plat::dx::Surface*> primary, overlay;
                DDSURFACEDESC od = plat::dx::describe(DDSCAPS_OVERLAY, 320, 240);
                DDPIXELFORMAT yuy2{};
                yuy2.dwSize = sizeof yuy2;
                yuy2.dwFlags = DDPF_FOURCC;
                yuy2.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
                ok = ok && dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, primary) == DD_OK &&
                     dd.create_surfaces(plat::dx::with_format(od, yuy2), 1, overlay) == DD_OK;
                DDBLTFX fx{};
                fx.dwSize = sizeof fx;
                for (int i = 0; ok && i < 8; ++i) {
                    RECTL bar = {LONG(100 * i), 0, LONG(100 * i + 100), LONG(cy)};
                    fx.dwFillColor = 0x0841u * uint32_t(i + 2);
                    ok = dd.blt(primary[0], &bar, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
                }
                RECTL window = {80, 60, 720, 540};
                fx.dwFillColor = kKey;
                ok = ok && dd.blt(primary[0], &window, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
                void* p = nullptr;
                if (ok && dd.lock(overlay[0], nullptr, DDLOCK_WAIT, &p) == DD_OK) {
                    for (uint32_t y = 0; y < 240; ++y)
                        for (uint32_t x = 0; x < 320; x += 2) {
                            uint8_t* q = static_cast<uint8_t*>(p) + y * overlay[0]->global.lPitch + 2 * x;
                            const uint8_t band = static_cast<uint8_t>(x / 40);
                            q[0] = q[2] = static_cast<uint8_t>(60 + y * 2 / 3);
                            q[1] = static_cast<uint8_t>(40 + 24 * band);
                            q[3] = static_cast<uint8_t>(220 - 24 * band);
                        }
                    ok = dd.unlock(overlay[0]) == DD_OK;
                }
                RECTL src = {0, 0, 320, 240}, dst = {100, 80, 580, 440};
                DDOVERLAYFX ofx{};
                ofx.dwSize = sizeof ofx;
                ofx.dckDestColorkey = {kKey, kKey};
                const HRESULT shown =
                    ok ? video.update_overlay(overlay[0], primary[0], &src, &dst, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, &ofx)
                       : DDERR_GENERIC;
                const HRESULT moved = shown == DD_OK ? video.set_overlay_position(overlay[0], primary[0], 200, 150) : shown;
                ok = ok && shown == DD_OK && moved == DD_OK;
                chip.drain();
                chip.sync_apertures();
                for (unsigned k = 0; ok && k < 2; ++k) {
                    const bool on = chip.stream(k, 16).has_value();
                    ok = on;
                    written = written && drvhost::write_png(ctx.out / kShown[k], cx, cy, chip.shown(k, cx, cy, kPitch, 16));
                    out << "  overlay on pipe IGA" << k + 1 << ": " << (on ? "shown" : "not shown") << "; " << kShown[k]
                        << "\n";
                }
                for (auto* s : overlay) dd.destroy_surface(s);
                for (auto* s : primary) dd.destroy_surface(s);
            }
            device.disable_surface();
        } else {
            out << "  overlay: enable failed\n";
        }
        device.disable_pdev();
        clean = plat::nt::pool_live_bytes(kTag) == 0 && plat::gdi::live_surfaces() == 0 && mp.mappings() == 0;
    }
    out << "  overlay scene taken down; leaks: " << (clean ? "none" : "some") << "\n";
    for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
    plat::gdi::clear_miniport(kDriver);
    return ok && written && clean && chip.faults().empty() ? 0 : 1;
}

// The clip's sub-picture as IA44 texels (colour index high, alpha low) over the whole picture: a
// half-transparent dark box over its lower part holding two rows of white blocky "words" with
// yellow outlines.
std::vector<uint8_t> ia44_subtitle() {
    constexpr uint32_t w = dxva_clip::kWidth, h = dxva_clip::kHeight;
    std::vector<uint8_t> t(w * h, 0);
    auto word = [](uint32_t x, uint32_t y) {
        const uint32_t row = y < 101 ? 0 : 1, top = 90 + 13 * row, in_word = x % 30;
        return x >= 16 && x < 144 && y >= top && y < top + 8 && in_word < 24 && in_word % 6 < 4;
    };
    for (uint32_t y = 84; y < 120; ++y)
        for (uint32_t x = 10; x < 150; ++x) {
            const bool edge = !word(x, y) && (word(x - 1, y) || word(x + 1, y) || word(x, y - 1) || word(x, y + 1));
            t[y * w + x] = word(x, y) ? 0x1F : edge ? 0x2F : 0x08;
        }
    return t;
}

bool load_subtitle(plat::dx::Video& video, plat::dx::Decoder* decoder) {
    std::array<DXVA_AYUVsample2, 16> palette{};
    palette[0] = {128, 128, 16, 0xFF};   // Cr, Cb, Y, alpha: black
    palette[1] = {128, 128, 235, 0xFF};  // white
    palette[2] = {146, 16, 210, 0xFF};   // yellow
    const std::vector<uint8_t> texels = ia44_subtitle();
    plat::dx::DxvaWriter load;
    load.palette(palette).bitmap(DXVA_IA44_SURFACE_BUFFER, texels, dxva_clip::kWidth, dxva_clip::kHeight, dxva_clip::kWidth);
    DXVA_BlendCombination b = plat::dx::blend_over_picture(dxva_clip::kWidth, dxva_clip::kHeight);
    b.GraphicSourceRect = b.PictureDestinationRect;
    plat::dx::DxvaWriter mix;
    mix.blend(b);
    return video.render(decoder, plat::dx::dxva_function(DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION), load.buffers()) == DD_OK &&
           video.render(decoder, plat::dx::dxva_function(DXVA_ALPHA_BLEND_COMBINATION_FUNCTION), mix.buffers()) == DD_OK;
}

// The shared DirectX VA clip on a 32-MB board at 800x600x16: the decoder takes host residuals as
// 8-bit blocks into its own "YUY2" outputs, and each picture, converted by the chip into an output
// frame with the sub-picture mixed in by the 3D engine, is shown through the overlay (decoded-<n>.png).
int run_decoded(drvhost::Context& ctx, const plat::gdi::DisplayDriver& driver) {
    plat::nt::reset();
    plat::gdi::reset();
    sim::bus().reset();
    sim::clock().reset();
    constexpr uint32_t cx = 800, cy = 600, kPitch = (cx * 2 + 127) / 128 * 128;
    sim::jorvak::ChipConfig cc;
    cc.video_memory = 32u << 20;
    sim::jorvak::MiniportConfig mc;
    mc.family_id = 0x7F03;
    mc.video_memory = cc.video_memory;
    mc.reserved_first = 16u << 20;  // the upper half holds the decoder's page blocks
    mc.outputs[0].devices = 1;
    mc.outputs[1].active = 0;
    for (auto& m : mc.modes) m.driver_flags |= 0x40000;
    sim::jorvak::Chip chip(sim::bus(), cc);
    sim::jorvak::Miniport mp(sim::bus(), chip, mc);
    plug(mp);
    std::ostream& out = ctx.report;
    bool ok = false, clean = false;
    {
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (device.enable_pdev(plat::gdi::make_mode(cx, cy, 16)) && device.enable_surface()) {
            {
                plat::dx::Runtime dd(device);
                ok = dd.get_info() && dd.enable() && dd.map_memory(true) != 0;
                struct Scanout {
                    sim::jorvak::Chip& chip;
                    unsigned macroblocks_decoded() { return chip.decoder().macroblocks(); }
                    // Pipe IGA1 at 16 bpp with its overlay stream (the surface's pitch is its aperture's).
                    sim::scanout::Layers scanout(uint32_t, sim::scanout::Format, uint32_t w, uint32_t h) {
                        chip.drain();
                        chip.sync_apertures();
                        sim::scanout::Layers layers;
                        layers.primary = chip.desktop(0, w, h, kPitch, 16);
                        if (auto o = chip.stream(0, 16)) layers.overlays.push_back(*o);
                        return layers;
                    }
                } scan{chip};
                auto configure = [&](plat::dx::Video& video, plat::dx::Decoder* decoder) {
                    DXVA_ConfigPictureDecode c = dxva_clip::host_residual_config(DXVA_QUERYORREPLYFUNCFLAG_DECODER_PROBE_QUERY);
                    c.bConfigSpatialResid8 = 1;
                    DXVA_ConfigPictureDecode reply{};
                    const bool taken = video.configure(decoder, c.dwFunction, &c, sizeof c, &reply, sizeof reply) == DD_OK;
                    out << "  decoding: 8-bit host residuals " << (taken ? "taken" : "refused") << "\n";
                    const bool subtitle = load_subtitle(video, decoder);
                    out << "  decoding: sub-picture " << (subtitle ? "loaded" : "refused") << "\n";
                    return taken && subtitle;
                };
                dxva_clip::Options opt;
                opt.index_bytes = sizeof(WORD);
                opt.name_at_end = opt.host_residual = opt.driver_format = opt.driver_buffers = true;
                opt.mode = &DXVA_ModeMPEG2_C;
                opt.connect_bytes = sizeof(GUID) + sizeof(WORD);  // the block without its padding
                const LONG x = LONG(cx - 2 * dxva_clip::kWidth) / 2, y = LONG(cy - 2 * dxva_clip::kHeight) / 2;
                ok = ok && dxva_clip::decode_clip(ctx, dd, scan, ok,
                                                  {cx, cy, {x, y, x + 2 * LONG(dxva_clip::kWidth), y + 2 * LONG(dxva_clip::kHeight)}},
                                                  configure, opt);
            }
            device.disable_surface();
        } else {
            out << "  decoding: enable failed\n";
        }
        device.disable_pdev();
        clean = plat::nt::pool_live_bytes(kTag) == 0 && plat::gdi::live_surfaces() == 0 && mp.mappings() == 0;
    }
    out << "  decoding scene taken down; leaks: " << (clean ? "none" : "some") << "\n";
    for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
    plat::gdi::clear_miniport(kDriver);
    return ok && clean && chip.faults().empty() ? 0 : 1;
}

int run_jorvak(drvhost::Context& ctx) {
    drvhost::Module module(ctx, "jorvak");
    if (!module.loaded()) return 1;
    plat::nt::reset();
    plat::gdi::reset();
    plat::gdi::DisplayDriver driver;
    if (!driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        ctx.report << "DrvEnableDriver refused\n";
        return 1;
    }
    ctx.report << "driver version 0x" << std::hex << driver.driver_version() << std::dec << ", " << driver.table_size()
               << " entry points\n";
    {
        sim::jorvak::Chip chip(sim::bus());
        sim::jorvak::Miniport mp(sim::bus(), chip);
        plug(mp);
        auto get_modes = reinterpret_cast<PFN_DrvGetModes>(driver.entry(INDEX_DrvGetModes));
        ULONG cj = get_modes(kDriver, 0, nullptr);
        std::vector<DEVMODEW> dm(cj / sizeof(DEVMODEW));
        ULONG n = get_modes(kDriver, cj, dm.data()) / sizeof(DEVMODEW);
        std::ostringstream list;
        for (ULONG i = 0; i < n; ++i)
            list << " " << dm[i].dmPelsWidth << "x" << dm[i].dmPelsHeight << "x" << dm[i].dmBitsPerPel << "@"
                 << dm[i].dmDisplayFrequency;
        ctx.report << "modes:" << list.str() << "\n";
        plat::gdi::clear_miniport(kDriver);
    }
    int status = 0;
    for (Depth d : {Depth{640, 480, 8}, Depth{800, 600, 16}, Depth{1024, 768, 32}}) status |= run_depth(ctx, driver, d);
    status |= run_two_views(ctx, driver);
    status |= run_ddraw(ctx, driver);
    status |= run_overlay(ctx, driver);
    status |= run_decoded(ctx, driver);
    return status;
}

}  // namespace

DRVHOST_SCENARIO("jorvak",
                 "display driver: modes, mode set, FIFO drawing, lines and text, gamma ramps, pointer, full-screen switch at each depth, Direct3D, two views, DirectDraw flips, overlay on both pipes, a decoded clip",
                 run_jorvak,
                 {
                  {"frame-8.png", "the screen at 8 bpp after the scene was drawn"},
                  {"frame-16.png", "the screen at 16 bpp after the scene was drawn"},
                  {"frame-32.png", "the screen at 32 bpp after the scene was drawn"},
                  {"frame-16-gamma.png", "the 16 bpp screen as the pipes show it through a brightening gamma ramp"},
                  {"frame-32-gamma.png", "the 32 bpp screen as the pipes show it through a brightening gamma ramp"},
                  {"pointer.png", "the 32 bpp screen with the hardware pointer, an arrow, at its centre"},
                  {"d3d-16.png", "Direct3D at 16 bpp: night sky with stars over a green ground strip fading into the dusk's haze, three triangles cutting through each other in depth, a line frame, a wire star, two translucent panes and, at the lower right, a receding panel drawn trilinearly from a compressed mip chain"},
                  {"d3d-32.png", "the same scene at 32 bpp"},
                  {"frame-16-view1.png", "the first of two views (one per display pipe) at 16 bpp: one mark at the bottom left"},
                  {"frame-16-view2.png", "the second view at 16 bpp: the scene in other colours, two marks at the bottom left"},
                  {"ddraw-0.png", "DirectDraw's first flipped frame: blue sky, grey bars, a yellow ring at the left"},
                  {"ddraw-1.png", "the second frame: red sky, the bars further right, the ring in the middle"},
                  {"ddraw-2.png", "the third frame: green sky, the ring at the right"},
                  {"shown-view1.png", "what pipe IGA1 shows at 16 bpp: grey bars, a magenta key window and, inside it, a YUY2 overlay of colour bands scaled 1.5 times"},
                  {"shown-view2.png", "what pipe IGA2 shows: the same overlay over the same desktop"},
                  {"decoded-0.png", "the DirectX VA clip's intra picture, soft tiles, on the overlay at twice its size over a dark desktop, a half-transparent box of white blocky words with yellow outlines over its lower part"},
                  {"decoded-1.png", "the first predicted picture: the tiles inside the border moved right and down, the same words over them"},
                  {"decoded-2.png", "the second predicted picture: moved again, right and up"},
                  {"decoded-3.png", "the bidirectional picture between them"}});
