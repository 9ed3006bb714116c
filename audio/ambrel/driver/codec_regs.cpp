// The generic AC'97 codec's register shadow and access, register reset, power states and S/PDIF.
#include "ambrel/driver/codec.h"

#include "ambrel/driver/debug.h"

// Keeps a shadow of the codec's 64 registers and reaches the hardware through the controller, at
// the codec's offset plus a register index. WriteCodec records a value in the shadow before
// sending it, and the restore after D3 replays that shadow, with the register table deciding which
// entries take part. Power-up goes straight to the controller and polls until the hardware
// answers, before any register is restored. S/PDIF switching edits the shadowed extended audio
// control value. The controller, offset, register table and redirection fields must be set before
// these methods run.
static const char STR_MODULENAME[] = "ZEB codec: ";
static const char STR_FILENAME[] = "codec";

// Short forms for the two tables below. Each entry carries a single flag, and that flag picks the
// branch ResetRegister takes.
#define RO SHADOW_READONLY
#define INIT SHADOW_INIT
#define SKIP SHADOW_SKIP
#define REST SHADOW_RESTORE
#define RSVD SHADOW_RESERVED

// The position in the table is the register index, so entries cannot be moved or dropped. An INIT
// entry starts from its default unless the named value under "Settings" can be read. REST entries
// have no default and are rewritten from the shadow, even on a full reset. In the mixer defaults
// bit 15 is the mute bit: 0x8808 for line-in is muted, 0x0808 for CD has the same level unmuted.
const CODEC_REG_ATTRIBUTE PrimaryCodecRegisters[CODEC_REGISTERS] = {
    {0, RO, nullptr},                         // 0 reset
    {0x0606, INIT, u"MasterVolume"},          // 1
    {0x0606, INIT, u"HeadphoneVolume"},       // 2
    {0, INIT, u"MonoOutVolume"},              // 3
    {0x0F0F, INIT, u"ToneControls"},          // 4
    {0, INIT, u"BeepVolume"},                 // 5
    {0x8008, INIT, u"PhoneVolume"},           // 6
    {0x8008, INIT, u"MicVolume"},             // 7
    {0x8808, INIT, u"LineInVolume"},          // 8
    {0x0808, INIT, u"CdVolume"},              // 9
    {0x8808, INIT, u"VideoVolume"},           // 10
    {0x8808, INIT, u"AuxVolume"},             // 11
    {0x0808, INIT, u"WaveOutVolume"},         // 12
    {0, INIT, u"RecordSelect"},               // 13
    {0, INIT, u"RecordGain"},                 // 14
    {0, INIT, u"RecordGainMic"},              // 15
    {0, INIT, u"GeneralPurpose"},             // 16
    {0, INIT, u"3dControl"},                  // 17
    {0, RSVD, nullptr},                       // 18
    {0, SKIP, nullptr},                       // 19 power-down
    {0, RO, nullptr},                         // 20 extended audio ID
    {0, REST, nullptr},                       // 21
    {0, REST, nullptr},                       // 22
    {0, REST, nullptr},                       // 23
    {0, REST, nullptr},                       // 24
    {0, REST, nullptr},                       // 25
    {0, REST, nullptr},                       // 26
    {0x0606, INIT, u"CenterLfeVolume"},       // 27
    {0x0606, INIT, u"SurroundVolume"},        // 28
    {0x2000, INIT, u"SPDIFControl"},          // 29
    {0, RO, nullptr},                         // 30 extended modem ID
    {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr},
    {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr},
    {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr},  // 31-44
    {0, INIT, u"Vendor0"}, {0, INIT, u"Vendor1"}, {0, INIT, u"Vendor2"}, {0, INIT, u"Vendor3"},
    {0, INIT, u"Vendor4"}, {0, INIT, u"Vendor5"}, {0, INIT, u"Vendor6"}, {0, INIT, u"Vendor7"},
    {0, INIT, u"Vendor8"}, {0, INIT, u"Vendor9"}, {0, INIT, u"VendorA"}, {0, INIT, u"VendorB"},
    {0, INIT, u"VendorC"}, {0, INIT, u"VendorD"}, {0, INIT, u"VendorE"}, {0, INIT, u"VendorF"},
    {0, INIT, u"Vendor10"},                                                          // 45-61
    {0, RO, nullptr},                                                                // 62
    {0, RO, nullptr},                                                                // 63
};

