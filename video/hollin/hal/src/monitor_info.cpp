// A monitor's identity, limits and resolutions from its EDID, the gathering of both outputs, the
// listed timings of a size, and the monitor table.
#include <cstring>

#include "hollin/hal/src/monitor.h"

using namespace hal;

namespace {

bool valid_edid(const HALMONITORINFO* mon) { return mon->flMonitor & HAL_MON_EDID_VALID; }

ULONG HALIdentity(PHALBOARD b, ULONG output) {
    HAL_GUARD(b);
    PHALMONITORINFO mon = monitor(b, output);
    const UCHAR* e = mon->aucEdid;
    ULONG version = valid_edid(mon) ? mon->ulEdidVersion & 0xF0 : 0;
    mon->flMonitor &= ~(HAL_MON_GTF | HAL_MON_DIGITAL);
    mon->ulPreferredWidth = mon->ulPreferredHeight = 0;
    mon->ulMonitorID = 0;
    if (version == 0x10) {
        mon->ulMonitorID = static_cast<ULONG>(e[8]) << 24 | e[9] << 16 | e[10] << 8 | e[11];
        if ((b->flOutputCaps & HAL_OUTCAP_PANEL) && (e[0x14] & 0x80)) {
            mon->flMonitor |= HAL_MON_DIGITAL;
        }
        if (e[0x18] & 1) {
            mon->flMonitor |= HAL_MON_GTF;
        }
        if ((e[0x18] & 2) && (e[0x36] | e[0x37])) {
            mon->ulPreferredWidth = (e[0x3A] & 0xF0) << 4 | e[0x38];
            mon->ulPreferredHeight = (e[0x3D] & 0xF0) << 4 | e[0x3B];
        }
    } else if (version == 0x20) {
        mon->ulMonitorID = static_cast<ULONG>(e[1]) << 24 | e[2] << 16 | e[3] << 8 | e[4];
        if (e[0x4F] & 0xF0) {
            mon->flMonitor |= HAL_MON_DIGITAL;
        }
        Edid2Map map = edid2_map(e);
        if ((e[0x7E] & 0x40) && map.detailed) {
            HALMODEINFO t{};
            b->pMonitorTbl->DecodeDetailed(b, &t, e + map.detailedAt);
            mon->ulPreferredWidth = t.ulDispWidth;
            mon->ulPreferredHeight = t.ulDispHeight;
        }
    }
    return b->ulStatus;
}

void scan_limits(PHALBOARD b, ULONG output, ULONG width, ULONG height) {
    PHALMONITORINFO mon = monitor(b, output);
    for (ULONG index = 0;; ++index) {
        HALMODEINFO mode{};
        mode.ulDispWidth = mode.ulDeskWidth = width;
        mode.ulDispHeight = mode.ulDeskHeight = height;
        mode.ulBpp = 8;
        mode.ulZoom = 1;
        mode.flModeType = output ? 0x400000 : 0x200000;
        if (HALGetDDCParameters(b, &mode, index) != 0) {
            break;
        }
        if (mon->ulMinVertRate == 0 || mode.ulRefreshRate < mon->ulMinVertRate) mon->ulMinVertRate = mode.ulRefreshRate;
        if (mode.ulRefreshRate > mon->ulMaxVertRate) mon->ulMaxVertRate = mode.ulRefreshRate;
        if (mon->ulMinHorizRate == 0 || mode.ulHorizRate < mon->ulMinHorizRate) mon->ulMinHorizRate = mode.ulHorizRate;
        if (mode.ulHorizRate > mon->ulMaxHorizRate) mon->ulMaxHorizRate = mode.ulHorizRate;
        if (mode.ulPixClock > mon->ulMonMaxPixClock) mon->ulMonMaxPixClock = mode.ulPixClock;
    }
    b->ulStatus = 0;
}

ULONG HALLimits(PHALBOARD b, ULONG output) {
    HAL_GUARD(b);
    PHALMONITORINFO mon = monitor(b, output);
    mon->ulMinVertRate = mon->ulMaxVertRate = mon->ulMinHorizRate = mon->ulMaxHorizRate = 0;
    mon->ulMonMaxPixClock = mon->ulImageWidth = mon->ulImageHeight = 0;
    scan_limits(b, output, mon->ulMinWidth, mon->ulMinHeight);
    scan_limits(b, output, mon->ulMaxWidth, mon->ulMaxHeight);
    if (!valid_edid(mon)) {
        return b->ulStatus;
    }
    const UCHAR* e = mon->aucEdid;
    if ((mon->ulEdidVersion & 0xF0) == 0x10) {
        for (ULONG at : kEdid1Descriptors) {
            const UCHAR* d = e + at;
            if (d[0] == 0 && d[1] == 0 && d[3] == 0xFD) {
                mon->ulMinVertRate = d[5];
                mon->ulMaxVertRate = d[6];
                mon->ulMinHorizRate = d[7];
                mon->ulMaxHorizRate = d[8];
                mon->ulMonMaxPixClock = d[9] * 10000;
                for (PULONG x : {&mon->ulMaxVertRate, &mon->ulMaxHorizRate, &mon->ulMonMaxPixClock}) {
                    *x -= *x * 15 / 1000;
                }
                break;
            }
        }
        mon->ulImageWidth = e[0x15] * 10;
        mon->ulImageHeight = e[0x16] * 10;
    } else if (mon->ulEdidVersion == 0x20) {
        Edid2Map map = edid2_map(e);
        if (map.ranges) {
            const UCHAR* r = e + map.rangeAt;
            mon->ulMinVertRate = r[0] * 4 + (r[4] & 3);
            mon->ulMaxVertRate = r[1] * 4 + ((r[4] >> 2) & 3);
            mon->ulMinHorizRate = r[2] * 4 + ((r[4] >> 4) & 3);
            mon->ulMaxHorizRate = r[3] * 4 + (r[4] >> 6);
            mon->ulMonMaxPixClock = ((r[7] & 0x0F) * 256 + r[6]) * 10000;
        }
        mon->ulImageWidth = e[0x72] * 256 + e[0x73];
        mon->ulImageHeight = e[0x74] * 256 + e[0x75];
    }
    return b->ulStatus;
}

ULONG version_of(PHALBOARD b, ULONG output) {
    const HALMONITORINFO* mon = monitor(b, output);
    return valid_edid(mon) ? mon->ulEdidVersion & 0xF0 : 0;
}

ULONG HALSetSmallestResolution(PHALBOARD b, ULONG output) {
    HAL_GUARD(b);
    PHALMONITORINFO mon = monitor(b, output);
    switch (version_of(b, output)) {
        case 0x10: return b->pMonitorTbl->SmallestResolution(b, output, &mon->ulMinWidth, &mon->ulMinHeight);
        case 0x20: return b->pMonitorTbl->SmallestResolution2(b, output, &mon->ulMinWidth, &mon->ulMinHeight);
        default:
            bool present = mon->flMonitor & HAL_MON_PRESENT;
            mon->ulMinWidth = present ? 640 : 0;
            mon->ulMinHeight = present ? 400 : 0;
            return b->ulStatus;
    }
}

ULONG HALSetLargestResolution(PHALBOARD b, ULONG output) {
    HAL_GUARD(b);
    PHALMONITORINFO mon = monitor(b, output);
    switch (version_of(b, output)) {
        case 0x10: return b->pMonitorTbl->LargestResolution(b, output, &mon->ulMaxWidth, &mon->ulMaxHeight);
        case 0x20: return b->pMonitorTbl->LargestResolution2(b, output, &mon->ulMaxWidth, &mon->ulMaxHeight);
        default:
            bool present = mon->flMonitor & HAL_MON_PRESENT;
            mon->ulMaxWidth = present ? 640 : 0;
            mon->ulMaxHeight = present ? 480 : 0;
            return b->ulStatus;
    }
}

ULONG HALSetAspectMask(PHALBOARD b, ULONG output) {
    HAL_GUARD(b);
    PHALMONITORINFO mon = monitor(b, output);
    switch (version_of(b, output)) {
        case 0x10: return b->pMonitorTbl->AspectMask(b, output, &mon->flAspect);
        case 0x20: return b->pMonitorTbl->AspectMask2(b, output, &mon->flAspect);
        default: mon->flAspect = 1; return b->ulStatus;
    }
}

void describe(PHALBOARD b, ULONG output) {
    const HALMONITORTBL* t = b->pMonitorTbl;
    t->Identity(b, output);
    t->SetSmallestResolution(b, output);
    t->SetLargestResolution(b, output);
    t->Limits(b, output);
    t->SetAspectMask(b, output);
}

ULONG HALGather(PHALBOARD b, ULONG output) {
    HAL_GUARD(b);
    bool dual = b->flStraps & HAL_STRAP_DUAL_MONITOR;
    if (dual && output == 1) {
        return b->ulStatus;
    }
    memset(monitor(b, output), 0, sizeof(HALMONITORINFO));
    if (output == 0) {
        b->pMonitorTbl->DetectOutput0(b);
    } else {
        b->pMonitorTbl->DetectOutput1(b);
    }
    describe(b, output);
    if (dual && output == 0) {
        b->pMonitorTbl->DetectOutput1(b);
        describe(b, 1);
        HALMONITORINFO& m0 = b->MonitorInfo[0];
        HALMONITORINFO& m1 = b->MonitorInfo[1];
        if ((m0.flMonitor & (HAL_MON_DIGITAL | HAL_MON_TV)) ||
            (!(m0.flMonitor & HAL_MON_PRESENT) && (m1.flMonitor & HAL_MON_PRESENT))) {
            HALMONITORINFO swap = m0;
            m0 = m1;
            m1 = swap;
            b->flStraps ^= HAL_STRAP_SWAP_OUTPUTS;
        }
    }
    return b->ulStatus;
}

}  // namespace

