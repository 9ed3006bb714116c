// lomvex's escape: a device enabled through the real orvane (with or without the bridge that serves
// the cursor override) takes a run of escapes whose number, sub-function, operation, words and buffer
// sizes come from the input, each in buffers exactly as long as it says; a pointer shape between them
// keeps the override state moving.
#include <cstring>

#include "bench.h"
#include "display/lomvex/tests/fixture.h"
#include "input.h"
#include "orvane_adapter.h"
#include "started.h"

namespace {

class LomvexBench : public fuzz::Bench<lomvex::testing::DeviceFixture> {
public:
    LomvexBench() : Bench(fuzz::orvane_config(), fuzz::unplug_second_displays) {}
    using DeviceFixture::device_;
    using DeviceFixture::start;
};

void run(fuzz::Input& in) {
    LomvexBench bench;
    if (!bench.start(640, 480, in.u8() & 1 ? 8 : 32, 60)) return;
    fuzz::started_here(in);
    SURFOBJ* screen = bench.device_->screen();
    plat::gdi::Bitmap mask(32, 64, BMF_1BPP);
    for (int n = 0; n < 16 && !in.empty(); ++n) {
        uint8_t shape = in.u8();
        ULONG iEsc = shape & 1 ? 0x6306 + (in.u8() & 3) : 0x6307;
        std::vector<uint8_t> packet(8);
        ULONG sub = shape & 2 ? in.u32() : in.u8() % 21, op = in.u8() % 4;
        std::memcpy(packet.data(), &sub, 4);
        std::memcpy(packet.data() + 4, &op, 4);
        std::vector<uint8_t> body = in.bytes(in.u16() % 900);
        packet.insert(packet.end(), body.begin(), body.end());
        if (shape & 4) packet.resize(in.u16() % (packet.size() + 1));
        ULONG cjOut = in.u16() % 4200;
        // Exactly the sizes the escape is told, so the sanitizer sees a read or write past either.
        std::unique_ptr<uint8_t[]> pvIn(packet.empty() ? nullptr : new uint8_t[packet.size()]);
        if (pvIn) std::memcpy(pvIn.get(), packet.data(), packet.size());
        std::unique_ptr<uint8_t[]> pvOut(cjOut ? new uint8_t[cjOut]() : nullptr);
        DrvEscape(screen, iEsc, static_cast<ULONG>(packet.size()), pvIn.get(), cjOut, pvOut.get());
        if (shape & 8) DrvSetPointerShape(screen, mask.so(), nullptr, nullptr, 0, 0, 10, 10, nullptr, 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte: the depth.
    const fuzz::Head h(data, size);
    return fuzz::started_input(fuzz::kind_of(h[0] & 1), data, size, run);
}