// Differs from the primary table mainly in the mixer inputs and record registers, which are SKIP
// here: a reset leaves them alone and their defaults are not used. The vendor entries have no
// value name, so ResetRegister takes their default without looking for a setting.
const CODEC_REG_ATTRIBUTE SecondaryCodecRegisters[CODEC_REGISTERS] = {
    {0, RO, nullptr},                    // 0
    {0x0606, INIT, u"MasterVolume"},     // 1
    {0x8000, SKIP, nullptr},             // 2
    {0x8000, SKIP, nullptr},             // 3
    {0x0F0F, INIT, u"ToneControls"},     // 4
    {0x8000, SKIP, nullptr},             // 5
    {0x8008, SKIP, nullptr},             // 6
    {0x8008, SKIP, nullptr},             // 7
    {0x8808, SKIP, nullptr},             // 8
    {0x8808, SKIP, nullptr},             // 9
    {0x8808, SKIP, nullptr},             // 10
    {0x8808, SKIP, nullptr},             // 11
    {0x0808, SKIP, nullptr},             // 12
    {0x0404, SKIP, nullptr},             // 13
    {0x8000, SKIP, nullptr},             // 14
    {0x8000, SKIP, nullptr},             // 15
    {0, INIT, u"GeneralPurpose"},        // 16
    {0, INIT, u"3dControl"},             // 17
    {0, RSVD, nullptr},                  // 18
    {0, SKIP, nullptr},                  // 19
    {0, RO, nullptr},                    // 20
    {0, REST, nullptr},                  // 21
    {0, REST, nullptr},                  // 22
    {0, REST, nullptr},                  // 23
    {0, REST, nullptr},                  // 24
    {0, REST, nullptr},                  // 25
    {0, SKIP, nullptr},                  // 26
    {0x0606, INIT, u"CenterLfeVolume"},  // 27
    {0x0606, INIT, u"SurroundVolume"},   // 28
    {0x2000, INIT, u"SPDIFControl"},     // 29
    {0, RO, nullptr},                    // 30
    {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr},
    {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr},
    {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr}, {0, RSVD, nullptr},  // 31-44
    {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr},
    {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr},
    {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr}, {0, INIT, nullptr},
    {0, INIT, nullptr}, {0, INIT, nullptr},  // 45-61
    {0, RO, nullptr},                        // 62
    {0, RO, nullptr},                        // 63
};

// Text for log messages, in register order like the tables. Callers index it with the register
// that was asked for, not the redirected one, so a failed write to a redirected surround volume is
// still logged as surround volume.
const char* const CodecRegisterNames[CODEC_REGISTERS] = {
    "Reset", "Master Volume", "Headphone Volume", "Master Mono Volume", "Master Tone", "PCBEEP Volume",
    "Phone Volume", "Mic Volume", "Line In Volume", "CD Volume", "Video Volume", "Aux Volume", "PCM Out Volume",
    "Record Select", "Record Gain", "Record Mic Gain", "General Pupose", "3D Control", "Reserved0", "PowerDown",
    "Extended Audio ID", "Extended Audio Control", "PCM Front DAC Rate", "PCM Surround DAC Rate", "PCM LFE Rate",
    "PCM LR ADC Rate", "MIC ADC Rate", "6CH C/LFE Volume", "6CH Surround Volume", "Reserved1", "Extended Modem ID",
    "Extended Modem Control", "Line1 Rate", "Line2 Rate", "Handset Rate", "Line1 Level", "Line2 Level",
    "Handset Level", "GPIO Config", "GPIO Polarity", "GPIO Sticky", "GPIO Wakeup", "GPIO Status",
    "Misc. Modem Control", "Reserved2", "Audio Vendor Reserved0", "Audio Vendor Reserved1",
    "Audio Vendor Reserved2", "Audio Vendor Reserved3", "Audio Vendor Reserved4", "Audio Vendor Reserved5",
    "Audio Vendor Reserved6", "Audio Vendor Reserved7", "Audio Vendor Reserved8", "Audio Vendor Reserved9",
    "Audio Vendor ReservedA", "Audio Vendor ReservedB", "Audio Vendor ReservedC", "Audio Vendor ReservedD",
    "Audio Vendor ReservedE", "Audio Vendor ReservedF", "Audio Vendor Reserved10", "Audio Vendor ID1",
    "Audio Vendor ID2",
};

