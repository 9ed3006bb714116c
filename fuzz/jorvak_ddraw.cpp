// DirectDraw on a running jorvak device at any depth: surfaces of any caps, size and pixel format made
// through the runtime, then the surface callbacks called directly: locks of any area, blits with any
// rectangles, flags, fills and keys between any of the surfaces, flips between any pair, status,
// vertical-blank and scan-line questions, mappings made and given back, destroys in any order; on
// modes with the overlay, overlay updates, moves and colour keys between any of the surfaces; the
// video port made on any connection, started, updated and stopped with any description, flags,
// crop, prescale, formats and surfaces, flipped, asked and destroyed.
// Whatever comes in, the chip sees no bad access and the device's teardown leaves nothing behind.
#include <memory>

#include "input.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/videoport.h"
#include "jorvak_bench.h"

namespace {

// Indexed by a byte modulo the table size. The primary entry carries DDSCAPS_FLIP, which makes the
// create step below ask for back buffers as well.
constexpr DWORD kCaps[] = {DDSCAPS_OFFSCREENPLAIN, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY,
                           DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, DDSCAPS_ZBUFFER,
                           DDSCAPS_OVERLAY, DDSCAPS_TEXTURE, DDSCAPS_NONLOCALVIDMEM, DDSCAPS_ALPHA,
                           DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN};
// The closing 0 asks for neither show nor hide. The table serves flag bytes below 0xE0; higher
// ones take a raw 32-bit word instead.
constexpr DWORD kOverlayFlags[] = {DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, DDOVER_SHOW, DDOVER_HIDE,
                                   DDOVER_SHOW | DDOVER_KEYSRCOVERRIDE, DDOVER_SHOW | DDOVER_KEYDEST,
                                   DDOVER_SHOW | DDOVER_INTERLEAVED | DDOVER_BOB, 0};
// YUY2 first, then the decoder's work surfaces and output.
constexpr DWORD kFourCCs[] = {DECSURF_YUY2, DECSURF_MCQ7, DECSURF_MCSP, DECSURF_MCBB, DECSURF_MCB2, DECSURF_MCUN};
constexpr DWORD kKeyFlags[] = {DDCKEY_DESTOVERLAY, DDCKEY_SRCOVERLAY, DDCKEY_SRCBLT, 0};
// The 0 entry is a blit with no flags at all. Fill colour, ROP and source key are set for every
// blit, whichever flag is picked.
constexpr DWORD kBltFlags[] = {DDBLT_COLORFILL, 0, DDBLT_KEYSRCOVERRIDE, DDBLT_KEYDESTOVERRIDE, DDBLT_ROP,
                               DDBLT_ASYNC, DDBLT_DEPTHFILL, DDBLT_LAST_PRESENTATION};

// The remainder keeps the sign, so each edge lies between -1199 and 1199: 0xFFF6 gives -10 and
// 5000 gives 200. Edges are not sorted, so rectangles may be empty or inverted. The braced list
// fixes the reading order as left, top, right, bottom, eight bytes in all.
RECTL rect(fuzz::Input& in) {
    auto v = [&in] { return static_cast<LONG>(static_cast<int16_t>(in.u16())) % 1200; };
    return {v(), v(), v(), v()};
}

// The first byte picks one of five kinds, and the kind decides how many more bytes are read, from
// none for the fixed RGB formats to 18 for the free one.
DDPIXELFORMAT format(fuzz::Input& in) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    switch (in.u8() % 5) {
    case 0: return plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);
    case 1: return plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    case 2: {
        // Read in turn: the order of a call's arguments is unspecified.
        const uint8_t bits = in.u8();
        const DWORD r = in.u32(), g = in.u32(), b = in.u32(), alpha = in.u8() & 0x20;
        return plat::dx::rgb_format(bits, r, g, b, alpha);
    }
    case 3: {
        pf.dwFlags = DDPF_FOURCC;
        uint8_t k = in.u8();
        // Bit 0 chooses between the table and a raw code, and the bits above it index the table: k
        // = 5 gives 5 >> 1 = 2, DECSURF_MCSP.
        pf.dwFourCC = k & 1 ? kFourCCs[(k >> 1) % std::size(kFourCCs)] : in.u32();
        return pf;
    }
    default:
        pf.dwFlags = DDPF_ZBUFFER;
        pf.dwZBufferBitDepth = in.u8();
        return pf;
    }
}

