// Escapes from a user-mode process into a running gastrel device (fuzz::run_escapes): codes, input
// bytes and lengths, output sizes, handles and pointers into the process's memory, and queue-server
// lists of any content (the DMA buffer lent to the queue server holds the input's bytes). Whatever
// comes in, the driver hands the chip no bad access (a client's own lists may be wrong) and the
// device's teardown leaves nothing behind.
#include <cstring>
#include <string>

#include "bench.h"
#include "gastrel_bench.h"
#include "display/gastrel/tests/fixture.h"
#include "display_bench.h"
#include "input.h"

namespace {

void run(fuzz::Input& in, const uint8_t* data, size_t size) {
    sim::gastrel::Chip chip{sim::bus()};
    sim::gastrel::MiniportConfig config;
    config.indirect_contents.assign(data, data + size);
    sim::gastrel::Miniport mp{sim::bus(), chip, config};
    fuzz::escapes_into_device(in, gastrel::testing::kDriver, mp, DrvEnableDriver);
    bool leaked = gastrel::testing::lDriverBytes() != 0;
    for (const std::string& f : chip.faults()) std::fprintf(stderr, "chip: %s\n", f.c_str());
    if (leaked) std::fprintf(stderr, "%s\n", plat::nt::pool_leak_report().c_str());
    if (!chip.faults().empty() || leaked) std::abort();
    fuzz::abort_on_unexpected_reports();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    plat::testing::reset_machine();
    gastrel::testing::vFreshDriver();
    run(in, data, size);
    fuzz::abort_on_machine_problems();
    return 0;
}
