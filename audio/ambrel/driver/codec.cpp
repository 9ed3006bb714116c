// The generic AC'97 codec: creation, what kind of codec sits at an offset, and what it can do.
#include "ambrel/driver/codec.h"

#include "ambrel/driver/debug.h"

// Finds out what sits at a codec offset and what it can do, by writing test values to its
// registers and reading them back. Init classifies the codec as audio, modem or both; for a
// primary audio codec it then fills the feature flags and rate tables, removes the features the
// controller has disabled and resets the registers that probing went through. ProbeRegister is the
// base of nearly all detection, and Probe and PROBE_FEATURE turn its status into flags. Afterwards
// the rate queries answer from the stored tables without touching the hardware.
static const char STR_MODULENAME[] = "ZEB codec: ";
static const char STR_FILENAME[] = "codec";

// The index is shared with m_bDacRate and m_bAdcRate, so the order matters. 48000 must stay last:
// DescribeRates marks the last entry as supported without looking at its value.
const USHORT CodecSampleRates[CODEC_SAMPLE_RATES] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

NTSTATUS CreateCodec(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    ASSERTMSG("ppUnknown", ppUnknown);
    return CreateObject<CCodec, PCODEC>(ppUnknown);
}

CCodec::~CCodec() { DOUT(DBG_INIT, ("Cleaning up codec.")); }

// Besides its own interfaces the codec answers for IController by handing out its controller,
// which works only once BeginInit has stored one. Before that the request fails like any unknown
// interface, with a null result and STATUS_INVALID_PARAMETER.
NTSTATUS CCodec::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    PAGED_CODE();
    ASSERTMSG("ppObject", ppObject);
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_Icodec)) {
        *ppObject = static_cast<PCODEC>(this);
    } else if (IsEqualGUID(riid, IID_IController) && m_pController) {
        *ppObject = m_pController;
    } else {
        *ppObject = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    static_cast<PUNKNOWN>(*ppObject)->AddRef();
    return STATUS_SUCCESS;
}

// Unlike the IController query above, this takes no reference: the caller borrows the pointer and
// must not release it.
NTSTATUS CCodec::GetController(PCONTROLLER* ppController) {
    *ppController = m_pController;
    return STATUS_SUCCESS;
}

NTSTATUS CCodec::SetSlotConfig(ULONG ulSlotConfig) {
    m_ulSlotConfig = ulSlotConfig;
    return STATUS_NOT_IMPLEMENTED;
}

// Sets the state that register access and detection start from. The surround and center/LFE
// registers count as REG_ABSENT until DescribeChannels finds those DACs. The controller is stored
// without a reference, so it has to outlive the codec's use of it.
void CCodec::BeginInit(PCONTROLLER pController, ULONG ulCodecOffset) {
    m_pController = pController;
    m_ulCodecOffset = ulCodecOffset;
    m_PowerState = PowerDeviceD0;
    m_CodecDescription.Feature[FEATURE_SURROUND] = FALSE;
    m_CodecDescription.Feature[FEATURE_CENTER_LFE] = FALSE;
    m_ulSurroundRateReg = m_ulSurroundVolumeReg = m_ulLfeRateReg = m_ulCenterLfeVolumeReg = REG_ABSENT;
    m_CodecDescription.CodecType = CODEC_TYPE_AUDIO;
    m_pRegAttributes = PrimaryCodecRegisters;
}

