// orvane's DDC EDID: the monitor on the first display answers with the input (up to 256 bytes), the
// others are unplugged; the adapter loads, trims its mode table by it and hands it out as the child's
// descriptor.
#include "input.h"
#include "orvane_bench.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::OrvaneBench bench;
    sim::orvane::Adapter& a = bench.adapter();
    // Only the first display's monitor answers: the others would be read bit by bit on every input
    // with the same contents.
    for (unsigned display : {4u, 2u}) a.monitor(display).set_present(false);
    for (const char* key : {"2D_BI01", "2D_BI11", "2D_BI21", "2D_BI31"}) bench.set_rates(key, "60.75.85");
    a.monitor(8).set_contents(in.bytes(256));
    if (bench.load() == STATUS_SUCCESS) plat::videoport::enumerate_children(0, 256);
    return 0;
}
