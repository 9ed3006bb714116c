// DrawPrimitives2 of a running cordix device at 16 or 32 bpp, its chip running or stopped, with or
// without anti-aliasing, driven with the hostile streams of d3d_bench.h; the chip model then draws
// what the driver sent.
#include "cordix_bench.h"
#include "d3d_bench.h"
#include "ddraw_bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"

namespace {

void run(fuzz::Input& in) {
    const uint8_t first = in.u8();
    // A board with the memory to anti-alias, by render state (bit 3 clear) or the whole scene: the
    // stream's states, clears and targets then meet the private buffers.
    const bool anti_alias = first & 4;
    sim::cordix::Chip::Layout layout;
    if (anti_alias) layout.video_memory_bytes = 32u << 20;
    sim::cordix::Chip chip{sim::bus(), layout};
    chip.set_poll_time(fuzz::kEnginePoll);
    sim::cordix::MiniportConfig config;
    config.user_views = true;  // the driver's vertex buffers, as the application locks them
    if (anti_alias) config.registry[u"AntiAlias"] = {uint8_t((first & 8) ? '2' : '1'), 0, 0, 0};
    sim::cordix::Miniport mp{sim::bus(), chip, config};
    const bool wide = first & 1;
    // With the chip stopped, the lists stay in flight and the driver takes the paths it runs only
    // while the chip is behind; a few more calls let the look-behind reach a list of the input's, and
    // an index buffer lets indexed lists reach them.
    const bool behind = first & 2;
    const DEVMODEW mode = plat::gdi::make_mode(wide ? 1024 : 800, wide ? 768 : 600, wide ? 32 : 16, wide ? 60 : 75);
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        if (behind) chip.hang(0);
        fuzz::d3d_streams(in, dd, fuzz::kPlainTarget, behind ? 8 : 4, behind);
        chip.release(0);
        fuzz::abort_on_chip_faults(chip);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
