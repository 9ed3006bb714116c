// kestra's configuration and country files: the input is a user configuration file (its length in the
// first two bytes) and the country parameter file it may name (the rest), read by a line's reset.
#include <fstream>

#include "input.h"
#include "kestra_bench.h"

namespace {

void write(const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::KestraBench bench{sim::kestra::ChannelSpec{}};
    std::vector<uint8_t> config = in.bytes(in.u16() % 4096);
    write("user.cfg", config);
    write("WH_CPARM.CFG", in.rest());
    bench.start("user.cfg");
    return 0;
}
