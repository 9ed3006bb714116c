// The hardware straps read once at load: MPU-401 and game port, ZV, speakers, modem, S/PDIF out and
// hardware volume keys, from the south bridge's and the audio function's configuration; then the
// service key's parameters, which override some of them.
#include "mirrow/driver/adpthw.h"
#include "mirrow/driver/mirrow.h"

namespace {
constexpr ULONG kPathTag = MakePoolTag("Game");
UCHAR gbModemStrap = 0;
UCHAR gbSpeakerStrap = 0;
}  // namespace

// Must run before ReadParameters, which tests gbZVDisable, gbSpdifOut and gbChipRevision as left
// here. Flags such as gbMPU401 and gbSpdifOut are only ever set to 1 here, so a clear strap keeps
// whatever value they already had.
void ReadStraps() {
    gSouthBridgeCfg = FindPciDevice(kVendorId, 0x7901);
    gPmFunctionCfg = FindPciDevice(kVendorId, 0x7905);
    gAudioCfg = FindPciDevice(kVendorId, 0x7902);

    if (ReadPciConfig(gAudioCfg, 0x44) & 0x20) gbMPU401 = gbGamePort = 1;
    gbChipRevision = (UCHAR)ReadPciConfig(gAudioCfg, 0x08);
    if (ReadPciConfig(gSouthBridgeCfg, 0x58) & 0x02) {
        gbZVDisable = 1;
        gbZVStrap = 1;
    } else if (ReadPciConfig(gSouthBridgeCfg, 0x78) & 0xA0000000) {
        gbZVDisable = 1;
    }
    ULONG straps = ReadPciConfig(gSouthBridgeCfg, 0x60);
    // Bits 26 to 28 form a number from 0 to 7. For example, straps of 0x0C000000 give 3, which
    // selects six speakers and mask 0x3F below, while 1 and 2 both select four.
    gbSpeakerStrap = (UCHAR)((straps >> 26) & 0x7);
    gbModemStrap = (straps >> 31) & 1;
    gModemInfo.SouthBridgeModem = gbModemStrap;
    if (straps & 0x01000000) gbSpdifOut = 1;
    if (straps & 0x20000000) gbGPIOVol = 1;

    if (gbChipRevision < 2) {
        if (FindPciDevice(kVendorId, 0x7E22) == kNoPciDevice)
            gModemInfo.EnumModem = 1;
        else
            gbModemFunction = 1;
    } else if (FindPciDevice(kVendorId, 0x7904) != kNoPciDevice) {
        gbModemFunction = 1;
    } else if (gbModemStrap) {
        gModemInfo.EnumModem = 1;
    }

    if (gbSpeakerStrap == 0) {
        gwFourSPK = 2;
        gdwSpeakerMask = 0x3;
    } else if (gbSpeakerStrap >= 3) {
        gwFourSPK = 6;
        gdwSpeakerMask = 0x3F;
    } else {
        gwFourSPK = 4;
        gdwSpeakerMask = 0x33;
    }
}

NTSTATUS ReadParameters(PUNICODE_STRING RegistryPath) {
    PAGED_CODE();
    static const WCHAR kParameters[] = u"\\Parameters";
    // The 24 bytes hold the eleven characters of the suffix and a terminator, two bytes each;
    // Length itself counts no terminator.
    const USHORT size = (USHORT)(RegistryPath->Length + 24);
    auto* buffer = static_cast<PWSTR>(ExAllocatePoolWithTag(PagedPool, size, kPathTag));
    if (!buffer) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(buffer, size);
    UNICODE_STRING path = {0, size, buffer};
    RtlCopyUnicodeString(&path, RegistryPath);
    RtlAppendUnicodeToString(&path, kParameters);

    HANDLE key = nullptr;
    // Starts as a failure so that, when the key does not open or has no SPK value, the speaker
    // count and mask chosen from the straps stay.
    NTSTATUS spk = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(OpenRegistryKey(&path, &key))) {
        ReadRegistryValue(key, u"MPU401", &gbMPU401, sizeof gbMPU401);
        ReadRegistryValue(key, u"GamePort", &gbGamePort, sizeof gbGamePort);
        // A strap that already disabled ZV wins, so the registry is asked only while the flag is
        // still 0. SPDIFOUT below follows the same rule.
        if (!gbZVDisable) ReadRegistryValue(key, u"ZVDisable", &gbZVDisable, sizeof gbZVDisable);
        ReadRegistryValue(key, u"ModelType", &ModelType, sizeof ModelType);
        if (gbChipRevision < 2) ReadRegistryValue(key, u"SoftModem", &gModemInfo.EnumModem, 1);
        spk = ReadRegistryValue(key, u"SPK", &gwFourSPK, sizeof gwFourSPK);
        ReadRegistryValue(key, u"WaveTable", &gbWaveTable, sizeof gbWaveTable);
        ReadRegistryValue(key, u"SWPos", &gbSWPos, sizeof gbSWPos);
        ReadRegistryValue(key, u"NoMuteTog", &gbNoMuteTog, sizeof gbNoMuteTog);
        if (!gbSpdifOut) ReadRegistryValue(key, u"SPDIFOUT", &gbSpdifOut, sizeof gbSpdifOut);
    }
    gExpectedModemId1 = 0x5349;
    gExpectedModemId2 = 0x4C21;
    gbSWSRC = 1;
    CloseRegistryKey(key);
    ExFreePoolWithTag(buffer, kPathTag);

    if (NT_SUCCESS(spk)) {
        // The mask must follow the count just read. A stored 0 or 1 becomes 2 with mask 0x3, 4
        // gives 0x33 and 6 gives 0x3F.
        if (gwFourSPK < 2) gwFourSPK = 2;
        gdwSpeakerMask = gwFourSPK == 4 ? 0x33 : gwFourSPK == 6 ? 0x3F : 0x3;
    }
    // A missing key is not an error, since the strap values then stand; only a failed buffer
    // allocation makes this function fail.
    return STATUS_SUCCESS;
}
