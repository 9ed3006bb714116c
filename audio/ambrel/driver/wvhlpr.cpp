// The wave helper: the capability probe at Init and the wave filter's descriptor.
#include "ambrel/driver/wvhlpr.h"

#include "ambrel/driver/ambrel.h"
#include "ambrel/driver/codec.h"
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"

static const char STR_MODULENAME[] = "ZEB wvhlpr: ";
static const char STR_FILENAME[] = "wvhlpr";

const USHORT WaveSampleRates[WAVE_SAMPLE_RATES] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
const USHORT WaveBitResolutions[WAVE_BIT_RESOLUTIONS] = {8, 16, 18, 20};
const ULONG WaveChannelCounts[WAVE_CHANNEL_COUNTS] = {1, 2, 4, 6};

namespace {

const ULONG kTag = MakePoolTag("Wdm ");
constexpr int kRate48000 = 6, kRate44100 = 5;
constexpr int kBits8 = 0, kBits16 = 1, kBits18 = 2, kBits20 = 3;
constexpr int kMono = 0, kStereo = 1, kQuad = 2, kSixChannels = 3;
// Reset register: DAC resolution bits 6 (18) and 7 (20), ADC bits 8 (18) and 9 (20).
constexpr USHORT kDac18 = 0x0040, kDac20 = 0x0080, kAdc18 = 0x0100, kAdc20 = 0x0200;

const PCPIN_DESCRIPTOR PinTemplate[4] = {
    {1, 1, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, nullptr, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, &KSCATEGORY_AUDIO, nullptr, 0}},
    {1, 1, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, nullptr, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &PINNAME_CAPTURE,
      &KSAUDFNAME_RECORDING_CONTROL, 0}},
    {0, 0, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, nullptr, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr, 0}},
    {0, 0, 0, nullptr,
     {0, nullptr, 0, nullptr, 1, nullptr, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, &KSCATEGORY_AUDIO, nullptr, 0}},
};

inline constexpr GUID WaveDacName = {0x0A8C1AB9, 0x42B0, 0x11D2, {0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
inline constexpr GUID WaveAdcName = {0x0A8C1ABA, 0x42B0, 0x11D2, {0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};

const PCNODE_DESCRIPTOR WaveNodes[2] = {
    {0, &AutomationDac, &KSNODETYPE_DAC, &WaveDacName},
    {0, &AutomationAdc, &KSNODETYPE_ADC, &WaveAdcName},
};

const PCCONNECTION_DESCRIPTOR WaveConnections[4] = {
    {PCFILTER_NODE, WAVEPIN_WAVEOUT, WAVENODE_DAC, 1},
    {WAVENODE_DAC, 0, PCFILTER_NODE, WAVEPIN_WAVEOUT_BRIDGE},
    {PCFILTER_NODE, WAVEPIN_WAVEIN_BRIDGE, WAVENODE_ADC, 1},
    {WAVENODE_ADC, 0, PCFILTER_NODE, WAVEPIN_WAVEIN},
};

KSDATARANGE_AUDIO PcmRange(ULONG MaximumChannels) {
    KSDATARANGE_AUDIO r = {};
    r.DataRange.FormatSize = sizeof(KSDATARANGE_AUDIO);
    r.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    r.DataRange.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    r.DataRange.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    r.MaximumChannels = MaximumChannels;
    r.MinimumBitsPerSample = r.MaximumBitsPerSample = 16;
    r.MinimumSampleFrequency = 8000;
    r.MaximumSampleFrequency = 48000;
    return r;
}

template <class T>
T* Allocate(ULONG count = 1) {
    auto* p = static_cast<T*>(ExAllocatePoolWithTag(PagedPool, sizeof(T) * count, kTag));
    if (p) RtlZeroMemory(p, sizeof(T) * count);
    return p;
}

template <class T>
void Free(T*& p) {
    if (p) ExFreePoolWithTag(p, kTag);
    p = nullptr;
}

}  // namespace

NTSTATUS CreateWaveHelper(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    return CreateObject<CWaveHelper, PWAVEHELPER>(ppUnknown);
}

NTSTATUS CWaveHelper::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IWaveHelper)) {
        *ppObject = static_cast<PWAVEHELPER>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *ppObject = nullptr;
    return STATUS_INVALID_PARAMETER;
}