// Four registers, the surround and center/LFE rates and volumes, can live at another index; the
// others map to themselves. With m_ulSurroundVolumeReg at REG_ABSENT (64), a request for register
// 28 yields target 64 and false. A field still at 0 would count as present and lead to the reset
// register, so the fields must be filled in before these registers are used.
bool CCodec::Redirect(ULONG ulRegister, PULONG pulTarget) const {
    ULONG target = ulRegister;
    switch (ulRegister) {
    case AC97REG_SURROUND_DAC_RATE: target = m_ulSurroundRateReg; break;
    case AC97REG_SURROUND_VOLUME: target = m_ulSurroundVolumeReg; break;
    case AC97REG_LFE_DAC_RATE: target = m_ulLfeRateReg; break;
    case AC97REG_CENTER_LFE_VOLUME: target = m_ulCenterLfeVolumeReg; break;
    default: break;
    }
    *pulTarget = target;
    // The target has already been stored when this is false, so callers must test the result
    // before using it as an index.
    return target < CODEC_REGISTERS;
}

// Accepts a null table, so access works before one is chosen, but does not check the index:
// callers do their range check first.
static bool IsReserved(const CODEC_REG_ATTRIBUTE* pTable, ULONG ulRegister) {
    return pTable && (pTable[ulRegister].Flags & SHADOW_RESERVED);
}

NTSTATUS CCodec::ReadCodec(ULONG ulRegister, BOOL bShadowed, PUSHORT pValue) {
    PAGED_CODE();
    ASSERTMSG("pValue", pValue);
    if (ulRegister >= CODEC_REGISTERS) {
        DERR("ReadCodec passed an invalid register!");
        return STATUS_UNSUCCESSFUL;
    }
    // A reserved register is only reported; the access still goes ahead.
    if (IsReserved(m_pRegAttributes, ulRegister)) DOUT(DBG_WARNING, ("ReadCodec passed a reserved register!"));
    // The shadow path answers without touching the controller.
    if (bShadowed) {
        NTSTATUS ntStatus = ReadCodecShadowed(ulRegister, pValue);
        if (!NT_SUCCESS(ntStatus)) DERR("ReadCodec failed to read the register cache!");
        return ntStatus;
    }
    ULONG ulTarget = 0;
    if (!Redirect(ulRegister, &ulTarget)) return STATUS_NOT_SUPPORTED;
    // A hardware read leaves the shadow as it was, unless the caller passes a shadow entry as the
    // destination, as ResetRegister does for read-only registers.
    NTSTATUS ntStatus = m_pController->ReadBMCodec(m_ulCodecOffset + ulTarget, pValue);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_ERR, ("ReadCodec failed to read %s register!", CodecRegisterNames[ulRegister]));
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Works from memory alone and, unlike the other register accessors, does not assert a pageable
// context. On an invalid index or an absent register pValue is left unwritten.
NTSTATUS CCodec::ReadCodecShadowed(ULONG ulRegister, PUSHORT pValue) {
    ASSERTMSG("pValue", pValue);
    if (ulRegister >= CODEC_REGISTERS) {
        DERR("ReadCodec (shadowed) passed an invalid register!");
        return STATUS_UNSUCCESSFUL;
    }
    if (IsReserved(m_pRegAttributes, ulRegister))
        DOUT(DBG_WARNING, ("ReadCodec (shadowed) passed a reserved register!"));
    ULONG ulTarget = 0;
    if (!Redirect(ulRegister, &ulTarget)) return STATUS_NOT_SUPPORTED;
    *pValue = m_wShadow[ulTarget];
    return STATUS_SUCCESS;
}

NTSTATUS CCodec::WriteCodec(ULONG ulRegister, USHORT wValue) {
    PAGED_CODE();
    return WriteRegister(ulRegister, wValue, false);
}

