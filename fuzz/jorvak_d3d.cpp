// Direct3D on a running jorvak device: the surface-handle callbacks from GetDriverInfo asked with any
// expected size, CreateSurfaceEx with surfaces of any caps, size, format, handle and attachment chain
// (mip levels, rings, released system-memory handles) on several DirectDraw locals, contexts created
// and destroyed on any of them, render states and stage-0 stage states of any number and value with
// the stage translated, validated and the state registers written, colour keys, locals destroyed.
// Whatever comes in, the chip sees no bad access and the device's teardown leaves nothing behind.
#include <deque>
#include <memory>

#include "dx/ddguids.h"
#include "input.h"
#include "jorvak/d3d/d3d.h"
#include "jorvak_bench.h"

namespace {

// A byte modulo the table size picks the entry. Most name video or system memory outright; the
// execute buffer and the plain offscreen surface name neither.
constexpr DWORD kCaps[] = {DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY,        DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY,
                           DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY,        DDSCAPS_EXECUTEBUFFER,
                           DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY,       DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_VIDEOMEMORY,
                           DDSCAPS_3DDEVICE | DDSCAPS_SYSTEMMEMORY,      DDSCAPS_OFFSCREENPLAIN};

// The records behind one surface, filled by hand and handed straight to the driver. local points
// at global and more of the same object, and an attachment points into another Surface, so an
// object must never be copied or moved once filled.
struct Surface {
    DD_SURFACE_GLOBAL global{};
    DD_SURFACE_LOCAL local{};
    DD_SURFACE_MORE more{};
    DD_ATTACHLIST attach{};
};

// The first byte chooses the kind and the kind decides how much more is read: the two fixed RGB
// formats read nothing further, the last case 17 bytes.
DDPIXELFORMAT format(fuzz::Input& in) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    switch (in.u8() % 4) {
    case 0: return plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F);
    case 1: return plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF, DDPF_ALPHAPIXELS);
    case 2: return plat::dx::fourcc_format(in.u8() & 1 ? MAKEFOURCC('D', 'X', 'T', '1') : in.u32());
    default: {
        // Read in turn: the order of a call's arguments is unspecified.
        const uint8_t bits = in.u8();
        const DWORD r = in.u32(), g = in.u32(), b = in.u32(), flags = in.u32();
        return plat::dx::rgb_format(bits, r, g, b, flags);
    }
    }
}

// Mostly small handles, so that different surfaces collide on the same number and zero turns up
// too. Bytes 05 47 give 0x47 & 0x3F = 7; a first byte of 0x80 or more takes the next four bytes
// whole.
DWORD handle(fuzz::Input& in) { return in.u8() & 0x80 ? in.u32() : in.u8() & 0x3F; }

