// jorvak's Direct3D side, part of the jorvak scenario: through the module's entry points the runtime
// draws the scene of d3d_offscreen.h into a target of its own (the driver tiles the texture on unlock).
#pragma once

#include <ostream>
#include <string>

#include "d3d_offscreen.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "scenario.h"
#include "sim/jorvak/chip.h"

namespace jorvak_d3d {

// Draws the scene at the device's depth; 0 when the frame was drawn clean and written.
inline int run(drvhost::Context& ctx, plat::gdi::DisplayDevice& device, sim::jorvak::Chip& chip, ULONG bpp) {
    const unsigned packets = chip.primitives3d();
    d3d_offscreen::Drawn r;
    {
        plat::dx::Runtime dd(device);
        const bool ready = dd.get_info() && dd.enable() && dd.map_memory(true) != 0 && dd.d3d_info();
        r = d3d_offscreen::draw(ctx, dd, ready, bpp, 3, [&chip] { chip.drain(); });
    }
    return d3d_offscreen::report(ctx.report, r, bpp, std::to_string(chip.primitives3d() - packets) + " vertex packets", chip.unmodelled());
}

}  // namespace jorvak_d3d