// Checks run from range to codec type to feature to redirection, and nothing is stored or sent
// until they have passed. The value is then filed under the requested index and sent to the
// redirected one, which lets a restore ask for the same index again and be redirected in the same
// way.
NTSTATUS CCodec::WriteRegister(ULONG ulRegister, USHORT wValue, bool bShadowTarget) {
    PAGED_CODE();
    if (ulRegister >= CODEC_REGISTERS) {
        DERR("WriteCodec passed an invalid register!");
        return STATUS_UNSUCCESSFUL;
    }
    // For other codec types the write is dropped and reported as a success, with the shadow
    // unchanged, so callers cannot tell from the status that nothing was sent.
    if (m_CodecDescription.CodecType != CODEC_TYPE_AUDIO && m_CodecDescription.CodecType != CODEC_TYPE_AMC)
        return STATUS_SUCCESS;
    if (IsReserved(m_pRegAttributes, ulRegister)) DERR("WriteCodec passed a reserved register!");
    // The feature test comes before the redirection, so a codec without surround refuses these
    // registers whatever the redirection field holds.
    if ((ulRegister == AC97REG_SURROUND_DAC_RATE || ulRegister == AC97REG_SURROUND_VOLUME) && !Has(FEATURE_SURROUND)) {
        DERR("Codec doesn't support surround!");
        return STATUS_NOT_SUPPORTED;
    }
    if ((ulRegister == AC97REG_LFE_DAC_RATE || ulRegister == AC97REG_CENTER_LFE_VOLUME) && !Has(FEATURE_CENTER_LFE)) {
        DERR("Codec doesn't support LFE or center!");
        return STATUS_NOT_SUPPORTED;
    }
    ULONG ulTarget = 0;
    if (!Redirect(ulRegister, &ulTarget)) return STATUS_NOT_SUPPORTED;
    // Stored before the hardware write: if that write fails, the shadow still holds the wanted
    // value and a later restore sends it again.
    m_wShadow[ulRegister] = wValue;
    if (bShadowTarget) m_wShadow[ulTarget] = wValue;
    NTSTATUS ntStatus = m_pController->WriteBMCodec(m_ulCodecOffset + ulTarget, wValue);
    if (!NT_SUCCESS(ntStatus)) {
        DOUT(DBG_ERR, ("WriteCodec failed to write %s register!", CodecRegisterNames[ulRegister]));
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// The table flag and bFullReset select the action. With a full reset, INIT entries get a default
// or setting, read-only ones are read into the shadow and reserved ones have their shadow cleared.
// Without it, INIT entries are rewritten from the shadow, while read-only and reserved ones are
// left alone. SKIP entries, such as the power-down register, are untouched either way, so a reset
// does not disturb the power bits.
NTSTATUS CCodec::ResetRegister(ULONG i, BOOL bFullReset) {
    PAGED_CODE();
    const CODEC_REG_ATTRIBUTE& attr = m_pRegAttributes[i];
    NTSTATUS ntStatus;
    if (bFullReset && (attr.Flags & SHADOW_INIT)) {
        USHORT wValue = (USHORT)attr.Default;
        // The setting is read into its own variable so that a failed lookup leaves the default in
        // wValue.
        USHORT wSetting = 0;
        ULONG ulSize = sizeof(wSetting);
        if (attr.ValueName && NT_SUCCESS(m_pController->ReadDriverSubKey(u"Settings", attr.ValueName, &ulSize, &wSetting)))
            wValue = wSetting;
        ntStatus = WriteCodec(i, wValue);
    } else if (bFullReset && (attr.Flags & SHADOW_READONLY)) {
        // Reads straight into the shadow entry, so that later shadowed reads of the ID registers
        // need no bus access.
        ntStatus = ReadCodec(i, FALSE, &m_wShadow[i]);
        if (!NT_SUCCESS(ntStatus)) DOUT(DBG_ERR, ("Failed to init shadow %s register!", CodecRegisterNames[i]));
        return ntStatus;
    } else if (bFullReset && (attr.Flags & SHADOW_RESERVED)) {
        m_wShadow[i] = 0;
        return STATUS_SUCCESS;
    } else if (attr.Flags & (SHADOW_INIT | SHADOW_RESTORE)) {
        ntStatus = WriteCodec(i, m_wShadow[i]);
    } else {
        return STATUS_SUCCESS;
    }
    if (!NT_SUCCESS(ntStatus)) DOUT(DBG_ERR, ("Failed to init %s register!", CodecRegisterNames[i]));
    return ntStatus;
}

// The write to register 0 makes an AC'97 codec return its registers to their defaults, so it has
// to come before everything else here. The loop then fills the registers in ascending order and
// stops at the first one that fails.
NTSTATUS CCodec::ResetRegisters(BOOL bFullReset) {
    PAGED_CODE();
    NTSTATUS ntStatus = WriteCodec(AC97REG_RESET, 0);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Codec reset failed!");
        return ntStatus;
    }
    // A failure here does not stop the reset, and STATUS_NOT_IMPLEMENTED is not even logged, as a
    // codec may have no slot setup.
    ntStatus = SetSlotConfig(m_ulSlotConfig);
    if (!NT_SUCCESS(ntStatus) && ntStatus != STATUS_NOT_IMPLEMENTED)
        DOUT(DBG_INIT, ("SetSlotConfig() Failed.  May not be fatal; we'll continue."));

    BOOL bVra = Has(FEATURE_VARIABLE_SAMPLE_RATE), bSurround = Has(FEATURE_SURROUND), bLfe = Has(FEATURE_CENTER_LFE);
    // Ascending order matters: the extended audio control register (21) holds the variable-rate
    // enable bit and must be back before the sample rates in 22 to 26 are written.
    for (ULONG i = 0; i < CODEC_REGISTERS; ++i) {
        // The vendor-defined registers are left out although the tables mark them INIT; this loop
        // neither initialises nor restores them.
        if (i >= 45 && i <= 61) continue;
        // Registers that belong to a missing feature are passed over. WriteCodec would answer
        // STATUS_NOT_SUPPORTED for surround or center/LFE registers, and that error would end the
        // whole reset.
        if ((i == AC97REG_FRONT_DAC_RATE && !bVra) || (i == AC97REG_SURROUND_DAC_RATE && (!bSurround || !bVra)) ||
            (i == AC97REG_LFE_DAC_RATE && (!bLfe || !bVra)) || (i == AC97REG_CENTER_LFE_VOLUME && !bLfe) ||
            (i == AC97REG_SURROUND_VOLUME && !bSurround))
            continue;
        if (!NT_SUCCESS(ntStatus = ResetRegister(i, bFullReset))) return ntStatus;
    }
    // Offset 0x40 is 64, the first index after the 64 registers of a codec at offset 0. For the
    // codec there both record gains are set to 0x8000, the mute bit alone; the results are
    // ignored, so a failure does not fail the reset.
    if (m_ulCodecOffset == 0x40) {
        WriteCodec(AC97REG_RECORD_GAIN, 0x8000);
        WriteCodec(AC97REG_RECORD_GAIN_MIC, 0x8000);
    }
    return STATUS_SUCCESS;
}

namespace {
// Limit for each polling loop. With a 20 microsecond stall per round, 50000 rounds make at least
// one second of busy waiting before a timeout.
constexpr int kPowerRounds = 50000;
}

// The master volume is probed last, once the sections and converters have reported ready. A
// timeout in either step is returned to the caller.
NTSTATUS CCodec::SetFullPower() {
    PAGED_CODE();
    NTSTATUS ntStatus = PowerUpSections();
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    return WaitForMasterVolume(AC97REG_MASTER_VOLUME, REG_ABSENT);
}

// Uses the controller directly instead of WriteCodec, so the codec type check does not apply and
// the shadow changes only where this method does it itself.
NTSTATUS CCodec::PowerUpSections() {
    PAGED_CODE();
    NTSTATUS ntStatus = m_pController->WriteBMCodec(m_ulCodecOffset + AC97REG_POWERDOWN, 0);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set codec's power bits!");
        return ntStatus;
    }
    USHORT wControl = 0;
    ntStatus = m_pController->ReadBMCodec(m_ulCodecOffset + AC97REG_EXT_AUDIO_CTRL, &wControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to read audio control register!");
        return ntStatus;
    }
    // Clears bits 11 to 14 (0x7800), the ones PowerChangeState sets when going down, and keeps the
    // rest: 0x7805 becomes 0x0005.
    wControl &= 0x87FF;
    ntStatus = m_pController->WriteBMCodec(m_ulCodecOffset + AC97REG_EXT_AUDIO_CTRL, wControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set codec's extended power bits!");
        return ntStatus;
    }
    // The shadow needs the same mask. The power-down path wrote those bits through WriteCodec, so
    // a restore after D3 would otherwise send them back and switch the converters off again.
    m_wShadow[AC97REG_EXT_AUDIO_CTRL] &= 0x87FF;

    bool bReady = false;
    for (int round = 0; round < kPowerRounds && !bReady; ++round) {
        USHORT wPower = 0;
        ntStatus = m_pController->ReadBMCodec(m_ulCodecOffset + AC97REG_POWERDOWN, &wPower);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Power bit read failed!");
            return ntStatus;
        }
        if (wPower & 0x000F)
            bReady = true;
        else
            KeStallExecutionProcessor(20);
    }
    if (!bReady) {
        DERR("Timed out waiting for the codec power bits!");
        return STATUS_IO_TIMEOUT;
    }

    // These two registers tell which extra converters the codec has, so that the wait below does
    // not time out on one that is absent.
    USHORT wReset = 0, wId = 0;
    ntStatus = m_pController->ReadBMCodec(m_ulCodecOffset + AC97REG_RESET, &wReset);
    if (NT_SUCCESS(ntStatus)) ntStatus = m_pController->ReadBMCodec(m_ulCodecOffset + AC97REG_EXT_AUDIO_ID, &wId);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get audio ID!");
        return ntStatus;
    }
    // Converters to wait for, by their ready bit in the extended audio control register.
    struct Converter {
        bool wanted;
        USHORT ready_bit;
        const char* message;
        bool ready;
    } converters[] = {
        {(wReset & 0x0001) != 0, 0x0200, "Mic ADC timed out!", false},
        {(wId & 0x0040) != 0, 0x0040, "Center DAC timed out!", false},
        {(wId & 0x0080) != 0, 0x0080, "Surround DAC timed out!", false},
        {(wId & 0x0100) != 0, 0x0100, "LFW DAC timed out!", false},
    };
    // A converter that is not wanted counts as done, so a codec with none of them skips the
    // polling.
    auto all_ready = [&] {
        for (const auto& c : converters)
            if (c.wanted && !c.ready) return false;
        return true;
    };
    if (!all_ready()) {
        for (int round = 0; round < kPowerRounds && !all_ready(); ++round) {
            USHORT wStatus = 0;
            ntStatus = m_pController->ReadBMCodec(m_ulCodecOffset + AC97REG_EXT_AUDIO_CTRL, &wStatus);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Audio control read failed!");
                return ntStatus;
            }
            // Readiness is remembered per converter, so they may report in different rounds.
            for (auto& c : converters)
                if (c.wanted && (wStatus & c.ready_bit)) c.ready = true;
            if (!all_ready()) KeStallExecutionProcessor(20);
        }
        if (!all_ready()) {
            // Logs each converter that is still missing, not just the first.
            for (const auto& c : converters)
                if (c.wanted && !c.ready) DERR(c.message);
            return STATUS_IO_TIMEOUT;
        }
    }

    return STATUS_SUCCESS;
}

