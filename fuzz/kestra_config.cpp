// kestra's configuration and country files: the input is a user configuration file (its length in the
// first two bytes) and the country parameter file it may name (the rest), read by a line's reset.
#include "input.h"
#include "kestra_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::KestraBench bench{sim::kestra::ChannelDesc{}};
    std::vector<uint8_t> config = in.bytes(in.u16() % 4096);
    sim::kestra::write_file("user.cfg", config);
    sim::kestra::write_file("WH_CPARM.CFG", in.rest());
    bench.start("user.cfg");
    return 0;
}
