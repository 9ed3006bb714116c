// The aggregate's register routing and its device power states.
#include "ambrel/driver/ctrlr.h"
#include "ambrel/driver/debug.h"
#include "ambrel/driver/sprcodec.h"

// Decides for each register which codec answers a read and which ones receive a write, and moves
// the codecs through the device power states. Writes are first trimmed to the features in the
// combined description; reads come from the primary, from the codec holding a role, or from a
// merge of all audio codecs. Registers without a special case belong to the primary.
// PowerChangeState uses the same codec list but must also keep the AC link and the codecs in the
// right order.
static const char STR_MODULENAME[] = "ZEB sprcodec: ";
static const char STR_FILENAME[] = "sprcodec";

namespace {

constexpr USHORT kRate48k = 48000;
constexpr USHORT kBothMuted = 0x8080;

// 6-bit attenuations become 5-bit ones: 32 or more is 31.
USHORT ReduceTo5Bits(USHORT w) {
    // Bit 5 of a field is set exactly when its value is 32 or more. The mute bits 15 and 7 are
    // kept: 0xA005 becomes 0x9F05.
    if (w & 0x2000) w = (USHORT)((w & ~0x3F00) | 0x1F00);
    if (w & 0x0020) w = (USHORT)((w & ~0x003F) | 0x001F);
    return w;
}

// The center and LFE fields lie the other way round in a codec that is not the primary.
USHORT SwapFields(USHORT w) {
    // 0x0305 becomes 0x0503. A second pass restores five-bit fields, so reads and writes can share
    // this function.
    return (USHORT)((w & 0x8080) | ((w & 0x001F) << 8) | ((w & 0x1F00) >> 8));
}

}  // namespace

// A bit normally survives only if all audio codecs have it; for bits in wOrMask one codec is
// enough. With mask 0x01C8, the values 0x0041 and 0x0081 give 0x00C1: bit 0 is common, and bits 6
// and 7 come from one codec each.
NTSTATUS CSuperCodec::CombineRegister(ULONG ulRegister, BOOL bShadowed, USHORT wOrMask, PUSHORT pValue) {
    NTSTATUS ntStatus = m_Codecs[0]->ReadCodec(ulRegister, bShadowed, pValue);
    if (!NT_SUCCESS(ntStatus)) return ntStatus;
    for (LONG i = 1; i < m_NumCodecs; ++i) {
        if (!IsAudio(m_Codecs[i])) continue;
        USHORT v = 0;
        ntStatus = m_Codecs[i]->ReadCodec(ulRegister, bShadowed, &v);
        if (!NT_SUCCESS(ntStatus)) return ntStatus;
        *pValue = (USHORT)((*pValue & v) | ((*pValue | v) & wOrMask));
    }
    return STATUS_SUCCESS;
}

// The caller's shadow choice is ignored, because the routing below settles it for each register.
NTSTATUS CSuperCodec::ReadCodec(ULONG ulRegister, BOOL, PUSHORT pValue) { return ReadCodecShadowed(ulRegister, pValue); }

