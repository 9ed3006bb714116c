// What the topology's property handlers share with the wave filter's nodes: the CPU-resources answer,
// the volume range every volume node reports, and the minimum channel gain of the wave volume.
#pragma once

#include "portcls/portcls.h"

extern USHORT gwMinChanGain;

NTSTATUS PropertyHandler_CpuResources(PPCPROPERTY_REQUEST PropertyRequest);
NTSTATUS BasicSupportHandler(PPCPROPERTY_REQUEST PropertyRequest);