namespace {

// A probe at the controller, past the class's routing: the register read, the test value written and
// read back, the original put back.
NTSTATUS ProbeHardware(PCONTROLLER pController, ULONG ulRegister, USHORT wTestValue) {
    USHORT wOriginal = 0, wNew = 0;
    // Each step runs only if the one before succeeded, and the first failing status is what the
    // caller gets.
    NTSTATUS ntStatus = pController->ReadBMCodec(ulRegister, &wOriginal);
    if (NT_SUCCESS(ntStatus)) ntStatus = pController->WriteBMCodec(ulRegister, wTestValue);
    if (NT_SUCCESS(ntStatus)) ntStatus = pController->ReadBMCodec(ulRegister, &wNew);
    if (NT_SUCCESS(ntStatus)) ntStatus = pController->WriteBMCodec(ulRegister, wOriginal);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    // A wrong read-back gets a status of its own, so the caller can tell a codec that is not ready
    // yet from a failed bus access.
    return wNew == wTestValue ? STATUS_SUCCESS : STATUS_NO_MATCH;
}

}  // namespace

// Polls until the register gives back 0x8000 and then 0x0606 within one round. The two values
// share no set bits, so a register stuck at 0x0000, 0xFFFF or either test value cannot pass both.
// A mismatch on the second value starts again with the first.
NTSTATUS CCodec::WaitForMasterVolume(ULONG ulRegister, ULONG ulHardware) {
    PAGED_CODE();
    auto probe = [&](USHORT wTest) {
        return ulHardware == REG_ABSENT ? ProbeRegister(ulRegister, wTest)
                                        : ProbeHardware(m_pController, m_ulCodecOffset + ulHardware, wTest);
    };
    // Taken before the first probe, so the value written back at the end does not depend on what
    // the probes leave in the shadow.
    USHORT wMaster = m_wShadow[ulRegister];
    bool bAnswered = false;
    NTSTATUS ntStatus;
    for (int round = 0; round < kPowerRounds && !bAnswered; ++round) {
        ntStatus = probe(0x8000);
        // Must be tested before NT_SUCCESS: STATUS_NO_MATCH is itself an error code, and checking
        // it later would turn the first mismatch into a failure instead of a retry.
        if (ntStatus == STATUS_NO_MATCH) {
            KeStallExecutionProcessor(20);
            continue;
        }
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to master volume check #1!");
            return ntStatus;
        }
        ntStatus = probe(0x0606);
        if (ntStatus == STATUS_NO_MATCH) {
            KeStallExecutionProcessor(20);
            continue;
        }
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to master volume check #2!");
            return ntStatus;
        }
        bAnswered = true;
    }
    if (!bAnswered) {
        DERR("Timed out waiting for master volume!");
        return STATUS_IO_TIMEOUT;
    }
    // Goes through WriteCodec, so hardware and shadow both end up with the volume held before the
    // wait.
    ntStatus = WriteCodec(ulRegister, wMaster);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to restore master volume while power up codec!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// The new state is recorded only after every step has succeeded. After a failure the old state
