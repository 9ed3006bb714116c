// ambrel's wave and topology filters: the adapter starts with its own miniports and registry settings
// from the input, then takes a run of client requests whose bytes come from the input: data ranges
// for the intersection, formats for pin creation and format changes, state changes with the clock
// moving, and property requests to the topology's and the wave filter's nodes and to the topology's
// private set. With bit 7 of the first byte the scatter-gather miniport serves the wave filter
// instead, and the run drives its pins: the client's data as mappings of any size, capture room,
// states, revocations of any span of held tags, device power changes and the DAC's properties.
#include <algorithm>
#include <cstring>

#include "audio/ambrel/driver/tests/wave.h"
#include "audio/ambrel/driver/tests/wavepci.h"
#include "bench.h"
#include "input.h"

namespace {

class WaveBench : public fuzz::Bench<ambrel_test::WaveMachine> {
public:
    using WaveMachine::pins;
    using WaveMachine::SetDword;
    using WaveMachine::Start;
};

constexpr GUID kPrivateSet = {0x9401F565, 0xBD8D, 0x4483, {0xAE, 0xD9, 0xBE, 0x93, 0x82, 0x23, 0x0E, 0x78}};

const char* const kSettings[] = {"UncachePages", "HeadphoneMode", "MasterVolumeMode", "MasterVolumeDefault"};

class PciBench : public fuzz::Bench<ambrel_test::PciMachine> {};

void RunScatterGather(fuzz::Input& in) {
    PciBench bench;
    if (bench.StartPci() != STATUS_SUCCESS) return;
    auto& pins = bench.pci;
    for (int n = 0; n < 32 && !in.empty(); ++n) {
        const uint8_t op = in.u8();
        const ULONG pin = in.u8() % 5;
        auto* target = pins.empty() ? nullptr : pins[pin % pins.size()].get();
        switch (op % 7) {
        case 0: {
            std::vector<uint8_t> range = in.bytes(sizeof(KSDATARANGE_AUDIO));
            range.resize(sizeof(KSDATARANGE_AUDIO));
            KSDATARANGE_AUDIO r;
            std::memcpy(&r, range.data(), sizeof r);
            std::unique_ptr<plat::portcls::WavePciPin> p;
            if (NT_SUCCESS(plat::portcls::WavePciPin::open(bench.Fdo(), "WavePci", pin, r, &p)))
                pins.push_back(std::move(p));
            break;
        }
        case 1: bench.OpenPci(pin, in.bytes(in.u8())); break;
        case 2:  // the client's data (or capture room) cut into mappings of any size
            if (target) {
                const bool room = in.u8() & 1;
                target->set_mapping_size(in.u16());
                const std::vector<uint8_t> given = in.bytes(in.u16() % 2048);
                // What the input gave, then up to 16 KB of zeros.
                std::vector<uint8_t> bytes(given.size() + (size_t)in.u8() * 64, 0);
                std::copy(given.begin(), given.end(), bytes.begin());
                if (room)
                    target->read(bytes.size());
                else
                    target->write(bytes.data(), bytes.size());
            }
            break;
        case 3:
            if (target) target->set_state((KSSTATE)(in.u8() % 4));
            plat::nt::advance_us((uint64_t)in.u16() * 8);
            break;
        case 4:
            if (target) {
                ULONG revoked = 0;
                const uint8_t a = in.u8(), b = in.u8();
                // Tags the port holds, or any value at all.
                PVOID first = (a & 0x80) ? (PVOID)(ULONG_PTR)a : target->held_tag(a % 17);
                PVOID last = (b & 0x80) ? (PVOID)(ULONG_PTR)b : target->held_tag(b % 17);
                target->revoke(first, last, &revoked);
            }
            break;
        case 5: {
            static const DEVICE_POWER_STATE kStates[] = {PowerDeviceD0, PowerDeviceD1, PowerDeviceD2, PowerDeviceD3};
            plat::portcls::set_device_power(bench.Fdo(), kStates[in.u8() % 4]);
            break;
        }
        default: {
            ULONG id = in.u8() % 40, verb = in.u8();
            std::vector<uint8_t> instance = in.bytes(in.u8() % 16);
            std::vector<uint8_t> value = in.bytes(in.u16() % 320);
            plat::portcls::property(bench.Fdo(), "WavePci", plat::portcls::Target::Node, in.u8() % 4,
                                    KSPROPSETID_Audio, id, verb, instance, &value);
            break;
        }
        }
        if (target) {
            ULONGLONG position = 0;
            target->position(&position);
        }
    }
    plat::portcls::set_device_power(bench.Fdo(), PowerDeviceD0);
    pins.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    if (size && (data[0] & 0x80)) {
        in.u8();
        RunScatterGather(in);
        return 0;
    }
    WaveBench bench;
    const uint8_t settings = in.u8();
    std::vector<uint32_t> values;
    for (int i = 0; i < 4; ++i) values.push_back(in.u32());
    if (bench.Start(ambrel_test::PlainCodec(), [&] {
            for (int i = 0; i < 4; ++i)
                if (settings & (1 << i)) bench.SetDword("Settings", kSettings[i], values[i]);
        }) != STATUS_SUCCESS)
        return 0;
    for (int n = 0; n < 24 && !in.empty(); ++n) {
        const uint8_t op = in.u8();
        const ULONG pin = in.u8() % 5;
        switch (op % 5) {
        case 0: {  // an intersection with the client's range, its size as the client claims it
            std::vector<uint8_t> range = in.bytes(sizeof(KSDATARANGE_AUDIO));
            range.resize(sizeof(KSDATARANGE_AUDIO));
            KSDATARANGE_AUDIO r;
            std::memcpy(&r, range.data(), sizeof r);
            std::unique_ptr<plat::portcls::WavePin> p;
            if (NT_SUCCESS(plat::portcls::WavePin::open(bench.Fdo(), "Wave", pin, r, &p))) bench.pins.push_back(std::move(p));
            break;
        }
        case 1: {  // a format as the client sends it
            std::unique_ptr<plat::portcls::WavePin> p;
            if (NT_SUCCESS(plat::portcls::WavePin::open_format(bench.Fdo(), "Wave", pin, in.bytes(in.u8()), &p)))
                bench.pins.push_back(std::move(p));
            break;
        }
        case 2:
            if (!bench.pins.empty()) bench.pins[pin % bench.pins.size()]->set_format(in.bytes(in.u8()));
            break;
        case 3:
            if (!bench.pins.empty()) bench.pins[pin % bench.pins.size()]->set_state((KSSTATE)(in.u8() % 4));
            plat::nt::advance_us(in.u16());
            break;
        default: {  // a property request with the client's instance and value buffers
            const uint8_t where = in.u8();
            ULONG node = in.u8(), id = in.u8() % 40, verb = in.u8();
            if (where & 4) verb <<= 8;  // basic support
            std::vector<uint8_t> instance = in.bytes(in.u8() % 16);
            std::vector<uint8_t> value = in.bytes(in.u16() % 320);
            if (where % 3 == 0)
                plat::portcls::property(bench.Fdo(), "Topology", plat::portcls::Target::Node, node, KSPROPSETID_Audio,
                                        id, verb, instance, &value);
            else if (where % 3 == 1)
                plat::portcls::property(bench.Fdo(), "Wave", plat::portcls::Target::Node, node % 4, KSPROPSETID_Audio,
                                        id, verb, instance, &value);
            else
                plat::portcls::property(bench.Fdo(), "Topology", plat::portcls::Target::Filter, 0, kPrivateSet, id, verb,
                                        instance, &value);
            break;
        }
        }
    }
    bench.pins.clear();
    return 0;
}