void run_d3d(plat::dx::Runtime& rt, fuzz::Input& in) {
    plat::dx::InfoAnswer a = rt.driver_info(GUID_Miscellaneous2Callbacks, in.u8() % 40);
    DD_MISCELLANEOUS2CALLBACKS misc{};
    // The table is copied only when the answer holds a whole structure. A shorter answer leaves
    // misc zeroed, and the null check below ends the run.
    if (a.data.size() >= sizeof misc) std::memcpy(&misc, a.data.data(), sizeof misc);
    if (!misc.CreateSurfaceEx || !misc.DestroyDDLocal) return;
    D3DHAL_GLOBALDRIVERDATA* global = nullptr;
    D3DHAL_CALLBACKS* cb = nullptr;
    bD3DGetHalInfo(&global, &cb, static_cast<PDEV*>(rt.directdraw()->dhpdev));
    // Three locals share the one DirectDraw global. Surfaces and locals sit in deques because
    // emplace_back leaves the addresses of existing elements valid, and the driver is given those
    // addresses.
    std::deque<DD_DIRECTDRAW_LOCAL> locals(3, DD_DIRECTDRAW_LOCAL{rt.directdraw()});
    std::deque<Surface> surfaces;
    std::vector<D3DCTX*> contexts;
    auto local = [&] { return &locals[in.u8() % locals.size()]; };
    // With nothing to pick from, this returns null without reading a byte, and the calling step is
    // skipped or passes null on. Otherwise one byte is taken: with 3 surfaces, byte 5 picks index
    // 2.
    auto surface = [&]() -> Surface* { return surfaces.empty() ? nullptr : &surfaces[in.u8() % surfaces.size()]; };
    auto context = [&]() -> D3DCTX* { return contexts.empty() ? nullptr : contexts[in.u8() % contexts.size()]; };
    // At most 48 steps. The input is checked only between steps, so one that runs out midway
    // finishes on zeros.
    for (int n = 0; n < 48 && !in.empty(); ++n) {
        switch (in.u8() % 9) {
        case 0: {  // a surface, attached after another one or to itself
            Surface& s = surfaces.emplace_back();
            // 0 to 2099 in each direction, zero included; the pitch below is drawn separately and
            // need not fit the width.
            s.global.wWidth = in.u16() % 2100;
            s.global.wHeight = in.u16() % 2100;
            s.global.lPitch = static_cast<LONG>(in.u32() % 0x10000);
            s.global.ddpfSurface = format(in);
            s.global.fpVidMem = in.u8() & 1 ? 0 : 0x100000;
            s.global.dwReserved1 = 0;
            s.local.lpGbl = &s.global;
            s.local.ddsCaps.dwCaps = kCaps[in.u8() % std::size(kCaps)];
            s.local.dwFlags = in.u8() & 1 ? DDRAWISURF_HASCKEYSRCBLT : 0;
            s.local.lpSurfMore = &s.more;
            s.more.dwSurfaceHandle = handle(in);
            s.more.dwMipMapCount = in.u8();
            s.more.ddsCapsEx.dwCaps2 = in.u8() & 1 ? DDSCAPS2_CUBEMAP : 0;
            // The new surface is already in the deque, so the pick can return it and make a ring
            // of one. Other links run from an older surface to the newest, giving chains such as 0
            // to 1 to 2. Each surface has one attachment record, so a later link replaces the
            // earlier one.
            if (Surface* to = surface(); to && in.u8() & 1) {
                to->attach.lpAttached = &s.local;
                to->local.lpAttachList = &to->attach;
            }
            break;
        }
        case 1:
            if (Surface* s = surface()) {
                DD_CREATESURFACEEXDATA d{0, local(), &s->local, 0};
                misc.CreateSurfaceEx(&d);
            }
            break;
        case 2: {
            Surface* t = surface();
            // The depth surface may be absent or the very surface used as target.
            Surface* z = in.u8() & 1 ? surface() : nullptr;
            D3DHAL_CONTEXTCREATEDATA d{};
            d.lpDDLcl = local();
            d.lpDDSLcl = t ? &t->local : nullptr;
            d.lpDDSZLcl = z ? &z->local : nullptr;
            d.dwhContext = in.u8() % 5;
            cb->ContextCreate(&d);
            // dwhContext goes in as a number from 0 to 4 and, on success, comes back as the
            // driver's context. A failed create is not recorded, so no later step uses its handle.
            if (d.ddrval == DD_OK) contexts.push_back(reinterpret_cast<D3DCTX*>(d.dwhContext));
            break;
        }
        case 3:
            if (D3DCTX* c = context()) {
                D3DHAL_CONTEXTDESTROYDATA d{reinterpret_cast<ULONG_PTR>(c), 0};
                cb->ContextDestroy(&d);
                // Dropped from the list at once, or a later step or the final loop would use a
                // destroyed context.
                std::erase(contexts, c);
            }
            break;
        case 4:
            if (D3DCTX* c = context()) {
                // Read into a variable first, so that the state number comes before the value in
                // the input.
                ULONG state = in.u8() & 1 ? in.u8() : in.u16();
                vD3DSetRenderState(c, state, in.u32());
            }
            break;
        case 5:
            if (D3DCTX* c = context()) {
                ULONG s = in.u8() % 29, v = in.u8() & 1 ? in.u32() : in.u8() % 8;
                // The value goes straight into the context's stage array, index 0 to 28, so the
                // change flag has to be raised by hand before the translation runs.
                c->aulStage[s] = v;
                c->flState |= in.u8() & 1 ? CTXF_STAGES_IN_USE | CTXF_BLEND_NEWER : 0;
                c->flStageChange |= STAGE_CHANGED;
                vD3DTranslateStage(c);
                D3DHAL_VALIDATETEXTURESTAGESTATEDATA v8{reinterpret_cast<ULONG_PTR>(c), 0, 0, 0, 0};
                ValidateTextureStageState(&v8);
            }
            break;
        case 6:
            if (D3DCTX* c = context()) vD3DValidateState(c);
            break;
        case 7:
            if (Surface* s = surface()) {
                DD_SETCOLORKEYDATA d{};
                d.lpDD = rt.directdraw();
                d.lpDDSurface = &s->local;
                d.dwFlags = DDCKEY_SRCBLT;
                // A braced list is evaluated left to right, so the low key is read before the high
                // one.
                d.ckNew = {in.u32(), in.u32()};
                SetColorKey(&d);
            }
            break;
        default:
            // A local is destroyed only while no context is alive, since contexts are created on
            // locals. Its record stays in the deque: later steps may use it again, and the end
            // destroys it once more.
            if (contexts.empty()) {
                DD_DESTROYDDLOCALDATA d{0, local(), 0};
                misc.DestroyDDLocal(&d);
            }
            break;
        }
    }
    // Contexts go before the locals they were created on, the same order the steps above keep.
    for (D3DCTX* c : contexts) {
        D3DHAL_CONTEXTDESTROYDATA d{reinterpret_cast<ULONG_PTR>(c), 0};
        cb->ContextDestroy(&d);
    }
    for (DD_DIRECTDRAW_LOCAL& l : locals) {
        DD_DESTROYDDLOCALDATA d{0, &l, 0};
        misc.DestroyDDLocal(&d);
    }
}

void run(fuzz::Input& in) {
    sim::jorvak::MiniportConfig mc;
    mc.dual_view = 0;
    for (auto& mode : mc.modes) mode.driver_flags = 0x40000;  // SetColorKey is handed out with the overlay
    // An odd first byte gives 800x600 at 16 bpp, an even one 1024x768 at 32 bpp; the bytes after
    // it drive run_d3d.
    const bool b16 = in.u8() & 1;
    fuzz::jorvak::with_directdraw(mc, b16 ? 800 : 1024, b16 ? 600 : 768, b16 ? 16 : 32,
                                  [&](plat::dx::Runtime& rt) { run_d3d(rt, in); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
