// The private interfaces between ambrel's objects: the controller, the codecs and the topology, with
// the codec features and description they share. The identifiers never leave the driver.
#pragma once

#include "portcls/portcls.h"

// These values are compared with IsEqualGUID when one object asks another for an interface:
// CMiniportTopology answers IID_TopologyZEB, and its Init asks the adapter for IID_Icodec. Each
// must stay distinct.
inline constexpr IID IID_IController = {0x154E0146, 0x05CF, 0x49BC, {0x94, 0xA2, 0xC7, 0x55, 0xFB, 0x53, 0x71, 0x12}};
inline constexpr IID IID_Icodec = {0xD2CAC4A9, 0x4DE2, 0x4BF8, {0xAA, 0x0D, 0x8A, 0xC4, 0xF1, 0x54, 0x4B, 0x43}};
inline constexpr IID IID_ISuperCodec = {0x02001C32, 0x9BD5, 0x4334, {0x9F, 0xCF, 0xF7, 0xD4, 0x9F, 0x48, 0x4B, 0xF6}};
inline constexpr IID IID_IIce = {0xBA4DFBE6, 0x1353, 0x442E, {0x8E, 0xDA, 0x6C, 0x27, 0x04, 0x98, 0xF4, 0xCE}};
inline constexpr IID IID_TopologyZEB = {0x58D04842, 0x3669, 0x4D91, {0xAB, 0x10, 0x98, 0x9B, 0x93, 0xE8, 0xA5, 0x25}};
inline constexpr IID IID_IZebDmaChannel = {0x5C287086, 0x47B7, 0x4CFB, {0xBE, 0xAB, 0x0C, 0x59, 0xE8, 0x2E, 0xA3, 0x7C}};

// A new object of the driver's own, handed out as `InterfacePointer` with one reference taken.
template <class Object, class InterfacePointer>
NTSTATUS CreateObject(PUNKNOWN* ppUnknown) {
    // The null argument means there is no outer unknown, so the object is not aggregated.
    auto* pObject = new (NonPagedPool, MakePoolTag("PcCr")) Object(nullptr);
    // On failure ppUnknown is left untouched, so callers go by the status. On success the cast
    // through InterfacePointer picks one IUnknown base; an object with several interfaces would
    // otherwise make the conversion ambiguous.
    if (!pObject) return STATUS_INSUFFICIENT_RESOURCES;
    *ppUnknown = static_cast<InterfacePointer>(pObject);
    (*ppUnknown)->AddRef();
    return STATUS_SUCCESS;
}

// The values index CODEC_DESCRIPTION::Feature and FeatureNames, so a new feature goes before
// FEATURE_INVALID and needs its name at the same position.
typedef enum {
    FEATURE_VARIABLE_SAMPLE_RATE = 0,
    FEATURE_TONE,
    FEATURE_STEREO_ENHANCE,
    FEATURE_STEREO_ENHANCE_BYPASS,
    FEATURE_LOUDNESS,
    FEATURE_WIDENESS,
    FEATURE_MASTER_MSB,
    FEATURE_BASS_LSB,
    FEATURE_TREBLE_LSB,
    FEATURE_VARIABLE_CENTER,
    FEATURE_VARIABLE_DEPTH,
    FEATURE_TRUE_LINE_LEVEL_OUT,
    FEATURE_HEADPHONE,
    FEATURE_MONOOUT,
    FEATURE_PC_BEEP,
    FEATURE_PHONE,
    FEATURE_MIC1,
    FEATURE_MIC2,
    FEATURE_LINE_IN,
    FEATURE_CD,
    FEATURE_VIDEO,
    FEATURE_AUX,
    FEATURE_RECORD_GAIN_MIC,
    FEATURE_SPDIF,
    FEATURE_DEST_MIC_IN,
    FEATURE_HEADPHONE_MSB,
    FEATURE_MONOOUT_MSB,
    FEATURE_SURROUND,
    FEATURE_CENTER_LFE,
    FEATURE_SOFTWARE_SRC,
    // Equals 30, the number of features, and so sizes the arrays. It is also one past their last
    // index and serves as "no feature needed" in the topology's pin table.
    FEATURE_INVALID
} FEATURE;

// The name of each feature, which is also its value name under the "Disable" subkey.
extern const WCHAR* const FeatureNames[FEATURE_INVALID];

#define CODEC_TYPE_AUDIO 1
#define CODEC_TYPE_AMC 2
#define CODEC_TYPE_MODEM 3
#define CODEC_TYPE_UNKNOWN 4

// What a codec object reports about itself. The topology keeps the pointer from
// GetCodecDescription and does not free it.
typedef struct {
    ULONG CodecType;
    BOOL Feature[FEATURE_INVALID];
    ULONG Technique3D;
} CODEC_DESCRIPTION, *PCODEC_DESCRIPTION;

class TopologyZEB;

