// The property answers the topology and the wave filter share: CPU resources and the volume range.
#include "mirrow/driver/mixerprop.h"

#include "portcls/ksaudio.h"

USHORT gwMinChanGain = 0xFFF;

namespace {
constexpr ULONG kVolumeAccess = KSPROPERTY_TYPE_BASICSUPPORT | KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_SET;
constexpr LONG kFloor = (LONG)0xFFA18000;  // -94.5 dB
constexpr ULONG kStep = 0x18000;            // 1.5 dB
}  // namespace

NTSTATUS PropertyHandler_CpuResources(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    if (PropertyRequest->Node == (ULONG)-1 || !(PropertyRequest->Verb & KSPROPERTY_TYPE_GET))
        return STATUS_INVALID_DEVICE_REQUEST;
    if (PropertyRequest->ValueSize < sizeof(LONG) || !PropertyRequest->Value) return STATUS_BUFFER_TOO_SMALL;
    *static_cast<PLONG>(PropertyRequest->Value) = KSAUDIO_CPU_RESOURCES_NOT_HOST_CPU;
    PropertyRequest->ValueSize = sizeof(LONG);
    return STATUS_SUCCESS;
}

// Every volume node reports the same stepped range, whatever its hardware resolution.
NTSTATUS BasicSupportHandler(PPCPROPERTY_REQUEST PropertyRequest) {
    PAGED_CODE();
    const ULONG size = PropertyRequest->Value ? PropertyRequest->ValueSize : 0;
    constexpr ULONG kFull = sizeof(KSPROPERTY_DESCRIPTION) + sizeof(KSPROPERTY_MEMBERSHEADER) +
                            sizeof(KSPROPERTY_STEPPING_LONG);
    if (size < sizeof(ULONG)) return STATUS_INVALID_DEVICE_REQUEST;
    if (size < sizeof(KSPROPERTY_DESCRIPTION)) {
        *static_cast<PULONG>(PropertyRequest->Value) = kVolumeAccess;
        PropertyRequest->ValueSize = sizeof(ULONG);
        return STATUS_SUCCESS;
    }
    auto* description = static_cast<PKSPROPERTY_DESCRIPTION>(PropertyRequest->Value);
    description->AccessFlags = kVolumeAccess;
    description->DescriptionSize = kFull;
    description->PropTypeSet.Set = KSPROPTYPESETID_General;
    description->PropTypeSet.Id = VT_I4;
    description->PropTypeSet.Flags = 0;
    description->MembersListCount = 1;
    description->Reserved = 0;
    PropertyRequest->ValueSize = sizeof(KSPROPERTY_DESCRIPTION);
    if (size < kFull) return STATUS_SUCCESS;
    auto* members = reinterpret_cast<PKSPROPERTY_MEMBERSHEADER>(description + 1);
    members->MembersFlags = KSPROPERTY_MEMBER_STEPPEDRANGES;
    members->MembersSize = sizeof(KSPROPERTY_STEPPING_LONG);
    members->MembersCount = 1;
    members->Flags = 0;
    auto* range = reinterpret_cast<PKSPROPERTY_STEPPING_LONG>(members + 1);
    range->SteppingDelta = kStep;
    range->Reserved = 0;
    range->SignedMinimum = kFloor;
    range->SignedMaximum = 0;
    PropertyRequest->ValueSize = kFull;
    return STATUS_SUCCESS;
}
