// A started device with DirectDraw and the Direct3D runtime attached: a render target, a Z buffer and
// a context on them, and the views the reference rasterizer reads the chip's pictures through.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

#include <unistd.h>

#include "ddraw_fixture.h"
#include "fenwyr/d3d/d3d.h"
#include "plat/dx_compare.h"
#include "plat/dx_draw_cases.h"

namespace fenwyr::testing {

using plat::dx::TLVertex, plat::dx::tl;

// Triangles follow the reference's rules (1/16-pixel snapping, the top-left convention, attributes
// in perspective); the model rounds each channel from double precision, the reference from single.
constexpr plat::dx::Tolerance kTriangles{1, 0, "channels rounded from double and single precision"};
// Lines and points are quads of two triangles half a pixel wide each side, lengthened by half a
// pixel at the far end; the reference steps lines from centre to centre without the last pixel.
constexpr plat::dx::Tolerance kQuads{4, 24, "lines as quads: colours stretch over the half pixel added, up to two end pixels a line differ"};

inline void states(plat::dx::Dp2Writer& w, std::initializer_list<std::pair<DWORD, DWORD>> s) {
    for (auto [state, value] : s) w.render_state(state, value);
}

// What every case starts from: a cleared target and depth, the states a new reference context has,
// and stage 0 passing the diffuse colour and alpha on (with no texture bound the engine's stage
// passes them on, where the reference would read the missing texture as white).
inline void base(plat::dx::Dp2Writer& w) {
    w.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                            {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}});
    states(w, {{D3DRS_ZENABLE, 1}, {D3DRS_ZWRITEENABLE, 1}, {D3DRS_ZFUNC, D3DCMP_ALWAYS}, {D3DRS_CULLMODE, D3DCULL_NONE},
               {D3DRS_DITHERENABLE, 0}, {D3DRS_SPECULARENABLE, 0}, {D3DRS_FOGENABLE, 0}});
    w.clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00203040, 0.5f, 0, {{0, 0, 64, 48}});
}

// Screen-aligned squares of falling size over one 64 x 64 chain: each footprint lies 0.415 or 0.678
// above a level, well inside the rules for the nearest level and for the blend of two, and the ones
// above the half tell rounding from cutting. The corners sit 0.3 pixels off the grid, so no sample
// lands on a texel boundary.
inline std::vector<TLVertex> squares() {
    std::vector<TLVertex> v;
    float x = 0.3f;
    for (float s : {40.0f, 24.0f, 10.0f, 6.0f, 2.5f, 1.5f, 0.75f}) {
        const float y = 0.3f;
        v.push_back(tl(x, y, 0.5f, 0xFFFFFFFF, 0, 0, 0));
        v.push_back(tl(x + s, y, 0.5f, 0xFFFFFFFF, 0, 1, 0));
        v.push_back(tl(x + s, y + s, 0.5f, 0xFFFFFFFF, 0, 1, 1));
        v.push_back(tl(x, y + s, 0.5f, 0xFFFFFFFF, 0, 0, 1));
        x = std::ceil(x + s) + 2.3f;
    }
    return v;
}

inline void draw_squares(plat::dx::Dp2Writer& w, DWORD handle, DWORD filter, DWORD mip) {
    plat::dx::cases::texture_alone(w, handle, filter, mip, D3DTADDRESS_CLAMP);
    std::vector<D3DHAL_DP2INDEXEDTRIANGLELIST> t;
    for (WORD q = 0; q < 7; ++q) {
        const WORD b = WORD(4 * q);
        t.push_back({b, WORD(b + 1), WORD(b + 2), 0});
        t.push_back({b, WORD(b + 2), WORD(b + 3), 0});
    }
    w.indexed_triangle_list(t);
}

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
    // DirectDraw on a display of `bpp` and Direct3D from its HAL information.
    bool start_runtime(ULONG bpp) { return start_dd(1024, 768, bpp, 60) && dd_->d3d_info(); }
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
    // The surface as the chip keeps it, in tiles at its offset with rows of whole 128-byte units,
    // read into linear rows the fixture keeps for it; a later view rereads into the same rows.
    plat::dx::Surface chip_view(plat::dx::Surface* s) {
        plat::dx::Surface v = *s;
        const DWORD bits = s->global.ddpfSurface.dwRGBBitCount ? s->global.ddpfSurface.dwRGBBitCount
                                                                : s->global.ddpfSurface.dwZBufferBitDepth;
        const ULONG pitch = (s->global.wWidth * bits / 8 + 127) & ~127u;
        std::vector<uint8_t> now = chip_.untiled(priv(s)->pnode->ulAlignedOffset, bits, pitch, s->global.wHeight);
        std::vector<uint8_t>& rows = untiled_[s];
        if (rows.size() == now.size()) std::copy(now.begin(), now.end(), rows.begin());
        else rows = std::move(now);
        v.global.fpVidMem = reinterpret_cast<FLATPTR>(rows.data());
        v.global.lPitch = static_cast<LONG>(pitch);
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
    // Index and vertex buffers the stream names go to the reference by their handles, and so do
    // linear views of the textures it binds.
    plat::dx::Comparison compare(const plat::dx::Dp2Writer& w, const std::vector<TLVertex>& v, const plat::dx::Tolerance& t,
                                 const std::string& name, const plat::dx::reference::Breaks& breaks = {},
                                 const std::vector<plat::dx::Surface*>& buffers = {},
                                 const std::map<DWORD, plat::dx::Surface*>& textures = {},
                                 const std::map<DWORD, plat::dx::reference::Texture>& described = {}) {
        plat::dx::compare_pictures_into("fenwyr");
        const plat::dx::Dp2Call call = plat::dx::tl_call(w, v);
        plat::dx::Surface target = chip_view(target_), z = z_ ? chip_view(z_) : plat::dx::Surface{};
        plat::dx::Scene scene{&target, z_ ? &z : nullptr, textures};
        scene.described_textures = described;
        scene.settle = [this] {
            chip_view(target_);
            if (z_) chip_view(z_);
        };
        for (plat::dx::Surface* b : buffers) {
            auto& named = (b->more.ddsCapsEx.dwCaps2 & DDSCAPS2_INDEXBUFFER) ? scene.index_buffers : scene.vertex_buffers;
            named[b->more.dwSurfaceHandle] = b;
        }
        return plat::dx::draw_and_compare(*dd_, context_, call, scene, t, name, breaks);
    }

    plat::dx::Surface* target_ = nullptr;
    plat::dx::Surface* z_ = nullptr;
    plat::dx::Context* context_ = nullptr;
    std::map<plat::dx::Surface*, std::vector<uint8_t>> untiled_;
};

// A context of the newer interface on a 64 x 48 target at 32 bpp with a 16-bit Z buffer.
class Direct3D8Fixture : public Direct3DFixture {
protected:
    void SetUp() override {
        Direct3DFixture::SetUp();
        ASSERT_TRUE(start_d3d(32, 64, 48, 16, 8));
    }
};

}  // namespace fenwyr::testing
