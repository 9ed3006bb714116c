// cordix's DirectDraw side: the runtime asks for the HAL information in its two passes, enables
// DirectDraw, asks the driver's answers by GUID, then creates a flipping primary with its back
// buffer, an off-screen plain surface, Z buffers in local and AGP memory and an AGP texture, and
// destroys them again, with the available memory before, between and after. Then a primary chain is
// drawn by DirectDraw blits (fills, keyed copies, a stretch, a copy from system memory) and flipped,
// and each frame the display shows is written out.
#include <cstring>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "display.h"
#include "frame.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/cordix/chip.h"
#include "sim/cordix/miniport.h"

namespace {

// Takes a display driver through DirectDraw against a simulated chip and miniport and returns 0
// when its checks hold. `run` resets the simulated platform, loads the module and calls
// `run_directdraw`, which nests device and runtime in scopes so that they end in reverse order.
// `available` is the yardstick for surface placement: its free counts are compared before, between
// and after the surfaces. `flip_frames` then builds its own chain, once the first set has been
// destroyed, and reads the pictures back from the chip. Failures collect in `ok`, while teardown
// calls still run.
const HANDLE kDriver = reinterpret_cast<HANDLE>(0xC0D1);

using plat::dx::describe;

// Lowest byte first, as MAKEFOURCC packs them: 0x32595559 gives "YUY2".
std::string fourcc_text(DWORD dw) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>((dw >> (8 * i)) & 0xFF);
    return s;
}

// Formats in a stream of its own, so the hex base and zero fill don't leak into the report's
// decimal numbers. 0x10 becomes "0x00000010".
std::string hex(DWORD dw) {
    std::ostringstream s;
    s << "0x" << std::hex << std::setw(8) << std::setfill('0') << dw;
    return s.str();
}

// Works on a copy of the descriptor and raises DDSD_PIXELFORMAT, which marks the format as
// present. With DDPF_ZBUFFER the bit count is read as the Z depth, since the two share a union in
// DDPIXELFORMAT.
DDSURFACEDESC with_format(DDSURFACEDESC d, DWORD flags, DWORD bits, DWORD code = 0, DWORD r = 0, DWORD g = 0, DWORD b = 0) {
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
    d.ddpfPixelFormat.dwFlags = flags;
    d.ddpfPixelFormat.dwFourCC = code;
    d.ddpfPixelFormat.dwRGBBitCount = bits;
    d.ddpfPixelFormat.dwRBitMask = r;
    d.ddpfPixelFormat.dwGBitMask = g;
    d.ddpfPixelFormat.dwBBitMask = b;
    return d;
}

struct Memory {
    DWORD local_total, local_free, agp_total, agp_free;
};

// The driver's own available-memory callback, handed out through the miscellaneous callbacks.
bool available(plat::dx::Runtime& dd, Memory& m) {
    plat::dx::InfoAnswer a = dd.driver_info(GUID_MiscellaneousCallbacks, sizeof(DD_MISCELLANEOUSCALLBACKS));
    if (a.ddRVal != DD_OK) return false;
    DD_MISCELLANEOUSCALLBACKS misc;
    // Copied out of the byte buffer, so the callback table is properly aligned and typed.
    std::memcpy(&misc, a.data.data(), sizeof misc);
    // The flag says whether the entry is filled in, so both it and the pointer must be there
    // before the call.
    if (!(misc.dwFlags & DDHAL_MISCCB32_GETAVAILDRIVERMEMORY) || !misc.GetAvailDriverMemory) return false;
    DD_GETAVAILDRIVERMEMORYDATA q{};
    q.lpDD = dd.directdraw();
    q.DDSCaps.dwCaps = DDSCAPS_LOCALVIDMEM;
    misc.GetAvailDriverMemory(&q);
    // The same request is used for both questions and its answer fields are overwritten, so the
    // local figures must be saved before the AGP call.
    m.local_total = q.dwTotal, m.local_free = q.dwFree;
    q.DDSCaps.dwCaps = DDSCAPS_NONLOCALVIDMEM;
    misc.GetAvailDriverMemory(&q);
    m.agp_total = q.dwTotal, m.agp_free = q.dwFree;
    return true;
}

