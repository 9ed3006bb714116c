// A started device with DirectDraw and the Direct3D library attached through the platform's runtime:
// a render target, a Z buffer and a context on them.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include <unistd.h>

#include "cordix/d3d/d3d.h"
#include "d3d_matrices.h"
#include "ddraw_fixture.h"
#include "plat/dx_compare.h"

namespace cordix::testing {

using plat::dx::TLVertex, plat::dx::tl;

class Direct3DFixture : public DirectDrawFixture {
protected:
    // The application reaches the vertex buffers the driver places in AGP memory.
    void SetUp() override {
        mp_.config().user_views = true;
        DirectDrawFixture::SetUp();
    }
    void TearDown() override {
        unsetenv("D3D_COMPARE_DIR");
        DirectDrawFixture::TearDown();
    }
    // DirectDraw and Direct3D on a display of `bpp`, a target of w x h with a Z buffer of `zbits`
    // (0: none; 8: 24 bits of depth with 8 of stencil) and a context of interface version 7.
    bool start_d3d(ULONG bpp = 32, ULONG w = 64, ULONG h = 48, DWORD zbits = 16) {
        // Modes the miniport lists at each depth.
        const bool wide = bpp == 32;
        if (!start_dd(wide ? 1024 : 800, wide ? 768 : 600, bpp, wide ? 60 : 75) || !dd_->d3d_info()) return false;
        std::vector<plat::dx::Surface*> made;
        if (dd_->create_surfaces(desc(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, w, h), 1, made) != DD_OK)
            return false;
        target_ = made[0];
        if (dd_->create_surface_ex(target_) != DD_OK) return false;
        if (zbits) {
            made.clear();
            // Depths above 16 bits lie in 32-bit pixels, as the device's Z formats describe them.
            DDPIXELFORMAT pf = zbuffer(zbits == 16 ? 16 : 32);
            pf.dwZBitMask = zbits == 16 ? 0xFFFF : zbits == 24 || zbits == 8 ? 0xFFFFFF : 0xFFFFFFFF;
            if (zbits == 8) {  // 24 bits of depth and 8 of stencil
                pf.dwFlags |= DDPF_STENCILBUFFER;
                pf.dwStencilBitDepth = 8;
                pf.dwStencilBitMask = 0xFF000000;
            }
            if (dd_->create_surfaces(with_format(desc(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, w, h), pf), 1, made) != DD_OK)
                return false;
            z_ = made[0];
            if (dd_->create_surface_ex(z_) != DD_OK) return false;
        }
        return dd_->create_context(target_, z_, interface_version_, &context_) == D3D_OK;
    }
    DWORD interface_version_ = 7;  // the runtime's interface, passed at context creation
    D3DDEVICEDATA* device() const { return pD3DDevice(pdev()->pD3DDevice); }
    D3DCONTEXTDATA* ctx() const { return reinterpret_cast<D3DCONTEXTDATA*>(context_->handle); }

