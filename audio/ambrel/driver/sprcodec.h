// The multi-codec aggregate: the codecs on SDI0 and SDI1 presented as one codec, and the factory that
// makes one codec object per codec found.
#pragma once

#include "ambrel/driver/codec.h"

class ISuperCodec : public IUnknown {
public:
    virtual NTSTATUS GetCodecList(PCODEC** pppCodecs, PLONG plNumCodecs) = 0;

protected:
    ~ISuperCodec() = default;
};

typedef NTSTATUS (*PFNCREATECODEC)(PUNKNOWN* ppUnknown);

// The codec classes of the makers the factory recognises, by their creators; a creator taken out
// cannot create its class, and the factory reports that.
struct VENDOR_CODEC_CREATORS {
    PFNCREATECODEC CreateTess2123Codec;
    PFNCREATECODEC CreateTess0811Codec;
    PFNCREATECODEC CreateTess9756Codec;
    PFNCREATECODEC CreateTess9744Codec;
    PFNCREATECODEC CreateOrl188xCodec;
    PFNCREATECODEC CreateQua4201Codec;
    PFNCREATECODEC CreateMz743Codec;
};
extern VENDOR_CODEC_CREATORS VendorCodecCreators;

// A primary codec of that maker that set up a chain of codecs itself.
#define STATUS_OR188X_CHAINED ((NTSTATUS)0x00000120L)

typedef struct {
    PCONTROLLER m_pController;
    PCODEC m_Codecs[2];
    LONG m_NumCodecs;
    BOOLEAN m_bPrimaryReady;
    BOOLEAN m_bSecondaryReady;
    DEVICE_POWER_STATE m_PowerState;
    CODEC_DESCRIPTION m_CodecDescription;
    PCODEC m_pSurroundCodec;
    PCODEC m_pCenterLfeCodec;
    PCODEC m_pModemCodec;
} SUPER_CODEC;

class CSuperCodec : public Icodec, public ISuperCodec, public CUnknown, private SUPER_CODEC {
public:
    explicit CSuperCodec(PUNKNOWN outer) : CUnknown(outer), SUPER_CODEC{} {}
    ~CSuperCodec() override;
    DECLARE_STD_UNKNOWN()

    NTSTATUS SetSlotConfig(ULONG) override { return STATUS_NOT_IMPLEMENTED; }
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

    NTSTATUS GetCodecList(PCODEC** pppCodecs, PLONG plNumCodecs) override;

private:
    NTSTATUS BuildSuperCodecDescription();
    ULONG GetCommonFeature(ULONG ulFeature);
    NTSTATUS CompareCodecRegister(ULONG ulRegister, USHORT wMask, PUSHORT pValue);
    NTSTATUS CreateCodecForVendor(ULONG ulCodecOffset, PCODEC* ppCodec);
    NTSTATUS CreateVendorObject(USHORT wId1, USHORT wId2, ULONG ulCodecOffset, PUNKNOWN* ppUnknown);
    // Combines a register of the primary with the same register of every further audio codec.
    NTSTATUS CombineRegister(ULONG ulRegister, BOOL bShadowed, USHORT wOrMask, PUSHORT pValue);
    NTSTATUS WriteAllAudio(ULONG ulRegister, USHORT wValue, ULONG ulStart);
    static bool IsAudio(PCODEC pCodec);
    BOOL Has(FEATURE f) const { return m_CodecDescription.Feature[f] != 0; }
};

NTSTATUS CreateSuperCodec(PUNKNOWN* ppUnknown);