constexpr GUID kCcir656 = {0xFCA326A0, 0xDA60, 0x11CF, {0x9B, 0x06, 0x00, 0xA0, 0xC9, 0x03, 0xA3, 0xB8}};

// Formats for the video port alone. The bit count is any byte and need not match the code.
DDPIXELFORMAT fourcc(fuzz::Input& in) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_FOURCC;
    pf.dwFourCC = in.u8() & 1 ? MAKEFOURCC('U', 'Y', 'V', 'Y') : in.u32();
    pf.dwYUVBitCount = in.u8();
    return pf;
}

// One video-port call; the port record lives as long as the run.
void video_port_call(plat::dx::Runtime& rt, fuzz::Input& in, DD_VIDEOPORT_LOCAL& vp, bool& made,
                     const std::vector<plat::dx::Surface*>& live) {
    DD_VIDEOPORTCALLBACKS cb;
    vFillVideoPortCallbacks(&cb);
    // Set before every call, so the record names its DirectDraw local even when no port has been
    // created yet.
    vp.lpDD = rt.directdraw_local();
    // made guards the update, flip, bandwidth and destroy calls. The create, field, wait and sync
    // calls run with or without a port.
    switch (in.u8() % 8) {
    case 0: {
        vp.ddvpDesc = DDVIDEOPORTDESC{};
        vp.ddvpDesc.dwFieldWidth = in.u16();
        vp.ddvpDesc.dwFieldHeight = in.u16();
        vp.ddvpDesc.dwVBIWidth = in.u16();
        vp.ddvpDesc.VideoPortType.dwPortWidth = in.u8() & 1 ? 8 : 16;
        vp.ddvpDesc.VideoPortType.dwFlags = in.u32();
        vp.ddvpDesc.VideoPortType.guidTypeID = kCcir656;
        // Three byte values in four leave the type as it is; the fourth adds a 32-bit value to the
        // first field, which usually names an unknown connection.
        vp.ddvpDesc.VideoPortType.guidTypeID.Data1 += in.u8() % 4 == 0 ? in.u32() : 0;
        DD_CREATEVPORTDATA data{rt.directdraw_local(), &vp.ddvpDesc, &vp, DD_OK, nullptr};
        cb.CreateVideoPort(&data);
        made = data.ddRVal == DD_OK;
        break;
    }
    case 1: {  // start, update or stop with any description of up to three surfaces
        if (!made) break;
        PDD_SURFACE_INT list[3] = {}, vbi[1] = {};
        DWORD n = 1 + in.u8() % 3;
        // One to three entries, repeats allowed. With no live surface the entries stay null, and
        // the null first entry makes the call below pass no list at all.
        for (DWORD i = 0; i < n; ++i) list[i] = live.empty() ? nullptr : &live[in.u8() % live.size()]->handle;
        if (!live.empty() && (in.u8() & 1)) vbi[0] = &live[in.u8() % live.size()]->handle;
        // All three are read whether or not they are passed on, so the flag bytes further down do
        // not change how these are taken from the input.
        DDPIXELFORMAT pin = fourcc(in), pvbi = fourcc(in), pout = fourcc(in);
        DDVIDEOPORTINFO vi{};
        vi.dwSize = sizeof vi;
        vi.dwOriginX = in.u16();
        vi.dwOriginY = in.u16();
        vi.dwVPFlags = in.u32();
        vi.rCrop = rect(in);
        vi.dwPrescaleWidth = in.u16();
        vi.dwPrescaleHeight = in.u16();
        vi.lpddpfInputFormat = in.u8() & 1 ? &pin : nullptr;
        vi.lpddpfVBIInputFormat = in.u8() & 1 ? &pvbi : nullptr;
        vi.lpddpfVBIOutputFormat = &pout;
        vi.dwVBIHeight = in.u8() & 1 ? in.u8() : 0;
        DD_UPDATEVPORTDATA data{};
        data.lpDD = rt.directdraw_local();
        data.lpVideoPort = &vp;
        data.lplpDDSurface = list[0] ? list : nullptr;
        data.lplpDDVBISurface = vbi[0] ? vbi : nullptr;
        data.lpVideoInfo = &vi;
        // 1 to 3, the codes for start, stop and update: a byte of 4 gives 1 + 4 % 3 = 2.
        data.dwFlags = 1 + in.u8() % 3;
        // The list length is told only with autoflip; otherwise the count is 0 even when several
        // surfaces were chosen.
        data.dwNumAutoflip = (vi.dwVPFlags & DDVP_AUTOFLIP) ? n : 0;
        cb.UpdateVideoPort(&data);
        // The port record keeps the last description for later calls. Its format pointers lead to
        // pin, pvbi and pout, which die with this case, so they are cleared rather than left
        // dangling.
        vp.ddvpInfo = vi;
        vp.ddvpInfo.lpddpfInputFormat = vp.ddvpInfo.lpddpfVBIInputFormat = vp.ddvpInfo.lpddpfVBIOutputFormat = nullptr;
        break;
    }
    case 2:
        if (made && live.size() >= 2) {
            // From the first live surface to any one, which may be that same surface.
            DD_FLIPVPORTDATA data{rt.directdraw_local(), &vp, &live[0]->local, &live[in.u8() % live.size()]->local,
                                  DD_OK, nullptr};
            cb.FlipVideoPort(&data);
            DD_GETVPORTFLIPSTATUSDATA st{rt.directdraw_local(), 0, DD_OK, nullptr};
            cb.GetVideoPortFlipStatus(&st);
        }
        break;
    case 3: {
        DD_GETVPORTFIELDDATA f{rt.directdraw_local(), &vp, 0, DD_OK, nullptr};
        cb.GetVideoPortField(&f);
        DD_GETVPORTSIGNALDATA sig{rt.directdraw_local(), &vp, 0, DD_OK, nullptr};
        // Asked for one byte value in eight, while the field question above is put every time.
        if (in.u8() % 8 == 0) cb.GetVideoSignalStatus(&sig);
        break;
    }
    case 4: {
        // The braced list reads flags, line and timeout in that order. The unsigned suffixes
        // matter: a signed result would be a narrowing conversion, which a braced list rejects.
        // The remainder keeps the timeout below 40.
        DD_WAITFORVPORTSYNCDATA w{rt.directdraw_local(), &vp, in.u8() % 4u, in.u32(), in.u16() % 40u, DD_OK, nullptr};
        cb.WaitForVideoPortSync(&w);
        break;
    }
    case 5:
        if (made) {
            DDVIDEOPORTBANDWIDTH bw{};
            DDPIXELFORMAT pf = fourcc(in);
            DD_GETVPORTBANDWIDTHDATA b{rt.directdraw_local(), &vp, &pf, in.u16(), in.u16(), in.u8() % 8u, &bw, DD_OK, nullptr};
            cb.GetVideoPortBandwidth(&b);
        }
        break;
    case 6:
        if (made) {
            DD_DESTROYVPORTDATA d{rt.directdraw_local(), &vp, DD_OK, nullptr};
            cb.DestroyVideoPort(&d);
            // Cleared so that the cleanup at the end of run_surfaces does not destroy the port a
            // second time.
            made = false;
        }
        break;
    default: {
        DD_SYNCVIDEOPORTDATA k{};
        k.lpDD = rt.directdraw_local();
        k.lpVideoPort = &vp;
        DD_KERNELCALLBACKS kc;
        vFillKernelCallbacks(&kc);
        kc.SyncVideoPortData(&k);
        break;
    }
    }
}

