// The reference rasterizer over any DrawPrimitives2 stream: the input picks a vertex format from a few
// (screen-space, untransformed and lit, with two texture sets), gives eight vertices of it, then the
// commands. A 4x4 texture is bound as handle 1, and so is an index buffer whose last indices name no
// vertex; the target has a Z and stencil buffer.
#include "input.h"
#include "plat/dx_d3d.h"
#include "plat/dx_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plat::dx;
    fuzz::Input in(data, size);
    static constexpr DWORD kFormats[4] = {D3DFVF_TLVERTEX, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE,
                                          D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (2 << D3DFVF_TEXCOUNT_SHIFT),
                                          D3DFVF_XYZ | D3DFVF_SPECULAR | (1 << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE(3, 0)};
    const DWORD fvf = kFormats[in.u8() & 3];
    constexpr DWORD kVertices = 8;
    std::vector<uint8_t> vertices = in.bytes(kVertices * fvf_stride(fvf));
    vertices.resize(kVertices * fvf_stride(fvf));
    const std::vector<uint8_t> commands = in.rest();

    std::vector<uint32_t> colour(32 * 32), depth(32 * 32, 0x00FFFFFF), texels(16, 0x80FF8040);
    const reference::Image target{reference::Format::A8R8G8B8, 32, 32, 128, reinterpret_cast<uint8_t*>(colour.data())};
    const reference::Image z{reference::Format::Z24S8, 32, 32, 128, reinterpret_cast<uint8_t*>(depth.data())};
    reference::Rasterizer r(target, &z);
    reference::Texture t;
    t.levels.push_back({reference::Format::A8R8G8B8, 4, 4, 16, reinterpret_cast<uint8_t*>(texels.data())});
    t.keyed = true;
    t.key = 0x80FF8040;
    r.bind_texture(1, t);
    static constexpr WORD kIndices[12] = {0, 1, 2, 3, 4, 5, 6, 7, 2, 0, 8, 0xFFFF};
    r.bind_index_buffer(1, kIndices, sizeof kIndices);
    r.execute(commands, vertices.data(), kVertices, fvf);
    return 0;
}
