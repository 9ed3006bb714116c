// Node properties of the topology: volume levels and mutes, with their basic-support answers, and
// the automation tables that bind every node kind to its handlers.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minmxr_fields.h"
#include "ambrel/driver/prophnd.h"

static const char STR_MODULENAME[] = "ZEB prophnd: ";
static const char STR_FILENAME[] = "prophnd";

namespace {

bool IsMono(ULONG node) {
    switch (node) {
    case NODE_PCBEEP_VOLUME: case NODE_PHONE_VOLUME: case NODE_MIC_VOLUME: case NODE_FRONT_LEFT_VOLUME:
    case NODE_FRONT_RIGHT_VOLUME: case NODE_SURROUND_LEFT_VOLUME: case NODE_SURROUND_RIGHT_VOLUME:
    case NODE_CENTER_VOLUME: case NODE_LFE_VOLUME: case NODE_MIC_RECORD_VOLUME: case NODE_MONOMIX_RECORD_VOLUME:
    case NODE_PHONE_RECORD_VOLUME: case NODE_MONOOUT_MIX_VOLUME: case NODE_MONOOUT_MIC_VOLUME: case NODE_MICIN_VOLUME:
    case NODE_PCBEEP_MUTE: case NODE_PHONE_MUTE: case NODE_MIC_MUTE: case NODE_FRONT_MUTE: case NODE_SURROUND_MUTE:
    case NODE_CENTER_MUTE: case NODE_LFE_MUTE: case NODE_MICIN_MUTE:
        return true;
    default:
        return false;
    }
}

bool IsMasterLine(ULONG node) {
    switch (node) {
    case NODE_FRONT_LEFT_VOLUME: case NODE_FRONT_RIGHT_VOLUME: case NODE_SURROUND_LEFT_VOLUME:
    case NODE_SURROUND_RIGHT_VOLUME: case NODE_CENTER_VOLUME: case NODE_LFE_VOLUME: case NODE_MASTER_VOLUME:
    case NODE_HEADPHONE_VOLUME:
        return true;
    default:
        return false;
    }
}

bool MultiChannelMaster(const CMiniportTopology* t) {
    return t->m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL && t->m_ulMasterChannels > 2;
}

ULONG MonoOutBound(CMiniportTopology* t) {
    return t->CodecFeature(FEATURE_MONOOUT_MSB) ? LCB_MONOOUT6 : LCB_MONOOUT5;
}

NTSTATUS CheckVolumeChannel(CMiniportTopology* t, ULONG node, LONG channel) {
    if (channel == -1 || channel == 0) return STATUS_SUCCESS;
    if (node == NODE_MASTER_VOLUME) {
        if (t->m_MasterVolumeMode != MASTER_VOLUME_MODE_MULTICHANNEL && t->m_ulMasterChannels > 2) {
            DOUT(DBG_PROP_HNDLR, ("Master volume is multi channel sndvol32 or chained mode!"));
            DOUT(DBG_PROP_HNDLR, ("Additional channels supported on speaker balance src lines"));
            return STATUS_INVALID_PARAMETER;
        }
        if ((ULONG)channel >= t->m_ulMasterChannels) {
            DOUT(DBG_PROP_HNDLR, ("Master vol mode is six channel we only as many channels as the hw has"));
            return STATUS_INVALID_PARAMETER;
        }
        return STATUS_SUCCESS;
    }
    if (IsMono(node)) {
        DOUT(DBG_PROP_HNDLR, ("Only master or channel one supported by this node!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (channel > 1) {
        DOUT(DBG_PROP_HNDLR, ("Only master or channels one and two supported by this node!"));
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

// The master line's setters in the topology's mode; channel -1 of the multichannel master sets every
// channel from its stored value.
NTSTATUS SetMasterLine(CMiniportTopology* t, ULONG node, LONG channel, LONG value) {
    if (t->m_MasterVolumeMode != MASTER_VOLUME_MODE_MULTICHANNEL)
        return t->SetMasterVolumesSndVol32(node, channel, value);
    if (channel != -1) return t->SetMasterVol6ch(node, channel, value);
    for (ULONG ch = 0; ch < t->m_ulMasterChannels; ++ch) {
        NTSTATUS ntStatus = t->SetMasterVol6ch(node, (LONG)ch, value);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
    }
    return STATUS_SUCCESS;
}

struct VolumeFields {
    ULONG Field1, Field2, Bound;
};

// The fields a volume node writes and its bound; a record gain or mono-out source that is not
// selected writes no field.
bool ChooseVolumeFields(CMiniportTopology* t, ULONG node, VolumeFields* f) {
    const LONG recSource = t->m_NodeValue[NODE_WAVEIN_SELECT][0];
    const LONG monoSource = t->m_NodeValue[NODE_MONOOUT_SELECT][0];
    switch (node) {
    case NODE_PCBEEP_VOLUME: *f = {C_BEEP_VOL, CONTROL_INVALID, LCB_PCBEEP}; return true;
    case NODE_PHONE_VOLUME: *f = {C_PHONE_VOL, CONTROL_INVALID, LCB_PHONE}; return true;
    case NODE_MIC_VOLUME: *f = {C_MIC_VOL, CONTROL_INVALID, LCB_MIC}; return true;
    case NODE_LINEIN_VOLUME: *f = {C_LINE_LEFT, C_LINE_RIGHT, LCB_LINEIN}; return true;
    case NODE_CD_VOLUME: *f = {C_CD_LEFT, C_CD_RIGHT, LCB_CD}; return true;
    case NODE_VIDEO_VOLUME: *f = {C_VIDEO_LEFT, C_VIDEO_RIGHT, LCB_VIDEO}; return true;
    case NODE_AUX_VOLUME: *f = {C_AUX_LEFT, C_AUX_RIGHT, LCB_AUX}; return true;
    case NODE_MONOOUT_MIX_VOLUME:
    case NODE_MONOOUT_MIC_VOLUME: {
        const bool bSelected = monoSource == (node == NODE_MONOOUT_MIC_VOLUME ? 1 : 0);
        *f = {bSelected ? (ULONG)C_MONO_VOL : CONTROL_INVALID, CONTROL_INVALID, MonoOutBound(t)};
        return true;
    }
    case NODE_MICIN_VOLUME: *f = {C_RECGAIN_MIC, CONTROL_INVALID, LCB_RECORDGAIN}; return true;
    default:
        if (node < NODE_MIC_RECORD_VOLUME || node > NODE_PHONE_RECORD_VOLUME) return false;
        if (recSource == (LONG)(node - NODE_MIC_RECORD_VOLUME))
            *f = {C_RECGAIN_LEFT, C_RECGAIN_RIGHT, LCB_RECORDGAIN};
        else
            *f = {CONTROL_INVALID, CONTROL_INVALID, LCB_RECORDGAIN};
        return true;
    }
}

bool IsMonoRecordSource(ULONG node) {
    return node == NODE_MIC_RECORD_VOLUME || node == NODE_MONOMIX_RECORD_VOLUME || node == NODE_PHONE_RECORD_VOLUME;
}

NTSTATUS SetVolume(CMiniportTopology* t, ULONG node, LONG channel, LONG value) {
    LONG* entry = t->m_NodeValue[node];
    if (IsMasterLine(node)) {
        if (channel == -1)
            for (int ch = 0; ch < MAX_NODE_CHANNELS; ++ch) entry[ch] = value;
        else
            entry[channel] = value;
        NTSTATUS ntStatus = SetMasterLine(t, node, channel, value);
        if (!NT_SUCCESS(ntStatus)) DERR("Failed to set the master volume!");
        return ntStatus;
    }
    entry[channel < 0 ? 0 : channel] = value;
    VolumeFields f;
    if (!ChooseVolumeFields(t, node, &f)) {
        DOUT(DBG_PROP_HNDLR, ("Only volume nodes supported by this"));
        DOUT(DBG_PROP_HNDLR, ("handler!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (IsMonoRecordSource(node)) {
        entry[1] = value;
        if (f.Field1 != CONTROL_INVALID) channel = -1;
    }
    LONG quantised = value;
    const ULONG steps = t->ValueToSteps(f.Bound, &quantised);
    if (node == NODE_MONOOUT_MIX_VOLUME && f.Field1 != CONTROL_INVALID) return t->UpdateMonoOutVolume();
    if ((channel == -1 || channel == 0) && f.Field1 != CONTROL_INVALID) {
        NTSTATUS ntStatus = t->WriteControl(f.Field1, steps);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Could not set the volume of channel one!");
            return ntStatus;
        }
    }
    if ((channel == -1 || channel == 1) && f.Field2 != CONTROL_INVALID) {
        NTSTATUS ntStatus = t->WriteControl(f.Field2, steps);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Could not set the volume of channel two!");
            return ntStatus;
        }
    }
    return STATUS_SUCCESS;
}

ULONG VolumeBound(CMiniportTopology* t, ULONG node) {
    switch (node) {
    case NODE_PCBEEP_VOLUME: return LCB_PCBEEP;
    case NODE_PHONE_VOLUME: return LCB_PHONE;
    case NODE_MIC_VOLUME: return LCB_MIC;
    case NODE_LINEIN_VOLUME: return LCB_LINEIN;
    case NODE_CD_VOLUME: return LCB_CD;
    case NODE_VIDEO_VOLUME: return LCB_VIDEO;
    case NODE_AUX_VOLUME: return LCB_AUX;
    case NODE_FRONT_LEFT_VOLUME: case NODE_FRONT_RIGHT_VOLUME: case NODE_SURROUND_LEFT_VOLUME:
    case NODE_SURROUND_RIGHT_VOLUME: case NODE_CENTER_VOLUME: case NODE_LFE_VOLUME: case NODE_MASTER_VOLUME:
        return t->CodecFeature(FEATURE_MASTER_MSB) ? LCB_MASTER6 : LCB_MASTER5;
    case NODE_HEADPHONE_VOLUME: return t->CodecFeature(FEATURE_HEADPHONE_MSB) ? LCB_HEADPHONE6 : LCB_HEADPHONE5;
    case NODE_MONOOUT_MIX_VOLUME: case NODE_MONOOUT_MIC_VOLUME: return MonoOutBound(t);
    case NODE_MICIN_VOLUME: return LCB_RECORDGAIN;
    default:
        return node >= NODE_MIC_RECORD_VOLUME && node <= NODE_PHONE_RECORD_VOLUME ? (ULONG)LCB_RECORDGAIN
                                                                                   : (ULONG)LCB_INVALID;
    }
}

NTSTATUS BasicSupport_VolumeNodes(PPCPROPERTY_REQUEST r) {
    CMiniportTopology* t = TopologyOf(r);
    if (r->PropertyItem->Id != KSPROPERTY_AUDIO_VOLUMELEVEL) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_AUDIO_VOLUMELEVEL ID supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (r->ValueSize == 0 || !r->Value) {
        r->ValueSize = PROP_RANGE_SIZE;
        return STATUS_BUFFER_OVERFLOW;
    }
    if (r->ValueSize < sizeof(ULONG)) {
        r->ValueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    ULONG node;
    NTSTATUS ntStatus = CheckBasicSupportNode(r, &node);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    const ULONG bound = VolumeBound(t, node);
    if (bound == LCB_INVALID) {
        DOUT(DBG_PROP_HNDLR, ("Only volume nodes supported by this handler!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (r->ValueSize < PROP_DESCRIPTION_SIZE) {
        *static_cast<PULONG>(r->Value) = ACCESS_GET_SET_BASIC;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    const bool bMulti = node == NODE_MASTER_VOLUME && MultiChannelMaster(t);
    const ULONG members = bMulti ? t->m_ulMasterChannels : 1;
    const ULONG size = PROP_DESCRIPTION_SIZE + sizeof(KSPROPERTY_MEMBERSHEADER) + members * sizeof(KSPROPERTY_STEPPING_LONG);
    if (bMulti) DOUT(DBG_PROP_HNDLR, ("BasicSupport call for multichannel master volume."));
    if (r->ValueSize < size) {
        if (bMulti)
            DOUT(DBG_PROP_HNDLR, ("  Insufficent size in PropertyRequest. Got %d, needed %d", (int)r->ValueSize, (int)size));
        WriteDescription(r->Value, VT_I4, size, members);
        r->ValueSize = PROP_DESCRIPTION_SIZE;
        return STATUS_SUCCESS;
    }
    WriteSteppedRanges(r->Value, VT_I4, bound, members, bMulti ? KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL : 0);
    r->ValueSize = size;
    return STATUS_SUCCESS;
}

NTSTATUS PropertyHandler_VolumeNodes(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    CMiniportTopology* t = TopologyOf(r);
    if (r->PropertyItem->Id != KSPROPERTY_AUDIO_VOLUMELEVEL) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_AUDIO_VOLUMELEVEL ID supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (r->Verb & KSPROPERTY_TYPE_BASICSUPPORT) return BasicSupport_VolumeNodes(r);
    ULONG node;
    LONG channel;
    NTSTATUS ntStatus = CheckNodeRequest(r, true, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (!NT_SUCCESS(ntStatus = CheckVolumeChannel(t, node, channel))) return ntStatus;
    if (channel >= MAX_NODE_CHANNELS) return STATUS_INVALID_PARAMETER;
    if (r->Verb & KSPROPERTY_TYPE_GET) {
        const LONG value = t->m_NodeValue[node][channel < 0 ? 0 : channel];
        *static_cast<PLONG>(r->Value) = value;
        r->ValueSize = sizeof(LONG);
        DOUT(DBG_PROP_HNDLR, ("Get on Node %x, channel %x returned %x", (unsigned)node, (unsigned)channel, (unsigned)value));
        return STATUS_SUCCESS;
    }
    return SetVolume(t, node, channel, *static_cast<PLONG>(r->Value));
}

NTSTATUS BasicSupport_MuteNodes(PPCPROPERTY_REQUEST r) {
    CMiniportTopology* t = TopologyOf(r);
    DOUT(DBG_PROP_HNDLR, ("BasicSupport call for multichannel mute."));
    if (r->ValueSize == 0 || !r->Value) {
        r->ValueSize = PROP_DESCRIPTION_SIZE + sizeof(KSPROPERTY_MEMBERSHEADER);
        return STATUS_BUFFER_OVERFLOW;
    }
    if (r->ValueSize < sizeof(ULONG)) {
        r->ValueSize = 0;
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (r->ValueSize < PROP_DESCRIPTION_SIZE) {
        *static_cast<PULONG>(r->Value) = ACCESS_GET_SET_BASIC;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    const ULONG full = PROP_DESCRIPTION_SIZE + sizeof(KSPROPERTY_MEMBERSHEADER);
    if (r->ValueSize < full) {
        WriteDescription(r->Value, VT_BOOL, full, 0);
        r->ValueSize = PROP_DESCRIPTION_SIZE;
        return STATUS_SUCCESS;
    }
    // The node only shapes the count; one outside the filter answers for one channel.
    const ULONG node = t->GetHWNode(r->Node);
    const ULONG count = node == NODE_MASTER_MUTE && MultiChannelMaster(t) ? t->m_ulMasterChannels : 1;
    WriteDescription(r->Value, VT_BOOL, full, 1);
    auto* h = reinterpret_cast<PKSPROPERTY_MEMBERSHEADER>(static_cast<PUCHAR>(r->Value) + PROP_DESCRIPTION_SIZE);
    *h = {0, 0, count, KSPROPERTY_MEMBER_FLAG_BASICSUPPORT_MULTICHANNEL};
    r->ValueSize = full;
    return STATUS_SUCCESS;
}

NTSTATUS CheckMuteChannel(CMiniportTopology* t, ULONG node, LONG channel) {
    if (channel == -1 || channel == 0) return STATUS_SUCCESS;
    if (node == NODE_MASTER_MUTE) {
        if (t->m_MasterVolumeMode != MASTER_VOLUME_MODE_MULTICHANNEL) {
            DOUT(DBG_PROP_HNDLR, ("Master Volume node is a mono channel!"));
            return STATUS_INVALID_PARAMETER;
        }
        if ((ULONG)channel >= t->m_ulMasterChannels) {
            DOUT(DBG_PROP_HNDLR, ("Master Volume node request out of range!"));
            return STATUS_INVALID_PARAMETER;
        }
        return STATUS_SUCCESS;
    }
    if (IsMono(node)) {
        DOUT(DBG_PROP_HNDLR, ("Only master or channel one supported by this node!"));
        return STATUS_INVALID_PARAMETER;
    }
    return channel < MAX_NODE_CHANNELS ? STATUS_SUCCESS : STATUS_INVALID_PARAMETER;
}

ULONG MuteField(ULONG node) {
    switch (node) {
    case NODE_PCBEEP_MUTE: return C_BEEP_MUTE;
    case NODE_PHONE_MUTE: return C_PHONE_MUTE;
    case NODE_MIC_MUTE: return C_MIC_MUTE;
    case NODE_LINEIN_MUTE: return C_LINE_MUTE;
    case NODE_CD_MUTE: return C_CD_MUTE;
    case NODE_VIDEO_MUTE: return C_VIDEO_MUTE;
    case NODE_AUX_MUTE: return C_AUX_MUTE;
    case NODE_HEADPHONE_MUTE: return C_HP_MUTE;
    case NODE_MICIN_MUTE: return C_RECGAIN_MIC_MUTE;
    default: return CONTROL_INVALID;
    }
}

NTSTATUS SetMute(CMiniportTopology* t, ULONG node, LONG channel, BOOL bMute) {
    t->m_NodeValue[node][channel < 0 ? 0 : channel] = bMute;
    NTSTATUS ntStatus;
    const ULONG field = MuteField(node);
    if (field != CONTROL_INVALID) {
        ntStatus = t->WriteControl(field, bMute);
        if (!NT_SUCCESS(ntStatus)) DERR("Mute property handler could not set the value!");
        return ntStatus;
    }
    switch (node) {
    case NODE_FRONT_MUTE: case NODE_SURROUND_MUTE: case NODE_CENTER_MUTE: case NODE_LFE_MUTE:
        ntStatus = t->SetMasterMutesSndVol32(node, bMute);
        break;
    case NODE_MASTER_MUTE:
        if (t->m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL) {
            ntStatus = t->SetMasterMutesSixChannel(channel, bMute);
            if (NT_SUCCESS(ntStatus))
                DOUT(DBG_PROP_HNDLR, ("SetMasterMutesSixChannel chan %x val %x returned %x!", (unsigned)channel,
                                      (unsigned)bMute, (unsigned)ntStatus));
        } else {
            ntStatus = t->SetMasterMutesSndVol32(node, bMute);
        }
        break;
    default:
        DOUT(DBG_PROP_HNDLR, ("Only mute nodes are supported by this"));
        DOUT(DBG_PROP_HNDLR, ("handler!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (!NT_SUCCESS(ntStatus)) DERR("Failed to set the master mutes!");
    return ntStatus;
}

NTSTATUS PropertyHandler_MuteNodes(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    CMiniportTopology* t = TopologyOf(r);
    if (r->PropertyItem->Id != KSPROPERTY_AUDIO_MUTE) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_AUDIO_MUTE ID supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (r->Verb & KSPROPERTY_TYPE_BASICSUPPORT) return BasicSupport_MuteNodes(r);
    ULONG node;
    LONG channel;
    NTSTATUS ntStatus = CheckNodeRequest(r, true, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (!NT_SUCCESS(ntStatus = CheckMuteChannel(t, node, channel))) return ntStatus;
    if (r->Verb & KSPROPERTY_TYPE_GET) {
        if (channel == -1) {
            DOUT(DBG_PROP_HNDLR, ("Only exact channel supported for"));
            DOUT(DBG_PROP_HNDLR, ("KSPROPERTY_TYPE_GET Verb!"));
            return STATUS_INVALID_PARAMETER;
        }
        const bool bPerChannel = node == NODE_MASTER_MUTE && MultiChannelMaster(t);
        if (!bPerChannel && channel != 0) return STATUS_INVALID_PARAMETER;
        *static_cast<PLONG>(r->Value) = t->m_NodeValue[node][channel] == 1;
        r->ValueSize = sizeof(LONG);
        return STATUS_SUCCESS;
    }
    return SetMute(t, node, channel, *static_cast<PLONG>(r->Value) != 0);
}

}  // namespace

NTSTATUS PropertyHandler_MuxNodes(PPCPROPERTY_REQUEST r);
NTSTATUS PropertyHandler_MicAgc(PPCPROPERTY_REQUEST r);
NTSTATUS PropertyHandler_3dStereoEnhance(PPCPROPERTY_REQUEST r);
NTSTATUS PropertyHandler_3dBypass(PPCPROPERTY_REQUEST r);
NTSTATUS PropertyHandler_3dDepth(PPCPROPERTY_REQUEST r);
NTSTATUS PropertyHandler_SpdifOut(PPCPROPERTY_REQUEST r);
NTSTATUS PropertyHandler_ToneNodes(PPCPROPERTY_REQUEST r);

namespace {

constexpr ULONG kGS = PCPROPERTY_ITEM_FLAG_GET | PCPROPERTY_ITEM_FLAG_SET;
constexpr ULONG kGSB = kGS | PCPROPERTY_ITEM_FLAG_BASICSUPPORT;
#define ITEM(id, flags, handler) {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_##id, flags, handler}
#define CPU ITEM(CPU_RESOURCES, PCPROPERTY_ITEM_FLAG_GET, PropertyHandler_NodeCpuResources)

const PCPROPERTY_ITEM VolumeItems[] = {ITEM(VOLUMELEVEL, kGSB, PropertyHandler_VolumeNodes), CPU};
const PCPROPERTY_ITEM MuteItems[] = {ITEM(MUTE, kGSB, PropertyHandler_MuteNodes), CPU};
const PCPROPERTY_ITEM MuxItems[] = {ITEM(MUX_SOURCE, kGS, PropertyHandler_MuxNodes), CPU};
const PCPROPERTY_ITEM MicAgcItems[] = {CPU, ITEM(AGC, kGS, PropertyHandler_MicAgc)};
const PCPROPERTY_ITEM SumItems[] = {CPU};
const PCPROPERTY_ITEM StereoEnhanceItems[] = {CPU, ITEM(MUTE, kGS, PropertyHandler_3dStereoEnhance)};
const PCPROPERTY_ITEM BypassItems[] = {CPU, ITEM(AGC, kGSB, PropertyHandler_3dBypass)};
const PCPROPERTY_ITEM DepthItems[] = {CPU, ITEM(VOLUMELEVEL, kGSB, PropertyHandler_3dDepth)};
const PCPROPERTY_ITEM SpdifItems[] = {CPU, ITEM(AGC, kGSB, PropertyHandler_SpdifOut)};
const PCPROPERTY_ITEM ToneItems[] = {ITEM(BASS, kGSB, PropertyHandler_ToneNodes),
                                     ITEM(TREBLE, kGSB, PropertyHandler_ToneNodes), CPU};
#undef CPU
#undef ITEM

}  // namespace

#define TABLE(items) \
    {sizeof(PCPROPERTY_ITEM), sizeof(items) / sizeof(items[0]), items, sizeof(PCMETHOD_ITEM), 0, nullptr, \
     sizeof(PCEVENT_ITEM), 0, nullptr, 0}
const PCAUTOMATION_TABLE AutomationVolume = TABLE(VolumeItems);
const PCAUTOMATION_TABLE AutomationMute = TABLE(MuteItems);
const PCAUTOMATION_TABLE AutomationMux = TABLE(MuxItems);
const PCAUTOMATION_TABLE AutomationMicAgc = TABLE(MicAgcItems);
const PCAUTOMATION_TABLE AutomationSum = TABLE(SumItems);
const PCAUTOMATION_TABLE Automation3dStereoEnhance = TABLE(StereoEnhanceItems);
const PCAUTOMATION_TABLE Automation3dBypass = TABLE(BypassItems);
const PCAUTOMATION_TABLE Automation3dDepth = TABLE(DepthItems);
const PCAUTOMATION_TABLE AutomationSpdifOut = TABLE(SpdifItems);
const PCAUTOMATION_TABLE AutomationTone = TABLE(ToneItems);
#undef TABLE
