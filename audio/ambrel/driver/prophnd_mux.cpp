// Node properties of the topology's two multiplexers: the record source and the mono output's source.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/minmxr_fields.h"
#include "ambrel/driver/prophnd.h"

// Routes the two source selectors by turning a client's pin number into the codec's select code
// and back. A set stores the code in m_NodeValue, writes the select field and then reasserts the
// volume that belongs to the new source, because the sources share one hardware gain while each
// keeps its own stored level. A get answers from the stored code without reading the codec.
static const char STR_MODULENAME[] = "ZEB prophnd: ";
static const char STR_FILENAME[] = "prophnd";

namespace {

NTSTATUS Write(CMiniportTopology* t, ULONG field, ULONG value, const char* pMessage) {
    NTSTATUS ntStatus = t->WriteControl(field, value);
    if (!NT_SUCCESS(ntStatus)) DERR(pMessage);
    return ntStatus;
}

NTSTATUS SelectRecordSource(CMiniportTopology* t, ULONG pin) {
    const ULONG code = t->GetRecSelect(pin);
    // All ones is the answer for a pin without a select code; it must not get further, as the code
    // is used as an array offset below.
    if (code == 0xFFFFFFFF) {
        DOUT(DBG_PROP_HNDLR, ("Hmmmm...  How'd we get here?"));
        return STATUS_UNSUCCESSFUL;
    }
    t->m_NodeValue[NODE_WAVEIN_SELECT][0] = (LONG)code;
    NTSTATUS ntStatus = Write(t, C_RECSEL_LEFT, code, "Mux property handler could not set left wave in!");
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (!NT_SUCCESS(ntStatus = Write(t, C_RECSEL_RIGHT, code, "Mux property handler could not set right wave in!")))
        return ntStatus;
    t->UpdateRecordMute();
    // The record volume nodes have to follow NODE_MIC_RECORD_VOLUME in the order of the select
    // codes: code 2 takes the levels of the second node after it.
    const LONG* gain = t->m_NodeValue[NODE_MIC_RECORD_VOLUME + code];
    // ValueToSteps takes a pointer, so it works on copies and the stored levels stay out of its
    // reach.
    LONG left = gain[0], right = gain[1];
    if (!NT_SUCCESS(ntStatus = Write(t, C_RECGAIN_LEFT, t->ValueToSteps(LCB_RECORDGAIN, &left),
                                     "Could not assert channel one volume!")))
        return ntStatus;
    return Write(t, C_RECGAIN_RIGHT, t->ValueToSteps(LCB_RECORDGAIN, &right), "Could not assert channel two volume!");
}

NTSTATUS SelectMonoOutSource(CMiniportTopology* t, ULONG pin) {
    if (pin != 1 && pin != 2) {
        DOUT(DBG_ERR, (" Invalid Mux pin selected"));
        return STATUS_INVALID_PARAMETER;
    }
    // Pins count from 1 and codes from 0: pin 2 becomes code 1, and a get adds the 1 again.
    const ULONG code = pin - 1;
    t->m_NodeValue[NODE_MONOOUT_SELECT][0] = (LONG)code;
    NTSTATUS ntStatus = Write(t, C_MONO_SELECT, code, "Mux property handler could not set mono mux!");
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (code == 0) return t->UpdateMonoOutVolume();
    LONG v = t->m_NodeValue[NODE_MONOOUT_MIC_VOLUME][0];
    // The feature decides which of two bounds converts the level, so the steps fit the codec's
    // volume field.
    const ULONG bound = t->CodecFeature(FEATURE_MONOOUT_MSB) ? LCB_MONOOUT6 : LCB_MONOOUT5;
    return Write(t, C_MONO_VOL, t->ValueToSteps(bound, &v), "Could not assert channel one volume!");
}

}  // namespace

NTSTATUS PropertyHandler_MuxNodes(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    CMiniportTopology* t = TopologyOf(r);
    if (r->PropertyItem->Id != KSPROPERTY_AUDIO_MUX_SOURCE) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_AUDIO_MUX_SOURCE ID supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    ULONG node;
    LONG channel;
    // A mux has no channels, hence no instance is demanded and the channel handed back is not
    // used.
    NTSTATUS ntStatus = CheckNodeRequest(r, false, &node, &channel);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (node != NODE_WAVEIN_SELECT && node != NODE_MONOOUT_SELECT) {
        DOUT(DBG_PROP_HNDLR, ("Only mux nodes are supported by this"));
        DOUT(DBG_PROP_HNDLR, ("handler!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (r->Verb & KSPROPERTY_TYPE_GET) {
        const LONG code = t->m_NodeValue[node][0];
        *static_cast<PULONG>(r->Value) = node == NODE_WAVEIN_SELECT ? t->GetRecSelectPin((ULONG)code) : (ULONG)code + 1;
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    const ULONG pin = *static_cast<PULONG>(r->Value);
    return node == NODE_WAVEIN_SELECT ? SelectRecordSource(t, pin) : SelectMonoOutSource(t, pin);
}