// stays, so asking for the same state again repeats the work instead of returning early.
NTSTATUS CCodec::PowerChangeState(DEVICE_POWER_STATE NewState) {
    PAGED_CODE();
    if (NewState == m_PowerState) {
        DOUT(DBG_POWER, ("New codec device state equals old state."));
        return STATUS_SUCCESS;
    }
    // PowerDeviceD0 has the value 1, hence the subtraction to print D0 as 0.
    DOUT(DBG_POWER, ("Changing codec device state to D%d.", (int)NewState - 1));
    NTSTATUS ntStatus = STATUS_SUCCESS;
    static const char* const downMessages[] = {"PowerChangeState failed to put codec in D1!",
                                               "PowerChangeState failed to put codec in D2!",
                                               "PowerChangeState failed to put codec in D3!"};
    // Indexed by distance from D1, so D3 gives 2 and 0x8F00. Each deeper state keeps the bits of
    // the one before and adds more.
    static const USHORT downBits[] = {0x0300, 0x8700, 0x8F00};
    switch (NewState) {
    case PowerDeviceD0:
        ntStatus = SetFullPower();
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set the codec to full power!");
            return ntStatus;
        }
        // Only a return from D3 replays the registers; coming from D1, D2 or the initial
        // unspecified state, power-up alone is done. The replay must follow SetFullPower, which
        // clears the power bits from the shadowed control value first.
        if (m_PowerState == PowerDeviceD3) {
            ntStatus = ResetRegisters(FALSE);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed to restore the codec!");
                return ntStatus;
            }
            // Applied again because the restore has just rewritten the extended audio control
            // register and the rates from the shadow.
            ntStatus = SetSlotConfig(m_ulSlotConfig);
            if (!NT_SUCCESS(ntStatus) && ntStatus != STATUS_NOT_IMPLEMENTED)
                DOUT(DBG_INIT, ("SetSlotConfig() Failed.  May not be fatal; we'll continue."));
        }
        break;
    case PowerDeviceD1:
    case PowerDeviceD2:
    case PowerDeviceD3: {
        int i = NewState - PowerDeviceD1;
        ntStatus = WriteCodec(AC97REG_POWERDOWN, downBits[i]);
        if (!NT_SUCCESS(ntStatus)) {
            DERR(downMessages[i]);
            return ntStatus;
        }
        USHORT wControl = 0;
        // Read from the hardware rather than the shadow, so the power bits are added to what the
        // register holds now.
        ntStatus = ReadCodec(AC97REG_EXT_AUDIO_CTRL, FALSE, &wControl);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Audio control read failed!");
            return ntStatus;
        }
        ntStatus = WriteCodec(AC97REG_EXT_AUDIO_CTRL, (USHORT)(wControl | 0x7800));
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set codec power bits!");
            return ntStatus;
        }
        break;
    }
    default:
        break;
    }
    m_PowerState = NewState;
    return STATUS_SUCCESS;
}

