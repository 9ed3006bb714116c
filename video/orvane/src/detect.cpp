// The video bridge, the display devices the BIOS left connected, memory, clocks and the hardware
// information values.
#include "orvane/src/orvane.h"

namespace {

// f = numerator / denominator x 14.318 / post-divider, from a clock synthesiser's register pair.
double ClockMHz(PHW_DEVICE_EXTENSION hwde, UCHAR first, UCHAR second) {
    UCHAR a = SeqRead(hwde, first), b = SeqRead(hwde, second);
    double numerator = (a & 0x7F) + 1;
    if (a & 0x80) numerator *= 2;
    double denominator = (b & 0x1F) + 1;
    double post = (b >> 5) + 1;
    return numerator / denominator * static_cast<double>(14.318f) / post;
}

}  // namespace

BOOLEAN VgaDetectVideoBridge(PHW_DEVICE_EXTENSION hwde) {
    UCHAR sr38 = SeqRead(hwde, 0x38), sr39 = SeqRead(hwde, 0x39);
    UCHAR reg0 = BridgeRead(hwde, IO_BRIDGE_C, 0x00);
    bool b5 = sr38 & 0x20, b7clear = !(sr39 & 0x80);
    UCHAR rev = hwde->jRevision >> 4;
    bool present = false;
    switch (hwde->jChipKind) {
    case CHIP_K31: present = b5; break;
    case CHIP_M33: present = b5 && b7clear; break;
    case CHIP_M41: present = (b5 && b7clear && rev < 3 && reg0 == 1) || (rev >= 3 && reg0 == 1); break;
    case CHIP_M57: present = reg0 == 1; break;
    }
    if (!present) {
        hwde->jBridgeKind = 0;
        return FALSE;
    }
    BridgeWrite(hwde, IO_BRIDGE_A, 0x24, 1);
    hwde->ajBridgeReg[0] = BridgeRead(hwde, IO_BRIDGE_C, 0x00);
    hwde->ajBridgeReg[1] = BridgeRead(hwde, IO_BRIDGE_C, 0x01);
    hwde->jBridgeKind = 1;
    return TRUE;
}

VOID VgaDetectDisplayDevices(PHW_DEVICE_EXTENSION hwde) {
    if (!VgaDetectVideoBridge(hwde) && hwde->ulBehavior == 1) {
        switch ((CrtcRead(hwde, 0x37) >> 1) & 7) {
        case 2: hwde->jBridgeKind = 2; break;
        case 3: hwde->jBridgeKind = 4; break;
        case 4: hwde->jBridgeKind = 0x10; break;
        }
    }
    UCHAR v = CrtcRead(hwde, 0x32);
    if ((v & 0x47) == 0) {
        hwde->ulDetectedDevices = 0;
        v |= 2;
    } else {
        hwde->ulDetectedDevices = 1;
    }
    hwde->usTvStandard = (v & 0x40) ? 2 : (CrtcRead(hwde, 0x31) & 1);
    if (v & 0x42) {
        hwde->usTvOutput = 2;
    } else if (v & 0x01) {
        hwde->usTvOutput = 1;
    } else if (v & 0x04) {
        hwde->usTvOutput = 3;
        hwde->usTvStandard = 1;
    }
    hwde->ulDetectedDevices |= v >> 2;
    if (!hwde->ulDetectedDevices) hwde->ulDetectedDevices = DEV_CRT1;
    hwde->ulDetectedDevices &= 0xF;

    if (!IsIntegrated(hwde)) return;
    hwde->ulSecondDeviceFlags = 0;
    UCHAR s17 = SeqRead(hwde, 0x17), s13 = SeqRead(hwde, 0x13);
    UCHAR b = static_cast<UCHAR>((s13 << 6) | (s17 & 0x3F));
    hwde->usBridgeDetect = (s17 & 0x0F) ? 1 : ((SeqRead(hwde, 0x19) >> 4) & 1);
    if (!hwde->usBridgeDetect || !hwde->jSR19Bit3) return;
    UCHAR sr16 = SeqRead(hwde, 0x16);
    hwde->ulSecondDeviceFlags |= sr16 >> 6;
    hwde->usTvStandard = (b & 0x80) ? 2 : ((sr16 >> 5) & 1);
    if (s17 & 0x10) {
        hwde->usTvOutput = 1;
    } else if (!(s17 & 0x20) && (s13 & 1)) {
        hwde->usTvOutput = 3;
        hwde->usTvStandard = 1;
    } else {
        hwde->usTvOutput = 2;
    }
    ULONG lastModeSel = VgaReadRegistryDword(hwde, u"Tov.2D.LastModeSel", 0);
    UCHAR m = static_cast<UCHAR>(((b >> 2) & 1) | ((b >> 1) & 1) << 1 | ((b >> 3) & 1) << 2 | (b & 1) << 3);
    m |= m < 9 ? 0x20 : 0x10;
    if ((m ^ lastModeSel) & 0x3F) {
        UCHAR table[16];
        for (UCHAR& t : table) t = m;
        VgaWriteRegistry(hwde, u"Tov.2D.MapTable", table, sizeof(table));
    }
}

