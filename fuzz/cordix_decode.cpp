// cordix's decode-assist surfaces driven by a hostile player (decode_bench.h).
#include "cordix/video/decode.h"
#include "cordix_bench.h"
#include "decode_bench.h"

namespace {

// The shared player builds requests of kRequestBytes, so a change to DECODECOMMAND's size must
// stop the build here.
static_assert(sizeof(DECODECOMMAND) == fuzz::decode::kRequestBytes);

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::MiniportConfig config;
    // Set before the miniport is built, since the constructor takes the configuration.
    config.user_views = true;
    sim::cordix::Miniport mp{sim::bus(), chip, config};
    const DEVMODEW mode = plat::gdi::make_mode(640, 480, 32, 60);
    fuzz::directdraw_on_device(cordix::testing::kDriver, mp, DrvEnableDriver, mode, [&](plat::dx::Runtime& dd) { fuzz::play_decoder(in, dd, chip); });
    // The returned reports are dropped, so they do not fail the input.
    plat::testing::take_reports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
