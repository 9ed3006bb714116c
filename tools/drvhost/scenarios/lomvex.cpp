// lomvex: the display driver and its miniport on one simulated family-D adapter. orvane finds the
// adapter under the video port, lomvex enables through orvane's requests at each depth, sets the mode,
// draws a scene with fills, patterns, copies, a device bitmap, text, lines and filled paths, shows the
// hardware pointer, loads a palette or a gamma ramp, and both take it all down; each depth's screen is
// written as a frame. Once, the adapter's retrace interrupt runs orvane's interrupt routine while
// lomvex's requests and drawing go on. At 16 bpp DirectDraw flips a chain of frames drawn by blits
// and shows a video overlay with its colour controls; at 16 and 32 bpp Direct3D draws a Z-buffered,
// textured scene with a panel of two textures and a bump-mapped one, in batches through the miniport's
// command buffer; what the adapter then scans out is written.
#include <array>
#include <sstream>

#include "display.h"
#include "dxva_clip.h"
#include "frame.h"
#include "lomvex_d3d.h"
#include "nt/registry.h"
#include "plat/dx.h"
#include "plat/dx_video.h"
#include "plat/gdi.h"
#include "plat/gdi_videoport.h"
#include "plat/nt.h"
#include "plat/videoport.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/i2c/edid.h"
#include "sim/orvane/adapter.h"
#include "sim/scanout.h"
#include "video_bios.h"

namespace {

// An arbitrary value that serves as a key only: run_depth gives the same one to
// attach_video_port_device, DisplayDevice and clear_miniport, and that is what ties the display
// device to orvane's adapter 0.
const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7C31);
// run_depth asks for the pool bytes still live under this tag after the device is disabled; with a
// different value the leak check would count somebody else's allocations.
constexpr ULONG kTag = 0x73666244;  // the driver's pool tag
constexpr ULONG kEscape = 0x6307;

using drvhost::pel;  // 8 bpp through the 3-3-2 palette loaded below

// Positions come from cx and cy, so one scene serves each mode, but fixed offsets such as cx - 260
// assume a screen at least about as large as 640 x 480. Calls made straight on the device are
// handed to p.count, because run_depth reports p.calls and fails the depth when p.refused is not
// zero.
void draw_scene(drvhost::Painter& p, SURFOBJ* screen, LONG cx, LONG cy) {
    ULONG bpp = p.bpp;
    p.fill(screen, {0, 0, cx, cy * 2 / 3}, pel(bpp, 30, 60, 150));
    p.fill(screen, {0, cy * 2 / 3, cx, cy}, pel(bpp, 40, 110, 40));
    p.mono_pattern(screen, drvhost::kCrossHatch, pel(bpp, 250, 220, 60), pel(bpp, 120, 40, 20), {20, 20, cx / 3, cy / 3});
    plat::gdi::Brush dither = plat::gdi::Brush::dithered(screen, 0x3080E0);
    // Two stacked rectangles, the upper one narrower. At 640 x 480 they are 320..610 by 30..60 and
    // 300..630 by 60..160, while the blit below covers 300..630 by 30..160, so a 20-pixel notch at
    // each upper corner must stay untouched.
    plat::gdi::Clip round = plat::gdi::Clip::complex({{cx / 2, 30, cx - 30, 60}, {cx / 2 - 20, 60, cx - 10, cy / 3}});
    // The ROP4 holds the same ROP3 in both bytes because no mask is passed: 0xF0 copies the brush,
    // 0xCC in the next call copies the source, and 0x55 in the one after inverts the destination,
    // which needs neither source nor brush.
    p.blt(screen, nullptr, nullptr, {cx / 2 - 20, 30, cx - 10, cy / 3}, {0, 0}, dither.get(), 0xF0F0, round.get());
    // An overlapping copy within the screen: the cross-hatched rectangle moves 20 pixels right and
    // down. At 640 x 480 the source is 20..213 by 20..160 and the target 40..233 by 40..180, so
    // copying from the top left would overwrite source pixels before they were read.
    p.blt(screen, screen, nullptr, {40, 40, cx / 3 + 20, cy / 3 + 20}, {20, 20}, nullptr, 0xCCCC);
    p.blt(screen, nullptr, nullptr, {0, cy / 2, cx, cy / 2 + 12}, {0, 0}, nullptr, 0x5555);
    // A device bitmap drawn offscreen and copied in twice.
    p.offscreen(screen, {96, 64}, 8, pel(bpp, 250, 250, 250), pel(bpp, 60, 60, 200), {cx - 140, cy - 100},
                {cx - 260, cy - 100});
    // Text on an opaque box, lines, and a star filled by winding.
    plat::gdi::Brush ink = plat::gdi::Brush::solid(pel(bpp, 255, 255, 255));
    plat::gdi::Brush paper = plat::gdi::Brush::solid(pel(bpp, 0, 0, 0));
    std::u16string label = u"LOMVEX " + std::u16string(bpp == 8 ? u"8" : bpp == 16 ? u"16" : u"32");
    plat::gdi::Text text = drvhost::text_of(label, 30, cy / 3 + 60);
    // The opaque box grows with the label at 13 pixels a character: the 8 characters of "LOMVEX 8"
    // end it at x = 40 + 104 = 144, the 9 of "LOMVEX 16" at 157.
    RECTL box = {24, cy / 3 + 40, 40 + LONG(label.size()) * 13, cy / 3 + 64};
    // The mix 0x0D0D is R2_COPYPEN for foreground and background alike, so ink and paper replace
    // what is on the screen. The lines and the star use the same mix.
    p.count(p.device.call<PFN_DrvTextOut>(INDEX_DrvTextOut, screen, text.get(), text.font(),
                                          static_cast<CLIPOBJ*>(nullptr), static_cast<RECTL*>(nullptr), &box, ink.get(),
                                          paper.get(), static_cast<POINTL*>(nullptr), MIX{0x0D0D}));
    p.device.destroy_font(text.font());
    plat::gdi::Brush pen = plat::gdi::Brush::solid(pel(bpp, 255, 240, 0));
    // A fan of twelve lines from one point, their ends 30 pixels apart from 180 left of centre to
    // 150 right of it. The slopes therefore run from shallow to vertical (i = 6) and in both
    // horizontal directions.
    for (LONG i = 0; i < 12; ++i)
        p.count(p.device.call<PFN_DrvLineTo>(INDEX_DrvLineTo, screen, static_cast<CLIPOBJ*>(nullptr), pen.get(), cx / 2,
                                             cy * 3 / 4, cx / 2 + (i - 6) * 30, cy - 10, static_cast<RECTL*>(nullptr),
                                             MIX{0x0D0D}));
    // Path points are 28.4 fixed point, hence the factor 16: at 640 x 480 the top of the star,
    // pixel (160, 300), is passed as (2560, 4800). The outline joins every second tip and crosses
    // itself, so FP_WINDINGMODE fills the middle, which alternate filling would leave empty.
    plat::gdi::Path star;
    LONG sx = cx / 4, sy = cy * 3 / 4;
    star.move_to(16 * sx, 16 * (sy - 60)).line_to(16 * (sx + 35), 16 * (sy + 50)).line_to(16 * (sx - 57), 16 * (sy - 18))
        .line_to(16 * (sx + 57), 16 * (sy - 18)).line_to(16 * (sx - 35), 16 * (sy + 50)).close();
    plat::gdi::Brush gold = plat::gdi::Brush::solid(pel(bpp, 230, 160, 20));
    p.count(p.device.call<PFN_DrvFillPath>(INDEX_DrvFillPath, screen, star.get(), static_cast<CLIPOBJ*>(nullptr), gold.get(),
                                           static_cast<POINTL*>(nullptr), MIX{0x0D0D}, FLONG{FP_WINDINGMODE}));
}

