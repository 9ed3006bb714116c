// jorvak's Direct3D side, part of the jorvak scenario: through the module's entry points the runtime
// draws the scene of d3d_offscreen.h into a target of its own (the driver tiles the texture on unlock),
// with a receding panel at the lower right drawn trilinearly from a compressed mip chain.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "d3d_offscreen.h"
#include "dxt_tiles.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "scenario.h"
#include "sim/jorvak/chip.h"

namespace jorvak_d3d {

// A 32 x 32 "DXT1" mip chain down to 1 x 1, each level's tiles in hues of its own; a lock's pitch
// is a row of blocks.
inline plat::dx::Surface* chain(plat::dx::Runtime& dd, std::vector<plat::dx::Surface*>& made) {
    static constexpr dxt_tiles::Hues kLevels[] = {{0xFD20, 0x8000, 0x2D7F, 0x0010}, {0xFFE0, 0x8400, 0x07FF, 0x0210},
                                                  {0xF81F, 0x4008, 0x07E0, 0x0200}, {0xFFFF, 0x8410, 0x001F, 0x0008},
                                                  {0xFC10, 0x8208, 0x87F0, 0x4200}, {0xC618, 0xC618, 0xC618, 0xC618}};
    constexpr DWORD kCount = sizeof(kLevels) / sizeof(kLevels[0]);
    DDSURFACEDESC d = plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX, 32, 32),
                                            plat::dx::fourcc_format(MAKEFOURCC('D', 'X', 'T', '1')));
    d.dwFlags |= DDSD_MIPMAPCOUNT;
    d.dwMipMapCount = kCount;
    if (dd.create_surfaces(d, kCount, made) != DD_OK || made.size() != kCount) return nullptr;
    for (DWORD l = 0; l < kCount; ++l)
        if (!dxt_tiles::write(dd, made[l], kLevels[l], made[l]->global.lPitch)) return nullptr;
    return dd.create_surface_ex(made[0]) == DD_OK ? made[0] : nullptr;
}

// The panel: the chain repeated and receding, so that its pixels blend neighbouring levels.
inline bool panel(plat::dx::Runtime& dd, plat::dx::Dp2Writer& s, std::vector<d3d_scene::Vertex>& vx, float w, float h,
                  std::vector<plat::dx::Surface*>& made) {
    using d3d_scene::v;
    const plat::dx::Surface* t = chain(dd, made);
    if (!t) return false;
    s.texture_stage_states({{0, D3DTSS_TEXTUREMAP, t->more.dwSurfaceHandle}, {0, D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                            {0, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
                            {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR},
                            {0, D3DTSS_MINFILTER, D3DTEXF_LINEAR}, {0, D3DTSS_MIPFILTER, D3DTFP_LINEAR},
                            {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP}, {0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP}});
    s.render_states({{D3DRS_FOGENABLE, {.dwState = 0}}});
    const WORD b = WORD(vx.size());
    // The far edge at a fifth of the near one's rhw, eight repeats across.
    vx.insert(vx.end(), {v(w * 0.70f, h * 0.78f, 0.05f, 0xFFFFFFFF, 0, 0), v(w * 0.94f, h * 0.78f, 0.05f, 0xFFFFFFFF, 8, 0),
                         v(w * 0.99f, h * 0.98f, 0.05f, 0xFFFFFFFF, 8, 8), v(w * 0.65f, h * 0.98f, 0.05f, 0xFFFFFFFF, 0, 8)});
    vx[b].rhw = vx[b + 1u].rhw = 0.2f;
    s.primitive(D3DDP2OP_TRIANGLEFAN, 2, b);
    return true;
}

// Draws the scene at the device's depth; 0 when the frame was drawn clean and written.
inline int run(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, sim::jorvak::Chip& chip, ULONG bpp) {
    const unsigned packets = chip.primitives3d();
    d3d_offscreen::Drawn r;
    {
        plat::dx::Runtime dd(device);
        const bool ready = dd.get_info() && dd.enable() && dd.map_memory(true) != 0 && dd.d3d_info();
        std::vector<plat::dx::Surface*> made;
        r = d3d_offscreen::draw(ctx, dd, ready, bpp, 3, [&chip] { chip.drain(); },
                                [&made](plat::dx::Runtime& rt, plat::dx::Dp2Writer& s, std::vector<d3d_scene::Vertex>& vx, float w,
                                        float h) { return panel(rt, s, vx, w, h, made); });
        for (plat::dx::Surface* t : made) dd.destroy_surface(t);
    }
    return d3d_offscreen::report(ctx.report, r, bpp, std::to_string(chip.primitives3d() - packets) + " vertex packets", chip.unmodelled());
}

}  // namespace jorvak_d3d
