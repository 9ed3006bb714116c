// fenwyr's Direct3D side, part of the fenwyr scenario: the runtime reaches the driver's Direct3D
// through the module's entry points alone (the blocks of its HAL information and GetDriverInfo),
// locks tiled surfaces through its view of the apertures, and draws the scene of d3d_offscreen.h.
#pragma once

#include <ostream>
#include <string>

#include "d3d_offscreen.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "scenario.h"
#include "sim/fenwyr/chip.h"

namespace fenwyr_d3d {

// Draws the scene at the device's depth; 0 when the frame was drawn clean and written.
inline int run(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, const sim::fenwyr::Chip& chip, ULONG bpp) {
    const uint64_t pixels = chip.pixels_3d();
    d3d_offscreen::Drawn r;
    {
        plat::dx::Runtime dd(device);
        const bool ready = dd.get_info() && dd.enable() && dd.d3d_info();
        const FLATPTR view = ready ? dd.map_memory(true) : 0;
        dd.set_process_view(view);
        r = d3d_offscreen::draw(ctx, dd, view != 0, bpp, 7);
        if (view) dd.map_memory(false, view);
    }
    return d3d_offscreen::report(ctx.report, r, bpp, std::to_string(chip.pixels_3d() - pixels) + " pixels drawn by the 3D engine",
                                 chip.unmodelled());
}

}  // namespace fenwyr_d3d
