// Escapes from a user-mode process into a running cordix device: codes from the table of known ones
// (or any code), input bytes of any length and content, outputs of any size. Words of the input may
// name the last client and list the driver handed out, or a block of the process's own memory, so
// the fuzzer reaches the paths past the handle and pointer checks.
#include <cstring>
#include <string>

#include "cordix_bench.h"
#include "display/cordix/tests/fixture.h"
#include "display_bench.h"
#include "input.h"

namespace {

void run(fuzz::Input& in) {
    sim::cordix::Chip chip{sim::bus()};
    sim::cordix::Miniport mp{sim::bus(), chip};
    fuzz::escapes_into_device(in, cordix::testing::kDriver, mp, DrvEnableDriver);
    fuzz::abort_on_unexpected_reports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::cordix_input(data, size, run); }
