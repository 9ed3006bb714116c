// gastrel: the display driver enables a device on a simulated chip, lists the modes, sets one, runs
// the command processor, switches away and back and takes it all down; then it draws a test scene
// (fills, patterns, copies, a keyed copy, a paint, lines and paths, a filled star, text, a gradient,
// a stretch and a blend) at 8, 16, 24 and 32 bpp and on a portrait desktop,
// and writes the screen as the chip holds it, and the screen under the hardware pointer as the
// chip's cursor shows it. Last, DirectDraw: a flip chain drawn by blits (fills, keyed sprites, a
// stretch) is flipped four times and each frame the display shows is written, then a YUY2 overlay
// is shown over the last one. Then Direct3D: a lit, textured, Z-buffered scene at 16 and 32 bpp.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "display.h"
#include "gastrel_d3d.h"
#include "gastrel_video.h"
#include "frame.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/scanout.h"
#include "sim/gastrel/chip.h"
#include "sim/gastrel/miniport.h"

namespace {

// An arbitrary value that serves as the driver handle. Rig plugs the miniport in under it, and the
// mode query, the devices and the Direct3D and video runs are handed the same value, so they must
// keep sharing this constant.
const HANDLE kDriver = reinterpret_cast<HANDLE>(0x6A57);

// The chip and its miniport plugged into the engine for one run.
struct Rig {
    // The config is passed to the miniport here, so settings such as the rotation have to be in it
    // before the Rig is built. Each run declares its Rig before the driver and the device, so the
    // chip outlives both.
    explicit Rig(sim::gastrel::MiniportConfig config = {}) : mp(sim::bus(), chip, config) {
        drvhost::plug_miniport(kDriver, mp);
    }
    // The handle is unplugged in the destructor body, before the members are destroyed, so the
    // engine can't reach a miniport that is already gone.
    ~Rig() { plat::gdi::clear_miniport(kDriver); }
    // Declared before mp because members are initialised in declaration order and mp is built on
    // this chip. Destruction runs the other way, so the miniport goes first.
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::Miniport mp;
};

// One report line on the state of ring c. Printing it after each mode switch shows whether the
// chip is still fetching or has dropped to register mode.
std::string ring(const sim::gastrel::Chip& chip, unsigned c) {
    std::ostringstream s;
    s << "ring " << c << ": read " << chip.read_ptr(c) << ", packets " << chip.packets(c).size() << ", stamp " << chip.stamp(c)
      << (chip.bus_master(c) ? ", fetching" : ", register mode");
    return s.str();
}

// A user-mode client of the queue server, through the escapes: it registers, attaches to a window
// the driver tracks, writes a list that paints a band of the desktop into its block of the DMA
// buffer, submits it (the driver replays it over the window's visible parts), waits for the engine
// and goes.
std::string client_list(plat::gdi::DisplayDevice& device, Rig& rig) {
    // Sends whole 32-bit words through an escape and returns a success flag with the reply as
    // words. cbOut should be a multiple of 4, and the reply has cbOut / 4 words even when the
    // escape is refused, so callers can index it before they test the flag.
    auto call = [&](ULONG iEsc, std::vector<ULONG> in, ULONG cbOut) {
        std::vector<uint8_t> bytes(in.size() * 4);
        // The wait for the engine sends no words at all, and data() of an empty vector may be
        // null, so the copy is skipped then.
        if (!in.empty()) std::memcpy(bytes.data(), in.data(), bytes.size());
        auto r = device.escape(iEsc, bytes, cbOut);
        std::vector<ULONG> words(cbOut / 4);
        if (!words.empty()) std::memcpy(words.data(), r.out.data(), words.size() * 4);
        return std::pair{r.result == 0x7FFFFFFF, words};
    };
    // Reads one pixel straight from the chip's memory. It assumes 4 bytes a pixel: m[5] is the
    // byte offset of the screen and m[6] its line length in pixels. A read that doesn't return
    // exactly 4 bytes gives 0.
    auto pixel_at = [&](ULONG x, ULONG y) {
        const auto& m = rig.mp.last_mode_set();
        std::vector<uint8_t> px = rig.chip.read_surface(m[5] + (y * m[6] + x) * 4, 4, 1, 1, 4);
        uint32_t v = 0;
        if (px.size() == 4) std::memcpy(&v, px.data(), 4);
        return v;
    };
    std::ostringstream s;
    auto [registered, client] = call(0xF004, {0}, 4);
    std::vector<ULONG> b(16, 0);
    // The block is 16 words long and its first word holds its own size, 64 bytes. Word 5 asks for
    // 28 bytes, which is exactly the seven dwords of cmds below, so a longer list needs a larger
    // request here.
    b[0] = 64, b[2] = client[0], b[5] = 28;
    auto [allocated, list] = call(0xF001, b, 64);
    s << "queue-server client: " << (registered ? "registered" : "refused") << ", list of " << list[5] << " bytes "
      << (allocated ? "granted" : "refused");
    if (!registered || !allocated) return s.str();
    const HWND hwnd = reinterpret_cast<HWND>(0x51);
    // The two visible parts leave a gap from x = 80 to x = 120. The paint below spans x 16 to 216
    // and y 16 to 56, so of the pixels read back, (40, 30) and (150, 30) lie in visible parts and
    // (100, 30) lies in the gap, where the paint should not appear.
    plat::gdi::window_create(hwnd, {0, 0, 300, 100}, {{16, 16, 80, 56}, {120, 16, 216, 40}});
    // These are bytes, not words: the window handle 0x51 with its low byte first. The attach call
    // that follows names the same window.
    device.escape(0x1102, {0x51, 0, 0, 0}, 0);
    bool attached = call(0xF00B, {32, 0, client[0], 0x51, 0, 0, 0, 0}, 32).first;
    s << (attached ? ", attached to a window" : ", no window");
    // A solid paint of 200 x 40 pixels at (16, 16) of the 32 bpp primary where the mode set put it.
    const auto& mode = rig.mp.last_mode_set();
    // The destination word packs the offset in units of 32 bytes and the line length in units of 8
    // pixels, so a line of 1024 pixels would go in as 128. Both must divide evenly or the paint
    // lands elsewhere.
    const ULONG cmds[] = {0xC0049A00, 0x00F006D2, mode[5] / 32 | (mode[6] / 8) << 21, 0x00C08040, 16 << 16 | 16, 200 << 16 | 40, 0x80000000};
    // list[9] is the address of the granted block as the chip sees it. Taking off the chip's base
    // for the buffer gives the offset into the host's view, where the commands can be written.
    std::memcpy(rig.mp.indirect_buffer() + (list[9] - rig.mp.config().indirect_chip_address), cmds, sizeof cmds);
    // The same block is reused for the submission: the size in b[0] and the client in b[2] stay as
    // they were, b[3] names the granted list, and b[5] now gives the bytes really written.
    b[1] = 0x1000, b[3] = list[4], b[5] = sizeof cmds;
    auto [submitted, sent] = call(0xF005, b, 64);
    // The wait has to come before the pixels are read, because pixel_at looks at memory directly
    // and would miss drawing still queued.
    bool synced = call(0xF009, {}, 0).first;
    bool gone = call(0xF007, {client[0]}, 0).first;
    s << ", " << sent[5] << " dwords " << (submitted ? "submitted" : "refused") << (synced ? " and run" : "") << ", indirect buffers run "
      << rig.chip.indirect_buffers_run(0) << ", pixels (40, 30) 0x" << std::hex << pixel_at(40, 30) << ", (100, 30) 0x"
      << pixel_at(100, 30) << ", (150, 30) 0x" << pixel_at(150, 30) << std::dec << (gone ? ", unregistered" : ", still registered");
    plat::gdi::window_destroy(hwnd);
    return s.str();
}

// Returns 0 only if nothing leaked, both mode switches succeeded and the chip recorded no fault.
// What the queue-server client achieved goes into the report but does not change the result.
int run_lifecycle(drvhost::Context& ctx, const drvhost::Module& module) {
    Rig rig;
    std::ostream& out = ctx.report;
    plat::gdi::DisplayDriver driver;
    if (!driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        out << "DrvEnableDriver refused\n";
        return 1;
    }
    out << "driver version 0x" << std::hex << driver.driver_version() << std::dec << ", " << driver.table_size() << " entry points\n";
    // Taken after the driver is enabled, so allocations made while enabling it don't count as
    // leaks. The count at the end must use the same tag.
    size_t baseline = plat::nt::pool_live_bytes(0x4C454B44);
    auto get_modes = reinterpret_cast<PFN_DrvGetModes>(driver.entry(INDEX_DrvGetModes));
    // The first call, with no buffer, returns the bytes needed; the second fills them in. Dividing
    // by sizeof(DEVMODEW) relies on no extra driver data following each entry.
    ULONG cj = get_modes(kDriver, 0, nullptr);
    std::vector<DEVMODEW> dm(cj / sizeof(DEVMODEW));
    ULONG written = get_modes(kDriver, cj, dm.data()) / sizeof(DEVMODEW);
    out << "modes:";
    for (ULONG i = 0; i < written; ++i) out << " " << dm[i].dmPelsWidth << "x" << dm[i].dmPelsHeight << "x" << dm[i].dmBitsPerPel;
    out << "\n";
    bool switched = false;
    {
        // The device lives in this inner scope so that it is gone before the leak check below
        // looks at the pool, the surfaces and the mappings.
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (!device.enable_pdev(plat::gdi::make_mode(1024, 768, 32)) || !device.enable_surface()) {
            out << "enable failed\n" << plat::nt::debug_output();
            return 1;
        }
        // In this array, 1 and 2 are the width and height the chip was set to, 3 is the depth, 5
        // the byte offset of the screen in video memory and 6 its line length in pixels.
        const auto& m = rig.mp.last_mode_set();
        out << "mode set: " << m[1] << "x" << m[2] << "x" << m[3] << ", microcode loads " << rig.chip.microcode_loads(0)
            << ", engine resets " << rig.chip.engine_resets() << "\n";
        device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
        out << ring(rig.chip, 0) << "\n" << ring(rig.chip, 1) << "\n";
        out << client_list(device, rig) << "\n";
        bool away = device.assert_mode(false);
        out << "switched away: " << (away ? "yes" : "no") << ", " << ring(rig.chip, 0) << "\n";
        bool back = device.assert_mode(true);
        out << "switched back: " << (back ? "yes" : "no") << ", " << ring(rig.chip, 0) << "\n";
        switched = away && back;
        // The surface goes before the PDEV it was enabled on, the reverse of the order above.
        device.disable_surface();
        device.disable_pdev();
    }
    size_t left = plat::nt::pool_live_bytes(0x4C454B44) - baseline;
    // Pool bytes are only one part of the test: a live surface, a mapping or a held ring also
    // counts as a leak. The report can therefore read "0 bytes" and the run still fail.
    bool clean = left == 0 && plat::gdi::live_surfaces() == 0 && !rig.mp.registers_mapped(0) && !rig.mp.video_memory_mapped() &&
                 !rig.mp.ring_held(0) && !rig.mp.ring_held(1);
    out << "disabled; leaks: " << (clean ? "none" : std::to_string(left) + " bytes") << "\n";
    return clean && switched && rig.chip.faults().empty() ? 0 : 1;
}

// Packs 8-bit components into the pixel value of the given depth. For (230, 180, 40) the result is
// 7 << 5 | 5 << 2 | 0 = 244 at 8 bpp and 28 << 11 | 45 << 5 | 5 = 0xE5A5 at 16 bpp. Components
// above 255 would spill into their neighbours, and the 8 bpp index is right only with the palette
// run_scene loads.
ULONG colour(ULONG bpp, ULONG r, ULONG g, ULONG b) {
    if (bpp == 8) return (r >> 5) << 5 | (g >> 5) << 2 | (b >> 6);  // the scene's 3-3-2 palette
    if (bpp == 16) return (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    return r << 16 | g << 8 | b;
}

// Lines, a polyline and a closed figure, a filled star, text on an opaque band, a gradient, a
// stretch and a blend, each through its entry point.
void draw_strokes(plat::gdi::DisplayDevice& device, ULONG bpp, LONG cx, LONG cy) {
    SURFOBJ* screen = device.screen();
    plat::gdi::Brush ink = plat::gdi::Brush::solid(colour(bpp, 120, 255, 160)), gold = plat::gdi::Brush::solid(colour(bpp, 230, 180, 40));
    LINEATTRS la{};
    for (LONG i = 0; i < 12; ++i) {
        LONG x2 = 30 + 20 * i, y2 = cy - 20 - 7 * i;
        RECTL bounds = {20, std::min(cy - 140, y2), x2 + 1, cy - 19};
        device.call<PFN_DrvLineTo>(INDEX_DrvLineTo, screen, static_cast<CLIPOBJ*>(nullptr), ink.get(), LONG{20}, cy - 20, x2, y2 - 60,
                                   &bounds, MIX{0x0D0D});
    }
    plat::gdi::Path zigzag;
    // Path coordinates are 28.4 fixed point, 16 units to a pixel, hence the factor of 16. An added
    // 8 is half a pixel: 16 * 300 + 8 is x = 300.5.
    zigzag.move_to(16 * 300, 16 * (cy - 150));
    for (LONG i = 1; i <= 16; ++i) zigzag.line_to(16 * (300 + 12 * i), 16 * (cy - 150 + (i % 2 ? 40 : 0)));
    plat::gdi::Path frame;
    frame.move_to(16 * 300 + 8, 16 * (cy - 90)).line_to(16 * 500, 16 * (cy - 100)).line_to(16 * 470, 16 * (cy - 30)).line_to(16 * 320, 16 * (cy - 40)).close();
    for (plat::gdi::Path* p : {&zigzag, &frame})
        device.call<PFN_DrvStrokePath>(INDEX_DrvStrokePath, screen, p->get(), static_cast<CLIPOBJ*>(nullptr), static_cast<XFORMOBJ*>(nullptr),
                                       ink.get(), static_cast<POINTL*>(nullptr), &la, MIX{0x0D0D});
    plat::gdi::Path star;
    LONG sx = cx - 200, sy = 200;
    // The points visit every second corner of the star, so its edges cross. Winding mode fills the
    // pentagon in the middle, which the outline circles twice; alternate mode would leave it
    // empty.
    star.move_to(16 * (sx + 60) + 8, 16 * sy + 8).line_to(16 * (sx + 95) + 8, 16 * (sy + 110) + 8)
        .line_to(16 * sx + 8, 16 * (sy + 40) + 8).line_to(16 * (sx + 120) + 8, 16 * (sy + 40) + 8)
        .line_to(16 * (sx + 25) + 8, 16 * (sy + 110) + 8).line_to(16 * (sx + 60) + 8, 16 * sy + 8).close();
    device.call<PFN_DrvFillPath>(INDEX_DrvFillPath, screen, star.get(), static_cast<CLIPOBJ*>(nullptr), gold.get(),
                                 static_cast<POINTL*>(nullptr), MIX{0x0D0D}, FLONG{FP_WINDINGMODE});

    // Text on an opaque band: a made-up font of 8 x 12 glyphs.
    plat::gdi::Text t;
    for (LONG i = 0; i < 24; ++i) {
        std::vector<BYTE> rows(12);
        // Rows 0 and 11 stay blank. Rows 1, 10 and one of 5 to 7 are full bars, the others show
        // two uprights, and odd glyphs get a centre stem as well.
        for (LONG r = 1; r < 11; ++r) rows[size_t(r)] = BYTE((r == 1 || r == 10 || r == 5 + i % 3) ? 0x7E : 0x42 | (i & 1 ? 0x18 : 0));
        // Only 12 handles serve 24 glyphs. The shape depends on i % 3 and i & 1, so it repeats
        // every 6, and since 12 is a multiple of 6 each handle stands for one shape. A driver that
        // caches glyphs by handle depends on that, so keep it when changing either formula.
        t.glyph(HGLYPH(0x41 + i % 12), {30 + 10 * i, cy / 2 + 150}, {8, 12}, rows, {0, -10});
    }
    t.all_at_once(true);
    RECTL band = {20, cy / 2 + 136, 280, cy / 2 + 156};
    plat::gdi::Brush white = plat::gdi::Brush::solid(colour(bpp, 255, 255, 255)), navy = plat::gdi::Brush::solid(colour(bpp, 0, 0, 90));
    device.call<PFN_DrvTextOut>(INDEX_DrvTextOut, screen, t.get(), t.font(), static_cast<CLIPOBJ*>(nullptr), static_cast<RECTL*>(nullptr),
                                &band, white.get(), navy.get(), static_cast<POINTL*>(nullptr), MIX{0x0D0D});
    device.destroy_font(t.font());

    // A gradient from red to blue, the bands at the top left stretched twice over and blended at half.
    TRIVERTEX v[2] = {{cx - 260, cy - 130, 0xFF00, 0x2000, 0, 0}, {cx - 20, cy - 90, 0x1000, 0x4000, 0xFF00, 0}};
    GRADIENT_RECT gr = {0, 1};
    RECTL extents = {cx - 260, cy - 130, cx - 20, cy - 90};
    device.call<PFN_DrvGradientFill>(INDEX_DrvGradientFill, screen, static_cast<CLIPOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr), v,
                                     ULONG{2}, static_cast<PVOID>(&gr), ULONG{1}, &extents, static_cast<POINTL*>(nullptr),
                                     ULONG{GRADIENT_FILL_RECT_H});
    // The source is 80 x 30 and the target 160 x 60, a factor of two each way. Both are on the
    // screen surface, so the rectangles are kept apart.
    RECTL to = {cx - 260, cy - 80, cx - 100, cy - 20}, from = {20, 20, 100, 50};
    device.call<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt, screen, screen, static_cast<SURFOBJ*>(nullptr), static_cast<CLIPOBJ*>(nullptr),
                                   static_cast<XLATEOBJ*>(nullptr), static_cast<COLORADJUSTMENT*>(nullptr), static_cast<POINTL*>(nullptr),
                                   &to, &from, static_cast<POINTL*>(nullptr), ULONG{COLORONCOLOR});
    BLENDOBJ half{};
    // 0x80 out of 255 is about half. The rest of the structure stays zero, which means source-over
    // without per-pixel alpha. Both rectangles below are 70 x 60, so this blends without
    // stretching.
    half.BlendFunction.SourceConstantAlpha = 0x80;
    RECTL over = {cx - 90, cy - 80, cx - 20, cy - 20}, under = {40, 60, 110, 120};
    device.call<PFN_DrvAlphaBlend>(INDEX_DrvAlphaBlend, screen, screen, static_cast<CLIPOBJ*>(nullptr), static_cast<XLATEOBJ*>(nullptr),
                                   &over, &under, &half);
}

