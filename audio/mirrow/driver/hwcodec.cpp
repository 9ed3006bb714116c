// Codec access through the window. The audio and the modem side share one command register and
// arbitrate through its two ownership bits; every wait is a bounded poll that gives up silently.
#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"

namespace {

constexpr USHORT kBusy = 0x8000, kAudioOwner = 0x4000, kModemOwner = 0x2000;
constexpr USHORT kReadClaimMask = 0x9EFF, kWriteClaimMask = 0x9FFF, kReleaseMask = 0x9FFF;
constexpr ULONG kPolls = 65535, kBusyPolls = 255, kModemAttempts = 255;

bool NewLink() { return gbChipRevision >= 2; }
ULONG ReadCommandRegister() { return NewLink() ? 0x40 : 0x44; }

// Claims the command register for one side; a write claim also waits for busy to clear.
bool Claim(ULONG command, USHORT own, USHORT other, USHORT mask, bool waitIdle) {
    for (ULONG i = 0; i < kPolls; ++i) {
        USHORT v = ReadHwReg16(command);
        if (v & other) continue;
        if (v & own) {
            if (waitIdle && (v & kBusy)) continue;
            return true;
        }
        WriteHwReg16(command, (v & mask) | own);
    }
    return false;
}

void Release(ULONG command) { WriteHwReg16(command, ReadHwReg16(command) & kReleaseMask); }

// One change of the free-running counter.
void WaitCounterTick() {
    ULONG first = ReadHwReg32(0xC8);
    first = ReadHwReg32(0xC8);
    for (ULONG i = 0; i < kPolls && ReadHwReg32(0xC8) == first; ++i) {
    }
}

bool WaitIdle(ULONG command, ULONG polls, ULONG stallUs, USHORT* last) {
    for (ULONG i = 0; i < polls; ++i) {
        *last = ReadHwReg16(command);
        if (!(*last & kBusy)) return true;
        if (stallUs) KeStallExecutionProcessor(stallUs);
    }
    return false;
}

ULONG CodecWrite(UCHAR index, USHORT value, USHORT own, USHORT other, UCHAR start, ULONG stallUs) {
    if (!Claim(0x40, own, other, kWriteClaimMask, true)) return kRefused;
    WriteHwReg16(0x42, value);
    WriteHwReg8(0x40, index);
    WaitCounterTick();
    if (stallUs) KeStallExecutionProcessor(stallUs);
    WriteHwReg8(0x41, start);
    Release(0x40);
    return 0;
}

// One read of the modem side: 0 when the port stays busy.
USHORT ModemSingleRead(ULONG command, UCHAR index) {
    USHORT last = 0;
    if (!WaitIdle(command, kPolls, 0, &last)) return 0;
    WriteHwReg8(command, index);
    WaitCounterTick();
    WriteHwReg8(command + 1, 0x80);
    if (!WaitIdle(command, kPolls, 0, &last)) return 0;
    return ReadHwReg16(command + 2);
}

}  // namespace

USHORT AudioCodecRead(UCHAR index) {
    const ULONG command = ReadCommandRegister();
    if (!Claim(command, kAudioOwner, kModemOwner, kReadClaimMask, false)) return 0;
    USHORT last = 0;
    WaitIdle(command, kBusyPolls, 2, &last);
    WriteHwReg8(command, index | gEngine.CodecIndexBits);
    WaitCounterTick();
    KeStallExecutionProcessor(20);
    WriteHwReg8(command + 1, ReadHwReg8(command + 1) | 0x80);
    USHORT result = WaitIdle(command, kPolls, 2, &last) ? ReadHwReg16(command + 2) : last;
    Release(command);
    return result;
}

ULONG AudioCodecWrite(UCHAR index, USHORT value) {
    return CodecWrite(index, value, kAudioOwner, kModemOwner, NewLink() ? 0xC1 : 0xC0, 20);
}

ULONG ModemCodecWrite(UCHAR index, USHORT value) {
    return CodecWrite(index, value, kModemOwner, kAudioOwner, NewLink() ? 0xA1 : 0xA0, 0);
}

USHORT ModemCodecRead(UCHAR index) {
    const ULONG command = ReadCommandRegister();
    if (!Claim(command, kModemOwner, kAudioOwner, kReadClaimMask, false)) return 0;
    WaitCounterTick();
    USHORT result = 0;
    for (ULONG attempt = 0; attempt < kModemAttempts; ++attempt) {
        if (ReadHwReg16(command) & kBusy) continue;
        USHORT first = ModemSingleRead(command, index | gEngine.CodecIndexBits);
        for (int i = 0; i < 25; ++i) ReadHwReg32(index);
        USHORT second = ModemSingleRead(command, index | gEngine.CodecIndexBits);
        if (first == second) {
            result = first;
            break;
        }
    }
    Release(command);
    return result;
}

BOOLEAN WaitCodecReady(ULONG secondary) {
    const UCHAR bit = secondary ? 0x02 : 0x01;
    for (ULONG i = 0; i < kPolls; ++i)
        if (ReadHwReg8(0x4B) & bit) return TRUE;
    return FALSE;
}