// Success does not by itself mean a usable audio codec: a modem codec and a secondary codec at
// 0x40 both return STATUS_SUCCESS, and only CodecType tells them apart from a working primary one.
NTSTATUS CCodec::Init(PCONTROLLER pController, ULONG ulCodecOffset) {
    PAGED_CODE();
    ASSERTMSG("pController", pController);
    DOUT(DBG_PRINT, ("Configuration:"));
    // The offset counts 16-bit registers and is doubled to print bytes: 0x40 shows as 0x80.
    DOUT(DBG_PRINT, ("  CodecOffset = 0x%02x", (unsigned)(ulCodecOffset * 2)));

    BeginInit(pController, ulCodecOffset);
    m_bSpdifEnabled = FALSE;

    // 0x8000 is the mute bit with zero attenuation. An audio codec must hand exactly this value
    // back, so the test doubles as the check for audio and leaves the output muted during the rest
    // of the detection.
    NTSTATUS ntStatus = WriteCodec(AC97REG_MASTER_VOLUME, 0x8000);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to write master volume!");
        return ntStatus;
    }
    USHORT wValue = 0;
    ntStatus = ReadCodec(AC97REG_MASTER_VOLUME, FALSE, &wValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to read master volume!");
        return ntStatus;
    }
    BOOL bAudio = (wValue == 0x8000);

    USHORT wModem = 0;
    ntStatus = ReadCodec(AC97REG_EXT_MODEM_ID, FALSE, &wModem);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to read modem ID!");
        return ntStatus;
    }
    // Bit 0 marks a modem line. All ones would pass that test as well, so 0xFFFF is ruled out
    // separately.
    BOOL bModem = (wModem & 1) && wModem != 0xFFFF;
    if (bModem) m_wShadow[AC97REG_EXT_MODEM_ID] = wModem;

    if (bAudio && bModem) {
        DOUT(DBG_INIT, ("AMC found."));
        m_CodecDescription.CodecType = CODEC_TYPE_AMC;
    } else if (bAudio) {
        DOUT(DBG_INIT, ("Audio codec found."));
        m_CodecDescription.CodecType = CODEC_TYPE_AUDIO;
    } else if (bModem) {
        // Nothing more is read from a modem codec; its features and rates are not described.
        DOUT(DBG_INIT, ("Modem codec found.  Noted for Power Management."));
        m_CodecDescription.CodecType = CODEC_TYPE_MODEM;
        return STATUS_SUCCESS;
    } else {
        DOUT(DBG_INIT, ("Unknown type of codec detected."));
        m_CodecDescription.CodecType = CODEC_TYPE_UNKNOWN;
        return STATUS_DEVICE_CONFIGURATION_ERROR;
    }

    // The order matters: the codec is powered before it is probed, the description is complete
    // before disabled features are struck from it, and the registers are reset only once the
    // probes are done with them.
    if (ulCodecOffset == 0) {
        ntStatus = SetFullPower();
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set the codec to full power!");
            return ntStatus;
        }
        ntStatus = BuildCodecDescription();
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to build the description of the codec!");
            return ntStatus;
        }
        ApplyDisabledFeatures();
        ntStatus = ResetRegisters(TRUE);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to set the codec to the default state!");
            return ntStatus;
        }
        return STATUS_SUCCESS;
    }
    if (ulCodecOffset == 0x40) {
        m_pRegAttributes = SecondaryCodecRegisters;
        DOUT(DBG_PRINT, ("CCodec does not support secondary audio codecs!"));
        m_CodecDescription.CodecType = CODEC_TYPE_UNKNOWN;
        return STATUS_SUCCESS;
    }
    DERR("Unknown offset!");
    return STATUS_DEVICE_CONFIGURATION_ERROR;
}

// Writes a test value, reads it back, restores the original and returns STATUS_NO_MATCH if the two
// differ. The whole 16-bit word is compared, so the test value may only contain bits the register
// can hold if the feature exists. For example 0x2020 sets bit 5 of both channels, which a 5-bit
// volume register cannot return.
NTSTATUS CCodec::ProbeRegister(ULONG ulRegister, USHORT wTestValue) {
    PAGED_CODE();
    USHORT wOriginal = 0, wNew = 0;
    NTSTATUS ntStatus = ReadCodec(ulRegister, FALSE, &wOriginal);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the register value!");
        return ntStatus;
    }
    ntStatus = WriteCodec(ulRegister, wTestValue);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set the register value!");
        return ntStatus;
    }
    // The read has to come before the restore, which would otherwise overwrite the answer.
    ntStatus = ReadCodec(ulRegister, FALSE, &wNew);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the new value!");
        return ntStatus;
    }
    ntStatus = WriteCodec(ulRegister, wOriginal);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to restore the register!");
        return ntStatus;
    }
    return wNew == wTestValue ? STATUS_SUCCESS : STATUS_NO_MATCH;
}

