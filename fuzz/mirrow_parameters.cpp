// mirrow's service parameters: the input sets the chip's straps and revision, then a run of values
// below the service key's Parameters (a known name or one from the input; type and data from the
// input) before the driver loads, reads them and starts the adapter with what it read.
#include "audio/mirrow/driver/tests/fixture.h"
#include "bench.h"
#include "input.h"

namespace {

class MirrowBench : public fuzz::Bench<mirrow_test::Machine> {
public:
    using Machine::NewChip;
    using Machine::Power;
    using Machine::Start;
};

const char* const kNames[] = {"MPU401",    "GamePort", "ZVDisable", "ModelType", "SoftModem",
                              "SPK",       "WaveTable", "SWPos",    "NoMuteTog", "SPDIFOUT"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    MirrowBench bench;
    sim::mirrow::Accelerator::Options o;
    o.revision = in.u8() % 4;
    o.audio_0x44 = in.u8() & 0x20;
    o.south_0x60 = in.u32();
    bench.NewChip(o);
    while (!in.empty()) {
        const uint8_t pick = in.u8();
        std::string name;
        if (pick & 0x80) {
            std::vector<uint8_t> bytes = in.bytes(in.u8() % 16);
            name.assign(bytes.begin(), bytes.end());
        } else {
            name = kNames[pick % std::size(kNames)];
        }
        const ULONG type = in.u8() % 12;
        plat::nt::registry_set(mirrow_test::kParametersKey, name, type, in.bytes(in.u8() % 16));
    }
    if (bench.Start() == STATUS_SUCCESS) {
        bench.Power(PowerDeviceD3);
        bench.Power(PowerDeviceD0);
    }
    return 0;
}
