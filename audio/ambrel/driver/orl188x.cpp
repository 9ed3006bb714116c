// The OR188x codec: detection, the register routing to the chained codecs and the exchanged volume
// registers, the converter rates, the register reset and the power states.
#include "ambrel/driver/orl188x.h"

#include "ambrel/driver/debug.h"
#include "ambrel/driver/sprcodec.h"

static const char STR_MODULENAME[] = "ZEB ORL188x: ";
static const char STR_FILENAME[] = "orl188x";

namespace {

// Attenuation fields (bits 12-8 and 4-0) between the two output registers; mutes stay in place.
USHORT Halved(USHORT v) { return (USHORT)((v & 0x8080) | ((v >> 1) & 0x1F00) | ((v >> 1) & 0x001F)); }
// Doubling stops at the field's largest attenuation: 16 steps or more are 31, never a wrap to 0.
USHORT Doubled(USHORT v) {
    ULONG high = ((v >> 8) & 0x1F) * 2, low = (v & 0x1F) * 2;
    if (high > 0x1F) high = 0x1F;
    if (low > 0x1F) low = 0x1F;
    return (USHORT)((v & 0x8080) | (high << 8) | low);
}
USHORT ReadDoubled(USHORT v) { return (USHORT)((v & 0x8080) | ((v & 0x1E00) << 1) | ((v & 0x001E) << 1)); }
USHORT Exchanged(USHORT v) { return (USHORT)((v & 0x8080) | ((v & 0x001F) << 8) | ((v & 0x1F00) >> 8)); }

constexpr USHORT kDirectionToCodec = 2, kDirectionToHost = 1;

bool IsReserved(const CODEC_REG_ATTRIBUTE* pTable, ULONG ulRegister) {
    return pTable && (pTable[ulRegister].Flags & SHADOW_RESERVED);
}

}  // namespace

NTSTATUS CreateOrl188xCodec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERTMSG("ppUnknown", ppUnknown);
    return CreateObject<COrl188x, PCODEC>(ppUnknown);
}

COrl188x::~COrl188x() { DOUT(DBG_INIT, ("Cleaning up ORL188x.")); }

NTSTATUS COrl188x::Select(USHORT wRegm) {
    return m_pController->WriteBMCodec(m_ulCodecOffset + OR188X_SERIAL_CONFIG, wRegm);
}

