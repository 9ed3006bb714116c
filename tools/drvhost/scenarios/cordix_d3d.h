// cordix's Direct3D side, part of the cordix scenario: the runtime creates a flipping primary that is
// also a 3D target, a Z buffer and a context, then the scene of d3d_scene.h (its texture filled in
// squares by the blitter) is drawn into the back buffer, and the flipped frame the display shows is
// written out; then the lit scene, in model space, into the next frame, with a panel in its corner
// that a pixel shader draws from two textures: the squares moved by a du/dv map.
#pragma once

#include <bit>
#include <cstring>
#include <ostream>
#include <vector>

#include "d3d_scene.h"
#include "display.h"
#include "frame.h"
#include "plat/dx.h"
#include "plat/dx_dp2.h"
#include "plat/dx_shader.h"
#include "plat/gdi.h"
#include "plat/nt.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/cordix/chip.h"
#include "sim/cordix/miniport.h"

namespace cordix_d3d {

using d3d_scene::scene;
using d3d_scene::Vertex;

using RgbOf = std::vector<uint8_t> (*)(const std::vector<uint8_t>&, sim::cordix::Miniport&, ULONG);

// A 16 x 16 du/dv map of ripples (du a wave across, dv one down) in AGP memory, which the
// application writes where it locks it. Null when it cannot be made.
inline plat::dx::Surface* ripple_map(plat::dx::Runtime& dd) {
    DDSURFACEDESC d = plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_NONLOCALVIDMEM, 16, 16);
    d.dwFlags |= DDSD_PIXELFORMAT;
    d.ddpfPixelFormat = {sizeof(DDPIXELFORMAT), DDPF_BUMPDUDV, 0, {16}, {0xFF}, {0xFF00}, {0}, {0}};
    std::vector<plat::dx::Surface*> map;
    void* p = nullptr;
    if (dd.create_surfaces(d, 1, map) != DD_OK || dd.create_surface_ex(map[0]) != DD_OK || dd.lock(map[0], nullptr, DDLOCK_WAIT, &p) != DD_OK)
        return nullptr;
    static constexpr int8_t kWave[8] = {-90, -60, -30, 0, 30, 60, 90, 30};
    for (DWORD y = 0; y < 16; ++y)
        for (DWORD x = 0; x < 16; ++x) {
            const uint16_t t = uint16_t(uint8_t(kWave[(x + y / 2) % 8]) | uint8_t(kWave[(y + x / 3) % 8]) << 8);
            std::memcpy(static_cast<uint8_t*>(p) + y * map[0]->global.lPitch + 2 * x, &t, 2);
        }
    return dd.unlock(map[0]) == DD_OK ? map[0] : nullptr;
}

