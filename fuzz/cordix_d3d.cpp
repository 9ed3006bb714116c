// DrawPrimitives2 of a running cordix device driven with hostile streams: any commands, counts and
// records, cut anywhere, an offset into the buffer, vertices of a few formats in any number, render
// states past every range, targets and clears of any handles and rectangles, on a context with a
// render target and a Z buffer at 16 or 32 bpp; the chip model then draws what the driver sent.
#include <cstring>
#include <vector>

#include "cordix_bench.h"
#include "ddraw_bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"
#include "plat/dx_dp2.h"

namespace {

constexpr DWORD kFormats[] = {D3DFVF_TLVERTEX, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DFVF_XYZRHW,
                              D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, D3DFVF_XYZ | D3DFVF_DIFFUSE};

// A stream that starts sane (so that the walk reaches the drawing paths) and goes on with the
// input's own bytes.
std::vector<uint8_t> stream(fuzz::Input& in, DWORD stride, DWORD target, DWORD z, DWORD texture) {
    plat::dx::Dp2Writer w(stride);
    const uint8_t opening = in.u8();
    if (opening & 1) w.clear(in.u8() & 7, in.u32(), float(in.u8()) / 255.0f, in.u8(), {{0, 0, LONG(in.u8()), LONG(in.u8())}});
    if (opening & 2)
        w.render_states({{D3DRS_ZENABLE, {.dwState = in.u8() & 3u}}, {D3DRS_CULLMODE, {.dwState = in.u8() % 4u}},
                         {D3DRS_ALPHABLENDENABLE, {.dwState = in.u8() & 1u}}, {D3DRS_SRCBLEND, {.dwState = in.u8() % 14u}},
                         {D3DRS_DESTBLEND, {.dwState = in.u8() % 14u}}, {in.u32(), {.dwState = in.u32()}}});
    if (opening & 4) w.set_render_target((opening & 8) ? in.u32() : target, (opening & 16) ? in.u32() : z);
    if (opening & 64) {
        // Stages and states a little past the record, operations and arguments mostly in range.
        for (int n = 1 + in.u8() % 8; n > 0; --n) {
            const WORD stage = in.u8() % 10, state = in.u8() % 34;
            const uint8_t pick = in.u8();
            const DWORD value = state == D3DTSS_TEXTUREMAP ? (pick & 1 ? texture : in.u32()) : pick & 1 ? pick % 30u : in.u32();
            w.texture_stage_state(stage, state, value);
        }
    }
    if (opening & 32) w.primitive(D3DDP2OP_TRIANGLELIST + (in.u8() % 5), in.u8(), in.u8());
    std::vector<uint8_t> bytes = w.bytes();
    const std::vector<uint8_t> tail = in.bytes(in.u16() % 512);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::Miniport mp{sim::bus(), chip};
    const bool wide = in.u8() & 1;
    const DEVMODEW mode = plat::gdi::make_mode(wide ? 1024 : 800, wide ? 768 : 600, wide ? 32 : 16, wide ? 60 : 75);
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        if (!dd.d3d_info()) return;
        const DWORD cx = 1 + in.u8() % 96, cy = 1 + in.u8() % 64;
        std::vector<plat::dx::Surface*> made;
        DDSURFACEDESC d = plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, cx, cy);
        if (dd.create_surfaces(d, 1, made) != DD_OK) return;
        plat::dx::Surface* target = made[0];
        made.clear();
        d = plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, cx, cy);
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, {(in.u8() & 1) ? 32u : 16u}, {0}, {0xFFFFFFu}, {0}, {0}};
        plat::dx::Surface* z = dd.create_surfaces(d, 1, made) == DD_OK ? made[0] : nullptr;
        if (dd.create_surface_ex(target) != DD_OK || (z && dd.create_surface_ex(z) != DD_OK)) return;
        made.clear();
        DWORD texture = 0;
        if (dd.create_surfaces(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 1 + in.u8() % 32, 1 + in.u8() % 32), 1, made) ==
                DD_OK &&
            dd.create_surface_ex(made[0]) == DD_OK)
            texture = made[0]->more.dwSurfaceHandle;
        plat::dx::Context* context = nullptr;
        if (dd.create_context(target, z, 4 + in.u8() % 4, &context) != D3D_OK) return;
        for (int n = 0; n < 4 && !in.empty(); ++n) {
            const DWORD fvf = kFormats[in.u8() % std::size(kFormats)];
            const std::vector<uint8_t> commands =
                stream(in, plat::dx::fvf_stride(fvf), target->more.dwSurfaceHandle, z ? z->more.dwSurfaceHandle : 0, texture);
            fuzz::hostile_draw(dd, context, in, fvf, commands, 0.75f, 0x1C);
        }
        dd.destroy_context(context);
        fuzz::abort_on_chip_faults(chip);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
