// The modem's line streams: one engine channel each with a ring of two blocks in a non-cached common
// buffer, kept in a list whose newest record comes first.
#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/modemlink.h"
#include "portcls/dma.h"

ModemStream* gModemStreams = nullptr;
ULONG gBlockSamples = 24;
BOOLEAN gBlockAligned = FALSE;
const ULONG gReceiveShift = 8;

namespace {

constexpr ULONG kModemTag = MakePoolTag("Wdm ");
constexpr USHORT kMonoSigned16Loop = 0x0B;
constexpr ULONG kMaxStreams = 4;

bool IsReceive(const ModemStream* s) { return s->Kind == ModemLineReceive || s->Kind == ModemAudioRecord; }

void ReleaseBuffer(ModemStream* s) {
    if (s->VirtualAddress)
        s->DmaAdapter->DmaOperations->FreeCommonBuffer(s->DmaAdapter, s->BufferLength, s->LogicalAddress,
                                                       s->VirtualAddress, FALSE);
    if (s->DmaAdapter) s->DmaAdapter->DmaOperations->PutDmaAdapter(s->DmaAdapter);
    s->VirtualAddress = nullptr;
    s->DmaAdapter = nullptr;
}

}  // namespace

ModemStream* CreateModemStream(ULONG kind) {
    ULONG type = ChannelTypeModem, usage = 0, fixed = kRefused, code = 0;
    switch (kind) {
    case ModemLineTransmit:
        fixed = Line1() ? 20 : 18;
        usage = Line1() ? UsageModem1Transmit : UsageModem2Transmit;
        code = kServiceTransmit;
        break;
    case ModemLineReceive:
        fixed = Line1() ? 21 : 19;
        usage = Line1() ? UsageModem1Receive : UsageModem2Receive;
        code = kServiceReceive;
        break;
    case ModemAudioPlayback:
        type = ChannelTypePlayback, usage = 0, code = 4;
        break;
    case ModemAudioRecord:
        type = ChannelTypeRecord, usage = UsagePcmRecord, code = 8;
        break;
    default:
        return nullptr;
    }
    // The adapter holds the line channels from its start: they are given back first.
    if (fixed != kRefused) HwFreeChannel(fixed);
    ULONG channel = HwAllocateChannel(type, usage);
    if (channel == kRefused) return nullptr;
    auto* s = static_cast<ModemStream*>(ExAllocatePoolWithTag(NonPagedPool, sizeof(ModemStream), kModemTag));
    if (!s) {
        HwFreeChannel(channel);
        return nullptr;
    }
    RtlZeroMemory(s, sizeof *s);
    s->Channel = channel;
    s->Kind = kind;
    s->EventCode = code;
    s->Next = gModemStreams;
    gModemStreams = s;
    return s;
}

BOOLEAN AllocModemBuffer(ModemStream* s, ULONG samples) {
    gBlockSamples = samples;
    ReleaseBuffer(s);
    s->BufferLength = 4 * samples;
    DEVICE_DESCRIPTION d;
    RtlZeroMemory(&d, sizeof d);
    d.Version = 0;
    d.Master = TRUE;
    d.Dma32BitAddresses = TRUE;
    d.InterfaceType = PCIBus;
    d.DmaWidth = Width32Bits;
    d.DmaSpeed = Compatible;
    d.MaximumLength = s->BufferLength;
    ULONG mapRegisters = 0;
    PDEVICE_OBJECT pdo = *static_cast<PDEVICE_OBJECT*>(PellatModemDevObj->DeviceExtension);
    s->DmaAdapter = IoGetDmaAdapter(pdo, &d, &mapRegisters);
    if (!s->DmaAdapter) return FALSE;
    if (!mapRegisters) {
        ReleaseBuffer(s);
        return FALSE;
    }
    s->VirtualAddress =
        s->DmaAdapter->DmaOperations->AllocateCommonBuffer(s->DmaAdapter, s->BufferLength, &s->LogicalAddress, FALSE);
    if (!s->VirtualAddress) return FALSE;
    s->ProgrammedAddress = s->LogicalAddress.LowPart;
    return TRUE;
}

void ResetModemBuffer(ModemStream* s, ULONG n) {
    gBlockAligned = n % 4 == 0;
    s->ProgrammedAddress = s->LogicalAddress.LowPart + (IsReceive(s) && !gBlockAligned ? gReceiveShift : 0);
    if (s->VirtualAddress) RtlZeroMemory(s->VirtualAddress, 4 * n);
    s->RingSamples = 2 * n;
    s->Position = 0;
    gBlockSamples = n;
}

void ProgramModemChannel(ModemStream* s) {
    ChannelParams p;
    RtlZeroMemory(&p, sizeof p);
    p.Channel = s->Channel;
    p.BufferAddress = s->ProgrammedAddress;
    p.LastSample = s->RingSamples - 1;
    p.StartSample = 0;
    p.Control = kMonoSigned16Loop;
    p.RouteLevel = 0;
    p.SampleRate = s->Kind <= ModemLineReceive ? 48000 : 7200;
    HwSetupChannel(&p);
}

void StartModemStreams() {
    for (ModemStream* s = gModemStreams; s && !s->Running; s = s->Next) {
        HwStartChannel(s->Channel);
        ReadHwReg32(0x80);  // posts the start
        s->Running = TRUE;
    }
}

void StopModemStreams() {
    for (ModemStream* s = gModemStreams; s; s = s->Next) {
        HwStopChannel(s->Channel);
        s->Running = FALSE;
        s->Position = 0;
    }
}

// The engine channels stay allocated: the next creation frees them.
void DestroyModemStreams() {
    while (ModemStream* s = gModemStreams) {
        gModemStreams = s->Next;
        if (s->Running) HwStopChannel(s->Channel);
        ReleaseBuffer(s);
        ExFreePoolWithTag(s, kModemTag);
    }
}

ModemStream* FindModemStream(ULONG kind) {
    for (ModemStream* s = gModemStreams; s; s = s->Next)
        if (s->Kind == kind) return s;
    return nullptr;
}

ULONG ModemChannelBits(BOOLEAN runningOnly) {
    ULONG bits = 0;
    for (ModemStream* s = gModemStreams; s; s = s->Next)
        if (s->Channel < 32 && (s->Running || !runningOnly)) bits |= 1u << s->Channel;
    return bits;
}

ULONG CollectModemChannels(ULONG* channels, BOOLEAN untilRunning) {
    ULONG count = 0;
    for (ModemStream* s = gModemStreams; s && count < kMaxStreams && !(untilRunning && s->Running); s = s->Next)
        channels[count++] = s->Channel;
    return count;
}

void QuiesceModemStreams(BOOLEAN destroy) {
    ULONG channels[kMaxStreams];
    ULONG count = CollectModemChannels(channels, FALSE);
    HwDisableModemPath();
    HwDisableChannelInterrupts(channels, count);
    HwAckChannelInterrupts(channels, count);
    if (destroy)
        DestroyModemStreams();
    else
        StopModemStreams();
    if (ReadHwReg32(0xA4) & 0x00300000) HwAckChannelInterrupts(channels, count);
}
