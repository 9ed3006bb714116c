// lomvex's Direct3D: a device enabled through the real orvane takes a run of requests from the input:
// surfaces of any caps, size and pixel format given handles of any value (two-level mip chains too,
// and announced without memory), contexts made on any of them for any of three DirectDraw locals and
// destroyed by any handle, the locals destroyed, texture colour keys, and the command routines the
// command stream hands its texture blits, palettes, render states and state sets to, with any
// handles, rectangles, points, entry ranges, operations, states and values; an operation of 0xFF ends
// the run with the hostile DrawPrimitives2 streams of d3d_bench.h, which the adapter model then draws,
// through the vertex registers or in batches through the AGP command buffer.
#include <algorithm>
#include <cstring>

#include "bench.h"
#include "d3d_bench.h"
#include "ddraw_bench.h"
#include "display/lomvex/tests/d3d_fixture.h"
#include "input.h"
#include "nt/registry.h"
#include "orvane_adapter.h"
#include "started.h"

namespace {

class D3dBench : public fuzz::Bench<lomvex::testing::D3dFixture> {
public:
    // `batched`: the miniport gives its AGP command buffer and DrawPrimitives2 writes batches into it.
    explicit D3dBench(bool batched)
        : Bench(fuzz::orvane_config(), [batched](sim::orvane::Adapter& a) {
              fuzz::unplug_second_displays(a);
              if (batched) plat::nt::registry_set_string(plat::videoport::device_key("orvane", 0), "Tov.3D.3DCommand", "0");
          }) {}
    using D3dFixture::begin_d3d;
    using D3dFixture::callbacks_;
    using D3dFixture::contexts_;
    using D3dFixture::make;
    using D3dFixture::misc2_;
    using D3dFixture::next_handle_;
    using D3dFixture::rt_;
    using D3dFixture::adapter;
    using D3dFixture::pdev;
};

DDPIXELFORMAT format(fuzz::Input& in) {
    static const DDPIXELFORMAT kFormats[] = {
        plat::dx::rgb_format(16, 0xF800, 0x07E0, 0x001F),
        plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF),
        plat::dx::rgb_format(16, 0x7C00, 0x03E0, 0x001F, DDPF_ALPHAPIXELS),
        plat::dx::zbuffer_format(16),
        plat::dx::zbuffer_format(32, DDPF_ZBUFFER | DDPF_STENCILBUFFER),
    };
    DDPIXELFORMAT pf = kFormats[in.u8() % (sizeof kFormats / sizeof kFormats[0])];
    if (pf.dwFlags & DDPF_STENCILBUFFER) pf.dwStencilBitDepth = in.u8() % 9;
    return pf;
}

DWORD handle(fuzz::Input& in) {
    uint8_t k = in.u8();
    return k & 0x80 ? in.u32() : k % 40;
}

