// The child devices the video port enumerates: the monitors with their EDID, the video-capture
// child and the adapter itself. The first enumeration after start or a mode set reads the
// monitors again, gives each output its registry prefix and rebuilds the layouts.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"

namespace {

constexpr ULONG kMonitorId = 0x56524B00;  // "VRK"; 0x80 added without EDID
constexpr ULONG kNoEdid = 0x80;
constexpr ULONG kEdidBits = 0x2 | 0x8;

void read_monitors(PZAN_DEVICE_EXTENSION x) {
    PHALBOARD b = x->pBoard;
    for (ULONG output = 0; output < 2; ++output) {
        HALGetMonitorInfo(b, output);
        // Clears what a failed read left behind, so that a missing monitor does not stay on as a
        // board error.
        b->ulStatus = 0;
    }
    // A nonzero setting drops the EDID bits of its output. It has to follow the reads above, which
    // refresh the monitor records, and precede the code below that works from them.
    if (x->aulSettings[113]) b->MonitorInfo[0].flMonitor &= ~kEdidBits;
    if (x->aulSettings[114]) b->MonitorInfo[1].flMonitor &= ~kEdidBits;
    for (ULONG output = 0; output < 2; ++output) ZanAssignMonitorRegistryPrefix(x, output);
    ZanReadSettings(x, ZanSettingsReadOrder, ZanSettingsReadOrderCount, ZAN_SCOPE_MONITOR, x->aulSettings);
    ZanRefreshViewLayout(x);
    if (x->ulDualViewActive && x->pPartner) ZanRefreshViewLayout(x->pPartner);
    x->ucEnumeratedOnce = 1;
}

// A monitor child: its EDID, as much as the descriptor holds, when the output has a valid one.
VP_STATUS monitor(PZAN_DEVICE_EXTENSION x, bool second, ULONG size, PUCHAR descriptor, PULONG uid) {
    PHALBOARD b = x->pBoard;
    *uid = kMonitorId | kNoEdid | (second ? 1 : 0);
    ULONG dac = b->CrtcClockLimits[0][5];
    // ERROR_MORE_DATA tells the port that the child exists, so a monitor is still reported here,
    // with the id for no EDID: 0x56524B80 for the first, 0x56524B81 for the second.
    if (dac == 0x3030 || dac == 0x3033 || !descriptor || !size) return ERROR_MORE_DATA;
    if (!x->ucEnumeratedOnce) read_monitors(x);
    if (x->ucMonitorSecondLayout) return ERROR_MORE_DATA;
    // The second child is output 1. The first is output 0, except that without DualView it stands
    // for output 1 when that output has bit 0x8 set.
    ULONG output = second ? 1 : (!x->ulDualViewActive && (b->MonitorInfo[1].flMonitor & 0x8)) ? 1 : 0;
    const HALMONITORINFO& m = b->MonitorInfo[output];
    if (m.flMonitor & HAL_MON_EDID_VALID) {
        memcpy(descriptor, m.aucEdid, size < sizeof m.aucEdid ? size : sizeof m.aucEdid);
        *uid &= ~kNoEdid;
    }
    return ERROR_MORE_DATA;
}

void wide_text(PUCHAR descriptor, ULONG size, const WCHAR* text) {
    // 16 bytes are eight wide characters, so a text of that length arrives without a terminator.
    memcpy(descriptor, text, size < 16 ? size : 16);
}

}  // namespace

VP_STATUS NTAPI HwGetVideoChildDescriptor(PVOID HwDeviceExtension, PVIDEO_CHILD_ENUM_INFO ChildEnumInfo,
                                          PVIDEO_CHILD_TYPE VideoChildType, PUCHAR pChildDescriptor, PULONG UId,
                                          PULONG) {
    auto* x = static_cast<PZAN_DEVICE_EXTENSION>(HwDeviceExtension);
    if (!x || !ChildEnumInfo || !VideoChildType || !UId) return ERROR_NO_MORE_DEVICES;
    ULONG index = ChildEnumInfo->ChildIndex ? ChildEnumInfo->ChildIndex : ChildEnumInfo->ACPIHwId;
    // A missing descriptor buffer counts as size 0, which keeps the copies below from running.
    ULONG size = pChildDescriptor ? ChildEnumInfo->ChildDescriptorSize : 0;
    switch (index) {
        case 1:
            *VideoChildType = Monitor;
            return monitor(x, false, size, pChildDescriptor, UId);
        case 2:
            if (!x->ulDualViewActive) return ERROR_INVALID_NAME;
            *VideoChildType = Monitor;
            return monitor(x, true, size, pChildDescriptor, UId);
        case 4: {
            if (!x->aulSettings[106] || !(x->pBoard->flFeatures & 0x60)) return ERROR_INVALID_NAME;
            *VideoChildType = Other;
            *UId = 0x80000004;
            static const WCHAR kVideo[8] = {'V', 'R', 'K', 'V', 'I', 'D', 'E', 'O'};
            if (size) wide_text(pChildDescriptor, size, kVideo);
            return ERROR_MORE_DATA;
        }
        case DISPLAY_ADAPTER_HW_ID:
            *VideoChildType = VideoChip;
            *UId = DISPLAY_ADAPTER_HW_ID;
            if (size) wide_text(pChildDescriptor, size, x->wszProductCode);
            return ERROR_MORE_DATA;
        // ERROR_INVALID_NAME skips one index and lets the port go on, so 0, 3 and 5 are gaps,
        // while 6 and above end the enumeration. The adapter's own id is far above 6 and is caught
        // by its case first.
        default: return index >= 6 ? ERROR_NO_MORE_DEVICES : ERROR_INVALID_NAME;
    }
}