NTSTATUS CSuperCodec::ReadCodecShadowed(ULONG ulRegister, PUSHORT pValue) {
    ASSERT(pValue);
    NTSTATUS ntStatus = STATUS_SUCCESS;
    const char* pError = nullptr;
    BOOL bVra = Has(FEATURE_VARIABLE_SAMPLE_RATE);
    switch (ulRegister) {
    // Power is handled by PowerChangeState, so this register is not routed and reads as 0 with
    // success.
    case AC97REG_POWERDOWN:
        DERR("Hmmm.  Why are you calling this?");
        *pValue = 0;
        return STATUS_SUCCESS;
    case AC97REG_EXT_AUDIO_ID:
        ntStatus = CombineRegister(ulRegister, TRUE, 0x01C8, pValue);
        pError = "Failed to get the audio ID register value!";
        break;
    case AC97REG_EXT_AUDIO_CTRL:
        // The mask is that of the ID register plus bit 9, and FALSE asks the codecs for an
        // unshadowed read.
        ntStatus = CombineRegister(ulRegister, FALSE, 0x03C8, pValue);
        pError = "Failed to get the audio control register value!";
        break;
    case AC97REG_FRONT_DAC_RATE:
    case AC97REG_LR_ADC_RATE:
    case AC97REG_MIC_ADC_RATE:
        // Without variable rate on every audio codec the rate is fixed, and no codec is asked.
        if (!bVra) {
            *pValue = kRate48k;
            return STATUS_SUCCESS;
        }
        ntStatus = m_Codecs[0]->ReadCodec(ulRegister, FALSE, pValue);
        pError = ulRegister == AC97REG_FRONT_DAC_RATE ? "Failed to read FRONT rate!"
                 : ulRegister == AC97REG_LR_ADC_RATE  ? "Failed to read LR rate!"
                                                      : "Failed to read MIC rate!";
        break;
    case AC97REG_SURROUND_DAC_RATE:
    case AC97REG_LFE_DAC_RATE: {
        PCODEC pCodec = ulRegister == AC97REG_SURROUND_DAC_RATE ? m_pSurroundCodec : m_pCenterLfeCodec;
        if (!bVra || !pCodec) {
            *pValue = kRate48k;
            return STATUS_SUCCESS;
        }
        ntStatus = pCodec->ReadCodec(ulRegister, FALSE, pValue);
        pError = ulRegister == AC97REG_SURROUND_DAC_RATE ? "Failed to read surround rate!" : "Failed to read LFE rate!";
        break;
    }
    case AC97REG_CENTER_LFE_VOLUME:
        // With no codec in this role the channels read as muted, and the caller gets success.
        if (!m_pCenterLfeCodec) {
            *pValue = kBothMuted;
            return STATUS_SUCCESS;
        }
        ntStatus = m_pCenterLfeCodec->ReadCodecShadowed(ulRegister, pValue);
        // Undoes the swap made on writing, so callers see the primary's field order wherever the
        // role lies.
        if (NT_SUCCESS(ntStatus) && m_pCenterLfeCodec != m_Codecs[0]) *pValue = SwapFields(*pValue);
        pError = "Failed to read LFE volume!";
        break;
    case AC97REG_SURROUND_VOLUME:
        if (!m_pSurroundCodec) {
            *pValue = kBothMuted;
            return STATUS_SUCCESS;
        }
        ntStatus = m_pSurroundCodec->ReadCodecShadowed(ulRegister, pValue);
        pError = "Failed to read surround volume!";
        break;
    default:
        // The primary speaks for all here. BuildSuperCodecDescription relies on this when it reads
        // the tone, general and 3D settings to pass on.
        ntStatus = m_Codecs[0]->ReadCodecShadowed(ulRegister, pValue);
        pError = "Failed to read value from the primary codec!";
        break;
    }
    // Every path that gets this far has set pError; the early returns above do not need it.
    if (!NT_SUCCESS(ntStatus)) DERR(pError);
    return ntStatus;
}

// Stops at the first failure, so codecs before the failing one keep the new value. A start of 1
// leaves out the primary, for callers that have already written it.
NTSTATUS CSuperCodec::WriteAllAudio(ULONG ulRegister, USHORT wValue, ULONG ulStart) {
    for (LONG i = (LONG)ulStart; i < m_NumCodecs; ++i) {
        if (!IsAudio(m_Codecs[i])) continue;
        NTSTATUS ntStatus = m_Codecs[i]->WriteCodec(ulRegister, wValue);
        if (!NT_SUCCESS(ntStatus)) {
            DOUT(DBG_ERR, ("Failed to write value to codec #%i!", (int)i));
            return ntStatus;
        }
    }
    return STATUS_SUCCESS;
}

