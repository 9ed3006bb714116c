// Where an output's mode timings come from: the VESA table, the custom table of the information
// file, the monitor's EDID or the GTF formula.
#include <cstring>

#include "hollin/hal/hal.h"
#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kBoardEdidOnly = 0x80;     // board flags bit 7
constexpr ULONG kBoardSecondCustom = 0x40; // board flags bit 6
constexpr ULONG kOutputLowRefresh = 0x4;   // output flags bit 2
constexpr ULONG kWarnNoCustom = 0x5001A304;
constexpr ULONG kWarnNoEdid = 0x5001A0A0;

constexpr ULONG kCount = 152;  // u16 record count of the custom table
constexpr ULONG kRecWidth = 0, kRecHeight = 1, kRecDepths = 4, kRecRefresh = 7;  // record words
constexpr ULONG kDepth8 = 0x01;                                               // one byte per pixel

// The refresh of the table's 640 x 480 timing at 8 bits per pixel, or 0 when it has none.
ULONG vga_refresh(const UCHAR* table) {
    ULONG count = table[kCount] | table[kCount + 1] << 8;
    for (ULONG i = 0; i < count; ++i) {
        ULONG r[ZAN_CUSTOM_RECORD_SIZE / 4];
        memcpy(r, table + ZAN_CUSTOM_HEADER_SIZE + i * ZAN_CUSTOM_RECORD_SIZE, sizeof r);
        if (r[kRecWidth] == 640 && r[kRecHeight] == 480 && (r[kRecDepths] & kDepth8)) {
            return r[kRecRefresh];
        }
    }
    return 0;
}

}  // namespace

VOID ZanSelectTimingSource(PZAN_DEVICE_EXTENSION pExt, ULONG request, ULONG output) {
    PHALBOARD b = pExt->pBoard;
    ULONG r = request ? request : ZAN_TIMING_ALL;
    if (b->flBoard & kBoardEdidOnly) {
        r = ZAN_TIMING_EDID | ZAN_TIMING_VESA60;
    } else if (ZanIsChipInMask(pExt, ZAN_CHIPS_DUAL_CRTC)) {
        if ((b->flBoard & kBoardSecondCustom) && b->ucSecondCrtcInUse) {
            r = ZAN_TIMING_EDID | ZAN_TIMING_CUSTOM | ZAN_TIMING_VESA60;
        } else if (!(b->flBoard & kBoardSecondCustom) && b->ucSingleOutput) {
            r = ZAN_TIMING_VESA | ZAN_TIMING_VESA60;
        }
    }
    if (r & ZAN_TIMING_CUSTOM) {
        if (ZanLoadCustomTimings(pExt, output) == 0) {
            r = ZAN_TIMING_CUSTOM;
            ULONG refresh = vga_refresh(pExt->apCustomTable[output]);
            if (refresh && refresh < 62) {
                b->Output[output].flOutput |= kOutputLowRefresh;
            } else {
                b->Output[output].flOutput &= ~kOutputLowRefresh;
            }
        } else {
            HALReportError(b, kWarnNoCustom);
            r &= ~ZAN_TIMING_CUSTOM;
        }
    }
    if (r & ZAN_TIMING_EDID) {
        if (!(b->MonitorInfo[output].flMonitor & HAL_MON_EDID_VALID)) {
            HALReportError(b, kWarnNoEdid);
            r &= ~ZAN_TIMING_EDID;
        } else {
            r = ZAN_TIMING_EDID;
        }
    }
    if (r & ZAN_TIMING_VESA) {
        r = ZAN_TIMING_VESA;
    } else if (r & ZAN_TIMING_GTF) {
        r = ZAN_TIMING_GTF;
    } else if (r & ZAN_TIMING_VESA60) {
        r = ZAN_TIMING_VESA60;
    }
    b->Output[output].ulTimingSource = r;
}
