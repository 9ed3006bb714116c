// The topology miniport: the AC'97 mixer described as one filter built from the codec's features,
// the maps between its own pin and node numbers and the filter's, and the mixer controls behind the
// node properties.
#pragma once

#include "ambrel/driver/interfaces.h"

// Declares the topology miniport class and the three number spaces it is built on. The node
// numbers below are the driver's own and index the cached values and enabled flags, which
// InitControls fills from the codec. A control number picks a register field in ControlFields, and
// a bound number picks a scale in ControlBounds; a volume node's value is the field's step count
// converted through that scale. The codec description's feature flags steer which controls are
// initialised, so the codec and its description must be set before the control layer is used.
enum {
    NODE_PCBEEP_VOLUME, NODE_PCBEEP_MUTE, NODE_PHONE_VOLUME, NODE_PHONE_MUTE, NODE_MIC_BOOST, NODE_MIC_SELECT,
    NODE_MIC_VOLUME, NODE_MIC_MUTE, NODE_LINEIN_VOLUME, NODE_LINEIN_MUTE, NODE_CD_VOLUME, NODE_CD_MUTE,
    NODE_VIDEO_VOLUME, NODE_VIDEO_MUTE, NODE_AUX_VOLUME, NODE_AUX_MUTE, NODE_FRONT_LEFT_VOLUME,
    NODE_FRONT_RIGHT_VOLUME, NODE_FRONT_MUTE, NODE_SURROUND_LEFT_VOLUME, NODE_SURROUND_RIGHT_VOLUME,
    NODE_SURROUND_MUTE, NODE_CENTER_VOLUME, NODE_CENTER_MUTE, NODE_LFE_VOLUME, NODE_LFE_MUTE, NODE_SPEAKERS_MIX,
    NODE_MASTER_VOLUME, NODE_MASTER_MUTE, NODE_HEADPHONE_VOLUME, NODE_HEADPHONE_MUTE, NODE_MAIN_MIX,
    NODE_MIC_RECORD_VOLUME, NODE_CD_RECORD_VOLUME, NODE_VIDEO_RECORD_VOLUME, NODE_AUX_RECORD_VOLUME,
    NODE_LINEIN_RECORD_VOLUME, NODE_STEREOMIX_RECORD_VOLUME, NODE_MONOMIX_RECORD_VOLUME, NODE_PHONE_RECORD_VOLUME,
    NODE_WAVEIN_SELECT, NODE_MONOOUT_MIX_VOLUME, NODE_MONOOUT_MIC_VOLUME, NODE_MONOOUT_SELECT, NODE_MICIN_VOLUME,
    NODE_MICIN_MUTE, NODE_3D_DEPTH, NODE_3D_ENABLE, NODE_3D_BYPASS, NODE_SPDIF_ENABLE, NODE_TREBLE, NODE_BASS,
    NODE_INVALID
};

#define HEADPHONE_MODE_TIED 0
#define HEADPHONE_MODE_SCALED 1
#define HEADPHONE_MODE_INDEPENDENT 2
// Control initialisation knows just two paths: the multichannel mode has its own, while the
// chained mode shares the one named after SndVol32.
#define MASTER_VOLUME_MODE_SNDVOL32 0
#define MASTER_VOLUME_MODE_CHAINED 1
#define MASTER_VOLUME_MODE_MULTICHANNEL 2

// Row numbers of ControlBounds, so the order here must match that table. The suffix 6 or 5 gives
// the width of the volume field: 63 or 31 steps of 1.5 dB below full volume.
enum {
    LCB_PCBEEP, LCB_PHONE, LCB_MIC, LCB_LINEIN, LCB_CD, LCB_VIDEO, LCB_AUX, LCB_MASTER6, LCB_MASTER5,
    LCB_HEADPHONE6, LCB_HEADPHONE5, LCB_MONOOUT6, LCB_MONOOUT5, LCB_RECORDGAIN, LCB_3D, LCB_SWITCH1, LCB_SWITCH2,
    LCB_TONE_LSB, LCB_TONE_NOLSB, LCB_INVALID
};

// Volume and tone rows hold decibels times 65536, so 0x18000 is 1.5 dB. The 3D and switch rows
// hold plain numbers.
typedef struct {
    LONG Maximum;
    LONG Minimum;
    LONG Step;
} CONTROL_BOUND;
extern const CONTROL_BOUND ControlBounds[LCB_INVALID];

