// Channel allocation by type and usage, bank programming, start/stop, position and the per-channel
// controls. Every bank is addressed directly in the window; no lock (callers keep allocation, setup
// and free on passive-level paths).
#include "mirrow/driver/hwchan.h"

#include "mirrow/driver/adpthw.h"

// Keeps a table of 33 hardware channels and turns channel parameters into register writes.
// Channels 0 to 31 have a register bank each, while channel 32 is driven through separate
// registers and a byte count kept in LegacyByteCount. A channel is allocated, set up, started,
// stopped and freed in that order, and its entry in gEngine tells every step what it is dealing
// with. HwInitChannelEngine clears that table, so it has to run before the first allocation.
ChannelEngineState gEngine;
ULONG LegacyByteCount = 0;

namespace {

// The low nibble of a state byte is the channel type, and a type of 0 marks the channel as free.
// Stopping clears both run bits, although starting sets only 0x40.
constexpr UCHAR kTypeMask = 0x0F, kStereo = 0x10, kWide = 0x20, kStarted = 0x40, kRunBits = 0xC0;
constexpr ULONG kSpdifWaitReads = 65536;  // our limit for the S/PDIF receiver's waits

// Banks are 32 bytes apart and `reg` starts at 0xE0, so register 0xE4 of channel 3 is at 0x720 +
// 0x60 + 0xE4 = 0x864.
ULONG Bank(ULONG channel, ULONG reg) { return 0x720 + 32 * channel + reg; }
ULONG ReadBank(ULONG channel, ULONG reg) { return ReadHwReg32(Bank(channel, reg)); }
void WriteBank(ULONG channel, ULONG reg, ULONG value) { WriteHwReg32(Bank(channel, reg), value); }
// Clears before it sets, so a bit given in both masks ends up set. Callers use this to replace a
// whole field, such as 0x3000 in register 0xD4.
void SetBits(ULONG offset, ULONG set, ULONG clear = 0) { WriteHwReg32(offset, (ReadHwReg32(offset) & ~clear) | set); }
ULONG TypeOf(ULONG channel) { return gEngine.ChannelState[channel] & kTypeMask; }

ULONG ChannelForUsage(ULONG usage) {
    // Usage 1 maps to channel 31 and usage 17 to channel 15. Some usages share a channel: 13 and
    // S/PDIF input both get 19, and 3, 20 and 21 all get 29, so only one of each group can be
    // allocated at a time.
    if (usage >= 1 && usage <= 17) return 32 - usage;
    if (usage == UsageSpdifIn) return 19;
    if (usage == UsageRecordLine || usage == UsageSecondRecord) return 29;
    if (usage == UsageLegacy) return kLegacyChannel;
    return kRefused;
}

ULONG ChannelForType(ULONG type) {
    // Without a usage, playback takes the lowest free channel, record can only have the legacy
    // channel, and other types are refused.
    if (type == ChannelTypePlayback) {
        for (ULONG ch = 0; ch < 32; ++ch)
            if (!TypeOf(ch)) return ch;
        return kRefused;
    }
    if (type == ChannelTypeRecord) return TypeOf(kLegacyChannel) ? kRefused : kLegacyChannel;
    return kRefused;
}

// A tick of the free-running counter: more than 5 counts.
bool TickWait() {
    // The unsigned difference stays right when the 32-bit counter wraps. The read limit ends the
    // wait if the counter stands still.
    ULONG first = ReadHwReg32(0xC8);
    for (ULONG i = 0; i < kSpdifWaitReads; ++i)
        if (ReadHwReg32(0xC8) - first > 5) return true;
    return false;
}

bool IsRateCode(LONG v) { return (v >= 11 && v <= 14) || v == 18; }

// The S/PDIF receiver settles on a rate code; two equal readings in a row are taken.
void DetectSpdifInRate(ChannelParams* params) {
    SetBits(0x74, 0x02);
    WriteHwReg16(0x75, 0xAA);
    LONG kept = -1;
    bool found = false;
    for (ULONG i = 0; i < kSpdifWaitReads && !found; ++i) {
        if (!TickWait()) break;
        // The reading is signed, so 0xAA counts as -86 and can never pass for a rate code.
        kept = (SCHAR)ReadHwReg8(0x75);
        found = IsRateCode(kept);
    }
    bool agreed = false;
    for (ULONG i = 0; found && i < kSpdifWaitReads && !agreed; ++i) {
        if (!TickWait()) break;
        LONG fresh = (SCHAR)ReadHwReg8(0x75);
        agreed = fresh == kept;
        kept = fresh;
    }
    // Without two equal readings in a row the result is dropped and the rate falls back to 44100,
    // with register 0x76 left alone.
    if (!agreed) kept = -1;
    if (kept >= 11 && kept <= 14) {
        // Codes 11 to 14 all mean 44100 here, and 18 means 32000. The detected rate replaces the
        // caller's, and HwSetupChannel then programs the channel with it.
        WriteHwReg16(0x76, 0x905);
        params->SampleRate = 44100;
    } else if (kept == 18) {
        WriteHwReg16(0x76, 0xE08);
        params->SampleRate = 32000;
    } else {
        params->SampleRate = 44100;
    }
}

void ApplyRouting(ULONG channel, ULONG usage, ChannelParams* params) {
    if (channel < 15) return;
    SetBits(0xD4, 1u << (channel & 31));
    // Register 0x48 is read once and written back after the switch, so each case only has to
    // change the local copy.
    ULONG serial = ReadHwReg32(0x48);
    switch (usage) {
    case 2: SetBits(0xD4, 0x4000); break;
    case 3: serial |= 0x80; SetBits(0xD4, 0, 0x3000); break;
    case 4: case 5: serial |= 0x10000; break;
    case UsageRearLeft: case UsageRearRight: serial |= 0x20000; break;
    case UsageFrontMiddle: serial |= 0x40000; break;
    case UsageLowFrequency: serial |= 0x80000; break;
    case UsageModem1Receive: serial |= 0x200; break;
    case UsageModem1Transmit: serial |= 0x100000; break;
    case UsageModem2Transmit: serial |= 0x200000; break;
    case 16: serial |= 0x400000; break;
    case UsageSpdifOut:
        EnableSpdifOut(TRUE);
        // Read again because EnableSpdifOut may have changed the register. Writing back the
        // earlier copy would undo that.
        serial = ReadHwReg32(0x48) | 0x20;
        break;
    case UsageSpdifIn: DetectSpdifInRate(params); break;
    case UsageRecordLine: serial |= 0x80; SetBits(0xD4, 0x1000, 0x3000); break;
    case UsageSecondRecord: serial |= 0x80; SetBits(0xD4, 0x2000, 0x3000); break;
    default: break;
    }
    WriteHwReg32(0x48, serial);
}

void ReleaseRouting(ULONG channel, ULONG usage) {
    if (channel < 15) return;
    SetBits(0xD4, 0, 1u << (channel & 31));
    ULONG serial = ReadHwReg32(0x48);
    switch (usage) {
    case 2: SetBits(0xD4, 0, 0x4000); break;
    case 3: case UsageRecordLine: case UsageSecondRecord: serial &= ~0x80u; break;
    case UsageRearLeft: case UsageRearRight: serial &= ~0x20000u; break;
    case UsageFrontMiddle: serial &= ~0x40000u; break;
    case UsageLowFrequency: serial &= ~0x80000u; break;
    case UsageModem1Transmit: serial &= ~0x100000u; break;
    case UsageModem2Transmit: serial &= ~0x200000u; break;
    case 16: serial &= ~0x400000u; break;
    case UsageSpdifOut: serial &= ~0x20u; break;
    case UsageSpdifIn: SetBits(0x74, 0, 0x02); break;
    default: break;
    }
    WriteHwReg32(0x48, serial);
}

void ProgramPlayback(const ChannelParams* p) {
    ULONG ch = p->Channel;
    // The step is a 4.12 fixed-point ratio to 48 kHz: 48000 gives 4096 and 44100 gives 3763.
    ULONG step = ((p->SampleRate & 0xFFFF) << 12) / 48000;
    WriteBank(ch, 0xE0, (p->StartSample << 16) | (p->AuxNibble & 0xF));
    WriteBank(ch, 0xE8, (p->LastSample << 16) | step);
    WriteBank(ch, 0xE4, p->BufferAddress);
    // This write zeroes the volume and pan fields, so the two calls below must follow it. Bit 31
    // is set unless Control has bit 15.
    WriteBank(ch, 0xF0, ((ULONG)(p->Control & 0xF) << 12) | ((p->Control & 0x8000) ? 0 : 0x80000000));
    HwSetChannelVolume(ch, p->Volume);
    HwSetChannelPan(ch, p->Pan);
}

void ProgramRecord(const ChannelParams* p) {
    ULONG ch = p->Channel;
    WriteBank(ch, 0xE0, p->StartSample << 16);
    // For recording the ratio is inverted: 44100 gives 4458, 48000 gives 4096. The low 16 bits of
    // the rate are the divisor and must not be zero.
    WriteBank(ch, 0xE8, (p->LastSample << 16) | (((48000u << 12) / (p->SampleRate & 0xFFFF)) & 0xFFFF));
    WriteBank(ch, 0xE4, p->BufferAddress);
    ULONG f0 = ReadBank(ch, 0xF0);
    WriteBank(ch, 0xF0, (f0 & 0x00FF0000) | ((ULONG)(p->Control & 0xF) << 12) | 0x80000000);
}

void ProgramLegacy(const ChannelParams* p) {
    const bool wide = p->Control & 0x8, stereo = p->Control & 0x4;
    // LastSample is an index, hence the + 1. With 1023 in 16-bit stereo the buffer is 1024 * 4 =
    // 4096 bytes, and register 0x04 gets 4095 in its low half.
    ULONG bytes = (p->LastSample + 1) & 0xFFFF;
    if (wide) bytes <<= 1;
    if (stereo) bytes <<= 1;
    LegacyByteCount = bytes;
    WriteHwReg8(0x0F, 0);
    WriteHwReg8(0x0B, (ReadHwReg8(0x0B) & 0x03) | 0x54);
    WriteHwReg32(0x00, p->BufferAddress);
    WriteHwReg32(0x04, ((bytes - 1) & 0xFFFF) | (ReadHwReg32(0x04) & 0xFF000000));
    WriteHwReg16(0x56, (USHORT)((48000u << 12) / (p->SampleRate & 0xFFFF)));
    // Half the buffer, less one, counted in 16-bit units for wide samples: 4096 bytes give 2047,
    // then 1023, and the register gets 0x03FF03FF.
    ULONG half = bytes / 2 - 1;
    if (wide) half >>= 1;
    WriteHwReg32(0xC0, half | (half << 16));
    UCHAR control = 0x18;
    UCHAR& state = gEngine.ChannelState[kLegacyChannel];
    if (wide) {
        control |= 0xA0;
        // HwGetChannelPosition relies on these two flags to turn bytes back into frames.
        state |= kWide;
    }
    if (stereo) {
        control |= 0x40;
        state |= kStereo;
    }
    WriteHwReg8(0xC4, control);
}

ULONG MaskOf(const ULONG* channels, ULONG count) {
    ULONG mask = 0;
    for (ULONG i = 0; i < count; ++i)
        if (channels[i] < 32) mask |= 1u << channels[i];
    return mask;
}

}  // namespace

