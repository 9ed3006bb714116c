// Pieces the monitor layer's sources share: the EDID views and the standard timing lookups.
#pragma once

#include "hollin/hal/src/internal.h"

namespace hal {

constexpr ULONG kEdidSize = 256;
constexpr ULONG kEdid1Descriptors[4] = {0x36, 0x48, 0x5A, 0x6C};

inline PHALMONITORINFO monitor(PHALBOARD b, ULONG output) { return &b->MonitorInfo[output ? 1 : 0]; }

// The timing an established-timing bit (0-23) stands for, or nullptr for a bit without one.
const HALMODEINFO* established_timing(ULONG bit);
// The standard-table timing for an EDID 1.x code pair and a zoom (0 matches any row).
const HALMODEINFO* standard_timing(UCHAR c0, UCHAR c1, ULONG zoom);
// The VESA-table row of a size and refresh, for EDID 2.0 timing codes.
const HALMODEINFO* vesa_timing(ULONG width, ULONG height, ULONG refresh);

// The EDID 2.0 map with every block cut to the entries that lie inside the 256 bytes.
struct Edid2Map {
    ULONG ranges, rangeAt;
    ULONG blocks27, blocks27At;
    ULONG codes, codesAt;
    ULONG detailed, detailedAt;
};
Edid2Map edid2_map(const UCHAR* edid);

}  // namespace hal

// The monitor table's routines (monitor_edid.cpp).
ULONG HALEdidVersion(PHALBOARD b, const UCHAR* e, PULONG version);
ULONG HALDecodeDetailed(PHALBOARD b, PHALMODEINFO m, const UCHAR* d);
ULONG HALDecodeCode2(PHALBOARD b, PHALMODEINFO m, const UCHAR* c);
ULONG HALAspectClass(ULONG w, ULONG h);
ULONG HALCountEstablished(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count);
ULONG HALCountStandard(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count);
ULONG HALCountDetailed(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count);
ULONG HALCountDetailed2(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count);
ULONG HALCountCodes2(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count);
ULONG HALGetEstablished(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index);
ULONG HALGetStandard(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index);
ULONG HALGetDetailed(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index);
ULONG HALGetDetailed2(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index);
ULONG HALGetCode2(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index);
ULONG HALSmallestResolution(PHALBOARD b, ULONG output, PULONG w, PULONG h);
ULONG HALLargestResolution(PHALBOARD b, ULONG output, PULONG w, PULONG h);
ULONG HALAspectMask(PHALBOARD b, ULONG output, PULONG mask);
ULONG HALSmallestResolution2(PHALBOARD b, ULONG output, PULONG w, PULONG h);
ULONG HALLargestResolution2(PHALBOARD b, ULONG output, PULONG w, PULONG h);
ULONG HALAspectMask2(PHALBOARD b, ULONG output, PULONG mask);
ULONG HALEdid2Map(PHALBOARD b, const UCHAR* e, PUCHAR out);
ULONG HALCountEstablishedV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count);
ULONG HALCountStandardV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count);
ULONG HALCountDetailedV(PHALBOARD b, const HALMODEINFO* m, ULONG output, PULONG count);
ULONG HALGetEstablishedV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index);
ULONG HALGetStandardV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index);
ULONG HALGetDetailedV(PHALBOARD b, PHALMODEINFO m, ULONG output, ULONG index);

// The monitor table's routines (monitor_read.cpp).
ULONG HALReadBytes(PHALBOARD b, ULONG bus, ULONG address, ULONG offset, PUCHAR buffer, ULONG count);
ULONG HALReadEdid(PHALBOARD b, ULONG output, ULONG bus, ULONG address, ULONG attempts, ULONG delayUs);
ULONG HALDetectDDCLines(PHALBOARD b, PUCHAR tied);
ULONG HALDetectOutput0(PHALBOARD b);
ULONG HALDetectOutput1(PHALBOARD b);
ULONG HALTVByteReset(PHALBOARD b, PUCHAR out);