    plat::dx::Dp2Result draw(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v = {}) {
        plat::dx::Dp2Call call;
        call.commands = &w.bytes();
        call.vertices = v.empty() ? nullptr : v.data();
        call.vertex_count = static_cast<DWORD>(v.size());
        return dd_->draw_primitives2(context_, call);
    }
    // The stream drawn by the driver and by the reference, compared.
    plat::dx::Comparison compare(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v, const plat::dx::Tolerance& t,
                                 const std::string& name, const plat::dx::reference::Breaks& breaks = {},
                                 const std::vector<plat::dx::Surface*>& textures = {}) {
        return compare_fvf(w, D3DFVF_TLVERTEX, v.empty() ? nullptr : v.data(), DWORD(v.size()), t, name, breaks, textures);
    }
    // The same for count vertices of another FVF code at pv, with vertex and index buffers the stream
    // names by handle.
    plat::dx::Comparison compare_fvf(const plat::dx::Dp2Writer& w, DWORD fvf, const void* pv, DWORD count, const plat::dx::Tolerance& t,
                                     const std::string& name, const plat::dx::reference::Breaks& breaks = {},
                                     const std::vector<plat::dx::Surface*>& textures = {},
                                     const std::vector<plat::dx::Surface*>& buffers = {},
                                     const std::map<DWORD, plat::dx::reference::Texture>& described = {}) {
        plat::dx::compare_pictures_into("cordix");
        plat::dx::Dp2Call call = plat::dx::tl_call(w, {});
        call.fvf = fvf;
        if (pv) call.vertices = pv;  // else user memory all the same, as when the stream carries its vertices
        call.vertex_count = count;
        // Both sides read the pixels where a lock shows them (tiled surfaces through the apertures).
        plat::dx::Surface target = locked_view(target_), z = z_ ? locked_view(z_) : plat::dx::Surface{};
        // The reference reads copies of the textures: a texture locked while the chip reads it would
        // be in the lock's layout.
        std::vector<plat::dx::Surface> views;
        std::vector<std::vector<BYTE>> copies;
        views.reserve(textures.size()), copies.reserve(textures.size());
        std::map<DWORD, plat::dx::Surface*> bound;
        for (plat::dx::Surface* s : textures) {
            plat::dx::Surface v = locked_view(s);
            const auto* pj = reinterpret_cast<const BYTE*>(static_cast<ULONG_PTR>(v.global.fpVidMem));
            const std::vector<BYTE>& copy = copies.emplace_back(pj, pj + size_t(v.global.lPitch) * v.global.wHeight);
            EXPECT_EQ(dd_->unlock(s), DD_OK);
            v.global.fpVidMem = reinterpret_cast<ULONG_PTR>(copy.data());
            bound[s->more.dwSurfaceHandle] = &views.emplace_back(v);
        }
        std::map<DWORD, plat::dx::Surface*> named;
        for (plat::dx::Surface* b : buffers) named[b->more.dwSurfaceHandle] = b;
        auto c = plat::dx::draw_and_compare(*dd_, context_, call, {&target, z_ ? &z : nullptr, bound, named, described, named}, t, name, breaks);
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        if (z_) {
            EXPECT_EQ(dd_->unlock(z_), DD_OK);
        }
        return c;
    }
    // One pixel of the target as the processor reads it.
    DWORD pixel(LONG x, LONG y) {
        plat::dx::Surface v = locked_view(target_);
        DWORD d = 0;
        const DWORD cj = v.global.ddpfSurface.dwRGBBitCount / 8;
        std::memcpy(&d, reinterpret_cast<const BYTE*>(v.global.fpVidMem) + y * v.global.lPitch + x * cj, cj);
        EXPECT_EQ(dd_->unlock(target_), DD_OK);
        return d;
    }
    plat::dx::Surface locked_view(plat::dx::Surface* s) {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        plat::dx::Surface v = *s;
        // While locked, the block's linear address shows the pixels in order.
        v.global.fpVidMem = reinterpret_cast<CH*>(s->global.dwReserved1)->pjLinear;
        return v;
    }
    // n screen-space vertices scattered over a 64 x 48 target, their colours shifted by `tint`.
    static std::vector<TLVertex> scattered(size_t n, DWORD tint = 0) {
        std::vector<TLVertex> v;
        for (size_t i = 0; i < n; ++i)
            v.push_back(plat::dx::tl(float(4 + (i * 7) % 56), float(3 + (i * 13) % 42), 0.5f, 0xFF000000u | DWORD(0x1F3D5Bu * (i + 1) + tint)));
        return v;
    }
    // The drawing packets (vertex-buffer, immediate and indexed draws) since the last look, by opcode.
    std::map<ULONG, size_t> draw_packets() {
        std::map<ULONG, size_t> n;
        for (const auto& p : chip_.packets(0))
            if (p.type == 3 && p.opcode >= 0x28 && p.opcode <= 0x2A) ++n[p.opcode];
        chip_.clear_packets(0);
        return n;
    }
    // States every picture here depends on: the stage draws the vertex colour.
    static plat::dx::Dp2Writer& scene_states(plat::dx::Dp2Writer& w) {
        return w.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                                       {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}});
    }

    // Unlit, untextured draws through a turned world, a view and the perspective, on a black 64 x 48 target.
    static void transform_states(plat::dx::Dp2Writer& w) {
        w.clear(D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0, {{0, 0, 64, 48}});
        w.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                         {D3DRS_LIGHTING, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_DITHERENABLE, {.dwState = 0}}});
        scene_states(w);
        w.set_transform(D3DTRANSFORMSTATE_WORLD, turn(0.5f, 1.1f))
            .set_transform(D3DTRANSFORMSTATE_VIEW, translation(0.1f, 0, 2.5f))
            .set_transform(D3DTRANSFORMSTATE_PROJECTION, perspective());
    }

    // A texture in video memory with a handle (32-bit 8-8-8 unless given a format).
    plat::dx::Surface* texture(DWORD cx, DWORD cy, const DDPIXELFORMAT* pf = nullptr) {
        std::vector<plat::dx::Surface*> made;
        const DDPIXELFORMAT f = pf ? *pf : rgb(32, 0xFF0000, 0xFF00, 0xFF);
        EXPECT_EQ(dd_->create_surfaces(with_format(desc(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, cx, cy), f), 1, made), DD_OK);
        EXPECT_EQ(dd_->create_surface_ex(made[0]), DD_OK);
        return made[0];
    }

    // A texture of 32-bit pixels with alpha.
    plat::dx::Surface* argb_texture(DWORD cx, DWORD cy) {
        DDPIXELFORMAT argb = rgb(32, 0xFF0000, 0xFF00, 0xFF, DDPF_ALPHAPIXELS);
        argb.dwRGBAlphaBitMask = 0xFF000000;
        return texture(cx, cy, &argb);
    }

    // Two 8 x 8 textures with alpha: ramps with a pattern, and stripes that fade downwards.
    void two_textures(plat::dx::Surface** first, plat::dx::Surface** second) {
        *first = argb_texture(8, 8);
        *second = argb_texture(8, 8);
        std::vector<DWORD> a(64), b(64);
        for (DWORD y = 0; y < 8; ++y)
            for (DWORD x = 0; x < 8; ++x) {
                a[y * 8 + x] = (x * 32 + 16) << 24 | (x * 36) << 16 | (y * 36) << 8 | ((x ^ y) * 36);
                b[y * 8 + x] = (255 - y * 30) << 24 | ((x + y) % 2 ? 0xE0C020 : 0x2040F0);
            }
        pixels(*first, &a);
        pixels(*second, &b);
    }

    // Every pixel of a 32-bit surface through a lock.
    std::vector<DWORD> pixels(plat::dx::Surface* s, const std::vector<DWORD>* put = nullptr) {
        void* p = nullptr;
        EXPECT_EQ(dd_->lock(s, nullptr, DDLOCK_WAIT, &p), DD_OK);
        auto* pj = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(reinterpret_cast<CH*>(s->global.dwReserved1)->pjLinear));
        std::vector<DWORD> px(size_t(s->global.wWidth) * s->global.wHeight);
        for (DWORD y = 0; y < s->global.wHeight; ++y) {
            if (put) std::memcpy(pj + y * s->global.lPitch, &(*put)[y * s->global.wWidth], s->global.wWidth * 4);
            std::memcpy(&px[y * s->global.wWidth], pj + y * s->global.lPitch, s->global.wWidth * 4);
        }
        EXPECT_EQ(dd_->unlock(s), DD_OK);
        return px;
    }

    plat::dx::Surface* target_ = nullptr;
    plat::dx::Surface* z_ = nullptr;
    plat::dx::Context* context_ = nullptr;
};

}  // namespace cordix::testing