ULONG HALGetDDCParameters(PHALBOARD b, PHALMODEINFO pMode, ULONG index) {
    enter(b, "HALGetDDCParameters");
    trace_mode_in(b, pMode);
    trace_ulong_in(b, &index);
    ULONG output = (pMode->flModeType & HAL_MODE_OUTPUT1) ? 1 : 0;
    const HALMONITORTBL* t = b->pMonitorTbl;
    if (!valid_edid(monitor(b, output))) {
        report(b, 0xA01020A0);
    } else {
        ULONG c1 = 0, c2 = 0, c3 = 0;
        t->CountEstablishedV(b, pMode, output, &c1);
        t->CountStandardV(b, pMode, output, &c2);
        t->CountDetailedV(b, pMode, output, &c3);
        if (!HALIsErrorHeld(b->ulStatus)) {
            if (index < c1) {
                t->GetEstablishedV(b, pMode, output, index);
            } else if (index - c1 < c2) {
                t->GetStandardV(b, pMode, output, index - c1);
            } else if (index - c1 - c2 < c3) {
                t->GetDetailedV(b, pMode, output, index - c1 - c2);
            } else {
                report(b, c1 + c2 + c3 == 0 ? 0xA0102070 : 0xA0102040);
            }
        }
    }
    trace_mode_out(b, pMode);
    return leave(b, "HALGetDDCParameters");
}