ChannelEngineState* HwInitChannelEngine(ULONG portBase, PVOID window, ULONG, ULONG chipType, ULONG platformWord,
                                        ULONG) {
    gEngine = {};
    gEngine.PlatformWord = platformWord;
    gEngine.ChipType = chipType;
    gEngine.PortBase = portBase;
    gEngine.Window = window;
    gEngine.ChannelCount = 32;
    return &gEngine;
}

void HwInitEngineRegisters() {
    // Register 0xA4 holds the channel interrupt enables and 0x98 acknowledges them, so every
    // channel is masked before anything pending is cleared.
    WriteHwReg32(0xA0, (ReadHwReg32(0xA0) & ~0x1FF00u) | 0x100);
    WriteHwReg32(0xA4, 0);
    WriteHwReg32(0xDC, 0);
    WriteHwReg32(0x98, 0xFFFFFFFF);
    WriteHwReg32(0xD8, 0xFFFFFFFF);
    WriteHwReg8(0x22, 0x10);
}

ULONG HwAllocateChannel(ULONG type, ULONG usage) {
    ULONG channel = usage ? ChannelForUsage(usage) : ChannelForType(type);
    // A channel that is already taken is refused, never shared. The type's low nibble must be
    // nonzero, or the channel would still look free afterwards.
    if (channel == kRefused || TypeOf(channel)) return kRefused;
    gEngine.ChannelState[channel] = type & kTypeMask;
    gEngine.ChannelUsage[channel] = (USHORT)usage;
    if (channel != kLegacyChannel) ++gEngine.ActiveChannels;
    return channel;
}

