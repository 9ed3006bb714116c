// DirectDraw's surface callbacks of a running cordix device driven with hostile requests: blits
// with any rectangles, flags, raster operations, keys and fill values between any of the surfaces
// (system-memory sources, tiled textures, mip levels, DXT textures and Z buffers included), locks of
// any area, flips between any pair, the status questions, vertical-blank waits of any kind and
// scan-line reads, in any order.
#include <cstring>
#include <string>

#include "cordix_bench.h"
#include "display/cordix/tests/fixture.h"
#include "ddraw_bench.h"
#include "input.h"

namespace {

// Surfaces every input starts from: kinds the workers treat differently. *pcount is how many
// surfaces the description makes (the levels of a mip chain).
DDSURFACEDESC kind(uint8_t k, fuzz::Input& in, DWORD* pcount) {
    const DWORD cx = 1 + in.u16() % 300, cy = 1 + in.u16() % 200;
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OFFSCREENPLAIN, cx, cy);
    DDPIXELFORMAT& pf = d.ddpfPixelFormat;
    pf.dwSize = sizeof pf;
    *pcount = 1;
    // Textures of powers of two are tiled; any other size too, by the other rules.
    const DWORD cxTex = (k & 0x80) ? 1u << (in.u8() % 9) : cx, cyTex = (k & 0x80) ? 1u << (in.u8() % 9) : cy;
    switch (k % 9) {
    case 6:
        d = plat::dx::describe(DDSCAPS_TEXTURE | ((k & 0x40) ? DDSCAPS_3DDEVICE : 0), cxTex, cyTex);
        d.dwFlags |= DDSD_PIXELFORMAT, pf.dwFlags = DDPF_RGB, pf.dwRGBBitCount = 32, pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0xFF00, pf.dwBBitMask = 0xFF;
        return d;
    case 7:
        d = plat::dx::describe(DDSCAPS_TEXTURE, cxTex, cyTex);
        d.dwFlags |= DDSD_PIXELFORMAT, pf.dwFlags = DDPF_FOURCC, pf.dwFourCC = (k & 0x40) ? MAKEFOURCC('D', 'X', 'T', '1') : MAKEFOURCC('D', 'X', 'T', '5');
        return d;
    case 8:
        d = plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, cxTex, cyTex);
        d.dwFlags |= DDSD_PIXELFORMAT, pf.dwFlags = DDPF_RGB, pf.dwRGBBitCount = 16, pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x7E0, pf.dwBBitMask = 0x1F;
        *pcount = 2 + in.u8() % 8;
        return d;
    default: break;
    }
    switch (k % 9) {
    case 0: return d;  // the display's format
    case 1: d.dwFlags |= DDSD_PIXELFORMAT, pf.dwFlags = DDPF_RGB, pf.dwRGBBitCount = 16, pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x7E0, pf.dwBBitMask = 0x1F; return d;
    case 2: d.dwFlags |= DDSD_PIXELFORMAT, pf.dwFlags = DDPF_RGB, pf.dwRGBBitCount = 32, pf.dwRBitMask = 0xFF0000, pf.dwGBitMask = 0xFF00, pf.dwBBitMask = 0xFF; return d;
    case 3: d.dwFlags |= DDSD_PIXELFORMAT, pf.dwFlags = DDPF_FOURCC, pf.dwFourCC = MAKEFOURCC('Y', 'U', 'Y', '2'); return d;
    case 4: d.dwFlags |= DDSD_PIXELFORMAT, pf.dwFlags = DDPF_FOURCC, pf.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2'); return d;
    default: d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER, d.dwFlags |= DDSD_PIXELFORMAT, pf.dwFlags = DDPF_ZBUFFER, pf.dwZBufferBitDepth = 16; return d;
    }
}

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::Miniport mp{sim::bus(), chip};
    const HANDLE kDriver = cordix::testing::kDriver;
    const DEVMODEW mode = plat::gdi::make_mode(640, 480, (in.u8() & 1) ? 32 : 16, 60);
    fuzz::directdraw_on_device(kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        std::vector<plat::dx::Surface*> live;
        std::vector<plat::dx::Surface*> chain;
        dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX), 2, chain);
        live = chain;
        for (int n = in.u8() % 4; n >= 0; --n) {
            std::vector<plat::dx::Surface*> made;
            DWORD count = 1;
            const DDSURFACEDESC d = kind(in.u8(), in, &count);
            if (dd.create_surfaces(d, count, made) == DD_OK) live.insert(live.end(), made.begin(), made.end());
        }
        // A source in system memory, consistent as the runtime keeps it.
        const DWORD sx = 1 + in.u8(), sy = 1 + in.u8();
        std::vector<uint32_t> bits(size_t(sx) * sy);
        plat::dx::Surface sys{};
        sys.local.lpGbl = &sys.global;
        sys.local.lpSurfMore = &sys.more;
        sys.local.ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
        sys.global.wWidth = sx, sys.global.wHeight = sy, sys.global.lPitch = LONG(sx * 4);
        sys.global.ddpfSurface = dd.halinfo().vmiData.ddpfDisplay;
        sys.global.ddpfSurface.dwRGBBitCount = 32;
        sys.global.fpVidMem = reinterpret_cast<FLATPTR>(bits.data());
        auto pick = [&] { return live.empty() ? nullptr : live[in.u8() % live.size()]; };
        for (int n = 0; n < 24 && !in.empty() && !live.empty(); ++n) {
            switch (in.u8() % 6) {
            case 0:
            case 1: {
                DD_BLTDATA b{};
                b.lpDDDestSurface = &pick()->local;
                const uint8_t s = in.u8();
                b.lpDDSrcSurface = s % 5 == 0 ? &sys.local : s % 5 == 1 ? nullptr : &pick()->local;
                fuzz::hostile_blt_fields(in, b);
                dd.blt(b);
                break;
            }
            case 2: {
                DD_LOCKDATA l{};
                l.lpDD = dd.directdraw();
                l.lpDDSurface = &pick()->local;
                l.bHasRect = in.u8() & 1;
                l.rArea = fuzz::hostile_rect(in);
                l.dwFlags = in.u8() & 1;
                if (dd.surface_callbacks().Lock(&l) == DDHAL_DRIVER_HANDLED && l.ddRVal == DD_OK) {
                    DD_UNLOCKDATA u{};
                    u.lpDD = dd.directdraw();
                    u.lpDDSurface = l.lpDDSurface;
                    dd.surface_callbacks().Unlock(&u);
                }
                break;
            }
            case 3: {
                plat::dx::Surface* a = pick();
                plat::dx::Surface* b = pick();
                dd.flip(a, b, in.u8() & (DDFLIP_NOVSYNC | DDFLIP_WAIT));
                break;
            }
            case 4:
                dd.get_blt_status(pick(), in.u8() & 3);
                dd.get_flip_status(pick(), in.u8() & 3);
                break;
            default: {
                DWORD line = 0;
                const uint8_t w = in.u8();
                dd.wait_for_vertical_blank(w & 0x80 ? DDWAITVB_I_TESTVB : w & 0x7);
                dd.get_scan_line(&line);
                break;
            }
            }
            sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
        }
        dd.disable();
        fuzz::abort_on_chip_faults(chip);
    });
    plat::testing::take_reports();  // the runtime's notes on a driver that stayed busy are not faults here
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