namespace {

// A probe's answer as a feature flag: a match is present, STATUS_NO_MATCH absent, anything else fails.
NTSTATUS Probe(CCodec* pCodec, ULONG ulRegister, USHORT wTest, BOOL* pPresent) {
    // STATUS_NO_MATCH is itself an error status, so NT_SUCCESS is false for it and the flag
    // becomes FALSE. It is then mapped to success, so callers stop only on a real access failure,
    // in which case the flag is FALSE too.
    NTSTATUS ntStatus = pCodec->ProbeRegister(ulRegister, wTest);
    *pPresent = NT_SUCCESS(ntStatus);
    return ntStatus == STATUS_NO_MATCH ? STATUS_SUCCESS : ntStatus;
}

}  // namespace

// Usable only in a CCodec method that has ntStatus and the feature array f in scope, and it
// returns from that method when the register access fails. The do-while makes it a single
// statement. The feature argument is evaluated more than once.
#define PROBE_FEATURE(reg, value, feature, message, present_text)   \
    do {                                                             \
        ntStatus = Probe(this, (reg), (value), &f[(feature)]);       \
        if (!NT_SUCCESS(ntStatus)) {                                 \
            DERR(message);                                           \
            return ntStatus;                                         \
        }                                                            \
        if (f[(feature)]) DOUT(DBG_INIT, (present_text));            \
    } while (0)

// Decodes the DAC bits of the extended audio ID: 0x0040 center, 0x0080 surround, 0x0100 LFE. An ID
// of 0x01C0 has all three; 0x0140 has center and LFE without surround, which still sets the flag
// but logs a warning.
NTSTATUS CCodec::DescribeChannels() {
    PAGED_CODE();
    BOOL* f = m_CodecDescription.Feature;
    USHORT wId = 0;
    NTSTATUS ntStatus = ReadCodec(AC97REG_EXT_AUDIO_ID, FALSE, &wId);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get audio ID!");
        return ntStatus;
    }
    BOOL bCdac = (wId & 0x0040) != 0, bSdac = (wId & 0x0080) != 0, bLdac = (wId & 0x0100) != 0;
    if (bSdac) {
        f[FEATURE_SURROUND] = TRUE;
        DOUT(DBG_INIT, ("Codec supports surround."));
        m_ulSurroundRateReg = AC97REG_SURROUND_DAC_RATE;
        m_ulSurroundVolumeReg = AC97REG_SURROUND_VOLUME;
    }
    // Both DACs are required because the pair is driven as one feature with one shared volume
    // register.
    if (bCdac && bLdac) {
        f[FEATURE_CENTER_LFE] = TRUE;
        DOUT(DBG_INIT, ("Codec supports center and LFE channels."));
        m_ulLfeRateReg = AC97REG_LFE_DAC_RATE;
        m_ulCenterLfeVolumeReg = AC97REG_CENTER_LFE_VOLUME;
        if (!bSdac) {
            DERR("WARNING!  Primary codec supports Center and LFE but");
            DERR("not surround.  Additional channels will only be");
            DERR("supported if secondary codec exists!");
        }
    } else if (bCdac || bLdac) {
        DERR(bCdac ? "WARNING!  Codec supports center but not LFE." : "WARNING!  Codec supports LFE but not center.");
        DERR("Center and LFE will not be supported");
        DERR("without additional codecs.");
    }
    return STATUS_SUCCESS;
}

