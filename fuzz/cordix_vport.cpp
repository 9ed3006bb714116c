// cordix's video ports driven with hostile requests (vport_bench.h), on a 640x480 desktop at 8 bits.
#include "cordix_bench.h"
#include "ddraw_bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"
#include "vport_bench.h"

namespace {

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::MiniportConfig config;
    // The configuration has to be complete before the miniport is constructed from it.
    config.video_port_hardware = true;
    sim::cordix::Miniport mp{sim::bus(), chip, config};
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, plat::gdi::make_mode(640, 480, 8, 60),
                               [&](plat::dx::Runtime& dd) {
        fuzz::drive_video_port(dd, chip, in);
        // The device is shut down while the chip still exists, and only then are faults checked,
        // so those from the shutdown are caught too.
        dd.disable();
        fuzz::abort_on_chip_faults(chip);
    });
    // The reports are taken and dropped; only the check above judges the chip.
    plat::testing::take_reports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