NTSTATUS CSuperCodec::WriteCodec(ULONG ulRegister, USHORT wValue) {
    PAGED_CODE();
    NTSTATUS ntStatus = STATUS_SUCCESS;
    switch (ulRegister) {
    case AC97REG_MASTER_VOLUME:
        if (!Has(FEATURE_MASTER_MSB)) wValue = ReduceTo5Bits(wValue);
        break;  // the primary only
    case AC97REG_MASTER_TONE:
        if (!Has(FEATURE_TONE)) wValue = 0x0F0F;
        // 0x0F0F must pass whole, as clearing the low bits would make it 0x0E0E. Other values lose
        // the lowest bit of a field that lacks it: 0x0907 becomes 0x0806 if both do.
        if (wValue != 0x0F0F) {
            if (!Has(FEATURE_BASS_LSB)) wValue &= ~0x0100;
            if (!Has(FEATURE_TREBLE_LSB)) wValue &= ~0x0001;
        }
        return WriteAllAudio(ulRegister, wValue, 0);
    case AC97REG_GENERAL:
        if (!Has(FEATURE_LOUDNESS)) wValue &= ~0x1000;
        if (!Has(FEATURE_WIDENESS)) wValue &= ~0x4000;
        // Without enhancement both bits of 0xA000 go; if only the bypass is lacking, just 0x8000
        // goes.
        if (!Has(FEATURE_STEREO_ENHANCE))
            wValue &= ~0xA000;
        else if (!Has(FEATURE_STEREO_ENHANCE_BYPASS))
            wValue &= ~0x8000;
        if (!Has(FEATURE_MIC2)) wValue &= ~0x0100;
        if (!Has(FEATURE_MONOOUT)) wValue &= ~0x0200;
        ntStatus = m_Codecs[0]->WriteCodec(ulRegister, wValue);
        if (!NT_SUCCESS(ntStatus)) {
            DERR("Failed to write value to the primary codec!");
            return ntStatus;
        }
        // The 0x0300 bits, filtered above by the MIC2 and MONOOUT features, concern the primary
        // alone, so further codecs get them cleared.
        return WriteAllAudio(ulRegister, (USHORT)(wValue & ~0x0300), 1);
    case AC97REG_3D_CONTROL:
        if (!Has(FEATURE_STEREO_ENHANCE)) wValue = 0;
        return WriteAllAudio(ulRegister, wValue, 0);
    case AC97REG_EXT_AUDIO_CTRL:
        return WriteAllAudio(ulRegister, wValue, 0);
    case AC97REG_SURROUND_DAC_RATE:
    case AC97REG_SURROUND_VOLUME:
        // A missing role is not an error. Callers such as BuildSuperCodecDescription can write
        // these registers without checking for a surround codec.
        if (!m_pSurroundCodec || !Has(FEATURE_SURROUND)) return STATUS_SUCCESS;
        if (ulRegister == AC97REG_SURROUND_VOLUME && !Has(FEATURE_MASTER_MSB)) wValue = ReduceTo5Bits(wValue);
        ntStatus = m_pSurroundCodec->WriteCodec(ulRegister, wValue);
        if (!NT_SUCCESS(ntStatus)) DERR("Failed to write value to the surround codec!");
        return ntStatus;
    case AC97REG_LFE_DAC_RATE:
    case AC97REG_CENTER_LFE_VOLUME:
        if (!m_pCenterLfeCodec || !Has(FEATURE_CENTER_LFE)) return STATUS_SUCCESS;
        if (ulRegister == AC97REG_CENTER_LFE_VOLUME) {
            // Has to come before the swap, which carries only five bits of each field. 0x2005 is
            // first cut to 0x1F05 and then swapped to 0x051F; swapped first, the 32 would be lost
            // and turn into 0.
            if (!Has(FEATURE_MASTER_MSB)) wValue = ReduceTo5Bits(wValue);
            if (m_pCenterLfeCodec != m_Codecs[0]) wValue = SwapFields(wValue);
        }
        ntStatus = m_pCenterLfeCodec->WriteCodec(ulRegister, wValue);
        if (!NT_SUCCESS(ntStatus)) DERR("Failed to write value to the LFE codec!");
        return ntStatus;
    // These registers identify the codecs, so a write is dropped and reported as done.
    case AC97REG_EXT_AUDIO_ID:
    case AC97REG_VENDOR_ID1:
    case AC97REG_VENDOR_ID2:
        return STATUS_SUCCESS;
    default:
        break;
    }
    ntStatus = m_Codecs[0]->WriteCodec(ulRegister, wValue);
    if (!NT_SUCCESS(ntStatus)) DERR("Failed to write value to the primary codec!");
    return ntStatus;
}

