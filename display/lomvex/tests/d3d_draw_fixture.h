// Direct3D through the platform's runtime on a started device: a render target and a Z buffer in video
// memory, a context on them, and the comparison of what the adapter model draws with the reference.
#pragma once

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <vector>

#include "fixture.h"
#include "lomvex/d3d/d3d.h"
#include "lomvex/video/mocomp.h"
#include "nt/registry.h"
#include "plat/dx_compare.h"
#include "plat/dx_draw_cases.h"
#include "plat/dx_fixture.h"

namespace lomvex::testing {

using plat::dx::TLVertex, plat::dx::tl;

// The comparisons of the draw tests at every depth and on both paths. The engine keeps the reference's
// rules (snapping to 1/16 pixel, the top-left convention, channels rounded to their widths): no
// difference is allowed but where a case states it.
// The blend unit forms (A - B) x C + D where the reference forms A x C + B x (1 - C): a value on a
// rounding boundary of a channel lands one step the other way.
constexpr plat::dx::Tolerance kBlendUnit{9, 0, "one step of a 5-bit channel where the blend unit's form rounds the other way"};
// Screen-space primitives are scissored to the viewport (by the engine and the reference alike):
// the shared cases draw in a viewport of the whole target.
inline void lomvex_base_states(plat::dx::Dp2Writer& w) {
    w.viewport(0, 0, 64, 48);
    plat::dx::cases::base_states(w);
    // A new context's stages hold zeros, not the interface's defaults: the stream gives them.
    for (WORD stage = 1; stage < 8; ++stage)
        w.texture_stage_states({{stage, D3DTSS_COLOROP, D3DTOP_DISABLE}, {stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE}});
}

class D3dDrawFixture : public DdFixture {
protected:
    // `batched`: the miniport gives its AGP command buffer and the runtime gets the batched path.
    explicit D3dDrawFixture(bool batched = false, sim::orvane::Config config = {})
        : DdFixture(config, [batched](sim::orvane::Adapter&) {
              if (batched) plat::nt::registry_set_string(plat::videoport::device_key("orvane", 0), "Tov.3D.3DCommand", "0");
          }),
          batched_(batched) {}
    void TearDown() override {
        if (context_) rt_->destroy_context(context_);
        context_ = nullptr;
        unsetenv("D3D_COMPARE_DIR");
        DdFixture::TearDown();
    }
    // A target of w x h at the view's depth and a Z buffer of `zbits` (0: none; 8: 24 bits of depth
    // with 8 of stencil), both with handles, and a context on them.
    bool start_d3d(ULONG bpp = 16, DWORD w = 64, DWORD h = 48, DWORD zbits = 16) {
        if (!begin(1024, 768, bpp, 60) || !rt_->d3d_info()) return false;
        DDPIXELFORMAT pf = rgb(bpp);
        target_ = make(DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, w, h, &pf);
        if (!target_ || rt_->create_surface_ex(target_) != DD_OK) return false;
        if (zbits) {
            DDPIXELFORMAT zf = plat::dx::zbuffer_format(zbits == 16 ? 16 : 32, zbits == 8 ? DDPF_ZBUFFER | DDPF_STENCILBUFFER : DDPF_ZBUFFER);
            zf.dwZBitMask = zbits == 16 ? 0xFFFF : 0xFFFFFF;
            if (zbits == 8) zf.dwStencilBitDepth = 8, zf.dwStencilBitMask = 0xFF000000;
            z_ = make(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, w, h, &zf);
            if (!z_ || rt_->create_surface_ex(z_) != DD_OK) return false;
        }
        return rt_->create_context(target_, z_, 7, &context_) == D3D_OK;
    }
    // A surface as the processor reads it: video memory behind the surface's offset.
    plat::dx::Surface view(const plat::dx::Surface* s) const {
        plat::dx::Surface v = *s;
        v.global.fpVidMem = reinterpret_cast<FLATPTR>(memory(s));
        return v;
    }
    plat::dx::Dp2Result draw(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v = {}) {
        return rt_->draw_primitives2(context_, plat::dx::tl_call(w, v));
    }
    plat::dx::Comparison compare(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v, const plat::dx::Tolerance& t,
                                 const std::string& name, const plat::dx::reference::Breaks& breaks = {},
                                 const std::vector<plat::dx::Surface*>& textures = {}) {
        return compare(plat::dx::tl_call(w, v), t, name, breaks, textures);
    }
    plat::dx::Comparison compare(const plat::dx::Dp2Call& call, const plat::dx::Tolerance& t, const std::string& name,
                                 const plat::dx::reference::Breaks& breaks = {},
                                 const std::vector<plat::dx::Surface*>& textures = {}) {
        plat::dx::compare_pictures_into("lomvex");
        plat::dx::Surface target = view(target_), z = z_ ? view(z_) : plat::dx::Surface{};
        std::vector<plat::dx::Surface> views;
        views.reserve(textures.size());
        std::map<DWORD, plat::dx::Surface*> bound;
        std::map<DWORD, plat::dx::reference::Texture> chains;
        for (plat::dx::Surface* s : textures) {
            if (!s->local.lpAttachList) {
                bound[s->more.dwSurfaceHandle] = &views.emplace_back(view(s));
                continue;
            }
            // A mip chain: each level attached to the one above it.
            plat::dx::reference::Texture& chain = chains[s->more.dwSurfaceHandle];
            for (const DD_SURFACE_LOCAL* l = &s->local; l; l = l->lpAttachList ? l->lpAttachList->lpAttached : nullptr) {
                plat::dx::Surface level;
                level.global = *l->lpGbl;
                level.global.fpVidMem = reinterpret_cast<FLATPTR>(pdev()->pjVideoRam + l->lpGbl->fpVidMem);
                chain.levels.push_back(plat::dx::reference::image_of(level));
            }
        }
        return plat::dx::draw_and_compare(*rt_, context_, call, {&target, z_ ? &z : nullptr, bound, {}, chains}, t, name, breaks);
    }
    // A mip chain of `levels` textures from `side` down, each level's texels from `texel(level, x, y)`,
    // linked as the runtime links them; the first level has the handle.
    plat::dx::Surface* mip_chain(DWORD side, DWORD levels, const DDPIXELFORMAT& pf,
                                 const std::function<DWORD(DWORD, DWORD, DWORD)>& texel) {
        std::vector<plat::dx::Surface*> chain;
        for (DWORD l = 0; l < levels; ++l) {
            const DWORD n = std::max<DWORD>(side >> l, 1);
            plat::dx::Surface* s = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, n, n, &pf);
            if (!s) return nullptr;
            const DWORD cj = pf.dwRGBBitCount / 8;
            for (DWORD y = 0; y < n; ++y)
                for (DWORD x = 0; x < n; ++x) {
                    const DWORD t = texel(l, x, y);
                    std::memcpy(memory(s) + y * s->global.lPitch + x * cj, &t, cj);
                }
            s->local.ddsCaps.dwCaps |= DDSCAPS_MIPMAP;
            if (l) s->more.ddsCapsEx.dwCaps2 |= DDSCAPS2_MIPMAPSUBLEVEL;
            chain.push_back(s);
        }
        plat::dx::attach_mip_levels(chain, links_.emplace_back());
        return rt_->create_surface_ex(chain[0]) == DD_OK ? chain[0] : nullptr;
    }
    // A texture in video memory with a handle, its texels written through video memory.
    plat::dx::Surface* texture(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, const std::function<DWORD(DWORD, DWORD)>& texel) {
        plat::dx::Surface* s = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, cx, cy, &pf);
        if (!s) return nullptr;
        const DWORD cj = pf.dwRGBBitCount / 8;
        for (DWORD y = 0; y < cy; ++y)
            for (DWORD x = 0; x < cx; ++x) {
                const DWORD t = texel(x, y);
                std::memcpy(memory(s) + y * s->global.lPitch + x * cj, &t, cj);
            }
        return rt_->create_surface_ex(s) == DD_OK ? s : nullptr;
    }
    // A texture in AGP memory with a handle: its texels in a fresh AGP buffer (given back through
    // `buffer`), other texels in video memory at the surface's own offset, so that an engine reading
    // video memory instead draws something else.
    plat::dx::Surface* agp_texture(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, const std::function<DWORD(DWORD, DWORD)>& texel,
                                   VIDEO_AGP_BUFFER** buffer) {
        plat::dx::Surface* s = make(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, cx, cy, &pf);
        if (!s || cy * ULONG(s->global.lPitch) > 4096 || !bAllocAGPBuffer(pdev(), 1, buffer)) return nullptr;
        scribble(s, 7);
        auto* texels = reinterpret_cast<BYTE*>((*buffer)->ulVirtual);
        const DWORD cj = pf.dwRGBBitCount / 8;
        for (DWORD y = 0; y < cy; ++y)
            for (DWORD x = 0; x < cx; ++x) {
                const DWORD t = texel(x, y);
                std::memcpy(texels + y * s->global.lPitch + x * cj, &t, cj);
            }
        s->local.ddsCaps.dwCaps |= DDSCAPS_NONLOCALVIDMEM;
        s->global.lpVidMemHeap = &agp_heaps_.emplace_back();
        s->global.fpHeapOffset = (*buffer)->ulPhysical - static_cast<ULONG>(pdev()->fpGartDev[1]);
        return rt_->create_surface_ex(s) == DD_OK ? s : nullptr;
    }
    // Each case drawn on its own after a clear, compared, and checked to have reached the engine.
    void run(const std::vector<plat::dx::cases::DrawCase>& cases, const std::function<void(plat::dx::Dp2Writer&)>& setup = {},
             const std::vector<plat::dx::Surface*>& textures = {}) {
        for (const plat::dx::cases::DrawCase& c : cases) {
            SCOPED_TRACE(c.name);
            plat::dx::Dp2Writer w(sizeof(TLVertex));
            w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 0.5f, 0, {{0, 0, 64, 48}});
            lomvex_base_states(w);
            if (setup) setup(w);
            c.stream(w);
            const uint32_t before = engine3d().primitives(), batches = engine3d().batches();
            const auto r = compare(w, c.vertices, c.tolerance, c.name, {}, textures);
            EXPECT_TRUE(r.ok) << r.describe();
            // A case the engine drew nothing of proves nothing about the engine.
            if (c.draws && !c.vertices.empty()) {
                EXPECT_GT(engine3d().primitives(), before);
                if (batched_) {
                    EXPECT_GT(engine3d().batches(), batches);
                }
            }
            for (const std::string& f : engine3d().faults()) ADD_FAILURE() << f;
            for (const std::string& f : engine3d().unmodelled()) ADD_FAILURE() << f;
            for (const std::string& f : engine().faults()) ADD_FAILURE() << f;
            engine3d().clear_reports();
        }
    }
    sim::orvane::Engine3D& engine3d() { return adapter_->engine3d(); }
    D3DCONTEXT& ctx() const { return gD3DContexts[context_->handle]; }

    bool batched_;
    std::list<std::vector<DD_ATTACHLIST>> links_;  // the mip chains' links, kept where they are
    std::list<VIDEOMEMORY> agp_heaps_;               // the AGP textures' heaps
    plat::dx::Surface* target_ = nullptr;
    plat::dx::Surface* z_ = nullptr;
    plat::dx::Context* context_ = nullptr;
};

// A depth, and whether DrawPrimitives2 goes through the vertex registers or in batches.
struct DrawMode {
    ULONG bpp;
    bool batched;
};

class D3dDrawModes : public D3dDrawFixture, public ::testing::WithParamInterface<DrawMode> {
protected:
    D3dDrawModes() : D3dDrawFixture(GetParam().batched) {}
    ULONG depth() const { return GetParam().bpp; }
};

inline const auto kDrawModes =
    ::testing::Values(DrawMode{16, false}, DrawMode{32, false}, DrawMode{16, true}, DrawMode{32, true});
inline std::string draw_mode_name(const ::testing::TestParamInfo<DrawMode>& i) {
    return std::to_string(i.param.bpp) + (i.param.batched ? "Batched" : "Registers");
}

}  // namespace lomvex::testing
