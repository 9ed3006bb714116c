// DrawPrimitives2 of a running fenwyr device driven with hostile streams: a sane opening (a clear,
// render states of any value, a new target of any handles, a texture bound and texture-stage states
// of any stage, a primitive, a texture blit between textures of any sizes or handles of any value) and then the input's own bytes, at an offset into the buffer, with vertices of a few
// formats in any number, on a context with a render target and a Z buffer at 16 or 32 bpp, with a
// vertex and an index buffer of the input's bytes for the streams; the chip model then draws what
// the driver sent.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bench.h"
#include "display/fenwyr/tests/fixture.h"
#include "ddraw_bench.h"
#include "display_bench.h"
#include "fenwyr/d3d/d3d.h"
#include "input.h"
#include "plat/dx.h"
#include "plat/dx_dp2.h"

namespace {

constexpr DWORD kFormats[] = {D3DFVF_TLVERTEX, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DFVF_XYZRHW | D3DFVF_SPECULAR,
                              D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_PSIZE, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (2 << 8)};

// Handles of the vertex and index buffers the streams may name, and of a texture the stages may bind.
struct Buffers {
    DWORD vertices = 0, indices = 0, texture = 0, source = 0;
};

// A texture stage state of any value, its stage and state below the bounds given.
void stage_state(plat::dx::Dp2Writer& w, fuzz::Input& in, unsigned stages, unsigned states) {
    const auto stage = in.u8() % stages, state = in.u8() % states;
    const auto value = in.u32();
    w.texture_stage_state(WORD(stage), WORD(state), value);
}

// Stream 0, the index buffer, state blocks and the draws from them, every field of any value.
void streams(plat::dx::Dp2Writer& w, fuzz::Input& in, const Buffers& b) {
    // Each value is read in turn: a call's arguments are evaluated in the compiler's order, and an input
    // must mean the same to the fuzzer and to the replay.
    const uint8_t ops = in.u8();
    if (ops & 1) {
        const auto stream = in.u8() % 2;
        const auto vertices = (ops & 2) ? in.u32() : b.vertices;
        const auto stride = in.u8();
        w.set_stream_source(stream, vertices, stride);
    }
    if (ops & 4) {
        const auto stream = in.u8() % 2;
        const auto stride = in.u8();
        w.set_stream_source_um(stream, stride);
    }
    if (ops & 8) {
        const auto indices = (ops & 2) ? in.u32() : b.indices;
        const auto stride = in.u8() % 6;
        w.set_indices(indices, stride);
    }
    if (ops & 16) {
        // A few operations on one block, with states and bindings between them to record.
        const DWORD h = in.u8() % 4 ? in.u8() : in.u32();
        for (int n = 1 + in.u8() % 4; n > 0; --n) {
            const uint8_t op = in.u8();
            w.state_set(op % 6, h);
            if (op & 8) {
                const auto state = in.u8();
                const auto value = in.u32();
                w.render_state(state, value);
            }
            if (op & 16) stage_state(w, in, 3, 30);
            if (op & 32) {
                const auto stream = in.u8() % 17;
                const auto stride = in.u8();
                w.set_stream_source(stream, b.vertices, stride);
            }
            if (op & 64) w.set_vertex_shader(in.u8() & 1 ? DWORD(D3DFVF_TLVERTEX) : in.u32());
        }
    }
    if (ops & 32) {
        const auto type = in.u8() % 8;
        const auto start = in.u16(), count = in.u16();
        w.draw_primitive(type, start, count);
    }
    if (ops & 64) w.draw_indexed_primitive({in.u8() % 8u, INT(int16_t(in.u16())), 0, 0, in.u16(), in.u16()});
    if (ops & 128) {
        const auto first = in.u16();
        const auto flags = in.u32();
        const auto count = in.u8();
        w.clipped_triangle_fan(first, flags, count);
    }
}

std::vector<uint8_t> commands(fuzz::Input& in, DWORD stride, DWORD target, DWORD z, const Buffers& b) {
    plat::dx::Dp2Writer w(stride);
    const uint8_t open = in.u8();
    if (open & 1) {
        const RECTL r = fuzz::hostile_rect(in);
        const auto flags = in.u8() & 7;
        const auto colour = in.u32();
        const float depth = float(in.u8()) / 255.0f;
        const auto stencil = in.u16();
        w.clear(flags, colour, depth, stencil, {{r.left, r.top, r.right, r.bottom}});
    }
    if (open & 2)
        w.render_states({{D3DRS_ZENABLE, {.dwState = in.u8() % 3u}}, {D3DRS_CULLMODE, {.dwState = in.u8() % 4u}},
                         {D3DRS_FILLMODE, {.dwState = in.u8() % 4u}}, {D3DRS_SHADEMODE, {.dwState = in.u8() % 3u}},
                         {D3DRS_ALPHABLENDENABLE, {.dwState = in.u8() & 1u}}, {D3DRS_SRCBLEND, {.dwState = in.u8() % 14u}},
                         {D3DRS_FOGENABLE, {.dwState = in.u8() & 1u}}, {D3DRS_FOGTABLEMODE, {.dwState = in.u8() % 4u}},
                         {D3DRS_STENCILENABLE, {.dwState = in.u8() & 1u}}, {in.u16(), {.dwState = in.u32()}}});
    if (open & 4) {
        const float wNear = float(in.u8()) / 16, wFar = float(in.u16());
        w.winfo(wNear, wFar);
    }
    if (open & 8) {
        const DWORD rt = (open & 16) ? in.u32() : target, zb = (open & 32) ? in.u8() : z;
        w.set_render_target(rt, zb);
    }
    if (open & 64) {
        w.texture_stage_state(in.u8() % 2, D3DTSS_TEXTUREMAP, b.texture);
        for (int n = 1 + in.u8() % 6; n > 0; --n) stage_state(w, in, 3, 31);
    }
    if (open & 128) {
        const auto op = D3DDP2OP_POINTS + in.u8() % 28;
        const auto count = in.u8(), start = in.u8();
        w.primitive(op, count, start);
    }
    streams(w, in, b);
    const uint8_t blt = in.u8();
    if (blt & 1) {
        const RECTL r = fuzz::hostile_rect(in);
        w.tex_blt({(blt & 2) ? in.u32() : b.texture, (blt & 4) ? in.u32() : b.source, {LONG(in.u32()), LONG(in.u32())}, r, in.u32()});
    }
    std::vector<uint8_t> bytes = w.bytes();
    const std::vector<uint8_t> tail = in.bytes(in.u16() % 512);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// A buffer of the newer interface holding the input's bytes, or no handle.
DWORD buffer(plat::dx::Runtime& dd, DWORD caps2, fuzz::Input& in) {
    const std::vector<uint8_t> bytes = in.bytes(in.u16() % 1024);
    plat::dx::Surface* s = nullptr;
    void* p = nullptr;
    if (bytes.empty() || dd.create_buffer(caps2, DWORD(bytes.size()), &s) != DD_OK) return 0;
    if (dd.lock_buffer(s, 0, &p) == DD_OK && p) std::memcpy(p, bytes.data(), bytes.size());
    dd.unlock_buffer(s);
    return dd.create_surface_ex(s) == DD_OK ? s->more.dwSurfaceHandle : 0;
}

// A texture of a size and format (compressed ones too) from the input, its texels as its memory
// holds them; the shape's high values make it a mip chain, in non-local memory or not.
DWORD texture(plat::dx::Runtime& dd, fuzz::Input& in, DWORD caps) {
    static const DDPIXELFORMAT kFormats[] = {plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F, 0),
                                             plat::dx::rgb_format(16, 0x7C00, 0x3E0, 0x1F, 0),
                                             plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF, 0),
                                             plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '1')),
                                             plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '5'))};
    const uint8_t shape = in.u8();
    const DWORD cx = 4u << (shape % 5), cy = 4u << (shape / 5 % 5);
    const bool chain = shape >= 25 && !(caps & DDSCAPS_SYSTEMMEMORY);
    if (chain && shape >= 75) caps |= DDSCAPS_NONLOCALVIDMEM;
    DWORD levels = 1;
    while (chain && (std::max(cx, cy) >> levels)) ++levels;
    DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | caps, cx, cy), kFormats[in.u8() % std::size(kFormats)]);
    if (chain) {
        d.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = levels;
    }
    std::vector<plat::dx::Surface*> made;
    if (dd.create_surfaces(d, levels, made) != DD_OK) return 0;
    return dd.create_surface_ex(made[0]) == DD_OK ? made[0]->more.dwSurfaceHandle : 0;
}

