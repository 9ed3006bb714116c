// DrawPrimitives2 of a running cordix device at 16 or 32 bpp driven with the hostile streams of
// d3d_bench.h; the chip model then draws what the driver sent.
#include "cordix_bench.h"
#include "d3d_bench.h"
#include "ddraw_bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"

namespace {

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::Miniport mp{sim::bus(), chip};
    const bool wide = in.u8() & 1;
    const DEVMODEW mode = plat::gdi::make_mode(wide ? 1024 : 800, wide ? 768 : 600, wide ? 32 : 16, wide ? 60 : 75);
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        fuzz::d3d_streams(in, dd);
        fuzz::abort_on_chip_faults(chip);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
