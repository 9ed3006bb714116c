#include "plat/dx_video.h"
#include "video_call.h"

namespace plat::dx {

HRESULT Video::sync_surface(Surface* surface, DDSURFACEDATA& out) {
    if (!(kernel_.dwFlags & DDHAL_KERNEL_SYNCSURFACEDATA) || !kernel_.SyncSurfaceData) return DDERR_UNSUPPORTED;
    DD_SYNCSURFACEDATA data{};
    data.lpDD = rt_.directdraw_local();
    data.lpDDSurface = &surface->local;
    data.ddRVal = DDERR_GENERIC;
    const HRESULT hr = video::answer("SyncSurfaceData", kernel_.SyncSurfaceData, data);
    if (hr != DD_OK) return hr;
    const DD_SURFACE_GLOBAL& g = surface->global;
    const DDPIXELFORMAT& pf = g.ddpfSurface;
    // The kernel's record: what the runtime knows of the surface, then what the driver told it.
    out = {};
    out.ddsCaps = surface->local.ddsCaps.dwCaps;
    out.dwSurfaceOffset = data.dwSurfaceOffset;
    out.fpLockPtr = data.fpLockPtr;
    out.dwWidth = g.wWidth;
    out.dwHeight = g.wHeight;
    out.lPitch = data.lPitch;
    out.dwOverlayFlags = surface->more.dwOverlayFlags;
    out.dwOverlayOffset = data.dwOverlayOffset;
    out.dwOverlaySrcWidth = data.dwOverlaySrcWidth;
    out.dwOverlaySrcHeight = data.dwOverlaySrcHeight;
    out.dwOverlayDestWidth = data.dwOverlayDestWidth;
    out.dwOverlayDestHeight = data.dwOverlayDestHeight;
    out.dwVideoPortId = surface->more.lpVideoPort ? surface->more.lpVideoPort->ddvpDesc.dwVideoPortID : 0;
    out.dwFormatFlags = pf.dwFlags;
    out.dwFormatFourCC = pf.dwFourCC;
    out.dwFormatBitCount = pf.dwRGBBitCount;
    out.dwRBitMask = pf.dwRBitMask;
    out.dwGBitMask = pf.dwGBitMask;
    out.dwBBitMask = pf.dwBBitMask;
    out.dwDriverReserved1 = ULONG(data.dwDriverReserved1);
    out.dwDriverReserved2 = ULONG(data.dwDriverReserved2);
    out.dwDriverReserved3 = ULONG(data.dwDriverReserved3);
    // A miniport copies lines from fpLockPtr at lPitch: they must be the surface's own.
    if (data.fpLockPtr != g.fpVidMem)
        report("SyncSurfaceData gives a lock pointer that is not the surface's memory");
    const LONG row = LONG(g.wWidth * ((pf.dwRGBBitCount + 7) / 8));
    if ((pf.dwFlags & DDPF_RGB) && data.lPitch < row)
        report("SyncSurfaceData gives a pitch of " + std::to_string(data.lPitch) + " for rows of " +
               std::to_string(row) + " bytes");
    return DD_OK;
}

HRESULT Video::sync_video_port(VideoPort* port, DDVIDEOPORTDATA& out) {
    if (!(kernel_.dwFlags & DDHAL_KERNEL_SYNCVIDEOPORTDATA) || !kernel_.SyncVideoPortData) return DDERR_UNSUPPORTED;
    DD_SYNCVIDEOPORTDATA data{};
    data.lpDD = rt_.directdraw_local();
    data.lpVideoPort = &port->local;
    data.ddRVal = DDERR_GENERIC;
    const HRESULT hr = video::answer("SyncVideoPortData", kernel_.SyncVideoPortData, data);
    if (hr != DD_OK) return hr;
    out = {};
    out.dwVideoPortId = port->local.ddvpDesc.dwVideoPortID;
    out.dwVPFlags = port->local.ddvpInfo.dwVPFlags;
    out.dwOriginOffset = data.dwOriginOffset;
    out.dwHeight = data.dwHeight;
    out.dwVBIHeight = data.dwVBIHeight;
    out.dwDriverReserved1 = ULONG(data.dwDriverReserved1);
    out.dwDriverReserved2 = ULONG(data.dwDriverReserved2);
    out.dwDriverReserved3 = ULONG(data.dwDriverReserved3);
    return DD_OK;
}

}  // namespace plat::dx