// Bands, a checkered pattern, copies of the drawing, a keyed copy, a painted strip and a device
// bitmap round trip.
void draw_scene(plat::gdi::DisplayDevice& device, ULONG bpp, LONG cx, LONG cy) {
    SURFOBJ* screen = device.screen();
    // No mask is passed, so both halves of the ROP4 hold the same ROP3: 0xF0F0 paints the brush,
    // 0xCCCC copies the source and 0x5555 inverts the target. The latter needs neither source nor
    // brush.
    auto blt = [&](SURFOBJ* trg, SURFOBJ* src, CLIPOBJ* pco, RECTL rcl, POINTL* at, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4) {
        device.call<PFN_DrvBitBlt>(INDEX_DrvBitBlt, trg, src, static_cast<SURFOBJ*>(nullptr), pco, static_cast<XLATEOBJ*>(nullptr),
                                   &rcl, at, static_cast<POINTL*>(nullptr), pbo, org, rop4);
    };
    plat::gdi::Brush back = plat::gdi::Brush::solid(colour(bpp, 24, 40, 72));
    blt(screen, nullptr, nullptr, {0, 0, cx, cy}, nullptr, back.get(), nullptr, 0xF0F0);
    // Each band is 36 pixels wide in a step of 40, leaving 4 pixels of background between them for
    // the keyed copy to drop. The components stay within 0 to 255: the last band is (45, 215,
    // 210).
    for (LONG i = 0; i < 8; ++i) {
        plat::gdi::Brush b = plat::gdi::Brush::solid(colour(bpp, 255 - 30 * ULONG(i), 40 + 25 * ULONG(i), 30 * ULONG(i)));
        blt(screen, nullptr, nullptr, {20 + 40 * i, 20, 56 + 40 * i, cy / 2}, nullptr, b.get(), nullptr, 0xF0F0);
    }
    plat::gdi::Bitmap checks(8, 8, BMF_1BPP);
    // Four rows with the left half set, then four with the right half set, give checks of 4 x 4
    // pixels. Clear bits take the first table entry, near white, and set bits the second, red.
    for (LONG y = 0; y < 8; ++y) *checks.row(y) = y < 4 ? 0xF0 : 0x0F;
    plat::gdi::Xlate x = plat::gdi::Xlate::table({colour(bpp, 250, 250, 250), colour(bpp, 200, 30, 30)});
    plat::gdi::Brush pattern = plat::gdi::Brush::pattern(screen, checks.so(), x.get());
    // Four rectangles that don't overlap form a hollow frame: top, left, right and bottom. The
    // fill below covers the whole desktop, so only this clip confines the pattern.
    plat::gdi::Clip ring = plat::gdi::Clip::complex({{cx / 2, 30, cx - 30, 60}, {cx / 2, 60, cx / 2 + 30, 150},
                                                     {cx - 60, 60, cx - 30, 150}, {cx / 2, 150, cx - 30, 180}});
    blt(screen, nullptr, ring.get(), {0, 0, cx, cy}, nullptr, pattern.get(), nullptr, 0xF0F0);
    POINTL at = {20, 20};
    blt(screen, screen, nullptr, {cx / 2, cy / 2, cx / 2 + 200, cy / 2 + 120}, &at, nullptr, nullptr, 0xCCCC);
    blt(screen, nullptr, nullptr, {cx / 2 + 20, cy / 2 + 20, cx / 2 + 180, cy / 2 + 100}, nullptr, nullptr, nullptr, 0x5555);
    // A keyed copy: the bands at the top left land beside the pattern, the background colour left out
    // so that what lies under them shows; then a painted strip inverted with the XOR pen.
    RECTL keyDst = {cx / 2, cy / 2 + 130, cx / 2 + 160, cy / 2 + 230}, keySrc = {10, 10, 170, 110};
    // The key must be exactly the pixel value of the background fill at this depth, so the colour
    // here and the one in `back` have to change together. The source starts 10 pixels outside the
    // bands to take in some of that background.
    device.call<PFN_DrvTransparentBlt>(INDEX_DrvTransparentBlt, screen, screen, static_cast<CLIPOBJ*>(nullptr),
                                       static_cast<XLATEOBJ*>(nullptr), &keyDst, &keySrc, colour(bpp, 24, 40, 72), ULONG{0});
    plat::gdi::Clip strip = plat::gdi::Clip::rect({20, cy / 2 + 10, cx / 2 - 20, cy / 2 + 30});
    plat::gdi::Brush gold = plat::gdi::Brush::solid(colour(bpp, 230, 180, 40));
    // DrvPaint has no target rectangle, so the clip alone says what is painted. 0x0707 is the XOR
    // pen for both foreground and background.
    device.call<PFN_DrvPaint>(INDEX_DrvPaint, screen, strip.get(), gold.get(), static_cast<POINTL*>(nullptr), MIX{0x0707});
    // A device bitmap: drawn by the chip, then copied back onto the screen.
    HBITMAP hbm = device.call<PFN_DrvCreateDeviceBitmap>(INDEX_DrvCreateDeviceBitmap, device.dhpdev(), SIZEL{96, 64},
                                                         screen->iBitmapFormat);
    if (!hbm) return;
    SURFOBJ* dfb = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    POINTL zero = {0, 0};
    blt(dfb, screen, nullptr, {0, 0, 96, 64}, &at, nullptr, nullptr, 0xCCCC);
    blt(screen, dfb, nullptr, {30, cy - 100, 126, cy - 36}, &zero, nullptr, nullptr, 0xCCCC);
    // The driver's part goes first, as its handle is read from the still locked SURFOBJ; then the
    // surface is unlocked, and only then deleted.
    device.call<PFN_DrvDeleteDeviceBitmap>(INDEX_DrvDeleteDeviceBitmap, dfb->dhsurf);
    EngUnlockSurface(dfb);
    EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
}

