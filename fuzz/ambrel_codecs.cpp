// ambrel's codec classes on boards the input describes: the codec on SDI0 and on SDI1 (by vendor ID),
// the OR188x chain behind SDI0, the bit clock, and registry values (the settings the codec classes
// read, the "Disable" switches) before the adapter starts; then a power cycle through D3.
#include "ambrel_bench.h"
#include "input.h"
#include "plat/portcls_streaming.h"

namespace {

class CodecBench : public fuzz::Bench<ambrel_test::AdapterMachine> {
public:
    using AdapterMachine::fdo;
    using AdapterMachine::hub;
    using AdapterMachine::SetSetting;
    using AdapterMachine::Start;
};

constexpr uint32_t kIds[] = {0x53494D01, 0x41445340, 0x41445360, 0x41445361, 0x41445362, 0x83847608,
                             0x83847609, 0x83847644, 0x83847656, 0x43525949, 0x594D4800};
const char* const kNames[] = {"SwapHPandLineout", "NonStandBitClkSupport", "NonStandBitClkMult",
                              "NonStandBitClkDiv", "SPDIF", "Tone", "Bass lsb", "Surround", "Center and LFE",
                              "Variable sample rate", "MasterVolume"};

sim::ambrel::CodecConfig Codec(fuzz::Input& in) {
    sim::ambrel::CodecConfig c = sim::ambrel::codec_with_id(kIds[in.u8() % (sizeof kIds / sizeof kIds[0])]);
    const uint8_t bits = in.u8();
    if (bits & 1) c.ext_audio_id = in.u16();
    if (bits & 2) c.bit_clock = 14318180;
    if (bits & 4) c.ext_modem_id = 1;
    if (bits & 8) c.audio = false;
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    CodecBench bench;
    bench.hub->attach(0, Codec(in));
    const uint8_t board = in.u8();
    if (board & 1) bench.hub->chain(sim::ambrel::Regm2, Codec(in), board & 2);
    if (board & 4) bench.hub->chain(sim::ambrel::Regm1, Codec(in), board & 8);
    if (board & 16) bench.hub->attach(1, Codec(in));
    while (!in.empty()) {
        const uint8_t pick = in.u8();
        const char* subkey = pick & 1 ? "Disable" : "Settings";
        // Read in turn: a call's arguments are evaluated in the compiler's order.
        const std::vector<uint8_t> value = in.bytes(in.u8() % 8);
        const auto type = in.u8() % 12;
        bench.SetSetting(subkey, kNames[(pick >> 1) % (sizeof kNames / sizeof kNames[0])], value, type);
    }
    if (NT_SUCCESS(bench.Start())) {
        plat::portcls::set_device_power(bench.fdo, PowerDeviceD3);
        plat::portcls::set_device_power(bench.fdo, PowerDeviceD0);
    }
    return 0;
}