NTSTATUS COrl188x::Init(PCONTROLLER pController, ULONG ulCodecOffset) {
    PAGED_CODE();
    ASSERTMSG("pController", pController);
    DOUT(DBG_INIT, ("Configuration:"));
    DOUT(DBG_INIT, ("  CodecOffset = 0x%02x", (unsigned)(ulCodecOffset * 2)));
    m_pController = pController;

    USHORT wId2 = 0;
    NTSTATUS ntStatus = m_pController->ReadBMCodec(ulCodecOffset + AC97REG_VENDOR_ID2, &wId2);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine vendor ID2!");
        return ntStatus;
    }
    m_bIsOR1887 = (wId2 & 0xFF) == 0x62;

    ULONG ulSwap = 0, ulSize = sizeof(ulSwap);
    m_bSwapHPandLineout =
        NT_SUCCESS(m_pController->ReadDriverSubKey(u"Settings", u"SwapHPandLineout", &ulSize, &ulSwap)) && ulSwap;
    DOUT(DBG_INIT, (m_bSwapHPandLineout ? "Swapping headphone and master volume registers"
                                        : "Not swapping headphone and master volume registers"));

    BeginInit(pController, ulCodecOffset);
    m_bNonStandardBitClock = FALSE;

    CheckNonStandardBitClock();
    NTSTATUS chainStatus = SuperDuperConfig();
    if (!NT_SUCCESS(chainStatus)) {
        DERR("Failed to initialize chained codecs");
        return chainStatus;
    }

    const ULONG r = MasterRegister();
    if (!NT_SUCCESS(ntStatus = WriteCodec(r, 0x8000))) {
        DERR("Failed to write master volume!");
        return ntStatus;
    }
    USHORT wValue = 0;
    if (!NT_SUCCESS(ntStatus = ReadCodec(r, FALSE, &wValue))) {
        DERR("Failed to read master volume!");
        return ntStatus;
    }
    const BOOL bAudio = wValue == 0x8000;
    USHORT wModem = 0;
    if (!NT_SUCCESS(ntStatus = ReadCodec(AC97REG_EXT_MODEM_ID, FALSE, &wModem))) {
        DERR("Failed to read modem ID!");
        return ntStatus;
    }
    const BOOL bModem = (wModem & 1) && wModem != 0xFFFF;
    if (bModem) m_wShadow[AC97REG_EXT_MODEM_ID] = wModem;
    if (bAudio && bModem) {
        DOUT(DBG_INIT, ("AMC found."));
        m_CodecDescription.CodecType = CODEC_TYPE_AMC;
    } else if (bAudio) {
        DOUT(DBG_INIT, ("Audio codec found."));
        m_CodecDescription.CodecType = CODEC_TYPE_AUDIO;
    } else {
        DOUT(DBG_INIT, ("Unknown type of codec detected."));
        m_CodecDescription.CodecType = CODEC_TYPE_UNKNOWN;
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }

    if (ulCodecOffset == 0x40) {
        m_pRegAttributes = SecondaryCodecRegisters;
        DERR("ORL codec at secondard offset will be handled by primary codec.");
        return STATUS_NOT_IMPLEMENTED;
    }
    if (ulCodecOffset != 0) {
        DERR("Unknown offset!");
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }

    if (!NT_SUCCESS(ntStatus = SetFullPower())) {
        DERR("Failed to set the codec to full power!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = BuildCodecDescription())) {
        DERR("Failed to build the description of the codec!");
        return ntStatus;
    }
    ApplyDisabledFeatures();

    if (!Has(FEATURE_VARIABLE_SAMPLE_RATE)) {
        m_bOnly48k = TRUE;
        struct {
            ULONG reg;
            bool wanted;
            const char* message;
        } rates[] = {
            {AC97REG_LR_ADC_RATE, true, "Failed to force lr rate to 48k!"},
            {AC97REG_MIC_ADC_RATE, true, "Failed to force mic rate to 48k!"},
            {AC97REG_FRONT_DAC_RATE, true, "Failed to force front rate to 48k!"},
            {AC97REG_SURROUND_DAC_RATE, Has(FEATURE_SURROUND) != 0, "Failed to force surround rate to 48k!"},
            {AC97REG_LFE_DAC_RATE, Has(FEATURE_CENTER_LFE) != 0, nullptr},
        };
        for (const auto& rate : rates) {
            if (!rate.wanted) continue;
            if (!NT_SUCCESS(ntStatus = WriteCodec(rate.reg, 48000))) {
                if (rate.message) DERR(rate.message);
                return ntStatus;
            }
        }
        USHORT wControl = 0;
        if (NT_SUCCESS(ReadCodec(AC97REG_EXT_AUDIO_CTRL, FALSE, &wControl)))
            WriteCodec(AC97REG_EXT_AUDIO_CTRL, (USHORT)(wControl & ~1));
    }

    if (!NT_SUCCESS(ntStatus = ResetRegisters(TRUE))) {
        DERR("Failed to set the codec to the default state!");
        return ntStatus;
    }
    return chainStatus;
}