CWaveHelper::~CWaveHelper() {
    PAGED_CODE();
    DOUT(DBG_INIT, ("Cleaning up the wave helper."));
    if (m_pCodec) m_pCodec->Release();
    m_pCodec = nullptr;
    Free(m_pPinDescriptors);
    Free(m_pRenderDataRange);
    Free(m_ppRenderDataRanges);
    Free(m_pCaptureDataRange);
    Free(m_ppCaptureDataRanges);
    Free(m_pBridgeDataRange);
    Free(m_ppBridgeDataRanges);
}

NTSTATUS CWaveHelper::Init(PCONTROLLER pController, PZEBDMACHANNEL* ppDmaChannels) {
    PAGED_CODE();
    m_pController = pController;
    m_ppDmaChannels = ppDmaChannels;
    m_pCodec = nullptr;
    NTSTATUS ntStatus = m_pController->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&m_pCodec));
    if (!NT_SUCCESS(ntStatus)) {
        m_pCodec = nullptr;
        DERR("Couldn't get the codec interface!");
        return ntStatus;
    }
    for (BOOL& b : m_bPinSupported) b = TRUE;

    // Render goes through the DAC and capture through the ADC; the DAC check is the one that allows
    // only 48 kHz while the digital output is on.
    for (int i = 0; i < WAVE_SAMPLE_RATES; ++i) {
        m_bRateSupported[WAVEPIN_WAVEOUT][i] = m_pCodec->IsDacRateSupported(WaveSampleRates[i]);
        m_bRateSupported[WAVEPIN_WAVEIN][i] = m_pCodec->IsAdcRateSupported(WaveSampleRates[i]);
    }
    m_bRateSupported[WAVEPIN_WAVEOUT][kRate48000] = m_bRateSupported[WAVEPIN_WAVEIN][kRate48000] = TRUE;
    if (m_pController->IsFeatureEnabled(FEATURE_SOFTWARE_SRC))
        m_bRateSupported[WAVEPIN_WAVEOUT][kRate44100] = m_bRateSupported[WAVEPIN_WAVEIN][kRate44100] = TRUE;

    ntStatus = ProbeBitResolutions();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine the supported bit resolution!");
        return ntStatus;
    }
    ntStatus = ProbeChannelCounts();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine the number of channels supported!");
        return ntStatus;
    }
    ntStatus = BuildFilterDescriptor();
    if (!NT_SUCCESS(ntStatus)) return ntStatus;

    for (int pin = 0; pin < 2; ++pin) {
        m_ulSampleRate[pin] = 48000;
        m_ulBitResolution[pin] = 16;
        m_ulChannels[pin] = 2;
    }
    ReadSpeakerConfiguration();
    return STATUS_SUCCESS;
}

