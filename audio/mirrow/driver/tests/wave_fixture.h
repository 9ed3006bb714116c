// A started accelerator with its wave filter, and the client's side of it: pins opened through the
// port class, the virtual clock run in steps of the service period, and the rings read back.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "fixture.h"
#include "mirrow/driver/wavemini.h"
#include "mirrow/driver/wavestrm.h"
#include "plat/portcls_wavepci.h"
#include "plat/portcls_streaming.h"

namespace mirrow_test {

class WaveMachine : public Machine {
protected:
    void TearDown() override {
        pins.clear();
        Machine::TearDown();
    }
    // Pins close before the device goes.
    void Again(sim::mirrow::Accelerator::Options o) {
        pins.clear();
        Machine::Again(o);
    }
    // Starts the device with that many speakers (registry "SPK") and the S/PDIF pin when asked.
    void StartWith(USHORT speakers, bool spdif = false) {
        plat::nt::registry_set(kParametersKey, "SPK", REG_BINARY, {(uint8_t)speakers, 0});
        if (spdif) plat::nt::registry_set(kParametersKey, "SPDIFOUT", REG_BINARY, {1});
        ASSERT_EQ(Start(), STATUS_SUCCESS);
    }
    CUmo740Wave* Wave() {
        for (const auto& s : plat::portcls::subdevices(fdo))
            if (s.name == "Wave") return static_cast<CUmo740Wave*>(static_cast<IMiniportWavePci*>(s.miniport));
        return nullptr;
    }
    static std::vector<uint8_t> Format(ULONG rate, USHORT channels, USHORT bits, ULONG mask = 0,
                                       const GUID& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX) {
        std::vector<uint8_t> f;
        if (mask) {
            f.resize(sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE));
            auto* x = reinterpret_cast<KSDATAFORMAT_WAVEFORMATEXTENSIBLE*>(f.data());
            x->WaveFormatExt.Format = {WAVE_FORMAT_EXTENSIBLE, channels, rate, rate * channels * bits / 8,
                                       (WORD)(channels * bits / 8), bits, 22};
            x->WaveFormatExt.Samples.wValidBitsPerSample = bits;
            x->WaveFormatExt.dwChannelMask = mask;
            x->WaveFormatExt.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
            x->DataFormat.FormatSize = (ULONG)f.size();
            x->DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
            x->DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
        } else {
            f = plat::portcls::pcm_format(rate, channels, bits);
        }
        reinterpret_cast<KSDATAFORMAT*>(f.data())->Specifier = specifier;
        return f;
    }
    plat::portcls::WavePciPin* Open(ULONG pin, const std::vector<uint8_t>& format, NTSTATUS* status = nullptr) {
        std::unique_ptr<plat::portcls::WavePciPin> p;
        NTSTATUS s = plat::portcls::WavePciPin::open_format(fdo, "Wave", pin, format, &p);
        if (status) *status = s;
        if (!NT_SUCCESS(s)) return nullptr;
        pins.push_back(std::move(p));
        return pins.back().get();
    }
    void Close(plat::portcls::WavePciPin* pin) {
        std::erase_if(pins, [&](const auto& p) { return p.get() == pin; });
    }
    CUmo740WaveStream* StreamOf(plat::portcls::WavePciPin* pin) {
        return static_cast<CUmo740WaveStream*>(pin->stream());
    }
    // Runs the clock; the service timer's interrupts serve the streams on the way.
    void Run(double seconds) { plat::nt::advance_us((uint64_t)(seconds * 1e6)); }
    uint32_t Bank(unsigned channel, unsigned reg) { return chip->peek(0x800 + 32 * channel + (reg - 0xE0)); }

    std::vector<std::unique_ptr<plat::portcls::WavePciPin>> pins;
};

// Interleaved 16-bit frames whose every sample names its frame and channel.
inline std::vector<uint8_t> Pattern(size_t frames, unsigned channels) {
    std::vector<uint8_t> out(frames * channels * 2);
    for (size_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c) {
            auto v = (uint16_t)((i * 7 + c * 0x1111 + 1) & 0xFFFF);
            std::memcpy(&out[(i * channels + c) * 2], &v, 2);
        }
    return out;
}

}  // namespace mirrow_test