NTSTATUS COrl188x::WriteCodec(ULONG ulRegister, USHORT wValue) {
    PAGED_CODE();
    if (ulRegister >= CODEC_REGISTERS) {
        DERR("WriteCodec passed an invalid register!");
        return STATUS_UNSUCCESSFUL;
    }
    if (m_CodecDescription.CodecType != CODEC_TYPE_AUDIO && m_CodecDescription.CodecType != CODEC_TYPE_AMC)
        return STATUS_SUCCESS;
    if (IsReserved(m_pRegAttributes, ulRegister)) DERR("WriteCodec passed a reserved register!");

    const BOOL bSwap = m_bSwapHPandLineout;
    USHORT wMask = 0;
    bool bSelected = false;
    ULONG ulTarget = ulRegister;
    USHORT wOut = wValue;
    NTSTATUS ntStatus;
    switch (ulRegister) {
    case AC97REG_MASTER_VOLUME:
        // The headphone register and its shadow entry take the same value.
        if (!NT_SUCCESS(ntStatus = WriteCodec(AC97REG_HEADPHONE_VOLUME, wValue))) return ntStatus;
        wMask = REGM0;
        if (bSwap) ulTarget = AC97REG_HEADPHONE_VOLUME, wOut = Halved(wValue);
        break;
    case AC97REG_HEADPHONE_VOLUME:
        wMask = REGM0;
        if (bSwap) ulTarget = AC97REG_MASTER_VOLUME, wOut = Doubled(wValue);
        break;
    case AC97REG_FRONT_DAC_RATE:
    case AC97REG_LR_ADC_RATE:
        wOut = Corrected(wValue, kDirectionToCodec);
        break;
    case AC97REG_SURROUND_DAC_RATE:
    case AC97REG_LFE_DAC_RATE: {
        const bool bSurround = ulRegister == AC97REG_SURROUND_DAC_RATE;
        if (!Has(bSurround ? FEATURE_SURROUND : FEATURE_CENTER_LFE)) {
            DERR(bSurround ? "Codec doesn't support surround!" : "Codec doesn't support LFE or center!");
            return STATUS_NOT_SUPPORTED;
        }
        wMask = bSurround ? REGM2 : REGM1;
        ulTarget = AC97REG_FRONT_DAC_RATE;
        wOut = Corrected(wValue, kDirectionToCodec);
        break;
    }
    case AC97REG_CENTER_LFE_VOLUME:
    case AC97REG_SURROUND_VOLUME: {
        // The chained codec's headphone register first, then its master (or, exchanged, headphone).
        const bool bSurround = ulRegister == AC97REG_SURROUND_VOLUME;
        if (!Has(bSurround ? FEATURE_SURROUND : FEATURE_CENTER_LFE)) {
            DERR(bSurround ? "Codec doesn't support surround!" : "Codec doesn't support LFE or center!");
            return STATUS_NOT_SUPPORTED;
        }
        wMask = bSurround ? REGM2 : REGM1;
        if (!NT_SUCCESS(ntStatus = Select(wMask))) {
            DOUT(DBG_ERR, ("WriteCodec failed to write serial config register!"));
            return ntStatus;
        }
        bSelected = true;
        const USHORT wPair = bSurround ? wValue : Exchanged(wValue);
        ntStatus = m_pController->WriteBMCodec(m_ulCodecOffset + AC97REG_HEADPHONE_VOLUME, wPair);
        if (!NT_SUCCESS(ntStatus)) {
            DOUT(DBG_ERR, ("WriteCodec failed to write %s register!", CodecRegisterNames[ulRegister]));
            WriteCodec(OR188X_SERIAL_CONFIG, REGM_ALL);
            return ntStatus;
        }
        ulTarget = bSwap ? AC97REG_HEADPHONE_VOLUME : AC97REG_MASTER_VOLUME;
        wOut = bSwap ? Halved(wPair) : wPair;
        break;
    }
    default:
        break;
    }

    if (wMask && !bSelected && !NT_SUCCESS(ntStatus = Select(wMask))) {
        DOUT(DBG_ERR, ("WriteCodec failed to write %s register!", CodecRegisterNames[OR188X_SERIAL_CONFIG]));
        WriteCodec(OR188X_SERIAL_CONFIG, REGM_ALL);
        return ntStatus;
    }
    m_wShadow[ulRegister] = wValue;
    NTSTATUS writeStatus = m_pController->WriteBMCodec(m_ulCodecOffset + ulTarget, wOut);
    if (!NT_SUCCESS(writeStatus))
        DOUT(DBG_ERR, ("WriteCodec failed to write %s register!", CodecRegisterNames[ulRegister]));
    if (wMask && !NT_SUCCESS(ntStatus = Select(REGM_ALL))) {
        DOUT(DBG_ERR, ("WriteCodec failed to write %s register!", CodecRegisterNames[OR188X_SERIAL_CONFIG]));
        WriteCodec(OR188X_SERIAL_CONFIG, REGM_ALL);
        return ntStatus;
    }
    return writeStatus;
}

