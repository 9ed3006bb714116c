#include <algorithm>
#include <cstring>

#include "plat/dx_video.h"
#include "video_call.h"

namespace plat::dx {

HRESULT Video::create_video_port(const DDVIDEOPORTDESC& desc, VideoPort*& made) {
    made = nullptr;
    if (!(vp_.dwFlags & DDHAL_VPORT32_CREATEVIDEOPORT) || !vp_.CreateVideoPort) return DDERR_UNSUPPORTED;
    if (desc.dwVideoPortID >= rt_.halinfo().ddCaps.dwMaxVideoPorts) return DDERR_INVALIDPARAMS;
    DDVIDEOPORTDESC d = desc;
    d.dwSize = sizeof d;
    if (auto can = video::slot(vp_, DDHAL_VPORT32_CANCREATEVIDEOPORT, vp_.CanCreateVideoPort)) {
        DD_CANCREATEVPORTDATA data{rt_.directdraw_local(), &d, DDERR_GENERIC, nullptr};
        const HRESULT hr = video::answer("CanCreateVideoPort", can, data, DD_OK);
        if (hr != DD_OK) return hr;
    }
    auto port = std::make_unique<VideoPort>();
    port->local.lpDD = rt_.directdraw_local();
    port->local.ddvpDesc = d;
    DD_CREATEVPORTDATA data{rt_.directdraw_local(), &port->local.ddvpDesc, &port->local, DDERR_GENERIC, nullptr};
    // A driver that leaves the call to the runtime has not refused the port.
    const HRESULT hr = video::answer("CreateVideoPort", vp_.CreateVideoPort, data, DD_OK);
    if (hr != DD_OK) return hr;
    made = port.get();
    ports_.push_back(std::move(port));
    return DD_OK;
}

HRESULT Video::update_video_port(VideoPort* port, DWORD command, const DDVIDEOPORTINFO& info,
                                 const std::vector<Surface*>& surfaces, const std::vector<Surface*>& vbi) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_UPDATE, vp_.UpdateVideoPort);
    if (!fn) return DDERR_UNSUPPORTED;
    if (command != DDRAWI_VPORTSTOP && surfaces.empty() && vbi.empty()) return DDERR_INVALIDPARAMS;
    std::vector<DD_SURFACE_INT*> list, vbi_list;
    for (Surface* s : surfaces) list.push_back(&s->handle);
    for (Surface* s : vbi) vbi_list.push_back(&s->handle);
    DDVIDEOPORTINFO vi = info;
    vi.dwSize = sizeof vi;
    if (info.lpddpfInputFormat) port->input_format = *info.lpddpfInputFormat;
    vi.lpddpfInputFormat = info.lpddpfInputFormat ? &port->input_format : nullptr;
    if (info.lpddpfVBIInputFormat) port->vbi_input_format = *info.lpddpfVBIInputFormat;
    vi.lpddpfVBIInputFormat = info.lpddpfVBIInputFormat ? &port->vbi_input_format : nullptr;
    if (info.lpddpfVBIOutputFormat) port->vbi_output_format = *info.lpddpfVBIOutputFormat;
    vi.lpddpfVBIOutputFormat = info.lpddpfVBIOutputFormat ? &port->vbi_output_format : nullptr;
    const bool autoflip = info.dwVPFlags & DDVP_AUTOFLIP;
    DD_UPDATEVPORTDATA data{};
    data.lpDD = rt_.directdraw_local();
    data.lpVideoPort = &port->local;
    data.lplpDDSurface = list.empty() ? nullptr : list.data();
    data.lplpDDVBISurface = vbi_list.empty() ? nullptr : vbi_list.data();
    data.lpVideoInfo = &vi;
    data.dwFlags = command;
    data.dwNumAutoflip = autoflip ? DWORD(list.size()) : 0;
    data.dwNumVBIAutoflip = autoflip ? DWORD(vbi_list.size()) : 0;
    data.ddRVal = DDERR_GENERIC;
    const HRESULT hr = video::answer("UpdateVideoPort", fn, data);
    if (hr != DD_OK) return hr;
    // The surfaces written before are no longer the port's.
    for (auto* old : {&port->surfaces, &port->vbi_surfaces})
        for (DD_SURFACE_INT* s : *old) s->lpLcl->lpSurfMore->lpVideoPort = nullptr;
    port->surfaces = std::move(list);
    port->vbi_surfaces = std::move(vbi_list);
    port->local.ddvpInfo = vi;
    port->local.lpSurface = port->surfaces.empty() ? nullptr : port->surfaces[0];
    port->local.lpVBISurface = port->vbi_surfaces.empty() ? nullptr : port->vbi_surfaces[0];
    port->local.dwNumAutoflip = data.dwNumAutoflip;
    port->local.dwNumVBIAutoflip = data.dwNumVBIAutoflip;
    port->started = command != DDRAWI_VPORTSTOP;
    if (port->started)
        for (auto* now : {&port->surfaces, &port->vbi_surfaces})
            for (DD_SURFACE_INT* s : *now) s->lpLcl->lpSurfMore->lpVideoPort = &port->local;
    return DD_OK;
}

