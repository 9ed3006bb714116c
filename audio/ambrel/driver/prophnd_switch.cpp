// Node properties of the topology's single-value nodes: microphone boost and select, 3D depth,
// enable and bypass, the digital output and the tone controls.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minmxr_fields.h"
#include "ambrel/driver/prophnd.h"

// Serves the nodes that hold one value, by a common path: match the property id, hand a
// basic-support verb to SingleRange where the handler offers it, run CheckNodeRequest, limit the
// channel, then get or set. Gets answer from the first channel slot of m_NodeValue and do not read
// the hardware. Sets store the value there first and then pass it to the topology, whose status
// becomes the result.
static const char STR_MODULENAME[] = "ZEB prophnd: ";
static const char STR_FILENAME[] = "prophnd";

namespace {

// The second line may be null for a message that fits in one. Texts go through %s, so a percent
// sign in them would not be taken as a format.
bool IdIs(PPCPROPERTY_REQUEST r, ULONG id, const char* pLine1, const char* pLine2) {
    if (r->PropertyItem->Id == id) return true;
    DOUT(DBG_PROP_HNDLR, ("%s", pLine1));
    if (pLine2) DOUT(DBG_PROP_HNDLR, ("%s", pLine2));
    return false;
}

// Channels -1 and 0 only.
bool FirstChannel(LONG channel, const char* pLine1, const char* pLine2 = nullptr) {
    // -1 is the master channel and 0 the first one; both lead to the same stored value.
    if (channel == -1 || channel == 0) return true;
    DOUT(DBG_PROP_HNDLR, ("%s", pLine1));
    if (pLine2) DOUT(DBG_PROP_HNDLR, ("%s", pLine2));
    return false;
}

NTSTATUS GetValue(PPCPROPERTY_REQUEST r, LONG value) {
    *static_cast<PLONG>(r->Value) = value;
    r->ValueSize = sizeof(LONG);
    return STATUS_SUCCESS;
}

// Hands back a reference, so the same call serves to read and to assign. The node must be the
// mixer's number from CheckNodeRequest, not the one in the request.
LONG& Stored(PPCPROPERTY_REQUEST r, ULONG node) { return TopologyOf(r)->m_NodeValue[node][0]; }

// A single-range basic support: the id, the verb, the size, the node (its own one) and the range.
NTSTATUS SingleRange(PPCPROPERTY_REQUEST r, bool bIdOk, const char* pIdMessage, ULONG ownNode, ULONG type,
                     ULONG bound) {
    // The caller judges the id, because the tone nodes accept two of them while the others accept
    // one.
    if (!bIdOk) {
        DOUT(DBG_PROP_HNDLR, ("%s", pIdMessage));
        return STATUS_INVALID_PARAMETER;
    }
    if (!(r->Verb & KSPROPERTY_TYPE_BASICSUPPORT)) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_TYPE_BASICSUPPORT Verb"));
        DOUT(DBG_PROP_HNDLR, ("supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    ULONG node;
    NTSTATUS ntStatus = CheckValueSize(r);
    // The order matters: the node is mapped only once the buffer is known to hold 4 bytes, and
    // node has a value only if both checks succeed.
    if (!NT_SUCCESS(ntStatus) || !NT_SUCCESS(ntStatus = CheckBasicSupportNode(r, &node))) return ntStatus;
    // The range belongs to one particular node, so a request that maps to another is refused
    // rather than given the wrong bounds.
    if (node != ownNode) return STATUS_INVALID_PARAMETER;
    return AnswerSingleRange(r, type, bound);
}

const char kAgcId[] = "Only KSPROPERTY_AUDIO_AGC ID supported!";

// Switches are described as VT_UI4 with a stepped range like any level; the 3D bypass takes its
// bounds from a different table entry than the other switches.
NTSTATUS BasicSupport_Switch(PPCPROPERTY_REQUEST r, ULONG ownNode) {
    return SingleRange(r, r->PropertyItem->Id == KSPROPERTY_AUDIO_AGC, kAgcId, ownNode, VT_UI4,
                       ownNode == NODE_3D_BYPASS ? LCB_SWITCH2 : LCB_SWITCH1);
}

// Treble and bass each have their own feature flag, so the two can report different bounds on the
// same codec.
ULONG ToneBound(CMiniportTopology* t, ULONG node) {
    const FEATURE lsb = node == NODE_TREBLE ? FEATURE_TREBLE_LSB : FEATURE_BASS_LSB;
    return t->CodecFeature(lsb) ? LCB_TONE_LSB : LCB_TONE_NOLSB;
}

NTSTATUS BasicSupport_ToneNodes(PPCPROPERTY_REQUEST r) {
    const ULONG id = r->PropertyItem->Id;
    // Any id other than treble falls to bass here, even a wrong one. That has no effect, as
    // SingleRange tests the id before it uses the node or the bound.
    const ULONG own = id == KSPROPERTY_AUDIO_TREBLE ? NODE_TREBLE : NODE_BASS;
    return SingleRange(r, id == KSPROPERTY_AUDIO_BASS || id == KSPROPERTY_AUDIO_TREBLE,
                       "Only KSPROPERTY_AUDIO_BASS & TREBLE ID supported!", own, VT_I4,
                       ToneBound(TopologyOf(r), own));
}

// The twins: 3D bypass and the digital output, an on/off value set through the topology's setter.
NTSTATUS OnOffNode(PPCPROPERTY_REQUEST r, ULONG ownNode) {
    if (!IdIs(r, KSPROPERTY_AUDIO_AGC, "Only KSPROPERTY_AUDIO_AGC ID", "supported by PropertyHandler_3dStereoEnhance!"))
        return STATUS_INVALID_PARAMETER;
    // Has to come before CheckNodeRequest, which refuses a verb with neither the get nor the set
    // bit.
    if (r->Verb & KSPROPERTY_TYPE_BASICSUPPORT) return BasicSupport_Switch(r, ownNode);
    ULONG node;
    LONG channel;
    NTSTATUS ntStatus = CheckNodeRequest(r, true, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (!FirstChannel(channel, "Only master, or channel one", "supported by 3d stereo enhancement node!"))
        return STATUS_INVALID_PARAMETER;
    if (r->Verb & KSPROPERTY_TYPE_GET) return GetValue(r, Stored(r, node) == 1);
    // Any nonzero value counts as on: a client that sets 7 stores 1 and reads back 1. The get
    // above compares with 1, so the stored value must be normalised like this.
    const ULONG on = *static_cast<PLONG>(r->Value) != 0;
    Stored(r, node) = (LONG)on;
    CMiniportTopology* t = TopologyOf(r);
    return ownNode == NODE_SPDIF_ENABLE ? t->SetSpdifSwitch((BOOL)on) : t->Set3dBypass(on);
}

}  // namespace

NTSTATUS PropertyHandler_MicAgc(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    const ULONG id = r->PropertyItem->Id;
    if (id != KSPROPERTY_AUDIO_AGC && id != KSPROPERTY_AUDIO_STEREO_ENHANCE) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_AUDIO_AGC & KSPROPERTY_AUDIO_STEREO_ENHANCE ID"));
        DOUT(DBG_PROP_HNDLR, ("supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    ULONG node;
    LONG channel;
    NTSTATUS ntStatus = CheckNodeRequest(r, true, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    // Values below -1 were already refused by CheckNodeRequest, which leaves only the upper end to
    // test.
    if (channel > 1) {
        DOUT(DBG_PROP_HNDLR, ("Only master, channel one, or channel two"));
        DOUT(DBG_PROP_HNDLR, ("supported by this node!"));
        return STATUS_INVALID_PARAMETER;
    }
    // Both nodes are mono.
    if (channel == 1) return STATUS_INVALID_PARAMETER;
    if (r->Verb & KSPROPERTY_TYPE_GET) return GetValue(r, Stored(r, node) == 1);
    ULONG field;
    const char* pMessage;
    // The node, not the property id, decides which codec bit is written; the message is chosen
    // along with it for the shared error path.
    if (node == NODE_MIC_BOOST) {
        field = C_MIC_BOOST, pMessage = "Could not set the mic boost bit!";
    } else if (node == NODE_MIC_SELECT) {
        field = C_MIC_SELECT, pMessage = "Could not set the mix select bit!";
    } else {
        DOUT(DBG_PROP_HNDLR, ("Node not supported by this handler!"));
        return STATUS_INVALID_PARAMETER;
    }
    const ULONG on = *static_cast<PLONG>(r->Value) != 0;
    Stored(r, node) = (LONG)on;
    ntStatus = TopologyOf(r)->WriteControl(field, on);
    if (!NT_SUCCESS(ntStatus)) DERR(pMessage);
    return ntStatus;
}

NTSTATUS PropertyHandler_3dDepth(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    const char kId[] = "Only KSPROPERTY_AUDIO_WIDENESS ID supported!";
    // Depth travels as a volume level, in contrast to the switches: the number is stored and
    // returned as it is, with a signed range from LCB_3D.
    if (!IdIs(r, KSPROPERTY_AUDIO_VOLUMELEVEL, kId, nullptr)) return STATUS_INVALID_PARAMETER;
    if (r->Verb & KSPROPERTY_TYPE_BASICSUPPORT) return SingleRange(r, true, kId, NODE_3D_DEPTH, VT_I4, LCB_3D);
    ULONG node;
    LONG channel;
    NTSTATUS ntStatus = CheckNodeRequest(r, true, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (!FirstChannel(channel, "Wideness is only supported for channel one or master!")) return STATUS_INVALID_PARAMETER;
    if (r->Verb & KSPROPERTY_TYPE_GET) return GetValue(r, Stored(r, node));
    const LONG value = *static_cast<PLONG>(r->Value);
    Stored(r, node) = value;
    return TopologyOf(r)->Set3dDepth((ULONG)value);
}

// The value is inverted in both directions. Setting mute to 0 stores enable 1 and switches the
// effect on, and a get then answers 0; setting 5 stores enable 0 and a get answers 1. Code that
// reads the stored node directly must expect the enable sense.
NTSTATUS PropertyHandler_3dStereoEnhance(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    if (!IdIs(r, KSPROPERTY_AUDIO_MUTE, "Only KSPROPERTY_AUDIO_MUTE ID", "supported by PropertyHandler_3dStereoEnhance!"))
        return STATUS_INVALID_PARAMETER;
    if (r->Verb & KSPROPERTY_TYPE_BASICSUPPORT)
        return SingleRange(r, true, "Only KSPROPERTY_AUDIO_MUTE ID supported!", NODE_3D_ENABLE, VT_UI4, LCB_SWITCH1);
    ULONG node;
    LONG channel;
    NTSTATUS ntStatus = CheckNodeRequest(r, true, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (!FirstChannel(channel, "Only master, or channel one supported by 3d stereo enhancement node!"))
        return STATUS_INVALID_PARAMETER;
    // Clients see a mute; the node keeps the enable state.
    if (r->Verb & KSPROPERTY_TYPE_GET) return GetValue(r, Stored(r, node) == 0);
    const ULONG enable = *static_cast<PLONG>(r->Value) == 0;
    Stored(r, node) = (LONG)enable;
    return TopologyOf(r)->Set3dEnable(enable);
}

NTSTATUS PropertyHandler_3dBypass(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    return OnOffNode(r, NODE_3D_BYPASS);
}

NTSTATUS PropertyHandler_SpdifOut(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    return OnOffNode(r, NODE_SPDIF_ENABLE);
}

NTSTATUS PropertyHandler_ToneNodes(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    // The id is not checked yet at this point; BasicSupport_ToneNodes does that itself. Unlike the
    // get and set path below, it does require the node to be enabled.
    if (r->Verb & KSPROPERTY_TYPE_BASICSUPPORT) return BasicSupport_ToneNodes(r);
    ULONG node;
    LONG channel;
    // The tone nodes answer whether or not their control came up.
    NTSTATUS ntStatus = CheckNodeRequest(r, true, &node, &channel, false);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    const ULONG id = r->PropertyItem->Id;
    if (id != KSPROPERTY_AUDIO_BASS && id != KSPROPERTY_AUDIO_TREBLE) {
        DOUT(DBG_PROP_HNDLR, ("Tone handler property/node mismatch!"));
        return STATUS_INVALID_PARAMETER;
    }
    // Bass and treble share this handler, so the id has to agree with the node; otherwise a bass
    // request could change the treble value.
    if (node != (id == KSPROPERTY_AUDIO_BASS ? (ULONG)NODE_BASS : (ULONG)NODE_TREBLE)) return STATUS_INVALID_PARAMETER;
    if (!FirstChannel(channel, "Tone is only supported for channel one or master!")) return STATUS_INVALID_PARAMETER;
    if (r->Verb & KSPROPERTY_TYPE_GET) return GetValue(r, Stored(r, node));
    const LONG value = *static_cast<PLONG>(r->Value);
    Stored(r, node) = value;
    // The signed level goes on unconverted together with the node, which tells SetTone which of
    // the two controls to change.
    return TopologyOf(r)->SetTone(node, value);
}