NTSTATUS COrl188x::ReadCodec(ULONG ulRegister, BOOL bShadowed, PUSHORT pValue) {
    PAGED_CODE();
    ASSERTMSG("pValue", pValue);
    if (ulRegister >= CODEC_REGISTERS) {
        DERR("ReadCodec passed an invalid register!");
        return STATUS_UNSUCCESSFUL;
    }
    if (IsReserved(m_pRegAttributes, ulRegister)) DOUT(DBG_WARNING, ("ReadCodec passed a reserved register!"));
    NTSTATUS ntStatus;
    if (bShadowed) {
        if (!NT_SUCCESS(ntStatus = ReadCodecShadowed(ulRegister, pValue))) {
            DERR("ReadCodec failed to read the register cache!");
            return ntStatus;
        }
        return STATUS_SUCCESS;
    }

    const BOOL bSwap = m_bSwapHPandLineout;
    USHORT wMask = 0;
    ULONG ulSource = ulRegister;
    switch (ulRegister) {
    case AC97REG_MASTER_VOLUME:
        wMask = REGM0;
        if (bSwap) ulSource = AC97REG_HEADPHONE_VOLUME;
        break;
    case AC97REG_HEADPHONE_VOLUME:
        wMask = REGM0;
        if (bSwap) ulSource = AC97REG_MASTER_VOLUME;
        break;
    case AC97REG_SURROUND_DAC_RATE:
    case AC97REG_LFE_DAC_RATE:
        ulSource = AC97REG_FRONT_DAC_RATE;
        break;
    case AC97REG_CENTER_LFE_VOLUME:
        wMask = REGM1;
        ulSource = AC97REG_HEADPHONE_VOLUME;
        break;
    case AC97REG_SURROUND_VOLUME:
        wMask = REGM2;
        ulSource = AC97REG_HEADPHONE_VOLUME;
        break;
    default:
        break;
    }

    if (wMask && !NT_SUCCESS(ntStatus = Select(wMask))) {
        DOUT(DBG_ERR, ("ReadCodec failed to set VendorSpecificRegister!"));
        WriteCodec(OR188X_SERIAL_CONFIG, REGM_ALL);
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = m_pController->ReadBMCodec(m_ulCodecOffset + ulSource, pValue))) {
        DOUT(DBG_ERR, ("ReadCodec failed to read %s register!", CodecRegisterNames[ulRegister]));
        if (wMask) WriteCodec(OR188X_SERIAL_CONFIG, REGM_ALL);
        return ntStatus;
    }
    if (wMask && !NT_SUCCESS(ntStatus = Select(REGM_ALL))) {
        DOUT(DBG_ERR, ("ReadCodec failed to set VendorSpecificRegister!"));
        WriteCodec(OR188X_SERIAL_CONFIG, REGM_ALL);
        return ntStatus;
    }

    USHORT& v = *pValue;
    if (ulRegister == AC97REG_EXT_AUDIO_ID && m_bRegm2Codec && Has(FEATURE_SURROUND)) {
        v |= 0x0080;
        if (m_bRegm1Codec && Has(FEATURE_CENTER_LFE)) v |= 0x0140;
    }
    if (ulRegister == AC97REG_CENTER_LFE_VOLUME) v = Exchanged(v);
    if (ulRegister >= AC97REG_FRONT_DAC_RATE && ulRegister <= AC97REG_LR_ADC_RATE) v = Corrected(v, kDirectionToHost);
    if (bSwap && (ulRegister == AC97REG_MASTER_VOLUME || ulRegister == AC97REG_CENTER_LFE_VOLUME ||
                  ulRegister == AC97REG_SURROUND_VOLUME))
        v = ReadDoubled(v);
    return STATUS_SUCCESS;
}

// Any rate of the range, unless the converters are held at 48 kHz; capture also while S/PDIF is on.
BOOL COrl188x::IsDacRateSupported(ULONG ulRate) {
    PAGED_CODE();
    if (m_bOnly48k && ulRate != 48000) return FALSE;
    return ulRate >= 8000 && ulRate <= 48000;
}

BOOL COrl188x::IsAdcRateSupported(ULONG ulRate) {
    PAGED_CODE();
    if ((m_bOnly48k || m_bSpdifEnabled) && ulRate != 48000) return FALSE;
    return ulRate >= 8000 && ulRate <= 48000;
}

NTSTATUS COrl188x::ResetRegisters(BOOL bFullReset) {
    PAGED_CODE();
    NTSTATUS ntStatus = WriteCodec(AC97REG_RESET, 0);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Codec reset failed!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = SetupChaining())) {
        DERR("Failed to setup chaining after reset!");
        return ntStatus;
    }
    const BOOL bSurround = Has(FEATURE_SURROUND), bLfe = Has(FEATURE_CENTER_LFE);
    for (ULONG i = 0; i < CODEC_REGISTERS; ++i) {
        if (i >= 0x2D && i <= 0x3D) continue;
        if ((i == AC97REG_SURROUND_DAC_RATE || i == AC97REG_SURROUND_VOLUME) && !bSurround) continue;
        if ((i == AC97REG_LFE_DAC_RATE || i == AC97REG_CENTER_LFE_VOLUME) && !bLfe) continue;
        if (!NT_SUCCESS(ntStatus = ResetRegister(i, bFullReset))) return ntStatus;
    }
    return STATUS_SUCCESS;
}