// Without variable rate audio only the 48 kHz entries are set and the codec is not probed. With it
// each rate, 48 kHz included, is decided by whether the rate register keeps the value written.
NTSTATUS CCodec::DescribeRates(USHORT wId) {
    PAGED_CODE();
    BOOL* f = m_CodecDescription.Feature;
    m_bDacRate[CODEC_SAMPLE_RATES - 1] = TRUE;
    m_bAdcRate[CODEC_SAMPLE_RATES - 1] = TRUE;
    f[FEATURE_VARIABLE_SAMPLE_RATE] = (wId & 0x0001) != 0;
    if (!f[FEATURE_VARIABLE_SAMPLE_RATE]) {
        DOUT(DBG_INIT, ("VRA not supported.  Only 48kHz will be supported."));
        return STATUS_SUCCESS;
    }
    USHORT wControl = 0;
    NTSTATUS ntStatus = ReadCodec(AC97REG_EXT_AUDIO_CTRL, FALSE, &wControl);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the extended audio control value!");
        return ntStatus;
    }
    // The VRA bit has to be on before the loop, since a codec without it holds its rate registers
    // at 48 kHz and every other rate would fail its probe. It stays on when the method returns.
    ntStatus = WriteCodec(AC97REG_EXT_AUDIO_CTRL, (USHORT)(wControl | 1));
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to set the VRA bit!");
        return ntStatus;
    }
    for (int i = 0; i < CODEC_SAMPLE_RATES; ++i) {
        // Any failure counts as an unsupported rate here, so an access error drops that one rate
        // instead of ending the description. A codec that rounds 11025 to a nearby rate also
        // fails, because the match is exact.
        m_bDacRate[i] = NT_SUCCESS(ProbeRegister(AC97REG_FRONT_DAC_RATE, CodecSampleRates[i]));
        m_bAdcRate[i] = NT_SUCCESS(ProbeRegister(AC97REG_LR_ADC_RATE, CodecSampleRates[i]));
    }
    return STATUS_SUCCESS;
}

// The mute bit shows whether the register exists at all. Only then is bit 5 of both channels
// tried, so FEATURE_HEADPHONE_MSB is not written when there is no headphone output.
NTSTATUS CCodec::DescribeHeadphone() {
    PAGED_CODE();
    BOOL* f = m_CodecDescription.Feature;
    NTSTATUS ntStatus = Probe(this, AC97REG_HEADPHONE_VOLUME, 0x8000, &f[FEATURE_HEADPHONE]);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine headphone support!");
        return ntStatus;
    }
    if (f[FEATURE_HEADPHONE]) {
        ntStatus = Probe(this, AC97REG_HEADPHONE_VOLUME, 0x2020, &f[FEATURE_HEADPHONE_MSB]);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to determine headphone volume resolution!");
            return ntStatus;
        }
        DOUT(DBG_INIT, (f[FEATURE_HEADPHONE_MSB] ? "6-bit headphone volume detected."
                                                  : "5-bit headphone volume detected."));
    }
    return STATUS_SUCCESS;
}

