// The checks every node property request passes, and the basic-support records.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/prophnd.h"

// Screens property requests on topology nodes before a handler touches mixer state, and fills in
// the records that tell a client a value's type and range. CheckNodeRequest strings the checks
// together and hands back the mixer's node number and the channel; single-range answers come from
// AnswerSingleRange once the node checks have passed. A check that finds a buffer short puts the
// needed size into the request, so callers only have to pass the status on.
static const char STR_MODULENAME[] = "ZEB prophnd: ";

// One of the two bits is enough. A verb carrying both passes too, and handlers that test for the
// get first then treat it as a get.
NTSTATUS CheckGetSetVerb(PPCPROPERTY_REQUEST r) {
    if (!(r->Verb & (KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET))) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_TYPE_GET and"));
        DOUT(DBG_PROP_HNDLR, ("KSPROPERTY_TYPE_SET Verb supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CheckValueSize(PPCPROPERTY_REQUEST r) {
    if (r->ValueSize < sizeof(LONG) || !r->Value) {
        DOUT(DBG_PROP_HNDLR, ("ValueSize buffer to small!"));
        r->ValueSize = sizeof(LONG);
        return STATUS_BUFFER_TOO_SMALL;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CheckNodeRequest(PPCPROPERTY_REQUEST r, bool bInstance, PULONG pulNode, PLONG plChannel,
                          bool bEnabled) {
    NTSTATUS ntStatus = CheckGetSetVerb(r);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    // The instance is tested before the value, so a request short in both learns the instance size
    // first.
    if (bInstance && (r->InstanceSize < sizeof(LONG) || !r->Instance)) {
        DOUT(DBG_PROP_HNDLR, ("InstanceSize buffer to small!"));
        r->InstanceSize = sizeof(LONG);
        return STATUS_BUFFER_TOO_SMALL;
    }
    if (!NT_SUCCESS(ntStatus = CheckValueSize(r))) return ntStatus;
    if (bEnabled) {
        if (!NT_SUCCESS(ntStatus = CheckBasicSupportNode(r, pulNode))) return ntStatus;
    } else if ((*pulNode = TopologyOf(r)->GetHWNode(r->Node)) >= NODE_INVALID) {
        return STATUS_INVALID_PARAMETER;
    }
    *plChannel = bInstance ? *static_cast<PLONG>(r->Instance) : -1;
    // Only the lower limit is checked here, because the highest channel depends on the node: 5
    // passes and is left to the handler, -2 does not.
    return *plChannel < -1 ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS;
}

NTSTATUS CheckBasicSupportNode(PPCPROPERTY_REQUEST r, PULONG pulNode) {
    CMiniportTopology* t = TopologyOf(r);
    const ULONG node = t->GetHWNode(r->Node);
    // Must stay ahead of the lookup below, since the mapped number indexes m_bNodeEnabled.
    if (node >= NODE_INVALID) return STATUS_INVALID_PARAMETER;
    if (!t->m_bNodeEnabled[node]) {
        DOUT(DBG_PROP_HNDLR, ("Mixer node is not enabled!"));
        return STATUS_NOT_SUPPORTED;
    }
    *pulNode = node;
    return STATUS_SUCCESS;
}

void WriteDescription(PVOID pValue, ULONG ulType, ULONG ulDescriptionSize, ULONG ulMembersListCount) {
    auto* d = static_cast<PKSPROPERTY_DESCRIPTION>(pValue);
    d->AccessFlags = ACCESS_GET_SET_BASIC;
    // The size announced is that of the complete answer, not of the bytes written here:
    // AnswerSingleRange passes 72 while this fills 40.
    d->DescriptionSize = ulDescriptionSize;
    d->PropTypeSet.Set = KSPROPTYPESETID_General;
    d->PropTypeSet.Id = ulType;
    d->PropTypeSet.Flags = 0;
    d->MembersListCount = ulMembersListCount;
    d->Reserved = 0;
}

void WriteSteppedRanges(PVOID pValue, ULONG ulType, ULONG ulBound, ULONG ulMembers, ULONG ulHeaderFlags) {
    // One member gives 40 + 16 + 16 = 72 bytes, two give 88.
    const ULONG size = PROP_DESCRIPTION_SIZE + sizeof(KSPROPERTY_MEMBERSHEADER) +
                       ulMembers * sizeof(KSPROPERTY_STEPPING_LONG);
    WriteDescription(pValue, ulType, size, ulMembers);
    auto* h = reinterpret_cast<PKSPROPERTY_MEMBERSHEADER>(static_cast<PUCHAR>(pValue) + PROP_DESCRIPTION_SIZE);
    *h = {KSPROPERTY_MEMBER_STEPPEDRANGES, sizeof(KSPROPERTY_STEPPING_LONG), ulMembers, ulHeaderFlags};
    auto* range = reinterpret_cast<PKSPROPERTY_STEPPING_LONG>(h + 1);
    const CONTROL_BOUND& b = ControlBounds[ulBound];
    for (ULONG i = 0; i < ulMembers; ++i) range[i] = {(ULONG)b.Step, 0, b.Minimum, b.Maximum};
}

// A buffer of 4 to 39 bytes gets the access flags, 40 to 71 the description, 72 or more the range
// as well. CheckValueSize has to run first, because the flags are stored without a further test.
NTSTATUS AnswerSingleRange(PPCPROPERTY_REQUEST r, ULONG ulType, ULONG ulBound) {
    *static_cast<PULONG>(r->Value) = ACCESS_GET_SET_BASIC;
    if (r->ValueSize < PROP_DESCRIPTION_SIZE) {
        r->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    if (r->ValueSize < PROP_RANGE_SIZE) {
        WriteDescription(r->Value, ulType, PROP_RANGE_SIZE, 1);
        r->ValueSize = PROP_DESCRIPTION_SIZE;
        return STATUS_SUCCESS;
    }
    WriteSteppedRanges(r->Value, ulType, ulBound, 1, 0);
    r->ValueSize = PROP_RANGE_SIZE;
    return STATUS_SUCCESS;
}

// Looks up no topology node, which lets the wave filter's converters share it.
NTSTATUS PropertyHandler_NodeCpuResources(PPCPROPERTY_REQUEST r) {
    PAGED_CODE();
    if (r->PropertyItem->Id != KSPROPERTY_AUDIO_CPU_RESOURCES) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_AUDIO_CPU_RESOURCES ID"));
        DOUT(DBG_PROP_HNDLR, ("supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    if (!(r->Verb & KSPROPERTY_TYPE_GET)) {
        DOUT(DBG_PROP_HNDLR, ("Only KSPROPERTY_TYPE_GET Verb supported!"));
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS ntStatus = CheckValueSize(r);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    *static_cast<PULONG>(r->Value) = KSAUDIO_CPU_RESOURCES_NOT_HOST_CPU;
    r->ValueSize = sizeof(ULONG);
    return STATUS_SUCCESS;
}