std::string memory_text(const Memory& m) {
    std::ostringstream s;
    s << "local " << m.local_free << " of " << m.local_total << " bytes free, AGP " << m.agp_free << " of " << m.agp_total;
    return s.str();
}

// Serves fills and copies alike: DDBLT_COLORFILL uses the colour, DDBLT_ROP the raster operation.
// Copies therefore pass fill(0).
DDBLTFX fill(DWORD colour) {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = colour;
    fx.dwROP = 0x00CC0020;
    return fx;
}

// The frame the first display pipe shows, from 5-6-5 to 8-bit RGB.
std::vector<uint8_t> shown_frame(sim::cordix::Chip& chip, ULONG pitch) {
    // The offset comes from the chip and not from the surface objects, so the picture proves what
    // is really scanned out after a flip.
    std::vector<uint8_t> px = chip.read_surface(chip.shown_offset(0), pitch, false, 800, 600, 2), rgb;
    for (size_t i = 0; i + 1 < px.size(); i += 2) {
        const uint32_t v = px[i] | px[i + 1] << 8;
        // Each field is widened by repeating its top bits below it, so full intensity reaches 255
        // and not 248. 0x8410 has red 16, green 32 and blue 16, and becomes 132, 130, 132.
        rgb.insert(rgb.end(), {uint8_t((v >> 11) << 3 | (v >> 13)), uint8_t(((v >> 5) & 0x3F) << 2 | ((v >> 9) & 3)),
                               uint8_t((v & 0x1F) << 3 | ((v >> 2) & 7))});
    }
    return rgb;
}

