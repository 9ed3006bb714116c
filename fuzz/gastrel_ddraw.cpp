// DirectDraw on a running gastrel device driven with hostile requests: surfaces of any description
// (the display's and other RGB formats, FourCCs, textures, Z buffers, the private OpenGL and
// surface-information FourCCs, flip chains, any sizes and counts), driver information by any GUID
// with any expected size, blits with any rectangles, flags, raster operations, keys and fill values
// between any of them, locks of any area, flips between any pair, the status, vertical-blank and
// scan-line questions and destroys in any order; overlays of any FourCC shown, moved and hidden with
// any rectangles, flags and keys, flipped, and their colour controls set and read with any values;
// colour keys of any kind, the free-memory question for any caps and the frame buffer mapped and
// unmapped. The chip must be handed no bad packet and the device's teardown must leave nothing behind.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "bench.h"
#include "ddraw_bench.h"
#include "gastrel_bench.h"
#include "dx/ddguids.h"
#include "input.h"
#include "plat/dx_video.h"
#include "sim/scanout.h"

namespace {

// The index is taken modulo the table's size, so entries can be added freely, though that changes
// what saved inputs mean.
const DWORD kFourCC[] = {MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'V', '1', '2'),
                         MAKEFOURCC('Y', 'V', 'U', '9'), MAKEFOURCC('I', 'F', '0', '9'), MAKEFOURCC('I', 'M', 'C', '4'), MAKEFOURCC('M', '2', 'R', '4'),
                         MAKEFOURCC('D', 'D', 'E', 'S'), MAKEFOURCC('O', 'G', 'L', 'T'), MAKEFOURCC('O', 'G', 'L', 'Z'),
                         MAKEFOURCC('O', 'G', 'L', 'S'), MAKEFOURCC('O', 'G', 'N', 'T'), MAKEFOURCC('V', 'B', 'I', 'D')};
const DWORD kCaps[] = {DDSCAPS_OFFSCREENPLAIN, DDSCAPS_TEXTURE, DDSCAPS_ZBUFFER, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP | DDSCAPS_COMPLEX,
                       DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM, DDSCAPS_OVERLAY, DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX};
const GUID* const kGuids[] = {&GUID_MiscellaneousCallbacks, &GUID_NTCallbacks, &GUID_NonLocalVidMemCaps, &GUID_VideoPortCallbacks,
                              &GUID_MotionCompCallbacks, &GUID_ColorControlCallbacks};

// Describes one surface and sets *pcount to 1 to 3. The low three bits of k choose the caps and
// the next two the way the pixel format is given, so caps and formats combine freely: k = 13 gives
// 13 % 8 = 5, a plain overlay, and 13 >> 3 = 1, a FourCC.
DDSURFACEDESC kind(fuzz::Input& in, DWORD* pcount) {
    const uint8_t k = in.u8();
    const DWORD cx = 1 + in.u16() % 400;  // read in turn: an input means the same to every compiler
    const DWORD cy = 1 + in.u16() % 300;
    DDSURFACEDESC d = plat::dx::describe(kCaps[k % std::size(kCaps)], cx, cy);
    *pcount = 1 + in.u8() % 3;
    DDPIXELFORMAT& pf = d.ddpfPixelFormat;
    pf.dwSize = sizeof pf;
    switch ((k >> 3) % 4) {
    case 0: break;  // the display's format
    case 1:
        d.dwFlags |= DDSD_PIXELFORMAT;
        pf.dwFlags = DDPF_FOURCC;
        pf.dwFourCC = kFourCC[in.u8() % std::size(kFourCC)];
        // Keeps multiples of 8 from 0 to 56, whether or not they suit the FourCC.
        pf.dwRGBBitCount = in.u8() & 0x38;
        break;
    case 2:
        d.dwFlags |= DDSD_PIXELFORMAT;
        // The kept flags may contradict each other or be absent altogether, and the depth and
        // masks below are not matched to them.
        pf.dwFlags = in.u32() & (DDPF_RGB | DDPF_ZBUFFER | DDPF_ALPHAPIXELS | DDPF_PALETTEINDEXED8 | DDPF_BUMPDUDV | DDPF_BUMPLUMINANCE);
        pf.dwRGBBitCount = in.u8() & 0x3F;
        pf.dwRBitMask = in.u32(), pf.dwGBitMask = in.u32(), pf.dwBBitMask = in.u32();
        break;
    default:
        d.dwFlags |= DDSD_PIXELFORMAT;
        // The common 5-6-5 layout, a well-formed request among the odd ones.
        pf.dwFlags = DDPF_RGB, pf.dwRGBBitCount = 16, pf.dwRBitMask = 0xF800, pf.dwGBitMask = 0x7E0, pf.dwBBitMask = 0x1F;
        break;
    }
    return d;
}

