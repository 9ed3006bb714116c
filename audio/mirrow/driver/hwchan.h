// The accelerator's channel engine: the table of hardware channels by type and usage, their banks in
// the register window, start and stop, position, rate step, pan and volume, the service timer's
// acknowledge, and the codec access of the window shared by the audio and the modem side.
#pragma once

#include "nt/kernel.h"

inline constexpr ULONG kRefused = 0xFFFFFFFF;
inline constexpr ULONG kLegacyChannel = 32;

// Channel types.
enum : ULONG { ChannelTypePlayback = 1, ChannelTypeRecord = 2, ChannelTypeModem = 14 };
// Usage codes the callers pass.
enum : ULONG {
    UsagePcmRecord = 1,
    UsageRearLeft = 6,
    UsageRearRight = 7,
    UsageFrontMiddle = 8,
    UsageLowFrequency = 9,
    UsageModem1Receive = 11,
    UsageModem1Transmit = 12,
    UsageModem2Receive = 13,
    UsageModem2Transmit = 14,
    UsageSpdifOut = 17,
    UsageSpdifIn = 19,
    UsageRecordLine = 20,
    UsageSecondRecord = 21,
    UsageLegacy = 36,
};

struct ChannelEngineState {
    ULONG PlatformWord;
    ULONG ChipType;
    ULONG PortBase;
    PVOID Window;
    ULONG ActiveChannels;
    ULONG ChannelCount;
    UCHAR ChannelState[kLegacyChannel + 1];  // type nibble, bit 4 stereo, bit 5 16-bit, bit 6 started
    USHORT ChannelUsage[kLegacyChannel + 1];
    UCHAR CodecIndexBits;
};
extern ChannelEngineState gEngine;
extern ULONG LegacyByteCount;

struct ChannelParams {
    ULONG Channel;
    ULONG Context;
    ULONG BufferAddress;
    ULONG LastSample;
    ULONG StartSample;
    USHORT Control;  // bit 0 loop, 1 signed, 2 stereo, 3 16-bit; bit 15 keeps the global volume off
    USHORT RouteLevel;
    ULONG SampleRate;
    USHORT Reserved;
    ULONG Volume;
    LONG Pan;
    ULONG AuxNibble;
};

ChannelEngineState* HwInitChannelEngine(ULONG portBase, PVOID window, ULONG pciId, ULONG chipType,
                                        ULONG platformWord, ULONG version);
void HwInitEngineRegisters();
ULONG HwAllocateChannel(ULONG type, ULONG usage);
ULONG HwFreeChannel(ULONG channel);
ULONG HwSetupChannel(ChannelParams* params);
ULONG HwStartChannel(ULONG channel);
ULONG HwStopChannel(ULONG channel);
ULONG HwGetChannelPosition(ULONG channel);
ULONG HwSetChannelPosition(ULONG channel, ULONG frame);
void HwSetChannelDelta(ULONG channel, USHORT step);
void HwSetChannelPan(ULONG channel, LONG pan);
ULONG HwSetChannelVolume(ULONG channel, ULONG volume);
void HwStopTimer();
void HwAckTimer();
void HwEnableModemPath();
void HwDisableModemPath();
void HwEnableChannelInterrupts(const ULONG* channels, ULONG count);
void HwDisableChannelInterrupts(const ULONG* channels, ULONG count);
void HwAckChannelInterrupts(const ULONG* channels, ULONG count);

// Codec access through the window (hwcodec.cpp).
USHORT AudioCodecRead(UCHAR index);
ULONG AudioCodecWrite(UCHAR index, USHORT value);
USHORT ModemCodecRead(UCHAR index);
ULONG ModemCodecWrite(UCHAR index, USHORT value);
BOOLEAN WaitCodecReady(ULONG secondary);
