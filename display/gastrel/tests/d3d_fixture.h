// A started device with DirectDraw and the Direct3D library attached through the platform's runtime:
// one display controller (so the library learns the register window), a render target, a Z buffer
// and a context on them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <vector>

#include <unistd.h>

#include "fixture.h"
#include "gastrel/d3d/d3d.h"
#include "plat/dx_compare.h"
#include "plat/dx_fixture.h"

namespace gastrel::testing {

using plat::dx::TLVertex, plat::dx::tl;

// The library dithers every draw that textures stage 0 (its "DITHER" setting): the reference is told
// to dither those as well.
inline void dithered_texture(plat::dx::Dp2Writer& w) { w.render_state(D3DRS_DITHERENABLE, 1); }

class Direct3DFixture : public plat::dx::WithDirectDraw<DeviceFixture> {
protected:
    void SetUp() override {
        WithDirectDraw<DeviceFixture>::SetUp();
        sim::gastrel::MiniportConfig c;
        c.second_controller = false;
        fresh(c);
    }
    void TearDown() override {
        unsetenv("D3D_COMPARE_DIR");
        WithDirectDraw<DeviceFixture>::TearDown();
    }
    // DirectDraw and Direct3D on a display of `bpp`, a target of w x h (32 or 16 bits as the display)
    // with a Z buffer of `zbits` (0: none; 8: 24 bits of depth with 8 of stencil).
    bool start_d3d(ULONG bpp = 32, ULONG w = 64, ULONG h = 48, DWORD zbits = 16) {
        if (!start_dd(bpp == 16 ? 800 : 1024, bpp == 16 ? 600 : 768, bpp, bpp == 16 ? 75 : 60)) return false;
        dd_->set_process_view(reinterpret_cast<FLATPTR>(pdev()->pHw->pjVideoMemory));
        if (!dd_->d3d_info()) return false;
        std::vector<plat::dx::Surface*> made;
        if (dd_->create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, w, h), 1, made) != DD_OK)
            return false;
        target_ = made[0];
        if (dd_->create_surface_ex(target_) != DD_OK) return false;
        if (zbits) {
            made.clear();
            DDPIXELFORMAT pf = plat::dx::zbuffer_format(zbits == 16 ? 16 : 32);
            pf.dwZBitMask = zbits == 16 ? 0xFFFF : zbits == 8 ? 0xFFFFFF : 0xFFFFFFFF;
            if (zbits == 8) {
                pf.dwFlags |= DDPF_STENCILBUFFER;
                pf.dwStencilBitDepth = 8;
                pf.dwStencilBitMask = 0xFF000000;
            }
            if (dd_->create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, w, h), pf), 1, made) != DD_OK)
                return false;
            z_ = made[0];
            if (dd_->create_surface_ex(z_) != DD_OK) return false;
        }
        return dd_->create_context(target_, z_, 7, &context_) == D3D_OK;
    }
    D3DDEVICEDATA* device() const { return pD3DDevice(pdev()->pD3DDevice); }
    D3DCONTEXTDATA* ctx() const { return reinterpret_cast<D3DCONTEXTDATA*>(context_->handle); }

    plat::dx::Dp2Result draw(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v = {}, DWORD fvf = D3DFVF_TLVERTEX) {
        plat::dx::Dp2Call call = plat::dx::tl_call(w, v);
        call.fvf = fvf;
        return dd_->draw_primitives2(context_, call);
    }
    // A surface as the processor reads it: the block's memory behind the surface's offset.
    plat::dx::Surface view(plat::dx::Surface* s) {
        plat::dx::Surface v = *s;
        v.global.fpVidMem = reinterpret_cast<FLATPTR>(block(reinterpret_cast<CH*>(s->global.dwReserved1)));
        return v;
    }
    // The stream drawn by the driver and by the reference, compared.
    plat::dx::Comparison compare(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v, const plat::dx::Tolerance& t,
                                 const std::string& name, const plat::dx::reference::Breaks& breaks = {},
                                 const std::vector<plat::dx::Surface*>& textures = {},
                                 const std::vector<plat::dx::Surface*>& buffers = {},
                                 const std::map<DWORD, plat::dx::reference::Texture>& described = {}) {
        plat::dx::compare_pictures_into("gastrel");
        const plat::dx::Dp2Call call = plat::dx::tl_call(w, v);
        plat::dx::Surface target = view(target_), z = z_ ? view(z_) : plat::dx::Surface{};
        std::vector<plat::dx::Surface> views;
        views.reserve(textures.size());
        std::map<DWORD, plat::dx::Surface*> bound;
        for (plat::dx::Surface* s : textures) bound[s->more.dwSurfaceHandle] = &views.emplace_back(view(s));
        // Vertex and index buffers the stream names by handle, read by both sides where they lie.
        std::map<DWORD, plat::dx::Surface*> named;
        for (plat::dx::Surface* b : buffers) named[b->more.dwSurfaceHandle] = b;
        return plat::dx::draw_and_compare(*dd_, context_, call, {&target, z_ ? &z : nullptr, bound, named, described, named}, t, name, breaks);
    }
    // A texture in video memory with a handle, its pixels written through the block.
    plat::dx::Surface* texture(DWORD cx, DWORD cy, const DDPIXELFORMAT& pf, const std::function<DWORD(DWORD, DWORD)>& texel) {
        std::vector<plat::dx::Surface*> made;
        EXPECT_EQ(dd_->create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, cx, cy), pf), 1, made), DD_OK);
        if (made.empty()) return nullptr;
        plat::dx::Surface* s = made[0];
        BYTE* pj = block(reinterpret_cast<CH*>(s->global.dwReserved1));
        const DWORD cj = pf.dwRGBBitCount / 8;
        for (DWORD y = 0; y < cy; ++y)
            for (DWORD x = 0; x < cx; ++x) {
                const DWORD t = texel(x, y);
                std::memcpy(pj + y * s->global.lPitch + x * cj, &t, cj);
            }
        EXPECT_EQ(dd_->create_surface_ex(s), DD_OK);
        return s;
    }

    // A mip chain in video memory, its levels attached to one another as the runtime links them, each
    // texel written through the blocks; `levels` gets the chain as the reference reads it.
    plat::dx::Surface* mip_texture(DWORD cx, DWORD cy, DWORD count, const DDPIXELFORMAT& pf,
                                   const std::function<DWORD(DWORD, DWORD, DWORD)>& texel, plat::dx::reference::Texture* levels) {
        std::vector<plat::dx::Surface*> made;
        DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY, cx, cy), pf);
        d.dwFlags |= DDSD_MIPMAPCOUNT;
        d.dwMipMapCount = count;
        EXPECT_EQ(dd_->create_surfaces(d, count, made), DD_OK);
        if (made.size() != count) return nullptr;
        const DWORD cj = pf.dwRGBBitCount / 8;
        for (DWORD l = 0; l < count; ++l) {
            plat::dx::Surface* s = made[l];
            BYTE* pj = block(reinterpret_cast<CH*>(s->global.dwReserved1));
            for (DWORD y = 0; y < s->global.wHeight; ++y)
                for (DWORD x = 0; x < s->global.wWidth; ++x) {
                    const DWORD t = texel(l, x, y);
                    std::memcpy(pj + y * s->global.lPitch + x * cj, &t, cj);
                }
            if (l + 1 < count) s->local.lpAttachList = &attached_.emplace_back(DD_ATTACHLIST{nullptr, &made[l + 1]->local});
            levels->levels.push_back(plat::dx::reference::image_of(view(s)));
        }
        EXPECT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
        return made[0];
    }

    plat::dx::Surface* target_ = nullptr;
    plat::dx::Surface* z_ = nullptr;
    plat::dx::Context* context_ = nullptr;
    std::deque<DD_ATTACHLIST> attached_;
};

}  // namespace gastrel::testing
