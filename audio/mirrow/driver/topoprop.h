// The mixer's behaviour behind the topology's nodes: the driver-global mixer state, the property
// handlers, and the parameter step and loaders the start-up and the topology run.
#pragma once

#include "mirrow/driver/topology.h"

// Last level set or loaded per node and channel, in 1/65536 dB (the mute nodes keep flags and
// attenuation bytes in theirs).
extern LONG ControlValueCache[kTopologyNodeCount][2];
struct ControlLimitEntry {
    USHORT wMax;
    USHORT wScale;
    BOOLEAN bLimited;
    BOOLEAN bDisabled;
};
extern ControlLimitEntry ControlLimit[kTopologyNodeCount];
// Input index of the record multiplexer to the codec's record-select code and to the node that holds
// that source's record level; record-select code to the multiplexer's 1-based input.
extern const UCHAR MuxPinToRecordSelect[10];
extern const UCHAR MuxPinToVolumeNode[10];
extern const UCHAR RecordSelectToMuxPin[12];

NTSTATUS PropertyHandler_Level(PPCPROPERTY_REQUEST PropertyRequest);
NTSTATUS PropertyHandler_OnOff(PPCPROPERTY_REQUEST PropertyRequest);
NTSTATUS PropertyHandler_ULONG(PPCPROPERTY_REQUEST PropertyRequest);
// Read-modify-write of one codec field through its shadow, under the adapter's codec mutex.
void WriteCodecBits(CUmo740Topology* Topology, UCHAR Register, ULONG Width, ULONG Shift, ULONG Value);

// The control-change events of the master's volume and mute.
NTSTATUS TopologyNodeEventHandler(PPCEVENT_REQUEST EventRequest);

NTSTATUS ReadTopologyParameters(CUmo740Topology* Topology);
void LoadDefaultMixerSettings(PREGISTRYKEY Key);
void LoadMixerLimits(PREGISTRYKEY Key);
