// gastrel's Direct3D side, part of the gastrel scenario: through the module's entry points the
// runtime creates a flipping primary that is also a 3D target, a Z buffer, a texture the blitter
// fills in squares, the banner's texture loaded from it by a texture blit, and a context; it draws
// the scene of d3d_scene.h (its ground fogged, its wire star from a vertex stream) into the back
// buffer, flips, and the frame the display shows is written out as d3d-<depth>.png.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "d3d_scene.h"
#include "display.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "scenario.h"
#include "sim/clock.h"
#include "sim/gastrel/chip.h"
#include "sim/gastrel/miniport.h"
#include "sim/scanout.h"

namespace gastrel_d3d {

inline int run(drvhost::Context& ctx, const drvhost::Module& module, HANDLE driver, ULONG cx, ULONG cy, ULONG bpp, ULONG hz) {
    // One controller: the library learns the chip's register window from it.
    sim::gastrel::MiniportConfig config;
    config.second_controller = false;
    // Room for two 1024 x 768 x 32 buffers, their Z buffer and the rest of the desktop's blocks.
    sim::gastrel::Chip::Layout layout;
    layout.video_memory_bytes = 16u << 20;
    sim::gastrel::Chip chip(sim::bus(), layout);
    sim::gastrel::Miniport mp(sim::bus(), chip, config);
    drvhost::plug_miniport(driver, mp);
    std::ostream& out = ctx.report;
    int status = 1;
    plat::gdi::DisplayDriver drv;
    if (drv.enable(module.entry<PFN_DrvEnableDriver>("DrvEnableDriver"))) {
        plat::gdi::DisplayDevice device(drv, driver);
        if (device.enable_pdev(plat::gdi::make_mode(cx, cy, bpp, hz)) && device.enable_surface()) {
            bool ok = false, written = false;
            size_t commands = 0, vertices = 0;
            const std::string name = "d3d-" + std::to_string(bpp) + ".png";
            {
                plat::dx::Runtime dd(device);
                ok = dd.get_info() && dd.enable() && dd.d3d_info();
                std::vector<plat::dx::Surface*> chain, z, tex;
                DDSURFACEDESC zd = plat::dx::with_format(plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, cx, cy),
                                                         plat::dx::zbuffer_format(16));
                ok = ok &&
                     dd.create_surfaces(plat::dx::describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE), 2,
                                        chain) == DD_OK &&
                     dd.create_surfaces(zd, 1, z) == DD_OK && dd.create_surface_ex(chain[1]) == DD_OK && dd.create_surface_ex(z[0]) == DD_OK;
                plat::dx::Context* context = nullptr;
                ok = ok && dd.create_context(chain[1], z[0], 7, &context) == D3D_OK;
                DWORD texture = 0;
                const DDSURFACEDESC td = plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16),
                                                               plat::dx::rgb_format(32, 0xFF0000, 0xFF00, 0xFF));
                // The squares are filled into a staging texture; the banner's is loaded from it.
                if (ok && dd.create_surfaces(td, 2, tex) == DD_OK) {
                    ok = d3d_scene::fill_squares(dd, tex[0]) && dd.create_surface_ex(tex[0]) == DD_OK && dd.create_surface_ex(tex[1]) == DD_OK;
                    texture = tex[1]->more.dwSurfaceHandle;
                }
                plat::dx::Dp2Writer load(sizeof(d3d_scene::Vertex));
                if (texture) load.tex_blt({texture, tex[0]->more.dwSurfaceHandle, {0, 0}, {0, 0, 16, 16}, 0});
                std::vector<d3d_scene::Vertex> vx;
                const plat::dx::Dp2Writer s = d3d_scene::scene(float(cx), float(cy), vx, texture, {.fog = true, .stream_star = true});
                commands = load.offsets().size() + s.offsets().size(), vertices = vx.size();
                if (ok) {
                    ok = d3d_scene::draw(dd, context, load, vx).ddrval == D3D_OK &&
                         d3d_scene::draw(dd, context, s, vx).ddrval == D3D_OK && dd.flip(chain[0], chain[1], DDFLIP_WAIT) == DD_OK;
                    sim::clock().advance(sim::kTicksPerSecond / 30);  // the display takes the flip
                    device.call<PFN_DrvSynchronize>(INDEX_DrvSynchronize, device.dhpdev(), static_cast<RECTL*>(nullptr));
                }
                const auto format = bpp == 16 ? sim::scanout::Format::RGB565 : sim::scanout::Format::XRGB32;
                written = ok && sim::scanout::write_png(ctx.out / name, sim::scanout::compose(chip.scanout(
                                                                           uint32_t(chain[0]->global.lPitch), format, cx, cy)));
                if (context) dd.destroy_context(context);
                for (plat::dx::Surface* t : tex) dd.destroy_surface(t);
                for (plat::dx::Surface* t : z) dd.destroy_surface(t);
                for (plat::dx::Surface* t : chain) dd.destroy_surface(t);
            }
            out << "Direct3D at " << cx << "x" << cy << "x" << bpp << ": " << vertices << " vertices in " << commands << " commands, "
                << (ok ? "drawn" : "failed") << ", " << chip.primitives3d_drawn() << " vertex packets; " << (written ? name : "no frame written")
                << "\n";
            for (const std::string& e : plat::dx::errors()) out << "  runtime: " << e << "\n";
            for (const std::string& f : chip.faults()) out << "  chip: " << f << "\n";
            for (const std::string& f : chip.unmodelled()) out << "  not drawn by the model: " << f << "\n";
            status = written && plat::dx::errors().empty() && chip.faults().empty() && chip.unmodelled().empty() ? 0 : 1;
            device.disable_surface();
            device.disable_pdev();
        }
    }
    plat::gdi::clear_miniport(driver);
    return status;
}

}  // namespace gastrel_d3d