// Four frames drawn into the back buffer and flipped: a background fill, a sprite with a colour key
// moved across, the sprite stretched, and a strip copied from system memory.
bool flip_frames(drvhost::Context& ctx, plat::dx::Runtime& dd, sim::cordix::Chip& chip) {
    std::ostream& out = ctx.report;
    std::vector<plat::dx::Surface*> chain, sprite;
    // The rest of the function counts on this order: chain[0] is the primary, chain[1] its back
    // buffer.
    if (dd.create_surfaces(describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, chain) != DD_OK ||
        dd.create_surfaces(describe(DDSCAPS_OFFSCREENPLAIN, 64, 64), 1, sprite) != DD_OK) {
        out << "  flip chain: not created\n";
        return false;
    }
    constexpr DWORD kKey = 0xF81F;  // magenta: the sprite's transparent colour
    bool ok = true;
    // Takes fx by value so that a temporary from `fill` can be passed on by address. A refusal is
    // reported and remembered, but the drawing goes on to the end of the frame.
    auto blt = [&](plat::dx::Surface* d, const RECTL* rd, plat::dx::Surface* s, const RECTL* rs, DWORD flags, DDBLTFX fx) {
        const HRESULT hr = dd.blt(d, rd, s, rs, flags | DDBLT_WAIT, &fx);
        if (hr != DD_OK) out << "  blit refused " << hex(static_cast<DWORD>(hr)) << "\n";
        ok = ok && hr == DD_OK;
    };
    // The sprite: a key-coloured square with a ring of coloured bars and a centre block.
    blt(sprite[0], nullptr, nullptr, nullptr, DDBLT_COLORFILL, fill(kKey));
    // Bars are ten pixels wide with two of key colour between them: 8 to 18, 20 to 30, 32 to 42
    // and 44 to 54.
    for (LONG i = 0; i < 4; ++i) {
        const RECTL bar{8 + 12 * i, 4, 18 + 12 * i, 60};
        // The shifts are 0, 4, 8 and 1, giving 0x841F, 0x85F0, 0x9F10 and 0x843E. None equals the
        // key, so the bars stay opaque.
        blt(sprite[0], &bar, nullptr, nullptr, DDBLT_COLORFILL, fill(0x001F << (i * 4 % 11) | 0x8410));
    }
    // Drawn after the bars, so it covers the middle of the second and third.
    const RECTL centre{20, 20, 44, 44};
    blt(sprite[0], &centre, nullptr, nullptr, DDBLT_COLORFILL, fill(0xFFE0));
    // Low and high ends are equal, so exactly one colour is transparent. The key stays with the
    // surface and takes effect only in blits that pass DDBLT_KEYSRC.
    dd.set_color_key(sprite[0], DDCKEY_SRCBLT, DDCOLORKEY{kKey, kKey});
    std::vector<uint16_t> strip(800 * 16);
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = uint16_t(((i % 800) / 25) << 11 | ((i / 800) * 4) << 5);
    // A surface put together by hand over `strip`, without the driver creating it. The local part
    // must point at its global and extra parts, and `strip` must outlive the blits. The pitch is
    // 800 pixels of two bytes.
    plat::dx::Surface sys{};
    sys.local.lpGbl = &sys.global;
    sys.local.lpSurfMore = &sys.more;
    sys.local.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
    sys.global.wWidth = 800, sys.global.wHeight = 16, sys.global.lPitch = 1600;
    // The primary's own format, so the copy needs no conversion.
    sys.global.ddpfSurface = chain[0]->global.ddpfSurface;
    sys.global.fpVidMem = reinterpret_cast<FLATPTR>(strip.data());
    for (int n = 0; n < 4 && ok; ++n) {
        // Drawing goes to chain[1] in every frame: the flip is expected to exchange the memory
        // behind the two objects, not their roles.
        plat::dx::Surface* back = chain[1];
        // Each step adds 1 to red, 2 to green and 1 to blue, so a frame that failed to change can
        // be told by its background.
        blt(back, nullptr, nullptr, nullptr, DDBLT_COLORFILL, fill(0x0010 + 0x0841 * DWORD(n)));
        const RECTL strip_at{0, 560, 800, 576};
        blt(back, &strip_at, &sys, nullptr, DDBLT_ROP, fill(0));
        for (int k = 0; k < 5; ++k) {
            const LONG x = 40 + 140 * k + 30 * n, y = 60 + 40 * k;
            const RECTL at{x, y, x + 64, y + 64};
            blt(back, &at, sprite[0], nullptr, DDBLT_ROP | DDBLT_KEYSRC, fill(0));
        }
        // Grows from 96 to 192 pixels square, which is 1.5 to 3 times the sprite. Without
        // DDBLT_KEYSRC the magenta is copied too.
        const RECTL big{500, 300, 500 + 96 + 32 * n, 300 + 96 + 32 * n};
        blt(back, &big, sprite[0], nullptr, DDBLT_ROP, fill(0));
        const HRESULT hr = dd.flip(chain[0], chain[1], DDFLIP_WAIT);
        ok = ok && hr == DD_OK;
        // Let the display take the flip at its next vertical blank.
        sim::clock().advance(sim::kTicksPerSecond / 30);
        // Must be asked after the clock has moved on, as the flip is still allowed to be pending
        // before that.
        ok = ok && dd.get_flip_status(chain[0], DDGFS_ISFLIPDONE) == DD_OK;
        const std::string name = "ddraw-" + std::to_string(n) + ".png";
        const bool written = drvhost::write_png(ctx.out / name, 800, 600, shown_frame(chip, static_cast<ULONG>(chain[0]->global.lPitch)));
        out << "  frame " << n << ": flipped " << (hr == DD_OK ? "ok" : hex(static_cast<DWORD>(hr))) << ", showing offset "
            << hex(chip.shown_offset(0)) << ", " << (written ? name : "not written") << "\n";
        ok = ok && written;
    }
    // The call stands left of && so that each surface is destroyed even after a failure. The back
    // buffer goes before its primary.
    ok = dd.destroy_surface(sprite[0]) == DD_OK && ok;
    ok = dd.destroy_surface(chain[1]) == DD_OK && ok;
    ok = dd.destroy_surface(chain[0]) == DD_OK && ok;
    return ok;
}

