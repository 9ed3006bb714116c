// Register, port and configuration access, and the chip-level sequences built only on them.
#include "mirrow/driver/adpthw.h"

#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"

// Gives the rest of the driver its raw access to the chip and builds short hardware sequences on
// it. The HwReg functions go through the mapped window, or through the port functions if this
// constant is FALSE; both add their offset to a base in gEngine, which must be set before the
// first access. Configuration space is reached separately, by bus-0 ids such as FindPciDevice
// returns. The sequences change single bits by reading, modifying and writing back, so two of them
// must not overlap on one register.
const BOOLEAN gbUseRegisterWindow = TRUE;

namespace {
volatile UCHAR* WindowAt(ULONG offset) { return static_cast<volatile UCHAR*>(gEngine.Window) + offset; }
PUCHAR PortAt(ULONG offset) { return reinterpret_cast<PUCHAR>((ULONG_PTR)(gEngine.PortBase + offset)); }
constexpr USHORT kConfigAddress = 0xCF8, kConfigData = 0xCFC;
}  // namespace

ULONG ReadPort32(ULONG offset) { return READ_PORT_ULONG(reinterpret_cast<PULONG>(PortAt(offset))); }
USHORT ReadPort16(ULONG offset) { return READ_PORT_USHORT(reinterpret_cast<PUSHORT>(PortAt(offset))); }
UCHAR ReadPort8(ULONG offset) { return READ_PORT_UCHAR(PortAt(offset)); }
void WritePort32(ULONG offset, ULONG value) { WRITE_PORT_ULONG(reinterpret_cast<PULONG>(PortAt(offset)), value); }
void WritePort16(ULONG offset, USHORT value) { WRITE_PORT_USHORT(reinterpret_cast<PUSHORT>(PortAt(offset)), value); }
void WritePort8(ULONG offset, UCHAR value) { WRITE_PORT_UCHAR(PortAt(offset), value); }

ULONG ReadHwReg32(ULONG offset) {
    if (!gbUseRegisterWindow) return ReadPort32(offset);
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(WindowAt(offset)));
}
USHORT ReadHwReg16(ULONG offset) {
    if (!gbUseRegisterWindow) return ReadPort16(offset);
    return READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(WindowAt(offset)));
}
UCHAR ReadHwReg8(ULONG offset) {
    if (!gbUseRegisterWindow) return ReadPort8(offset);
    return READ_REGISTER_UCHAR(WindowAt(offset));
}
void WriteHwReg32(ULONG offset, ULONG value) {
    if (!gbUseRegisterWindow) return WritePort32(offset, value);
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(WindowAt(offset)), value);
}
void WriteHwReg16(ULONG offset, USHORT value) {
    if (!gbUseRegisterWindow) return WritePort16(offset, value);
    WRITE_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(WindowAt(offset)), value);
}
void WriteHwReg8(ULONG offset, UCHAR value) {
    if (!gbUseRegisterWindow) return WritePort8(offset, value);
    WRITE_REGISTER_UCHAR(WindowAt(offset), value);
}

ULONG ReadPciConfig(ULONG id, UCHAR offset) {
    ASSERT(id != 0xFFFFFFFF);
    ASSERT((offset & 3) == 0);
    if (id == kNoPciDevice) return 0xFFFFFFFF;
    // Bit 31 enables the cycle, and the id carries the device number from bit 11 up. Device 7 (id
    // 0x3800) at offset 0x44 gives 0x80003844; the data port then refers to that dword.
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>((ULONG_PTR)kConfigAddress), 0x80000000 + id + offset);
    return READ_PORT_ULONG(reinterpret_cast<PULONG>((ULONG_PTR)kConfigData));
}

void WritePciConfig(ULONG id, UCHAR offset, ULONG value) {
    ASSERT(id != 0xFFFFFFFF);
    ASSERT((offset & 3) == 0);
    if (id == kNoPciDevice) return;
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>((ULONG_PTR)kConfigAddress), 0x80000000 + id + offset);
    WRITE_PORT_ULONG(reinterpret_cast<PULONG>((ULONG_PTR)kConfigData), value);
}

