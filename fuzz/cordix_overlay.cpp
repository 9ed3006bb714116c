// cordix's overlay driven with hostile requests: overlay surfaces of any format and size (chains
// too), UpdateOverlay called directly with any source and destination rectangles, flags, keys and
// override values, positions anywhere, flips between any pair, colour controls with any flags and
// values against a miniport whose ranges and replies are the input's, and the frame the chip then
// shows composed (every read of the scan-out stays in video memory).
#include <cstring>

#include "cordix_bench.h"
#include "ddraw_bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"
#include "sim/clock.h"
#include "sim/scanout.h"

namespace {

// The byte k is shared out: its top bit asks for a flip chain, its low two bits choose the format,
// and the next three choose the FourCC when the format is 3. For example 0x8B gives a chain,
// format 3 and code 2, which is YV12. Width runs from 1 to 2048 and height from 1 to 600, so
// neither is zero.
DDSURFACEDESC kind(fuzz::Input& in) {
    static const DWORD kCodes[] = {MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'V', '1', '2'),
                                   MAKEFOURCC('I', 'M', 'C', '4'), MAKEFOURCC('Y', 'V', 'U', '9'), MAKEFOURCC('I', 'F', '0', '9'),
                                   MAKEFOURCC('M', '2', 'R', '4'), MAKEFOURCC('I', 'Y', 'U', 'V')};
    const DWORD cx = 1 + in.u16() % 2048, cy = 1 + in.u16() % 600;
    const uint8_t k = in.u8();
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OVERLAY | ((k & 0x80) ? DDSCAPS_FLIP | DDSCAPS_COMPLEX : 0), cx, cy);
    DDPIXELFORMAT& pf = d.ddpfPixelFormat;
    pf.dwSize = sizeof pf;
    d.dwFlags |= DDSD_PIXELFORMAT;
    switch (k % 4) {
    case 0: pf.dwFlags = DDPF_RGB, pf.dwRGBBitCount = 16, pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x7E0, pf.dwBBitMask = 0x1F; break;
    case 1: pf.dwFlags = DDPF_RGB, pf.dwRGBBitCount = 16, pf.dwRBitMask = 0x7C00, pf.dwGBitMask = 0x3E0, pf.dwBBitMask = 0x1F; break;
    case 2: pf.dwFlags = DDPF_RGB, pf.dwRGBBitCount = 32, pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0xFF00, pf.dwBBitMask = 0xFF; break;
    default: pf.dwFlags = DDPF_FOURCC, pf.dwFourCC = kCodes[(k >> 2) % 8]; break;
    }
    return d;
}

