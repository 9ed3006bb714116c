// Power-on work for an adapter whose video BIOS never ran: clocks, memory controller, the memory
// size found by probing, option registers from the ROM image and the devices on both paths.
#include "orvane/src/rom.h"

namespace {

struct Geometry {
    UCHAR row, column, bank, megabytes, sr13;
};

const Geometry kGeometry[17] = {
    {12, 10, 2, 64, 0x39}, {13, 10, 1, 64, 0x48}, {12, 9, 2, 32, 0x35}, {13, 9, 1, 32, 0x44}, {12, 8, 2, 16, 0x31},
    {13, 8, 1, 16, 0x40},  {12, 10, 1, 32, 0x34}, {12, 9, 1, 8, 0x32},  {11, 8, 2, 8, 0x21},  {12, 8, 1, 8, 0x30},
    {10, 8, 2, 4, 0x11},   {11, 10, 1, 16, 0x28}, {9, 8, 2, 2, 0x01},   {11, 9, 1, 8, 0x24},  {11, 8, 1, 4, 0x20},
    {10, 8, 1, 2, 0x10},   {9, 8, 1, 1, 0x00},
};

#define IO_MISC 0x42
#define IO_DAC_MASK 0x46

PULONG Fb32(PHW_DEVICE_EXTENSION hwde, ULONG offset) { return reinterpret_cast<PULONG>(hwde->pjFrameBuffer + offset); }
PUSHORT Fb16(PHW_DEVICE_EXTENSION hwde, ULONG offset) { return reinterpret_cast<PUSHORT>(hwde->pjFrameBuffer + offset); }

// As long as 5 x 65,535 sequencer reads take on the bus, without spending the reads.
VOID Delay(PHW_DEVICE_EXTENSION) {
    for (ULONG i = 0; i < 6554; ++i) VideoPortStallExecution(50);
}

VOID ClearDac(PHW_DEVICE_EXTENSION hwde) {
    VideoPortWritePortUchar(VgaPort(hwde, IO_DAC_MASK), 0xFF);
    VideoPortWritePortUchar(VgaPort(hwde, IO_DAC_WRITE), 0);
    for (ULONG i = 0; i < 768; ++i) VideoPortWritePortUchar(VgaPort(hwde, IO_DAC_DATA), 0);
}

VOID SetDacEntry0(PHW_DEVICE_EXTENSION hwde, UCHAR v) {
    VideoPortWritePortUchar(VgaPort(hwde, IO_DAC_MASK), 0xFF);
    VideoPortWritePortUchar(VgaPort(hwde, IO_DAC_WRITE), 0);
    for (int i = 0; i < 3; ++i) VideoPortWritePortUchar(VgaPort(hwde, IO_DAC_DATA), v);
}

// True when the geometry's probe pattern survives: the written addresses alias only on a bigger part.
bool Probe(PHW_DEVICE_EXTENSION hwde, const Geometry& g, ULONG k, ULONG w) {
    ULONG s = g.megabytes * w;
    ULONG A = k == 3 ? 48 * s - 1 : 16 * k * s - 1;
    ULONG B = k == 3 ? 16 * s - 1 : 8 * k * s - 1;
    ULONG p = (1u << g.column) * w * 4;
    ULONG C = g.bank * p + A;
    ULONG D = (p / 2 + A) % p;
    SeqModify(hwde, 0x15, 0xFB, 0);
    SeqModify(hwde, 0x15, 0xFB, 0x04);
    SeqWrite(hwde, 0x13, g.sr13);
    SeqWrite(hwde, 0x14, static_cast<UCHAR>((s - 1) | (w == 4 ? 0x80 : w == 2 ? 0x40 : 0)));
    VideoPortWriteRegisterUshort(Fb16(hwde, A * 65536 + A), static_cast<USHORT>(A));
    VideoPortWriteRegisterUshort(Fb16(hwde, B * 65536 + A), static_cast<USHORT>(B));
    VideoPortWriteRegisterUshort(Fb16(hwde, A * 65536 + D), static_cast<USHORT>(D));
    VideoPortWriteRegisterUshort(Fb16(hwde, A * 65536 + (C & 0xFFFF)), static_cast<USHORT>(C));
    return VideoPortReadRegisterUshort(Fb16(hwde, A * 65536 + A)) == A;
}

}  // namespace

VOID SizeVideoMemory(PHW_DEVICE_EXTENSION hwde) {
    SetModeFromRom(hwde, 0x2E);
    SeqModify(hwde, 0x01, 0xDF, 0x20);
    SeqWrite(hwde, 0x13, 0);
    SeqWrite(hwde, 0x14, 0xBF);
    static const ULONG kLanes[4] = {0x01234567, 0x456789AB, 0x89ABCDEF, 0xCDEF0123};
    for (ULONG i = 0; i < 4; ++i) VideoPortWriteRegisterUlong(Fb32(hwde, 4 * i), kLanes[i]);
    ULONG w = VideoPortReadRegisterUlong(Fb32(hwde, 12)) == kLanes[3]  ? 4
              : VideoPortReadRegisterUlong(Fb32(hwde, 4)) == kLanes[1] ? 2
                                                                       : 1;
    for (int n = 6; n >= 0; --n)
        for (ULONG k = 4; k >= 1; --k) {
            if (k * (1u << n) > 64) continue;
            for (const Geometry& g : kGeometry)
                if (g.megabytes * w == (1u << n) && g.row + g.bank <= 15 - k && Probe(hwde, g, k, w)) return;
        }
}

