// The wave helper both wave miniports share: what the codec and the controller can play and record
// together, the wave filter's descriptor built from that, and the data-format intersection,
// validation and programming.
#pragma once

#include "ambrel/driver/dma.h"
#include "ambrel/driver/interfaces.h"

#define WAVEPIN_WAVEOUT 0
#define WAVEPIN_WAVEIN 1
#define WAVEPIN_WAVEOUT_BRIDGE 2
#define WAVEPIN_WAVEIN_BRIDGE 3
#define WAVENODE_DAC 0
#define WAVENODE_ADC 1

inline constexpr IID IID_IWaveHelper = {0x77481FA3, 0x1EF2, 0x11D2, {0x88, 0x3A, 0x00, 0x80, 0xC7, 0x65, 0x64, 0x7D}};

#define WAVE_SAMPLE_RATES 7
#define WAVE_BIT_RESOLUTIONS 4
#define WAVE_CHANNEL_COUNTS 4
extern const USHORT WaveSampleRates[WAVE_SAMPLE_RATES];
extern const USHORT WaveBitResolutions[WAVE_BIT_RESOLUTIONS];
extern const ULONG WaveChannelCounts[WAVE_CHANNEL_COUNTS];

class IWaveHelper : public IUnknown {
public:
    virtual NTSTATUS Init(PCONTROLLER pController, PZEBDMACHANNEL* ppDmaChannels) = 0;
    virtual NTSTATUS DataRangeIntersection(ULONG PinId, PKSDATARANGE pClientRange, ULONG OutputBufferLength,
                                           PVOID pResultantFormat, PULONG pResultantFormatLength) = 0;
    virtual NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* ppDescriptor) = 0;
    virtual NTSTATUS ProgramDataFormat(ULONG PinId, PKSDATAFORMAT pFormat, PBOOL pUseSoftwareSrc,
                                       PULONG pSrcRate) = 0;
    virtual NTSTATUS ValidateDataFormat(ULONG PinId, PKSDATAFORMAT pFormat) = 0;

protected:
    ~IWaveHelper() = default;
};
typedef IWaveHelper* PWAVEHELPER;

class CWaveHelper : public IWaveHelper, public CUnknown {
public:
    DEFINE_STD_CONSTRUCTOR(CWaveHelper)
    ~CWaveHelper() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS Init(PCONTROLLER pController, PZEBDMACHANNEL* ppDmaChannels) override;
    NTSTATUS DataRangeIntersection(ULONG PinId, PKSDATARANGE pClientRange, ULONG OutputBufferLength,
                                   PVOID pResultantFormat, PULONG pResultantFormatLength) override;
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* ppDescriptor) override;
    NTSTATUS ProgramDataFormat(ULONG PinId, PKSDATAFORMAT pFormat, PBOOL pUseSoftwareSrc, PULONG pSrcRate) override;
    NTSTATUS ValidateDataFormat(ULONG PinId, PKSDATAFORMAT pFormat) override;

    // The speaker configuration in force and last requested, and the stereo speaker geometry.
    KSAUDIO_CHANNEL_CONFIG m_ChannelConfig = {};
    KSAUDIO_CHANNEL_CONFIG m_NextChannelConfig = {};
    LONG m_lSpeakerGeometry = 0;
    LONG m_lNextSpeakerGeometry = 0;
    BOOL RenderTakes(ULONG ulChannels) const;

private:
    NTSTATUS ProbeBitResolutions();
    NTSTATUS ProbeChannelCounts();
    void ReadSpeakerConfiguration();
    NTSTATUS BuildFilterDescriptor();
    NTSTATUS AllocateDataRanges();
    void FillDataRange(ULONG PinId, PKSDATARANGE_AUDIO pRange);

    NTSTATUS MatchSampleRate(ULONG PinId, ULONG MaxRate, ULONG MinRate, PULONG pRate);
    NTSTATUS MatchBitResolution(ULONG PinId, ULONG MaxBits, ULONG MinBits, PULONG pBits);
    NTSTATUS MatchChannelCount(ULONG PinId, ULONG MaxChannels, PULONG pChannels);
    NTSTATUS ProgramSampleRate(ULONG PinId, PULONG pRate, PBOOL pUseSoftwareSrc, PULONG pSrcRate);
    NTSTATUS ProgramBitResolution(ULONG PinId, PULONG pBits);
    NTSTATUS ProgramChannelCount(ULONG PinId, PULONG pChannels);
    BOOL IsRateSupported(ULONG PinId, ULONG Rate);
    PZEBDMACHANNEL DmaChannel(ULONG PinId) const;

    PCONTROLLER m_pController = nullptr;
    PZEBDMACHANNEL* m_ppDmaChannels = nullptr;
    PCODEC m_pCodec = nullptr;
    BOOL m_bPinSupported[4] = {};
    BOOL m_bRateSupported[2][WAVE_SAMPLE_RATES] = {};
    BOOL m_bBitsSupported[2][WAVE_BIT_RESOLUTIONS] = {};
    BOOL m_bChannelsSupported[2][WAVE_CHANNEL_COUNTS] = {};
    PCFILTER_DESCRIPTOR m_FilterDescriptor = {};
    PPCPIN_DESCRIPTOR m_pPinDescriptors = nullptr;
    PKSDATARANGE_AUDIO m_pRenderDataRange = nullptr;
    PKSDATARANGE* m_ppRenderDataRanges = nullptr;
    PKSDATARANGE_AUDIO m_pCaptureDataRange = nullptr;
    PKSDATARANGE* m_ppCaptureDataRanges = nullptr;
    PKSDATARANGE m_pBridgeDataRange = nullptr;
    PKSDATARANGE* m_ppBridgeDataRanges = nullptr;
    ULONG m_ulSampleRate[2] = {};
    ULONG m_ulBitResolution[2] = {};
    ULONG m_ulChannels[2] = {};
};

NTSTATUS CreateWaveHelper(PUNKNOWN* ppUnknown);

// The wave filter's node tables (the DAC's configuration, geometry and CPU resources; the ADC's CPU
// resources).
extern const PCAUTOMATION_TABLE AutomationDac;
extern const PCAUTOMATION_TABLE AutomationAdc;

// A data format the driver can read: PCM or extensible wave, with the whole wave record inside it.
// What the DAC node's handlers need of either wave miniport: the controller, whether a render
// stream is open, and the helper with its speaker configuration.
class IWaveDacView {
public:
    virtual PCONTROLLER Controller() const = 0;
    virtual bool RenderStreamOpen() const = 0;
    virtual CWaveHelper* WaveHelper() const = 0;

protected:
    ~IWaveDacView() = default;
};

bool IsUsableWaveFormat(const KSDATAFORMAT* pFormat);
