// DrawPrimitives2 of a running gastrel device at 16 or 32 bpp driven with the hostile streams of
// d3d_bench.h, on one display controller so that the library knows the chip's registers; the chip
// model then draws what the driver sent, and the device's teardown must leave nothing behind.
#include "bench.h"
#include "gastrel_bench.h"
#include "d3d_bench.h"
#include "ddraw_bench.h"
#include "display/gastrel/tests/fixture.h"
#include "input.h"

namespace {

void run(fuzz::Input& in) {
    sim::gastrel::MiniportConfig config;
    config.second_controller = false;
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::Miniport mp{sim::bus(), chip, config};
    const bool wide = in.u8() & 1;
    const DEVMODEW mode = plat::gdi::make_mode(wide ? 1024 : 800, wide ? 768 : 600, wide ? 32 : 16, wide ? 60 : 75);
    fuzz::directdraw_on_device(gastrel::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        dd.set_process_view(reinterpret_cast<FLATPTR>(chip.video_memory().data()));
        fuzz::d3d_streams(in, dd);
        fuzz::abort_on_chip_faults(chip);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run, gastrel::testing::vFreshDriver); }