NTSTATUS CWaveHelper::ProbeBitResolutions() {
    USHORT wReset = 0;
    NTSTATUS ntStatus = m_pCodec->ReadCodecShadowed(AC97REG_RESET, &wReset);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine codec bit support!");
        return ntStatus;
    }
    BOOL codec[2][WAVE_BIT_RESOLUTIONS] = {};
    codec[WAVEPIN_WAVEOUT][kBits16] = codec[WAVEPIN_WAVEIN][kBits16] = TRUE;
    codec[WAVEPIN_WAVEOUT][kBits18] = (wReset & (kDac18 | kDac20)) != 0;
    codec[WAVEPIN_WAVEOUT][kBits20] = (wReset & kDac20) != 0;
    codec[WAVEPIN_WAVEIN][kBits18] = (wReset & (kAdc18 | kAdc20)) != 0;
    codec[WAVEPIN_WAVEIN][kBits20] = (wReset & kAdc20) != 0;
    DOUT(DBG_INIT, ("ZEB supports 16-bit resolution."));
    DOUT(DBG_INIT, ("Maximum resolution will be lowest resolution."));
    // The controller carries 16-bit samples only.
    for (int pin = 0; pin < 2; ++pin)
        for (int i = 0; i < WAVE_BIT_RESOLUTIONS; ++i) m_bBitsSupported[pin][i] = codec[pin][i] && i == kBits16;
    if (bWin98GDetected) {
        DOUT(DBG_INIT, ("Adding 8-bit support for Win98G capture and"));
        DOUT(DBG_INIT, ("capture to 16-bit."));
        m_bBitsSupported[WAVEPIN_WAVEIN][kBits8] = TRUE;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CWaveHelper::ProbeChannelCounts() {
    BOOL codec[2][WAVE_CHANNEL_COUNTS] = {};
    BOOL ctrlr[2][WAVE_CHANNEL_COUNTS] = {};
    codec[WAVEPIN_WAVEOUT][kStereo] = codec[WAVEPIN_WAVEIN][kStereo] = TRUE;
    ctrlr[WAVEPIN_WAVEOUT][kStereo] = ctrlr[WAVEPIN_WAVEIN][kStereo] = TRUE;
    DOUT(DBG_INIT, ("Codec supports stereo."));
    DOUT(DBG_INIT, ("ZEB supports stereo."));

    USHORT wExtId = 0;
    NTSTATUS ntStatus = m_pCodec->ReadCodecShadowed(AC97REG_EXT_AUDIO_ID, &wExtId);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine channel support for codec!");
        return ntStatus;
    }
    PCODEC_DESCRIPTION pDesc = m_pCodec->GetCodecDescription();
    if (pDesc->Feature[FEATURE_SURROUND]) {
        DOUT(DBG_PRINT, ("Codec supports surround."));
        codec[WAVEPIN_WAVEOUT][kQuad] = TRUE;
        if (pDesc->Feature[FEATURE_CENTER_LFE]) {
            DOUT(DBG_PRINT, ("Codec supports center and LFE."));
            codec[WAVEPIN_WAVEOUT][kSixChannels] = TRUE;
        }
    }
    ULONG ulStatus = 0;
    ntStatus = m_pController->ReadBMCtrl(GLOB_STA, &ulStatus);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine number of channels supported by the controller!");
        return ntStatus;
    }
    if (ulStatus & GLOB_CNT_PCM4) {
        DOUT(DBG_INIT, ("ZEB supports surround."));
        ctrlr[WAVEPIN_WAVEOUT][kQuad] = TRUE;
    }
    if ((ulStatus & GLOB_CNT_PCM6) && bUseWaveCyclic) {
        DOUT(DBG_INIT, ("ZEB supports center and LFE."));
        ctrlr[WAVEPIN_WAVEOUT][kSixChannels] = TRUE;
    }
    DOUT(DBG_INIT, ("Channels must be supported on both ZEB and codec."));
    for (int pin = 0; pin < 2; ++pin)
        for (int i = 0; i < WAVE_CHANNEL_COUNTS; ++i) m_bChannelsSupported[pin][i] = codec[pin][i] && ctrlr[pin][i];
    if (bWin98GDetected) {
        DOUT(DBG_INIT, ("Adding mono channel support for Win98G capture."));
        DOUT(DBG_INIT, ("Limit channels supported by Win98G here!"));
        m_bChannelsSupported[WAVEPIN_WAVEIN][kMono] = TRUE;
    }
    return STATUS_SUCCESS;
}

BOOL CWaveHelper::RenderTakes(ULONG ulChannels) const {
    for (int i = 0; i < WAVE_CHANNEL_COUNTS; ++i)
        if (WaveChannelCounts[i] == ulChannels) return m_bChannelsSupported[WAVEPIN_WAVEOUT][i];
    return FALSE;
}

