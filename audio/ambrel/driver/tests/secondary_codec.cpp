// The secondary-codec class of the aggregate's tests.
#include "secondary_codec.h"

#include "ambrel/driver/codec.h"

namespace ambrel_test {

SecondaryKnobs g_second;

namespace {

// A codec class of the kind that drives a secondary audio codec and can move its front DAC onto
// other channels when asked for a slot configuration.
class SecondaryAudioCodec : public CCodec {
public:
    using CCodec::CCodec;
    NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) override {
        m_pController = pController;
        m_ulCodecOffset = ulCodecOffset;
        m_PowerState = PowerDeviceD0;
        m_ulSurroundRateReg = m_ulSurroundVolumeReg = m_ulLfeRateReg = m_ulCenterLfeVolumeReg = REG_ABSENT;
        m_CodecDescription.CodecType = CODEC_TYPE_AUDIO;
        m_pRegAttributes = ulCodecOffset ? SecondaryCodecRegisters : PrimaryCodecRegisters;
        NTSTATUS status = SetFullPower();
        if (NT_SUCCESS(status)) status = BuildCodecDescription();
        if (!NT_SUCCESS(status)) return status;
        ApplyDisabledFeatures();
        return ResetRegisters(TRUE);
    }
    // Asked for the surround (2) or the center and LFE (4) channels, its front DAC plays them.
    NTSTATUS SetSlotConfig(ULONG config) override {
        m_ulSlotConfig = config;
        if (config != 2 && config != 4) return STATUS_NOT_IMPLEMENTED;
        g_second.slot_configs.push_back(config);
        if (!g_second.accept_slots) return STATUS_NOT_IMPLEMENTED;
        if (config == 2) {
            m_CodecDescription.Feature[FEATURE_SURROUND] = TRUE;
            m_ulSurroundRateReg = AC97REG_FRONT_DAC_RATE;
            m_ulSurroundVolumeReg = AC97REG_MASTER_VOLUME;
        } else {
            m_CodecDescription.Feature[FEATURE_CENTER_LFE] = TRUE;
            m_ulLfeRateReg = AC97REG_FRONT_DAC_RATE;
            m_ulCenterLfeVolumeReg = AC97REG_MASTER_VOLUME;
        }
        return STATUS_SUCCESS;
    }
    NTSTATUS IsSpdifEnabled(PBOOL on) override {
        *on = FALSE;
        return g_second.spdif_query;
    }
};

}  // namespace

NTSTATUS CreateSecondary(PUNKNOWN* unknown) {
    ++g_second.created["tess2123"];
    auto* codec = new (NonPagedPool, MakePoolTag("PcCr")) SecondaryAudioCodec(nullptr);
    if (!codec) return STATUS_INSUFFICIENT_RESOURCES;
    *unknown = static_cast<PCODEC>(codec);
    (*unknown)->AddRef();
    return STATUS_SUCCESS;
}

}  // namespace ambrel_test