// Fills the flags from ID bits where the codec reports a feature and from probes where it does
// not. Nearly every access error ends the description at once with the flags so far left in place,
// and Init then fails. DescribeChannels and DescribeRates go first because they set up the extra
// channel registers and the rate tables.
NTSTATUS CCodec::BuildCodecDescription() {
    PAGED_CODE();
    BOOL* f = m_CodecDescription.Feature;
    USHORT wId = 0;
    NTSTATUS ntStatus = DescribeChannels();
    if (!NT_SUCCESS(ntStatus)) return ntStatus;

    ntStatus = ReadCodec(AC97REG_EXT_AUDIO_ID, FALSE, &wId);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get the extended audio ID value!");
        return ntStatus;
    }
    const BOOL bCdac = (wId & 0x0040) != 0, bSdac = (wId & 0x0080) != 0, bLdac = (wId & 0x0100) != 0;
    if (!NT_SUCCESS(ntStatus = DescribeRates(wId))) return ntStatus;

    // Volume resolution: a 6-bit master needs 6-bit surround and center/LFE volumes where they exist.
    BOOL bMatch = FALSE;
    ntStatus = Probe(this, AC97REG_MASTER_VOLUME, 0x2020, &bMatch);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine master volume resolution!");
        return ntStatus;
    }
    // bMatch is reused, so each probe decides whether the next one runs and the last one run gives
    // the result. A 6-bit master with a 5-bit surround volume ends as 5-bit.
    if (bMatch && bSdac) {
        ntStatus = Probe(this, AC97REG_SURROUND_VOLUME, 0x2020, &bMatch);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to determine surround volume resolution!");
            return ntStatus;
        }
        if (bMatch && bCdac && bLdac) {
            ntStatus = Probe(this, AC97REG_CENTER_LFE_VOLUME, 0x2020, &bMatch);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed to determine center and LFE volume resolution!");
                return ntStatus;
            }
        }
    }
    f[FEATURE_MASTER_MSB] = bMatch;
    DOUT(DBG_INIT, (bMatch ? "6-bit master volume detected." : "5-bit master volume detected."));

    USHORT wReset = 0;
    ntStatus = ReadCodec(AC97REG_RESET, FALSE, &wReset);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to get reset register value!");
        return ntStatus;
    }
    f[FEATURE_TRUE_LINE_LEVEL_OUT] = (wReset & 0x0010) != 0;
    if (f[FEATURE_TRUE_LINE_LEVEL_OUT]) DOUT(DBG_INIT, ("True line level out supported."));

    if (!NT_SUCCESS(ntStatus = DescribeHeadphone())) return ntStatus;
    // The lowest attenuation bit is enough to prove the mono register exists; bit 5 is then tried
    // for a 6-bit range.
    ntStatus = Probe(this, AC97REG_MONO_VOLUME, 0x0001, &f[FEATURE_MONOOUT]);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to determine mono out support!");
        return ntStatus;
    }
    if (f[FEATURE_MONOOUT]) {
        ntStatus = Probe(this, AC97REG_MONO_VOLUME, 0x0020, &f[FEATURE_MONOOUT_MSB]);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to determine mono out volume resolution!");
            return ntStatus;
        }
        DOUT(DBG_INIT, (f[FEATURE_MONOOUT_MSB] ? "6-bit master mono volume detected."
                                                : "5-bit master mono volume detected."));
    }

    f[FEATURE_TONE] = (wReset & 0x0004) != 0;
    if (f[FEATURE_TONE]) {
        DOUT(DBG_INIT, ("Tone controls supported."));
        // Bass sits in bits 8 to 11 and treble in bits 0 to 3. Writing only the lowest bit of each
        // shows whether the control has full resolution or moves in double steps.
        ntStatus = Probe(this, AC97REG_MASTER_TONE, 0x0100, &f[FEATURE_BASS_LSB]);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to determine bass resolution!");
            return ntStatus;
        }
        if (!f[FEATURE_BASS_LSB]) DOUT(DBG_INIT, ("Bass LSB not supported."));
        ntStatus = Probe(this, AC97REG_MASTER_TONE, 0x0001, &f[FEATURE_TREBLE_LSB]);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to determine treble resolution!");
            return ntStatus;
        }
        if (!f[FEATURE_TREBLE_LSB]) DOUT(DBG_INIT, ("Treble LSB not supported."));
    }

    const bool bBrief = BriefDescription();
    USHORT w3dReset = wReset;
    // In the full description the reset register is read a second time for the 3D bits. If that
    // read fails the codec is treated as having no 3D enhancement and the description goes on; the
    // brief one reuses wReset.
    if (!bBrief && !NT_SUCCESS(ReadCodec(AC97REG_RESET, FALSE, &w3dReset))) w3dReset = 0;
    // Bits 10 to 14 carry the number of the 3D technique, zero meaning none. A value of 0x1800 has
    // the feature and gives technique 6.
    f[FEATURE_STEREO_ENHANCE] = (w3dReset & 0x7C00) != 0;
    if (f[FEATURE_STEREO_ENHANCE]) {
        DOUT(DBG_INIT, ("3D stereo enhancement supported."));
        m_CodecDescription.Technique3D = (w3dReset >> 10) & 0x3F;
        DOUT(DBG_INIT, ("Technique is type %d.", (int)m_CodecDescription.Technique3D));
        USHORT c = m_wShadow[AC97REG_3D_CONTROL];

        BOOL bFirst = FALSE, bSecond = FALSE;
        // Depth is variable only if the low byte accepts both of its extremes, 0 and 0x0F; a fixed
        // depth fails at least one. The high byte keeps its shadowed value so that it cannot spoil
        // the match. With c = 0x0305 the probes write 0x0300 and 0x030F.
        ntStatus = Probe(this, AC97REG_3D_CONTROL, (USHORT)(c & 0xFF00), &bFirst);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed first check for variable depth support!");
            return ntStatus;
        }
        if (bFirst) {
            ntStatus = Probe(this, AC97REG_3D_CONTROL, (USHORT)((c & 0xFF00) | 0x000F), &bSecond);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed second check for variable depth support!");
                return ntStatus;
            }
        }
        f[FEATURE_VARIABLE_DEPTH] = bFirst && bSecond;
        if (!f[FEATURE_VARIABLE_DEPTH])
            DOUT(DBG_INIT, ("Depth control is fixed."));
        else if (!bBrief)
            DOUT(DBG_INIT, ("Depth control is variable."));

        bFirst = bSecond = FALSE;
        // The same pair of tests for center, in the high byte with the depth byte held. With c =
        // 0x0305 they write 0x0005 and 0x0F05.
        ntStatus = Probe(this, AC97REG_3D_CONTROL, (USHORT)(c & 0x00FF), &bFirst);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed first check for variable center support!");
            return ntStatus;
        }
        if (bFirst) {
            ntStatus = Probe(this, AC97REG_3D_CONTROL, (USHORT)((c & 0x00FF) | 0x0F00), &bSecond);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed second check for variable center support!");
                return ntStatus;
            }
        }
        f[FEATURE_VARIABLE_CENTER] = bFirst && bSecond;
        if (!f[FEATURE_VARIABLE_CENTER])
            DOUT(DBG_INIT, ("Center control is fixed."));
        else if (!bBrief)
            DOUT(DBG_INIT, ("Center control is variable."));

        // The bypass bit is added to the shadowed contents, so the other general-purpose settings
        // do not change during the probe.
        PROBE_FEATURE(AC97REG_GENERAL, (USHORT)(m_wShadow[AC97REG_GENERAL] | 0x8000), FEATURE_STEREO_ENHANCE_BYPASS,
                      "Couldn't set 3D bypass bit!", "3D bypass supported.");
    }

    f[FEATURE_LOUDNESS] = (wReset & 0x0020) != 0;
    if (f[FEATURE_LOUDNESS]) DOUT(DBG_INIT, ("Loudness supported."));
    f[FEATURE_WIDENESS] = (wReset & 0x0008) != 0;
    if (f[FEATURE_WIDENESS]) DOUT(DBG_INIT, ("Wideness supported."));

    PROBE_FEATURE(AC97REG_BEEP_VOLUME, 0x8000, FEATURE_PC_BEEP, "Failed check for PC BEEP!", "PC BEEP supported.");
    // For the analog inputs the test value combines the mute bit with a mid-range gain: 0x8008
    // sets one gain field, 0x8808 both channels. A register that is not implemented does not
    // return it.
    PROBE_FEATURE(AC97REG_PHONE_VOLUME, 0x8008, FEATURE_PHONE, "Failed check for phone!", "Phone supported.");
    USHORT wGeneral = 0;
    ntStatus = ReadCodec(AC97REG_GENERAL, TRUE, &wGeneral);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed to read general register!");
        return ntStatus;
    }
    PROBE_FEATURE(AC97REG_GENERAL, (USHORT)(wGeneral | 0x0100), FEATURE_MIC2, "Failed check for mic select!",
                  "MIC2 supported.");
    // The first microphone is taken for granted; only the selector for the second one is probed.
    f[FEATURE_MIC1] = TRUE;
    PROBE_FEATURE(AC97REG_LINE_IN_VOLUME, 0x8008, FEATURE_LINE_IN, "Failed check for linein!", "Linein supported.");
    PROBE_FEATURE(AC97REG_CD_VOLUME, 0x8008, FEATURE_CD, "Failed check for CD!", "CD supported.");
    PROBE_FEATURE(AC97REG_VIDEO_VOLUME, 0x8808, FEATURE_VIDEO, "Failed check for video!", "Video supported.");
    PROBE_FEATURE(AC97REG_AUX_VOLUME, 0x8808, FEATURE_AUX, "Failed check for aux!", "Aux supported.");
    PROBE_FEATURE(AC97REG_RECORD_GAIN_MIC, 0x8008, FEATURE_RECORD_GAIN_MIC, "Failed check for record gain mic!",
                  "Record gain mic supported.");

    ntStatus = ReadCodec(AC97REG_EXT_AUDIO_ID, FALSE, &wId);
    if (!NT_SUCCESS(ntStatus)) {
        DERR("Failed check for spdif!");
        return ntStatus;
    }
    // Holds 4, not TRUE, until ApplyDisabledFeatures rewrites it, so test it for nonzero and do
    // not compare it with TRUE.
    f[FEATURE_SPDIF] = wId & 0x0004;
    if (f[FEATURE_SPDIF]) {
        DOUT(DBG_INIT, (bBrief ? "spdif supported" : "spdif supported "));
        EnableSpdif(TRUE);
    } else {
        DOUT(DBG_INIT, ("spdif not supported."));
    }
    return STATUS_SUCCESS;
}

