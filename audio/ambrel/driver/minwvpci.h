// The wave scatter-gather miniport: the wave filter of the other configuration, its interrupt, the
// master DMA channel both streams share, its two streaming pins and power notifications.
#pragma once

#include "ambrel/driver/ice.h"
#include "ambrel/driver/wvhlpr.h"

class CMiniportWavePciStream;

class CMiniportWavePci : public IMiniportWavePci, public IPowerNotify, public CUnknown, public IWaveDacView {
public:
    DEFINE_STD_CONSTRUCTOR(CMiniportWavePci)
    ~CMiniportWavePci() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* ppOutFilterDescriptor) override;
    NTSTATUS DataRangeIntersection(ULONG PinId, PKSDATARANGE pDataRange, PKSDATARANGE pPinDataRange,
                                   ULONG OutputBufferLength, PVOID ResultantFormat,
                                   PULONG pResultantFormatLength) override;
    NTSTATUS Init(PUNKNOWN pUnknownAdapter, PRESOURCELIST pResourceList, PPORTWAVEPCI pPort,
                  PSERVICEGROUP* ppServiceGroup) override;
    NTSTATUS NewStream(PMINIPORTWAVEPCISTREAM* ppStream, PUNKNOWN OuterUnknown, POOL_TYPE PoolType,
                       PPORTWAVEPCISTREAM pPortStream, ULONG Pin, BOOLEAN Capture, PKSDATAFORMAT pDataFormat,
                       PDMACHANNEL* ppDmaChannel, PSERVICEGROUP* ppServiceGroup) override;
    void Service() override {}  // the streams' own Service does the work
    void PowerChangeNotify(POWER_STATE NewState) override;

    static NTSTATUS WavePciIsr(PINTERRUPTSYNC InterruptSync, PVOID Context);

    PCONTROLLER Controller() const override { return pController; }
    bool RenderStreamOpen() const override { return m_Streams[WAVEPIN_WAVEOUT] != nullptr; }
    CWaveHelper* WaveHelper() const override { return static_cast<CWaveHelper*>(m_pWaveHelper); }
    CMiniportWavePciStream* Stream(ULONG Pin) const { return Pin < 2 ? m_Streams[Pin] : nullptr; }
    PDMACHANNEL DmaChannel() const { return m_pDmaChannel; }

private:
    friend class CMiniportWavePciStream;
    NTSTATUS ProcessResources(PRESOURCELIST pResourceList);
    // Acknowledges one engine's interrupt after notifying the stream on it.
    NTSTATUS ServiceEngine(ULONG ulPin);

    PPORTWAVEPCI m_pPort = nullptr;
    PCONTROLLER pController = nullptr;
    PINTERRUPTSYNC m_pInterruptSync = nullptr;
    PDMACHANNEL m_pDmaChannel = nullptr;
    PADAPTER_OBJECT m_pAdapterObject = nullptr;
    CMiniportWavePciStream* m_Streams[2] = {};
    DEVICE_POWER_STATE m_PowerState = PowerDeviceUnspecified;
    PWAVEHELPER m_pWaveHelper = nullptr;
    CIce* m_pIce = nullptr;
};

NTSTATUS CreateMiniportWavePci(PUNKNOWN* ppUnknown);