// The value holds the speaker-position mask, the form the channel-configuration property stores.
void CWaveHelper::ReadSpeakerConfiguration() {
    ULONG ulConfig = 0;
    ULONG ulSize = sizeof(ulConfig);
    LONG lConfig = KSAUDIO_SPEAKER_5POINT1;
    if (!NT_SUCCESS(m_pController->ReadDriverSubKey(u"Settings", u"Speaker Configuration", &ulSize, &ulConfig)) ||
        ulSize != sizeof(ulConfig)) {
        DOUT(DBG_SPKR_CONFIG, ("Using maximum speaker configuration."));
    } else if (ulConfig == KSAUDIO_SPEAKER_STEREO) {
        DOUT(DBG_SPKR_CONFIG, ("Last speaker configuration is stereo."));
        lConfig = KSAUDIO_SPEAKER_STEREO;
    } else if (ulConfig == KSAUDIO_SPEAKER_QUAD) {
        DOUT(DBG_SPKR_CONFIG, ("Last speaker configuration is quadraphonic."));
        lConfig = KSAUDIO_SPEAKER_QUAD;
    } else if (ulConfig == KSAUDIO_SPEAKER_5POINT1) {
        DOUT(DBG_SPKR_CONFIG, ("Last speaker configuration is 5.1."));
    } else {
        DOUT(DBG_SPKR_CONFIG, ("Invalid speaker configuration is selected!"));
        DOUT(DBG_SPKR_CONFIG, ("Using maximum speaker configuration."));
    }
    m_ChannelConfig.ActiveSpeakerPositions = m_NextChannelConfig.ActiveSpeakerPositions = lConfig;
    m_lSpeakerGeometry = m_lNextSpeakerGeometry = KSAUDIO_STEREO_SPEAKER_GEOMETRY_WIDE;
}

NTSTATUS CWaveHelper::BuildFilterDescriptor() {
    m_pPinDescriptors = Allocate<PCPIN_DESCRIPTOR>(4);
    if (!m_pPinDescriptors) {
        DERR("Failed to allocate the pin descriptor!");
        DERR("Failed to build pin descriptors!");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlCopyMemory(m_pPinDescriptors, PinTemplate, sizeof(PinTemplate));
    NTSTATUS ntStatus = AllocateDataRanges();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to allocate pin data ranges!");
        DERR("Failed to build pin descriptors!");
        return ntStatus;
    }
    m_pPinDescriptors[WAVEPIN_WAVEOUT].KsPinDescriptor.DataRanges = m_ppRenderDataRanges;
    m_pPinDescriptors[WAVEPIN_WAVEIN].KsPinDescriptor.DataRanges = m_ppCaptureDataRanges;
    m_pPinDescriptors[WAVEPIN_WAVEOUT_BRIDGE].KsPinDescriptor.DataRanges = m_ppBridgeDataRanges;
    m_pPinDescriptors[WAVEPIN_WAVEIN_BRIDGE].KsPinDescriptor.DataRanges = m_ppBridgeDataRanges;
    for (int pin = 0; pin < 4; ++pin) m_pPinDescriptors[pin].KsPinDescriptor.DataRangesCount = 1;
    if (m_bPinSupported[WAVEPIN_WAVEOUT]) FillDataRange(WAVEPIN_WAVEOUT, m_pRenderDataRange);
    if (m_bPinSupported[WAVEPIN_WAVEIN]) FillDataRange(WAVEPIN_WAVEIN, m_pCaptureDataRange);

    m_FilterDescriptor.Version = 0;
    m_FilterDescriptor.AutomationTable = nullptr;
    m_FilterDescriptor.PinSize = sizeof(PCPIN_DESCRIPTOR);
    m_FilterDescriptor.PinCount = 4;
    m_FilterDescriptor.Pins = m_pPinDescriptors;
    m_FilterDescriptor.NodeSize = sizeof(PCNODE_DESCRIPTOR);
    m_FilterDescriptor.NodeCount = 2;
    m_FilterDescriptor.Nodes = WaveNodes;
    m_FilterDescriptor.ConnectionCount = 4;
    m_FilterDescriptor.Connections = WaveConnections;
    m_FilterDescriptor.CategoryCount = 0;
    m_FilterDescriptor.Categories = nullptr;
    return STATUS_SUCCESS;
}