void run_surfaces(plat::dx::Runtime& rt, fuzz::Input& in) {
    std::vector<plat::dx::Surface*> live;
    DD_VIDEOPORT_LOCAL vp{};
    bool made = false;
    // Takes no byte and returns null while nothing is live. Two picks may return the same surface.
    auto pick = [&]() -> plat::dx::Surface* { return live.empty() ? nullptr : live[in.u8() % live.size()]; };
    // At most 32 steps; a step that runs out of input completes with zeros.
    for (int n = 0; n < 32 && !in.empty(); ++n) {
        switch (in.u8() % 12) {
        case 0: {  // make
            // 240 of the 256 byte values choose from the table, the remaining 16 take any 32-bit
            // caps.
            DWORD caps = in.u8() < 0xF0 ? kCaps[in.u8() % std::size(kCaps)] : in.u32();
            const DWORD width = in.u16() % 2100, height = in.u16() % 1600;
            DDSURFACEDESC d = plat::dx::describe(caps, width, height);
            if (in.u8() & 1) d = plat::dx::with_format(d, format(in));
            DWORD count = 1 + in.u8() % 3;
            // count includes the front surface, so a chain of 3 asks for 2 back buffers and a
            // count of 1 asks for none.
            if (caps & DDSCAPS_FLIP) {
                d.dwFlags |= DDSD_BACKBUFFERCOUNT;
                d.dwBackBufferCount = count - 1;
            }
            // Within this case the name means the new surfaces and hides the video port's flag.
            // Each surface of a chain enters live separately, so later steps can pick any member
            // alone.
            std::vector<plat::dx::Surface*> made;
            if (rt.create_surfaces(d, count, made) == DD_OK) live.insert(live.end(), made.begin(), made.end());
            break;
        }
        case 1:  // destroy
            if (plat::dx::Surface* s = pick()) {
                rt.destroy_surface(s);
                // The pointer must leave live along with the surface, or a later pick would return
                // a destroyed one.
                live.erase(std::find(live.begin(), live.end(), s));
            }
            break;
        case 2:  // lock any area, then unlock
            if (plat::dx::Surface* s = pick()) {
                DD_LOCKDATA data{};
                data.lpDD = rt.directdraw();
                data.lpDDSurface = &s->local;
                data.bHasRect = in.u8() & 1;
                // Read even when bHasRect is 0, so the area may be filled in while the flag says
                // there is none.
                data.rArea = rect(in);
                data.fpProcess = in.u8() & 1 ? rt.map_memory(true) : in.u32();
                // Unlock follows only a lock the driver both handled and granted; a refused lock
                // has nothing to undo.
                if (Lock(&data) == DDHAL_DRIVER_HANDLED && data.ddRVal == DD_OK) {
                    DD_UNLOCKDATA u{rt.directdraw(), &s->local, DD_OK, nullptr};
                    Unlock(&u);
                }
            }
            break;
        case 3: {  // blit with any rectangles between any two
            // The source may be missing, or the same surface as the destination. Without a
            // destination the step ends.
            plat::dx::Surface *d = pick(), *s = in.u8() & 1 ? pick() : nullptr;
            if (!d) break;
            DD_BLTDATA data{};
            data.lpDD = rt.directdraw();
            data.lpDDDestSurface = &d->local;
            data.lpDDSrcSurface = s ? &s->local : nullptr;
            data.rDest = rect(in);
            data.rSrc = rect(in);
            data.dwFlags = in.u8() < 0xE0 ? kBltFlags[in.u8() % std::size(kBltFlags)] : in.u32();
            data.bltFX.dwFillColor = in.u32();
            data.bltFX.dwROP = in.u32();
            data.bltFX.ddckSrcColorkey = {in.u32(), in.u32()};
            Blt(&data);
            break;
        }
        case 4: {  // flip between any pair
            plat::dx::Surface *a = pick(), *b = pick();
            // Only two different surfaces are flipped, so the flag byte is not read when the picks
            // coincide.
            if (a && b && a != b) rt.flip(a, b, in.u8() & 1 ? DDFLIP_NOVSYNC : 0);
            break;
        }
        case 5:
            if (plat::dx::Surface* s = pick()) {
                rt.get_flip_status(s, in.u8() & 1 ? DDGFS_CANFLIP : DDGFS_ISFLIPDONE);
                rt.get_blt_status(s, in.u8() & 1 ? DDGBS_CANBLT : DDGBS_ISBLTDONE);
            }
            break;
        case 6: {
            DWORD line = 0;
            rt.get_scan_line(&line);
            bool blank = false;
            // Either the plain test for blank or any 32-bit flag word.
            rt.wait_for_vertical_blank(in.u8() & 1 ? DDWAITVB_I_TESTVB : in.u32(), &blank);
            break;
        }
        case 7: {  // a mapping made and given back, or an address never mapped
            // The map call's result is given straight back; the other branch gives back an
            // arbitrary 32-bit address.
            FLATPTR view = in.u8() & 1 ? rt.map_memory(true) : in.u32();
            rt.map_memory(false, view);
            break;
        }
        case 8: video_port_call(rt, in, vp, made, live); break;
        case 9: {  // an overlay shown, moved or hidden with any rectangles, flags and keys
            plat::dx::Surface *s = pick(), *d = pick();
            if (!s) break;
            DD_UPDATEOVERLAYDATA data{};
            data.lpDD = rt.directdraw();
            data.lpDDSrcSurface = &s->local;
            data.lpDDDestSurface = d && (in.u8() & 1) ? &d->local : nullptr;
            data.rSrc = rect(in);
            data.rDest = rect(in);
            data.dwFlags = in.u8() < 0xE0 ? kOverlayFlags[in.u8() % std::size(kOverlayFlags)] : in.u32();
            data.overlayFX.dckDestColorkey = {in.u32(), in.u32()};
            data.overlayFX.dckSrcColorkey = {in.u32(), in.u32()};
            // A move is tried only after an accepted update, and then on an odd byte. It reuses
            // that update's destination, which may be null, and its signed coordinates can lie off
            // the screen on either side.
            if (UpdateOverlay(&data) == DDHAL_DRIVER_HANDLED && data.ddRVal == DD_OK && (in.u8() & 1)) {
                DD_SETOVERLAYPOSITIONDATA move{rt.directdraw(), &s->local, data.lpDDDestSurface,
                                               static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16()), DD_OK,
                                               nullptr};
                SetOverlayPosition(&move);
            }
            break;
        }
        case 10:
            if (plat::dx::Surface* s = pick()) {
                DD_SETCOLORKEYDATA data{};
                data.lpDD = rt.directdraw();
                data.lpDDSurface = &s->local;
                data.dwFlags = in.u8() < 0xE0 ? kKeyFlags[in.u8() % std::size(kKeyFlags)] : in.u32();
                data.ckNew = {in.u32(), in.u32()};
                SetColorKey(&data);
            }
            break;
        // Moves the simulated clock on by 0 to 65535 us, so that later steps meet the chip at
        // another point of its frame.
        default: sim::clock().advance(sim::kTicksPerUs * in.u16()); break;
        }
    }
    // The port was created by calling the driver directly, so it is destroyed the same way, while
    // the device is still enabled.
    if (made) {
        DD_VIDEOPORTCALLBACKS cb;
        vFillVideoPortCallbacks(&cb);
        DD_DESTROYVPORTDATA d{rt.directdraw_local(), &vp, DD_OK, nullptr};
        cb.DestroyVideoPort(&d);
    }
}

