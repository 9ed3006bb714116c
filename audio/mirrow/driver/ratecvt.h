// The capture rate converter: a fixed-ratio polyphase FIR resampler from 48000 Hz down to 44100,
// 32000, 22050, 11025 or 8000 Hz, for 8- or 16-bit, mono or stereo PCM.
#pragma once

#include "nt/kernel.h"

inline constexpr ULONG kConverterFlagStereo = 0x4, kConverterFlag16Bit = 0x8;
inline constexpr USHORT kConverterTaps = 32;

struct ResamplerState {
    ULONG Unused;
    PVOID OutBuffer;
    PVOID InBuffer;
    ULONG NewFrames;
    USHORT Format;  // 0 8-bit mono, 1 8-bit stereo, 2 16-bit mono, 3 16-bit stereo
    ULONG HistoryFrames;
    USHORT Step;
    USHORT Phase;
    USHORT PhaseCount;
    USHORT Taps;
    USHORT GainNum, GainDen;
    const SHORT* Coefficients;
    ULONG InRate, OutRate;
};

struct RateConverterBlock {
    ULONG BufferSize;
    ULONG Flags;
    USHORT InputRate;
    USHORT OutputRate;
    USHORT BlockAlign;
    USHORT State;  // not read
    PVOID Output;
    ResamplerState* Resampler;
};
static_assert(sizeof(RateConverterBlock) == 24);

// A row of the ratio table: the phase step, the phases, the gain and the coefficient rows.
struct ConverterRatio {
    ULONG OutRate;
    USHORT Step, PhaseCount, GainNum, GainDen;
    const SHORT* Coefficients;
};
// The table by output rate, or null (ratecoef.cpp).
const ConverterRatio* FindConverterRatio(ULONG OutRate);

// 0 when a resampler was set up; 1 for an unsupported or equal pair of rates, or without memory.
ULONG RateConverterOpen(RateConverterBlock* Block);
// Converts whole input frames; returns the output bytes written at Block->Output.
USHORT RateConverterRun(RateConverterBlock* Block, PUCHAR Input, USHORT Bytes);
void RateConverterClose(RateConverterBlock* Block);
