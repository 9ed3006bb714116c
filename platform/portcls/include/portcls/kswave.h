// Records of wave filters beyond plain PCM: the AC-3 over S/PDIF and DirectSound format specifiers,
// the sample-rate converter and super-mix node types, the wave names, and allocator framing.
#pragma once

#include "portcls/ksaudio.h"

inline constexpr GUID KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF = {
    0x00000092, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_DSOUND = {
    0x518590A2, 0xA184, 0x11D0, {0x85, 0x22, 0x00, 0xC0, 0x4F, 0xD9, 0xBA, 0xF3}};
#define WAVE_FORMAT_DOLBY_AC3_SPDIF 0x0092

// A DirectSound format: the buffer description, with the wave format at its end.
#pragma pack(push, 1)
typedef struct {
    ULONG Flags;
    ULONG Control;
    WAVEFORMATEX WaveFormatEx;
} KSDSOUND_BUFFERDESC, *PKSDSOUND_BUFFERDESC;
#pragma pack(pop)
static_assert(sizeof(KSDSOUND_BUFFERDESC) == 26);

inline constexpr GUID KSNODETYPE_SRC = {0x9DB7B9E0, 0xC555, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};
inline constexpr GUID KSNODETYPE_SUPERMIX = {0xE573ADC0, 0xC555, 0x11D0, {0x8A, 0x2B, 0x00, 0xA0, 0xC9, 0x25, 0x5A, 0xC1}};

#define KS_WAVE_AUDFNAME(name, d1) \
    inline constexpr GUID KSAUDFNAME_##name = {d1, 0x9905, 0x11D1, {0x95, 0xA9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}}
KS_WAVE_AUDFNAME(WAVE_VOLUME, 0x185FEDE5);
KS_WAVE_AUDFNAME(WAVE_MUTE, 0x185FEE01);
KS_WAVE_AUDFNAME(WAVE_OUT_MIX, 0x185FEE02);
KS_WAVE_AUDFNAME(WAVE_IN_VOLUME, 0x185FEE03);
#undef KS_WAVE_AUDFNAME

#define KSALLOCATOR_REQUIREMENTF_SYSTEM_MEMORY 0x00000002
#define KSALLOCATOR_REQUIREMENTF_PREFERENCES_ONLY 0x80000000
#define FILE_LONG_ALIGNMENT 0x00000003

inline constexpr IID IID_IMiniportWavePciStream = {
    0xB4C90A53, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
