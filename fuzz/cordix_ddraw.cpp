// DirectDraw requests into a running cordix device, as applications shape them through the runtime:
// surface descriptions of any caps, size, count and pixel format (private FourCCs included), driver
// information asked by GUID with any expected size, frame-buffer mappings, and destroys in any order.
#include <cstring>
#include <string>

#include "cordix_bench.h"
#include "display/cordix/tests/fixture.h"
#include "ddraw_bench.h"
#include "input.h"

namespace {

const DWORD kFourCC[] = {MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'V', '1', '2'),
                         MAKEFOURCC('I', 'F', '0', '9'), MAKEFOURCC('V', 'B', 'I', 'D'), MAKEFOURCC('D', 'D', 'E', 'S'),
                         MAKEFOURCC('O', 'G', 'L', 'B'), MAKEFOURCC('O', 'G', 'L', 'T'), MAKEFOURCC('O', 'G', 'N', 'T'),
                         MAKEFOURCC('O', 'G', 'L', 'Z'), MAKEFOURCC('O', 'G', 'N', 'S'), MAKEFOURCC('D', 'X', 'T', '1')};
const GUID kGuids[] = {GUID_MiscellaneousCallbacks, GUID_DDMoreSurfaceCaps, GUID_NonLocalVidMemCaps, GUID_NTPrivateDriverCaps,
                       GUID_NTCallbacks,            GUID_ColorControlCallbacks, GUID_VideoPortCallbacks, GUID_MotionCompCallbacks};

// One byte, size, steers the rest: 0x80 and 0x40 free the width and the height to any 32-bit
// value, 0x20 asks for a pixel format and 0x10 adds a mip count. With 0xA0 the width is unbounded,
// the height stays within 0 to 2099 and a format is read unless the caps name a primary.
DDSURFACEDESC description(fuzz::Input& in) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = in.u32();
    uint8_t size = in.u8();
    d.dwWidth = size & 0x80 ? in.u32() : in.u16() % 2100;
    d.dwHeight = size & 0x40 ? in.u32() : in.u16() % 2100;
    // The runtime describes a primary by the display's own format, never one of the caller's.
    if ((size & 0x20) && !(d.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) {
        d.dwFlags |= DDSD_PIXELFORMAT;
        DDPIXELFORMAT& pf = d.ddpfPixelFormat;
        pf.dwSize = sizeof pf;
        // The runtime lets through one kind of format per description; the other flags are free.
        static const DWORD kKinds[] = {DDPF_RGB, DDPF_RGB | DDPF_PALETTEINDEXED8, DDPF_RGB | DDPF_ALPHAPIXELS, DDPF_FOURCC,
                                       DDPF_ZBUFFER, DDPF_BUMPDUDV, DDPF_BUMPDUDV | DDPF_BUMPLUMINANCE};
        // Masking these bits out of the random flags keeps the chosen kind the only one.
        // DDPF_ALPHAPIXELS is not in the mask, so it can still join any kind.
        constexpr DWORD kKindBits = DDPF_RGB | DDPF_PALETTEINDEXED8 | DDPF_FOURCC | DDPF_ZBUFFER | DDPF_BUMPDUDV | DDPF_BUMPLUMINANCE | DDPF_YUV;
        const uint8_t kind = in.u8();
        pf.dwFlags = kKinds[kind % std::size(kKinds)] | (in.u32() & ~kKindBits);
        uint8_t code = in.u8();
        // Codes 0 to 11 pick from the table and the rest take a raw value. The field is filled for
        // every kind, not just DDPF_FOURCC.
        pf.dwFourCC = code < std::size(kFourCC) ? kFourCC[code] : in.u32();
        // These fields are unions in DDPIXELFORMAT, so the same four writes also supply the
        // Z-buffer depth and the bump masks.
        pf.dwRGBBitCount = in.u8();
        pf.dwRBitMask = in.u32();
        pf.dwGBitMask = in.u32();
        pf.dwBBitMask = in.u32();
    }
    if (size & 0x10) {
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = in.u8();
    }
    return d;
}

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::Miniport mp{sim::bus(), chip};
    const HANDLE kDriver = cordix::testing::kDriver;
    const DEVMODEW mode = plat::gdi::make_mode(800, 600, 16, 75);
    fuzz::directdraw_on_device(kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        std::vector<plat::dx::Surface*> live;
        std::vector<FLATPTR> mapped;
        for (int n = 0; n < 16 && !in.empty(); ++n) {
            switch (in.u8() % 4) {
            case 0: {
                DDSURFACEDESC d = description(in);
                std::vector<plat::dx::Surface*> made;
                // Only a successful call adds to live, so later destroys pick from surfaces that
                // were really made.
                if (dd.create_surfaces(d, 1 + in.u8() % 3, made) == DD_OK)
                    live.insert(live.end(), made.begin(), made.end());
                break;
            }
            case 1:
                if (!live.empty()) {
                    size_t i = in.u8() % live.size();
                    dd.destroy_surface(live[i]);
                    // The entry goes with its surface; otherwise a later step could destroy the
                    // same pointer twice.
                    live.erase(live.begin() + static_cast<long>(i));
                }
                break;
            case 2: {
                // Read before the call because argument order is unspecified, and an input must
                // replay the same way in every build.
                uint8_t g = in.u8();
                dd.driver_info(kGuids[g % std::size(kGuids)], in.u8());
                break;
            }
            default:
                // A zero address means nothing was mapped, so there is nothing to undo after the
                // loop.
                if (FLATPTR p = dd.map_memory(true)) mapped.push_back(p);
                break;
            }
        }
        for (FLATPTR p : mapped) dd.map_memory(false, p);
    });
    // Any report left by the run fails the input; its text is printed first because abort ends the
    // process.
    for (const std::string& r : plat::testing::take_reports()) {
        std::fprintf(stderr, "%s\n", r.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
