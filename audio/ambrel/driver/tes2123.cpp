// The maker's 9721/23 codec as the second codec: a two-channel codec that carries the surround pair or
// the center and LFE pair, chosen through its vendor slot-configuration register 74h.
#include "ambrel/driver/debug.h"
#include "ambrel/driver/vendor_codecs.h"

// Init sets the codec up only at the secondary position: it powers it up, fills in a fixed
// description and resets the registers, but chooses no channel pair. SetSlotConfig does that and
// keeps the choice in three places: the slot bits of the vendor register, the feature flags with
// the volume register numbers, and m_ulSlotConfig. ReadCodec derives the reported DACs from the
// slot bits, and PowerChangeState replays m_ulSlotConfig after D3.
static const char STR_MODULENAME[] = "ZEB tes2123codec: ";
static const char STR_FILENAME[] = "tes2123";

namespace {

// Registers are numbered by 16-bit word, half the byte address of the AC'97 map: 0x3A * 2 = 74h.
constexpr ULONG kSlotRegister = 0x3A;
constexpr USHORT kSlotBits = 0x0003, kSlotsSurround = 1, kSlotsCenterLfe = 2;

class CTess2123 : public CCodec {
public:
    explicit CTess2123(PUNKNOWN outer) : CCodec(outer) {}
    ~CTess2123() override { DOUT(DBG_INIT, ("Cleaning up CTess2123 codec.")); }

    NTSTATUS SetSlotConfig(ULONG ulSlotConfig) override;
    NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) override;
    NTSTATUS ReadCodec(ULONG ulRegister, BOOL bShadowed, PUSHORT pValue) override;
    // The shadow follows the redirection too, so that a shadowed read and the restore after D3 find
    // the value where the register was written.
    NTSTATUS WriteCodec(ULONG ulRegister, USHORT wValue) override { return WriteRegister(ulRegister, wValue, true); }
    NTSTATUS PowerChangeState(DEVICE_POWER_STATE NewState) override;

private:
    NTSTATUS BuildDescription();
};