// Works from the shadowed control value and changes m_bSpdifEnabled only when the final write
// succeeds, so a failed call leaves the reported state as it was.
NTSTATUS CCodec::EnableSpdif(BOOL bOn) {
    PAGED_CODE();
    if (!Has(FEATURE_SPDIF)) return STATUS_NOT_SUPPORTED;
    USHORT wControl = 0;
    NTSTATUS ntStatus = ReadCodec(AC97REG_EXT_AUDIO_CTRL, TRUE, &wControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't read the ExtAudioControl reg!");
        return ntStatus;
    }
    if (!bOn) {
        // Switching off clears just bit 0x0004; the S/PDIF control register keeps its contents.
        ntStatus = WriteCodec(AC97REG_EXT_AUDIO_CTRL, (USHORT)(wControl & ~0x0004));
        if (NT_SUCCESS(ntStatus)) m_bSpdifEnabled = FALSE;
        return ntStatus;
    }
    // The control register is set up before the output is switched on. 0x2000 is also its default
    // in both tables. WriteSpdifControl puts back the control value it found, so wControl is still
    // current afterwards.
    ntStatus = WriteSpdifControl(0x2000);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't write the spdif control register!");
        return ntStatus;
    }
    // Clears the 0x0030 field and sets the enable bit in a single write: 0x0031 becomes 0x0005.
    ntStatus = WriteCodec(AC97REG_EXT_AUDIO_CTRL, (USHORT)((wControl & ~0x0030) | 0x0004));
    if (NT_SUCCESS(ntStatus)) m_bSpdifEnabled = TRUE;
    return ntStatus;
}

