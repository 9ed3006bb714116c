// A video port driven with hostile requests, shared by the drivers whose chips capture through the
// shared capture unit: port descriptions of any connection and size, starts with any flags, crops,
// prescales, origins, VBI heights and surface lists (counts past the lists too), flips of any pair,
// sync waits, bandwidth and format questions, and the kernel callbacks' records, while the chip's
// source delivers fields into whatever the channel names.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "dx/ddguids.h"
#include "input.h"
#include "plat/dx.h"
#include "sim/clock.h"

namespace fuzz {

namespace vport_detail {

inline const GUID kTypes[] = {
    GUID_VPConnection8A,
    GUID_VPConnection656,
    GUID_VPConnection16A,
    GUID_VPConnection16B,
    GUID_VPConnection8B,
    {0x01234567, 0x89AB, 0xCDEF, {0, 1, 2, 3, 4, 5, 6, 7}},
};

inline DWORD any(Input& in) { return (in.u8() & 1) ? in.u32() : in.u16() % 1024; }

}  // namespace vport_detail

// Everything up to the port's and its surfaces' destruction; the caller disables DirectDraw and
// checks the chip.
template <typename Chip>
void drive_video_port(plat::dx::Runtime& dd, Chip& chip, Input& in) {
    using vport_detail::any;
    using vport_detail::kTypes;
    DD_GETDRIVERINFODATA q{};
    DD_VIDEOPORTCALLBACKS vp{};
    q.dhpdev = dd.directdraw()->dhpdev;
    q.guidInfo = GUID_VideoPortCallbacks;
    q.dwExpectedSize = sizeof vp;
    q.lpvData = &vp;
    dd.halinfo().GetDriverInfo(&q);
    DD_KERNELCALLBACKS kernel{};
    q.guidInfo = GUID_KernelCallbacks;
    q.dwExpectedSize = sizeof kernel;
    q.lpvData = &kernel;
    dd.halinfo().GetDriverInfo(&q);
    if (!vp.UpdateVideoPort || !kernel.SyncSurfaceData) std::abort();
    // Surfaces a port may write: video, VBI and plain ones of any size.
    std::vector<plat::dx::Surface*> live;
    for (int n = 1 + in.u8() % 4; n > 0; --n) {
        static const DWORD kCodes[] = {MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('V', 'B', 'I', 'D'), MAKEFOURCC('Y', 'U', 'Y', '2')};
        const DWORD cx = 1 + in.u16() % 800, cy = 1 + in.u16() % 300;  // read in turn
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_VIDEOPORT, cx, cy);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = kCodes[in.u8() % 3];
        std::vector<plat::dx::Surface*> made;
        if (dd.create_surfaces(d, 1, made) == DD_OK) live.insert(live.end(), made.begin(), made.end());
    }
    DD_VIDEOPORT_LOCAL port{};
    port.lpDD = dd.directdraw_local();
    DDVIDEOPORTDESC& desc = port.ddvpDesc;
    desc.dwSize = sizeof desc;
    desc.dwFieldWidth = any(in), desc.dwFieldHeight = any(in), desc.dwVBIWidth = any(in);
    desc.dwMicrosecondsPerField = in.u16();
    desc.dwVideoPortID = in.u8() % 3;
    desc.VideoPortType.guidTypeID = kTypes[in.u8() % 6];
    desc.VideoPortType.dwFlags = in.u8();
    DD_CANCREATEVPORTDATA can{dd.directdraw_local(), &desc, DDERR_GENERIC, nullptr};
    vp.CanCreateVideoPort(&can);
    DD_CREATEVPORTDATA create{dd.directdraw_local(), &desc, &port, DDERR_GENERIC, nullptr};
    vp.CreateVideoPort(&create);
    std::vector<DD_SURFACE_INT> ints(live.size());
    std::vector<DD_SURFACE_INT*> list;
    for (size_t i = 0; i < live.size(); ++i) ints[i].lpLcl = &live[i]->local;
    for (int n = 0; n < 12 && !in.empty(); ++n) {
        switch (in.u8() % 6) {
        case 0:
        case 1: {
            // A start with its own surface lists and counts (the driver may not trust them).
            const uint8_t k = in.u8();
            list.clear();
            for (size_t i = 0; i < ints.size(); ++i)
                if (k & (1u << i)) list.push_back(&ints[i]);
            DDVIDEOPORTINFO info{};
            info.dwSize = sizeof info;
            info.dwOriginX = any(in), info.dwOriginY = any(in);
            info.dwVPFlags = in.u16();
            info.rCrop = {LONG(any(in)), LONG(any(in)), LONG(any(in)), LONG(any(in))};
            info.dwPrescaleWidth = any(in), info.dwPrescaleHeight = any(in);
            info.dwVBIHeight = any(in);
            DDPIXELFORMAT vbi{};
            vbi.dwSize = sizeof vbi, vbi.dwFlags = DDPF_FOURCC, vbi.dwFourCC = MAKEFOURCC('V', 'B', 'I', 'D');
            info.lpddpfVBIInputFormat = (k & 0x80) ? &vbi : nullptr;
            DD_UPDATEVPORTDATA u{};
            u.lpDD = dd.directdraw_local();
            u.lpVideoPort = &port;
            const bool vbi_list = k & 0x40;
            u.lplpDDSurface = list.empty() || vbi_list ? nullptr : list.data();
            u.lplpDDVBISurface = list.empty() || !vbi_list ? nullptr : list.data();
            u.lpVideoInfo = &info;
            u.dwFlags = 1 + in.u8() % 4;
            u.dwNumAutoflip = vbi_list ? 0 : std::min<DWORD>(in.u8() % 12, DWORD(list.size()));
            u.dwNumVBIAutoflip = vbi_list ? std::min<DWORD>(in.u8() % 12, DWORD(list.size())) : 0;
            port.lpSurface = list.empty() ? nullptr : list[0];
            port.ddvpInfo = info;
            vp.UpdateVideoPort(&u);
            break;
        }
        case 2: {
            if (live.empty()) break;
            DD_FLIPVPORTDATA f{dd.directdraw_local(), &port, &live[in.u8() % live.size()]->local,
                               &live[in.u8() % live.size()]->local, DDERR_GENERIC, nullptr};
            vp.FlipVideoPort(&f);
            break;
        }
        case 3: {
            // Waits end within a few milliseconds, so an input stays quick.
            DD_WAITFORVPORTSYNCDATA w{dd.directdraw_local(), &port, DWORD(in.u8() % 5), DWORD(in.u16() % 300), 1 + in.u8() % 4u,
                                      DDERR_GENERIC, nullptr};
            vp.WaitForVideoPortSync(&w);
            DD_GETVPORTLINEDATA l{dd.directdraw_local(), &port, 0, DDERR_GENERIC, nullptr};
            vp.GetVideoPortLine(&l);
            break;
        }
        case 4: {
            DDVIDEOPORTBANDWIDTH bw{};
            bw.dwSize = (in.u8() & 1) ? sizeof bw : in.u8();
            DDPIXELFORMAT pf{};
            pf.dwSize = sizeof pf, pf.dwFlags = DDPF_FOURCC, pf.dwFourCC = in.u32();
            DD_GETVPORTBANDWIDTHDATA b{dd.directdraw_local(), &port, &pf, any(in), any(in), in.u8(), &bw, DDERR_GENERIC, nullptr};
            vp.GetVideoPortBandwidth(&b);
            DDPIXELFORMAT formats[4]{};
            DD_GETVPORTOUTPUTFORMATDATA o{dd.directdraw_local(), &port, 1, &pf, formats, 0, DDERR_GENERIC, nullptr};
            vp.GetVideoPortOutputFormats(&o);
            break;
        }
        default: {
            if (live.empty()) break;
            DD_SYNCSURFACEDATA s{};
            s.lpDD = dd.directdraw_local();
            s.lpDDSurface = &live[in.u8() % live.size()]->local;
            kernel.SyncSurfaceData(&s);
            DD_SYNCVIDEOPORTDATA v{};
            v.lpDD = dd.directdraw_local();
            v.lpVideoPort = &port;
            kernel.SyncVideoPortData(&v);
            break;
        }
        }
        sim::clock().advance(static_cast<sim::Ticks>(in.u8()) * sim::kTicksPerMs);
        chip.fields_captured(0);
        chip.fields_captured(1);
    }
    DD_DESTROYVPORTDATA destroy{dd.directdraw_local(), &port, DDERR_GENERIC, nullptr};
    vp.DestroyVideoPort(&destroy);
    for (plat::dx::Surface* s : live) dd.destroy_surface(s);
}

}  // namespace fuzz