void run(fuzz::Input& in) {
    sim::jorvak::MiniportConfig mc;
    mc.dual_view = 0;
    // The overlay on every mode or none, one or two overlays; either pipe active and on any output.
    uint8_t setup = in.u8();
    for (auto& mode : mc.modes) mode.driver_flags = (setup & 1 ? 0x40000 : 0) | (setup & 2 ? 0x80000 : 0);
    // Shifts bind tighter than &, so each field is cut from its own bits. setup = 0x45 gives {1,
    // 1, 1} here and {1, 0, 1} below; with bit 7 set the last value below becomes 4.
    mc.outputs[0] = {1, uint32_t(setup >> 2 & 3), uint32_t(1 + (setup >> 4 & 3))};
    mc.outputs[1] = {uint8_t(setup >> 6 & 1), 0, uint32_t(1 + (setup >> 7) * 3)};
    constexpr ULONG kDepths[][3] = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
    // One byte carries both mode and options: its remainder by 3 picks the mode, its top three
    // bits the options. 0x80 gives 128 % 3 = 2, so 1024x768 at 32 bpp with the decoder; 0xC0 gives
    // 640x480 at 8 bpp.
    uint8_t depth = in.u8();
    const ULONG* m = kDepths[depth % 3];
    // A 32-MB board whose miniport keeps room for the decoder's non-local buffer, the decoder's
    // callbacks handed out, and a decoder object alive or not.
    bool decoder = depth & 0x80;
    if (decoder) {
        mc.video_memory = 32u << 20;
        mc.reserved_first = 16u << 20;
    } else if (depth & 0x20) {
        // Looked at only without the decoder, which sets its own larger reserve above.
        mc.reserved_first = 2u << 20;  // AGP pages for wide overlays of the 8-MB board
    }
    fuzz::jorvak::with_directdraw(mc, m[0], m[1], m[2], [&](plat::dx::Runtime& rt) {
        auto* ppdev = reinterpret_cast<PDEV*>(rt.directdraw()->dhpdev);
        // Set on the enabled device before the first surface call, because the PDEV exists only
        // once enabling has succeeded.
        ppdev->mc.bOffered = decoder;
        // gMoComp is a global that outlives this device. The flag is set on each run and cleared
        // after the steps, so neither the teardown nor the next input sees a decoder object left
        // over.
        gMoComp.bObject = decoder && (depth & 0x40);
        if (rt.map_memory(true)) run_surfaces(rt, in);
        gMoComp.bObject = FALSE;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