// Reports the flag kept by EnableSpdif, not the hardware bit, so a direct write to the extended
// audio control register does not show here.
NTSTATUS CCodec::IsSpdifEnabled(PBOOL Enable) {
    ASSERTMSG("Enable", Enable);
    *Enable = m_bSpdifEnabled;
    return STATUS_SUCCESS;
}

// The AC'97 S/PDIF control register is meant to be written while the output is disabled. If the
// enable bit is set in the shadow, it is switched off, the value written, and the bit restored;
// otherwise one write is enough.
NTSTATUS CCodec::WriteSpdifControl(USHORT wValue) {
    PAGED_CODE();
    USHORT wControl = 0;
    NTSTATUS ntStatus = ReadCodec(AC97REG_EXT_AUDIO_CTRL, TRUE, &wControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't read the ExtAudioControl reg!");
        return ntStatus;
    }
    if (!(wControl & 0x0004)) return WriteCodec(AC97REG_SPDIF_CONTROL, wValue);
    ntStatus = WriteCodec(AC97REG_EXT_AUDIO_CTRL, (USHORT)(wControl & ~0x0004));
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't switch off the spdif bit!");
        return ntStatus;
    }
    ntStatus = WriteCodec(AC97REG_SPDIF_CONTROL, wValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't write value to spdif ctrl reg!");
        return ntStatus;
    }
    // wControl still holds the value from before the switch-off, enable bit included, so this
    // write brings back the whole register.
    ntStatus = WriteCodec(AC97REG_EXT_AUDIO_CTRL, wControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Couldn't restore the spdif register!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}