// The screen as RGB; a portrait block is turned back to the desktop the engine drew.
std::vector<uint8_t> frame(Rig& rig, ULONG cx, ULONG cy, ULONG bpp, bool portrait) {
    const auto& mode = rig.mp.last_mode_set();
    ULONG cj = bpp / 8;
    std::vector<uint8_t> px = rig.chip.read_surface(mode[5], mode[6] * cj, mode[1], mode[2], cj), rgb;
    for (ULONG y = 0; y < cy; ++y)
        for (ULONG x = 0; x < cx; ++x) {
            // read_surface is given the line length but its result is indexed by the visible
            // width, without padding. In portrait, desktop x runs down the chip's rows and y runs
            // from right to left: with a chip width of 1024, desktop (10, 3) is row 10, column
            // 1020.
            size_t at = portrait ? (size_t{x} * mode[1] + (mode[1] - 1 - y)) * cj : (size_t{y} * mode[1] + x) * cj;
            uint32_t v = 0;
            std::memcpy(&v, &px[at], cj);
            uint8_t r, g, b;
            if (bpp == 8) {
                uint32_t e = rig.mp.palette()[v];
                r = uint8_t(e), g = uint8_t(e >> 8), b = uint8_t(e >> 16);
            } else if (bpp == 16) {
                // The components are shifted up with their low bits left zero, so full white at 16
                // bpp comes out as (248, 252, 248).
                r = uint8_t((v >> 11) << 3), g = uint8_t(((v >> 5) & 0x3F) << 2), b = uint8_t((v & 0x1F) << 3);
            } else {
                r = uint8_t(v >> 16), g = uint8_t(v >> 8), b = uint8_t(v);
            }
            rgb.insert(rgb.end(), {r, g, b});
        }
    return rgb;
}