// Returns 0 only if the steps succeed, the runtime and chip record no errors and the pool count
// returns to its baseline. The chip and miniport are locals, so each way out must first clear
// kDriver.
int run_directdraw(drvhost::Context& ctx, const drvhost::Module& module) {
    sim::cordix::Chip chip(sim::bus());
    sim::cordix::Miniport mp(sim::bus(), chip);
    drvhost::plug_miniport(kDriver, mp);
    std::ostream& out = ctx.report;
    std::ofstream caps(ctx.out / "capabilities.txt");
    plat::gdi::DisplayDriver driver;
    int status = 1;
    if (driver.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        // Taken after the driver is enabled, so what that allocated doesn't count as a leak. The
        // inner scope ends the device before the second reading.
        const size_t baseline = plat::nt::pool_live_bytes(0x4C454B44);
        {
            plat::gdi::DisplayDevice device(driver, kDriver);
            if (!device.enable_pdev(plat::gdi::make_mode(800, 600, 16, 75)) || !device.enable_surface()) {
                out << "enable failed\n" << plat::nt::debug_output();
                plat::gdi::clear_miniport(kDriver);
                return 1;
            }
            bool ok = true;
            {
                // Scoped so that the runtime is gone before the device's surface and PDEV are
                // disabled.
                plat::dx::Runtime dd(device);
                ok = dd.get_info() && dd.enable();
                const DD_HALINFO& hi = dd.halinfo();
                out << "DirectDraw at 800x600x16: " << (ok ? "enabled" : "not enabled") << "\n";
                out << "  caps " << hex(hi.ddCaps.dwCaps) << ", caps2 " << hex(hi.ddCaps.dwCaps2) << ", surface caps "
                    << hex(hi.ddCaps.ddsCaps.dwCaps) << ", Z depths " << hex(hi.ddCaps.dwZBufferBitDepths) << "\n";
                out << "  primary at offset " << hi.vmiData.fpPrimary << ", pitch " << hi.vmiData.lDisplayPitch << ", "
                    << hi.vmiData.ddpfDisplay.dwRGBBitCount << " bits; heaps reported: " << dd.heaps().size()
                    << " (the driver places every surface)\n";
                out << "  FourCC codes (" << dd.fourcc().size() << "):";
                for (DWORD code : dd.fourcc()) out << " " << fourcc_text(code);
                out << "\n  callbacks " << hex(dd.callbacks().dwFlags) << ", surface callbacks "
                    << hex(dd.surface_callbacks().dwFlags) << "\n";
                caps << "dwCaps " << hex(hi.ddCaps.dwCaps) << "\ndwCaps2 " << hex(hi.ddCaps.dwCaps2) << "\nddsCaps "
                     << hex(hi.ddCaps.ddsCaps.dwCaps) << "\nvideo memory total " << hi.ddCaps.dwVidMemTotal << ", free "
                     << hi.ddCaps.dwVidMemFree << "\n";
                // Zeroed, so the report prints zeros if a query is skipped.
                Memory start{}, during{}, after{};
                ok = ok && available(dd, start);
                out << "  heaps: " << memory_text(start) << "\n";

                struct Make {
                    const char* name;
                    DDSURFACEDESC desc;
                    DWORD count;
                };
                // The 24-bit Z buffer is requested as an off-screen plain surface with a FourCC,
                // and unlike the texture its caps name no memory. The byte counts printed below
                // show where the driver put it.
                const Make makes[] = {
                    {"primary with a back buffer", describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2},
                    {"off-screen plain 256x256", describe(DDSCAPS_OFFSCREENPLAIN, 256, 256), 1},
                    {"Z buffer 800x600x16, local", with_format(describe(DDSCAPS_ZBUFFER, 800, 600), DDPF_ZBUFFER, 16), 1},
                    {"Z buffer 256x256x24, AGP", with_format(describe(DDSCAPS_OFFSCREENPLAIN, 256, 256), DDPF_FOURCC, 24,
                                                             MAKEFOURCC('O', 'G', 'N', 'Z')), 1},
                    {"texture 128x128x16, AGP", with_format(describe(DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, 128, 128), DDPF_RGB, 16,
                                                            0, 0xF800, 0x7E0, 0x1F), 1},
                };
                std::vector<plat::dx::Surface*> all;
                Memory last = start;
                for (const Make& m : makes) {
                    std::vector<plat::dx::Surface*> made;
                    // After one failure the remaining entries are not tried; they are reported as
                    // refused with DDERR_GENERIC.
                    HRESULT hr = ok ? dd.create_surfaces(m.desc, m.count, made) : DDERR_GENERIC;
                    out << "  " << m.name << ": ";
                    if (hr != DD_OK) {
                        out << "refused " << hex(static_cast<DWORD>(hr)) << "\n";
                        ok = false;
                        continue;
                    }
                    for (plat::dx::Surface* s : made) {
                        out << (s == made.front() ? "" : "; ") << s->global.wWidth << "x" << s->global.wHeight << " pitch "
                            << s->global.lPitch << " at " << hex(static_cast<DWORD>(s->global.fpVidMem));
                        all.push_back(s);
                    }
                    // Where it went shows in the heaps: a nonlocal surface's address is its mapping.
                    Memory now{};
                    ok = available(dd, now) && ok;
                    out << " (local " << last.local_free - now.local_free << ", AGP " << last.agp_free - now.agp_free
                        << " bytes taken)\n";
                    // Moves the reference on, so each entry's figures cover only its own surfaces.
                    last = now;
                }
                ok = ok && available(dd, during);
                out << "  with " << all.size() << " surfaces: " << memory_text(during) << "\n";
                // Newest first, so the back buffer goes before its primary.
                for (auto it = all.rbegin(); it != all.rend(); ++it) ok = dd.destroy_surface(*it) == DD_OK && ok;
                ok = ok && available(dd, after);
                out << "  destroyed: " << memory_text(after) << "\n";
                // Free memory must return to exactly the starting counts, and no AGP mapping may
                // be left in user space.
                ok = ok && after.local_free == start.local_free && after.agp_free == start.agp_free &&
                     mp.user_mappings() == 0;
                // Called even if an earlier check failed. It needs the first primary chain
                // destroyed, since it creates another.
                ok = flip_frames(ctx, dd, chip) && ok;
                dd.disable();
            }
            // Read after the runtime's scope, so errors recorded during its teardown count as
            // well.
            for (const std::string& e : plat::dx::errors()) out << "  runtime: " << e << "\n";
            ok = ok && plat::dx::errors().empty();
            device.disable_surface();
            device.disable_pdev();
            status = ok && chip.faults().empty() ? 0 : 1;
        }
        const size_t left = plat::nt::pool_live_bytes(0x4C454B44) - baseline;
        out << "  disabled; leaks: " << (left ? std::to_string(left) + " bytes" : "none") << "\n";
        // A difference from the baseline in either direction fails the scenario.
        if (left) status = 1;
    }
    plat::gdi::clear_miniport(kDriver);
    return status;
}

int run(drvhost::Context& ctx) {
    plat::nt::reset();
    plat::gdi::reset();
    plat::dx::reset();
    // Stays 1 if the module doesn't load.
    int status = 1;
    {
        drvhost::Module module(ctx, "cordix");
        if (module.loaded()) status = run_directdraw(ctx, module);
    }
    plat::nt::reset();
    plat::gdi::reset();
    return status;
}

}  // namespace

// The listed file names must match those written above: "capabilities.txt" and "ddraw-" with the
// frame number 0 to 3.
DRVHOST_SCENARIO("cordix_ddraw", "display driver's DirectDraw: HAL information, driver answers, surfaces placed in local and AGP memory, a primary chain drawn by blits and flipped",
                 run,
                 {
                  {"capabilities.txt", "the DirectDraw capabilities the driver reports and the video memory it offers"},
                  {"ddraw-0.png", "the first frame the display shows after a flip: fills, keyed sprites, a stretch, a strip from system memory"},
                  {"ddraw-1.png", "the second flipped frame, the sprites moved on"},
                  {"ddraw-2.png", "the third flipped frame"},
                  {"ddraw-3.png", "the fourth flipped frame"}});
