// cordix's Direct3D side, part of the cordix scenario: the runtime creates a flipping primary that is
// also a 3D target, a Z buffer and a context, then one DrawPrimitives2 stream draws a Z-buffered,
// Gouraud-shaded scene into the back buffer (a backdrop, three triangles that cut through each other,
// a strip, lines and points), blends two translucent triangles over it, lays a textured, tiled
// banner (a texture the blitter fills in squares, modulated by the vertex colours and linearly
// filtered) across the top, and the flipped frame the display shows is written out.
#pragma once

#include <cmath>
#include <ostream>
#include <vector>

#include "display.h"
#include "frame.h"
#include "plat/dx.h"
#include "plat/dx_dp2.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/cordix/chip.h"
#include "sim/cordix/miniport.h"

namespace cordix_d3d {

struct Vertex {
    float x, y, z, rhw;
    DWORD diffuse, specular;
    float u, v;
};

inline Vertex v(float x, float y, float z, DWORD c, float u = 0, float t = 0) { return {x, y, z, 1.0f, c, 0, u, t}; }
// A vertex whose specular alpha is its fog factor (255 clear, 0 all fog).
inline Vertex fogged(float x, float y, float z, DWORD c, DWORD fog) { return {x, y, z, 1.0f, c, fog << 24, 0, 0}; }

// The scene's stream over the vertices it appends to `vx`, for a w x h target.
inline plat::dx::Dp2Writer scene(float w, float h, std::vector<Vertex>& vx, DWORD texture) {
    plat::dx::Dp2Writer s(sizeof(Vertex));
    auto base = [&] { return WORD(vx.size()); };
    s.texture_stage_states({{0, D3DTSS_COLOROP, D3DTOP_SELECTARG1}, {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE},
                            {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1}, {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}})
        .clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010, 1.0f, 0, {{0, 0, LONG(w), LONG(h)}})
        .render_states({{D3DRS_ZENABLE, {.dwState = 1}}, {D3DRS_ZFUNC, {.dwState = D3DCMP_LESSEQUAL}},
                        {D3DRS_ZWRITEENABLE, {.dwState = 1}}, {D3DRS_CULLMODE, {.dwState = D3DCULL_NONE}},
                        {D3DRS_SHADEMODE, {.dwState = D3DSHADE_GOURAUD}}, {D3DRS_DITHERENABLE, {.dwState = 0}},
                        {D3DRS_SPECULARENABLE, {.dwState = 0}}, {D3DRS_ALPHABLENDENABLE, {.dwState = 0}}});
    // A backdrop far away: night above, dusk at the horizon.
    WORD b = base();
    vx.insert(vx.end(), {v(0, 0, 0.99f, 0xFF000030), v(w, 0, 0.99f, 0xFF000030), v(w, h * 0.6f, 0.99f, 0xFF804060),
                         v(0, h * 0.6f, 0.99f, 0xFF804060)});
    s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
    // Stars: points above the horizon.
    b = base();
    for (int i = 0; i < 40; ++i)
        vx.push_back(v(float((i * 97) % int(w)), float((i * 53) % int(h * 0.5f)), 0.98f, 0xFFFFFFC0 - DWORD(i % 4) * 0x202020));
    s.points({{40, b}});
    // Ground: a strip of alternating heights receding to the horizon, into the dusk's haze.
    s.render_states({{D3DRS_FOGENABLE, {.dwState = 1}}, {D3DRS_FOGCOLOR, {.dwState = 0x804060}}});
    b = base();
    for (int i = 0; i <= 16; ++i) {
        const float x = w * float(i) / 16;
        vx.push_back(fogged(x, h * 0.6f, 0.9f, 0xFF103010, 0x10));
        vx.push_back(fogged(x, h - (i % 2 ? h * 0.05f : 0), 0.2f, i % 2 ? 0xFF40A040 : 0xFF206020, 0xFF));
    }
    s.primitive(D3DDP2OP_TRIANGLESTRIP, 32, b);
    s.render_state(D3DRS_FOGENABLE, 0);
    // Three triangles cutting through each other: each leans in depth, so the Z buffer decides where.
    const float cx = w * 0.5f, cy = h * 0.45f, r = h * 0.32f;
    b = base();
    const DWORD colours[3] = {0xFFFF4020, 0xFF20FF40, 0xFF4060FF};
    for (int k = 0; k < 3; ++k) {
        const float a = float(k) * 2.0943951f;
        auto at = [&](float angle, float radius, float z, DWORD c) {
            return v(cx + radius * std::cos(angle), cy + radius * std::sin(angle), z, c);
        };
        vx.push_back(at(a - 1.5707963f, r, 0.3f, colours[k]));
        vx.push_back(at(a + 0.5235988f, r, 0.7f, colours[k] & 0xFF808080));
        vx.push_back(at(a + 2.6179939f, r * 0.35f, 0.5f, 0xFFFFFFFF));
    }
    s.primitive(D3DDP2OP_TRIANGLELIST, 3, b);
    // A frame of lines around the middle.
    b = base();
    vx.insert(vx.end(), {v(w * 0.1f, h * 0.08f, 0.1f, 0xFFFFFF00), v(w * 0.9f, h * 0.08f, 0.1f, 0xFFFF00FF),
                         v(w * 0.9f, h * 0.85f, 0.1f, 0xFF00FFFF), v(w * 0.1f, h * 0.85f, 0.1f, 0xFFFFFFFF)});
    s.indexed(D3DDP2OP_INDEXEDLINESTRIP, b, {0, 1, 2, 3, 0});
    // A wire star drawn from the stream: a fan whose triangles show their edges.
    b = base();
    const float sx = w * 0.8f, sy = h * 0.3f, sr = h * 0.12f;
    vx.push_back(v(sx, sy, 0.15f, 0xFFFFFFFF));
    for (int k = 0; k <= 10; ++k) {
        const float a = float(k) * 0.62831853f, rr = k % 2 ? sr * 0.45f : sr;
        vx.push_back(v(sx + rr * std::cos(a), sy + rr * std::sin(a), 0.15f, k % 2 ? 0xFFFFD040 : 0xFF40D0FF));
    }
    s.set_vertex_shader(D3DFVF_TLVERTEX).set_stream_source_um(0, sizeof(Vertex));
    s.render_state(D3DRS_FILLMODE, D3DFILL_WIREFRAME).draw_primitive(D3DPT_TRIANGLEFAN, b, 10);
    s.render_state(D3DRS_FILLMODE, D3DFILL_SOLID);
    // Two translucent panes over all of it: tested against the Z buffer, not written to it.
    s.render_states({{D3DRS_ALPHABLENDENABLE, {.dwState = 1}}, {D3DRS_SRCBLEND, {.dwState = D3DBLEND_SRCALPHA}},
                     {D3DRS_DESTBLEND, {.dwState = D3DBLEND_INVSRCALPHA}}, {D3DRS_ZWRITEENABLE, {.dwState = 0}}});
    b = base();
    vx.insert(vx.end(), {v(w * 0.05f, h * 0.55f, 0.4f, 0x80FFFFFF), v(w * 0.45f, h * 0.35f, 0.4f, 0x40FF8000),
                         v(w * 0.35f, h * 0.95f, 0.4f, 0xA00080FF), v(w * 0.95f, h * 0.6f, 0.05f, 0x60FF0000),
                         v(w * 0.6f, h * 0.2f, 0.05f, 0x6000FF00), v(w * 0.7f, h * 0.9f, 0.05f, 0x600000FF)});
    s.primitive(D3DDP2OP_TRIANGLELIST, 2, b);
    // The banner: the texture repeated four times along it, shaded from warm to cold.
    if (texture) {
        s.render_states({{D3DRS_ALPHABLENDENABLE, {.dwState = 0}}, {D3DRS_ZWRITEENABLE, {.dwState = 1}}});
        s.texture_stage_states({{0, D3DTSS_TEXTUREMAP, texture}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                                {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                                {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                                {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP}});
        b = base();
        vx.insert(vx.end(), {v(w * 0.15f, h * 0.1f, 0.08f, 0xFFFFC080, 0, 0), v(w * 0.85f, h * 0.1f, 0.08f, 0xFF80C0FF, 4, 0),
                             v(w * 0.85f, h * 0.22f, 0.08f, 0xFF80C0FF, 4, 1), v(w * 0.15f, h * 0.22f, 0.08f, 0xFFFFC080, 0, 1)});
        s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
    }
    return s;
}

using RgbOf = std::vector<uint8_t> (*)(const std::vector<uint8_t>&, sim::cordix::Miniport&, ULONG);

inline int run(drvhost::Context& ctx, const drvhost::Module& module, HANDLE driver, const sim::cordix::Mode& m, RgbOf rgb_of) {
    plat::nt::reset();
    plat::gdi::reset();
    plat::dx::reset();
    sim::cordix::Chip chip(sim::bus());
    sim::cordix::Miniport mp(sim::bus(), chip);
    drvhost::plug_miniport(driver, mp);
    std::ostream& out = ctx.report;
    int status = 1;
    plat::gdi::DisplayDriver drv;
    if (drv.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        plat::gdi::DisplayDevice device(drv, driver);
        if (device.enable_pdev(plat::gdi::make_mode(m.width, m.height, m.bpp, m.frequency)) && device.enable_surface()) {
            plat::dx::Runtime dd(device);
            bool ok = dd.get_info() && dd.enable() && dd.d3d_info();
            std::vector<plat::dx::Surface*> chain, z;
            DDSURFACEDESC zd = plat::dx::describe(DDSCAPS_ZBUFFER, m.width, m.height);
            zd.dwFlags |= DDSD_PIXELFORMAT;
            zd.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, {16}, {0}, {0xFFFF}, {0}, {0}};
            ok = ok &&
                 dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE), 2,
                                    chain) == DD_OK &&
                 dd.create_surfaces(zd, 1, z) == DD_OK && dd.create_surface_ex(chain[1]) == DD_OK && dd.create_surface_ex(z[0]) == DD_OK;
            plat::dx::Context* context = nullptr;
            ok = ok && dd.create_context(chain[1], z[0], 7, &context) == D3D_OK;
            // A texture of four squares the blitter fills.
            std::vector<plat::dx::Surface*> tex;
            DDSURFACEDESC td = plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16);
            td.dwFlags |= DDSD_PIXELFORMAT;
            td.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, {32}, {0xFF0000}, {0xFF00}, {0xFF}, {0}};
            DWORD texture = 0;
            if (ok && dd.create_surfaces(td, 1, tex) == DD_OK && dd.create_surface_ex(tex[0]) == DD_OK) {
                const DWORD squares[4] = {0xFFFFFF, 0x2040C0, 0xC04020, 0xFFE040};
                for (LONG q = 0; q < 4; ++q) {
                    const RECTL r{(q % 2) * 8, (q / 2) * 8, (q % 2) * 8 + 8, (q / 2) * 8 + 8};
                    DDBLTFX fx{};
                    fx.dwSize = sizeof fx;
                    fx.dwFillColor = squares[q];
                    ok = ok && dd.blt(tex[0], &r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx) == DD_OK;
                }
                texture = tex[0]->more.dwSurfaceHandle;
            }
            std::vector<Vertex> vx;
            const plat::dx::Dp2Writer s = scene(float(m.width), float(m.height), vx, texture);
            plat::dx::Dp2Result r;
            if (ok) {
                plat::dx::Dp2Call call;
                call.commands = &s.bytes();
                call.fvf = D3DFVF_TLVERTEX;
                call.vertices = vx.data();
                call.vertex_count = DWORD(vx.size());
                r = dd.draw_primitives2(context, call);
                ok = r.ddrval == D3D_OK && dd.flip(chain[0], chain[1], DDFLIP_WAIT) == DD_OK;
                sim::clock().advance(sim::kTicksPerSecond / 30);  // the display takes the flip
            }
            // The display shows the buffer as it lies, tiled when the display reads it so.
            const std::string name = "d3d-" + std::to_string(m.bpp) + ".png";
            const bool tiled = chip.registers(0).peek(0x228) & 0x8000;
            const bool written = ok && drvhost::write_png(ctx.out / name, m.width, m.height,
                                                          rgb_of(chip.read_surface(chip.shown_offset(0), ULONG(chain[0]->global.lPitch), tiled,
                                                                                   m.width, m.height, m.bpp / 8),
                                                                 mp, m.bpp));
            out << "Direct3D at " << m.width << "x" << m.height << "x" << m.bpp << ": " << vx.size() << " vertices in "
                << s.offsets().size() << " commands, " << (ok ? "drawn" : "failed") << ", " << chip.packets_drawn()
                << " drawing packets; " << (written ? name : "no frame written") << "\n";
            if (context) dd.destroy_context(context);
            dd.disable();
            for (const std::string& e : plat::dx::errors()) out << "  runtime: " << e << "\n";
            for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
            status = written && plat::dx::errors().empty() && chip.faults().empty() ? 0 : 1;
        }
        device.disable_surface();
        device.disable_pdev();
    }
    plat::gdi::clear_miniport(driver);
    return status;
}

}  // namespace cordix_d3d