// An arrow as a monochrome shape: white inside a black edge, the rest showing the screen.
ULONG set_arrow(plat::gdi::DisplayDevice& device, LONG x, LONG y) {
    plat::gdi::Bitmap arrow(32, 64, BMF_1BPP);
    for (LONG r = 0; r < 32; ++r)
        for (LONG c = 0; c < 32; ++c) {
            // Row r covers columns 0 to r / 2. In row 10, columns 0 and 5 are edge and 1 to 4 are
            // white; row 23 is all edge and closes the arrow.
            bool inside = c <= r / 2 && r < 24, edge = inside && (c == 0 || c == r / 2 || r == 23);
            BYTE bit = BYTE(0x80 >> (c % 8));
            if (!inside) arrow.row(r)[c / 8] |= bit;
            else if (!edge) arrow.row(32 + r)[c / 8] |= bit;
        }
    return device.call<PFN_DrvSetPointerShape>(INDEX_DrvSetPointerShape, device.screen(), arrow.so(), static_cast<SURFOBJ*>(nullptr),
                                               static_cast<XLATEOBJ*>(nullptr), LONG{0}, LONG{0}, x, y, static_cast<RECTL*>(nullptr),
                                               FLONG{0});
}

// The 64 x 64 patch of the screen `rgb` (cx wide) at the first controller's cursor, with the cursor
// laid over it as the chip shows it.
bool write_pointer(const std::filesystem::path& file, sim::gastrel::Chip& chip, const std::vector<uint8_t>& rgb, ULONG cx, ULONG cy) {
    sim::gastrel::Cursor c = chip.cursor(0, sim::gastrel::kCursorMono);
    std::vector<uint32_t> image = chip.cursor_image(0, sim::gastrel::kCursorMono);
    if (!c.on) return false;
    std::vector<uint8_t> patch;
    for (LONG r = 0; r < 64; ++r)
        for (LONG k = 0; k < 64; ++k) {
            LONG x = c.x + k, y = c.y + r;
            bool on_screen = x < LONG(cx) && y < LONG(cy);
            // Beyond the right or bottom edge there is no screen pixel to show through, so the
            // cursor is laid over black there.
            const uint8_t* s = on_screen ? &rgb[(size_t(y) * cx + size_t(x)) * 3] : nullptr;
            uint32_t v = image[size_t(r) * 64 + size_t(k)];
            for (int i = 0; i < 3; ++i) {
                uint8_t under = s ? s[i] : 0;
                uint8_t shown = uint8_t(v >> (16 - 8 * i));
                // A value of 0 means see-through, so opaque black has to arrive as a non-zero
                // value. The inverting value complements the screen; others carry red, green and
                // blue from bit 16 down.
                patch.push_back(v == 0 ? under : v == sim::gastrel::kCursorInverted ? uint8_t(~under) : shown);
            }
        }
    return drvhost::write_png(file, 64, 64, patch);
}