// The palette entries keep red in the low byte, then green, then blue, as run_depth builds them.
// The vector must have 256 entries since any byte may be looked up; run_depth sizes it so at each
// depth, although it fills it at 8 bpp only.
std::vector<uint8_t> frame(const SURFOBJ* screen, ULONG bpp, const std::vector<ULONG>& palette) {
    return drvhost::screen_rgb(screen, bpp, [&palette](uint8_t i) {
        ULONG v = palette[i];
        return drvhost::Rgb{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)};
    });
}

// A 32 x 32 arrow as AND over XOR rows.
void show_pointer(plat::gdi::DisplayDevice& device, std::ostream& out, bool* ok) {
    // A monochrome pointer mask is twice the pointer's height: rows 0 to 31 are the AND mask, rows
    // 32 to 63 the XOR mask.
    plat::gdi::Bitmap mask(32, 64, BMF_1BPP);
    for (LONG y = 0; y < 32; ++y) {
        // Row y has its leftmost y + 1 pixels set: row 0 gives 0x80000000, row 19 gives
        // 0xFFFFF000, which is 20 pixels. The rows from 20 on are empty.
        uint32_t arrow = y < 20 ? ~0u << (31 - y) : 0;
        for (int b = 0; b < 4; ++b) {
            // The shift takes the highest byte first, because the leftmost pixel of a 1 bpp row is
            // the top bit of its first byte. Inside the arrow AND is 0 and XOR is 1, which shows
            // white; outside, AND 1 with XOR 0 leaves the screen as it is.
            mask.row(y)[b] = BYTE(~(arrow >> (24 - 8 * b)));
            mask.row(32 + y)[b] = BYTE(arrow >> (24 - 8 * b));
        }
    }
    SURFOBJ* s = device.screen();
    // Only SPS_ACCEPT_NOEXCLUDE counts as success: any other answer means that the driver did not
    // take the shape as a pointer that drawing can ignore, and the depth then fails through *ok.
    ULONG r = device.call<PFN_DrvSetPointerShape>(INDEX_DrvSetPointerShape, s, mask.so(), static_cast<SURFOBJ*>(nullptr),
                                                  static_cast<XLATEOBJ*>(nullptr), LONG{0}, LONG{0}, LONG{200}, LONG{150},
                                                  static_cast<RECTL*>(nullptr), FLONG{0});
    device.call<PFN_DrvMovePointer>(INDEX_DrvMovePointer, s, LONG{220}, LONG{160}, static_cast<RECTL*>(nullptr));
    out << "hardware pointer " << (r == SPS_ACCEPT_NOEXCLUDE ? "shown" : "declined");
    *ok = *ok && r == SPS_ACCEPT_NOEXCLUDE;
}