// The panel: t0 the map, t1 the squares moved by it (stage 1's matrix), times the vertex colour.
inline plat::dx::Dp2Writer bumped_panel(float w, float h, std::vector<Vertex>& vx, DWORD map, DWORD squares) {
    namespace ps = plat::dx::shader;
    const std::vector<DWORD> code = ps::Writer(D3DPS_VERSION(1, 1))
                                        .op(D3DSIO_TEX, {ps::dst(D3DSPR_TEXTURE, 0)})
                                        .op(D3DSIO_TEXBEM, {ps::dst(D3DSPR_TEXTURE, 1), ps::src(D3DSPR_TEXTURE, 0)})
                                        .op(D3DSIO_MUL, {ps::dst(D3DSPR_TEMP, 0), ps::src(D3DSPR_TEXTURE, 1), ps::src(D3DSPR_INPUT, 0)})
                                        .code();
    plat::dx::Dp2Writer s(sizeof(Vertex));
    s.render_states({{D3DRS_ZENABLE, {.dwState = 0}}, {D3DRS_FOGENABLE, {.dwState = 0}}, {D3DRS_SPECULARENABLE, {.dwState = 0}}});
    const DWORD bits = std::bit_cast<DWORD>(0.125f), neg = std::bit_cast<DWORD>(-0.0625f);
    for (WORD n = 0; n < 2; ++n)
        s.texture_stage_states({{n, D3DTSS_TEXTUREMAP, n ? squares : map}, {n, D3DTSS_TEXCOORDINDEX, 0},
                                {n, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {n, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                                {n, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {n, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
    s.texture_stage_states({{1, D3DTSS_BUMPENVMAT00, bits}, {1, D3DTSS_BUMPENVMAT01, neg}, {1, D3DTSS_BUMPENVMAT10, 0},
                            {1, D3DTSS_BUMPENVMAT11, bits}});
    s.create_pixel_shader(1, code).set_pixel_shader(1);
    const WORD b = WORD(vx.size());
    vx.insert(vx.end(), {d3d_scene::v(w * 0.03f, h * 0.04f, 0.1f, 0xFFFFFFFF, 0, 0), d3d_scene::v(w * 0.3f, h * 0.04f, 0.1f, 0xFFFFE0C0, 2, 0),
                         d3d_scene::v(w * 0.3f, h * 0.3f, 0.1f, 0xFFC0E0FF, 2, 2), d3d_scene::v(w * 0.03f, h * 0.3f, 0.1f, 0xFFFFFFFF, 0, 2)});
    s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
    s.set_pixel_shader(0);
    return s;
}

inline int run(drvhost::Context& ctx, const drvhost::Module& module, HANDLE driver, const sim::cordix::Mode& m, RgbOf rgb_of) {
    plat::nt::reset();
    plat::gdi::reset();
    plat::dx::reset();
    sim::cordix::Chip chip(sim::bus());
    sim::cordix::MiniportConfig config;
    config.user_views = true;  // the application fills the driver's vertex buffers where it locks them
    sim::cordix::Miniport mp(sim::bus(), chip, config);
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
                ok = d3d_scene::fill_squares(dd, tex[0]);
                texture = tex[0]->more.dwSurfaceHandle;
            }
            std::vector<Vertex> vx;
            const plat::dx::Dp2Writer s = scene(float(m.width), float(m.height), vx, texture, {.fog = true, .stream_star = true});
            plat::dx::Dp2Result r;
            if (ok) {
                r = d3d_scene::draw(dd, context, s, vx);
                ok = r.ddrval == D3D_OK && dd.flip(chain[0], chain[1], DDFLIP_WAIT) == DD_OK;
                sim::clock().advance(sim::kTicksPerSecond / 30);  // the display takes the flip
            }
            // The display shows the buffer as it lies, tiled when the display reads it so.
            auto shown = [&](const std::string& name) {
                const bool tiled = chip.registers(0).peek(0x228) & 0x8000;
                return ok && drvhost::write_png(ctx.out / name, m.width, m.height,
                                                rgb_of(chip.read_surface(chip.shown_offset(0), ULONG(chain[0]->global.lPitch), tiled,
                                                                         m.width, m.height, m.bpp / 8),
                                                       mp, m.bpp));
            };
            const std::string name = "d3d-" + std::to_string(m.bpp) + ".png";
            bool written = shown(name);
            out << "Direct3D at " << m.width << "x" << m.height << "x" << m.bpp << ": " << vx.size() << " vertices in "
                << s.offsets().size() << " commands, " << (ok ? "drawn" : "failed") << ", " << chip.packets_drawn()
                << " drawing packets; " << (written ? name : "no frame written") << "\n";
            // The lit scene: model-space vertices the chip transforms and lights, into the next frame.
            std::vector<d3d_scene::LitVertex> lv;
            const plat::dx::Dp2Writer ls = d3d_scene::lit_scene(float(m.width), float(m.height), lv, texture);
            const unsigned before = chip.packets_drawn();
            // The context's target follows the back buffer into the memory the flip gave it.
            plat::dx::Surface* map = ok ? ripple_map(dd) : nullptr;
            std::vector<Vertex> pv;
            const plat::dx::Dp2Writer ps = bumped_panel(float(m.width), float(m.height), pv, map ? map->more.dwSurfaceHandle : 0, texture);
            if (ok) {
                r = d3d_scene::draw(dd, context, ls, lv, d3d_scene::kLitFvf);
                ok = r.ddrval == D3D_OK && map && d3d_scene::draw(dd, context, ps, pv).ddrval == D3D_OK &&
                     dd.flip(chain[0], chain[1], DDFLIP_WAIT) == DD_OK;
                sim::clock().advance(sim::kTicksPerSecond / 30);
            }
            const std::string lit = "d3d-lit-" + std::to_string(m.bpp) + ".png";
            const bool lit_written = shown(lit);
            written = written && lit_written;
            out << "Direct3D lit at " << m.width << "x" << m.height << "x" << m.bpp << ": " << lv.size() << " vertices in "
                << ls.offsets().size() << " commands, " << (ok ? "drawn" : "failed") << ", " << chip.packets_drawn() - before
                << " drawing packets; " << (lit_written ? lit : "no frame written") << "\n";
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
