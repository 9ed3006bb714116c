// gastrel's video port driven with hostile requests (vport_bench.h) on a device with capture
// hardware, at the depth the input names; the device's teardown must leave nothing behind.
#include "ddraw_bench.h"
#include "gastrel_bench.h"
#include "input.h"
#include "vport_bench.h"

namespace {

void run(fuzz::Input& in) {
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::MiniportConfig config;
    config.video_port_hardware = true;
    sim::gastrel::Miniport mp{sim::bus(), chip, config};
    static const ULONG kModes[][3] = {{640, 480, 8}, {800, 600, 16}, {1024, 768, 32}};
    const ULONG* m = kModes[in.u8() % 3];
    const DEVMODEW mode = plat::gdi::make_mode(m[0], m[1], m[2], m[2] == 16 ? 75 : 60);
    fuzz::directdraw_on_device(gastrel::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) {
        fuzz::drive_video_port(dd, chip, in);
        dd.disable();
        fuzz::abort_on_chip_faults(chip);
    });
    fuzz::abort_on_gastrel_leak();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run, gastrel::testing::vFreshDriver); }
