// The wave filter: streaming and bridge pins with their data ranges, the nodes of the playback and
// capture paths and their connections, in a four-pin and a five-pin (AC-3 S/PDIF) form, and the DAC
// node's channel-configuration handler.
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/mixerprop.h"
#include "mirrow/driver/wavemini.h"

namespace {

KSDATARANGE_AUDIO PinDataRangesCapture = {
    {sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
     KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
    2, 8, 16, 48000, 48000};
KSDATARANGE_AUDIO PinDataRangesAc3 = {
    {sizeof(KSDATARANGE_AUDIO), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF,
     KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
    2, 16, 16, 48000, 48000};
KSDATARANGE PinDataRangesAnalog = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                                   KSDATAFORMAT_SPECIFIER_NONE};

const PKSDATARANGE PinDataRangePointersCapture[] = {&PinDataRangesCapture.DataRange};
const PKSDATARANGE PinDataRangePointersPlayback[] = {&PinDataRangesPlayback.DataRange};
const PKSDATARANGE PinDataRangePointersAc3[] = {&PinDataRangesAc3.DataRange};
const PKSDATARANGE PinDataRangePointersAnalog[] = {&PinDataRangesAnalog};

constexpr PCPIN_DESCRIPTOR Pin(ULONG instances, const PKSDATARANGE* range, KSPIN_DATAFLOW flow,
                               KSPIN_COMMUNICATION communication, const GUID* name) {
    return {instances, instances, 0, nullptr,
            {0, nullptr, 0, nullptr, 1, range, flow, communication, &KSCATEGORY_AUDIO, name, 0}};
}

const PCPIN_DESCRIPTOR MiniportPins[] = {
    Pin(1, PinDataRangePointersCapture, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_SINK, &KSAUDFNAME_RECORDING_CONTROL),
    Pin(0, PinDataRangePointersAnalog, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_NONE, nullptr),
    Pin(1, PinDataRangePointersPlayback, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, nullptr),
    Pin(0, PinDataRangePointersAnalog, KSPIN_DATAFLOW_OUT, KSPIN_COMMUNICATION_NONE, nullptr),
    Pin(1, PinDataRangePointersAc3, KSPIN_DATAFLOW_IN, KSPIN_COMMUNICATION_SINK, nullptr),
};

constexpr ULONG kGet = PCPROPERTY_ITEM_FLAG_GET, kSet = PCPROPERTY_ITEM_FLAG_SET,
                kBasic = PCPROPERTY_ITEM_FLAG_BASICSUPPORT;

const PCPROPERTY_ITEM PropertiesVolume[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGet | kSet | kBasic, PropertyHandler_Volume},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, PropertyHandler_CpuResources},
};
const PCPROPERTY_ITEM PropertiesSrc[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_SAMPLING_RATE, kGet | kSet, PropertyHandler_Mux},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, PropertyHandler_CpuResources},
};
const PCPROPERTY_ITEM PropertiesMute[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, kGet | kSet, PropertyHandler_Mute},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, PropertyHandler_CpuResources},
};
const PCPROPERTY_ITEM PropertiesDac[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CHANNEL_CONFIG, kSet, PropertyChannelConig},
};

constexpr PCAUTOMATION_TABLE Table(const PCPROPERTY_ITEM* items, ULONG count) {
    return {sizeof(PCPROPERTY_ITEM), count, items, 0, 0, nullptr, 0, 0, nullptr, 0};
}
const PCAUTOMATION_TABLE AutomationVolume = Table(PropertiesVolume, 2);
const PCAUTOMATION_TABLE AutomationSrc = Table(PropertiesSrc, 2);
const PCAUTOMATION_TABLE AutomationMute = Table(PropertiesMute, 2);
const PCAUTOMATION_TABLE AutomationDac = Table(PropertiesDac, 1);

const PCNODE_DESCRIPTOR MiniportNodes[] = {
    {0, &AutomationVolume, &KSNODETYPE_VOLUME, &KSAUDFNAME_WAVE_VOLUME},
    {0, nullptr, &KSNODETYPE_SUPERMIX, nullptr},
    {0, &AutomationVolume, &KSNODETYPE_VOLUME, &KSAUDFNAME_WAVE_VOLUME},
    {0, &AutomationSrc, &KSNODETYPE_SRC, nullptr},
    {0, &AutomationMute, &KSNODETYPE_MUTE, &KSAUDFNAME_WAVE_MUTE},
    {0, nullptr, &KSNODETYPE_SUM, &KSAUDFNAME_WAVE_OUT_MIX},
    {0, &AutomationDac, &KSNODETYPE_DAC, nullptr},
    {0, &AutomationSrc, &KSNODETYPE_SRC, nullptr},
    {0, &AutomationVolume, &KSNODETYPE_VOLUME, &KSAUDFNAME_WAVE_IN_VOLUME},
    {0, &AutomationMute, &KSNODETYPE_MUTE, &KSAUDFNAME_WAVE_MUTE},
    {0, nullptr, &KSNODETYPE_SUPERMIX, nullptr},
};

constexpr ULONG kFilter = PCFILTER_NODE;
const PCCONNECTION_DESCRIPTOR MiniportConnections[] = {
    {kFilter, 2, 0, 1}, {0, 0, 1, 1}, {1, 0, 2, 1}, {2, 0, 3, 1},       {3, 0, 4, 1},
    {4, 0, 5, 1},       {5, 0, 6, 1}, {6, 0, kFilter, 3}, {kFilter, 1, 7, 1}, {7, 0, 8, 1},
    {8, 0, 9, 1},       {9, 0, kFilter, 0}, {kFilter, 4, 10, 1}, {10, 0, kFilter, 3},
};

constexpr PCFILTER_DESCRIPTOR Filter(ULONG pins, ULONG connections) {
    return {0, nullptr, sizeof(PCPIN_DESCRIPTOR), pins, MiniportPins, sizeof(PCNODE_DESCRIPTOR),
            sizeof(MiniportNodes) / sizeof(MiniportNodes[0]), MiniportNodes, connections, MiniportConnections, 0,
            nullptr};
}

}  // namespace

KSDATARANGE_AUDIO PinDataRangesPlayback = {
    {sizeof(KSDATARANGE_AUDIO), 0, 12, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_PCM,
     KSDATAFORMAT_SPECIFIER_WAVEFORMATEX},
    6, 8, 16, 48000, 48000};
PCFILTER_DESCRIPTOR MiniportFilterDescriptor = Filter(4, 12);
PCFILTER_DESCRIPTOR MiniportFilterDescriptorAc3 = Filter(5, 14);

NTSTATUS PropertyChannelConig(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    if (!(PropertyRequest->Verb & KSPROPERTY_TYPE_SET) || !PropertyRequest->Value ||
        PropertyRequest->ValueSize < sizeof(LONG))
        return STATUS_INVALID_PARAMETER;
    const LONG positions = static_cast<PKSAUDIO_CHANNEL_CONFIG>(PropertyRequest->Value)->ActiveSpeakerPositions;
    if (positions == KSAUDIO_SPEAKER_STEREO) return STATUS_SUCCESS;
    if (positions == KSAUDIO_SPEAKER_QUAD && gwFourSPK >= 4) return STATUS_SUCCESS;
    if (positions == KSAUDIO_SPEAKER_5POINT1 && gwFourSPK == 6) return STATUS_SUCCESS;
    return STATUS_INVALID_PARAMETER;
}
