// The reference rasterizer over any DrawPrimitives2 stream: the input picks a vertex format from a few
// (screen-space, untransformed and lit, with two texture sets), gives eight vertices of it, then the
// commands, shaders and declarations among them. A 4x4 texture is bound as handle 1, a cube map as 2, a
// volume texture as 3 and a bump map as 4; an index buffer whose last indices name no vertex as 1, and
// a vertex buffer of 48 bytes as 2 for the streams; the target has a Z and stencil buffer.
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
    reference::Texture cube;
    cube.cube = true;
    for (auto& face : cube.faces) face = t.levels;
    r.bind_texture(2, cube);
    reference::Texture volume;
    volume.levels.push_back({reference::Format::A8R8G8B8, 2, 2, 8, reinterpret_cast<uint8_t*>(texels.data()), 4, 16});
    r.bind_texture(3, volume);
    std::vector<uint16_t> bump(16, 0x20E0);
    reference::Texture bumps;
    bumps.levels.push_back({reference::Format::V8U8, 4, 4, 8, reinterpret_cast<uint8_t*>(bump.data())});
    r.bind_texture(4, bumps);
    static constexpr WORD kIndices[12] = {0, 1, 2, 3, 4, 5, 6, 7, 2, 0, 8, 0xFFFF};
    r.bind_index_buffer(1, kIndices, sizeof kIndices);
    static constexpr float kStream[12] = {0, 0, 0.5f, 1, 0.5f, 0, 0.5f, 1, 0, 0.5f, 0.5f, 1};
    r.bind_vertex_buffer(2, kStream, sizeof kStream);
    r.execute(commands, vertices.data(), kVertices, fvf);
    return 0;
}
