// orvane's DDC EDID: the monitor on the first display answers with the input (up to 256 bytes); the
// adapter loads, trims its mode table by it and hands it out as the child's descriptor.
#include <cstdio>
#include <cstdlib>

#include "input.h"
#include "video/orvane/tests/fixture.h"

namespace {

class Harness : public orvtest::Orvane {
public:
    void TestBody() override {}
    void run(fuzz::Input& in) {
        SetUp();
        sim::orvane::Adapter& a = adapter();
        for (const char* key : {"2D_BI01", "2D_BI11", "2D_BI21", "2D_BI31"}) set_rates(key, "60.75.85");
        a.monitor(8).set_contents(in.bytes(256));
        if (load() == STATUS_SUCCESS) plat::videoport::enumerate_children(0, 256);
        for (auto& r : plat::videoport::reports()) std::fprintf(stderr, "video port: %s\n", r.c_str());
        if (!plat::videoport::reports().empty()) std::abort();
        TearDown();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    Harness().run(in);
    return 0;
}