HRESULT Video::flip_video_port(VideoPort* port, Surface* current, Surface* target) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_FLIP, vp_.FlipVideoPort);
    if (!fn) return DDERR_UNSUPPORTED;
    if (!port->started) return DDERR_VIDEONOTACTIVE;
    DD_FLIPVPORTDATA data{rt_.directdraw_local(), &port->local, &current->local, &target->local, DDERR_GENERIC, nullptr};
    const HRESULT hr = video::answer("FlipVideoPort", fn, data);
    // As with surface flips, the memory moves so the surface written first stays the one written now.
    if (hr == DD_OK) std::swap(current->global.fpVidMem, target->global.fpVidMem);
    return hr;
}

HRESULT Video::video_port_field(VideoPort* port, BOOL& even) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_GETFIELD, vp_.GetVideoPortField);
    if (!fn) return DDERR_UNSUPPORTED;
    if (!port->started) return DDERR_VIDEONOTACTIVE;
    DD_GETVPORTFIELDDATA data{rt_.directdraw_local(), &port->local, 2, DDERR_GENERIC, nullptr};
    const HRESULT hr = video::answer("GetVideoPortField", fn, data);
    if (hr == DD_OK && data.bField != TRUE && data.bField != FALSE)
        report("GetVideoPortField answers a field of " + std::to_string(data.bField));
    even = data.bField;
    return hr;
}

HRESULT Video::video_port_line(VideoPort* port, DWORD& line) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_GETLINE, vp_.GetVideoPortLine);
    if (!fn) return DDERR_UNSUPPORTED;
    if (!port->started) return DDERR_VIDEONOTACTIVE;
    DD_GETVPORTLINEDATA data{rt_.directdraw_local(), &port->local, 0, DDERR_GENERIC, nullptr};
    const HRESULT hr = video::answer("GetVideoPortLine", fn, data);
    line = data.dwLine;
    return hr;
}

HRESULT Video::video_signal_status(VideoPort* port, DWORD& status) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_GETSIGNALSTATUS, vp_.GetVideoSignalStatus);
    if (!fn) return DDERR_UNSUPPORTED;
    DD_GETVPORTSIGNALDATA data{rt_.directdraw_local(), &port->local, 0, DDERR_GENERIC, nullptr};
    const HRESULT hr = video::answer("GetVideoSignalStatus", fn, data);
    if (hr == DD_OK && data.dwStatus != DDVPSQ_NOSIGNAL && data.dwStatus != DDVPSQ_SIGNALOK)
        report("GetVideoSignalStatus answers a status of " + std::to_string(data.dwStatus));
    status = data.dwStatus;
    return hr;
}

HRESULT Video::wait_for_video_port_sync(VideoPort* port, DWORD flags, DWORD line, DWORD timeout_ms) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_WAITFORSYNC, vp_.WaitForVideoPortSync);
    if (!fn) return DDERR_UNSUPPORTED;
    if (!port->started) return DDERR_VIDEONOTACTIVE;
    DD_WAITFORVPORTSYNCDATA data{rt_.directdraw_local(), &port->local, flags, line, timeout_ms, DDERR_GENERIC, nullptr};
    return video::answer("WaitForVideoPortSync", fn, data);
}

HRESULT Video::video_port_bandwidth(VideoPort* port, const DDPIXELFORMAT& format, DWORD width, DWORD height,
                                    DWORD flags, DDVIDEOPORTBANDWIDTH& out) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_GETBANDWIDTH, vp_.GetVideoPortBandwidth);
    if (!fn) return DDERR_UNSUPPORTED;
    DDPIXELFORMAT f = format;
    Guarded<DDVIDEOPORTBANDWIDTH> bw(DDVIDEOPORTBANDWIDTH{sizeof(DDVIDEOPORTBANDWIDTH), 0, 0, 0, 0, 0, 0, 0});
    DD_GETVPORTBANDWIDTHDATA data{rt_.directdraw_local(), &port->local, &f, width, height, flags, bw.get(),
                                  DDERR_GENERIC, nullptr};
    const HRESULT hr = video::answer("GetVideoPortBandwidth", fn, data);
    bw.check("GetVideoPortBandwidth bandwidth");
    out = *bw.get();
    return hr;
}