// Returns 0 only if the pictures were written, the chip recorded no fault and it drew at least one
// rectangle, so a driver that leaves all the drawing to the engine fails.
int run_scene(drvhost::Context& ctx, const drvhost::Module& module, ULONG w, ULONG h, ULONG bpp, ULONG hz, bool portrait) {
    sim::gastrel::MiniportConfig config;
    if (portrait) config.rotation = 1;
    Rig rig(config);
    std::ostream& out = ctx.report;
    plat::gdi::DisplayDriver driver;
    if (!driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) return 1;
    plat::gdi::DisplayDevice device(driver, kDriver);
    if (!device.enable_pdev(plat::gdi::make_mode(w, h, bpp, hz)) || !device.enable_surface()) {
        out << "scene: enable failed\n" << plat::nt::debug_output();
        return 1;
    }
    if (bpp == 8) {
        HPALETTE hpal = device.devinfo().hpalDefault;
        std::vector<ULONG> cube(256);
        // Matches the 3-3-2 index made by colour(), with red in the low byte. Index 244 has red 7,
        // green 5 and blue 0, giving (255, 182, 0).
        for (ULONG i = 0; i < 256; ++i) cube[i] = ((i >> 5) * 255 / 7) | (((i >> 2) & 7) * 255 / 7) << 8 | ((i & 3) * 255 / 3) << 16;
        plat::gdi::palette_set(hpal, 0, cube);
        device.call<PFN_DrvSetPalette>(INDEX_DrvSetPalette, device.dhpdev(), plat::gdi::palobj(hpal), FLONG{0}, ULONG{0}, ULONG{256});
    }
    // Read back from the device instead of using w and h, because on a portrait desktop the two
    // sides differ from the mode asked for.
    ULONG cx = device.mode().dmPelsWidth, cy = device.mode().dmPelsHeight;  // the desktop the engine draws
    // The list of engine calls keeps growing, so the report subtracts this starting size. At 32
    // bpp the difference also takes in calls made while setting the pointer.
    size_t engine = plat::gdi::engine_calls().size();
    draw_scene(device, bpp, LONG(cx), LONG(cy));
    draw_strokes(device, bpp, LONG(cx), LONG(cy));
    // The picture is read directly from video memory, so queued drawing has to finish first.
    device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
    std::string name = portrait ? "frame-portrait.png" : "frame-" + std::to_string(bpp) + ".png";
    std::vector<uint8_t> rgb = frame(rig, cx, cy, bpp, portrait);
    bool written = drvhost::write_png(ctx.out / name, cx, cy, rgb);
    if (bpp == 32 && !portrait) {
        // Only SPS_ACCEPT_NOEXCLUDE counts as a hardware pointer. The frame was read before the
        // pointer was set, and write_pointer lays the cursor over that copy.
        bool shown = set_arrow(device, LONG(cx / 2) - 20, LONG(cy / 2) - 20) == SPS_ACCEPT_NOEXCLUDE &&
                     write_pointer(ctx.out / "pointer.png", rig.chip, rgb, cx, cy);
        out << "pointer: " << (shown ? "hardware cursor, pointer.png" : "not shown") << "\n";
        written = written && shown;
    }
    out << "scene at " << cx << "x" << cy << "x" << bpp << (portrait ? " (portrait)" : "") << ": " << rig.chip.rectangles_drawn()
        << " rectangles drawn by the chip, " << plat::gdi::engine_calls().size() - engine << " engine calls; "
        << (written ? name : "no frame written") << "\n";
    for (const std::string& f : rig.chip.faults()) out << "  chip: " << f << "\n";
    device.disable_surface();
    device.disable_pdev();
    return written && rig.chip.faults().empty() && rig.chip.rectangles_drawn() > 0 ? 0 : 1;
}

