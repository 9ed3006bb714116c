// DirectDraw on a running fenwyr device driven with hostile requests: surfaces of any caps, size,
// count and pixel format (overlays, flip chains, Z buffers, textures, the decoder's private FourCCs among
// them, on any family, with or without the decoder's pool and its target switch), locks of any area,
// blits, flips and status questions between any of them, overlay updates
// called directly with any rectangles, flags and keys, positions anywhere and colour keys of any
// kind, the memory and driver-information questions; then the frame the chip shows.
#include <algorithm>
#include <cstring>

#include "display/fenwyr/tests/fixture.h"
#include "bench.h"
#include "ddraw_bench.h"
#include "fenwyr/ddraw/ddraw.h"
#include "input.h"
#include "sim/clock.h"

namespace {

// Sixteen entries for a four-bit index: exercise() takes three bits from its format byte and the
// fourth from bit 3 of the surface width. Nothing else bounds that index, so the table must not
// shrink. Codes listed twice come up more often.
const DWORD kFourCCs[] = {MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('Y', 'V', '1', '2'),
                          MAKEFOURCC('D', 'X', 'T', '1'), MAKEFOURCC('M', 'C', 'Q', '7'), MAKEFOURCC('M', 'C', 'U', 'N'),
                          MAKEFOURCC('M', 'C', 'S', 'P'), 0xFFFFFFFF,
                          MAKEFOURCC('M', 'C', 'B', 'B'), MAKEFOURCC('M', 'C', 'B', '2'), MAKEFOURCC('M', 'C', 'Q', '7'),
                          MAKEFOURCC('M', 'C', 'U', 'N'), MAKEFOURCC('M', 'C', 'S', 'P'), MAKEFOURCC('Y', 'U', 'Y', '2'),
                          MAKEFOURCC('M', 'C', 'B', '2'), MAKEFOURCC('M', 'C', 'B', 'B')};
const DWORD kCaps[] = {DDSCAPS_OFFSCREENPLAIN, DDSCAPS_OVERLAY, DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX,
                       DDSCAPS_ZBUFFER, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, DDSCAPS_VIDEOMEMORY,
                       DDSCAPS_OFFSCREENPLAIN | DDSCAPS_NONLOCALVIDMEM, DDSCAPS_ALPHA};
const DWORD kTextureCaps[] = {DDSCAPS_TEXTURE, DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE, DDSCAPS_TEXTURE | DDSCAPS_MIPMAP,
                              DDSCAPS_TEXTURE | DDSCAPS_NONLOCALVIDMEM};

// Gives a non-empty rectangle inside the surface, whose width and height must not be zero because
// both are divisors. The left edge falls in 0 to w - 1 and the right edge in left + 1 to w: with w
// = 640, inputs 700 and 1000 give left 60 and right 60 + 1 + 1000 % 580 = 481.
RECTL rect_in(fuzz::Input& in, const plat::dx::Surface* s) {
    LONG w = LONG(s->global.wWidth), h = LONG(s->global.wHeight);
    LONG l = in.u16() % w, t = in.u16() % h;
    return {l, t, l + 1 + in.u16() % (w - l), t + 1 + in.u16() % (h - t)};
}

// Builds a primary flip chain, maps the frame buffer, then runs up to 24 operations on surfaces
// picked from live. That list must hold just the surfaces that still exist, since later picks are
// dereferenced. At the end the locks and the mapping are given back, but the surfaces left in live
// are not destroyed here.
void exercise(plat::dx::Runtime& dd, fuzz::Input& in) {
    std::vector<plat::dx::Surface*> live;
    std::vector<plat::dx::Surface*> made;
    DDSURFACEDESC pd = plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    pd.dwFlags |= DDSD_BACKBUFFERCOUNT;
    pd.dwBackBufferCount = 1 + in.u8() % 2;
    // The count covers the primary and its one or two back buffers. If the chain is refused, live
    // starts empty and the cases that need a surface do nothing until case 0 makes one.
    if (dd.create_surfaces(pd, pd.dwBackBufferCount + 1, made) == DD_OK) live = made;
    FLATPTR view = dd.map_memory(true);
    dd.set_process_view(view);
    for (int n = 0; n < 24 && !in.empty(); ++n) {
        uint8_t op = in.u8();
        // With no surfaces the index byte is not read, so the bytes that follow shift their
        // meaning. a and b may turn out to be the same surface.
        plat::dx::Surface* a = live.empty() ? nullptr : live[in.u8() % live.size()];
        plat::dx::Surface* b = live.empty() ? nullptr : live[in.u8() % live.size()];
        switch (op % 10) {
        case 0: {
            const uint8_t c = in.u8();
            const DWORD w = 1 + in.u16() % 900, h = 1 + in.u16() % 700;
            // Bit 3 of c chooses the table: clear takes kCaps by the low three bits, set takes
            // kTextureCaps by bits 4 and 5. For c = 0x2B bit 3 is set and the index is 2, a
            // mipmapped texture.
            DDSURFACEDESC d = plat::dx::describe(c & 8 ? kTextureCaps[c >> 4 & 3] : kCaps[c % 8], w, h);
            uint8_t f = in.u8();
            if (f & 1) {
                d.dwFlags |= DDSD_PIXELFORMAT;
                if (f & 2) {
                    // For f = 0x0B the three bits give 2, so a width with bit 3 clear asks for
                    // YV12 and one with bit 3 set reaches entry 10, MCQ7.
                    d.ddpfPixelFormat = plat::dx::fourcc_format(kFourCCs[(f >> 2 & 7) | (d.dwWidth & 8)]);
                } else {
                    // One mask after the other: the order of a call's arguments is the compiler's.
                    const uint32_t r = in.u32(), g = in.u32(), b = in.u32();
                    d.ddpfPixelFormat = plat::dx::rgb_format(8u << (f >> 2 & 3), r, g, b);
                }
                // Added to whichever format was built above, so a FourCC or RGB format can also
                // claim to be a palette and a Z buffer at once.
                if (f & 0x80) d.ddpfPixelFormat.dwFlags |= DDPF_PALETTEINDEXED8 | DDPF_ZBUFFER;
                d.ddpfPixelFormat.dwZBufferBitDepth = in.u8();
            }
            const DWORD count = 1 + in.u8() % 3;
            // A mip chain names its levels, as an application's does.
            if (d.ddsCaps.dwCaps & DDSCAPS_MIPMAP) d.dwFlags |= DDSD_MIPMAPCOUNT, d.dwMipMapCount = count;
            if (dd.create_surfaces(d, count, made) == DD_OK) live.insert(live.end(), made.begin(), made.end());
            break;
        }
        case 1:
            // A surface must leave live in the same step that destroys it, or a later pick would
            // follow a dangling pointer. The primary and locked surfaces are passed over; the
            // final unlock loop still needs the latter.
            if (a && !(a->local.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) && !a->locks) {
                dd.destroy_surface(a);
                live.erase(std::find(live.begin(), live.end(), a));
            }
            break;
        case 2:
            if (a) {
                void* p = nullptr;
                RECTL r = rect_in(in, a);
                const bool whole = !(in.u8() & 1);
                // A lock that succeeds without a pointer, or while no view is mapped, is kept: the
                // surface then sits out destroys and flips, and the loop at the end releases it.
                if (dd.lock(a, whole ? nullptr : &r, 0, &p) == DD_OK && p && view) {
                    // A texture's first row, which its unlock lays out again.
                    const bool texture = whole && (a->local.ddsCaps.dwCaps & DDSCAPS_TEXTURE) && a->global.lPitch > 0;
                    std::memset(p, in.u8(), texture ? size_t(a->global.lPitch) : 1);
                    dd.unlock(a);
                }
            }
            break;
        case 3:
            if (a && b) {
                RECTL rd = rect_in(in, a), rs = rect_in(in, b);
                DDBLTFX fx{};
                fx.dwSize = sizeof fx;
                fx.dwFillColor = in.u32();
                fx.ddckSrcColorkey = {in.u32(), in.u32()};
                DWORD flags = in.u32() & (DDBLT_COLORFILL | DDBLT_DEPTHFILL | DDBLT_KEYSRCOVERRIDE | DDBLT_ROP |
                                          DDBLT_ASYNC | DDBLT_PRESENTATION | DDBLT_LAST_PRESENTATION | DDBLT_KEYDESTOVERRIDE);
                // Fills go without a source surface, though the source rectangle is still passed.
                // For other blits a and b may be one surface, with overlapping rectangles.
                dd.blt(a, &rd, flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL) ? nullptr : b, &rs, flags, &fx);
            }
            break;
        case 4:
            if (a && b && !a->locks && !b->locks) dd.flip(a, b, in.u8() & 0xF);
            break;
        case 5:
            if (a) {
                // The argument is 1 or 2, which DirectDraw defines for both calls as "can it
                // start" and "is it done".
                dd.get_flip_status(a, 1 + (in.u8() & 1));
                dd.get_blt_status(a, 1 + (in.u8() & 1));
            }
            break;
        case 6:
            if (a && b) {
                DD_UPDATEOVERLAYDATA u{};
                u.lpDD = dd.directdraw();
                u.lpDDSrcSurface = &a->local;
                u.lpDDDestSurface = &b->local;
                u.rSrc = rect_in(in, a);
                // The left edge lies in -100 to 1099 and the top in -100 to 799, so the overlay
                // can hang over the screen's edges. The next line builds on these values and must
                // follow: left -50 with a width of 600 gives right 550, and a width of 0 gives an
                // empty rectangle.
                u.rDest = {LONG(in.u16() % 1200) - 100, LONG(in.u16() % 900) - 100, 0, 0};
                u.rDest.right = u.rDest.left + LONG(in.u16() % 1300), u.rDest.bottom = u.rDest.top + LONG(in.u16() % 1000);
                u.dwFlags = in.u32();
                u.overlayFX.dckDestColorkey = {in.u32(), in.u32()};
                u.overlayFX.dckSrcColorkey = {in.u32(), in.u32()};
                // The callback table is just asked whether the driver offers overlays; the call
                // itself goes straight to the driver's function.
                if (dd.surface_callbacks().UpdateOverlay) UpdateOverlay(&u);
            }
            break;
        case 7:
            if (a) {
                DD_SETOVERLAYPOSITIONDATA p{};
                p.lpDD = dd.directdraw();
                p.lpDDSrcSurface = &a->local;
                p.lpDDDestSurface = b ? &b->local : nullptr;
                p.lXPos = static_cast<int16_t>(in.u16()), p.lYPos = static_cast<int16_t>(in.u16());
                if (dd.surface_callbacks().SetOverlayPosition) SetOverlayPosition(&p);
                const DWORD which = in.u8() & 0x1F;  // read in turn: arguments are unsequenced
                // Low and high values are read separately, so the key range may be upside down.
                dd.set_color_key(a, which, DDCOLORKEY{in.u32(), in.u32()});
            }
            break;
        case 8: {
            DD_GETAVAILDRIVERMEMORYDATA m{};
            m.lpDD = dd.directdraw();
            m.DDSCaps.dwCaps = in.u32();
            GetAvailDriverMemory(&m);
            // The case uses op's low digit in base ten, yet bits 4 and 5 still vary: op 18 asks
            // for the motion-compensation callbacks, 38 flips the target switch below, and 48 does
            // both.
            GUID g = (op & 0x10) ? GUID_MotionCompCallbacks : GUID_MiscellaneousCallbacks;
            dd.driver_info(g, in.u8());
            // The decoding side's switch: while it is set, "YUY2" overlays become decoder targets.
            if (op & 0x20) static_cast<PDEV*>(dd.directdraw()->dhpdev)->dec.bTargetSwitch ^= TRUE;
            break;
        }
        default: {
            bool vb = false;
            dd.wait_for_vertical_blank(in.u8() & 1 ? DDWAITVB_I_TESTVB : DDWAITVB_BLOCKBEGINEVENT, &vb);
            DWORD line = 0;
            dd.get_scan_line(&line);
            break;
        }
        }
    }
    // Locks can be left over from case 2, and a surface may hold several, so each is unlocked
    // until its count is zero, before the view goes away.
    for (plat::dx::Surface* s : live)
        while (s->locks) dd.unlock(s);
    if (view) dd.map_memory(false, view);
}

