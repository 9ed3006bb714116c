// The scene of d3d_scene.h drawn into a target of its own, for a driver whose runtime is enabled and
// told its Direct3D: a 3D target and a 16-bit Z buffer in video memory, a context on them, a 5-6-5
// texture filled through a lock after the context exists, the scene with its fogged ground and wire
// star, and the target as the process reads it back, written as d3d-<depth>.png.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "d3d_scene.h"
#include "frame.h"
#include "plat/dx.h"
#include "scenario.h"

namespace d3d_offscreen {

struct Drawn {
    bool ok = false, written = false;
    size_t commands = 0, vertices = 0;
    std::string name;
};

// What a driver's scenario adds to the scene once the context exists: its own textures, and the
// commands and vertices that draw with them; false when it could not.
using More = std::function<bool(plat::dx::Runtime&, plat::dx::Dp2Writer&, std::vector<d3d_scene::Vertex>&, float w, float h)>;

// `settle` runs after the draw, before the read-back (a model that finishes its work on a clock).
inline Drawn draw(drvhost::Context& ctx, plat::dx::Runtime& dd, bool ready, ULONG bpp, DWORD version,
                  const std::function<void()>& settle = {}, const More& more = {}) {
    constexpr DWORD cx = 320, cy = 240;
    Drawn r;
    r.name = "d3d-" + std::to_string(bpp) + ".png";
    std::vector<plat::dx::Surface*> target, z, tex;
    DDPIXELFORMAT zf = plat::dx::zbuffer_format(16);
    zf.dwZBitMask = 0xFFFF;
    bool ok = ready &&
              dd.create_surfaces(plat::dx::describe(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY, cx, cy), 1, target) ==
                  DD_OK &&
              dd.create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY, cx, cy), zf), 1, z) == DD_OK &&
              dd.create_surface_ex(target[0]) == DD_OK && dd.create_surface_ex(z[0]) == DD_OK;
    plat::dx::Context* context = nullptr;
    ok = ok && dd.create_context(target[0], z[0], version, &context) == D3D_OK;
    // An application writes its textures once the device exists.
    ok = ok &&
         dd.create_surfaces(plat::dx::with_format(plat::dx::describe(DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY, 16, 16),
                                                  plat::dx::rgb_format(16, 0xF800, 0x7E0, 0x1F)),
                            1, tex) == DD_OK &&
         d3d_scene::fill_texture(dd, tex[0]) && dd.create_surface_ex(tex[0]) == DD_OK;
    std::vector<d3d_scene::Vertex> vx;
    plat::dx::Dp2Writer s =
        d3d_scene::scene(float(cx), float(cy), vx, ok ? tex[0]->more.dwSurfaceHandle : 0, {.fog = true, .stream_star = true});
    ok = ok && (!more || more(dd, s, vx, float(cx), float(cy)));
    r.commands = s.offsets().size(), r.vertices = vx.size();
    ok = ok && d3d_scene::draw(dd, context, s, vx).ddrval == D3D_OK;
    if (settle) settle();
    const std::vector<uint8_t> rgb = ok ? d3d_scene::read_back(dd, target[0], bpp) : std::vector<uint8_t>{};
    r.ok = ok;
    r.written = ok && rgb.size() == size_t{cx} * cy * 3 && drvhost::write_png(ctx.out / r.name, cx, cy, rgb);
    if (context) dd.destroy_context(context);
    for (plat::dx::Surface* t : tex) dd.destroy_surface(t);
    for (plat::dx::Surface* t : z) dd.destroy_surface(t);
    for (plat::dx::Surface* t : target) dd.destroy_surface(t);
    return r;
}

// The report's lines: `work` says what the chip did; 0 when the frame was drawn clean and written.
inline int report(std::ostream& out, const Drawn& r, ULONG bpp, const std::string& work, const std::vector<std::string>& unmodelled) {
    out << "  Direct3D at 320x240x" << bpp << ": " << r.vertices << " vertices in " << r.commands << " commands, "
        << (r.ok ? "drawn" : "failed") << ", " << work << "; " << (r.written ? r.name : "no frame written") << "\n";
    for (const std::string& e : plat::dx::errors()) out << "  runtime: " << e << "\n";
    for (const std::string& f : unmodelled) out << "  not drawn by the model: " << f << "\n";
    return r.written && plat::dx::errors().empty() && unmodelled.empty() ? 0 : 1;
}

}  // namespace d3d_offscreen