// Fills the structure for both uses: a colour fill takes dwFillColor and a DDBLT_ROP blit takes
// dwROP, here a plain source copy. The flags of the blit decide which one counts.
DDBLTFX fx_of(DWORD colour) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    fx.dwROP = 0x00CC0020;
    return fx;
}

// A YUY2 overlay of colour bars written through its lock, shown twice its size over the desktop's
// lower left, and the frame the display then shows.
bool show_overlay(drvhost::Context& ctx, plat::dx::Runtime& dd, Rig& rig, uint32_t pitch) {
    std::ostream& out = ctx.report;
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY, 160, 120);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
    d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    d.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2');
    std::vector<plat::dx::Surface*> ov;
    if (dd.create_surfaces(d, 1, ov) != DD_OK) {
        out << "overlay: not created\n";
        return false;
    }
    // The runtime reaches video memory where the process sees it: here, the chip's memory itself.
    dd.set_process_view(reinterpret_cast<FLATPTR>(rig.chip.video_memory().data()));
    void* p = nullptr;
    bool ok = dd.lock(ov[0], nullptr, DDLOCK_WAIT, &p) == DD_OK;
    static const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                        {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};
    for (LONG y = 0; ok && y < 120; ++y)
        for (LONG x = 0; x < 160; x += 2) {
            const uint8_t* b = kBars[x / 20];
            // YUY2 stores two pixels in four bytes, Y0 U Y1 V, hence the step of 2 in x. The bars
            // are 20 pixels wide, an even number, so no pair straddles two. In every other group
            // of 16 lines the second luma is lowered by 16; the smallest in the table is 16, so it
            // can't go below 0.
            const uint8_t px[4] = {b[0], b[1], uint8_t(b[0] - (y & 16)), b[2]};
            std::memcpy(static_cast<uint8_t*>(p) + y * ov[0]->global.lPitch + x * 2, px, 4);
        }
    if (ok) dd.unlock(ov[0]);
    DD_UPDATEOVERLAYDATA u{};
    u.lpDD = dd.directdraw();
    u.lpDDSrcSurface = &ov[0]->local;
    u.rSrc = RECTL{0, 0, 160, 120};
    u.rDest = RECTL{40, 340, 360, 580};
    u.dwFlags = DDOVER_SHOW;
    // The driver's callback is called directly, so two answers are checked: that it handled the
    // call, and the result it left in ddRVal. A failed lock skips the call altogether.
    ok = ok && dd.surface_callbacks().UpdateOverlay && dd.surface_callbacks().UpdateOverlay(&u) == DDHAL_DRIVER_HANDLED && u.ddRVal == DD_OK;
    sim::scanout::Frame f = sim::scanout::compose(rig.chip.scanout(pitch, sim::scanout::Format::RGB565, 800, 600));
    const bool written = ok && sim::scanout::write_png(ctx.out / "shown-overlay.png", f);
    out << "overlay: 160x120 YUY2 " << (ok ? "shown at 40,340 to 360,580" : "not shown") << ", " << (written ? "shown-overlay.png" : "no frame")
        << "\n";
    // Hidden after the picture is taken and before the surface is destroyed, so the display is not
    // left showing memory that has been given back.
    u.dwFlags = DDOVER_HIDE;
    if (ok) dd.surface_callbacks().UpdateOverlay(&u);
    dd.destroy_surface(ov[0]);
    return written;
}

