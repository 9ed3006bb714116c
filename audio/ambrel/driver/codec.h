// The generic AC'97 codec: detection, description, register shadow, reset, power and S/PDIF. The
// codec classes of other makers derive from it.
#pragma once

#include "ambrel/driver/interfaces.h"

#define SHADOW_READONLY 0x01
#define SHADOW_INIT 0x02
#define SHADOW_SKIP 0x04
#define SHADOW_RESTORE 0x08
#define SHADOW_RESERVED 0x10

#define CODEC_REGISTERS 64
#define REG_ABSENT 64  // a redirection to this index: the register does not exist

// Register indices (the AC'97 offset divided by 2).
#define AC97REG_RESET 0
#define AC97REG_MASTER_VOLUME 1
#define AC97REG_HEADPHONE_VOLUME 2
#define AC97REG_MONO_VOLUME 3
#define AC97REG_MASTER_TONE 4
#define AC97REG_BEEP_VOLUME 5
#define AC97REG_PHONE_VOLUME 6
#define AC97REG_LINE_IN_VOLUME 8
#define AC97REG_CD_VOLUME 9
#define AC97REG_VIDEO_VOLUME 10
#define AC97REG_AUX_VOLUME 11
#define AC97REG_RECORD_GAIN 14
#define AC97REG_RECORD_GAIN_MIC 15
#define AC97REG_GENERAL 16
#define AC97REG_3D_CONTROL 17
#define AC97REG_POWERDOWN 19
#define AC97REG_EXT_AUDIO_ID 20
#define AC97REG_EXT_AUDIO_CTRL 21
#define AC97REG_FRONT_DAC_RATE 22
#define AC97REG_SURROUND_DAC_RATE 23
#define AC97REG_LFE_DAC_RATE 24
#define AC97REG_LR_ADC_RATE 25
#define AC97REG_MIC_ADC_RATE 26
#define AC97REG_CENTER_LFE_VOLUME 27
#define AC97REG_SURROUND_VOLUME 28
#define AC97REG_SPDIF_CONTROL 29
#define AC97REG_EXT_MODEM_ID 30
#define AC97REG_VENDOR_ID1 62
#define AC97REG_VENDOR_ID2 63

typedef struct {
    ULONG Default;
    ULONG Flags;
    const WCHAR* ValueName;
} CODEC_REG_ATTRIBUTE;

extern const CODEC_REG_ATTRIBUTE PrimaryCodecRegisters[CODEC_REGISTERS];
extern const CODEC_REG_ATTRIBUTE SecondaryCodecRegisters[CODEC_REGISTERS];
extern const char* const CodecRegisterNames[CODEC_REGISTERS];

#define CODEC_SAMPLE_RATES 7
extern const USHORT CodecSampleRates[CODEC_SAMPLE_RATES];

class CCodec : public Icodec, public CUnknown {
public:
    DEFINE_STD_CONSTRUCTOR(CCodec)
    ~CCodec() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS SetSlotConfig(ULONG ulSlotConfig) override;
    NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) override;
    PCODEC_DESCRIPTION GetCodecDescription() override { return &m_CodecDescription; }
    NTSTATUS ReadCodec(ULONG ulRegister, BOOL bShadowed, PUSHORT pValue) override;
    NTSTATUS ReadCodecShadowed(ULONG ulRegister, PUSHORT pValue) override;
    NTSTATUS WriteCodec(ULONG ulRegister, USHORT wValue) override;
    NTSTATUS PowerChangeState(DEVICE_POWER_STATE NewState) override;
    NTSTATUS GetController(PCONTROLLER* ppController) override;
    BOOL IsDacRateSupported(ULONG ulRate) override;
    BOOL IsAdcRateSupported(ULONG ulRate) override;
    NTSTATUS EnableSpdif(BOOL bOn) override;
    NTSTATUS IsSpdifEnabled(PBOOL Enable) override;
    NTSTATUS WriteSpdifControl(USHORT wValue) override;

    virtual NTSTATUS ResetRegisters(BOOL bFullReset);
    // One register's step of the reset: its default or setting, the shadow of a read-only register, or
    // the shadow value back.
    NTSTATUS ResetRegister(ULONG ulRegister, BOOL bFullReset);

    NTSTATUS BuildCodecDescription();
    NTSTATUS ProbeRegister(ULONG ulRegister, USHORT wTestValue);
    void ApplyDisabledFeatures();
    NTSTATUS SetFullPower();

protected:
    // The start of every Init: the controller and offset, D0, no extra channels, an audio codec with
    // the primary register table until detection says otherwise.
    void BeginInit(PCONTROLLER pController, ULONG ulCodecOffset);
    // Steps of the description that the classes of other makers replace: the six-channel DACs, the
    // converter rates from the extended audio ID, and the headphone output.
    virtual NTSTATUS DescribeChannels();
    virtual NTSTATUS DescribeRates(USHORT wExtendedId);
    virtual NTSTATUS DescribeHeadphone();
    // The 3D bits come from the one read of the reset register, and only fixed controls are traced.
    virtual bool BriefDescription() const { return false; }
    // Steps 1-5 of the power-up: power bits, analogue sections and extra converters ready.
    NTSTATUS PowerUpSections();
    // The master volume answers both test values; `ulHardware` names the register to probe directly
    // at the controller, REG_ABSENT probes `ulRegister` through the class's own access.
    NTSTATUS WaitForMasterVolume(ULONG ulRegister, ULONG ulHardware);
    // Writes one register; the shadow keeps the value at the requested index, and with
    // `bShadowTarget` also at the index a redirection writes.
    NTSTATUS WriteRegister(ULONG ulRegister, USHORT wValue, bool bShadowTarget);

    // The index a register is served by; false when it is redirected to an absent register.
    bool Redirect(ULONG ulRegister, PULONG pulTarget) const;
    BOOL Has(FEATURE f) const { return m_CodecDescription.Feature[f] != 0; }

    BOOL m_bDacRate[CODEC_SAMPLE_RATES] = {};
    BOOL m_bAdcRate[CODEC_SAMPLE_RATES] = {};
    BOOL m_bOnly48k = FALSE;
    PCONTROLLER m_pController = nullptr;
    ULONG m_ulCodecOffset = 0;
    const CODEC_REG_ATTRIBUTE* m_pRegAttributes = nullptr;
    USHORT m_wShadow[CODEC_REGISTERS] = {};
    DEVICE_POWER_STATE m_PowerState = PowerDeviceUnspecified;
    ULONG m_ulSurroundRateReg = 0;
    ULONG m_ulSurroundVolumeReg = 0;
    ULONG m_ulLfeRateReg = 0;
    ULONG m_ulCenterLfeVolumeReg = 0;
    ULONG m_ulSlotConfig = 0;
    BOOL m_bSpdifEnabled = FALSE;
    CODEC_DESCRIPTION m_CodecDescription = {};
};

NTSTATUS CreateCodec(PUNKNOWN* ppUnknown);
