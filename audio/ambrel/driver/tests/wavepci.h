// The adapter started with the scatter-gather wave miniport beside a stand-in cyclic one, and the
// port's wave PCI pins on it.
#pragma once

#include <algorithm>

#include "ambrel/driver/minwvpci.h"
#include "ambrel/driver/strmpci.h"
#include "plat/portcls_wavepci.h"
#include "standin_miniports.h"
#include "wave.h"

namespace ambrel_test {

// The adapter started with the stand-in cyclic miniport (which owns no interrupt), and the
// scatter-gather miniport installed beside it as "WavePci".
class PciMachine : public WaveMachine {
public:
    void SetUp() override {
        WaveMachine::SetUp();
        g_fakes = {};
        MiniportCreators.CreateMiniportWaveCyclic = CreateFakeWaveCyclic;
    }
    void TearDown() override {
        pci.clear();
        if (port) port->Release();
        port = nullptr;
        WaveMachine::TearDown();
    }
    NTSTATUS StartPci(sim::ambrel::CodecConfig codec = PlainCodec(), plat::portcls::Resources* resources = nullptr) {
        NTSTATUS s = Start(codec);
        if (!NT_SUCCESS(s)) return s;
        PRESOURCELIST list = plat::portcls::new_resource_list(resources ? *resources : Resources());
        s = InstallSubdevice(fdo, nullptr, list, u"WavePci", CLSID_PortWavePci, CreateMiniportWavePci,
                             GetAdapterContext(fdo)->pController, nullptr, &port);
        list->Release();
        return s;
    }
    NTSTATUS OpenPci(ULONG pin, const std::vector<uint8_t>& format) {
        std::unique_ptr<plat::portcls::WavePciPin> p;
        NTSTATUS s = plat::portcls::WavePciPin::open_format(fdo, "WavePci", pin, format, &p);
        if (p) pci.push_back(std::move(p));
        return s;
    }
    plat::portcls::WavePciPin& P(size_t n = 0) { return *pci[n]; }
    CMiniportWavePci* Miniport() {
        for (const auto& s : plat::portcls::subdevices(fdo))
            if (s.name == "WavePci") return static_cast<CMiniportWavePci*>(static_cast<PMINIPORTWAVEPCI>(s.miniport));
        return nullptr;
    }
    PciStreamStatistics& Playback() { return Ice()->PciAudioStatistics.PlaybackStatistics; }
    // Every sample the codec got, in order, is the ramp's; `from` the first expected frame.
    void ExpectRampPlayed(const std::vector<int16_t>& ramp, size_t frames, size_t from = 0) {
        const auto& dac = hub->dac_samples();
        ASSERT_GE(dac.size(), frames * 2);
        for (size_t i = 0; i < frames * 2; ++i) ASSERT_EQ(dac[i], ramp[from * 2 + i]) << "sample " << i;
    }

    PUNKNOWN port = nullptr;
    std::vector<std::unique_ptr<plat::portcls::WavePciPin>> pci;
};

}  // namespace ambrel_test
