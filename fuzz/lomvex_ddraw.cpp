// lomvex's DirectDraw surface and overlay callbacks: a device enabled through the real orvane takes
// a run of requests from the input: surfaces of any caps, size and pixel format (overlay FourCCs,
// the decoder's, RGB of any depth), overlay updates called directly with any rectangles, flags and
// keys, positions anywhere, blits with any rectangles and flags between any two surfaces, flips,
// locks, colour controls with any flags, and driver information for any GUID with any expected size.
#include <algorithm>
#include <cstring>

#include "bench.h"
#include "display/lomvex/tests/fixture.h"
#include "input.h"
#include "orvane_adapter.h"
#include "started.h"

namespace {

// Decodes fuzz input into a run of DirectDraw requests against a 640x480 device and keeps the
// surfaces that result for later requests to act on. The entry point sorts the input by depth and
// hands it to run, which starts the device and then performs up to 24 operations, stopping early
// when the input runs out. Surfaces join a shared list when creation succeeds and leave it when
// destroyed; the surface operations do nothing until that list has an entry. Bytes are consumed
// strictly in order, so adding, dropping or moving one read changes what the rest of an existing
// input means.
class DdBench : public fuzz::Bench<lomvex::testing::DdFixture> {
public:
    DdBench() : Bench(fuzz::orvane_config(), fuzz::unplug_second_displays) {}
    using DdFixture::begin;
    using DdFixture::rt_;
};

constexpr DWORD kCodes[] = {FOURCC_YUY2, FOURCC_Y411, FOURCC_YVYU, FOURCC_UYVY, FOURCC_YV12,
                            FOURCC_MPEG, FOURCC_SUBF, FOURCC_AGPM, 0x30303030};
const GUID* const kGuids[] = {&GUID_ColorControlCallbacks, &GUID_NTCallbacks,          &GUID_NonLocalVidMemCaps,
                              &GUID_UpdateNonLocalHeap,    &GUID_DDMoreSurfaceCaps,    &GUID_DDStereoMode,
                              &GUID_MotionCompCallbacks,   &GUID_D3DCallbacks3,        &GUID_VideoPortCallbacks,
                              &GUID_D3DExtendedCaps,       &GUID_ZPixelFormats,        &GUID_Miscellaneous2Callbacks};

// The remainder keeps the sign, so left lies in -899..899 and top in -699..699. Width and height
// are added to them, so a rectangle may be empty or off screen but is never inverted: a width word
// of 800 gives 0.
RECTL rect(fuzz::Input& in) {
    LONG l = static_cast<int16_t>(in.u16()) % 900, t = static_cast<int16_t>(in.u16()) % 700;
    return {l, t, l + static_cast<LONG>(in.u16() % 800), t + static_cast<LONG>(in.u16() % 600)};
}

// Bit 0 of the first byte picks the kind, and the other bits are reused by each branch. For
// example, 3 gives a FourCC with index 1, FOURCC_Y411, while 6 gives a 32-bit Z-buffer format.
// Only the FourCC branch reads a second byte.
DDPIXELFORMAT format(fuzz::Input& in) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    uint8_t k = in.u8();
    if (k & 1) {
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = kCodes[(k >> 1) % (sizeof kCodes / sizeof kCodes[0])];
        pf.dwYUVBitCount = in.u8() & 1 ? 0x403 : 0;
    } else {
        pf.dwFlags = k & 2 ? DDPF_ZBUFFER : DDPF_RGB;
        // Bit 2 wins over bit 3, so 0x0C still means 32 bits. The red mask below is set whatever
        // the depth, so mask and bit count need not agree.
        pf.dwRGBBitCount = (k & 4) ? 32 : (k & 8) ? 8 : 16;
        pf.dwRBitMask = k & 16 ? 0x7C00 : 0xF800;
    }
    return pf;
}

