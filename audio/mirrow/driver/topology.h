// The topology miniport: the sound device's mixer as one filter of bridge pins and nodes, each node
// bound to a codec register, one of the accelerator's two output-volume registers, or none.
#pragma once

#include "mirrow/driver/adptcomm.h"

inline constexpr ULONG kTopologyNodeCount = 48;
// The register each node's handlers reach, by node.
extern const UCHAR NodeRegister[kTopologyNodeCount];

class CUmo740Topology : public IMiniportTopology, public CUnknown {
public:
    explicit CUmo740Topology(PUNKNOWN outer) : CUnknown(outer) {}
    ~CUmo740Topology() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* Description) override;
    NTSTATUS DataRangeIntersection(ULONG PinId, PKSDATARANGE DataRange, PKSDATARANGE MatchingDataRange,
                                   ULONG OutputBufferLength, PVOID ResultantFormat,
                                   PULONG ResultantFormatLength) override;
    NTSTATUS Init(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTTOPOLOGY Port_) override;
    NTSTATUS ProcessResources(PRESOURCELIST ResourceList);

    PADAPTERCOMMON AdapterCommon = nullptr;
    PPORTEVENTS PortEvents = nullptr;
    PPORTTOPOLOGY Port = nullptr;
    ULONG PortBase = 0;
    ULONG RegisterWindowAddress = 0;
    BOOLEAN HeadphoneFollowsMaster = FALSE;
};

NTSTATUS CreateUmo740Topology(PUNKNOWN* Unknown, REFCLSID ClassId, PUNKNOWN UnknownOuter, POOL_TYPE PoolType);