NTSTATUS CTess2123::Init(PCONTROLLER pController, ULONG ulCodecOffset) {
    PAGED_CODE();
    ASSERTMSG("pController", pController);
    DOUT(DBG_PRINT, ("Configuration:"));
    DOUT(DBG_PRINT, ("  CodecOffset = 0x%02x", (unsigned)(ulCodecOffset * 2)));
    BeginInit(pController, ulCodecOffset);  // the primary table also at the secondary position
    // At the primary position the codec is marked unknown yet Init succeeds, so the status alone
    // does not tell a usable codec from an unusable one.
    if (ulCodecOffset == 0) {
        DOUT(DBG_PRINT, ("Sorry, The tessaly 2123 is not a primary audio codec"));
        m_CodecDescription.CodecType = CODEC_TYPE_UNKNOWN;
        return STATUS_SUCCESS;
    }
    // Offsets count words too: 0x40 is byte offset 80h, the one secondary position taken.
    if (ulCodecOffset != 0x40) {
        DERR("Unknown offset!");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    NTSTATUS ntStatus = SetFullPower();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set the codec to full power!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = BuildDescription())) {
        DERR("Failed to build the description of the codec!");
        return ntStatus;
    }
    // This has to follow BuildDescription, which assigns its flags outright and would overwrite a
    // flag cleared earlier.
    ApplyDisabledFeatures();
    if (!NT_SUCCESS(ntStatus = ResetRegisters(TRUE))) {
        DERR("Failed to set the codec to the default state!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

NTSTATUS CTess2123::BuildDescription() {
    PAGED_CODE();
    USHORT wId = 0;
    NTSTATUS ntStatus = ReadCodec(AC97REG_EXT_AUDIO_ID, FALSE, &wId);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get audio ID!");
        return ntStatus;
    }
    // Bit 9 of the extended audio ID announces slot/DAC mapping. Without it the codec could not be
    // moved to another channel pair, so it is marked unknown, again with a success status.
    if (!(wId & 0x0200)) {
        DERR("Codec doesn't support optional slot/DAC mappings.  Codec");
        DERR("will not be used.");
        m_CodecDescription.CodecType = CODEC_TYPE_UNKNOWN;
        return STATUS_SUCCESS;
    }
    // Bits 15 and 14 hold the codec's ID, 0 for a primary: 0x4200 passes both tests, 0x0200 stops
    // here.
    if (!(wId & 0xC000)) {
        DERR("This is a master codec and shouldn't be secondary!");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }
    if (!NT_SUCCESS(ntStatus = ReadCodec(AC97REG_EXT_AUDIO_ID, FALSE, &wId))) {
        DERR("Failed to get the extended audio ID value!");
        return ntStatus;
    }

    // From here on the flags are constants for this codec, not results of probing. The surround
    // and center/LFE flags are left to SetSlotConfig.
    BOOL* f = m_CodecDescription.Feature;
    f[FEATURE_VARIABLE_SAMPLE_RATE] = FALSE;
    // Only the last entry of each rate table is turned on, the 48 kHz one.
    m_bDacRate[CODEC_SAMPLE_RATES - 1] = m_bAdcRate[CODEC_SAMPLE_RATES - 1] = TRUE;
    DOUT(DBG_INIT, ("VRA not supported.  Only 48kHz will be supported."));
    f[FEATURE_MASTER_MSB] = FALSE;
    DOUT(DBG_INIT, ("5-bit master volume detected."));
    f[FEATURE_TRUE_LINE_LEVEL_OUT] = FALSE;
    DOUT(DBG_INIT, ("True line level out NOT supported."));
    f[FEATURE_HEADPHONE] = TRUE;
    f[FEATURE_HEADPHONE_MSB] = FALSE;
    DOUT(DBG_INIT, ("5-bit headphone volume detected."));
    f[FEATURE_MONOOUT] = TRUE;
    f[FEATURE_MONOOUT_MSB] = FALSE;
    DOUT(DBG_INIT, ("5-bit master mono volume detected."));
    f[FEATURE_TONE] = FALSE;
    f[FEATURE_STEREO_ENHANCE] = TRUE;
    DOUT(DBG_INIT, ("3D stereo enhancement supported."));
    m_CodecDescription.Technique3D = 26;
    DOUT(DBG_INIT, ("Technique is type %d.", (int)m_CodecDescription.Technique3D));
    f[FEATURE_VARIABLE_DEPTH] = TRUE;
    DOUT(DBG_INIT, ("Depth control is variable."));
    f[FEATURE_VARIABLE_CENTER] = FALSE;
    DOUT(DBG_INIT, ("Center control is fixed."));
    f[FEATURE_LOUDNESS] = f[FEATURE_WIDENESS] = FALSE;
    f[FEATURE_PC_BEEP] = TRUE;
    DOUT(DBG_INIT, ("PC BEEP supported."));
    f[FEATURE_PHONE] = TRUE;
    DOUT(DBG_INIT, ("Phone supported."));
    f[FEATURE_MIC2] = f[FEATURE_MIC1] = TRUE;
    DOUT(DBG_INIT, ("MIC2 supported."));
    f[FEATURE_LINE_IN] = TRUE;
    DOUT(DBG_INIT, ("Linein supported."));
    f[FEATURE_CD] = TRUE;
    DOUT(DBG_INIT, ("CD supported."));
    f[FEATURE_VIDEO] = TRUE;
    DOUT(DBG_INIT, ("Video supported."));
    f[FEATURE_AUX] = TRUE;
    DOUT(DBG_INIT, ("Aux supported."));
    return STATUS_SUCCESS;
}

// Only a value the codec can take is kept, and it replaces the slot bits of an earlier one.
NTSTATUS CTess2123::SetSlotConfig(ULONG ulSlotConfig) {
    PAGED_CODE();
    USHORT v = 0;
    // Read from the codec rather than the shadow, and before anything is changed: a failure leaves
    // the flags, the volume registers and the stored configuration as they were.
    NTSTATUS ntStatus = ReadCodec(kSlotRegister, FALSE, &v);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to read tessaly slot config register!");
        return ntStatus;
    }
    if ((ulSlotConfig & 1) || ulSlotConfig == 8) return STATUS_UNSUCCESSFUL;
    BOOL* f = m_CodecDescription.Feature;
    USHORT wBits = 0;
    if (ulSlotConfig == 2) {
        wBits = kSlotsSurround;
        f[FEATURE_SURROUND] = TRUE;
        f[FEATURE_CENTER_LFE] = FALSE;
        // With two channels only, the codec's master volume serves as the volume of whichever pair
        // it carries; the other pair's register is marked absent so that the two never share it.
        m_ulSurroundVolumeReg = AC97REG_MASTER_VOLUME;
        m_ulCenterLfeVolumeReg = REG_ABSENT;
    } else if (ulSlotConfig == 4) {
        wBits = kSlotsCenterLfe;
        f[FEATURE_CENTER_LFE] = TRUE;
        f[FEATURE_SURROUND] = FALSE;
        m_ulCenterLfeVolumeReg = AC97REG_MASTER_VOLUME;
        m_ulSurroundVolumeReg = REG_ABSENT;
    }
    // Kept for PowerChangeState. Rejected values have returned above, so they cannot replace a
    // configuration that was accepted.
    m_ulSlotConfig = ulSlotConfig;
    // Only the two slot bits change: with v = 0x7001 and configuration 4, 0x7000 | 2 gives 0x7002.
    return WriteCodec(kSlotRegister, (USHORT)((v & ~kSlotBits) | wBits));
}