// Describes a run of Width bits starting at bit Shift of a 16-bit register, so Shift + Width never
// exceeds 16.
typedef struct {
    UCHAR Register;  // AC'97 offset
    UCHAR Width;
    UCHAR Shift;
} CONTROL_FIELD;
#define CONTROL_COUNT 113
// One past the last valid row. It stands for "no such control", as for the second channel of a
// mono volume, and must not be used to index the table.
#define CONTROL_INVALID CONTROL_COUNT
extern const CONTROL_FIELD ControlFields[CONTROL_COUNT];

#define MAX_NODE_CHANNELS 6
#define MAX_CONNECTIONS 128

class CMiniportTopology : public IMiniportTopology, public TopologyZEB, public CUnknown {
public:
    // The standard constructor starts with a reference count of zero, so the creator has to take
    // the first reference.
    DEFINE_STD_CONSTRUCTOR(CMiniportTopology)
    ~CMiniportTopology() override;
    // QueryInterface, AddRef and Release go to the outer unknown, which allows aggregation; the
    // class answers for its own interfaces in NonDelegatingQueryInterface.
    DECLARE_STD_UNKNOWN()

    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* ppDescriptor) override;
    // With this status the port driver falls back on its own default intersection handler.
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override {
        return STATUS_NOT_IMPLEMENTED;
    }
    NTSTATUS Init(PUNKNOWN pUnknownAdapter, PRESOURCELIST pResourceList, PPORTTOPOLOGY pPort) override;

    ULONG GetOSPin(ULONG ulMixerPin) override;
    ULONG GetHWNode(ULONG ulFilterNode);
    ULONG GetOSNode(ULONG ulNode);
    ULONG GetRecSelect(ULONG ulPin);
    ULONG GetRecSelectPin(ULONG ulCode);

    // The control layer.
    LONG StepsToValue(ULONG ulBound, LONG lSteps);
    ULONG ValueToSteps(ULONG ulBound, PLONG plValue);
    NTSTATUS ReadControl(ULONG ulControl, PULONG pulValue);
    NTSTATUS WriteControl(ULONG ulControl, ULONG ulValue);
    NTSTATUS InitControls();
    NTSTATUS SetMasterVol6ch(ULONG ulNode, LONG lChannel, LONG lValue);
    NTSTATUS SetMasterVolumesSndVol32(ULONG ulNode, LONG lChannel, LONG lValue);
    NTSTATUS SetMasterMutesSixChannel(LONG lChannel, BOOL bMute);
    NTSTATUS SetMasterMutesSndVol32(ULONG ulNode, BOOL bMute);
    NTSTATUS UpdateHeadphoneVolume(LONG lChannel);
    NTSTATUS UpdateMonoOutVolume();
    NTSTATUS Set3dEnable(ULONG ulValue);
    NTSTATUS Set3dBypass(ULONG ulValue);
    NTSTATUS Set3dDepth(ULONG ulValue);
    NTSTATUS SetTone(ULONG ulNode, LONG lValue);
    NTSTATUS SetSpdifSwitch(BOOL bOn);
    NTSTATUS UpdateSpdif();
    NTSTATUS UpdateRecordMute();
    BOOL CodecFeature(FEATURE f) const { return Has(f); }
    PCODEC Codec() const { return m_pCodec; }

    ULONG m_HeadphoneMode = 0;
    ULONG m_MasterVolumeMode = 0;
    // Set while the master volume is initialised: 2, 4 or 6, depending on the codec's speaker
    // features.
    ULONG m_ulMasterChannels = 0;
    // The unit depends on the node: 1/65536 dB for volumes and tone, 0 or 1 for mutes and
    // switches, and the raw codec code for the record select. Mono nodes use channel 0 alone.
    LONG m_NodeValue[NODE_INVALID][MAX_NODE_CHANNELS] = {};
    // InitControls clears these flags first, then sets the flag of each node it takes into use.
    BOOL m_bNodeEnabled[NODE_INVALID] = {};
    BOOL m_bSpdifOn = FALSE;