void draw(plat::dx::Runtime& dd, plat::dx::Context* context, DWORD target, DWORD z, fuzz::Input& in) {
    Buffers b;
    b.vertices = buffer(dd, DDSCAPS2_VERTEXBUFFER, in);
    b.indices = buffer(dd, DDSCAPS2_INDEXBUFFER, in);
    b.texture = texture(dd, in, DDSCAPS_VIDEOMEMORY);
    b.source = texture(dd, in, in.u8() & 1 ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY);
    for (int n = 0; n < 4 && !in.empty(); ++n) {
        const DWORD fvf = kFormats[in.u8() % std::size(kFormats)];
        fuzz::hostile_draw(dd, context, in, fvf, commands(in, plat::dx::fvf_stride(fvf), target, z, b), 0.5f, 0x1E);
    }
}

void run(fuzz::Input& in) {
    sim::fenwyr::Chip chip{sim::bus()};
    chip.set_retrace_poll(fuzz::kRetracePoll);
    sim::fenwyr::Miniport mp{chip};
    static const char* const kExecutables[] = {"HOST.EXE", "APP001.EXE", "APP045.EXE", "APP048.EXE", "APP055.EXE", "APP010.EXE"};
    mp.config().executable = kExecutables[in.u8() % std::size(kExecutables)];
    const ULONG bpp = in.u8() & 1 ? 32 : 16;
    fuzz::plug_miniport(fenwyr::testing::kDriver, mp);
    {
        plat::gdi::DisplayDriver drv;
        if (drv.enable(DrvEnableDriver)) {
            plat::gdi::DisplayDevice device(drv, fenwyr::testing::kDriver);
            if (device.enable_pdev(plat::gdi::make_mode(1024, 768, bpp, 60)) && device.enable_surface()) {
                plat::dx::Runtime dd(device);
                if (dd.get_info() && dd.enable()) {
                    if (dd.d3d_info()) {
                        const DWORD cx = 1 + in.u8() % 80, cy = 1 + in.u8() % 60;
                        std::vector<plat::dx::Surface*> made;
                        plat::dx::Surface *target = nullptr, *z = nullptr;
                        if (dd.create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, cx, cy), 1, made) == DD_OK)
                            target = made[0];
                        DDPIXELFORMAT pf = plat::dx::zbuffer_format(in.u8() & 1 ? 32 : 16);
                        pf.dwZBitMask = pf.dwZBufferBitDepth == 16 ? 0xFFFF : 0xFFFFFF;
                        if (pf.dwZBufferBitDepth == 32) pf.dwFlags |= DDPF_STENCILBUFFER, pf.dwStencilBitDepth = 8, pf.dwStencilBitMask = 0xFF000000;
                        made.clear();
                        if (dd.create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, cx, cy), pf), 1, made) == DD_OK)
                            z = made[0];
                        plat::dx::Context* context = nullptr;
                        if (target && dd.create_surface_ex(target) == DD_OK && (!z || dd.create_surface_ex(z) == DD_OK) &&
                            dd.create_context(target, z, 4 + in.u8() % 4, &context) == D3D_OK) {
                            draw(dd, context, target->more.dwSurfaceHandle, z ? z->more.dwSurfaceHandle : 0, in);
                            dd.destroy_context(context);
                        }
                    }
                }
            }
        }
    }
    plat::gdi::clear_miniport(fenwyr::testing::kDriver);
    if (!fuzz::left_clean(chip.faults(), ALLOC_TAG)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