// Unpacks 0xRRGGBB pixels into the three bytes per pixel, red first, that write_png is given; the
// top byte of each pixel is dropped.
std::vector<uint8_t> rgb_of(const sim::scanout::Frame& f) {
    std::vector<uint8_t> rgb;
    rgb.reserve(f.pixels.size() * 3);
    for (uint32_t p : f.pixels) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    return rgb;
}

DDPIXELFORMAT rgb565() {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB;
    pf.dwRGBBitCount = 16;
    pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x07E0, pf.dwBBitMask = 0x001F;
    return pf;
}

// DirectDraw at 800 x 600 x 16: three frames drawn into the back buffer by fills and keyed copies
// and flipped, then a YUY2 overlay of colour bars shown over the last one with its brightness and
// contrast set; each picture is what the adapter scans out.
bool directdraw(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, sim::orvane::Adapter& adapter) {
    std::ostream& out = ctx.report;
    plat::dx::Runtime dd(device);
    if (!dd.get_info() || !dd.enable()) {
        out << "\n    DirectDraw: not enabled";
        return false;
    }
    // The base of the CPU's view of video memory. A surface's fpVidMem is an offset added to it,
    // as the overlay's bars do below, so the view must stay mapped until the last such write. Each
    // return after this point gives it back if it was obtained.
    FLATPTR view = dd.map_memory(true);
    bool ok = view != 0;
    out << "\n    DirectDraw: " << dd.heaps().size() << " heaps, " << dd.fourcc().size() << " FourCC codes, "
        << dd.halinfo().ddCaps.dwMaxVisibleOverlays << " overlays visible";
    auto desc = [](DWORD caps, DWORD w = 0, DWORD h = 0) { return plat::dx::describe(caps, w, h); };
    std::vector<plat::dx::Surface*> chain, sprite, video;
    DDSURFACEDESC sd = desc(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, 64, 64);
    sd.dwFlags |= DDSD_PIXELFORMAT;
    sd.ddpfPixelFormat = rgb565();
    // Testing ok first means that no surface is asked for when the mapping failed. The chain has
    // two surfaces: chain[0] is shown and chain[1] is the back buffer.
    if (!ok || dd.create_surfaces(desc(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, chain) != DD_OK ||
        dd.create_surfaces(sd, 1, sprite) != DD_OK) {
        out << "\n    DirectDraw: surfaces not created";
        if (view) dd.map_memory(false, view);
        return false;
    }
    // One DDBLTFX serves fills and keyed copies; the flags of the blit decide which member counts.
    // The key's low and high ends are equal, so just one colour is transparent: 0xF81F, full red
    // and blue without green in 5-6-5.
    auto fill = [](DWORD color) {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = color;
        fx.ddckSrcColorkey = {0xF81F, 0xF81F};
        return fx;
    };
    // Takes fx by value so that a temporary can be passed and its address still handed on. A
    // failed blit clears ok and does not return, so the rest of the current frame is still drawn
    // and the loop stops before the next one.
    auto blt = [&](plat::dx::Surface* d, const RECTL* rd, plat::dx::Surface* s, const RECTL* rs, DWORD flags, DDBLTFX fx) {
        HRESULT hr = dd.blt(d, rd, s, rs, flags | DDBLT_WAIT, &fx);
        ok = ok && hr == DD_OK;
    };
    // The sprite is first filled with the key colour, so that only the four bars drawn over it
    // survive a keyed copy.
    blt(sprite[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL, fill(0xF81F));
    for (LONG i = 0; i < 4; ++i) {
        RECTL bar{6 + 14 * i, 4, 16 + 14 * i, 60};
        // The shifts give 0x87E0, 0x23F0, 0x09F8 and 0x02FC for the four bars. None equals the key
        // 0xF81F; a bar that did would vanish from the keyed copies.
        blt(sprite[0], &bar, nullptr, nullptr, DDBLT_COLORFILL, fill(0x07E0 >> i | 0x8000 >> (2 * i)));
    }
    for (int n = 0; n < 3 && ok; ++n) {
        // The same object is the back buffer in each round. A flip exchanges the memory behind the
        // two surfaces, not the objects, and the test at the end of the loop holds it to that:
        // scanout must start at chain[0]'s fpVidMem after the flip.
        plat::dx::Surface* back = chain[1];
        // Adding 0x0841 raises red and blue by one step and green by two, so the background goes
        // 0x0010, 0x0851, 0x1092 and the pictures can be told apart even without the sprites.
        blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL, fill(0x0010 + 0x0841 * DWORD(n)));
        RECTL band{0, 500, 800, 540};
        blt(back, &band, nullptr, nullptr, DDBLT_COLORFILL, fill(0xC618));
        for (int k = 0; k < 6; ++k) {
            // The sprites step down to the right and move 40 pixels a frame. The farthest, k = 5
            // in frame 2, spans x 710..774 and y 330..394, still inside 800 x 600, which matters
            // because no clip list is passed.
            LONG x = 30 + 120 * k + 40 * n, y = 80 + 50 * k;
            RECTL at{x, y, x + 64, y + 64};
            // The 0 is a fill colour that this blit does not use; fill() is called for the source
            // key it also sets, which DDBLT_KEYSRCOVERRIDE applies.
            blt(back, &at, sprite[0], nullptr, DDBLT_KEYSRCOVERRIDE, fill(0));
        }
        // The source rectangle follows the first sprite (k = 0) as it moves, x = 30, 70, 110. The
        // copy has no key, so it takes the background around the bars along with them.
        RECTL copy{600, 380, 664, 444}, from{30 + 40 * n, 80, 94 + 40 * n, 144};
        blt(back, &copy, back, &from, 0, fill(0));
        HRESULT hr = dd.flip(chain[0], chain[1], DDFLIP_WAIT);
        ok = ok && hr == DD_OK;
        // A thirtieth of a second is two refreshes at 60 Hz, so the flip must have taken effect
        // when its status is asked for. Without this step virtual time might not reach the
        // retrace.
        sim::clock().advance(sim::kTicksPerSecond / 30);
        ok = ok && dd.get_flip_status(chain[1], DDGFS_ISFLIPDONE) == DD_OK;
        std::string name = "ddraw-" + std::to_string(n) + ".png";
        // The picture is read through the adapter's scanout state rather than from the surface, so
        // a wrong start address after the flip shows up in the file.
        bool written = drvhost::write_png(
            ctx.out / name, 800, 600,
            rgb_of(sim::scanout::compose(adapter.scanout(ULONG(chain[0]->global.lPitch), sim::scanout::Format::RGB565, 800, 600))));
        out << "\n    frame " << n << ": flipped " << (hr == DD_OK ? "ok" : "refused") << ", scanned from 0x" << std::hex
            << adapter.primary_start() << std::dec << ", " << (written ? name : "not written");
        ok = ok && written && adapter.primary_start() == chain[0]->global.fpVidMem;
    }
    // The overlay: colour bars in YUY2, shown over the last frame, brighter and with more contrast.
    DDSURFACEDESC vd = desc(DDSCAPS_OVERLAY, 320, 240);
    vd.dwFlags |= DDSD_PIXELFORMAT;
    vd.ddpfPixelFormat.dwSize = sizeof vd.ddpfPixelFormat;
    vd.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
    vd.ddpfPixelFormat.dwFourCC = 0x32595559;  // YUY2
    plat::dx::Video v(dd);
    v.get_info();
    if (ok && dd.create_surfaces(vd, 1, video) == DD_OK) {
        // Each entry is luma, then the two chroma values in the order YUY2 stores them, from white
        // (235, 128, 128) to black (16, 128, 128).
        static const uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                            {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};
        auto* base = reinterpret_cast<uint8_t*>(view + video[0]->global.fpVidMem);
        for (DWORD y = 0; y < 240; ++y)
            for (DWORD x = 0; x < 320; x += 2) {
                // Each bar is 40 pixels wide. From row 180 on the index is shifted by four and
                // wraps at eight, so the bar under the first one is entry 4 and the one under the
                // last is entry 3.
                const uint8_t* c = kBars[(x * 8 / 320 + (y >= 180 ? 4 : 0)) % 8];
                uint8_t* p = base + y * video[0]->global.lPitch + x * 2;
                // YUY2 packs two pixels into four bytes, Y0 U Y1 V, sharing one chroma pair; this
                // is why x advances by 2 and the byte offset is x * 2.
                p[0] = c[0], p[1] = c[1], p[2] = c[0], p[3] = c[2];
            }
        // Source and destination are both 320 x 240, so the overlay is shown without scaling.
        RECTL src{0, 0, 320, 240}, dst{240, 150, 560, 390};
        // ok stands last in these expressions so that the call is made even after an earlier
        // failure. That matters most for the hide and destroy calls further down, which must run
        // to leave nothing behind.
        ok = v.update_overlay(video[0], chain[0], &src, &dst, DDOVER_SHOW) == DD_OK && ok;
        DDCOLORCONTROL cc{};
        cc.dwSize = sizeof cc;
        cc.dwFlags = DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST;
        cc.lBrightness = 5600;
        cc.lContrast = 18018;
        ok = v.color_control(video[0], DDRAWI_SETCOLOR, cc) == DD_OK && ok;
        sim::scanout::Layers layers = adapter.scanout(ULONG(chain[0]->global.lPitch), sim::scanout::Format::RGB565, 800, 600);
        bool written = drvhost::write_png(ctx.out / "shown-overlay.png", 800, 600, rgb_of(sim::scanout::compose(layers)));
        out << "\n    overlay: " << layers.overlays.size() << " shown, brightness " << layers.overlays.at(0).controls.brightness
            << ", contrast " << layers.overlays.at(0).controls.contrast << ", "
            << (written ? "shown-overlay.png" : "not written");
        ok = ok && written && layers.overlays.size() == 1;
        // The overlay is hidden before its surface is destroyed; otherwise the adapter would go on
        // scanning memory that had been given back.
        ok = v.update_overlay(video[0], chain[0], &src, &dst, DDOVER_HIDE) == DD_OK && ok;
        ok = dd.destroy_surface(video[0]) == DD_OK && ok;
    } else {
        out << "\n    overlay: not created";
        ok = false;
    }
    ok = dd.destroy_surface(sprite[0]) == DD_OK && ok;
    ok = dd.destroy_surface(chain[1]) == DD_OK && ok;
    ok = dd.destroy_surface(chain[0]) == DD_OK && ok;
    dd.map_memory(false, view);
    for (const std::string& e : plat::dx::errors()) out << "\n    directdraw: " << e;
    return ok && plat::dx::errors().empty();
}

// A DVD subtitle for the clip's picture, one graphic pixel on one picture pixel: a half-clear dark
// box across the lower part with a bright opaque bar pattern inside it, in IA44 (index high).
std::vector<uint8_t> subtitle() {
    // Zero bytes mean index 0 with alpha 0, so the picture outside the box stays clear.
    std::vector<uint8_t> g(720 * 480, 0);
    for (int y = 88; y < 120; ++y)
        for (int x = 12; x < 148; ++x) {
            // Bars 7 pixels wide every 12: 20..26, 32..38 and so on, ten in all, the last at
            // 128..134. The test x >= 20 is needed because for smaller x the remainder is negative
            // and would pass as less than 7.
            const bool bar = y >= 96 && y < 112 && (x - 20) % 12 < 7 && x >= 20 && x < 140;
            // The high four bits index the palette set in decode_clip's lock, the low four are
            // alpha out of 15: 0x1F is entry 1, opaque, and 0x28 is entry 2 at 8/15. Changing an
            // index here means changing that palette too.
            g[size_t(y) * 720 + x] = bar ? uint8_t(1 << 4 | 15) : uint8_t(2 << 4 | 8);
        }
    return g;
}

// The shared DirectX VA clip decoded at 16 bpp by the chip's engine into a flip chain of YV12 pictures on
// overlay 1 (decoded-<n>.png): a configuration locked first, host-transformed samples, a 2-byte
// picture index, and each later picture flipped onto the overlay; a subtitle loaded through the
// alpha-blend functions and combined once the first picture is shown lies over every picture.
bool decode_clip(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, sim::orvane::Adapter& adapter, ULONG cx, ULONG cy) {
    std::ostream& out = ctx.report;
    plat::dx::Runtime dd(device);
    if (!dd.get_info() || !dd.enable()) {
        out << "\n    decoding: DirectDraw not enabled";
        return false;
    }
    out << "\n";
    FLATPTR view = dd.map_memory(true);
    bool ok = view != 0;
    // Gives dxva_clip::decode_clip the macroblock count and the scanout under the names it is
    // passed here. It holds only a reference, so the adapter must outlive it.
    struct Chip {
        sim::orvane::Adapter& a;
        unsigned macroblocks_decoded() const { return a.decoder().macroblocks(); }
        sim::scanout::Layers scanout(uint32_t pitch, sim::scanout::Format f, uint32_t w, uint32_t h) { return a.scanout(pitch, f, w, h); }
    } chip{adapter};
    // Locks one configuration. c is a copy, so the function code can be written into it without
    // touching the caller's structure, and the reply has the same type. Only the DD_OK result is
    // judged; the reply's contents are not compared.
    auto configure = [](plat::dx::Video& video, plat::dx::Decoder* decoder, BYTE function, auto c) {
        c.dwFunction = plat::dx::dxva_query(DXVA_QUERYORREPLYFUNCFLAG_DECODER_LOCK_QUERY, function);
        decltype(c) reply{};
        return video.configure(decoder, c.dwFunction, &c, sizeof c, &reply, sizeof reply) == DD_OK;
    };
    auto render = [](plat::dx::Video& video, plat::dx::Decoder* decoder, BYTE function, const plat::dx::DxvaWriter& w) {
        return video.render(decoder, plat::dx::dxva_function(function), w.buffers()) == DD_OK;
    };
    // Handed to dxva_clip::decode_clip, this does the set-up on the decoder: the picture
    // configuration, both alpha-blend configurations, then the subtitle. The && chains stop at the
    // first refusal, so the subtitle is sent only once both alpha-blend configurations are locked.
    // The report names each outcome.
    auto lock = [&](plat::dx::Video& video, plat::dx::Decoder* decoder) {
        DXVA_ConfigPictureDecode c{};
        c.guidConfigBitstreamEncryption = c.guidConfigMBcontrolEncryption = c.guidConfigResidDiffEncryption = DXVA_NoEncrypt;
        // bConfigResidDiffHost announces residuals already transformed by the host and has to
        // agree with opt.host_residual below.
        c.bConfigMBcontrolRasterOrder = c.bConfigResidDiffHost = c.bConfigSpatialHost8or9Clipping = c.bConfigIntraResidUnsigned = 1;
        const bool locked = configure(video, decoder, DXVA_PICTURE_DECODING_FUNCTION, c);
        out << "decoding: macroblock configuration " << (locked ? "locked" : "refused") << "\n";
        DXVA_ConfigAlphaLoad load{};
        load.bConfigDataType = 1;
        DXVA_ConfigAlphaCombine combine{};
        combine.bConfigBlendType = combine.bConfigOnlyUsePicDestRectArea = 1;
        const bool alpha = configure(video, decoder, DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION, load) &&
                           configure(video, decoder, DXVA_ALPHA_BLEND_COMBINATION_FUNCTION, combine);
        // White bars in a dark blue box.
        std::array<DXVA_AYUVsample2, 16> palette{};
        // The members are Cr, Cb, Y, alpha, so 235 is the luma of the white bars. Both entries are
        // fully opaque; the box is see-through because of the alpha 8 in its graphic pixels.
        palette[1] = {128, 128, 235, 255};
        palette[2] = {118, 180, 40, 255};
        plat::dx::DxvaWriter w;
        w.palette(palette).bitmap(DXVA_IA44_SURFACE_BUFFER, subtitle(), 720, 480, 720);
        const bool loaded = alpha && render(video, decoder, DXVA_ALPHA_BLEND_DATA_LOAD_FUNCTION, w);
        out << "decoding: alpha-blend configurations " << (alpha ? "locked" : "refused") << ", subtitle "
            << (loaded ? "loaded" : "refused") << "\n";
        return locked && loaded;
    };
    dxva_clip::Options opt;
    opt.index_bytes = sizeof(WORD);
    opt.name_at_end = opt.flip_chain = opt.host_residual = opt.driver_buffers = opt.buffers_in_view = true;
    // A 720-wide sub-picture fits the memory bandwidth left beside a 16-bit desktop.
    opt.primary = sim::scanout::Format::RGB565;
    // This callback and lock capture locals by reference, which holds because both are used within
    // the decode_clip call below.
    opt.shown = [&](plat::dx::Video& video, plat::dx::Decoder* decoder) {
        plat::dx::DxvaWriter w;
        w.blend(plat::dx::blend_over_picture(dxva_clip::kWidth, dxva_clip::kHeight));
        const bool blended = render(video, decoder, DXVA_ALPHA_BLEND_COMBINATION_FUNCTION, w);
        out << "decoding: subtitle " << (blended ? "combined over the picture" : "refused") << "\n";
        return blended;
    };
    // The picture is shown at twice its size, with half of the remaining width and height on each
    // side.
    const LONG x = LONG(cx - 2 * dxva_clip::kWidth) / 2, y = LONG(cy - 2 * dxva_clip::kHeight) / 2;
    // The state of the mapping goes in as an argument and ok is also tested after the call, so a
    // failed mapping still fails the clip whatever this returns.
    ok = dxva_clip::decode_clip(ctx, dd, chip, ok, {cx, cy, {x, y, x + 2 * LONG(dxva_clip::kWidth), y + 2 * LONG(dxva_clip::kHeight)}},
                                lock, opt) && ok;
    for (const std::string& f : adapter.decoder().faults()) out << "decoding: engine: " << f << "\n";
    for (const std::string& e : plat::dx::errors()) out << "decoding: " << e << "\n";
    out << "   ";
    if (view) dd.map_memory(false, view);
    return ok && adapter.decoder().faults().empty() && plat::dx::errors().empty();
}

// Runs one depth on a newly built simulated machine and returns 0 for success or 1. Emptying the
// simulated services comes first, then the adapter, its monitor and the registry, and only then
// the miniport; the display device is opened on top of that and taken down before leaks are
// counted.
int run_depth(drvhost::Context& ctx, const plat::gdi::DisplayDriver& driver, plat::videoport::DriverEntryFn entry, ULONG cx,
              ULONG cy, ULONG bpp, bool with_interrupts) {
    plat::nt::reset();
    plat::gdi::reset();
    plat::videoport::reset();
    sim::bus().reset();
    sim::clock().reset();
    std::ostream& out = ctx.report;
    sim::orvane::Adapter adapter;
    // The EDID is in place before orvane is loaded, so it can be read from the miniport's first
    // request on.
    adapter.monitor(8).set_contents(sim::i2c::edid1(0x0020 | 0x0008 | 0x0004 | 0x0002 | 0x0001 | 0x8000 | 0x4000 |
                                                    0x0800 | 0x0400 | 0x0200));
    drvhost::route_int10(adapter);
    // The values go in after plat::nt::reset and before load runs orvane's DriverEntry; written
    // any later, they would be absent when it starts.
    std::string key = plat::videoport::device_key("orvane", 0);
    for (const char* list : {"2D_BI01", "2D_BI03", "2D_BI05"}) plat::nt::registry_set_string(key, list, "60.72.75");
    for (const char* list : {"2D_BI11", "2D_BI13", "2D_BI15"}) plat::nt::registry_set_string(key, list, "56.60.72.75");
    for (const char* list : {"2D_BI21", "2D_BI23", "2D_BI25"}) plat::nt::registry_set_string(key, list, "43.60.70.75");
    // The miniport hands lomvex its AGP command buffer: Direct3D draws in batches.
    plat::nt::registry_set_string(key, "Tov.3D.3DCommand", "0");
    ULONG status = plat::videoport::load(entry, "orvane");
    if (plat::videoport::device_count() == 0) {
        out << "  orvane found no adapter (DriverEntry 0x" << std::hex << status << std::dec << ")\n";
        return 1;
    }
    plat::gdi::attach_video_port_device(kDriver, 0);
    // Counted when orvane is loaded but before lomvex opens the adapter, so the miniport's own
    // mappings are part of the baseline and only those added for the display device and not undone
    // count as leaks.
    size_t mappings = plat::videoport::mappings().size();
    int result = 1;
    {
        // The block ends the device's life before clear_miniport detaches the handle it was opened
        // with.
        plat::gdi::DisplayDevice device(driver, kDriver);
        if (!device.enable_pdev(plat::gdi::make_mode(cx, cy, bpp, 60)) || !device.enable_surface()) {
            out << "  " << cx << "x" << cy << "x" << bpp << ": enable failed\n";
            plat::gdi::clear_miniport(kDriver);
            return 1;
        }
        bool ok = true;
        out << "  " << cx << "x" << cy << "x" << bpp << " @ 60 Hz: mode " << std::hex << "0x" << adapter.bios_mode()
            << std::dec << " set by orvane; ";
        std::vector<ULONG> palette(256);
        if (bpp == 8) {
            // Red takes the low three bits of the index, green the next three, blue the top two,
            // each stretched to 0..255. Index 0x4B has red 3, green 1, blue 1, which gives 109, 36
            // and 85, stored as 0x55246D.
            for (ULONG i = 0; i < 256; ++i)
                palette[i] = ((i & 7) * 255 / 7) | (((i >> 3) & 7) * 255 / 7) << 8 | ((i >> 6) * 255 / 3) << 16;
            bool set = drvhost::load_palette(device, palette);
            out << "palette " << (set ? "loaded" : "refused") << "; ";
            ok = ok && set;
        } else {
            std::vector<USHORT> ramp(768);
            // Three runs of 256 words, red, green and blue, with the level in the high byte. The
            // range is slightly squeezed, from 0x0800 at 0 to 0xF700 at 255, so this is not the
            // identity ramp.
            for (int i = 0; i < 256; ++i) ramp[i] = ramp[256 + i] = ramp[512 + i] = USHORT((i * 15 / 16 + 8) << 8);
            bool set = device.call<PFN_DrvIcmSetDeviceGammaRamp>(INDEX_DrvIcmSetDeviceGammaRamp, device.dhpdev(),
                                                                  ULONG{IGRF_RGB_256WORDS}, static_cast<LPVOID>(ramp.data()));
            out << "gamma ramp " << (set ? "loaded" : "refused") << "; ";
            ok = ok && set;
        }
        drvhost::Painter p{device, bpp};
        // A baseline, so that the count reported later leaves out interrupts claimed while the
        // driver was being enabled.
        unsigned before = sim::bus().irq(adapter.config().irq).claimed();
        // Lives until the clock is reset: the scheduled ticks refer to it.
        std::function<void()> tick;
        if (with_interrupts) {
            // The retrace interrupt on, at 60 Hz on the virtual clock: it runs whenever time passes,
            // inside lomvex's waits on the engine and orvane's own, between any two of their steps.
            adapter.crtc(0x11) &= ~0x20;
            // Each run books the next one 1/60 second ahead, so the chain has no end of its own;
            // the clock reset after the drawing is what stops it. tick is captured by reference
            // because it must schedule itself.
            tick = [&] {
                adapter.vertical_retrace();
                sim::clock().schedule_in(sim::kTicksPerSecond / 60, tick);
            };
            sim::clock().schedule_in(sim::kTicksPerSecond / 60, tick);
            // Sixty steps of 1 ms cover at least three retrace periods of 16.7 ms, so some
            // interrupts are sure to fall due here and the later demand for claimed > 0 does not
            // depend on how long the drawing takes.
            for (int i = 0; i < 60; ++i) {
                // The buffer sizes must match the 8 and 802 passed to DrvEscape below, as the
                // driver learns the lengths only from those arguments.
                std::vector<BYTE> in(8, 0), info(802);
                ULONG r = device.call<PFN_DrvEscape>(INDEX_DrvEscape, device.screen(), kEscape, ULONG(8),
                                                     static_cast<PVOID>(in.data()), ULONG(802), static_cast<PVOID>(info.data()));
                ok = ok && r == 1;
                device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
                sim::clock().advance(sim::kTicksPerMs);
            }
        }
        {
            // The engine's DirectDraw start: the heap list lomvex reports is where its device bitmaps go.
            plat::dx::Runtime heaps(device);
            // This Runtime lives just for the scene: the inner block ends it before directdraw and
            // decode_clip create their own on the same device.
            bool started = heaps.get_info() && heaps.enable();
            out << (started ? "" : "DirectDraw not started; ");
            ok = ok && started;
            draw_scene(p, device.screen(), LONG(cx), LONG(cy));
        }
        show_pointer(device, out, &ok);
        // Drawing may still be queued in the engine; waiting here lets it finish before DirectDraw
        // or Direct3D starts on the same video memory.
        device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
        // DirectDraw runs only at 16 bpp; the other depths count as passed.
        bool dd_ok = bpp != 16 || directdraw(ctx, device, adapter);
        ok = ok && dd_ok;
        if (with_interrupts) {
            unsigned claimed = sim::bus().irq(adapter.config().irq).claimed() - before;
            out << "; " << claimed << " retrace interrupts served by orvane while lomvex asked and drew";
            ok = ok && claimed > 0;
            sim::clock().reset();
        }
        // After the retrace ticks are gone: the flip lets time pass.
        if (bpp != 8) ok = lomvex_d3d::run(ctx, device, adapter, cx, cy, bpp) && ok;
        if (bpp == 16) ok = decode_clip(ctx, device, adapter, cx, cy) && ok;
        std::string name = "frame-" + std::to_string(bpp) + ".png";
        // The frame is the GDI screen, which DirectDraw's flips left for the chain.
        bool written = drvhost::write_png(ctx.out / name, cx, cy, frame(device.screen(), bpp, palette));
        out << "\n    " << p.calls << " drawing calls (" << p.refused << " refused), "
            << adapter.engine().ops().size() << " 2D engine operations; " << name << "\n";
        device.disable_surface();
        device.disable_pdev();
        // Measured after both disable calls, when lomvex should hold nothing: pool bytes, engine
        // surfaces, palettes and mappings must all be back to zero or to the baseline.
        size_t left = plat::nt::pool_live_bytes(kTag);
        bool clean = left == 0 && plat::gdi::live_surfaces() == 0 && plat::gdi::live_palettes() == 0 &&
                     plat::videoport::mappings().size() == mappings;
        out << "    disabled; leaks: " << (clean ? "none" : std::to_string(left) + " bytes or objects") << "\n";
        for (const std::string& f : adapter.engine().faults()) out << "    2D engine: " << f << "\n";
        for (const std::string& r : plat::videoport::reports()) out << "    video port: " << r << "\n";
        for (const std::string& e : plat::gdi::errors()) out << "    engine: " << e << "\n";
        // Success takes more than the calls returning well: a refused drawing call, or a single
        // entry in the 2D engine, video port or GDI logs printed above, also fails the depth.
        result = written && ok && clean && p.refused == 0 && adapter.engine().faults().empty() &&
                         plat::videoport::reports().empty() && plat::gdi::errors().empty()
                     ? 0
                     : 1;
    }
    plat::gdi::clear_miniport(kDriver);
    return result;
}

int run_lomvex(drvhost::Context& ctx) {
    // The modules are declared before the display driver object, so they outlive it and stay
    // loaded through all three depths.
    drvhost::Module orvane(ctx, "orvane");
    drvhost::Module lomvex(ctx, "lomvex");
    if (!orvane.loaded() || !lomvex.loaded()) return 1;
    auto entry = orvane.entry<plat::videoport::DriverEntryFn>("DriverEntry");
    plat::nt::reset();
    plat::gdi::reset();
    plat::gdi::DisplayDriver driver;
    // The display driver is enabled once and shared by the depths, whereas orvane's DriverEntry is
    // run again for each of them by run_depth.
    if (!drvhost::enable_driver(ctx, lomvex, driver)) return 1;
    ctx.report << "; miniport orvane under the video port\n";
    int status = 0;
    // Combining with |= rather than returning early lets the remaining depths run and write their
    // pictures after one fails. Only the 32 bpp run has the retrace interrupt on.
    status |= run_depth(ctx, driver, entry, 640, 480, 8, false);
    status |= run_depth(ctx, driver, entry, 800, 600, 16, false);
    status |= run_depth(ctx, driver, entry, 1024, 768, 32, true);
    // run_depth clears the services at its start, not at its end, so what the last depth left in
    // them is dropped here while both modules are still loaded.
    plat::videoport::reset();
    plat::nt::reset();
    return status;
}

}  // namespace