ULONG HwFreeChannel(ULONG channel) {
    if (channel > gEngine.ChannelCount) return kRefused;
    if (!TypeOf(channel)) return 0;
    // Stopping and releasing the routing both read the channel's entry, so it is cleared only
    // after them. Freeing a free channel returns 0 and changes nothing.
    HwStopChannel(channel);
    if (gEngine.ChannelUsage[channel]) ReleaseRouting(channel, gEngine.ChannelUsage[channel]);
    gEngine.ChannelState[channel] = 0;
    gEngine.ChannelUsage[channel] = 0;
    if (channel != kLegacyChannel) --gEngine.ActiveChannels;
    return 0;
}

ULONG HwSetupChannel(ChannelParams* params) {
    ULONG ch = params->Channel;
    if (ch > gEngine.ChannelCount || !TypeOf(ch)) return 0;
    // Routing goes first because S/PDIF input may replace the sample rate that the programming
    // below uses. An unallocated channel is ignored, also with a return of 0.
    if (gEngine.ChannelUsage[ch]) ApplyRouting(ch, gEngine.ChannelUsage[ch], params);
    if (ch != kLegacyChannel) {
        WriteBank(ch, 0xF8, 0x30000000);
        WriteBank(ch, 0xF4, 0x30000000);
    }
    ULONG type = TypeOf(ch);
    if (type == ChannelTypePlayback || type == ChannelTypeModem)
        ProgramPlayback(params);
    else if (type == ChannelTypeRecord && ch == kLegacyChannel)
        ProgramLegacy(params);
    else if (type == ChannelTypeRecord)
        ProgramRecord(params);
    return 0;
}

