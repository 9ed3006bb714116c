// gastrel's video-library surface driven by a hostile decoder (decode_bench.h); the device's
// teardown must leave nothing behind.
#include "bench.h"
#include "decode_bench.h"
#include "gastrel_bench.h"
#include "gastrel/video/vl.h"

namespace {

static_assert(sizeof(VLREQUEST) == fuzz::decode::kRequestBytes);

void run(fuzz::Input& in) {
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::MiniportConfig config;
    config.user_views = true;
    sim::gastrel::Miniport mp{sim::bus(), chip, config};
    const DEVMODEW mode = plat::gdi::make_mode(640, 480, 32, 60);
    fuzz::directdraw_on_device(gastrel::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) { fuzz::play_decoder(in, dd, chip); });
    fuzz::abort_on_gastrel_leak();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run, gastrel::testing::vFreshDriver); }
