// The DirectDraw side of a display fuzz target: a device of the driver with its runtime enabled.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display_bench.h"
#include "input.h"
#include "plat/dx.h"
#include "plat/dx_d3d.h"

namespace fuzz {

// Runs fn on the DirectDraw runtime of a device of `enable`'s driver in `mode` on `mp`, once the runtime
// has the driver's information and DirectDraw is on; the miniport is unplugged afterwards.
template <typename Miniport, typename Fn>
void directdraw_on_device(HANDLE driver, Miniport& mp, PFN_DrvEnableDriver enable, const DEVMODEW& mode, Fn fn) {
    plug_miniport(driver, mp);
    {
        plat::gdi::DisplayDriver drv;
        if (drv.enable(enable)) {
            plat::gdi::DisplayDevice device(drv, driver);
            if (device.enable_pdev(mode) && device.enable_surface()) {
                plat::dx::Runtime dd(device);
                if (dd.get_info() && dd.enable()) fn(dd);
            }
        }
    }
    plat::gdi::clear_miniport(driver);
}

// Ends the input when the chip model met a problem the driver caused (a bad packet, a write past a
// window).
template <typename Chip>
void abort_on_chip_faults(const Chip& chip) {
    if (chip.faults().empty()) return;
    std::fprintf(stderr, "%s\n", chip.faults().front().c_str());
    std::abort();
}

// A rectangle of any signed 16-bit corners.
inline RECTL hostile_rect(Input& in) {
    auto v = [&] { return static_cast<LONG>(static_cast<int16_t>(in.u16())); };
    return RECTL{v(), v(), v(), v()};
}

// A blit's rectangles, flags and effects as the input gives them.
inline void hostile_blt_fields(Input& in, DD_BLTDATA& b) {
    b.rDest = hostile_rect(in);
    b.rSrc = hostile_rect(in);
    b.dwFlags = in.u32();
    b.bltFX.dwSize = sizeof b.bltFX;
    b.bltFX.dwROP = static_cast<DWORD>(in.u8()) << 16;
    b.bltFX.dwFillColor = in.u32();
    b.bltFX.ddckSrcColorkey = {in.u32(), 0};
    b.bltFX.ddckDestColorkey = {in.u32(), 0};
}

// One DrawPrimitives2 of `commands` on `context` with a count of vertices of `fvf` from the input:
// positions on the target or near it (`spread` pixels a step), the other words as they come; the
// commands start at an offset of `offsets` bits into the buffer. The stages are validated after.
inline void hostile_draw(plat::dx::Runtime& dd, plat::dx::Context* context, Input& in, DWORD fvf,
                         const std::vector<uint8_t>& commands, float spread, uint8_t offsets) {
    const DWORD stride = plat::dx::fvf_stride(fvf);
    const DWORD count = in.u8();
    std::vector<uint8_t> vertices(size_t(count) * stride + 1);
    for (size_t i = 0; i + 4 <= vertices.size() - 1; i += 4) {
        const int8_t whole = int8_t(in.u8());  // read in turn: both operands of + are unsequenced
        const uint8_t part = in.u8();
        const float f = float(whole) * spread + float(part) / 256.0f;
        std::memcpy(&vertices[i], &f, 4);
    }
    plat::dx::Dp2Call call;
    call.commands = &commands;
    call.command_offset = in.u8() & offsets;
    call.fvf = fvf;
    call.vertices = vertices.data();
    call.vertex_count = count;
    dd.draw_primitives2(context, call);
    DWORD passes = 0;
    dd.validate_texture_stage_state(context, &passes);
}

}  // namespace fuzz
