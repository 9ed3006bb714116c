// Node properties of the wave filter: the DAC's channel configuration and stereo speaker geometry,
// and the CPU resources both converters answer.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minwvcyc.h"
#include "ambrel/driver/minwvpci.h"
#include "ambrel/driver/prophnd.h"

// Lets clients read and change the DAC's speaker setup through whichever wave miniport is
// installed, reached by way of IWaveDacView. The wave helper keeps a current and a next value for
// both settings: a set always records the next one, but the current one changes only while no
// render stream is open. With a stream open the set returns STATUS_INVALID_DEVICE_STATE although
// the value has been kept for later. The automation tables at the end connect the handlers to the
// DAC and ADC nodes.
static const char STR_MODULENAME[] = "ZEB prophnd: ";

namespace {

// The major target is whichever wave miniport the start-up installed; the port keeps it alive.
IWaveDacView* WaveOf(PPCPROPERTY_REQUEST r) {
    PMINIPORTWAVECYCLIC pCyclic = nullptr;
    if (NT_SUCCESS(r->MajorTarget->QueryInterface(IID_IMiniportWaveCyclic, reinterpret_cast<PVOID*>(&pCyclic)))) {
        pCyclic->Release();
        return static_cast<CMiniportWaveCyclic*>(pCyclic);
    }
    PMINIPORTWAVEPCI pPci = nullptr;
    if (NT_SUCCESS(r->MajorTarget->QueryInterface(IID_IMiniportWavePci, reinterpret_cast<PVOID*>(&pPci)))) {
        // The pointer is cast to the concrete class because the view is a separate base of it, not
        // part of the port's interface.
        pPci->Release();
        return static_cast<CMiniportWavePci*>(pPci);
    }
    return nullptr;
}

// The checks both DAC properties share.
NTSTATUS CheckDacRequest(PPCPROPERTY_REQUEST r, ULONG id, const char* pIdLine1, const char* pIdLine2) {
    if (r->PropertyItem->Id != id) {
        DOUT(DBG_PROP_HNDLR, ("%s", pIdLine1));
        DOUT(DBG_PROP_HNDLR, ("%s", pIdLine2));
        return STATUS_INVALID_PARAMETER;
    }
    // CheckValueSize guarantees 4 bytes, which is enough for both settings, as a channel
    // configuration holds a single LONG.
    NTSTATUS ntStatus = CheckGetSetVerb(r);
    if (!NT_SUCCESS(ntStatus) || !NT_SUCCESS(ntStatus = CheckValueSize(r))) return ntStatus;
    // The request's node is compared directly, without the mapping to mixer nodes that the
    // topology handlers need.
    if (r->Node != WAVENODE_DAC) {
        DOUT(DBG_PROP_HNDLR, ("This property is only supported by the DAC node!"));
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

// The largest configuration the playback side takes for an unknown or too wide request.
LONG AdjustedConfig(const CWaveHelper* h, LONG lRequested) {
    // Stereo and mono pass without asking the helper. A 5.1 request has no case of its own and
    // takes the default: it stays 5.1 if six channels can be rendered, drops to quad with four,
    // and to stereo otherwise.
    switch (lRequested) {
    case KSAUDIO_SPEAKER_STEREO:
    case KSAUDIO_SPEAKER_MONO: return lRequested;
    case KSAUDIO_SPEAKER_QUAD: return h->RenderTakes(4) ? KSAUDIO_SPEAKER_QUAD : KSAUDIO_SPEAKER_STEREO;
    default:
        if (h->RenderTakes(6)) return KSAUDIO_SPEAKER_5POINT1;
        return h->RenderTakes(4) ? KSAUDIO_SPEAKER_QUAD : KSAUDIO_SPEAKER_STEREO;
    }
}

NTSTATUS PropertyHandler_DacChannelConfig(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    NTSTATUS ntStatus = CheckDacRequest(r, KSPROPERTY_AUDIO_CHANNEL_CONFIG, "Only KSPROPERTY_AUDIO_CHANNEL_CONFIG ID",
                                        "supported!");
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    IWaveDacView* w = WaveOf(r);
    if (!w) return STATUS_INVALID_DEVICE_REQUEST;
    CWaveHelper* h = w->WaveHelper();
    auto* pConfig = static_cast<PKSAUDIO_CHANNEL_CONFIG>(r->Value);
    r->ValueSize = sizeof(KSAUDIO_CHANNEL_CONFIG);
    if (r->Verb & KSPROPERTY_TYPE_GET) {
        *pConfig = h->m_ChannelConfig;
        return STATUS_SUCCESS;
    }
    DOUT(DBG_SPKR_CONFIG, ("New ActiveSpeakerPositions = 0x%08x.", (unsigned)pConfig->ActiveSpeakerPositions));
    DOUT(DBG_SPKR_CONFIG, ("Old m_ChannelConfig.ActiveSpeakerPositions = 0x%08x",
                           (unsigned)h->m_ChannelConfig.ActiveSpeakerPositions));
    DOUT(DBG_SPKR_CONFIG, ("Old m_NextChannelConfig.ActiveSpeakerPositions = 0x%08x",
                           (unsigned)h->m_NextChannelConfig.ActiveSpeakerPositions));
    // The adjusted value replaces the one in the client's buffer, and everything after this
    // compares and stores the adjusted form. A quad request on a stereo-only device therefore
    // counts as unchanged if stereo is current.
    pConfig->ActiveSpeakerPositions = AdjustedConfig(h, pConfig->ActiveSpeakerPositions);
    if (pConfig->ActiveSpeakerPositions == h->m_ChannelConfig.ActiveSpeakerPositions) {
        DOUT(DBG_SPKR_CONFIG, ("ActiveSpeakerPositions value equals old value."));
        // Needed even though nothing changes now: an earlier set may have left another value
        // waiting for the next stream, and this one replaces it.
        h->m_NextChannelConfig = *pConfig;
        return STATUS_SUCCESS;
    }
    ULONG ulStored = (ULONG)pConfig->ActiveSpeakerPositions;
    // Saved before the stream test, so a change that has to wait is in the registry as well.
    w->Controller()->WriteDriverSubKey(u"Settings", u"Speaker Configuration", REG_BINARY, sizeof(ulStored), &ulStored);
    h->m_NextChannelConfig = *pConfig;
    // The current configuration must keep describing the running stream, so only the next one has
    // been changed at this point. The failure status tells the client that the setting is not in
    // effect yet.
    if (w->RenderStreamOpen()) {
        DOUT(DBG_SPKR_CONFIG, ("Stream is active. Will set configuration on next new stream"));
        return STATUS_INVALID_DEVICE_STATE;
    }
    DOUT(DBG_SPKR_CONFIG, ("Stream is not active.  Call successfully changed channel config"));
    h->m_ChannelConfig = *pConfig;
    return STATUS_SUCCESS;
}

NTSTATUS PropertyHandler_DacSpeakerGeometry(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    NTSTATUS ntStatus = CheckDacRequest(r, KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY,
                                        "Only KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY", "ID supported!");
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    IWaveDacView* w = WaveOf(r);
    if (!w) return STATUS_INVALID_DEVICE_REQUEST;
    CWaveHelper* h = w->WaveHelper();
    PLONG pGeometry = static_cast<PLONG>(r->Value);
    r->ValueSize = sizeof(LONG);
    if (r->Verb & KSPROPERTY_TYPE_GET) {
        *pGeometry = h->m_lSpeakerGeometry;
        return STATUS_SUCCESS;
    }
    DOUT(DBG_SPKR_CONFIG, ("New *pSpeakerGeometry = 0x%08x", (unsigned)*pGeometry));
    DOUT(DBG_SPKR_CONFIG, ("m_lSpeakerGeometry = 0x%08x", (unsigned)h->m_lSpeakerGeometry));
    DOUT(DBG_SPKR_CONFIG, ("m_lNextSpeakerGeometry = 0x%08x", (unsigned)h->m_lNextSpeakerGeometry));
    // Recorded ahead of both tests below, so asking for the current geometry again also cancels a
    // different one that was still waiting.
    h->m_lNextSpeakerGeometry = *pGeometry;
    if (*pGeometry == h->m_lSpeakerGeometry) {
        DOUT(DBG_SPKR_CONFIG, ("Geometry value equals old value."));
        return STATUS_SUCCESS;
    }
    if (w->RenderStreamOpen()) {
        DOUT(DBG_SPKR_CONFIG, ("Stream is active. Geometry is valid but the current device"));
        DOUT(DBG_SPKR_CONFIG, ("state is invalid.  Will set geometry on next new stream."));
        return STATUS_INVALID_DEVICE_STATE;
    }
    DOUT(DBG_SPKR_CONFIG, ("Stream is not active.  Call successfully changed speaker"));
    DOUT(DBG_SPKR_CONFIG, ("geometry for next stream."));
    // With no stream open, current and next end up equal; unlike the channel configuration, the
    // geometry is not written to the registry here.
    h->m_lSpeakerGeometry = *pGeometry;
    return STATUS_SUCCESS;
}

constexpr ULONG kGS = PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET;
// The order is free, since each entry names its set and id, but the number of entries is repeated
// as a literal in AutomationDac.
const PCPROPERTY_ITEM DacItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CHANNEL_CONFIG, kGS, PropertyHandler_DacChannelConfig},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_STEREO_SPEAKER_GEOMETRY, kGS, PropertyHandler_DacSpeakerGeometry},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, PCPROPERTY_ITEM_FLAG_GET, PropertyHandler_NodeCpuResources},
};
const PCPROPERTY_ITEM AdcItems[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, PCPROPERTY_ITEM_FLAG_GET, PropertyHandler_NodeCpuResources},
};

}  // namespace

// The 3 has to grow with DacItems, as nothing checks it at compile time. Methods and events are
// absent, given as zero counts with null lists.
const PCAUTOMATION_TABLE AutomationDac = {sizeof(PCPROPERTY_ITEM), 3, DacItems, sizeof(PCMETHOD_ITEM), 0, nullptr,
                                          sizeof(PCEVENT_ITEM), 0, nullptr, 0};
const PCAUTOMATION_TABLE AutomationAdc = {sizeof(PCPROPERTY_ITEM), 1, AdcItems, sizeof(PCMETHOD_ITEM), 0, nullptr,
                                          sizeof(PCEVENT_ITEM), 0, nullptr, 0};
