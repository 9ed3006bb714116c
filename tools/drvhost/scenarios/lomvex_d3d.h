// lomvex's Direct3D side, part of the lomvex scenario: through the module's entry points the runtime
// creates a flipping primary that is also a 3D target, a 16-bit Z buffer, two textures the blitter
// fills and a context, draws the scene of d3d_scene.h (its ground fogged) into the back buffer and
// over it a panel of both textures at once (the second added to the first through the second
// texture unit), flips, and the frame the adapter scans out is written as d3d-<depth>.png.
#pragma once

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
            fx.dwFillColor = bpp == 16 ? 0x4208u * DWORD(q + 1) : 0x202020u * DWORD(q + 1);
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
    const uint32_t before = adapter.engine3d().primitives();
    const std::string name = "d3d-" + std::to_string(bpp) + ".png";
    {
        plat::dx::Runtime dd(device);
        ok = dd.get_info() && dd.enable() && dd.d3d_info();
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
        ok = ok && t0 && t1;
        std::vector<d3d_scene::Vertex> vx;
        d3d_scene::Extras extras;
        extras.fog = true;
        plat::dx::Dp2Writer s = d3d_scene::scene(float(cx), float(cy), vx, t0 ? t0->more.dwSurfaceHandle : 0, extras);
        if (ok) two_textures(s, vx, float(cx), float(cy), t0->more.dwSurfaceHandle, t1->more.dwSurfaceHandle);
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
        if (context) dd.destroy_context(context);
        for (plat::dx::Surface* t : {t1, t0})
            if (t) dd.destroy_surface(t);
        for (plat::dx::Surface* t : z) dd.destroy_surface(t);
        for (plat::dx::Surface* t : chain) dd.destroy_surface(t);
    }
    const auto& e3 = adapter.engine3d();
    out << "\n    Direct3D: " << vertices << " vertices in " << commands << " commands, " << (ok ? "drawn" : "failed") << ", "
        << e3.primitives() - before << " primitives fired; " << (written ? name : "no frame written");
    for (const std::string& e : plat::dx::errors()) out << "\n    runtime: " << e;
    for (const std::string& f : e3.faults()) out << "\n    3D engine: " << f;
    for (const std::string& f : e3.unmodelled()) out << "\n    not drawn by the model: " << f;
    return written && plat::dx::errors().empty() && e3.faults().empty() && e3.unmodelled().empty();
}

}  // namespace lomvex_d3d