ULONG HwStartChannel(ULONG channel) {
    if (channel > gEngine.ChannelCount) return kRefused;
    UCHAR& state = gEngine.ChannelState[channel];
    // Starting a running channel does nothing, so the registers are not written twice.
    if ((state & kRunBits) == kStarted) return 0;
    if (gEngine.ChannelUsage[channel] == 2) WriteHwReg8(0xA2, ReadHwReg8(0xA2) | 0x10);
    if (channel < kLegacyChannel) {
        WriteBank(channel, 0xE4, ReadBank(channel, 0xE4) & ~0x80000000u);
        // Only this channel's bit is written, without reading the register first. Stopping does
        // the same through 0x84.
        WriteHwReg32(0x80, 1u << channel);
    } else {
        WriteHwReg8(0xC4, (ReadHwReg8(0xC4) & 0xF8) | 1);
    }
    state = (state & ~kRunBits) | kStarted;
    return 0;
}

ULONG HwStopChannel(ULONG channel) {
    if (channel > gEngine.ChannelCount) return kRefused;
    UCHAR& state = gEngine.ChannelState[channel];
    if (!(state & kRunBits)) return 0;
    if (gEngine.ChannelUsage[channel] == 2) WriteHwReg8(0xA2, ReadHwReg8(0xA2) & ~0x10);
    if (channel < kLegacyChannel)
        WriteHwReg32(0x84, 1u << channel);
    else
        WriteHwReg8(0xC4, ReadHwReg8(0xC4) & 0xF8);
    // Only the run bits go. The type and format stay, so the channel can be started again without
    // a new allocation.
    state &= ~kRunBits;
    return 0;
}

