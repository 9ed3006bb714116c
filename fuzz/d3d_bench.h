// DrawPrimitives2 with hostile streams on a running device, for any display driver's Direct3D
// target: a render target, a Z buffer of 16 or 32 bits and a texture with handles, a context of any
// interface version, then up to four calls of any commands, counts and records cut anywhere, an
// offset into the buffer, render states past every range, texture-stage states of any stage, state
// and value, targets and clears of any handles and rectangles, vertices of a few formats (point
// sizes, three-component sets, sets the units cannot read) in any number, any fill mode; the stages
// are validated after each call. With the opening's top bit the stream binds a vertex and an index
// buffer (or any handle), draws from them with any type, start and count, and loads textures with
// any rectangle and point.
#pragma once

#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "ddraw_bench.h"
#include "input.h"
#include "plat/dx.h"
#include "plat/dx_dp2.h"

namespace fuzz {

namespace d3d {

constexpr DWORD kFormats[] = {D3DFVF_TLVERTEX, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DFVF_XYZRHW,
                              D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                              D3DFVF_XYZRHW | D3DFVF_PSIZE | D3DFVF_DIFFUSE,
                              D3DFVF_XYZRHW | D3DFVF_DIFFUSE | 1 << 8 | D3DFVF_TEXCOORDSIZE(1, 0),
                              D3DFVF_XYZRHW | 4 << 8 | D3DFVF_TEXCOORDSIZE(1, 1) | D3DFVF_TEXCOORDSIZE(2, 3)};

// A stream that starts sane (so that the walk reaches the drawing paths) and goes on with the
// input's own bytes.
// Handles a stream may name beside its target: a texture, a second texture, a vertex and an index buffer.
struct Handles {
    DWORD texture = 0, second = 0, vertices = 0, indices = 0;
};

// The stream draws and the texture load; every value read in order.
inline void stream_draws(fuzz::Input& in, plat::dx::Dp2Writer& w, const Handles& h) {
    const uint8_t sel = in.u8();
    const DWORD vb = (sel & 1) ? h.vertices : in.u32();
    const DWORD stride = in.u8();
    const DWORD ib = (sel & 2) ? h.indices : in.u32();
    const DWORD index_stride = in.u8();
    const DWORD type = in.u8() % 8, a = in.u32(), b = in.u32(), count = in.u8();
    w.set_stream_source(0, vb, stride).set_indices(ib, index_stride);
    if (sel & 16) w.set_stream_source_um(0, stride);
    if (sel & 4) {
        w.draw_indexed_primitive({type, INT(a), 0, 16, b, count});
    } else if (sel & 8) {
        w.draw_primitive2(type, a, count);
    } else {
        w.draw_primitive(type, a, count);
    }
    if (sel & 32) {
        const DWORD dst = (sel & 64) ? in.u32() : h.second;
        const LONG x = int8_t(in.u8()), y = int8_t(in.u8()), l = int8_t(in.u8()), t = int8_t(in.u8());
        const LONG r = in.u8(), bottom = in.u8();
        w.tex_blt({dst, h.texture, {x, y}, {l, t, r, bottom}, 0});
    }
}

inline std::vector<uint8_t> stream(fuzz::Input& in, DWORD stride, DWORD target, DWORD z, const Handles& handles) {
    const DWORD texture = handles.texture;
    plat::dx::Dp2Writer w(stride);
    const uint8_t opening = in.u8();
    // Each value is read in turn: a call's arguments are evaluated in the compiler's order, and an input
    // must mean the same to the fuzzer and to the replay.
    if (opening & 1) {
        const DWORD flags = in.u8() & 7, colour = in.u32();
        const float depth = float(in.u8()) / 255.0f;
        const DWORD stencil = in.u8();
        const LONG right = in.u8(), bottom = in.u8();
        w.clear(flags, colour, depth, stencil, {{0, 0, right, bottom}});
    }
    if (opening & 2)
        w.render_states({{D3DRS_ZENABLE, {.dwState = in.u8() & 3u}}, {D3DRS_CULLMODE, {.dwState = in.u8() % 4u}},
                         {D3DRS_ALPHABLENDENABLE, {.dwState = in.u8() & 1u}}, {D3DRS_SRCBLEND, {.dwState = in.u8() % 14u}},
                         {D3DRS_DESTBLEND, {.dwState = in.u8() % 14u}}, {D3DRS_FILLMODE, {.dwState = in.u8() % 4u}},
                         {in.u32(), {.dwState = in.u32()}}});
    if (opening & 4) {
        const DWORD rt = (opening & 8) ? in.u32() : target, zb = (opening & 16) ? in.u32() : z;
        w.set_render_target(rt, zb);
    }
    if (opening & 64) {
        // Stages and states a little past the record, operations and arguments mostly in range.
        for (int n = 1 + in.u8() % 8; n > 0; --n) {
            const WORD stage = in.u8() % 10, state = in.u8() % 34;
            const uint8_t pick = in.u8();
            const DWORD value = state == D3DTSS_TEXTUREMAP ? (pick & 1 ? texture : in.u32()) : pick & 1 ? pick % 30u : in.u32();
            w.texture_stage_state(stage, state, value);
        }
    }
    if (opening & 32) {
        const uint8_t op = D3DDP2OP_TRIANGLELIST + (in.u8() % 5), count = in.u8(), start = in.u8();
        w.primitive(op, count, start);
    }
    if (opening & 128) stream_draws(in, w, handles);
    std::vector<uint8_t> bytes = w.bytes();
    const std::vector<uint8_t> tail = in.bytes(in.u16() % 512);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

}  // namespace d3d

inline constexpr DWORD kPlainTarget = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;

// `target_caps`: how the render target is asked for (a driver may take 3D targets only apart from
// plain offscreen surfaces); `calls`: how many calls the input may make at most; `indices`: the index
// buffer is made of the input's bytes instead of the fixed one; `newest`: the context's interface
// version runs to 8 (the vertex-shader constant store) instead of 7; `between`: what the input may do
// to the render target after each call.
inline void d3d_streams(Input& in, plat::dx::Runtime& dd, DWORD target_caps = kPlainTarget, int calls = 4,
                        bool indices = false, bool newest = false,
                        const std::function<void(Input&, plat::dx::Surface*)>& between = {}) {
    using d3d::kFormats;
    using d3d::stream;
    if (!dd.d3d_info()) return;
    const DWORD cx = 1 + in.u8() % 96, cy = 1 + in.u8() % 64;
    std::vector<plat::dx::Surface*> made;
    DDSURFACEDESC d = plat::dx::describe(target_caps, cx, cy);
    if (dd.create_surfaces(d, 1, made) != DD_OK) return;
    plat::dx::Surface* target = made[0];
    made.clear();
    d = plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, cx, cy);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, {(in.u8() & 1) ? 32u : 16u}, {0}, {0xFFFFFFu}, {0}, {0}};
    plat::dx::Surface* z = dd.create_surfaces(d, 1, made) == DD_OK ? made[0] : nullptr;
    if (dd.create_surface_ex(target) != DD_OK || (z && dd.create_surface_ex(z) != DD_OK)) return;
    made.clear();
    d3d::Handles handles;
    const DWORD cxTexture = 1 + in.u8() % 32, cyTexture = 1 + in.u8() % 32;
    if (dd.create_surfaces(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, cxTexture, cyTexture), 1, made) == DD_OK &&
        dd.create_surface_ex(made[0]) == DD_OK)
        handles.texture = made[0]->more.dwSurfaceHandle;
    // Fixed buffers and a second texture, made without reading the input.
    made.clear();
    if (dd.create_surfaces(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16), 1, made) == DD_OK &&
        dd.create_surface_ex(made[0]) == DD_OK)
        handles.second = made[0]->more.dwSurfaceHandle;
    std::vector<uint8_t> fill(256);
    for (size_t i = 0; i < fill.size(); ++i) fill[i] = uint8_t(i * 7);
    for (auto [caps2, slot] : {std::pair{DWORD(DDSCAPS2_VERTEXBUFFER), &handles.vertices}, std::pair{DWORD(DDSCAPS2_INDEXBUFFER), &handles.indices}}) {
        plat::dx::Surface* b = nullptr;
        void* p = nullptr;
        if (dd.create_buffer(caps2, DWORD(fill.size()), &b) != DD_OK || dd.lock_buffer(b, 0, &p) != DD_OK) continue;
        std::memcpy(p, fill.data(), fill.size());
        dd.unlock_buffer(b);
        if (dd.create_surface_ex(b) == DD_OK) *slot = b->more.dwSurfaceHandle;
    }
    if (indices) {
        const std::vector<uint8_t> bytes = in.bytes(in.u8() * 2u);
        plat::dx::Surface* b = nullptr;
        void* p = nullptr;
        if (!bytes.empty() && dd.create_buffer(DDSCAPS2_INDEXBUFFER, DWORD(bytes.size()), &b) == DD_OK &&
            dd.lock_buffer(b, 0, &p) == DD_OK) {
            std::memcpy(p, bytes.data(), bytes.size());
            dd.unlock_buffer(b);
            if (dd.create_surface_ex(b) == DD_OK) handles.indices = b->more.dwSurfaceHandle;
        }
    }
    plat::dx::Context* context = nullptr;
    const DWORD version = 4 + in.u8() % (newest ? 5u : 4u);
    if (dd.create_context(target, z, version, &context) != D3D_OK) return;
    for (int n = 0; n < calls && !in.empty(); ++n) {
        const DWORD fvf = kFormats[in.u8() % std::size(kFormats)];
        const std::vector<uint8_t> commands =
            stream(in, plat::dx::fvf_stride(fvf), target->more.dwSurfaceHandle, z ? z->more.dwSurfaceHandle : 0, handles);
        hostile_draw(dd, context, in, fvf, commands, 0.75f, 0x1C);
        if (between) between(in, target);
    }
    dd.destroy_context(context);
}

}  // namespace fuzz