ULONG HALGetMonitorInfo(PHALBOARD b, ULONG output) {
    enter(b, "HALGetMonitorInfo");
    trace_ulong_in(b, &output);
    b->pMonitorTbl->Gather(b, output);
    return leave(b, "HALGetMonitorInfo");
}

HALMONITORTBL HALMonitorTbl = {
    HALCountEstablished,  HALCountStandard,     HALCountDetailed,      HALGetEstablished,    HALGetStandard,
    HALGetDetailed,       HALSmallestResolution, HALLargestResolution, HALAspectMask,        HALEdid2Map,
    HALCountDetailed2,    HALCountCodes2,       HALGetDetailed2,       HALGetCode2,          HALDecodeDetailed,
    HALDecodeCode2,       HALSmallestResolution2, HALLargestResolution2, HALAspectMask2,     nullptr,
    HALAspectClass,       HALGather,            HALIdentity,           HALLimits,            HALCountEstablishedV,
    HALCountStandardV,    HALCountDetailedV,    HALGetEstablishedV,    HALGetStandardV,      HALGetDetailedV,
    HALDetectDDCLines,    HALDetectOutput0,     HALDetectOutput1,      HALTVByteReset,       HALReadEdid,
    HALReadBytes,         HALSetSmallestResolution, HALSetLargestResolution, HALSetAspectMask, HALEdidVersion,
};
