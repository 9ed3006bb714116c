// jorvak's Direct3D side, part of the jorvak scenario: through the module's entry points the runtime
// creates a 3D target and a Z buffer in video memory, a 5-6-5 texture filled through a lock (the
// driver tiles it on unlock) and a context on them, draws the scene of d3d_scene.h with its textured
// banner, fogged ground and wire star from a stream, and the target as the process reads it back is
// written out as d3d-<depth>.png.
#pragma once

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "d3d_scene.h"
#include "frame.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "scenario.h"
#include "sim/jorvak/chip.h"

namespace jorvak_d3d {

// The target's pixels (5-6-5 or 8-8-8) through a lock, as 8-bit RGB.
inline std::vector<uint8_t> read_back(plat::dx::Runtime& dd, plat::dx::Surface* s, ULONG bpp) {
    void* p = nullptr;
    std::vector<uint8_t> rgb;
    if (dd.lock(s, nullptr, DDLOCK_WAIT, &p) != DD_OK) return rgb;
    const DWORD cx = s->global.wWidth, cy = s->global.wHeight;
    for (DWORD y = 0; y < cy; ++y)
        for (DWORD x = 0; x < cx; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, static_cast<const uint8_t*>(p) + y * s->global.lPitch + x * (bpp / 8), bpp / 8);
            if (bpp == 16)
                rgb.insert(rgb.end(), {uint8_t((v >> 11 & 31) * 255 / 31), uint8_t((v >> 5 & 63) * 255 / 63), uint8_t((v & 31) * 255 / 31)});
            else
                rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        }
    dd.unlock(s);
    return rgb;
}

// The banner's four squares written through a lock, as an application fills a texture.
inline bool fill_texture(plat::dx::Runtime& dd, plat::dx::Surface* t) {
    static const uint16_t kSquares[4] = {0xFFFF, 0x2218, 0xC204, 0xFF08};
    void* p = nullptr;
    if (dd.lock(t, nullptr, DDLOCK_WAIT, &p) != DD_OK) return false;
    for (DWORD y = 0; y < t->global.wHeight; ++y)
        for (DWORD x = 0; x < t->global.wWidth; ++x)
            std::memcpy(static_cast<uint8_t*>(p) + y * t->global.lPitch + 2 * x, &kSquares[(y / 8) * 2 + x / 8], 2);
    return dd.unlock(t) == DD_OK;
}

// Draws the scene at the device's depth; 0 when the frame was drawn clean and written.
inline int run(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, sim::jorvak::Chip& chip, ULONG bpp) {
    constexpr DWORD cx = 320, cy = 240;
    std::ostream& out = ctx.report;
    const std::string name = "d3d-" + std::to_string(bpp) + ".png";
    bool ok = false, written = false;
    size_t commands = 0, vertices = 0;
    const unsigned packets = chip.primitives3d();
    {
        plat::dx::Runtime dd(device);
        ok = dd.get_info() && dd.enable() && dd.map_memory(true) != 0 && dd.d3d_info();
        std::vector<plat::dx::Surface*> target, z;
        DDPIXELFORMAT zf = plat::dx::zbuffer_format(16);
        zf.dwZBitMask = 0xFFFF;
        ok = ok &&
             dd.create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, cx, cy), 1, target) ==
                 DD_OK &&
             dd.create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, cx, cy), zf), 1, z) == DD_OK &&
             dd.create_surface_ex(target[0]) == DD_OK && dd.create_surface_ex(z[0]) == DD_OK;
        std::vector<plat::dx::Surface*> tex;
        ok = ok &&
             dd.create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16),
                                                      plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F)),
                                1, tex) == DD_OK &&
             fill_texture(dd, tex[0]) && dd.create_surface_ex(tex[0]) == DD_OK;
        plat::dx::Context* context = nullptr;
        ok = ok && dd.create_context(target[0], z[0], 3, &context) == D3D_OK;
        std::vector<d3d_scene::Vertex> vx;
        const plat::dx::Dp2Writer s = d3d_scene::scene(float(cx), float(cy), vx, ok ? tex[0]->more.dwSurfaceHandle : 0,
                                                             {.fog = true, .stream_star = true});
        commands = s.offsets().size(), vertices = vx.size();
        ok = ok && d3d_scene::draw(dd, context, s, vx).ddrval == D3D_OK;
        chip.drain();
        const std::vector<uint8_t> rgb = ok ? read_back(dd, target[0], bpp) : std::vector<uint8_t>{};
        written = ok && rgb.size() == size_t{cx} * cy * 3 && drvhost::write_png(ctx.out / name, cx, cy, rgb);
        if (context) dd.destroy_context(context);
        for (plat::dx::Surface* t : tex) dd.destroy_surface(t);
        for (plat::dx::Surface* t : z) dd.destroy_surface(t);
        for (plat::dx::Surface* t : target) dd.destroy_surface(t);
    }
    out << "  Direct3D at " << cx << "x" << cy << "x" << bpp << ": " << vertices << " vertices in " << commands << " commands, "
        << (ok ? "drawn" : "failed") << ", " << chip.primitives3d() - packets << " vertex packets; " << (written ? name : "no frame written")
        << "\n";
    for (const std::string& e : plat::dx::errors()) out << "  runtime: " << e << "\n";
    for (const std::string& f : chip.unmodelled()) out << "  not drawn by the model: " << f << "\n";
    return written && plat::dx::errors().empty() && chip.unmodelled().empty() ? 0 : 1;
}

}  // namespace jorvak_d3d
