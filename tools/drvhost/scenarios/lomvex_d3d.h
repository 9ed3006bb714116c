// lomvex's Direct3D side, part of the lomvex scenario: through the module's entry points the runtime
// creates a flipping primary that is also a 3D target, a 16-bit Z buffer, two textures the blitter
// fills, a bump map and a context, draws the scene of d3d_scene.h (its ground fogged) into the back
// buffer in batches through the miniport's command buffer and over it a panel of both textures at
// once (the second added to the first through the second texture unit), a bump-mapped panel and a
// leaning mip-mapped one, flips, and the frame the adapter scans out is written as d3d-<depth>.png.
#pragma once

#include <bit>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "d3d_scene.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/orvane/adapter.h"
#include "sim/scanout.h"

namespace lomvex_d3d {

// Two textures on one panel below the banner, Z-tested against the scene.
inline void two_textures(plat::dx::Dp2Writer& s, std::vector<d3d_scene::Vertex>& vx, float w, float h, DWORD t0, DWORD t1) {
    using d3d_scene::v;
    s.texture_stage_states({{0, D3DTSS_TEXTUREMAP, t0}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {0, D3DTSS_MAGFILTER, D3DTEXF_POINT},
                            {0, D3DTSS_MINFILTER, D3DTEXF_POINT}, {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
                            {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}, {1, D3DTSS_TEXTUREMAP, t1}, {1, D3DTSS_COLOROP, D3DTOP_ADD},
                            {1, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
                            {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}, {1, D3DTSS_TEXCOORDINDEX, 0}, {1, D3DTSS_MAGFILTER, D3DTEXF_POINT},
                            {1, D3DTSS_MINFILTER, D3DTEXF_POINT}, {1, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR},
                            {1, D3DTSS_ADDRESSV, D3DTADDRESS_MIRROR}, {2, D3DTSS_COLOROP, D3DTOP_DISABLE},
                            {2, D3DTSS_ALPHAOP, D3DTOP_DISABLE}});
    const WORD b = WORD(vx.size());
    vx.insert(vx.end(), {v(w * 0.3f, h * 0.62f, 0.12f, 0xFF8080FF, 0, 0), v(w * 0.7f, h * 0.62f, 0.12f, 0xFFFF8080, 3, 0),
                         v(w * 0.7f, h * 0.82f, 0.12f, 0xFF80FF80, 3, 1.5f), v(w * 0.3f, h * 0.82f, 0.12f, 0xFF808080, 0, 1.5f)});
    s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
}

// A bump-mapped panel beside it: the ripples of a V8U8 map move the first texture's coordinates.
inline void bumped(plat::dx::Dp2Writer& s, std::vector<d3d_scene::Vertex>& vx, float w, float h, DWORD bump, DWORD t0) {
    using d3d_scene::v;
    auto f = [](float x) { return std::bit_cast<DWORD>(x); };
    s.texture_stage_states({{0, D3DTSS_TEXTUREMAP, bump}, {0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_COLORARG2, D3DTA_CURRENT}, {0, D3DTSS_BUMPENVMAT00, f(0.25f)}, {0, D3DTSS_BUMPENVMAT01, 0},
                            {0, D3DTSS_BUMPENVMAT10, 0}, {0, D3DTSS_BUMPENVMAT11, f(0.25f)}, {0, D3DTSS_TEXCOORDINDEX, 0},
                            {1, D3DTSS_TEXTUREMAP, t0}, {1, D3DTSS_COLOROP, D3DTOP_MODULATE}, {1, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {1, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {1, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},
                            {1, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}, {1, D3DTSS_TEXCOORDINDEX, 0}});
    const WORD b = WORD(vx.size());
    vx.insert(vx.end(), {v(w * 0.74f, h * 0.62f, 0.12f, 0xFFFFFFFF, 0, 0), v(w * 0.94f, h * 0.62f, 0.12f, 0xFFFFFFFF, 2, 0),
                         v(w * 0.94f, h * 0.82f, 0.12f, 0xFFC0C0FF, 2, 2), v(w * 0.74f, h * 0.82f, 0.12f, 0xFFC0C0FF, 0, 2)});
    s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
}

// A mip-mapped panel at the left, leaning away and tiled, so that its far part is drawn from ever
// smaller levels, filtered within and between them.
inline void mipped(plat::dx::Dp2Writer& s, std::vector<d3d_scene::Vertex>& vx, float w, float h, DWORD chain) {
    using d3d_scene::v;
    s.texture_stage_states({{0, D3DTSS_TEXTUREMAP, chain}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
                            {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}, {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
                            {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR},
                            {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
                            {0, D3DTSS_TEXCOORDINDEX, 0}, {1, D3DTSS_COLOROP, D3DTOP_DISABLE}, {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}});
    const WORD b = WORD(vx.size());
    vx.insert(vx.end(), {v(w * 0.08f, h * 0.62f, 0.12f, 0xFFFFFFFF, 0, 0), v(w * 0.22f, h * 0.62f, 0.12f, 0xFFFFFFFF, 8, 0),
                         v(w * 0.27f, h * 0.82f, 0.12f, 0xFFFFFFFF, 8, 8), v(w * 0.03f, h * 0.82f, 0.12f, 0xFFFFFFFF, 0, 8)});
    vx[b].rhw = vx[b + 1].rhw = 0.125f;  // the far edge, eight times as far as the near one
    s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
}

// A mip chain of 32 x 32 down to 1 x 1 in the view's format, each level filled by the blitter in its
// own colour with a darker square, linked as the application's complex surface holds it.
inline plat::dx::Surface* mip_chain(plat::dx::Runtime& dd, ULONG bpp, std::vector<plat::dx::Surface*>& levels,
                                    std::vector<DD_ATTACHLIST>& links) {
    const DDPIXELFORMAT pf = bpp == 16 ? plat::dx::rgb_format(16, 0xF800, 0x07E0, 0x001F) : plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    DDSURFACEDESC d = plat::dx::with_format(
        plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY, 32, 32), pf);
    d.dwFlags |= DDSD_MIPMAPCOUNT, d.dwMipMapCount = 6;
    if (dd.create_surfaces(d, 6, levels) != DD_OK) return nullptr;
    static constexpr DWORD kLight[6] = {0xF0C040, 0x40E060, 0x4080F0, 0xE050E0, 0x50E0E0, 0xF0F0F0};
    auto colour = [bpp](DWORD c) { return bpp == 16 ? (c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x1F) : c; };
    bool ok = true;
    for (size_t l = 0; l < levels.size(); ++l) {
        const LONG n = LONG(levels[l]->global.wWidth);
        for (const auto& [r, c] : {std::pair{RECTL{0, 0, n, n}, kLight[l]}, std::pair{RECTL{0, 0, (n + 1) / 2, (n + 1) / 2}, kLight[l] >> 1 & 0x7F7F7F}}) {
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwFillColor = colour(c);
            ok = ok && dd.blt(levels[l], &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
        }
    }
    plat::dx::attach_mip_levels(levels, links);
    return ok && dd.create_surface_ex(levels[0]) == DD_OK ? levels[0] : nullptr;
}

// A 16 x 16 V8U8 bump map of ripples, written through a lock in the mapped frame buffer.
inline plat::dx::Surface* ripples(plat::dx::Runtime& dd) {
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_BUMPDUDV;
    pf.dwBumpBitCount = 16, pf.dwBumpDuBitMask = 0x00FF, pf.dwBumpDvBitMask = 0xFF00;
    std::vector<plat::dx::Surface*> made;
    if (dd.create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16), pf), 1, made) != DD_OK)
        return nullptr;
    void* at = nullptr;
    if (dd.lock(made[0], nullptr, DDLOCK_WAIT, &at) != DD_OK) return nullptr;
    for (DWORD y = 0; y < 16; ++y)
        for (DWORD x = 0; x < 16; ++x) {
            const WORD t = WORD((x * 37 + y * 11) % 96 | ((x * 13 + y * 29) % 96) << 8);
            std::memcpy(static_cast<BYTE*>(at) + y * made[0]->global.lPitch + 2 * x, &t, 2);
        }
    return dd.unlock(made[0]) == DD_OK && dd.create_surface_ex(made[0]) == DD_OK ? made[0] : nullptr;
}

// A texture of 16 x 16 in the view's format, filled in squares by the blitter.
inline plat::dx::Surface* texture(plat::dx::Runtime& dd, ULONG bpp, bool stripes) {
    std::vector<plat::dx::Surface*> made;
    const DDPIXELFORMAT pf = bpp == 16 ? plat::dx::rgb_format(16, 0xF800, 0x07E0, 0x001F) : plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF);
    if (dd.create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16), pf), 1, made) != DD_OK)
        return nullptr;
    bool ok = true;
    if (stripes) {
        for (LONG q = 0; q < 4; ++q) {
            const RECTL r{q * 4, 0, q * 4 + 2, 16};
            DDBLTFX fx{};
            fx.dwSize = sizeof fx;
            fx.dwFillColor = plat::dx::pixel_of(pf, 0x202020u * DWORD(q + 1));
            ok = ok && dd.blt(made[0], &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
        }
    } else {
        ok = d3d_scene::fill_squares(dd, made[0]);
    }
    return ok && dd.create_surface_ex(made[0]) == DD_OK ? made[0] : nullptr;
}

inline bool run(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, sim::orvane::Adapter& adapter, ULONG cx, ULONG cy, ULONG bpp) {
    std::ostream& out = ctx.report;
    bool ok = false, written = false;
    size_t commands = 0, vertices = 0;
    const uint32_t before = adapter.engine3d().primitives(), batches = adapter.engine3d().batches();
    const std::string name = "d3d-" + std::to_string(bpp) + ".png";
    {
        plat::dx::Runtime dd(device);
        ok = dd.get_info() && dd.enable() && dd.d3d_info();
        const FLATPTR view = ok ? dd.map_memory(true) : 0;
        ok = ok && view;
        std::vector<plat::dx::Surface*> chain, z;
        DDSURFACEDESC zd = plat::dx::with_format(plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, cx, cy), plat::dx::zbuffer_format(16));
        ok = ok &&
             dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY), 2,
                                chain) ==
                 DD_OK &&
             dd.create_surfaces(zd, 1, z) == DD_OK && dd.create_surface_ex(chain[1]) == DD_OK && dd.create_surface_ex(z[0]) == DD_OK;
        plat::dx::Context* context = nullptr;
        ok = ok && dd.create_context(chain[1], z[0], 7, &context) == D3D_OK;
        plat::dx::Surface* t0 = ok ? texture(dd, bpp, false) : nullptr;
        plat::dx::Surface* t1 = ok ? texture(dd, bpp, true) : nullptr;
        plat::dx::Surface* bump = ok ? ripples(dd) : nullptr;
        std::vector<plat::dx::Surface*> levels;
        std::vector<DD_ATTACHLIST> links;
        plat::dx::Surface* mips = ok ? mip_chain(dd, bpp, levels, links) : nullptr;
        ok = ok && t0 && t1 && bump && mips;
        std::vector<d3d_scene::Vertex> vx;
        d3d_scene::Extras extras;
        extras.fog = true;
        plat::dx::Dp2Writer s = d3d_scene::scene(float(cx), float(cy), vx, t0 ? t0->more.dwSurfaceHandle : 0, extras);
        if (ok) two_textures(s, vx, float(cx), float(cy), t0->more.dwSurfaceHandle, t1->more.dwSurfaceHandle);
        if (ok) bumped(s, vx, float(cx), float(cy), bump->more.dwSurfaceHandle, t0->more.dwSurfaceHandle);
        if (ok) mipped(s, vx, float(cx), float(cy), mips->more.dwSurfaceHandle);
        commands = s.offsets().size(), vertices = vx.size();
        if (ok) {
            // Screen-space vertices are drawn inside the viewport: the whole target.
            plat::dx::Dp2Writer view(sizeof(d3d_scene::Vertex));
            view.viewport(0, 0, cx, cy);
            ok = d3d_scene::draw(dd, context, view, vx).ddrval == D3D_OK && d3d_scene::draw(dd, context, s, vx).ddrval == D3D_OK &&
                 dd.flip(chain[0], chain[1], DDFLIP_WAIT) == DD_OK;
            sim::clock().advance(sim::kTicksPerSecond / 30);  // the display takes the flip
            device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
        }
        const auto format = bpp == 16 ? sim::scanout::Format::RGB565 : sim::scanout::Format::XRGB32;
        written = ok && sim::scanout::write_png(ctx.out / name,
                                                sim::scanout::compose(adapter.scanout(uint32_t(chain[0]->global.lPitch), format, cx, cy)));
        // Leaving, the application flips the desktop's surface back onto the display before its
        // chain goes: the display would otherwise go on scanning the freed back buffer.
        if (ok) {
            ok = dd.flip(chain[0], chain[1], DDFLIP_WAIT) == DD_OK;
            sim::clock().advance(sim::kTicksPerSecond / 30);
        }
        if (context) dd.destroy_context(context);
        for (plat::dx::Surface* t : {bump, t1, t0})
            if (t) dd.destroy_surface(t);
        for (plat::dx::Surface* t : levels) dd.destroy_surface(t);
        for (plat::dx::Surface* t : z) dd.destroy_surface(t);
        for (plat::dx::Surface* t : chain) dd.destroy_surface(t);
        if (view) dd.map_memory(false, view);
    }
    const auto& e3 = adapter.engine3d();
    out << "\n    Direct3D: " << vertices << " vertices in " << commands << " commands, " << (ok ? "drawn" : "failed") << ", "
        << e3.primitives() - before << " primitives fired in " << e3.batches() - batches << " batches; "
        << (written ? name : "no frame written");
    for (const std::string& e : plat::dx::errors()) out << "\n    runtime: " << e;
    for (const std::string& f : e3.faults()) out << "\n    3D engine: " << f;
    for (const std::string& f : e3.unmodelled()) out << "\n    not drawn by the model: " << f;
    // The frame goes through the miniport's command buffer.
    return written && e3.batches() > batches && plat::dx::errors().empty() && e3.faults().empty() && e3.unmodelled().empty();
}

}  // namespace lomvex_d3d
