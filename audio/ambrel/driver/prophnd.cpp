// Node properties of the topology: the volume level and mute of the master line and the speaker
// lines behind it. The other nodes answer reads from the value cache; setting them comes with their
// own handlers.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minmxr.h"

static const char STR_MODULENAME[] = "ZEB prophnd: ";
static const char STR_FILENAME[] = "prophnd";

namespace {

CMiniportTopology* TopologyOf(PPCPROPERTY_REQUEST r) {
    return static_cast<CMiniportTopology*>(static_cast<PMINIPORTTOPOLOGY>(r->MajorTarget));
}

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

// The checks both handlers make before they touch the value; the channel on success.
NTSTATUS CheckRequest(PPCPROPERTY_REQUEST r, CMiniportTopology* pTopo, PULONG pNode, PLONG pChannel) {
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
    *pNode = pTopo->GetHWNode(r->Node);
    if (*pNode >= NODE_INVALID || !pTopo->m_bNodeEnabled[*pNode]) return STATUS_INVALID_PARAMETER;
    *pChannel = *static_cast<PLONG>(r->Instance);
    LONG maxChannel = 0;
    if (*pNode == NODE_MASTER_VOLUME || *pNode == NODE_MASTER_MUTE) {
        bool bMulti = pTopo->m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL;
        maxChannel = bMulti || pTopo->m_ulMasterChannels == 2 ? (LONG)pTopo->m_ulMasterChannels - 1 : 0;
    } else if (*pNode == NODE_HEADPHONE_VOLUME) {
        maxChannel = 1;
    }
    if (*pChannel < -1 || *pChannel > maxChannel) {
        DOUT(DBG_WARNING, ("Only master or channel one supported by this node!"));
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS PropertyHandler_VolumeNodes(PPCPROPERTY_REQUEST r) {
    CMiniportTopology* pTopo = TopologyOf(r);
    ULONG node = 0;
    LONG channel = 0;
    NTSTATUS ntStatus = CheckRequest(r, pTopo, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    LONG& cached = pTopo->m_NodeValue[node][channel < 0 ? 0 : channel];
    if (r->Verb & KSPROPERTY_TYPE_GET) {
        *static_cast<PLONG>(r->Value) = cached;
        r->ValueSize = sizeof(LONG);
        DOUT(DBG_PROP_HNDLR, ("Get on Node %x, channel %x returned %x", (unsigned)node, (unsigned)channel, (unsigned)cached));
        return STATUS_SUCCESS;
    }
    if (!IsMasterLine(node)) return STATUS_NOT_SUPPORTED;
    const LONG value = *static_cast<PLONG>(r->Value);
    if (channel == -1 && node == NODE_MASTER_VOLUME)
        for (ULONG ch = 0; ch < MAX_NODE_CHANNELS; ++ch) pTopo->m_NodeValue[node][ch] = value;
    else
        cached = value;
    if (pTopo->m_MasterVolumeMode != MASTER_VOLUME_MODE_MULTICHANNEL)
        return pTopo->SetMasterVolumesSndVol32(node, channel, value);
    if (channel != -1) return pTopo->SetMasterVol6ch(node, channel, value);
    for (ULONG ch = 0; ch < pTopo->m_ulMasterChannels; ++ch)
        if (!NT_SUCCESS(ntStatus = pTopo->SetMasterVol6ch(node, (LONG)ch, value))) return ntStatus;
    return STATUS_SUCCESS;
}

NTSTATUS PropertyHandler_MuteNodes(PPCPROPERTY_REQUEST r) {
    CMiniportTopology* pTopo = TopologyOf(r);
    ULONG node = 0;
    LONG channel = 0;
    NTSTATUS ntStatus = CheckRequest(r, pTopo, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    LONG& cached = pTopo->m_NodeValue[node][channel < 0 ? 0 : channel];
    if (r->Verb & KSPROPERTY_TYPE_GET) {
        *static_cast<PBOOL>(r->Value) = cached != 0;
        r->ValueSize = sizeof(BOOL);
        return STATUS_SUCCESS;
    }
    if (!IsMasterLine(node)) return STATUS_NOT_SUPPORTED;
    const BOOL bMute = *static_cast<PBOOL>(r->Value) != 0;
    if (channel == -1)
        for (ULONG ch = 0; ch < MAX_NODE_CHANNELS; ++ch) pTopo->m_NodeValue[node][ch] = bMute;
    else
        cached = bMute;
    if (pTopo->m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL)
        return pTopo->SetMasterMutesSixChannel(channel, bMute);
    return pTopo->SetMasterMutesSndVol32(node, bMute);
}

const PCPROPERTY_ITEM VolumeProperties[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL,
     PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT,
     PropertyHandler_VolumeNodes},
};
const PCPROPERTY_ITEM MuteProperties[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE,
     PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET | PCPROPERTY_ITEM_FLAG_BASICSUPPORT,
     PropertyHandler_MuteNodes},
};

}  // namespace

const PCAUTOMATION_TABLE AutomationVolume = {sizeof(PCPROPERTY_ITEM), 1, VolumeProperties, sizeof(PCMETHOD_ITEM), 0,
                                             nullptr, sizeof(PCEVENT_ITEM), 0, nullptr, 0};
const PCAUTOMATION_TABLE AutomationMute = {sizeof(PCPROPERTY_ITEM), 1, MuteProperties, sizeof(PCMETHOD_ITEM), 0,
                                           nullptr, sizeof(PCEVENT_ITEM), 0, nullptr, 0};
