// Node properties of the topology: the volume level and mute of the master line and the speaker
// lines behind it. The other nodes answer reads from the value cache; setting them comes with their
// own handlers.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minmxr.h"

static const char STR_MODULENAME[] = "ZEB prophnd: ";
static const char STR_FILENAME[] = "prophnd";

namespace {

bool IsMasterLine(ULONG node) {
    switch (node) {
    case NODE_MASTER_VOLUME: case NODE_MASTER_MUTE: case NODE_FRONT_LEFT_VOLUME: case NODE_FRONT_RIGHT_VOLUME:
    case NODE_FRONT_MUTE: case NODE_SURROUND_LEFT_VOLUME: case NODE_SURROUND_RIGHT_VOLUME: case NODE_SURROUND_MUTE:
    case NODE_CENTER_VOLUME: case NODE_LFE_VOLUME: case NODE_LFE_MUTE: case NODE_HEADPHONE_VOLUME:
        return true;
    default:
        return false;
    }
}

// The highest channel a node takes: the master's speakers where the master carries them.
LONG MaxChannel(const CMiniportTopology* t, ULONG node) {
    if (node == NODE_HEADPHONE_VOLUME) return 1;
    if (node != NODE_MASTER_VOLUME && node != NODE_MASTER_MUTE) return 0;
    bool bPerChannel = t->m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL || t->m_ulMasterChannels == 2;
    return bPerChannel ? (LONG)t->m_ulMasterChannels - 1 : 0;
}

// Programs the codec from the cache, which already holds the new value.
NTSTATUS Apply(CMiniportTopology* t, ULONG node, LONG channel, LONG value, bool bMute) {
    const bool bMulti = t->m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL;
    if (bMute) return bMulti ? t->SetMasterMutesSixChannel(channel, value) : t->SetMasterMutesSndVol32(node, value);
    if (!bMulti) return t->SetMasterVolumesSndVol32(node, channel, value);
    if (channel != -1) return t->SetMasterVol6ch(node, channel, value);
    for (ULONG ch = 0; ch < t->m_ulMasterChannels; ++ch) {
        NTSTATUS ntStatus = t->SetMasterVol6ch(node, (LONG)ch, value);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Volume and mute requests share their checks and their cache; the value is a LONG or a BOOL.
NTSTATUS HandleNode(PPCPROPERTY_REQUEST r, bool bMute) {
    auto* t = static_cast<CMiniportTopology*>(static_cast<PMINIPORTTOPOLOGY>(r->MajorTarget));
    if (r->Verb & KSPROPERTY_TYPE_BASICSUPPORT) return STATUS_NOT_SUPPORTED;
    if (!(r->Verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET))) {
        DERR("Only KSPROPERTY_TYPE_GET and");
        DERR("KSPROPERTY_TYPE_SET Verb supported!");
        return STATUS_INVALID_PARAMETER;
    }
    if (r->InstanceSize < sizeof(LONG) || !r->Instance) {
        DOUT(DBG_WARNING, ("InstanceSize buffer to small!"));
        r->InstanceSize = sizeof(LONG);
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (r->ValueSize < sizeof(LONG) || !r->Value) {
        DOUT(DBG_WARNING, ("ValueSize buffer to small!"));
        r->ValueSize = sizeof(LONG);
        return STATUS_BUFFER_TOO_SMALL;
    }
    const ULONG node = t->GetHWNode(r->Node);
    if (node >= NODE_INVALID || !t->m_bNodeEnabled[node]) return STATUS_INVALID_PARAMETER;
    const LONG channel = *static_cast<PLONG>(r->Instance);
    if (channel < -1 || channel > MaxChannel(t, node)) {
        DOUT(DBG_WARNING, ("Only master or channel one supported by this node!"));
        return STATUS_INVALID_PARAMETER;
    }
    LONG* cache = t->m_NodeValue[node];
    if (r->Verb & KSPROPERTY_TYPE_GET) {
        const LONG value = cache[channel < 0 ? 0 : channel];
        *static_cast<PLONG>(r->Value) = bMute ? (value != 0) : value;
        r->ValueSize = sizeof(LONG);
        DOUT(DBG_PROP_HNDLR, ("Get on Node %x, channel %x returned %x", (unsigned)node, (unsigned)channel, (unsigned)value));
        return STATUS_SUCCESS;
    }
    if (!IsMasterLine(node)) return STATUS_NOT_SUPPORTED;
    LONG value = *static_cast<PLONG>(r->Value);
    if (bMute) value = value != 0;
    if (channel == -1)
        for (int ch = 0; ch < MAX_NODE_CHANNELS; ++ch) cache[ch] = value;
    else
        cache[channel] = value;
    return Apply(t, node, channel, value, bMute);
}

NTSTATUS PropertyHandler_VolumeNodes(PPCPROPERTY_REQUEST r) { return HandleNode(r, false); }
NTSTATUS PropertyHandler_MuteNodes(PPCPROPERTY_REQUEST r) { return HandleNode(r, true); }

const ULONG kItemFlags = PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT;
const PCPROPERTY_ITEM VolumeProperties[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kItemFlags, PropertyHandler_VolumeNodes}};
const PCPROPERTY_ITEM MuteProperties[] = {{&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, kItemFlags, PropertyHandler_MuteNodes}};

}  // namespace

const PCAUTOMATION_TABLE AutomationVolume = {sizeof(PCPROPERTY_ITEM), 1, VolumeProperties, sizeof(PCMETHOD_ITEM), 0,
                                             nullptr, sizeof(PCEVENT_ITEM), 0, nullptr, 0};
const PCAUTOMATION_TABLE AutomationMute = {sizeof(PCPROPERTY_ITEM), 1, MuteProperties, sizeof(PCMETHOD_ITEM), 0,
                                           nullptr, sizeof(PCEVENT_ITEM), 0, nullptr, 0};