NTSTATUS COrl188x::PowerChangeState(DEVICE_POWER_STATE NewState) {
    PAGED_CODE();
    // Equal states and the low-power states are the generic codec's; they reach every chained codec.
    if (NewState != PowerDeviceD0 || NewState == m_PowerState) return CCodec::PowerChangeState(NewState);
    DOUT(DBG_POWER, ("Changing codec device state to D%d.", (int)NewState - 1));
    NTSTATUS ntStatus;
    // The chain lives in the codecs' registers: it is set up again before the power-up waits.
    if (m_PowerState == PowerDeviceD3 && !NT_SUCCESS(ntStatus = ResetRegisters(FALSE))) {
        DERR("Failed to restore the codec!");
        return ntStatus;
    }
    if (!NT_SUCCESS(ntStatus = SetFullPower())) {
        DERR("Failed to set the codec to full power!");
        return ntStatus;
    }
    m_PowerState = NewState;
    return STATUS_SUCCESS;
}

NTSTATUS COrl188x::SetFullPower() {
    PAGED_CODE();
    NTSTATUS ntStatus = PowerUpSections();
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    // With the outputs exchanged the master volume sits in the other register, where the routing's
    // conversions would not give the test values back: that register is probed directly.
    const ULONG r = MasterRegister();
    const ULONG ulMoved = r == AC97REG_MASTER_VOLUME ? AC97REG_HEADPHONE_VOLUME : AC97REG_MASTER_VOLUME;
    return WaitForMasterVolume(r, m_bSwapHPandLineout ? ulMoved : REG_ABSENT);
}

NTSTATUS COrl188x::DescribeChannels() {
    PAGED_CODE();
    if (m_bRegm2Codec) {
        DOUT(DBG_INIT, ("Codec supports surround."));
        m_CodecDescription.Feature[FEATURE_SURROUND] = TRUE;
        m_ulSurroundRateReg = AC97REG_SURROUND_DAC_RATE;
        m_ulSurroundVolumeReg = AC97REG_SURROUND_VOLUME;
    }
    if (m_bRegm1Codec) {
        DOUT(DBG_INIT, ("Codec supports center and LFE channels."));
        m_CodecDescription.Feature[FEATURE_CENTER_LFE] = TRUE;
        m_ulLfeRateReg = AC97REG_LFE_DAC_RATE;
        m_ulCenterLfeVolumeReg = AC97REG_CENTER_LFE_VOLUME;
    }
    return STATUS_SUCCESS;
}

// Any rate of the range once variable rates are on; nothing to probe.
NTSTATUS COrl188x::DescribeRates(USHORT wExtendedId) {
    PAGED_CODE();
    BOOL& bVra = m_CodecDescription.Feature[FEATURE_VARIABLE_SAMPLE_RATE];
    bVra = (wExtendedId & 0x0001) != 0;
    if (!bVra) {
        DOUT(DBG_INIT, ("VRA not supported.  Only 48kHz will be supported."));
        return STATUS_SUCCESS;
    }
    USHORT wControl = 0;
    if (!NT_SUCCESS(ReadCodec(AC97REG_EXT_AUDIO_CTRL, FALSE, &wControl))) {
        DOUT(DBG_INIT, ("Couldn't read control reg.  Disabling vra."));
        bVra = FALSE;
    } else if (!NT_SUCCESS(WriteCodec(AC97REG_EXT_AUDIO_CTRL, (USHORT)(wControl | 1)))) {
        DOUT(DBG_INIT, ("Couldn't write vra to control reg.  Disabling vra."));
        bVra = FALSE;
    }
    return STATUS_SUCCESS;
}

NTSTATUS COrl188x::DescribeHeadphone() {
    m_CodecDescription.Feature[FEATURE_HEADPHONE] = FALSE;
    return STATUS_SUCCESS;
}