void run(fuzz::Input& in) {
    static const ULONG kModes[][3] = {{640, 480, 8}, {1024, 768, 16}, {1024, 768, 32}};
    const ULONG* mode = kModes[in.u8() % 3];
    sim::fenwyr::Chip chip{sim::bus()};
    sim::fenwyr::Miniport mp{chip};
    // Short frames: the frame-period measurement and the blank waits poll the retrace bit.
    chip.set_frame(sim::kTicksPerMs / 5, sim::kTicksPerMs / 50);
    // One byte sets up the board: bits 0 and 4 the family, bit 1 the outputs, bit 2 the memory
    // clock, bit 3 panning, bit 5 the refused request and bits 6 and 7 its count.
    uint8_t board = in.u8();
    sim::fenwyr::MiniportConfig& k = mp.config();
    static const uint32_t kFamilies[] = {0x7F05, 0x7F07, 0x7F03, 0x7F06};
    // Bit 4 moves down to become the index's upper bit, so board = 0x11 gives index 3, family
    // 0x7F06.
    k.family_id = kFamilies[(board & 1) | (board >> 3 & 2)];
    k.outputs = board & 2 ? 0x2 : 0;
    k.memory_clock = board & 4 ? 133 : 100;
    k.panning.enabled = k.panning.active = board >> 3 & 1;
    k.panning.width = 320, k.panning.height = 240, k.panning.x = in.u8(), k.panning.y = in.u8();
    uint32_t flags = in.u32() & 0x10C230;  // streams, overlay, panel streams, flip status, FourCC blits, no non-local
    // The flags are added to each mode's own, which stay set whatever the input says.
    for (auto& m : k.modes) m.driver_flags |= flags;
    // The decoder's pool can be refused after the enable measured the non-local heap.
    if (board & 0x20) mp.fail(PRIVATE_IOCTL(0x970), sim::fenwyr::kInvalidParameter, 1 + (board >> 6));
    // The configuration above has to be finished by now, because the driver is enabled inside this
    // call. The lambda holds in by reference, so the operations go on from the bytes the setup
    // left.
    fuzz::directdraw_on_device(fenwyr::testing::kDriver, mp, DrvEnableDriver,
                               plat::gdi::make_mode(mode[0], mode[1], mode[2], 60),
                               [&](plat::dx::Runtime& dd) { exercise(dd, in); });
    mp.frame();
    // Checked after the device call has returned, so that memory the driver frees on its way out
    // is not counted as kept.
    if (!fuzz::left_clean(chip.faults(), ALLOC_TAG)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