// The file names must match those built in the code, such as "frame-" plus the depth and "ddraw-"
// plus the frame number; a change there needs the same change in this list.
DRVHOST_SCENARIO("lomvex",
                 "display driver with its miniport orvane: enable, mode set, 2D drawing with text and lines, pointer, "
                 "palette and gamma at each depth; orvane's interrupt beside lomvex's requests; DirectDraw flips and an "
                 "overlay at 16 bpp; Direct3D at 16 and 32 bpp; a DirectX VA clip with a subtitle decoded at 16 bpp",
                 run_lomvex,
                 {
                  {"frame-8.png", "the screen at 8 bpp after the scene was drawn"},
                  {"frame-16.png", "the screen at 16 bpp after the scene was drawn"},
                  {"frame-32.png", "the screen at 32 bpp after the scene was drawn"},
                  {"ddraw-0.png", "what the adapter scans out after the first DirectDraw flip: fills and keyed sprites"},
                  {"ddraw-1.png", "after the second flip, the sprites moved on"},
                  {"ddraw-2.png", "after the third flip"},
                  {"shown-overlay.png", "a YUY2 overlay of colour bars over the last frame, brightness and contrast raised"},
                  {"d3d-16.png", "the Direct3D scene at 16 bpp: Z-buffered, Gouraud-shaded, blended, a textured banner, a panel of two textures and a bump-mapped one"},
                  {"d3d-32.png", "the same scene at 32 bpp"},
                  {"decoded-0.png", "at 16 bpp the DirectX VA clip's intra picture, decoded by the chip and shown on the overlay, doubled, with a subtitle (white bars in a half-clear dark box) the chip's sub-picture layer lays over it"},
                  {"decoded-1.png", "the first predicted picture, its inner blocks moved, flipped onto the overlay under the same subtitle"},
                  {"decoded-2.png", "the second predicted picture"},
                  {"decoded-3.png", "the bidirectional picture between the two"}});
