// What the node property handlers share: the request checks, the channel of a request and the
// basic-support records.
#pragma once

#include "ambrel/driver/minmxr.h"

#define ACCESS_GET_SET_BASIC 0x203
#define PROP_DESCRIPTION_SIZE 40
#define PROP_RANGE_SIZE 72  // description, members header and one stepped range

inline CMiniportTopology* TopologyOf(PPCPROPERTY_REQUEST r) {
    return static_cast<CMiniportTopology*>(static_cast<PMINIPORTTOPOLOGY>(r->MajorTarget));
}

// A get or a set verb.
NTSTATUS CheckGetSetVerb(PPCPROPERTY_REQUEST r);
// A value buffer of at least 4 bytes; a short one gets back the size needed.
NTSTATUS CheckValueSize(PPCPROPERTY_REQUEST r);

// The common checks after the id and the basic-support hand-over: the verb, instance (when the
// property takes one) and value sizes, the node and its control. On success *pulNode is the mixer's
// node and *plChannel the channel asked for (-1 without an instance). Without bEnabled a node
// whose control did not come up passes.
NTSTATUS CheckNodeRequest(PPCPROPERTY_REQUEST r, bool bInstance, PULONG pulNode, PLONG plChannel,
                          bool bEnabled = true);

// Node mapping and control of a basic-support request.
NTSTATUS CheckBasicSupportNode(PPCPROPERTY_REQUEST r, PULONG pulNode);

// Writes the description of a value type with `ulMembers` equal stepped ranges of `ulBound`; the
// buffer must hold 56 + 16 * ulMembers bytes.
void WriteSteppedRanges(PVOID pValue, ULONG ulType, ULONG ulBound, ULONG ulMembers, ULONG ulHeaderFlags);

// A single-range answer after its node checks: access flags, description or the whole range as the
// buffer holds them.
NTSTATUS AnswerSingleRange(PPCPROPERTY_REQUEST r, ULONG ulType, ULONG ulBound);

// The description alone (access flags, size, type, list count) into a buffer of at least 40 bytes.
void WriteDescription(PVOID pValue, ULONG ulType, ULONG ulDescriptionSize, ULONG ulMembersListCount);

NTSTATUS PropertyHandler_NodeCpuResources(PPCPROPERTY_REQUEST r);