// Four frames drawn into the back buffer of an 800 x 600 x 16 chain and flipped: a background fill,
// a sprite with a colour key moved across, the sprite stretched; each frame as the display shows it.
int run_ddraw(drvhost::Context& ctx, const drvhost::Module& module) {
    Rig rig;
    std::ostream& out = ctx.report;
    plat::gdi::DisplayDriver driver;
    if (!driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) return 1;
    plat::gdi::DisplayDevice device(driver, kDriver);
    if (!device.enable_pdev(plat::gdi::make_mode(800, 600, 16, 75)) || !device.enable_surface()) return 1;
    bool ok = true;
    {
        // The runtime sits in an inner scope so that it ends before the device's surface and PDEV
        // are disabled.
        plat::dx::Runtime dd(device);
        if (!dd.get_info() || !dd.enable()) {
            out << "ddraw: not enabled\n";
            return 1;
        }
        out << "ddraw: caps 0x" << std::hex << dd.halinfo().ddCaps.dwCaps << ", caps2 0x" << dd.halinfo().ddCaps.dwCaps2 << std::dec << ", "
            << dd.fourcc().size() << " FourCCs\n";
        std::vector<plat::dx::Surface*> chain, sprite;
        if (dd.create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 800, 600), 2, chain) != DD_OK ||
            dd.create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, 64, 64), 1, sprite) != DD_OK) {
            out << "ddraw: flip chain not created\n";
            return 1;
        }
        // Reports a refused blit and clears `ok`, which stays false from then on. The rest of the
        // current frame is still attempted, and later steps that test `ok` are skipped.
        auto blt = [&](plat::dx::Surface* d, const RECTL* rd, plat::dx::Surface* s, const RECTL* rs, DWORD flags, DDBLTFX fx) {
            const HRESULT hr = dd.blt(d, rd, s, rs, flags | DDBLT_WAIT, &fx);
            if (hr != DD_OK) out << "  blit refused 0x" << std::hex << static_cast<DWORD>(hr) << std::dec << "\n";
            ok = ok && hr == DD_OK;
        };
        constexpr DWORD kKey = 0xF81F;  // magenta: the sprite's transparent colour
        // The whole sprite starts in the key colour, so whatever the bars and the centre leave
        // uncovered is transparent in a keyed blit.
        blt(sprite[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL, fx_of(kKey));
        for (LONG i = 0; i < 4; ++i) {
            const RECTL bar{8 + 12 * i, 4, 18 + 12 * i, 60};
            // The four bars come out as 0x841F, 0x85F0, 0x9F10 and 0x843E. None equals the key,
            // which would make a bar vanish.
            blt(sprite[0], &bar, nullptr, nullptr, DDBLT_COLORFILL, fx_of(0x001F << (i * 4 % 11) | 0x8410));
        }
        const RECTL centre{20, 20, 44, 44};
        blt(sprite[0], &centre, nullptr, nullptr, DDBLT_COLORFILL, fx_of(0xFFE0));
        dd.set_color_key(sprite[0], DDCKEY_SRCBLT, DDCOLORKEY{kKey, kKey});
        for (int n = 0; n < 4 && ok; ++n) {
            // A flip leaves the surface objects in their roles, so chain[1] is the back buffer on
            // each pass.
            plat::dx::Surface* back = chain[1];
            blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL, fx_of(0x0010 + 0x0841 * DWORD(n)));
            for (int k = 0; k < 5; ++k) {
                // The furthest sprite, at k = 4 and n = 3, ends at x = 754 and y = 284: inside the
                // 800 x 600 surface, which matters as nothing clips here, and above the stretched
                // one at y = 300.
                const LONG x = 40 + 140 * k + 30 * n, y = 60 + 40 * k;
                const RECTL at{x, y, x + 64, y + 64};
                blt(back, &at, sprite[0], nullptr, DDBLT_ROP | DDBLT_KEYSRC, fx_of(0));
            }
            const RECTL big{500, 300, 500 + 64 * 2, 300 + 64 * 2}, whole{0, 0, 64, 64};
            // Without DDBLT_KEYSRC the key set on the sprite is ignored, so this copy shows its
            // magenta ground.
            blt(back, &big, sprite[0], &whole, DDBLT_ROP, fx_of(0));
            ok = ok && dd.flip(chain[0], chain[1], DDFLIP_WAIT) == DD_OK;
            // The flip takes effect at a vertical blank. At 75 Hz a frame lasts about 13 ms, so a
            // thirtieth of a second of simulated time passes at least two blanks before the status
            // is asked for.
            sim::clock().advance(sim::kTicksPerSecond / 30);
            ok = ok && dd.get_flip_status(chain[0], DDGFS_ISFLIPDONE) == DD_OK;
            device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
            const std::string name = "ddraw-" + std::to_string(n) + ".png";
            sim::scanout::Frame f = sim::scanout::compose(
                rig.chip.scanout(static_cast<uint32_t>(chain[0]->global.lPitch), sim::scanout::Format::RGB565, 800, 600));
            const bool written = sim::scanout::write_png(ctx.out / name, f);
            out << "ddraw: frame " << n << " shown from offset 0x" << std::hex << rig.chip.registers(0).peek(0x224) << std::dec << ", "
                << (written ? name : "not written") << "\n";
            ok = ok && written;
        }
        // Runs while the chain still exists, since the overlay is shown over the last flipped
        // frame.
        ok = ok && show_overlay(ctx, dd, rig, static_cast<uint32_t>(chain[0]->global.lPitch));
        for (plat::dx::Surface* s : chain) dd.destroy_surface(s);
        dd.destroy_surface(sprite[0]);
    }
    for (const std::string& f : rig.chip.faults()) out << "  chip: " << f << "\n";
    device.disable_surface();
    device.disable_pdev();
    return ok && rig.chip.faults().empty() ? 0 : 1;
}

