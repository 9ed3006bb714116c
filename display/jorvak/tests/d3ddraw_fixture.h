// A started jorvak device with DirectDraw and Direct3D attached through the platform's runtime: a
// render target, a 16-bit Z buffer and a context on them; streams drawn by the driver on the chip
// model and by the reference rasterizer, compared.
#pragma once

#include <cstdlib>
#include <map>
#include <vector>

#include "ddraw_fixture.h"
#include "plat/dx_compare.h"
#include "plat/dx_dp2.h"
#include "plat/dx_fixture.h"

namespace jorvak::testing {

using plat::dx::TLVertex, plat::dx::tl;

class Direct3DFixture : public DirectDrawFixture {
protected:
    void TearDown() override { unsetenv("D3D_COMPARE_DIR"); }
    // `version` is the context's interface level (3 for the DirectX 7 interface, 4 for DirectX 8).
    bool start_d3d(ULONG bpp = 32, DWORD w = 64, DWORD h = 48, bool z = true, DWORD version = 3) {
        if (!start_dd(bpp) || !dd_->d3d_info()) return false;
        std::vector<plat::dx::Surface*> made;
        if (dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, w, h), 1,
                                 made) != DD_OK)
            return false;
        target_ = made[0];
        if (dd_->create_surface_ex(target_) != DD_OK) return false;
        if (z) {
            made.clear();
            DDPIXELFORMAT pf = plat::dx::zbuffer_format(16);
            pf.dwZBitMask = 0xFFFF;  // as the device's Z format describes it
            DDSURFACEDESC d = with_format(plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, w, h), pf);
            if (dd_->create_surfaces(d, 1, made) != DD_OK) return false;
            z_ = made[0];
            if (dd_->create_surface_ex(z_) != DD_OK) return false;
        }
        return dd_->create_context(target_, z_, version, &context_) == D3D_OK;
    }
    DWORD target_handle() const { return target_->more.dwSurfaceHandle; }
    DWORD z_handle() const { return z_ ? z_->more.dwSurfaceHandle : 0; }

    plat::dx::Dp2Result draw(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v = {}) {
        plat::dx::Dp2Result r = dd_->draw_primitives2(context_, plat::dx::tl_call(w, v));
        chip().drain();
        return r;
    }
    // The stream drawn by the driver and by the reference, compared; `fvf` and `pv` describe the
    // call's vertices when they are not pre-transformed ones.
    plat::dx::Comparison compare(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v, const plat::dx::Tolerance& t,
                                 const std::string& name, const plat::dx::reference::Breaks& breaks = {},
                                 DWORD fvf = D3DFVF_TLVERTEX, const void* pv = nullptr, DWORD count = 0,
                                 const std::vector<plat::dx::Surface*>& index_buffers = {},
                                 const std::vector<plat::dx::Surface*>& textures = {},
                                 const std::map<DWORD, plat::dx::reference::Texture>& described = {}) {
        plat::dx::compare_pictures_into("jorvak");
        plat::dx::Dp2Call call = plat::dx::tl_call(w, v);
        if (pv) {
            call.fvf = fvf;
            call.vertices = pv;
            call.vertex_count = count;
        }
        plat::dx::Surface target = locked_view(target_), z = z_ ? locked_view(z_) : plat::dx::Surface{};
        plat::dx::Scene scene{&target, z_ ? &z : nullptr};
        scene.settle = [this] { chip().drain(); };
        for (plat::dx::Surface* b : index_buffers) scene.index_buffers[b->more.dwSurfaceHandle] = b;
        std::vector<plat::dx::Surface> views;
        views.reserve(textures.size());
        for (plat::dx::Surface* s : textures) scene.textures[s->more.dwSurfaceHandle] = &views.emplace_back(locked_view(s));
        scene.described_textures = described;
        plat::dx::Comparison c = plat::dx::draw_and_compare(*dd_, context_, call, scene, t, name, breaks);
        for (plat::dx::Surface* s : textures) EXPECT_EQ(dd_->unlock(s), DD_OK);
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        if (z_) {
            EXPECT_EQ(dd_->unlock(z_), DD_OK);
        }
        return c;
    }
    // The surface as the process sees it while locked.
    plat::dx::Surface locked_view(plat::dx::Surface* s) {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        plat::dx::Surface v = *s;
        v.global.fpVidMem = reinterpret_cast<FLATPTR>(p);
        return v;
    }
    DWORD pixel(LONG x, LONG y) {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(target_, nullptr, DDLOCK_WAIT, &p), DD_OK);
        DWORD d = 0;
        const DWORD cj = target_->global.ddpfSurface.dwRGBBitCount / 8;
        if (p) std::memcpy(&d, static_cast<const BYTE*>(p) + y * target_->global.lPitch + x * cj, cj);
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        return d;
    }
    // The states every picture here depends on, back to one plain set (the reference starts from a
    // new context each time, the driver's context keeps what the last stream set): solid Gouraud
    // triangles in the vertex colours (the older interface's modulation), no culling, dithering, Z, blending, alpha test, specular or fog.
    static plat::dx::Dp2Writer& plain(plat::dx::Dp2Writer& w) {
        return w.render_states({{D3DRS_CULLMODE, {.dwState = 1}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                                {D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_SHADEMODE, {.dwState = 2}},
                                {D3DRS_FILLMODE, {.dwState = 3}}, {D3DRS_SPECULARENABLE, {.dwState = 0}},
                                {D3DRS_ALPHABLENDENABLE, {.dwState = 0}}, {D3DRS_ALPHATESTENABLE, {.dwState = 0}},
                                {D3DRS_FOGENABLE, {.dwState = 0}}, {D3DRS_ZWRITEENABLE, {.dwState = 1}},
                                {D3DRS_ZFUNC, {.dwState = 4}}, {D3DRS_TEXTUREMAPBLEND, {.dwState = 2}}});
    }

    plat::dx::Surface* target_ = nullptr;
    plat::dx::Surface* z_ = nullptr;
    plat::dx::Context* context_ = nullptr;
};

}  // namespace jorvak::testing