ULONG HwGetChannelPosition(ULONG channel) {
    if (channel > gEngine.ChannelCount) return 0;
    if (channel < kLegacyChannel) return ReadBank(channel, 0xE0) >> 16;
    // The register counts down the bytes that are left. With 4096 in all and 3072 left, 1024 are
    // done, which is 256 frames in 16-bit stereo.
    ULONG done = LegacyByteCount - ReadHwReg16(0x04);
    if (gEngine.ChannelState[channel] & kWide) done >>= 1;
    if (gEngine.ChannelState[channel] & kStereo) done >>= 1;
    return done & 0xFFFF;
}

ULONG HwSetChannelPosition(ULONG channel, ULONG frame) {
    if (channel < kLegacyChannel)
        WriteBank(channel, 0xE0, (frame << 16) | (ReadBank(channel, 0xE0) & 0xFFFF));
    else if (channel == kLegacyChannel)
        WriteHwReg16(0x04, (USHORT)frame);
    return 0;
}

void HwSetChannelDelta(ULONG channel, USHORT step) {
    if (channel >= kLegacyChannel) return;
    // Only the low half, the 4.12 rate step, changes. The upper half holds the last sample and is
    // kept.
    WriteBank(channel, 0xE8, (ReadBank(channel, 0xE8) & 0xFFFF0000) + step);
}

void HwSetChannelPan(ULONG channel, LONG pan) {
    if (channel >= kLegacyChannel || (TypeOf(channel) != ChannelTypePlayback && TypeOf(channel) != ChannelTypeModem))
        return;
    // A pan of -500 gives -20 and so the field 0x54: sign bit 0x40 plus 20. The size is capped at
    // 63, reached from 1575 on, and values below 25 either way round to 0.
    LONG p = (pan * 4) / 100;
    ULONG sign = 0;
    if (p < 0) {
        sign = 0x40;
        p = -p;
    }
    ULONG field = sign | (p > 63 ? 0x3F : (ULONG)p);
    // The 7-bit field sits in bits 24 to 30. Bit 31 and the volume below it are kept.
    WriteBank(channel, 0xF0, (ReadBank(channel, 0xF0) & 0x80FFFFFF) | (field << 24));
}

ULONG HwSetChannelVolume(ULONG channel, ULONG volume) {
    if (channel >= kLegacyChannel || (TypeOf(channel) != ChannelTypePlayback && TypeOf(channel) != ChannelTypeModem))
        return 0;
    // A larger value means more attenuation: 600 gives 384, and from 6400 on the result is held at
    // 4095, the most the 12-bit field can take.
    ULONG attenuation = (volume << 6) / 100;
    if (attenuation > 4095) attenuation = 4095;
    WriteBank(channel, 0xF0, (ReadBank(channel, 0xF0) & 0xFFFFF000) | attenuation);
    return 0;
}

void HwStopTimer() {
    WriteHwReg8(0xB2, ReadHwReg8(0xB2) & ~0x02);
    // HwStopTimer and HwAckTimer write 4 to 0x10 and then a value to 0x11, in that order. The
    // values differ only in bit 0.
    WriteHwReg8(0x10, 4);
    WriteHwReg8(0x11, 0x80);
}

void HwAckTimer() {
    WriteHwReg8(0x10, 4);
    WriteHwReg8(0x11, 0x81);
}

void HwEnableModemPath() { WriteHwReg8(0xA1, ReadHwReg8(0xA1) | 0x30); }
void HwDisableModemPath() { WriteHwReg8(0xA1, ReadHwReg8(0xA1) & ~0x30); }

void HwEnableChannelInterrupts(const ULONG* channels, ULONG count) {
    // An empty list, or one naming only the legacy channel, gives a mask of 0 and leaves the
    // register untouched.
    if (ULONG mask = MaskOf(channels, count)) SetBits(0xA4, mask);
}

void HwDisableChannelInterrupts(const ULONG* channels, ULONG count) {
    if (ULONG mask = MaskOf(channels, count)) SetBits(0xA4, 0, mask);
}

void HwAckChannelInterrupts(const ULONG* channels, ULONG count) {
    if (ULONG mask = MaskOf(channels, count)) {
        WriteHwReg32(0x98, mask);
        // The results of both reads are dropped. They are made for the bus access itself, so they
        // are not dead code to be removed.
        ReadHwReg32(0x98);
        ReadHwReg32(0x80);
    }
}
