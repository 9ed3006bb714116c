// fenwyr's Direct3D side, part of the fenwyr scenario: the runtime reaches the driver's Direct3D
// through the module's entry points alone (the blocks of its HAL information and GetDriverInfo),
// locks tiled surfaces through its view of the apertures, and draws the scene of d3d_offscreen.h
// with a compressed panel lying on the ground at the lower left.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "d3d_offscreen.h"
#include "dxt_tiles.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "scenario.h"
#include "sim/fenwyr/chip.h"

namespace fenwyr_d3d {

// A 32 x 32 "DXT1" texture of tiles in two hues; a lock's pitch is a row of texels.
inline plat::dx::Surface* tiles(plat::dx::Runtime& dd, std::vector<plat::dx::Surface*>& made) {
    if (dd.create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 32, 32),
                                                 plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '1'))),
                           1, made) != DD_OK)
        return nullptr;
    plat::dx::Surface* t = made[0];
    return dxt_tiles::write(dd, t, {0xFD20, 0x8000, 0x2D7F, 0x0010}, 4 * t->global.lPitch) && dd.create_surface_ex(t) == DD_OK ? t : nullptr;
}

// The panel: the texture repeated twice each way, modulated by the vertex colours, filtered.
inline bool panel(plat::dx::Runtime& dd, plat::dx::Dp2Writer& s, std::vector<d3d_scene::Vertex>& vx, float w, float h,
                  std::vector<plat::dx::Surface*>& made) {
    using d3d_scene::v;
    const plat::dx::Surface* t = tiles(dd, made);
    if (!t) return false;
    s.texture_stage_states({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}, {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
                            {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                            {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR},
                            {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
    s.render_states({{D3DRS_FOGENABLE, {.dwState = 0}}});
    const WORD b = WORD(vx.size());
    vx.insert(vx.end(), {v(w * 0.04f, h * 0.84f, 0.05f, 0xFFFFFFFF, 0, 0), v(w * 0.23f, h * 0.84f, 0.05f, 0xFFFFE0C0, 2, 0),
                         v(w * 0.25f, h * 0.98f, 0.05f, 0xFFC0E0FF, 2, 2), v(w * 0.02f, h * 0.98f, 0.05f, 0xFFFFFFFF, 0, 2)});
    s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
    return true;
}

// Draws the scene at the device's depth; 0 when the frame was drawn clean and written.
inline int run(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, const sim::fenwyr::Chip& chip, ULONG bpp) {
    const uint64_t pixels = chip.pixels_3d();
    d3d_offscreen::Drawn r;
    {
        plat::dx::Runtime dd(device);
        const bool ready = dd.get_info() && dd.enable() && dd.d3d_info();
        const FLATPTR view = ready ? dd.map_memory(true) : 0;
        dd.set_process_view(view);
        std::vector<plat::dx::Surface*> made;
        r = d3d_offscreen::draw(ctx, dd, view != 0, bpp, 7, {},
                                [&made](plat::dx::Runtime& rt, plat::dx::Dp2Writer& s, std::vector<d3d_scene::Vertex>& vx, float w,
                                        float h) { return panel(rt, s, vx, w, h, made); });
        for (plat::dx::Surface* t : made) dd.destroy_surface(t);
        if (view) dd.map_memory(false, view);
    }
    return d3d_offscreen::report(ctx.report, r, bpp, std::to_string(chip.pixels_3d() - pixels) + " pixels drawn by the 3D engine",
                                 chip.unmodelled());
}

}  // namespace fenwyr_d3d
