// The wave cyclic miniport: the wave filter of the installed configuration, its DMA channels, its
// interrupt service routine and its two streaming pins.
#pragma once

#include "ambrel/driver/ice.h"
#include "ambrel/driver/wvhlpr.h"

class CMiniportWaveCyclicStream;

class CMiniportWaveCyclic : public IMiniportWaveCyclic, public IPowerNotify, public CUnknown, public IWaveDacView {
public:
    DEFINE_STD_CONSTRUCTOR(CMiniportWaveCyclic)
    ~CMiniportWaveCyclic() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* ppOutFilterDescriptor) override;
    NTSTATUS DataRangeIntersection(ULONG PinId, PKSDATARANGE pDataRange, PKSDATARANGE pPinDataRange,
                                   ULONG OutputBufferLength, PVOID ResultantFormat,
                                   PULONG pResultantFormatLength) override;
    NTSTATUS Init(PUNKNOWN pUnknown, PRESOURCELIST pResourceList, PPORTWAVECYCLIC pPort) override;
    NTSTATUS NewStream(PMINIPORTWAVECYCLICSTREAM* ppStream, PUNKNOWN OuterUnknown, POOL_TYPE PoolType, ULONG Pin,
                       BOOLEAN Capture, PKSDATAFORMAT pDataFormat, PDMACHANNEL* ppDmaChannel,
                       PSERVICEGROUP* ppServiceGroup) override;
    void PowerChangeNotify(POWER_STATE NewState) override;

    static NTSTATUS WaveCyclicIsr(PINTERRUPTSYNC InterruptSync, PVOID Context);

    // What the DAC node's handlers need: the controller, the render stream's presence and the helper.
    PCONTROLLER Controller() const override { return pController; }
    bool RenderStreamOpen() const override { return m_Streams[WAVEPIN_WAVEOUT] != nullptr; }
    CWaveHelper* WaveHelper() const override { return static_cast<CWaveHelper*>(m_pWaveHelper); }

private:
    friend class CMiniportWaveCyclicStream;
    NTSTATUS ProcessResources(PRESOURCELIST pResourceList);
    NTSTATUS SetupDmaChannels();
    // Acknowledges one engine's interrupt; true when the stream on it must be updated.
    NTSTATUS ServiceEngine(ULONG ulPin, bool* pbUpdate);

    PPORTWAVECYCLIC m_pPort = nullptr;
    PCONTROLLER pController = nullptr;
    PINTERRUPTSYNC m_pInterruptSync = nullptr;
    CMiniportWaveCyclicStream* m_Streams[2] = {};
    PZEBDMACHANNEL m_BdlDmaChannel[2] = {};
    PZEBDMACHANNEL m_DmaChannel[2] = {};
    PDMACHANNEL m_SwDmaChannel[2] = {};
    DEVICE_POWER_STATE m_PowerState = PowerDeviceUnspecified;
    PWAVEHELPER m_pWaveHelper = nullptr;
    CIce* m_pIce = nullptr;
};

NTSTATUS CreateMiniportWaveCyclic(PUNKNOWN* ppUnknown);
