// DrawPrimitives2 of a running jorvak device at 16 or 32 bpp driven with the hostile streams of
// d3d_bench.h: the walker checks every command, index and range before use, the chip model draws
// what the driver sent, and the device's teardown must leave nothing behind.
#include "d3d_bench.h"
#include "input.h"
#include "jorvak_bench.h"

namespace {

void run(fuzz::Input& in) {
    const bool wide = in.u8() & 1;
    fuzz::jorvak::with_directdraw({}, wide ? 1024 : 800, wide ? 768 : 600, wide ? 32 : 16, [&](plat::dx::Runtime& rt) {
        if (rt.map_memory(true)) fuzz::d3d_streams(in, rt);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::machine_input(data, size, run); }