HRESULT Video::video_port_input_formats(VideoPort* port, DWORD flags, std::vector<DDPIXELFORMAT>& out) {
    DD_GETVPORTINPUTFORMATDATA data{rt_.directdraw_local(), &port->local, flags, nullptr, 0, DDERR_GENERIC, nullptr};
    return video::two_passes("GetVideoPortInputFormats", video::slot(vp_, DDHAL_VPORT32_GETINPUTFORMATS, vp_.GetVideoPortInputFormats),
                      data, &DD_GETVPORTINPUTFORMATDATA::dwNumFormats, &DD_GETVPORTINPUTFORMATDATA::lpddpfFormat, out);
}

HRESULT Video::video_port_output_formats(VideoPort* port, const DDPIXELFORMAT& input, DWORD flags,
                                         std::vector<DDPIXELFORMAT>& out) {
    DDPIXELFORMAT in = input;
    DD_GETVPORTOUTPUTFORMATDATA data{rt_.directdraw_local(), &port->local, flags, &in, nullptr, 0, DDERR_GENERIC, nullptr};
    return video::two_passes("GetVideoPortOutputFormats",
                      video::slot(vp_, DDHAL_VPORT32_GETOUTPUTFORMATS, vp_.GetVideoPortOutputFormats), data,
                      &DD_GETVPORTOUTPUTFORMATDATA::dwNumFormats, &DD_GETVPORTOUTPUTFORMATDATA::lpddpfOutputFormats, out);
}

HRESULT Video::video_port_connections(DWORD port_id, std::vector<DDVIDEOPORTCONNECT>& out) {
    DD_GETVPORTCONNECTDATA data{rt_.directdraw_local(), port_id, nullptr, 0, DDERR_GENERIC, nullptr};
    return video::two_passes("GetVideoPortConnectInfo", video::slot(vp_, DDHAL_VPORT32_GETCONNECT, vp_.GetVideoPortConnectInfo),
                      data, &DD_GETVPORTCONNECTDATA::dwNumEntries, &DD_GETVPORTCONNECTDATA::lpConnect, out);
}

HRESULT Video::video_port_flip_status(const Surface* surface) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_GETFLIPSTATUS, vp_.GetVideoPortFlipStatus);
    if (!fn) return DD_OK;
    DD_GETVPORTFLIPSTATUSDATA data{rt_.directdraw_local(), surface->global.fpVidMem, DDERR_GENERIC, nullptr};
    return video::answer("GetVideoPortFlipStatus", fn, data, DD_OK);
}

HRESULT Video::video_port_color(VideoPort* port, DWORD flags, DDCOLORCONTROL& control) {
    auto fn = video::slot(vp_, DDHAL_VPORT32_COLORCONTROL, vp_.ColorControl);
    if (!fn) return DDERR_UNSUPPORTED;
    Guarded<DDCOLORCONTROL> block(control);
    block.get()->dwSize = sizeof(DDCOLORCONTROL);
    DD_VPORTCOLORDATA data{rt_.directdraw_local(), &port->local, flags, block.get(), DDERR_GENERIC, nullptr};
    const HRESULT hr = video::answer("VideoPort ColorControl", fn, data);
    block.check("VideoPort ColorControl colour data");
    control = *block.get();
    return hr;
}

HRESULT Video::destroy_video_port(VideoPort* port) {
    auto it = std::find_if(ports_.begin(), ports_.end(), [&](const auto& p) { return p.get() == port; });
    if (it == ports_.end()) {
        report("destroy of a video port the runtime does not hold");
        return DDERR_INVALIDOBJECT;
    }
    HRESULT hr = DD_OK;
    if (auto fn = video::slot(vp_, DDHAL_VPORT32_DESTROY, vp_.DestroyVideoPort)) {
        DD_DESTROYVPORTDATA data{rt_.directdraw_local(), &port->local, DDERR_GENERIC, nullptr};
        hr = video::answer("DestroyVideoPort", fn, data, DD_OK);
    }
    for (auto* list : {&port->surfaces, &port->vbi_surfaces})
        for (DD_SURFACE_INT* s : *list) s->lpLcl->lpSurfMore->lpVideoPort = nullptr;
    ports_.erase(it);
    return hr;
}

}  // namespace plat::dx
