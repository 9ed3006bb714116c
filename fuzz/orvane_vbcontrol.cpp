// orvane's video-bridge control request: a loaded adapter of either behaviour, with or without the
// bridge's device sensing and with either TV encoder, answers a run of packets whose sub-function,
// operation, words, registry names and buffer sizes come from the input.
#include <cstring>

#include "input.h"
#include "orvane_bench.h"

namespace {

// The values the request may reach, and some of the key's others it must not.
const char* const kNames[] = {"Tov.3D.3DCommand", "Tov.Utility.Video_1stBrightness", "DVD.PureSW",
                              "Tov.2D.DriverMode", "Tov.2D.Behavior"};

void put(std::vector<uint8_t>& p, size_t at, ULONG v) {
    if (p.size() < at + 4) p.resize(at + 4);
    std::memcpy(p.data() + at, &v, 4);
}

// Sub-function, operation, then the input's bytes; a registry name in UTF-16 at an offset the input
// picks, and the packet cut to a length the input picks.
std::vector<uint8_t> packet(fuzz::Input& in) {
    std::vector<uint8_t> p;
    uint8_t shape = in.u8();
    put(p, 0, in.u8() % 21);
    put(p, 4, shape & 1 ? 0xFFFFFFFF : in.u8() % 4);
    std::vector<uint8_t> body = in.bytes(in.u16() % 1024);
    p.insert(p.end(), body.begin(), body.end());
    if (shape & 2) {
        size_t at = 12 + in.u8();
        const char* name = kNames[in.u8() % std::size(kNames)];
        size_t n = std::strlen(name) + 1;
        if (p.size() < at + 2 * n) p.resize(at + 2 * n);
        for (size_t i = 0; i < n; ++i) p[at + 2 * i] = static_cast<uint8_t>(name[i]), p[at + 2 * i + 1] = 0;
    }
    if (shape & 4) p.resize(std::min<size_t>(p.size(), in.u16() % 1024));
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    fuzz::OrvaneBench bench;
    uint8_t setup = in.u8();
    sim::orvane::Config c;
    c.device_id = setup & 1 ? 0x7C03 : 0x7C01;
    auto& a = bench.adapter_without_monitors(c);
    a.seq(0x17) = setup & 2 ? 0x01 : 0;  // the BIOS reports the bridge's sensing
    bench.set_rates("2D_BI01", "60.75");
    bench.set_rates("2D_BI11", "60.72");
    if (setup & 4) bench.set_dword("Tov.3D.3DCommand", in.u32());
    if (bench.load() != STATUS_SUCCESS) return 0;
    if (setup & 8) bench.hwde()->jBridgeKind = 0x10;
    for (int n = 0; n < 16 && !in.empty(); ++n) {
        std::vector<uint8_t> p = packet(in);
        bench.request(IOCTL_VIDEO_VB_CONTROL, p, in.u16() % 4200);
    }
    return 0;
}
