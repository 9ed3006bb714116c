// DDC: the line routines of each display and the EDID read through the video port's helper.
#include "orvane/src/orvane.h"

namespace {

// Where a display's clock and data lines live: SR11 or bridge register 0x0F, and their bits.
struct Lines {
    bool bridge;
    UCHAR clock, data;
};

Lines LinesOf(PHW_DEVICE_EXTENSION hwde, USHORT type) {
    if (type == DEV_LCD) return {true, 0x04, 0x08};
    if (type == DEV_CRT2) return {true, 0x01, 0x02};
    if (hwde->jBridgeKind == 1 && hwde->jChipKind == CHIP_K31) return {true, 0x10, 0x20};
    return {false, 0x01, 0x02};
}

USHORT g_DdcType;  // the display the helper is reading; one read at a time under the port

UCHAR ReadLines(PHW_DEVICE_EXTENSION hwde, const Lines& l) {
    return l.bridge ? BridgeRead(hwde, IO_BRIDGE_C, 0x0F) : SeqRead(hwde, 0x11);
}

VOID WriteLine(PVOID ext, bool clock, UCHAR v) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(ext);
    Lines l = LinesOf(hwde, g_DdcType);
    UCHAR shadow = hwde->jDdcLines;
    shadow = static_cast<UCHAR>(clock ? (shadow & ~1) | (v & 1) : (shadow & ~2) | ((v & 1) << 1));
    hwde->jDdcLines = shadow;
    UCHAR bits = static_cast<UCHAR>(((shadow & 1) ? l.clock : 0) | ((shadow & 2) ? l.data : 0));
    if (l.bridge) BridgeModify(hwde, IO_BRIDGE_C, 0x0F, static_cast<UCHAR>(~(l.clock | l.data)), bits);
    else SeqModify(hwde, 0x11, static_cast<UCHAR>(~(l.clock | l.data)), bits);
}

VOID NTAPI WriteClock(PVOID ext, UCHAR v) { WriteLine(ext, true, v); }
VOID NTAPI WriteData(PVOID ext, UCHAR v) { WriteLine(ext, false, v); }
BOOLEAN NTAPI ReadClock(PVOID ext) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(ext);
    Lines l = LinesOf(hwde, g_DdcType);
    return (ReadLines(hwde, l) & l.clock) != 0;
}
BOOLEAN NTAPI ReadData(PVOID ext) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(ext);
    Lines l = LinesOf(hwde, g_DdcType);
    return (ReadLines(hwde, l) & l.data) != 0;
}

}  // namespace

VOID VgaWaitVsync(PVOID HwDeviceExtension) {
    auto* hwde = static_cast<PHW_DEVICE_EXTENSION>(HwDeviceExtension);
    PUCHAR status = VgaPort(hwde, IO_STATUS1);
    VgaWaitWhile(status, 0x08, TRUE);
    VgaWaitWhile(status, 0x08, FALSE);
}

bool IsEdid1Header(const UCHAR* edid) {
    static const UCHAR kHeader[8] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    for (int i = 0; i < 8; ++i)
        if (edid[i] != kHeader[i]) return false;
    return true;
}

BOOLEAN GetDDCInformation(PHW_DEVICE_EXTENSION hwde, USHORT usDispType, PUCHAR buffer, ULONG length) {
    VideoPortDebugPrint(Error, (PCHAR) "GetDDCInformation : usDispType = %x\n", usDispType);
    PUCHAR seq = VgaPort(hwde, IO_SEQ);
    UCHAR seqIndex = VideoPortReadPortUchar(seq);
    UCHAR old = SeqRead(hwde, 0x05);
    VgaUnlockExtended(hwde);
    g_DdcType = usDispType;
    Lines l = LinesOf(hwde, usDispType);
    if (l.bridge) BridgeModify(hwde, IO_BRIDGE_C, 0x0F, 0xFF, l.clock | l.data);
    else SeqModify(hwde, 0x11, 0xFF, l.clock | l.data);
    hwde->jDdcLines = 3;
    I2C_FNC_TABLE table = {sizeof(I2C_FNC_TABLE), WriteClock, WriteData, ReadClock, ReadData, VgaWaitVsync, nullptr};
    BOOLEAN result = VideoPortDDCMonitorHelper(hwde, &table, buffer, length);
    if (length >= 128 && IsEdid1Header(buffer)) {
        UCHAR sum = 0;
        for (int i = 0; i < 128; ++i) sum = static_cast<UCHAR>(sum + buffer[i]);
        result = sum == 0;
    }
    if (old != 0xA1) SeqWrite(hwde, 0x05, 0);
    VideoPortWritePortUchar(seq, seqIndex);
    VideoPortDebugPrint(Error, (PCHAR) "GetDDCInformation Return Value = %x\n", result);
    return result;
}