NTSTATUS CSuperCodec::PowerChangeState(DEVICE_POWER_STATE NewState) {
    PAGED_CODE();
    if (NewState == m_PowerState) {
        DOUT(DBG_WARNING, ("New controller device state equals old state."));
        return STATUS_SUCCESS;
    }
    // PowerDeviceD0 has the value 1, hence the subtraction for the printed number.
    DOUT(DBG_POWER, ("Changing super codec device state to D%d.", (int)NewState - 1));
    NTSTATUS ntStatus = STATUS_SUCCESS;
    ULONG ulStatus = 0;
    switch (NewState) {
    case PowerDeviceD0:
        // Only D3 can have turned the AC link off, so a return from D1 or D2 needs no reset. The
        // link must be back before the codecs are woken, since their registers are reached over
        // it. Links that never answered at Init are skipped, as waiting for them could only fail.
        if (m_PowerState == PowerDeviceD3) {
            if (m_bPrimaryReady) {
                if (!NT_SUCCESS(m_pController->ResetAcLink(PRIMARY_CODEC_READY))) {
                    DERR("Failed to ready codec on SDI0!");
                    return STATUS_IO_TIMEOUT;
                }
            } else {
                DOUT(DBG_INIT, ("Not Waiting for codec on SDI0"));
            }
            if (m_bSecondaryReady) {
                if (!NT_SUCCESS(m_pController->ResetAcLink(SECONDARY_CODEC_READY))) {
                    DERR("Failed to ready codec on SDI1!");
                    return STATUS_IO_TIMEOUT;
                }
            } else {
                DOUT(DBG_INIT, ("Not Waiting for codec on SDI1"));
            }
        }
        for (LONG i = 0; i < m_NumCodecs; ++i) {
            if (!IsAudio(m_Codecs[i])) continue;
            ntStatus = m_Codecs[i]->PowerChangeState(PowerDeviceD0);
            if (!NT_SUCCESS(ntStatus)) {
                DOUT(DBG_ERR, ("Failed to set codec #%d to full power!", (int)i));
                return ntStatus;
            }
        }
        if (m_PowerState == PowerDeviceD3) {
            ntStatus = m_pController->ReadBMCtrl(GLOB_STA, &ulStatus);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed to get global status!");
                return ntStatus;
            }
            // Sets MD3 again if there is no modem codec, as Init did, and takes back the AD3 mark
            // left by entering D3.
            if (!m_pModemCodec) ulStatus |= GLOB_STA_MD3;
            ulStatus &= ~GLOB_STA_AD3;
            ntStatus = m_pController->WriteBMCtrl(GLOB_STA, ulStatus);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed to clear AD3!");
                return ntStatus;
            }
        }
        break;
    case PowerDeviceD1:
    case PowerDeviceD2:
    case PowerDeviceD3:
        // The codecs go down first, while the link still carries their register writes.
        for (LONG i = 0; i < m_NumCodecs; ++i) {
            if (!IsAudio(m_Codecs[i])) continue;
            ntStatus = m_Codecs[i]->PowerChangeState(NewState);
            if (!NT_SUCCESS(ntStatus)) {
                DOUT(DBG_ERR, ("Failed to set codec #%d to power state!", (int)i));
                return ntStatus;
            }
        }
        if (NewState == PowerDeviceD3) {
            ntStatus = m_pController->ReadBMCtrl(GLOB_STA, &ulStatus);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed to get global status!");
                return ntStatus;
            }
            ulStatus |= GLOB_STA_AD3;
            ntStatus = m_pController->WriteBMCtrl(GLOB_STA, ulStatus);
            if (!NT_SUCCESS(ntStatus)) {
                DERR("Failed to set AD3!");
                return ntStatus;
            }
            // The link also serves the modem, so it is turned off only if MD3 is set as well.
            // Without a modem codec this class sets that bit itself; with one, the link stays on
            // unless the bit is already set.
            if (ulStatus & GLOB_STA_MD3) {
                ULONG ulControl = 0;
                ntStatus = m_pController->ReadBMCtrl(GLOB_CNT, &ulControl);
                if (!NT_SUCCESS(ntStatus)) {
                    DERR("PowerChangeState failed to get global control!");
                    return ntStatus;
                }
                ntStatus = m_pController->WriteBMCtrl(GLOB_CNT, (ULONG)(ulControl | GLOB_CNT_ACLOFF));
                if (!NT_SUCCESS(ntStatus)) {
                    DERR("PowerChangeState turn off AC link!");
                    return ntStatus;
                }
            }
        }
        break;
    default:
        DOUT(DBG_ERR, ("Unknown device state: D%d.", (int)NewState - 1));
        return STATUS_UNSUCCESSFUL;
    }
    // Updated only after every step worked. After a failure the old state remains, so a repeated
    // request is carried out instead of being dismissed as no change.
    m_PowerState = NewState;
    DOUT(DBG_POWER, ("Codec entering D%d", (int)NewState - 1));
    return STATUS_SUCCESS;
}