void run(fuzz::Input& in) {
    DdBench bench;
    static const ULONG kDepths[] = {8, 16, 32};
    // This must stay the first read and keep the same modulus as the kind computed in the entry
    // point: a first byte of 4 means index 1, 16 bits, in both.
    if (!bench.begin(640, 480, kDepths[in.u8() % 3], 60)) return;
    fuzz::started_here(in);
    plat::dx::Runtime& rt = *bench.rt_;
    std::vector<plat::dx::Surface*> made;
    DD_DIRECTDRAW_GLOBAL* dd = rt.directdraw();
    for (int n = 0; n < 24 && !in.empty(); ++n) {
        uint8_t op = in.u8();
        // With no surfaces yet, no selector bytes are read. Otherwise a and b are chosen
        // independently and may be the same surface.
        plat::dx::Surface* a = made.empty() ? nullptr : made[in.u8() % made.size()];
        plat::dx::Surface* b = made.empty() ? nullptr : made[in.u8() % made.size()];
        switch (op % 9) {
        case 0: {
            static const DWORD kCaps[] = {DDSCAPS_OVERLAY, DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX,
                                          DDSCAPS_3DDEVICE, DDSCAPS_TEXTURE, DDSCAPS_ZBUFFER, DDSCAPS_VIDEOMEMORY};
            const DWORD caps = kCaps[in.u8() % 6], cx = 1 + in.u16() % 1024, cy = 1 + in.u16() % 600;  // read in turn
            DDSURFACEDESC d = plat::dx::describe(caps, cx, cy);
            if (in.u8() & 1) {
                d.dwFlags |= DDSD_PIXELFORMAT;
                d.ddpfPixelFormat = format(in);
            }
            d.dwReserved = in.u8() % 3 * 0x10000;
            std::vector<plat::dx::Surface*> got;
            // Asks for one or two surfaces; a failed request leaves the list as it was.
            if (rt.create_surfaces(d, 1 + (in.u8() & 1), got) == DD_OK) made.insert(made.end(), got.begin(), got.end());
            break;
        }
        case 1:
            if (a) {
                DD_UPDATEOVERLAYDATA u{};
                u.lpDD = dd;
                u.lpDDSrcSurface = &a->local;
                u.lpDDDestSurface = b ? &b->local : nullptr;
                u.rSrc = rect(in);
                u.rDest = rect(in);
                u.dwFlags = in.u32();
                u.overlayFX.dckSrcColorkey = {in.u32(), in.u32()};
                u.overlayFX.dckDestColorkey = {in.u32(), in.u32()};
                rt.surface_callbacks().UpdateOverlay(&u);
            }
            break;
        case 2:
            if (a) {
                // The braces fix the order of the reads, x before y, which function arguments
                // would not.
                DD_SETOVERLAYPOSITIONDATA p{dd, &a->local, b ? &b->local : nullptr, static_cast<int16_t>(in.u16()),
                                            static_cast<int16_t>(in.u16()), DD_OK, nullptr};
                rt.surface_callbacks().SetOverlayPosition(&p);
            }
            break;
        case 3:
            if (a && b) {
                DD_BLTDATA d{};
                d.lpDD = dd;
                d.lpDDDestSurface = &a->local;
                d.lpDDSrcSurface = in.u8() & 1 ? &b->local : nullptr;
                d.rDest = rect(in);
                d.rSrc = rect(in);
                // DDBLT_WAIT asks for a busy blit to be retried, so that bit is masked out; the
                // others stay as the input gives them.
                d.dwFlags = in.u32() & ~static_cast<DWORD>(DDBLT_WAIT);
                d.bltFX.dwFillColor = in.u32();
                d.bltFX.ddckSrcColorkey = {in.u32(), in.u32()};
                d.bltFX.ddckDestColorkey = {in.u32(), in.u32()};
                // A blit without a source is always marked as a colour fill, on top of whatever
                // flags were read.
                if (!d.lpDDSrcSurface) d.dwFlags |= DDBLT_COLORFILL;
                rt.blt(d);
            }
            break;
        case 4:
            // The flags byte is read only when the surfaces differ, and bit 0 is always cleared.
            if (a && b && a != b) rt.flip(a, b, in.u8() & 0x1E);
            break;
        case 5:
            if (a) {
                void* at = nullptr;
                // Unlock follows only a successful lock, so the calls stay paired.
                if (rt.lock(a, nullptr, in.u8() & 1, &at) == DD_OK) rt.unlock(a);
            }
            break;
        case 6:
            if (a) {
                DDCOLORCONTROL c{};
                c.dwSize = sizeof c;
                c.dwFlags = in.u8();
                c.lBrightness = static_cast<LONG>(in.u32());
                c.lContrast = static_cast<LONG>(in.u32());
                DD_COLORCONTROLDATA d{dd, &a->local, &c, static_cast<DWORD>(in.u8() % 4), DD_OK, nullptr};
                DdColorControl(&d);
            }
            break;
        case 7: {
            const GUID& g = *kGuids[in.u8() % (sizeof kGuids / sizeof kGuids[0])];
            std::vector<uint8_t> block = in.bytes(in.u8());
            // The expected size, 0 to 299, is drawn separately from the block's length, so the two
            // may disagree.
            rt.driver_info(g, in.u16() % 300, block.data(), static_cast<DWORD>(block.size()));
            break;
        }
        default:
            if (a) {
                rt.destroy_surface(a);
                // The search compares pointer values only, so it is valid after the destroy.
                // Without the erase, a later operation could pick the destroyed surface.
                made.erase(std::find(made.begin(), made.end(), a));
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte: the depth.
    const fuzz::Head h(data, size);
    return fuzz::started_input(fuzz::kind_of(h[0] % 3), data, size, run);
}
