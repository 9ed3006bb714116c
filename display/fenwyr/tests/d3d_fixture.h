// A started device with DirectDraw and the Direct3D runtime attached: a render target, a Z buffer and
// a context on them, and the views the reference rasterizer reads the chip's pictures through.
#pragma once

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "ddraw_fixture.h"
#include "fenwyr/d3d/d3d.h"
#include "plat/dx_compare.h"

namespace fenwyr::testing {

using plat::dx::TLVertex, plat::dx::tl;

class Direct3DFixture : public DirectDrawFixture {
protected:
    void TearDown() override {
        if (context_) {
            EXPECT_EQ(dd_->destroy_context(context_), DD_OK);
        }
        context_ = nullptr;
        unsetenv("D3D_COMPARE_DIR");
        DirectDrawFixture::TearDown();
    }
    // DirectDraw on a display of `bpp` and the Direct3D blocks the HAL information withholds.
    bool start_runtime(ULONG bpp) {
        if (!start_dd(1024, 768, bpp, 60)) return false;
        LPVOID global = nullptr, callbacks = nullptr;
        if (!bD3DGetHalInfo(&global, &callbacks, pdev())) return false;
        dd_->set_d3d_driver_data(global, callbacks);
        return dd_->d3d_info();
    }
    // A target of w x h with a Z buffer of `zbits` (0 none, 16, or 32: 24 of depth under 8 of stencil).
    bool start_d3d(ULONG bpp = 32, ULONG w = 64, ULONG h = 48, DWORD zbits = 16, DWORD version = 7) {
        if (!start_runtime(bpp)) return false;
        target_ = make(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, w, h);
        if (!target_ || dd_->create_surface_ex(target_) != DD_OK) return false;
        if (zbits) {
            DDPIXELFORMAT pf = plat::dx::zbuffer_format(zbits);
            pf.dwZBitMask = zbits == 16 ? 0xFFFF : 0xFFFFFF;
            if (zbits == 32) pf.dwFlags |= DDPF_STENCILBUFFER, pf.dwStencilBitDepth = 8, pf.dwStencilBitMask = 0xFF000000;
            z_ = make(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, w, h, &pf);
            if (!z_ || dd_->create_surface_ex(z_) != DD_OK) return false;
        }
        return dd_->create_context(target_, z_, version, &context_) == D3D_OK;
    }
    D3DCONTEXT* ctx() const { return pctxOf(context_->handle); }

    plat::dx::Dp2Result draw(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v = {}) {
        return dd_->draw_primitives2(context_, plat::dx::tl_call(w, v));
    }
    // The surface as the chip keeps it: linear at its offset, rows of whole 128-byte units.
    plat::dx::Surface chip_view(plat::dx::Surface* s) {
        plat::dx::Surface v = *s;
        const DWORD bits = s->global.ddpfSurface.dwRGBBitCount ? s->global.ddpfSurface.dwRGBBitCount
                                                                : s->global.ddpfSurface.dwZBufferBitDepth;
        v.global.fpVidMem = reinterpret_cast<FLATPTR>(chip_.vram() + priv(s)->pnode->ulAlignedOffset);
        v.global.lPitch = static_cast<LONG>((s->global.wWidth * bits / 8 + 127) & ~127u);
        return v;
    }
    DWORD pixel(LONG x, LONG y) {
        const plat::dx::Surface v = chip_view(target_);
        DWORD d = 0;
        const DWORD cj = v.global.ddpfSurface.dwRGBBitCount / 8;
        std::memcpy(&d, reinterpret_cast<const BYTE*>(v.global.fpVidMem) + y * v.global.lPitch + x * cj, cj);
        return d;
    }
    // The stream drawn by the driver on the chip and by the reference, compared.
    plat::dx::Comparison compare(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v, const plat::dx::Tolerance& t,
                                 const std::string& name, const plat::dx::reference::Breaks& breaks = {}) {
        plat::dx::compare_pictures_into("fenwyr");
        const plat::dx::Dp2Call call = plat::dx::tl_call(w, v);
        plat::dx::Surface target = chip_view(target_), z = z_ ? chip_view(z_) : plat::dx::Surface{};
        return plat::dx::draw_and_compare(*dd_, context_, call, {&target, z_ ? &z : nullptr}, t, name, breaks);
    }

    plat::dx::Surface* target_ = nullptr;
    plat::dx::Surface* z_ = nullptr;
    plat::dx::Context* context_ = nullptr;
};

}  // namespace fenwyr::testing
