// The mixer's settings: the topology's parameter step, and the defaults and limits the start-up
// loads from the device's "Settings" key before the shadows reach the codec.
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/mixerprop.h"
#include "mirrow/driver/pmtimer.h"
#include "mirrow/driver/topoprop.h"
#include "mirrow/driver/wavemini.h"

namespace {

constexpr ULONG kSettingsTag = MakePoolTag("Wdm ");
constexpr ULONG kAnswerSize = 18;  // a partial-information answer with up to 6 data bytes

struct RegistryEntry {
    PCWSTR ValueName;
    USHORT wPosIndex;  // node
    USHORT wRegister;  // codec register (0x1C for the record levels)
    USHORT wBits;      // field width
};

// In table order; after "INRecord" the record entries follow the record-select codes (microphone,
// CD, video, auxiliary, line, stereo mix, mono mix, phone).
RegistryEntry defaultValue[] = {
    {u"Master", 23, 0x02, 5},  {u"LineIn", 18, 0x10, 5}, {u"CDIn", 14, 0x12, 5},     {u"Video", 8, 0x14, 5},
    {u"AUX", 12, 0x16, 5},     {u"PCMOut", 4, 0x18, 5},  {u"PCBeep", 10, 0x0A, 5},   {u"PCPhone", 6, 0x0C, 5},
    {u"Mic", 16, 0x0E, 5},     {u"3DDepth", 37, 0x22, 4}, {u"Surround", 2, 0x38, 5}, {u"INRecord", 35, 0x1C, 0},
    {u"INMic", 31, 0x1C, 0},   {u"INCD", 30, 0x1C, 0},   {u"INVideo", 28, 0x1C, 0},  {u"INAUX", 29, 0x1C, 0},
    {u"INLine", 32, 0x1C, 0},  {u"INSMix", 26, 0x1C, 0}, {u"INMMix", 25, 0x1C, 0},   {u"INPhone", 27, 0x1C, 0},
};
constexpr ULONG kOutputEntries = 11, kRecordEntries = 9;

RegistryEntry limitValue[] = {
    {u"MaxMaster", 23, 0x02, 5},   {u"MaxLineIn", 18, 0x10, 5},   {u"MaxCDIn", 14, 0x12, 5},
    {u"MaxVideo", 8, 0x14, 5},     {u"MaxAUX", 12, 0x16, 5},      {u"MaxPCMOut", 4, 0x18, 5},
    {u"MaxPCBeep", 10, 0x0A, 5},   {u"MaxPCPhone", 6, 0x0C, 5},   {u"MaxMic", 16, 0x0E, 5},
    {u"Max3DDepth", 37, 0x22, 4},  {u"MaxSurround", 2, 0x38, 5},  {u"MaxRecMain", 35, 0x1C, 4},
    {u"MaxRecI2S", 33, 0x1C, 4},   {u"MaxRecMic", 31, 0x1C, 4},   {u"MaxRecCD", 30, 0x1C, 4},
    {u"MaxRecVideo", 28, 0x1C, 4}, {u"MaxRecAUX", 29, 0x1C, 4},   {u"MaxRecLine", 32, 0x1C, 4},
    {u"MaxRecSMix", 26, 0x1C, 4},  {u"MaxRecMMix", 25, 0x1C, 4},  {u"MaxRecPhone", 27, 0x1C, 4},
};
constexpr ULONG kRecordLimits = 10;

// The value's data when it exists with exactly `size` bytes.
bool Query(PREGISTRYKEY key, PCWSTR name, PKEY_VALUE_PARTIAL_INFORMATION answer, ULONG size) {
    UNICODE_STRING n;
    RtlInitUnicodeString(&n, name);
    ULONG length = 0;
    return NT_SUCCESS(key->QueryValueKey(&n, KeyValuePartialInformation, answer, kAnswerSize, &length)) &&
           answer->DataLength == size;
}
USHORT Word(PKEY_VALUE_PARTIAL_INFORMATION answer) { return (USHORT)(answer->Data[0] | answer->Data[1] << 8); }

PKEY_VALUE_PARTIAL_INFORMATION NewAnswer() {
    return static_cast<PKEY_VALUE_PARTIAL_INFORMATION>(ExAllocatePoolWithTag(PagedPool, kAnswerSize, kSettingsTag));
}

// The 4-bit attenuation of a level without the floor rule, as the loader takes it.
LONG Attenuation4(LONG v) { return (v >> 16) / -3; }

}  // namespace

