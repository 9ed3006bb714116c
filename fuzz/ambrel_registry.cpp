// ambrel's registry values: the input is a run of values put below the driver key ("Settings" or
// "Disable"; name, type and data from the input) before the adapter starts and reads them.
#include "ambrel_bench.h"
#include "input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::AmbrelBench bench;
    while (!in.empty()) {
        const char* subkey = in.u8() & 1 ? "Disable" : "Settings";
        std::vector<uint8_t> name = in.bytes(in.u8() % 48);
        ULONG type = in.u8() % 12;
        bench.SetSetting(subkey, std::string(name.begin(), name.end()), in.bytes(in.u8()), type);
    }
    bench.Start();
    return 0;
}