// Can only take features away: flags that detection left at zero are not offered to the
// controller. Those that remain come out as exactly TRUE. The loop relies on FEATURE_INVALID being
// the value just past the last feature.
void CCodec::ApplyDisabledFeatures() {
    PAGED_CODE();
    for (int i = 0; i < FEATURE_INVALID; ++i)
        if (m_CodecDescription.Feature[i])
            m_CodecDescription.Feature[i] = m_pController->IsFeatureEnabled((FEATURE)i) ? TRUE : FALSE;
}

// The digital output carries playback at 48 kHz only, so it limits the DAC.
BOOL CCodec::IsDacRateSupported(ULONG ulRate) {
    PAGED_CODE();
    // While the digital output is on, 44100 is refused even if the DAC's own table allows it. The
    // table is not changed, so the rate is available again once the output is off.
    if ((m_bOnly48k || m_bSpdifEnabled) && ulRate != 48000) return FALSE;
    for (int i = 0; i < CODEC_SAMPLE_RATES; ++i)
        if (CodecSampleRates[i] == ulRate) return m_bDacRate[i];
    // A rate that is not in CodecSampleRates, such as 96000, counts as unsupported.
    return FALSE;
}

// Capture does not go through the digital output, so m_bSpdifEnabled plays no part here and only
// m_bOnly48k limits the ADC. Playback and capture can therefore give different answers for the
// same rate.
BOOL CCodec::IsAdcRateSupported(ULONG ulRate) {
    PAGED_CODE();
    if (m_bOnly48k && ulRate != 48000) return FALSE;
    for (int i = 0; i < CODEC_SAMPLE_RATES; ++i)
        if (CodecSampleRates[i] == ulRate) return m_bAdcRate[i];
    return FALSE;
}
