// An adapter started with its own miniports on a codec with variable rates and no digital output,
// and the formats and ranges a client hands the wave filter.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>

#include "ambrel/driver/minmxr.h"
#include "ambrel/driver/minwvcyc.h"
#include "fixture.h"
#include "plat/portcls_streaming.h"

namespace ambrel_test {

inline KSDATARANGE_AUDIO Range(ULONG min_rate, ULONG max_rate, ULONG channels, ULONG min_bits = 16,
                               ULONG max_bits = 16) {
    return plat::portcls::pcm_range(min_rate, max_rate, channels, min_bits, max_bits);
}
inline std::vector<uint8_t> PcmFormat(ULONG rate, USHORT channels, USHORT bits = 16, USHORT tag = WAVE_FORMAT_PCM) {
    return plat::portcls::pcm_format(rate, channels, bits, tag);
}

inline sim::ambrel::CodecConfig PlainCodec() {
    auto c = sim::ambrel::generic_codec();
    c.ext_audio_id = 0x0001;  // variable rate, no digital output
    return c;
}

class WaveMachine : public Machine {
public:
    sim::ambrel::Controller& Hub() { return *hub; }
    PDEVICE_OBJECT Fdo() { return fdo; }

protected:
    void SetUp() override {
        Machine::SetUp();
        MiniportCreators = {CreateMiniportTopology, CreateMiniportWaveCyclic, nullptr};
    }
    void TearDown() override {
        pins.clear();
        if (driver) plat::portcls::unload_driver(driver);
        driver = nullptr;
        EXPECT_EQ(plat::portcls::live_ports(), 0u);
        EXPECT_EQ(plat::nt::pool_leak_report(), "");
        Machine::TearDown();
    }
    // `settings` runs once the driver key exists, before the start reads it.
    NTSTATUS Start(sim::ambrel::CodecConfig codec = PlainCodec(), std::function<void()> settings = nullptr) {
        hub->attach(0, codec);
        AddDevice();
        if (settings) settings();
        return plat::portcls::start_device(fdo, Resources());
    }
    NTSTATUS Open(ULONG pin, const KSDATARANGE_AUDIO& range) {
        std::unique_ptr<plat::portcls::WavePin> p;
        NTSTATUS s = plat::portcls::WavePin::open(fdo, "Wave", pin, range, &p);
        if (p) pins.push_back(std::move(p));
        return s;
    }

public:
    NTSTATUS OpenFormat(ULONG pin, const std::vector<uint8_t>& format) {
        std::unique_ptr<plat::portcls::WavePin> p;
        NTSTATUS s = plat::portcls::WavePin::open_format(fdo, "Wave", pin, format, &p);
        if (p) pins.push_back(std::move(p));
        return s;
    }

protected:
    plat::portcls::WavePin& Pin() { return *pins.back(); }
    uint16_t CodecReg(unsigned index) { return hub->codec(0)->peek(index); }
    void RunFor(uint64_t ms) { plat::nt::advance_us(ms * 1000); }
    CIce* Ice() { return GetAdapterContext(fdo)->pIce; }

    std::vector<std::unique_ptr<plat::portcls::WavePin>> pins;
};

// A stereo ramp that never repeats within the test, so a gap or a repeated block shows.
inline std::vector<int16_t> Ramp(size_t frames, int seed = 0) {
    std::vector<int16_t> s(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        s[2 * i] = (int16_t)(i * 7 + seed);
        s[2 * i + 1] = (int16_t)~(i * 7 + seed);
    }
    return s;
}

}  // namespace ambrel_test