void run(fuzz::Input& in, bool batched) {
    std::vector<DD_ATTACHLIST> links(64);  // outlives the surfaces that point at it
    D3dBench bench(batched);
    if (!bench.begin_d3d(in.u8() & 1 ? 32 : 16, 640, 480)) return;
    fuzz::started_here(in);
    plat::dx::Runtime& rt = *bench.rt_;
    DD_DIRECTDRAW_LOCAL* locals[3] = {rt.directdraw_local(), rt.create_local(), rt.create_local()};
    for (DD_DIRECTDRAW_LOCAL* l : locals) bench.next_handle_.emplace(l, 1);  // destroyed at the end
    std::vector<plat::dx::Surface*> made;
    size_t linked = 0;
    std::vector<ULONG_PTR>& contexts = bench.contexts_;  // destroyed at the end
    for (int n = 0; n < 32 && !in.empty(); ++n) {
        uint8_t op = in.u8();
        if (op == 0xFF) {
            bench.rt_->set_process_view(reinterpret_cast<FLATPTR>(bench.pdev()->pjVideoRam));
            fuzz::d3d_streams(in, rt, DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY);
            fuzz::abort_on_chip_faults(bench.adapter().engine3d());
            fuzz::abort_on_chip_faults(bench.adapter().engine());
            break;
        }
        plat::dx::Surface* a = made.empty() ? nullptr : made[in.u8() % made.size()];
        plat::dx::Surface* b = made.empty() ? nullptr : made[in.u8() % made.size()];
        DD_DIRECTDRAW_LOCAL* l = locals[in.u8() % 3];
        D3DCONTEXT* c = contexts.empty() ? nullptr : &gD3DContexts[contexts[in.u8() % contexts.size()]];
        switch (op % 11) {
        case 0: {
            static const DWORD kCaps[] = {DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY,
                                          DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY};
            DDPIXELFORMAT pf = format(in);
            const DWORD caps = kCaps[in.u8() % 3];
            const DWORD w = 1 + in.u16() % 512;
            const DWORD h = 1 + in.u16() % 256;
            plat::dx::Surface* s = bench.make(caps, w, h, &pf);
            if (s) made.push_back(s);
            break;
        }
        case 1:
            if (a) {
                // A level takes one sublevel below it (chains the runtime could build: no cycles).
                const DWORD sub = DDSCAPS2_MIPMAPSUBLEVEL;
                const bool link = in.u8() & 1;
                if (link && b && b != a && linked < links.size() && !a->local.lpAttachList &&
                    !b->local.lpAttachList && !(a->more.ddsCapsEx.dwCaps2 & sub) && !(b->more.ddsCapsEx.dwCaps2 & sub)) {
                    a->local.ddsCaps.dwCaps |= DDSCAPS_MIPMAP;
                    b->more.ddsCapsEx.dwCaps2 |= DDSCAPS2_MIPMAPSUBLEVEL;
                    links[linked] = {nullptr, &b->local};
                    a->local.lpAttachList = &links[linked++];
                }
                a->more.dwSurfaceHandle = handle(in);
                const FLATPTR fp = a->global.fpVidMem;
                if (in.u8() % 4 == 0) a->global.fpVidMem = 0;
                DD_CREATESURFACEEXDATA d{0, l, &a->local, DD_OK};
                bench.misc2_.CreateSurfaceEx(&d);
                a->global.fpVidMem = fp;
            }
            break;
        case 2: {
            D3DNTHAL_CONTEXTCREATEDATA d{};
            d.lpDDLcl = l;
            d.lpDDS = a ? &a->local : nullptr;
            const bool z = in.u8() & 1;
            d.lpDDSZ = b && z ? &b->local : nullptr;
            d.dwPID = in.u32();
            if (d.lpDDS) bench.callbacks_.ContextCreate(&d);
            if (d.lpDDS && d.ddrval == DD_OK) contexts.push_back(d.dwhContext);
            break;
        }
        case 3: {
            D3DNTHAL_CONTEXTDESTROYDATA d{in.u8() & 1 && !contexts.empty() ? contexts.back() : in.u32() % 20, 0};
            bench.callbacks_.ContextDestroy(&d);
            std::erase(contexts, d.dwhContext);
            break;
        }
        case 4: {
            DD_DESTROYDDLOCALDATA d{0, l, DD_OK};
            bench.misc2_.DestroyDDLocal(&d);
            break;
        }
        case 5:
            if (a) rt.set_color_key(a, DDCKEY_SRCBLT, {in.u32(), in.u32()});
            break;
        case 6:
            if (c) {
                D3DHAL_DP2TEXBLT t{handle(in), handle(in), {static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16())},
                                   {static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16()),
                                    static_cast<int16_t>(in.u16()), static_cast<int16_t>(in.u16())},
                                   0};
                hrD3dTexBlt(c, &t);
            }
            break;
        case 7:
            if (c) {
                // Read in turn: a call's arguments are evaluated in the compiler's order.
                const auto surface = handle(in), palette = handle(in);
                const auto flags = in.u32();
                hrD3dSetPalette(c, surface, palette, flags);
            }
            break;
        case 8:
            if (c) {
                const ULONG first = in.u16() % 300, count = in.u16() % 300;
                std::vector<ULONG> entries(count);
                for (ULONG& e : entries) e = in.u32();
                hrD3dUpdatePalette(c, handle(in), first, count, entries.data());
            }
            break;
        case 9:
            if (c) {
                const DWORD state = in.u16() % 300, value = in.u32();
                if (!bRecordRenderState(c, state, value)) bD3dSetRenderState(state, value, c);
            }
            break;
        default:
            if (c) {
                std::vector<D3DHAL_DP2STATESET> entries(in.u8() % 6);
                for (D3DHAL_DP2STATESET& e : entries) e = {static_cast<DWORD>(in.u8() % 7), handle(in), 0};
                vD3dStateSetCommand(c, entries.data(), static_cast<ULONG>(entries.size()));
                const auto stage = in.u8() % 10, state = in.u8() % 30;
                const auto value = in.u32();
                bRecordStageState(c, stage, state, value);
            }
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte: bit 0 the depth, bit 1 the batched path.
    const fuzz::Head h(data, size);
    return fuzz::started_input(fuzz::kind_of(h[0] & 3), data, size, [h](fuzz::Input& in) { run(in, h[0] & 2); });
}