// Access to the bus master registers, the codec registers behind them and the driver's registry
// subkeys, plus the place where the topology registers itself.
class IController : public IUnknown {
public:
    virtual NTSTATUS Init(PRESOURCELIST pResourceList, PDEVICE_OBJECT pFDO) = 0;
    // The pointer type alone selects the access width. The write overloads work the same way, so a
    // bare literal such as 0 is ambiguous there and needs a cast to ULONG, USHORT or UCHAR.
    virtual NTSTATUS ReadBMCtrl(ULONG ulOffset, PULONG pulValue) = 0;
    virtual NTSTATUS ReadBMCtrl(ULONG ulOffset, PUSHORT pwValue) = 0;
    virtual NTSTATUS ReadBMCtrl(ULONG ulOffset, PUCHAR pbValue) = 0;
    virtual NTSTATUS ReadBMCodec(ULONG ulRegister, PUSHORT pValue) = 0;
    // pSize goes in as the buffer size and is compared with the expected size afterwards, so set
    // it again before each call.
    virtual NTSTATUS ReadDriverSubKey(PCWSTR pKeyName, PCWSTR pValueKeyName, PULONG pSize, PVOID pValue) = 0;
    virtual NTSTATUS WriteDriverSubKey(PCWSTR pKeyName, PCWSTR pValueKeyName, ULONG ulType, ULONG ulSize,
                                       PVOID pBuffer) = 0;
    virtual NTSTATUS WriteBMCtrl(ULONG ulOffset, ULONG ulValue) = 0;
    virtual NTSTATUS WriteBMCtrl(ULONG ulOffset, USHORT wValue) = 0;
    virtual NTSTATUS WriteBMCtrl(ULONG ulOffset, UCHAR bValue) = 0;
    virtual NTSTATUS WriteBMCodec(ULONG ulRegister, USHORT wValue) = 0;
    virtual NTSTATUS GetMiniPortTopology(TopologyZEB** ppTopology) = 0;
    // The controller holds this pointer without a reference. The topology's destructor passes
    // nullptr to withdraw it.
    virtual NTSTATUS SetMiniPortTopology(TopologyZEB* pTopology) = 0;
    virtual NTSTATUS ResetAcLink(ULONG ulReadyBit) = 0;
    virtual BOOL IsFeatureEnabled(FEATURE Feature) = 0;
    virtual NTSTATUS CheckCodecReady() = 0;

protected:
    // Protected and not virtual: deleting through the interface does not compile, which leaves
    // Release as the way to end an object.
    ~IController() = default;
};
typedef IController* PCONTROLLER;

class Icodec : public IUnknown {
public:
    virtual NTSTATUS SetSlotConfig(ULONG ulSlotConfig) = 0;
    virtual NTSTATUS Init(PCONTROLLER pController, ULONG ulCodecOffset) = 0;
    virtual PCODEC_DESCRIPTION GetCodecDescription() = 0;
    virtual NTSTATUS ReadCodec(ULONG ulRegister, BOOL bShadowed, PUSHORT pValue) = 0;
    virtual NTSTATUS ReadCodecShadowed(ULONG ulRegister, PUSHORT pValue) = 0;
    virtual NTSTATUS WriteCodec(ULONG ulRegister, USHORT wValue) = 0;
    virtual NTSTATUS PowerChangeState(DEVICE_POWER_STATE NewState) = 0;
    // The topology's Init judges this call by whether the pointer came back non-null, not by the
    // status.
    virtual NTSTATUS GetController(PCONTROLLER* ppController) = 0;
    virtual BOOL IsDacRateSupported(ULONG ulRate) = 0;
    virtual BOOL IsAdcRateSupported(ULONG ulRate) = 0;
    virtual NTSTATUS EnableSpdif(BOOL bOn) = 0;
    virtual NTSTATUS IsSpdifEnabled(PBOOL Enable) = 0;
    virtual NTSTATUS WriteSpdifControl(USHORT wValue) = 0;

protected:
    ~Icodec() = default;
};
typedef Icodec* PCODEC;

// The mixer's pins, by the topology miniport's own numbers.
enum {
    // The order matters: the values index PinTemplates, OSPin and the feature table in PinPresent,
    // and CreateFilterDescription maps whole runs of them, such as 0 to 10 for the sources up to
    // wave out.
    MIXERPIN_PCBEEP_SOURCE, MIXERPIN_PHONE_SOURCE, MIXERPIN_MIC_SOURCE, MIXERPIN_LINEIN_SOURCE, MIXERPIN_CD_SOURCE,
    MIXERPIN_VIDEO_SOURCE, MIXERPIN_AUX_SOURCE, MIXERPIN_3D_SOURCE, MIXERPIN_MONOMIX_SOURCE,
    MIXERPIN_STEREOMIX_SOURCE, MIXERPIN_WAVEOUT_SOURCE, MIXERPIN_HEADPHONE_SOURCE, MIXERPIN_LFE_SOURCE,
    MIXERPIN_CENTER_SOURCE, MIXERPIN_SURROUND_RIGHT_SOURCE, MIXERPIN_SURROUND_LEFT_SOURCE,
    MIXERPIN_FRONT_RIGHT_SOURCE, MIXERPIN_FRONT_LEFT_SOURCE, MIXERPIN_MASTEROUT_DEST, MIXERPIN_WAVEIN_DEST,
    MIXERPIN_SPEAKERS_DEST, MIXERPIN_MONOOUT_DEST, MIXERPIN_MICIN_DEST, MIXERPIN_INVALID
};

// The topology miniport as start-up sees it: the operating system's pin number of a mixer pin.
class TopologyZEB : public IUnknown {
public:
    // Gives MIXERPIN_INVALID for a pin that the current filter does not have, so callers must test
    // for it.
    virtual ULONG GetOSPin(ULONG ulMixerPin) = 0;

protected:
    ~TopologyZEB() = default;
};