int run_gastrel(drvhost::Context& ctx) {
    // Gives each run a freshly loaded module. The inner scope unloads it before the kernel and GDI
    // state is reset, so the module goes while that state still stands. A module that doesn't load
    // counts as a failure.
    auto each = [&](const std::function<int(const drvhost::Module&)>& run) {
        int status = 1;
        {
            drvhost::Module module(ctx, "gastrel");
            if (module.loaded()) status = run(module);
        }
        plat::nt::reset();
        plat::gdi::reset();
        return status;
    };
    int status = each([&](const drvhost::Module& m) { return run_lifecycle(ctx, m); });
    // The frame files are named by depth alone, so a second landscape mode at the same depth would
    // overwrite the first one's picture.
    struct Mode {
        ULONG w, h, bpp, hz;
    } modes[] = {{640, 480, 8, 60}, {800, 600, 16, 75}, {1024, 768, 24, 60}, {1024, 768, 32, 60}};
    // The |= does not short-circuit: later runs go ahead after a failure, and the final status is
    // non-zero if one of them failed.
    for (const Mode& k : modes) status |= each([&](const drvhost::Module& m) { return run_scene(ctx, m, k.w, k.h, k.bpp, k.hz, false); });
    status |= each([&](const drvhost::Module& m) { return run_scene(ctx, m, 1024, 768, 32, 60, true); });
    status |= each([&](const drvhost::Module& m) { return run_ddraw(ctx, m); });
    for (const Mode& k : {Mode{800, 600, 16, 75}, Mode{1024, 768, 32, 60}})
        status |= each([&](const drvhost::Module& m) { return gastrel_d3d::run(ctx, m, kDriver, k.w, k.h, k.bpp, k.hz); });
    status |= each([&](const drvhost::Module& m) { return gastrel_video::run_library(ctx, m, kDriver); });
    status |= each([&](const drvhost::Module& m) { return gastrel_video::run_dxva(ctx, m, kDriver); });
    return status;
}

}  // namespace

// The names listed must match the files the runs write, some of which are put together from the
// depth or the frame number, such as "frame-" with 16 or "ddraw-" with 0.
DRVHOST_SCENARIO("gastrel", "display driver: modes, mode set, PM4 ring and full-screen switch; a drawn scene at each depth and on a portrait desktop; a DirectDraw flip chain",
                 run_gastrel,
                 {
                  {"frame-8.png", "the screen at 8 bpp after the scene was drawn"},
                  {"frame-16.png", "the screen at 16 bpp after the scene was drawn"},
                  {"frame-24.png", "the screen at 24 bpp after the scene was drawn"},
                  {"frame-32.png", "the screen at 32 bpp after the scene was drawn"},
                  {"pointer.png", "the hardware cursor as the chip shows it over the 32 bpp screen"},
                  {"frame-portrait.png", "the scene on a portrait desktop (the screen turned a quarter)"},
                  {"ddraw-0.png", "the first frame the display shows after a DirectDraw flip: fills, keyed sprites, a stretch"},
                  {"ddraw-1.png", "the second flipped frame, the sprites moved on"},
                  {"ddraw-2.png", "the third flipped frame"},
                  {"ddraw-3.png", "the fourth flipped frame"},
                  {"shown-overlay.png", "the last frame with a YUY2 overlay of colour bars shown twice its size by the chip's scaler"},
                  {"d3d-16.png", "a Direct3D scene at 16 bpp: Z-buffered Gouraud triangles that cut through each other, a strip fogged into the dusk, lines and points, a wireframe fan drawn from a stream, blended triangles and a textured banner over them, flipped to the display"},
                  {"d3d-32.png", "the same Direct3D scene at 32 bpp"},
                  {"library-0.png", "an intra picture a decoder's command list had the chip decode into the video library's frame store, shown on the overlay"},
                  {"library-1.png", "the second picture of the library's decoder (its macroblock rows moved down one), shown from the next frame store"},
                  {"decoded-0.png", "an intra picture decoded through DirectX VA by the chip into a YV12 overlay surface, shown twice its size"},
                  {"decoded-1.png", "a predicted picture moving the first one's content, decoded through DirectX VA"},
                  {"decoded-2.png", "a second predicted picture, from the first predicted one"},
                  {"decoded-3.png", "a bidirectional picture between the two predicted ones"}});