private:
    NTSTATUS CreateFilterDescription();
    bool PinPresent(ULONG ulPin) const;
    bool NodePresent(ULONG ulNode) const;
    void MapPin(ULONG ulPin);
    void MapNode(ULONG ulNode);
    void BuildConnections();
    void Connect(ULONG ulFromNode, ULONG ulFromPin, ULONG ulToNode, ULONG ulToPin);
    void ConnectPinToNode(ULONG ulMixerPin, ULONG ulNode, ULONG ulInput);
    void ConnectNodes(ULONG ulFrom, ULONG ulTo, ULONG ulInput);
    void ConnectNodeToPin(ULONG ulNode, ULONG ulMixerPin);
    void DumpMaps();
    // Reads through m_pCodecDescription without a check. The pointer starts as null, so no feature
    // may be asked for before it is set.
    BOOL Has(FEATURE f) const { return m_pCodecDescription->Feature[f] != 0; }
    // False in chained mode too, although that mode is initialised by the SndVol32 routines.
    bool SndVol32() const { return m_MasterVolumeMode == MASTER_VOLUME_MODE_SNDVOL32; }
    ULONG MasterBound() const { return Has(FEATURE_MASTER_MSB) ? LCB_MASTER6 : LCB_MASTER5; }
    // The highest step count of the bound MasterBound picks: 94.5 dB / 1.5 dB = 63, or 46.5 dB /
    // 1.5 dB = 31. The two functions must change together.
    LONG MasterMax() const { return Has(FEATURE_MASTER_MSB) ? 63 : 31; }
    // Speaker channels behind the master: 2, 4 with surround, 6 with center and LFE as well.
    ULONG SpeakerChannels() const;
    NTSTATUS ReadFieldRegister(ULONG ulControl, PUSHORT pwReg);
    NTSTATUS InitVolumeControl(ULONG ulControl0, ULONG ulControl1, ULONG ulBound, ULONG ulNode);
    NTSTATUS InitMuteControl(ULONG ulControl, ULONG ulNode);
    NTSTATUS InitValue(ULONG ulControl, ULONG ulBound, ULONG ulNode, ULONG ulChannel, const char* pMessage);
    NTSTATUS InitBit(ULONG ulControl, ULONG ulNode, ULONG ulChannel, const char* pMessage);
    NTSTATUS InitMasterVol6ch();
    NTSTATUS InitMasterMutesSixChannel();
    NTSTATUS InitMasterVolumesSndVol32();
    NTSTATUS InitMasterMutesSndVol32();
    LONG ReadMasterVolumeDefault(PNTSTATUS pStatus);
    NTSTATUS WriteMute(ULONG ulControl, BOOL bMute, const char* pMessage);

    PPORTTOPOLOGY m_pPort = nullptr;
    PCODEC m_pCodec = nullptr;
    PCODEC_DESCRIPTION m_pCodecDescription = nullptr;
    PCFILTER_DESCRIPTOR m_FilterDescriptor = {};
    PPCPIN_DESCRIPTOR m_pPinDescriptors = nullptr;
    PPCNODE_DESCRIPTOR m_pNodeDescriptors = nullptr;
    PPCCONNECTION_DESCRIPTOR m_pConnections = nullptr;
    ULONG OSPin[MIXERPIN_INVALID] = {};
    ULONG HWPin[MIXERPIN_INVALID] = {};
    // Zero is a real node number, NODE_PCBEEP_VOLUME, so an entry still zero cannot be told from a
    // mapping to that node until the maps are filled.
    ULONG HWNode[NODE_INVALID] = {};
    ULONG OSNode[NODE_INVALID] = {};
    LONG m_RecSelect[9] = {};
    ULONG m_ulNodeCount = 0;
    ULONG m_ulPinCount = 0;
    ULONG m_ulConnectionCount = 0;
    PCONTROLLER m_pRegisteredWith = nullptr;
};

NTSTATUS CreateMiniportTopology(PUNKNOWN* ppUnknown);

// Automation tables of the mixer nodes (the node properties).
extern const PCAUTOMATION_TABLE AutomationVolume;
extern const PCAUTOMATION_TABLE AutomationMute;
extern const PCAUTOMATION_TABLE AutomationMux;
extern const PCAUTOMATION_TABLE AutomationMicAgc;
extern const PCAUTOMATION_TABLE AutomationSum;
extern const PCAUTOMATION_TABLE Automation3dStereoEnhance;
extern const PCAUTOMATION_TABLE Automation3dBypass;
extern const PCAUTOMATION_TABLE Automation3dDepth;
extern const PCAUTOMATION_TABLE AutomationSpdifOut;
extern const PCAUTOMATION_TABLE AutomationTone;
// The filter's own table: the private property set.
extern const PCAUTOMATION_TABLE AutomationPrivate;