NTSTATUS ReadTopologyParameters(CUmo740Topology* Topology) {
    PAGED_CODE();
    UNICODE_STRING path;
    RtlInitUnicodeString(&path, u"\\Registry\\Machine\\Software\\UmoSnd\\Parameters");
    HANDLE key = nullptr;
    NTSTATUS status = OpenRegistryKey(&path, &key);
    if (!NT_SUCCESS(status)) {
        status = STATUS_UNSUCCESSFUL;
    } else {
        ULONG timer = 0;
        if (NT_SUCCESS(ReadRegistryValue(key, u"PMTimer", &timer, 4))) gAcPm.wPmTimer = (USHORT)timer;
        UCHAR flag = 0;
        if (NT_SUCCESS(ReadRegistryValue(key, u"PMNeedEAPD", &flag, 1))) gAcPm.bPmNeedEapd = flag != 0;
        flag = 0;
        if (NT_SUCCESS(ReadRegistryValue(key, u"PMDynamic", &flag, 1)))
            gAcPm.bPmDynamic = flag != 0;
        else if (!gbZVStrap)
            WriteRegistryValue(key, u"PMDynamic", &gAcPm.bPmDynamic, 1);
        WriteRegistryValue(key, u"WaveTable", &gbWaveTable, 1);
        WriteRegistryValue(key, u"SPDIFOUT", &gbSpdifOut, 1);
        ULONG channels = 2;
        WriteRegistryValue(key, u"MaxChannel", &channels, sizeof channels);
        CloseRegistryKey(key);
    }
    const ULONG select = wMixerSetting[0x1A / 2] & 0xF;
    const UCHAR pin = select < 12 ? RecordSelectToMuxPin[select] : 0;
    // A code with no input leaves the multiplexer at its first.
    gwRecordSource = pin ? (USHORT)(pin - 1) : 0;
    Topology->HeadphoneFollowsMaster = FALSE;
    gbQuarrow = FALSE;
    const USHORT id1 = AudioCodecRead(0x7C), id2 = (USHORT)(AudioCodecRead(0x7E) & ~0xF);
    if (id1 == 0x4352 && (id2 == 0x5900 || id2 == 0x5910 || id2 == 0x5930)) {
        gbQuarrow = TRUE;
        if (id2 == 0x5930) Topology->HeadphoneFollowsMaster = TRUE;
    }
    gAcPm.bBusy = TRUE;
    return status;
}

void LoadDefaultMixerSettings(PREGISTRYKEY Key) {
    PAGED_CODE();
    defaultValue[0].wBits = gbMasterLeft6Bit ? 6 : 5;
    defaultValue[10].wBits = gbSurround6Bit ? 6 : 5;
    PKEY_VALUE_PARTIAL_INFORMATION answer = NewAnswer();
    if (!answer) return;
    for (ULONG i = 0; i < kOutputEntries; ++i) {
        const RegistryEntry& e = defaultValue[i];
        if (!Query(Key, e.ValueName, answer, 2)) continue;
        const USHORT word = Word(answer);
        (e.wRegister == 0x38 ? wSurroundSetting : wMixerSetting[e.wRegister / 2]) = word;
        const ULONG mask = (1u << e.wBits) - 1;
        const bool mono = e.wPosIndex == 10 || e.wPosIndex == 6 || e.wPosIndex == 16 || e.wPosIndex == 37 ||
                          e.wPosIndex == 2;
        const ULONG high = mono ? word & mask : (word >> 8) & mask, low = word & mask;
        ControlValueCache[e.wPosIndex][0] = -3 * (LONG)(high << (20 - e.wBits));
        ControlValueCache[e.wPosIndex][1] = -3 * (LONG)(low << (20 - e.wBits));
    }
    for (ULONG i = kOutputEntries; i < kOutputEntries + kRecordEntries; ++i) {
        const RegistryEntry& e = defaultValue[i];
        if (!Query(Key, e.ValueName, answer, 4)) continue;
        LONG level;
        RtlCopyMemory(&level, answer->Data, sizeof level);
        ControlValueCache[e.wPosIndex][0] = ControlValueCache[e.wPosIndex][1] = level;
    }
    if (Query(Key, u"RecordSelect", answer, 2)) {
        const USHORT select = Word(answer);
        wMixerSetting[0x1A / 2] = select;
        // The record entry of the selected code, after "INRecord".
        const LONG source = ControlValueCache[defaultValue[kOutputEntries + 1 + (select & 7)].wPosIndex][0];
        const LONG m = Attenuation4(ControlValueCache[35][0]), s = Attenuation4(source);
        LONG g = (15 - m) * (15 - s);
        if (g > 15) g = 15;
        if (g < 0) g = 0;
        wMixerSetting[0x1C / 2] = (USHORT)(g << 8 | g);
    }
    ExFreePoolWithTag(answer, kSettingsTag);
}

void LoadMixerLimits(PREGISTRYKEY Key) {
    PAGED_CODE();
    limitValue[0].wBits = gbMasterLeft6Bit ? 6 : 5;
    limitValue[10].wBits = gbSurround6Bit ? 6 : 5;
    PKEY_VALUE_PARTIAL_INFORMATION answer = NewAnswer();
    if (!answer) return;
    for (ULONG i = 0; i < kOutputEntries; ++i) {
        const RegistryEntry& e = limitValue[i];
        if (!Query(Key, e.ValueName, answer, 2)) continue;
        const USHORT w = Word(answer);
        ControlLimitEntry& limit = ControlLimit[e.wPosIndex];
        limit.bDisabled = (w & 0x8000) != 0;
        limit.wMax = (USHORT)((1u << e.wBits) - 1);
        USHORT v = w & 0xFF;
        if (v > limit.wMax) v = limit.wMax;
        limit.wScale = (USHORT)(limit.wMax - v);
        limit.bLimited = v != 0;
    }
    for (ULONG i = kOutputEntries; i < kOutputEntries + kRecordLimits; ++i) {
        const RegistryEntry& e = limitValue[i];
        if (!Query(Key, e.ValueName, answer, 2)) continue;
        const USHORT w = Word(answer);
        ControlLimitEntry& limit = ControlLimit[e.wPosIndex];
        limit.bDisabled = (w & 0x8000) != 0;
        limit.wMax = 15;
        limit.wScale = w & 0xF;
        limit.bLimited = limit.wScale != 0 && limit.wScale != 15;
    }
    gwMinChanGain = Query(Key, u"MinChanGain", answer, 2) ? (USHORT)(Word(answer) & 0xFFF) : 0xFFF;
    ExFreePoolWithTag(answer, kSettingsTag);
}