// A data range and its one-entry pointer table; each failed allocation reports its own message.
template <class Range>
static NTSTATUS AllocateRange(Range** ppRange, PKSDATARANGE** pppTable, const Range& value, const char* pRangeMessage,
                              const char* pTableMessage) {
    if (!(*ppRange = Allocate<Range>())) {
        DERR(pRangeMessage);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    **ppRange = value;
    if (!(*pppTable = Allocate<PKSDATARANGE>())) {
        DERR(pTableMessage);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    (*pppTable)[0] = reinterpret_cast<PKSDATARANGE>(*ppRange);
    return STATUS_SUCCESS;
}

NTSTATUS CWaveHelper::AllocateDataRanges() {
    KSDATARANGE bridge = {};
    bridge.FormatSize = sizeof(KSDATARANGE);
    bridge.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    bridge.SubFormat = KSDATAFORMAT_SUBTYPE_ANALOG;
    bridge.Specifier = KSDATAFORMAT_SPECIFIER_NONE;
    NTSTATUS ntStatus;
    if (!NT_SUCCESS(ntStatus = AllocateRange(&m_pRenderDataRange, &m_ppRenderDataRanges, PcmRange(6),
                                             "Failed to allocate the PCM out data range!",
                                             "Failed to allocate the pointer to the PCM out data range!")) ||
        !NT_SUCCESS(ntStatus = AllocateRange(&m_pCaptureDataRange, &m_ppCaptureDataRanges, PcmRange(2),
                                             "Failed to allocate the PCM in data range!",
                                             "Failed to allocate the pointer to the PCM in data range!")) ||
        !NT_SUCCESS(ntStatus = AllocateRange(&m_pBridgeDataRange, &m_ppBridgeDataRanges, bridge,
                                             "Failed to allocate the analog data range!",
                                             "Failed to allocate the pointer to the analog data range!")))
        return ntStatus;
    return STATUS_SUCCESS;
}

void CWaveHelper::FillDataRange(ULONG PinId, PKSDATARANGE_AUDIO pRange) {
    for (int i = 0; i < WAVE_SAMPLE_RATES; ++i)
        if (m_bRateSupported[PinId][i] && WaveSampleRates[i] >= 8000) {
            pRange->MinimumSampleFrequency = WaveSampleRates[i];
            break;
        }
    for (int i = 0; i < WAVE_BIT_RESOLUTIONS; ++i) {
        if (!m_bBitsSupported[PinId][i]) continue;
        if (WaveBitResolutions[i] < pRange->MinimumBitsPerSample) pRange->MinimumBitsPerSample = WaveBitResolutions[i];
        if (WaveBitResolutions[i] > pRange->MaximumBitsPerSample) pRange->MaximumBitsPerSample = WaveBitResolutions[i];
    }
    for (int i = 0; i < WAVE_CHANNEL_COUNTS; ++i)
        if (m_bChannelsSupported[PinId][i] && WaveChannelCounts[i] > pRange->MaximumChannels)
            pRange->MaximumChannels = WaveChannelCounts[i];
}

NTSTATUS CWaveHelper::GetDescription(PPCFILTER_DESCRIPTOR* ppDescriptor) {
    PAGED_CODE();
    *ppDescriptor = &m_FilterDescriptor;
    return STATUS_SUCCESS;
}

bool IsUsableWaveFormat(const KSDATAFORMAT* pFormat) {
    if (pFormat->FormatSize < sizeof(KSDATAFORMAT) + sizeof(WAVEFORMATEX)) return false;
    const auto* pWave = reinterpret_cast<const WAVEFORMATEX*>(pFormat + 1);
    if (pWave->wFormatTag == WAVE_FORMAT_PCM) return true;
    return pWave->wFormatTag == WAVE_FORMAT_EXTENSIBLE && pFormat->FormatSize >= sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE);
}
