// The adapter's own hardware services: codec access through the ports, the channel-select protocol
// for per-channel registers, the channel bookkeeping, the service timer and the locks.
#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/adpthw.h"

namespace {
constexpr ULONG kTimeout = 1000000;  // 100 ms
constexpr USHORT kBusy = 0x8000;
constexpr USHORT kNone = 0xFFFF;

void Wait(KMUTEX* mutex) { KeWaitForSingleObject(mutex, Executive, KernelMode, FALSE, nullptr); }
}  // namespace

bool CAdapterCommon::WaitNotBusy(ULONG port) {
    ULONGLONG start = PcGetTimeInterval(0);
    while (ReadPort16(port) & kBusy)
        if (PcGetTimeInterval(start) >= kTimeout) {
            SetTimedOut();
            return false;
        }
    return true;
}

void CAdapterCommon::WriteCodecReg(UCHAR reg, USHORT value) {
    if (!WaitNotBusy(0x40)) return;
    WritePort16(0x42, value);
    WritePort16(0x40, reg | kBusy);
}

USHORT CAdapterCommon::ReadCodecReg(UCHAR reg) {
    WritePort16(0x44, reg | kBusy);
    if (!WaitNotBusy(0x44)) return 0xFFFF;
    return ReadPort16(0x46);
}

void CAdapterCommon::AcquireCodecMutex() { Wait(&CodecMutex); }
void CAdapterCommon::ReleaseCodecMutex() { KeReleaseMutex(&CodecMutex, FALSE); }
void CAdapterCommon::AcquireBankMutex() { Wait(&BankMutex); }
void CAdapterCommon::ReleaseBankMutex() { KeReleaseMutex(&BankMutex, FALSE); }
void CAdapterCommon::AcquireAuxMutex() { Wait(&AuxMutex); }
void CAdapterCommon::ReleaseAuxMutex() { KeReleaseMutex(&AuxMutex, FALSE); }

// One access with the channel's bank selected at 0xA0, under the bank mutex; the old selection is
// put back after it.
template <class Access>
auto CAdapterCommon::OnChannel(USHORT channel, Access access) {
    Wait(&BankMutex);
    const UCHAR old = ReadPort8(0xA0);
    WritePort8(0xA0, (old & 0xC0) | (channel & 0x3F));
    struct Restore {
        CAdapterCommon* adapter;
        UCHAR old;
        ~Restore() {
            WritePort8(0xA0, old);
            KeReleaseMutex(&adapter->BankMutex, FALSE);
        }
    } restore{this, old};
    return access();
}

ULONG CAdapterCommon::ReadChannelReg32(USHORT channel, USHORT offset) {
    return OnChannel(channel, [=] { return ReadPort32(offset); });
}
USHORT CAdapterCommon::ReadChannelReg16(USHORT channel, USHORT offset) {
    return OnChannel(channel, [=] { return ReadPort16(offset); });
}
UCHAR CAdapterCommon::ReadChannelReg8(USHORT channel, USHORT offset) {
    return OnChannel(channel, [=] { return ReadPort8(offset); });
}
void CAdapterCommon::WriteChannelReg32(USHORT channel, USHORT offset, ULONG value) {
    OnChannel(channel, [=] { WritePort32(offset, value); });
}
void CAdapterCommon::WriteChannelReg16(USHORT channel, USHORT offset, USHORT value) {
    OnChannel(channel, [=] { WritePort16(offset, value); });
}
void CAdapterCommon::WriteChannelReg8(USHORT channel, USHORT offset, UCHAR value) {
    OnChannel(channel, [=] { WritePort8(offset, value); });
}

void CAdapterCommon::SetChannelBit(USHORT channel, USHORT on) {
    if (channel >= 64) return;
    ULONG reg = channel < 32 ? 0xA4 : 0xDC;
    ULONG bit = 1u << (channel & 31);
    ULONG value = ReadPort32(reg) & ~bit;
    WritePort32(reg, on ? value | bit : value);
}

// The first bit of the half free in both masks, from bit 31 down or from bit 0 up.
USHORT CAdapterCommon::Search(ULONG half, bool upward, ULONG inUse, ULONG held) {
    for (int i = 0; i < 32; ++i) {
        int bit = upward ? i : 31 - i;
        if (!((inUse | held) & (1u << bit))) return (USHORT)(half * 32 + bit);
    }
    return kNone;
}

USHORT CAdapterCommon::AllocateChannel(UCHAR kind) {
    if (kind > 3) return kNone;
    if (kind == 0 || kind == 1) {
        USHORT channel = Search(1, false, ChannelInUse[1], ChannelHeld[1]);
        if (channel == kNone && kind == 0) channel = Search(0, false, ChannelInUse[0], ChannelHeld[0]);
        if (channel != kNone) ChannelInUse[channel / 32] |= 1u << (channel & 31);
        return channel;
    }
    // A held channel whose stop bit reads 0 is free again.
    ChannelHeld[0] &= ReadHwReg32(0x84);
    ChannelHeld[1] &= ReadHwReg32(0xB8);
    USHORT channel = kNone;
    if (kind == 3) channel = Search(1, true, ChannelInUse[1], ChannelHeld[1]);
    if (channel == kNone) channel = Search(0, true, ChannelInUse[0], ChannelHeld[0]);
    if (channel != kNone) ChannelHeld[channel / 32] |= 1u << (channel & 31);
    return channel;
}

void CAdapterCommon::FreeChannel(ULONG channel, UCHAR all) {
    if (all) {
        ChannelHeld[0] = ChannelHeld[1] = 0;
        return;
    }
    if (channel < 64) ChannelInUse[channel / 32] &= ~(1u << (channel & 31));
}

ULONG CAdapterCommon::GetChannelMask(UCHAR high) { return ChannelInUse[high ? 1 : 0]; }

void CAdapterCommon::StartServiceTimer() {
    ClearServiceTimer();
    WriteHwReg16(0xB2, ReadHwReg16(0xB2) | 0x02);
    WriteHwReg8(0x10, 2);
    WriteHwReg8(0x11, 0xD0);
    WriteHwReg8(0x10, 4);
    WriteHwReg8(0x11, ReadHwReg8(0x11) | 0x81);
}

void CAdapterCommon::StopServiceTimer() {
    WritePort8(0x10, 4);
    WritePort8(0x11, 0x80);
}

void CAdapterCommon::ClearServiceTimer() {
    WritePort8(0x10, 4);
    WritePort8(0x11, ReadPort8(0x11) | 0x80);
}