NTSTATUS CTess2123::ReadCodec(ULONG ulRegister, BOOL bShadowed, PUSHORT pValue) {
    PAGED_CODE();
    NTSTATUS ntStatus = CCodec::ReadCodec(ulRegister, bShadowed, pValue);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    if (ulRegister == AC97REG_EXT_AUDIO_ID) {
        USHORT wSlots = 0;
        // wSlots starts at 0, so if this read stores nothing, no DAC bits are added. The bits are
        // 0x0080 for surround and 0x0140 for center (0x0040) with LFE (0x0100): under slot bits 2,
        // an ID of 0x0200 reads as 0x0340.
        CCodec::ReadCodecShadowed(kSlotRegister, &wSlots);
        if ((wSlots & kSlotBits) == kSlotsSurround) *pValue |= 0x0080;
        if ((wSlots & kSlotBits) == kSlotsCenterLfe) *pValue |= 0x0140;
    }
    return STATUS_SUCCESS;
}

// A return from D3 must bring the slot configuration back, or the channels it carries are lost.
NTSTATUS CTess2123::PowerChangeState(DEVICE_POWER_STATE NewState) {
    PAGED_CODE();
    // Only the step from D3 to D0 is handled here; other changes go to the generic codec.
    if (NewState != PowerDeviceD0 || m_PowerState != PowerDeviceD3) return CCodec::PowerChangeState(NewState);
    // PowerDeviceD0 has the value 1, hence the subtraction to print D0.
    DOUT(DBG_POWER, ("Changing codec device state to D%d.", (int)NewState - 1));
    NTSTATUS ntStatus = SetFullPower();
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set the codec to full power!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = ResetRegisters(FALSE))) {
        DERR("Failed to restore the codec!");
        return ntStatus;
    }
    // The slot configuration comes after the register restore because SetSlotConfig reads the
    // register from the codec and merges its bits into what it finds there.
    if (!NT_SUCCESS(ntStatus = SetSlotConfig(m_ulSlotConfig))) {
        DERR("Failed to restore the slot config!");
        return ntStatus;
    }
    // Recorded last: an early return above does not reach this line, so a failed wake-up is not
    // noted here as D0.
    m_PowerState = NewState;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS CreateTess2123Codec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERTMSG("ppUnknown", ppUnknown);
    return CreateObject<CTess2123, PCODEC>(ppUnknown);
}