VOID DetectCrt1Monitor(PHW_DEVICE_EXTENSION hwde) {
    if (SeqRead(hwde, 0x38) & 0x20) CrtcWrite(hwde, 0x30, 0x41);
    SetModeFromRom(hwde, 0x2E);
    ClearDac(hwde);
    VideoPortZeroMemory(hwde->pjFrameBuffer, ((SeqRead(hwde, 0x14) & 0x3Fu) + 1) << 20);
    VgaWaitVsync(hwde);
    VgaWaitVsync(hwde);
    bool found = false;
    for (int attempt = 0; attempt < 2 && !found; ++attempt) {
        SetDacEntry0(hwde, 15);
        PUCHAR status = VgaPort(hwde, IO_STATUS1);
        VgaWaitWhile(status, 0x01, FALSE);
        VgaWaitWhile(status, 0x01, TRUE);
        found = (VideoPortReadPortUchar(VgaPort(hwde, IO_MISC)) & 0x10) != 0;
    }
    CrtcModify(hwde, 0x32, 0xDF, found ? 0x20 : 0);
    SetDacEntry0(hwde, 0);
    CrtcWrite(hwde, 0x34, 0x4A);
}

BOOLEAN InitAdapterFromRom(PHW_DEVICE_EXTENSION hwde) {
    if (!hwde->pjRom || !hwde->pjFrameBuffer || !hwde->pjIoBase) return FALSE;
    if (hwde->jChipKind >= CHIP_M41 && !hwde->jSR1ABit4) return FALSE;
    ROM_READER rom;
    RomOpen(&rom, hwde);
    VgaUnlockExtended(hwde);
    UCHAR sr14 = SeqRead(hwde, 0x14), sr19 = SeqRead(hwde, 0x19), sr1a = SeqRead(hwde, 0x1A);
    for (UCHAR i = 0x06; i <= 0x1F; ++i) SeqWrite(hwde, i, 0);
    for (UCHAR i = 0x21; i <= 0x27; ++i) SeqWrite(hwde, i, 0);
    for (UCHAR i = 0x31; i <= 0x3D; ++i) SeqWrite(hwde, i, 0);
    for (UCHAR i = 0x30; i <= 0x37; ++i) CrtcWrite(hwde, i, 0);
    bool k31 = hwde->jChipKind == CHIP_K31;
    UCHAR option = RomByte(&rom, 0x52);
    ULONG type = (k31 ? ((option & 0x80) ? option : SeqRead(hwde, 0x3A)) : sr1a) & 7;
    ULONG entry = RomMemoryClockEntry(&rom, type);
    for (UCHAR i = 0; i < 3; ++i) {
        SeqWrite(hwde, static_cast<UCHAR>(0x28 + i), RomByte(&rom, entry + i));
        SeqWrite(hwde, static_cast<UCHAR>(0x2E + i), RomByte(&rom, entry + 40 + i));
    }
    Delay(hwde);
    SeqModify(hwde, 0x3C, 0xFE, 1);
    Delay(hwde);
    SeqModify(hwde, 0x3C, 0xFE, 0);
    Delay(hwde);
    SeqWrite(hwde, 0x07, RomByte(&rom, 0xA4));
    if (k31)
        for (UCHAR i = 0; i < 8; ++i) SeqWrite(hwde, static_cast<UCHAR>(0x15 + i), RomByte(&rom, 0xA5 + type + 8 * i));
    static const UCHAR kOptions[5][2] = {{0x1F, 0xE5}, {0x23, 0xE8}, {0x24, 0xE9}, {0x25, 0xEA}, {0x32, 0xEB}};
    for (const auto& o : kOptions) SeqWrite(hwde, o[0], RomByte(&rom, o[1]));
    SeqWrite(hwde, 0x11, 0x0F);
    CrtcWrite(hwde, 0x37, 2);
    // An image too short for its option bytes starts nothing.
    if (rom.bBad) return FALSE;
    if (k31) {
        SizeVideoMemory(hwde);
        SizeVideoMemory(hwde);
    } else {
        SeqWrite(hwde, 0x14, sr14);
        SeqWrite(hwde, 0x19, sr19);
        SeqWrite(hwde, 0x1A, sr1a);
    }
    if ((SeqRead(hwde, 0x3A) & 0x30) == 0x30) {
        SeqWrite(hwde, 0x21, RomByte(&rom, 0xE6) & 0xEF);
        SeqWrite(hwde, 0x22, RomByte(&rom, 0xE7));
    } else {
        SeqWrite(hwde, 0x21, RomByte(&rom, 0xE6));
        SeqWrite(hwde, 0x22, RomByte(&rom, 0xE7) & 0x20);
    }
    ClearDac(hwde);
    DetectCrt1Monitor(hwde);
    DetectCrt2Devices(hwde);
    return TRUE;
}
