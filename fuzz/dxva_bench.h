// A hostile DirectX VA decoder for the family's motion-compensation devices (cordix, gastrel):
// pictures of any macroblock size, and RenderMoComp called directly with buffers whose types,
// offsets, sizes, descriptions and bytes are all the input's.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "dx/dxva.h"
#include "input.h"
#include "plat/dx_video.h"

namespace fuzz::dxva {

// YV12 pictures of one size from the input, with the caps the driver makes them under.
inline bool make_pictures(Input& in, plat::dx::Runtime& dd, DWORD caps, DWORD count, std::vector<plat::dx::Surface*>& pictures) {
    const DWORD cx = 16 + in.u8() % 8 * 16, cy = 16 + in.u8() % 8 * 16;
    for (DWORD i = 0; i < count; ++i) {
        std::vector<plat::dx::Surface*> made;
        DDSURFACEDESC d = plat::dx::describe(caps, cx, cy);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof d.ddpfPixelFormat;
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
        d.ddpfPixelFormat.dwFourCC = MAKEFOURCC('Y', 'V', '1', '2');
        if (dd.create_surfaces(d, 1, made) == DD_OK) pictures.push_back(made[0]);
    }
    return pictures.size() == count;
}

// One RenderMoComp call: up to four buffers, each the input's bytes in a compressed buffer the
// runtime made, described by the input (a sub-picture bitmap with its width, height and stride).
// `types`: the buffer types the input picks from; `functions`: the calls' functions it picks from
// (a function word may name several, which the driver works through in turn); `view`: the runtime
// whose process reaches the buffers the driver placed, if it placed them.
template <typename RenderMoComp>
void render(Input& in, plat::dx::Decoder* d, RenderMoComp render_mocomp,
            std::initializer_list<DWORD> types = {1, 2, 3, 15, 8, 10, 11, 12, 13},
            std::initializer_list<DWORD> functions = {plat::dx::dxva_function(1)}, const plat::dx::Runtime* view = nullptr) {
    const DWORD n = in.u8() % 5;
    std::vector<DDMCBUFFERINFO> info;
    std::vector<DXVA_BufferDescription> desc;
    for (DWORD i = 0; i < n; ++i) {
        const DWORD type = types.begin()[in.u8() % types.size()];
        if (type >= d->buffers.size() || d->buffers[type].empty()) continue;
        plat::dx::CompressedBuffer& b = *d->buffers[type][0];
        const std::vector<uint8_t> bytes = in.bytes(std::min<size_t>(in.u16() % 1024, b.size()));
        std::copy(bytes.begin(), bytes.end(), b.bytes(view));
        const uint8_t how = in.u8();
        DWORD offset = 0, size = DWORD(bytes.size());
        if (how & 1) offset = in.u32() % (DWORD(b.size()) + 64);
        if (how & 2) size = in.u32();
        info.push_back({sizeof(DDMCBUFFERINFO), b.lcl(), offset, size, nullptr});
        DXVA_BufferDescription dd{type, 0, offset, size, in.u16(), (how & 4) ? in.u32() : in.u16() % 2048u, 0, 0, 0, 0};
        if ((how & 8) && (type == DXVA_IA44_SURFACE_BUFFER || type == DXVA_DPXD_SURFACE_BUFFER))
            dd.dwWidth = in.u16(), dd.dwHeight = in.u16(), dd.dwStride = in.u16();
        desc.push_back(dd);
    }
    std::vector<uint8_t> out(in.u16() % 4096);
    const uint8_t short_input = in.u8();
    const DWORD function = functions.size() == 1 ? *functions.begin() : functions.begin()[in.u8() % functions.size()];
    DD_RENDERMOCOMPDATA data{&d->local, DWORD(info.size()), info.data(), function, desc.data(),
                             DWORD(desc.size() * sizeof(DXVA_BufferDescription)) - (short_input & 1 ? short_input % 40 : 0),
                             out.empty() ? nullptr : out.data(), DWORD(out.size()), 0};
    if (data.dwInputDataSize > desc.size() * sizeof(DXVA_BufferDescription)) data.dwInputDataSize = 0;
    render_mocomp(&data);
}

}  // namespace fuzz::dxva