VOID VgaSetHardwareInformation(PHW_DEVICE_EXTENSION hwde) {
    UCHAR sr14 = SeqRead(hwde, 0x14);
    hwde->ulBusWidth = 32;
    if ((sr14 & 0xC0) == 0x40) hwde->ulBusWidth = 64;
    if ((sr14 & 0xC0) == 0x80) hwde->ulBusWidth = 128;
    if (hwde->jChipKind == CHIP_M57) hwde->ulBusWidth = 64;
    switch (sr14 & 0x3F) {
    case 0: hwde->ulMemorySize = 1 << 20; break;
    case 1: hwde->ulMemorySize = 2 << 20; break;
    case 3: hwde->ulMemorySize = 4 << 20; break;
    case 7: hwde->ulMemorySize = 8 << 20; break;
    case 15: hwde->ulMemorySize = 16 << 20; break;
    case 31: hwde->ulMemorySize = 32 << 20; break;
    case 63: hwde->ulMemorySize = 64 << 20; break;
    }
    hwde->jMemoryType = 0;
    if (hwde->jChipKind == CHIP_K31) {
        UCHAR t = SeqRead(hwde, 0x3A) & 7;
        if (t == 1 || t == 2) hwde->jMemoryType = t;
    }
    double f = ClockMHz(hwde, 0x28, 0x29);
    hwde->ulMemoryClock = static_cast<ULONG>(f);
    hwde->usTotalBandwidth = static_cast<USHORT>(static_cast<ULONG>(f + 0.5) * (hwde->ulBusWidth / 8));
    double f2 = ClockMHz(hwde, 0x2E, 0x2F);
    hwde->usClock2Bandwidth = static_cast<USHORT>(static_cast<ULONG>(f2 + 0.5) * (hwde->ulBusWidth / 8));
    VgaWriteHardwareInformation(hwde, hwde->ulMemorySize);
}

VOID VgaWriteHardwareInformation(PHW_DEVICE_EXTENSION hwde, ULONG ulMemorySize) {
    const WCHAR* chip = hwde->jChipKind == CHIP_K31   ? u"K31/K36"
                        : hwde->jChipKind == CHIP_M41 ? u"M41"
                        : hwde->jChipKind == CHIP_M33 ? u"M33"
                                                      : u"M57";
    ULONG chipBytes = 0;
    while (chip[chipBytes / 2]) chipBytes += 2;
    VgaWriteRegistry(hwde, u"HardwareInformation.ChipType", chip, chipBytes + 2);
    VgaWriteRegistry(hwde, u"HardwareInformation.DacType", u"Tov", 8);
    VgaWriteRegistry(hwde, u"HardwareInformation.MemorySize", &ulMemorySize, 4);
    auto* bios = static_cast<PWCHAR>(VideoPortAllocatePool(hwde, VpPagedPool, 20, ORVANE_POOL_TAG));
    if (bios) {
        VgaWidenString(bios, hwde->achBiosString4, 10);
        VgaWriteRegistry(hwde, u"HardwareInformation.BiosString", bios, 20);
        VideoPortFreePool(hwde, bios);
    }
    VgaWriteRegistry(hwde, u"HardwareInformation.AdapterString", u"Tov Compatible", 30);
}