// Each edge is preceded by a byte: odd takes a full 32-bit value, even a signed 16-bit one.
// Nothing orders the edges, so empty and inverted rectangles occur. The braces matter, since a
// braced list is evaluated left to right and the input's bytes land on the same edges in every
// build.
RECTL rect(fuzz::Input& in) {
    auto v = [&] { return (in.u8() & 1) ? static_cast<LONG>(in.u32()) : static_cast<LONG>(static_cast<int16_t>(in.u16())); };
    return RECTL{v(), v(), v(), v()};
}

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::MiniportConfig config;
    config.family = (in.u8() & 1) ? 5 : 6;
    sim::cordix::Miniport mp{sim::bus(), chip, config};
    // The colour adjustments' ranges and values are the miniport's to answer.
    for (auto& [id, a] : mp.config().adjustments) {
        // The three values are independent, so a minimum above its maximum or a value outside both
        // is possible.
        a.min = static_cast<int16_t>(in.u16());
        a.max = static_cast<int16_t>(in.u16());
        a.value = static_cast<int16_t>(in.u16());
    }
    // Read once and captured by value, so every reply to this code is cut alike and the callback
    // takes no input bytes. The top bit turns the cut on and the low five give the limit: 0x84
    // leaves at most 4 bytes, 0x80 none. The min means a reply is never lengthened.
    const uint8_t cut = in.u8();
    mp.set_tamper([cut](uint32_t code, uint8_t*, uint32_t, uint32_t* returned) {
        if (code == 0x2320DC && (cut & 0x80)) *returned = std::min<uint32_t>(*returned, cut & 0x1F);
    });
    if (in.u8() & 1) mp.fail(0x232100);
    // The depth and size must agree with the Palette8 640x480 scan-out composed at the end.
    const DEVMODEW mode = plat::gdi::make_mode(640, 480, 8, 60);
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        std::vector<plat::dx::Surface*> live, primary;
        dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE), 1, primary);
        live = primary;
        // Counting down through zero makes one to three attempts.
        for (int n = in.u8() % 3; n >= 0; --n) {
            std::vector<plat::dx::Surface*> made;
            const DDSURFACEDESC d = kind(in);
            // A flip chain is asked for as two surfaces, and both join live so that flips can pair
            // them.
            if (dd.create_surfaces(d, (d.ddsCaps.dwCaps & DDSCAPS_FLIP) ? 2 : 1, made) == DD_OK)
                live.insert(live.end(), made.begin(), made.end());
        }
        // The list must not be empty, or the modulo divides by zero; the loop condition sees to
        // that. The primary is in the list too, so a request may name a surface that is no
        // overlay.
        auto pick = [&] { return live[in.u8() % live.size()]; };
        for (int n = 0; n < 16 && !in.empty() && !live.empty(); ++n) {
            switch (in.u8() % 5) {
            case 0:
            case 1: {
                DD_UPDATEOVERLAYDATA u{};
                u.lpDD = dd.directdraw();
                u.lpDDSrcSurface = &pick()->local;
                u.lpDDDestSurface = (in.u8() & 1) ? &primary[0]->local : nullptr;
                u.rSrc = rect(in);
                u.rDest = rect(in);
                u.dwFlags = in.u32();
                u.overlayFX.dwSize = sizeof u.overlayFX;
                // Low and high ends are read separately, so a key range may be inverted.
                u.overlayFX.dckDestColorkey = {in.u32(), in.u32()};
                u.overlayFX.dckSrcColorkey = {in.u32(), in.u32()};
                dd.surface_callbacks().UpdateOverlay(&u);
                break;
            }
            case 2: {
                DD_SETOVERLAYPOSITIONDATA p{};
                p.lpDD = dd.directdraw();
                p.lpDDSrcSurface = &pick()->local;
                p.lXPos = static_cast<LONG>(in.u32());
                p.lYPos = static_cast<LONG>(in.u32());
                dd.surface_callbacks().SetOverlayPosition(&p);
                break;
            }
            case 3: {
                // Two statements fix the order of the reads. Both may pick the same surface.
                plat::dx::Surface* a = pick();
                plat::dx::Surface* b = pick();
                dd.flip(a, b, in.u8() & (DDFLIP_EVEN | DDFLIP_ODD));
                break;
            }
            default: {
                DDCOLORCONTROL c{};
                c.dwSize = sizeof c;
                // The flags may claim fields that are not filled below, such as sharpness, which
                // then stay zero.
                c.dwFlags = in.u8();
                c.lBrightness = static_cast<LONG>(in.u32());
                c.lContrast = static_cast<LONG>(in.u32());
                c.lHue = static_cast<LONG>(in.u32());
                c.lSaturation = static_cast<LONG>(in.u32());
                c.lGamma = static_cast<LONG>(in.u32());
                DD_COLORCONTROLDATA data{};
                data.lpDD = dd.directdraw();
                data.lpDDSurface = &pick()->local;
                data.lpColorData = &c;
                data.dwFlags = (in.u8() & 1) ? DDRAWI_SETCOLOR : DDRAWI_GETCOLOR;
                DD_GETDRIVERINFODATA q{};
                DD_COLORCONTROLCALLBACKS cb{};
                q.dhpdev = dd.directdraw()->dhpdev;
                q.guidInfo = GUID_ColorControlCallbacks;
                q.dwExpectedSize = sizeof cb;
                q.lpvData = &cb;
                dd.halinfo().GetDriverInfo(&q);
                // ddRVal starts at zero, which is DD_OK, so the null check is what prevents a call
                // when the driver filled nothing in.
                if (q.ddRVal == DD_OK && cb.ColorControl) cb.ColorControl(&data);
                break;
            }
            }
            sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
        }
        // A thirtieth of a second spans two refreshes at 60 Hz, giving pending overlay changes
        // time to reach the screen before it is composed.
        sim::clock().advance(sim::kTicksPerSecond / 30);
        const sim::scanout::Frame f = sim::scanout::compose(chip.scanout(640, sim::scanout::Format::Palette8, 640, 480));
        if (f.pixels.size() != 640u * 480) std::abort();
        // Disabling comes before the fault check so that faults raised during shutdown count as
        // well.
        dd.disable();
        fuzz::abort_on_chip_faults(chip);
    });
    plat::testing::take_reports();  // the runtime's notes on requests it would have refused are not faults here
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