ULONG FindPciDevice(USHORT vendor, USHORT device) {
    const ULONG wanted = (ULONG)device << 16 | vendor;
    // Only function 0 of each device on bus 0 is looked at. An empty slot reads as all ones and so
    // matches no real ID.
    for (ULONG dev = 0; dev < 32; ++dev)
        if (ReadPciConfig(dev << 11, 0) == wanted) return dev << 11;
    return kNoPciDevice;
}

ULONG GetPmModemBit() { return (ReadPciConfig(gPmFunctionCfg, 0x80) >> 27) & 1; }

void SetPmModemBit(BOOLEAN set) {
    ULONG value = ReadPciConfig(gPmFunctionCfg, 0x80);
    WritePciConfig(gPmFunctionCfg, 0x80, set ? value | 0x08000000 : value & ~0x08000000u);
}

void AcColdReset() {
    DbgPrint("AcColdReset\n");
    ULONG value = ReadPciConfig(gSouthBridgeCfg, 0x7C);
    WritePciConfig(gSouthBridgeCfg, 0x7C, value | 0x08000000);
    KeStallExecutionProcessor(1000);
    WritePciConfig(gSouthBridgeCfg, 0x7C, value & ~0x08000000u);
    Delay(-1 * kMs);
    // The second pulse is on bit 1 of register 0x48. That register also holds the S/PDIF enable
    // bit 0x20, which the value read here preserves.
    UCHAR serial = ReadHwReg8(0x48);
    WriteHwReg8(0x48, serial | 0x02);
    KeStallExecutionProcessor(100);
    WriteHwReg8(0x48, serial & ~0x02);
    Delay(-1 * kMs);
}

BOOLEAN IsAcLinkRunning() {
    ULONG first = ReadHwReg32(0xC8);
    // A running link keeps changing this register. Four more reads, 10 microseconds apart, must
    // all equal the first before the link counts as stopped, so a FALSE takes about 40
    // microseconds.
    for (int i = 0; i < 4; ++i) {
        if (ReadHwReg32(0xC8) != first) return TRUE;
        KeStallExecutionProcessor(10);
    }
    return FALSE;
}

void EnableSpdifOut(BOOLEAN nonPcm) {
    WriteHwReg32(0x48, ReadHwReg32(0x48) | 0x20);
    WriteHwReg32(0x74, ReadHwReg32(0x74) & ~0x40u);
    ULONG status = ReadHwReg32(0x70);
    // Non-PCM sets bit 1 here and clears bit 10 of 0xD4; PCM does the reverse. Both are written on
    // each call, so a change of format leaves nothing behind from the previous one.
    WriteHwReg32(0x70, nonPcm ? status | 0x02 : status & ~0x02u);
    ULONG global = ReadHwReg32(0xD4);
    WriteHwReg32(0xD4, nonPcm ? global & ~0x400u : global | 0x400);
}

void DisableSpdifOut() { WriteHwReg32(0x48, ReadHwReg32(0x48) & ~0x20u); }

void DrainUart(ULONG portBase) {
    auto at = [&](ULONG offset) { return reinterpret_cast<PUCHAR>((ULONG_PTR)(portBase + offset)); };
    // Bounded: a UART that reports input for ever must not hold the power path.
    for (int i = 0; i < 256 && !(READ_PORT_UCHAR(at(0x21)) & 0x80); ++i) READ_PORT_UCHAR(at(0x23));
    // Drops the bit that PowerDown sets at 0x22, once the waiting input has been read away.
    WRITE_PORT_UCHAR(at(0x22), READ_PORT_UCHAR(at(0x22)) & ~0x08);
}

void Delay(LONG units) {
    // The sign makes no difference: Delay(-10 * kMs) gives 100000 units, which is 10 ms.
    LONG length = units < 0 ? -units : units;
    if (KeGetCurrentIrql() < DISPATCH_LEVEL) {
        LARGE_INTEGER interval;
        interval.QuadPart = -(LONGLONG)length;
        KeDelayExecutionThread(KernelMode, FALSE, &interval);
        return;
    }
    LARGE_INTEGER start, now;
    KeQuerySystemTime(&start);
    // A thread may not sleep at DISPATCH_LEVEL, so this branch spins. The system time moves in
    // clock ticks, so the wait is only as fine as a tick.
    do {
        KeStallExecutionProcessor(50);
        KeQuerySystemTime(&now);
    } while (now.QuadPart - start.QuadPart < length);
}
