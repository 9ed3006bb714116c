// mirrow's wave filter and the formats a client hands it: data-range intersections on any pin with
// the client's range bytes and output size from the input, and streams opened with a format whose
// every byte (and FormatSize) comes from the input, then run for a moment with data or room for it,
// with node property requests on the open stream and on the mixer whose node, item, verb and buffers
// come from the input.
#include "audio/mirrow/driver/tests/wave_fixture.h"
#include "bench.h"
#include "input.h"

namespace {

class WaveBench : public fuzz::Bench<mirrow_test::WaveMachine> {
public:
    using WaveMachine::Open;
    using WaveMachine::Run;
    using WaveMachine::StartWith;
    using WaveMachine::Wave;
    PDEVICE_OBJECT Fdo() const { return fdo; }
};

const USHORT kSpeakers[] = {2, 4, 6};
const ULONG kNodeItems[] = {KSPROPERTY_AUDIO_VOLUMELEVEL, KSPROPERTY_AUDIO_MUTE, KSPROPERTY_AUDIO_SAMPLING_RATE,
                            KSPROPERTY_AUDIO_CPU_RESOURCES, KSPROPERTY_AUDIO_CHANNEL_CONFIG, KSPROPERTY_AUDIO_AGC,
                            KSPROPERTY_AUDIO_MUX_SOURCE, KSPROPERTY_AUDIO_VOLUMELEVEL};
const ULONG kVerbs[] = {KSPROPERTY_TYPE_GET, KSPROPERTY_TYPE_SET, KSPROPERTY_TYPE_BASICSUPPORT};

// Requests to the wave filter's nodes aimed at the stream (or, now and then, at none), and to the
// topology's nodes.
void NodeRequests(fuzz::Input& in, PDEVICE_OBJECT fdo, const PCFILTER_DESCRIPTOR* d, plat::portcls::WavePciPin* p) {
    const PCFILTER_DESCRIPTOR* topology = plat::portcls::filter_descriptor(fdo, "Topology");
    for (unsigned k = in.u8() % 4; k > 0 && !in.empty(); --k) {
        const uint8_t how = in.u8();
        const bool mixer = (how & 0x40) && topology;
        const ULONG node = in.u8() % (mixer ? topology->NodeCount : d->NodeCount);
        std::vector<uint8_t> instance = in.bytes(in.u8() % 9);
        std::vector<uint8_t> value = in.bytes(in.u8() % 80);
        plat::portcls::property(fdo, mixer ? "Topology" : "Wave", plat::portcls::Target::Node, node, KSPROPSETID_Audio,
                                kNodeItems[how & 7], kVerbs[((how >> 3) & 3) % 3], instance, &value,
                                (how & 0x80) || mixer ? nullptr : p->stream());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    WaveBench bench;
    const uint8_t setup = in.u8();
    bench.StartWith(kSpeakers[setup % 3], setup & 4);
    CUmo740Wave* wave = bench.Wave();
    const PCFILTER_DESCRIPTOR* d = plat::portcls::filter_descriptor(bench.Fdo(), "Wave");
    if (!wave || !d) return 0;
    for (int n = 0; n < 6 && !in.empty(); ++n) {
        const uint8_t op = in.u8();
        const ULONG pin = in.u8() % d->PinCount;
        if (op & 1) {
            // The port hands the client's range as given; the pin's own range is the miniport's.
            std::vector<uint8_t> range = in.bytes(sizeof(KSDATARANGE_AUDIO));
            range.resize(sizeof(KSDATARANGE_AUDIO));
            const ULONG length = in.u8();
            std::vector<uint8_t> out(length + 1);
            ULONG result = 0;
            wave->DataRangeIntersection(pin, reinterpret_cast<PKSDATARANGE>(range.data()),
                                        d->Pins[pin].KsPinDescriptor.DataRanges[0], length, out.data(), &result);
            continue;
        }
        std::vector<uint8_t> format = in.bytes(64 + in.u8() % 64);
        if (format.size() < sizeof(KSDATAFORMAT)) break;
        // The client's format size, within the bytes it sent.
        reinterpret_cast<KSDATAFORMAT*>(format.data())->FormatSize = (ULONG)format.size();
        auto* p = bench.Open(pin, format);
        if (!p) continue;
        std::vector<uint8_t> bytes = in.bytes(in.u8() * 16);
        if (pin == 0)
            p->read(bytes.size() + 1);
        else
            p->write(bytes.data(), bytes.size());
        NodeRequests(in, bench.Fdo(), d, p);
        p->set_state(KSSTATE_RUN);
        bench.Run(0.02);
        ULONGLONG position = 0;
        p->position(&position);
        p->set_state(KSSTATE_STOP);
    }
    return 0;
}
