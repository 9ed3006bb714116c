// A jorvak device with the DirectDraw runtime attached, built afresh for one fuzz input: the chip,
// its miniport, the driver enabled at one mode, and afterwards the check that nothing is left.
#pragma once

#include <cstdlib>

#include "bench.h"
#include "display_bench.h"
#include "jorvak/core/entries.h"
#include "plat/dx.h"
#include "plat/gdi.h"
#include "sim/jorvak/chip.h"
#include "sim/jorvak/miniport.h"

namespace fuzz::jorvak {

inline const HANDLE kDriver = reinterpret_cast<HANDLE>(0x7A0B);

// A jorvak retrace status read: DirectDraw's enable times ten frames from blank start to blank start
// on every input; at 100 us a read, eight reads still fall in each 833 us blank.
inline constexpr sim::Ticks kRetracePollJorvak = 4 * kRetracePoll;

// The chip as every jorvak target runs it: DirectDraw's enable measures the refresh over eight frames.
inline sim::jorvak::ChipConfig chip_config(uint32_t video_memory = 8u << 20) {
    sim::jorvak::ChipConfig c;
    c.retrace_poll_ticks = kRetracePollJorvak;
    c.video_memory = video_memory;
    return c;
}

// Runs `body` with the runtime once DirectDraw is enabled at cx x cy x bpp.
template <typename Body>
void with_directdraw(const sim::jorvak::MiniportConfig& mc, ULONG cx, ULONG cy, ULONG bpp, Body&& body) {
    sim::jorvak::Chip chip{sim::bus(), chip_config(mc.video_memory)};
    sim::jorvak::Miniport mp{sim::bus(), chip, mc};
    plug_miniport(kDriver, mp);
    {
        plat::gdi::DisplayDriver drv;
        if (drv.enable(DrvEnableDriver)) {
            plat::gdi::DisplayDevice device(drv, kDriver);
            if (device.enable_pdev(plat::gdi::make_mode(cx, cy, bpp)) && device.enable_surface()) {
                plat::dx::Runtime rt(device);
                if (rt.get_info() && rt.enable()) body(rt);
            }
        }
    }
    plat::gdi::clear_miniport(kDriver);
    plat::dx::clear_errors();  // the direct calls bypass the runtime's own checks on purpose
    if (!left_clean(chip.faults(), ALLOC_TAG)) std::abort();
    abort_on_unexpected_reports();
}

}  // namespace fuzz::jorvak