// Runs up to 24 operations on a live device, each followed by a step of simulated time, then
// destroys the surviving surfaces and disables the device. Chip faults are checked inside the
// lambda and the driver's memory after directdraw_on_device has returned, when the teardown is
// over.
void run(fuzz::Input& in) {
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::Miniport mp{sim::bus(), chip};
    static const ULONG kModes[][3] = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
    const ULONG* m = kModes[in.u8() % 3];
    const DEVMODEW mode = plat::gdi::make_mode(m[0], m[1], m[2], m[2] == 16 ? 75 : 60);
    fuzz::directdraw_on_device(gastrel::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        std::vector<plat::dx::Surface*> live;
        // Reads no byte when there is nothing to pick and then returns null, so callers that
        // dereference the result test live first.
        auto pick = [&] { return live.empty() ? nullptr : live[in.u8() % live.size()]; };
        for (int n = 0; n < 24 && !in.empty(); ++n) {
            // Leaving a case early with break ends the switch and not the loop, so the clock below
            // still advances. Two of the fourteen values lead to a blit, which makes blits twice
            // as likely as the others.
            switch (in.u8() % 14) {
            case 0: {
                std::vector<plat::dx::Surface*> made;
                DWORD count = 1;
                const DDSURFACEDESC d = kind(in, &count);
                // Surfaces join live when the whole request succeeded; count may be 2 or 3, so one
                // operation can add several.
                if (dd.create_surfaces(d, count, made) == DD_OK) live.insert(live.end(), made.begin(), made.end());
                break;
            }
            case 1:
            case 2: {
                if (live.empty()) break;
                DD_BLTDATA b{};
                b.lpDDDestSurface = &pick()->local;
                // One byte value in four leaves the source out, whatever flags are filled in next.
                // Otherwise the source may be the destination itself.
                b.lpDDSrcSurface = (in.u8() & 3) ? &pick()->local : nullptr;
                fuzz::hostile_blt_fields(in, b);
                dd.blt(b);
                break;
            }
            case 3: {
                if (live.empty()) break;
                DD_LOCKDATA l{};
                l.lpDD = dd.directdraw();
                l.lpDDSurface = &pick()->local;
                l.bHasRect = in.u8() & 1;
                l.rArea = fuzz::hostile_rect(in);
                l.dwFlags = in.u8() & 1;
                // Goes to the driver's own callback instead of the runtime's lock, and its answer
                // is not looked at: the unlock below follows a refused lock as well.
                dd.surface_callbacks().Lock(&l);
                DD_UNLOCKDATA u{};
                u.lpDD = dd.directdraw();
                u.lpDDSurface = l.lpDDSurface;
                dd.surface_callbacks().Unlock(&u);
                break;
            }
            case 4: {
                if (live.empty()) break;
                // Two statements fix the order of the reads; as arguments of one call the picks
                // could be made in either order.
                plat::dx::Surface* a = pick();
                plat::dx::Surface* b = pick();
                // The mask leaves either no flag or DDFLIP_NOVSYNC alone.
                dd.flip(a, b, in.u8() & DDFLIP_NOVSYNC);
                break;
            }
            case 5: {
                const GUID& g = *kGuids[in.u8() % std::size(kGuids)];
                // The expected size is any value from 0 to 255, unrelated to the structure the
                // GUID stands for.
                dd.driver_info(g, in.u8());
                break;
            }
            case 6:
                if (!live.empty()) {
                    plat::dx::Surface* s = pick();
                    // The flags run from 0 to 3, so the driver is also asked with neither question
                    // set and with both.
                    dd.get_blt_status(s, in.u8() & 3);
                    s = pick();
                    dd.get_flip_status(s, in.u8() & 3);
                }
                {
                    DWORD line = 0;
                    const uint8_t w = in.u8();
                    // With the top bit clear, w & 5 gives 0, 1, 4 or 5: no wait kind, block until
                    // the blank begins, until it ends, or both at once.
                    dd.wait_for_vertical_blank(w & 0x80 ? DDWAITVB_I_TESTVB : w & 0x5);
                    dd.get_scan_line(&line);
                }
                break;
            case 7: {  // the overlay's colour controls with any values and flags
                if (live.empty()) break;
                plat::dx::Surface* s = pick();
                plat::dx::Video video(dd);
                video.get_info();
                DDCOLORCONTROL c{};
                c.dwFlags = in.u8();
                // Each control takes a full 32-bit value, so negative and far too large settings
                // occur. dwFlags is drawn apart from them and need not mark the ones that matter.
                c.lBrightness = static_cast<LONG>(in.u32()), c.lContrast = static_cast<LONG>(in.u32());
                c.lHue = static_cast<LONG>(in.u32()), c.lSaturation = static_cast<LONG>(in.u32());
                c.lGamma = static_cast<LONG>(in.u32());
                video.color_control(s, in.u8() & 7, c);
                break;
            }
            case 8: {
                if (live.empty()) break;
                DD_UPDATEOVERLAYDATA u{};
                u.lpDD = dd.directdraw();
                u.lpDDSrcSurface = &pick()->local;
                // Half the time there is no destination surface, even if the flags below ask to
                // show the overlay.
                u.lpDDDestSurface = (in.u8() & 1) ? &pick()->local : nullptr;
                u.rSrc = fuzz::hostile_rect(in);
                u.rDest = fuzz::hostile_rect(in);
                // Show and hide can both survive the mask, as can neither of them.
                u.dwFlags = in.u32() & (DDOVER_SHOW | DDOVER_HIDE | DDOVER_KEYSRC | DDOVER_KEYSRCOVERRIDE | DDOVER_KEYDEST |
                                         DDOVER_KEYDESTOVERRIDE | DDOVER_BOB | DDOVER_INTERLEAVED | DDOVER_AUTOFLIP);
                // The second value, the key's upper end, stays 0, so a non-zero key has its low
                // end above its high end.
                u.overlayFX.dckSrcColorkey = {in.u32(), 0};
                u.overlayFX.dckDestColorkey = {in.u32(), 0};
                if (dd.surface_callbacks().UpdateOverlay) dd.surface_callbacks().UpdateOverlay(&u);
                break;
            }
            case 9: {
                // A driver without this callback is skipped before any byte is read for the case.
                if (live.empty() || !dd.surface_callbacks().SetOverlayPosition) break;
                DD_SETOVERLAYPOSITIONDATA o{};
                o.lpDD = dd.directdraw();
                o.lpDDSrcSurface = &pick()->local;
                o.lXPos = static_cast<int16_t>(in.u16());
                o.lYPos = static_cast<int16_t>(in.u16());
                dd.surface_callbacks().SetOverlayPosition(&o);
                (void)sim::scanout::compose(chip.scanout(1024 * 4, sim::scanout::Format::XRGB32, 64, 64));
                break;
            }
            case 10: {
                if (live.empty()) break;
                plat::dx::Surface* s = pick();
                const DWORD lo = in.u32();
                const DWORD selector = in.u8() & (DDCKEY_DESTBLT | DDCKEY_DESTOVERLAY | DDCKEY_SRCBLT | DDCKEY_SRCOVERLAY);
                // Both ends get the same value, so the key names one colour. The selector may
                // combine several kinds of key or hold none.
                dd.set_color_key(s, selector, {lo, lo});
                break;
            }
            case 11: {
                const plat::dx::InfoAnswer misc = dd.driver_info(GUID_MiscellaneousCallbacks, sizeof(DD_MISCELLANEOUSCALLBACKS));
                DD_MISCELLANEOUSCALLBACKS cb{};
                // Copies no more than the driver returned. After a short answer the rest of cb
                // stays zero, so the test below sees a null callback and skips the call.
                std::memcpy(&cb, misc.data.data(), std::min(misc.data.size(), sizeof cb));
                DD_GETAVAILDRIVERMEMORYDATA mem{};
                mem.lpDD = dd.directdraw();
                mem.DDSCaps.dwCaps = in.u32();
                if (cb.GetAvailDriverMemory) cb.GetAvailDriverMemory(&mem);
                break;
            }
            case 12:
                // The view is unmapped at once, so no mapping outlives its operation.
                if (const FLATPTR view = dd.map_memory(true)) dd.map_memory(false, view);
                break;
            default:
                if (!live.empty()) {
                    // Chosen by index and not through pick(), because the same index is needed to
                    // erase the entry. Without the erase the loop after the operations would
                    // destroy the surface a second time.
                    const size_t i = in.u8() % live.size();
                    dd.destroy_surface(live[i]);
                    live.erase(live.begin() + static_cast<long>(i));
                }
                break;
            }
            // Moves time on by 0 to 255 ms. A zero lets the next request arrive with no time
            // passed, while larger steps take it past several frames.
            sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
        }
        // The survivors go before the device is disabled. The fault check comes last, so it also
        // covers what the driver sends the chip while shutting down.
        for (plat::dx::Surface* s : live) dd.destroy_surface(s);
        dd.disable();
        fuzz::abort_on_chip_faults(chip);
    });
    // Must stay outside the lambda: in there the device call has not finished, and memory the
    // driver still holds would count as a leak.
    fuzz::abort_on_gastrel_leak();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run, gastrel::testing::vFreshDriver); }
