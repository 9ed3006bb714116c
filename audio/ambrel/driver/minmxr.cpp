// The topology miniport: creation, Init, the filter built from the codec's features and the two
// registry modes, the pin, node and record-select maps, and teardown.
#include "ambrel/driver/minmxr.h"

#include "ambrel/driver/debug.h"

static const char STR_MODULENAME[] = "ZEB minmxr: ";
static const char STR_FILENAME[] = "minmxr";

namespace {

// Memory must be freed with the tag it was allocated with. Pin and node descriptors share the
// first tag, and the connection array uses the second.
const ULONG kDescriptorTag = MakePoolTag("zbfd");
const ULONG kConnectionTag = MakePoolTag("zabc");
#define DBG_TOPOLOGY 0x800

// The driver's own pin-category and node-name identifiers.
#define OWN_GUID(name, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    inline constexpr GUID name = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}
// The descriptor tables store the addresses of these constants, so they need static storage. The
// speaker names do double duty: NameFrontLeft, for instance, is the category and name of a pin and
// also the name of a volume node.
OWN_GUID(Name3dSource, 0x0A8C1AB4, 0x42B0, 0x11D2, 0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
OWN_GUID(NameLfe, 0x87FF6A6A, 0x305E, 0x4A7D, 0xB3, 0x68, 0x17, 0xAF, 0x94, 0x9F, 0xCB, 0xC1);
OWN_GUID(NameCenter, 0x62C4C998, 0x327A, 0x444D, 0xBE, 0x8B, 0xFB, 0x1A, 0x44, 0xA2, 0x5F, 0xFC);
OWN_GUID(NameSurroundRight, 0xB1ED00F7, 0xB0A0, 0x4097, 0x9D, 0x10, 0x44, 0x47, 0x24, 0x2E, 0x27, 0x4F);
OWN_GUID(NameSurroundLeft, 0xD3AD4298, 0x85A1, 0x49C1, 0x88, 0x21, 0x9D, 0x10, 0xB6, 0x44, 0xFD, 0x77);
OWN_GUID(NameFrontRight, 0x0026F997, 0x0ED1, 0x449C, 0xB0, 0x21, 0x22, 0x09, 0x10, 0xCA, 0xB1, 0xCB);
OWN_GUID(NameFrontLeft, 0x4B5D7177, 0x271F, 0x4EAA, 0xAF, 0x18, 0x33, 0xC5, 0xE1, 0x1E, 0xF3, 0x19);
OWN_GUID(NameSpeakers, 0x887BD5B1, 0x436D, 0x4735, 0x94, 0xF3, 0x5A, 0xE1, 0xD1, 0x3E, 0x23, 0xCF);
OWN_GUID(NamePhoneVolume, 0x0A8C1A87, 0x42B0, 0x11D2, 0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
OWN_GUID(NamePhoneMute, 0x0A8C1A88, 0x42B0, 0x11D2, 0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
OWN_GUID(NameFrontMute, 0xC680C4BA, 0xBB12, 0x4EF3, 0x9F, 0x3A, 0xE1, 0xBF, 0xF1, 0x2C, 0xFE, 0xBC);
OWN_GUID(NameSurroundMute, 0xBB7E5A38, 0x423D, 0x41F4, 0xB5, 0xD4, 0x95, 0xA8, 0xA4, 0xDC, 0x1E, 0xBC);
OWN_GUID(NameCenterMute, 0x8FF78D31, 0xFCC9, 0x44B5, 0x8B, 0x06, 0x95, 0xB9, 0x66, 0x28, 0x90, 0x67);
OWN_GUID(NameLfeMute, 0x1860F14F, 0x3552, 0x423F, 0x94, 0xE4, 0x4F, 0x3B, 0xF5, 0xD8, 0x29, 0x8C);
OWN_GUID(NameSum, 0x0A8C1A9B, 0x42B0, 0x11D2, 0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
OWN_GUID(NameHeadphoneVolume, 0x0A8C1AA5, 0x42B0, 0x11D2, 0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
OWN_GUID(NameHeadphoneMute, 0x0A8C1AA6, 0x42B0, 0x11D2, 0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
OWN_GUID(NameWaveInSelect, 0x0A8C1ABA, 0x42B0, 0x11D2, 0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
OWN_GUID(NameMonoOutSelect, 0x0A8C1AA9, 0x42B0, 0x11D2, 0x95, 0xD2, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3);
OWN_GUID(Name3dBypass, 0xEA1145A4, 0x228B, 0x4990, 0x9F, 0x97, 0xC0, 0xAF, 0xA9, 0x18, 0xAD, 0x78);
OWN_GUID(NameSpdif, 0xEBD38F38, 0xCF24, 0x49FF, 0xA9, 0xD1, 0x15, 0x10, 0xC6, 0x54, 0x0F, 0x11);
#undef OWN_GUID

// The pins stand for analog connections and not for streams, so one range with the analog subtype
// and no specifier serves them all.
const KSDATARANGE AnalogRange = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                                 KSDATAFORMAT_SPECIFIER_NONE};
// A pin descriptor takes an array of pointers to ranges, and its type is not const, hence the
// cast. The range itself must not be written to.
const PKSDATARANGE AnalogRanges[1] = {const_cast<PKSDATARANGE>(&AnalogRange)};

// Builds a descriptor for a pin that nobody can open: the instance counts are zero and the
// communication type is NONE. Only direction, category and name differ between pins.
constexpr PCPIN_DESCRIPTOR Pin(KSPIN_DATAFLOW flow, const GUID* category, const GUID* name) {
    return {0, 0, 0, nullptr, {0, nullptr, 0, nullptr, 1, AnalogRanges, flow, KSPIN_COMMUNICATION_NONE, category, name, 0}};
}
constexpr auto kIn = KSPIN_DATAFLOW_IN, kOut = KSPIN_DATAFLOW_OUT;

// Indexed by mixer pin number, so the row order must match the MIXERPIN enumeration. Row 10, for
// example, is MIXERPIN_WAVEOUT_SOURCE. CreateFilterDescription copies only the rows of pins that
// were mapped.
const PCPIN_DESCRIPTOR PinTemplates[MIXERPIN_INVALID] = {
    Pin(kIn, &KSNODETYPE_SPEAKER, &KSAUDFNAME_PC_SPEAKER),
    Pin(kIn, &KSNODETYPE_PHONE_LINE, &KSNODETYPE_PHONE_LINE),
    Pin(kIn, &KSNODETYPE_MICROPHONE, &KSNODETYPE_MICROPHONE),
    Pin(kIn, &KSNODETYPE_LINE_CONNECTOR, &KSAUDFNAME_LINE_IN),
    Pin(kIn, &KSNODETYPE_CD_PLAYER, &KSAUDFNAME_CD_AUDIO),
    Pin(kIn, &KSNODETYPE_ANALOG_CONNECTOR, &KSAUDFNAME_VIDEO),
    Pin(kIn, &KSNODETYPE_ANALOG_CONNECTOR, &KSAUDFNAME_AUX),
    Pin(kIn, &KSNODETYPE_ANALOG_CONNECTOR, &Name3dSource),
    Pin(kIn, &KSNODETYPE_ANALOG_CONNECTOR, &KSAUDFNAME_MONO_MIX),
    Pin(kIn, &KSNODETYPE_ANALOG_CONNECTOR, &KSAUDFNAME_STEREO_MIX),
    Pin(kIn, &KSCATEGORY_AUDIO, &KSNODETYPE_LEGACY_AUDIO_CONNECTOR),
    Pin(kIn, &KSNODETYPE_HEADPHONES, &KSNODETYPE_HEADPHONES),
    Pin(kIn, &NameLfe, &NameLfe),
    Pin(kIn, &NameCenter, &NameCenter),
    Pin(kIn, &NameSurroundRight, &NameSurroundRight),
    Pin(kIn, &NameSurroundLeft, &NameSurroundLeft),
    Pin(kIn, &NameFrontRight, &NameFrontRight),
    Pin(kIn, &NameFrontLeft, &NameFrontLeft),
    Pin(kOut, &KSNODETYPE_SPEAKER, &KSAUDFNAME_MASTER_VOLUME),
    Pin(kOut, &KSCATEGORY_AUDIO, nullptr),
    Pin(kOut, &NameSpeakers, &NameSpeakers),
    Pin(kOut, &KSAUDFNAME_MONO_OUT, &KSAUDFNAME_MONO_OUT),
    Pin(kOut, &KSCATEGORY_AUDIO, &KSNODETYPE_MICROPHONE),
};

// Nodes of one kind share one automation table, so a handler can't tell from the table which
// control is meant. The request's filter node number has to be turned back into a driver node
// number, which is what GetHWNode does.
constexpr const PCAUTOMATION_TABLE* VOL = &AutomationVolume;
constexpr const PCAUTOMATION_TABLE* MUTE = &AutomationMute;
constexpr const PCAUTOMATION_TABLE* AGC = &AutomationMicAgc;
constexpr const PCAUTOMATION_TABLE* SUM = &AutomationSum;
constexpr const PCAUTOMATION_TABLE* MUX = &AutomationMux;
constexpr const PCAUTOMATION_TABLE* TONE = &AutomationTone;

// Indexed by the driver's node number, so a row must sit at the position of its NODE_ value; a row
// out of place gives the control another control's name and handler. Simple switches such as
// microphone boost, 3D bypass and S/PDIF use the AGC node type, while 3D enable uses the mute
// type.
const PCNODE_DESCRIPTOR NodeTemplates[NODE_INVALID] = {
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_PC_SPEAKER_VOLUME},
    {0, MUTE, &KSNODETYPE_MUTE, &KSAUDFNAME_PC_SPEAKER_MUTE},
    {0, VOL, &KSNODETYPE_VOLUME, &NamePhoneVolume},
    {0, MUTE, &KSNODETYPE_MUTE, &NamePhoneMute},
    {0, AGC, &KSNODETYPE_AGC, &KSAUDFNAME_MICROPHONE_BOOST},
    {0, AGC, &KSNODETYPE_AGC, &KSAUDFNAME_ALTERNATE_MICROPHONE},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_MIC_VOLUME},
    {0, MUTE, &KSNODETYPE_MUTE, &KSAUDFNAME_MIC_MUTE},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_LINE_VOLUME},
    {0, MUTE, &KSNODETYPE_MUTE, &KSAUDFNAME_LINE_MUTE},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_CD_VOLUME},
    {0, MUTE, &KSNODETYPE_MUTE, &KSAUDFNAME_CD_MUTE},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_VIDEO_VOLUME},
    {0, MUTE, &KSNODETYPE_MUTE, &KSAUDFNAME_VIDEO_MUTE},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_AUX_VOLUME},
    {0, MUTE, &KSNODETYPE_MUTE, &KSAUDFNAME_AUX_MUTE},
    {0, VOL, &KSNODETYPE_VOLUME, &NameFrontLeft},
    {0, VOL, &KSNODETYPE_VOLUME, &NameFrontRight},
    {0, MUTE, &KSNODETYPE_MUTE, &NameFrontMute},
    {0, VOL, &KSNODETYPE_VOLUME, &NameSurroundLeft},
    {0, VOL, &KSNODETYPE_VOLUME, &NameSurroundRight},
    {0, MUTE, &KSNODETYPE_MUTE, &NameSurroundMute},
    {0, VOL, &KSNODETYPE_VOLUME, &NameCenter},
    {0, MUTE, &KSNODETYPE_MUTE, &NameCenterMute},
    {0, VOL, &KSNODETYPE_VOLUME, &NameLfe},
    {0, MUTE, &KSNODETYPE_MUTE, &NameLfeMute},
    {0, SUM, &KSNODETYPE_SUM, &NameSum},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_MASTER_VOLUME},
    {0, MUTE, &KSNODETYPE_MUTE, &KSAUDFNAME_MASTER_MUTE},
    {0, VOL, &KSNODETYPE_VOLUME, &NameHeadphoneVolume},
    {0, MUTE, &KSNODETYPE_MUTE, &NameHeadphoneMute},
    {0, SUM, &KSNODETYPE_SUM, &NameSum},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_MIC_VOLUME},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_CD_VOLUME},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_VIDEO_VOLUME},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_AUX_VOLUME},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_LINE_VOLUME},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_STEREO_MIX_VOLUME},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_MONO_MIX_VOLUME},
    {0, VOL, &KSNODETYPE_VOLUME, &NamePhoneVolume},
    {0, MUX, &KSNODETYPE_MUX, &NameWaveInSelect},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_MONO_MIX_VOLUME},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_MIC_VOLUME},
    {0, MUX, &KSNODETYPE_MUX, &NameMonoOutSelect},
    {0, VOL, &KSNODETYPE_VOLUME, &KSAUDFNAME_MIC_VOLUME},
    {0, MUTE, &KSNODETYPE_MUTE, &KSAUDFNAME_MIC_MUTE},
    {0, &Automation3dDepth, &KSNODETYPE_VOLUME, &KSAUDFNAME_3D_DEPTH},
    {0, &Automation3dStereoEnhance, &KSNODETYPE_MUTE, &KSAUDFNAME_3D_STEREO},
    {0, &Automation3dBypass, &KSNODETYPE_AGC, &Name3dBypass},
    {0, &AutomationSpdifOut, &KSNODETYPE_AGC, &NameSpdif},
    {0, TONE, &KSNODETYPE_TONE, &KSAUDFNAME_TREBLE},
    {0, TONE, &KSNODETYPE_TONE, &KSAUDFNAME_BASS},
};

}  // namespace

// The new object has no codec, maps or filter yet; those come from Init.
NTSTATUS CreateMiniportTopology(PUNKNOWN* ppUnknown) {
    PAGED_CODE();
    return CreateObject<CMiniportTopology, PMINIPORTTOPOLOGY>(ppUnknown);
}

// The object has more than one interface base, at different addresses, so each branch casts to the
// exact interface before storing it as a void pointer. IUnknown gets the same pointer as
// IMiniportTopology, which keeps the object's identity the same for every query.
NTSTATUS CMiniportTopology::NonDelegatingQueryInterface(REFIID riid, PVOID* ppObject) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) ||
        IsEqualGUID(riid, IID_IMiniportTopology)) {
        *ppObject = static_cast<PMINIPORTTOPOLOGY>(this);
    } else if (IsEqualGUID(riid, IID_TopologyZEB)) {
        *ppObject = static_cast<TopologyZEB*>(this);
    } else {
        *ppObject = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    // This reference belongs to the caller, who must release it.
    AddRef();
    return STATUS_SUCCESS;
}

// Also runs for an object whose Init stopped halfway, so each pointer is tested before use. This
// is what lets the error paths of Init and CreateFilterDescription return without cleaning up
// themselves.
CMiniportTopology::~CMiniportTopology() {
    PAGED_CODE();
    DOUT(DBG_INIT, ("Cleaning up mixer miniport."));
    // The controller keeps the registration without a reference; it must not outlive the object.
    if (m_pRegisteredWith) {
        // The registration is cleared only if it still names this object; a newer topology may
        // have taken its place. The step comes before the codec is released because
        // m_pRegisteredWith was obtained through the codec and Init took no reference of its own.
        TopologyZEB* pRegistered = nullptr;
        m_pRegisteredWith->GetMiniPortTopology(&pRegistered);
        if (pRegistered == this) m_pRegisteredWith->SetMiniPortTopology(nullptr);
    }
    if (m_pCodec) m_pCodec->Release();
    if (m_pPort) m_pPort->Release();
    m_pCodec = nullptr;
    m_pPort = nullptr;
    if (m_pNodeDescriptors) ExFreePoolWithTag(m_pNodeDescriptors, kDescriptorTag);
    if (m_pPinDescriptors) ExFreePoolWithTag(m_pPinDescriptors, kDescriptorTag);
    if (m_pConnections) ExFreePoolWithTag(m_pConnections, kConnectionTag);
}

// The steps depend on each other: the codec leads to the controller, the controller reads the
// registry modes, and modes and codec features together decide the filter. On failure, whatever
// has been acquired stays in the members for the destructor.
NTSTATUS CMiniportTopology::Init(PUNKNOWN pUnknownAdapter, PRESOURCELIST, PPORTTOPOLOGY pPort) {
    PAGED_CODE();
    m_bSpdifOn = FALSE;
    // The port pointer is kept beyond this call, so it needs its own reference, which the
    // destructor gives back.
    m_pPort = pPort;
    m_pPort->AddRef();
    // A successful query returns the codec with a reference, which the destructor releases.
    NTSTATUS ntStatus = pUnknownAdapter->QueryInterface(IID_Icodec, reinterpret_cast<PVOID*>(&m_pCodec));
    if (!NT_SUCCESS(ntStatus)) {
        // Keeps the destructor from releasing a codec that was not obtained.
        m_pCodec = nullptr;
        DERR("Couldn't get the controller interface!");
        return ntStatus;
    }
    PCONTROLLER pController = nullptr;
    m_pCodec->GetController(&pController);
    // The status of GetController is not looked at; the pointer was set to null beforehand, so
    // this test covers failure.
    if (!pController) {
        DERR("Couldn't get the controller interface!");
        return STATUS_UNSUCCESSFUL;
    }
    // From here the controller can reach the topology, before the pin map is filled. The pointer
    // is remembered so that the destructor can undo the registration even if a later step fails.
    pController->SetMiniPortTopology(this);
    m_pRegisteredWith = pController;

    ULONG ulSize = sizeof(ULONG);
    // A missing value and a value of another size both count as no setting and select tied mode.
    if (!NT_SUCCESS(pController->ReadDriverSubKey(u"Settings", u"HeadphoneMode", &ulSize, &m_HeadphoneMode)) ||
        ulSize != sizeof(ULONG))
        m_HeadphoneMode = HEADPHONE_MODE_TIED;
    // The registry can hold any number, so a value that matches no known mode is replaced by tied.
    // Later code compares m_HeadphoneMode with the constants and relies on this.
    switch (m_HeadphoneMode) {
    case HEADPHONE_MODE_TIED: DOUT(DBG_INIT, ("Headphone mode = Tied")); break;
    case HEADPHONE_MODE_SCALED: DOUT(DBG_INIT, ("Headphone mode = Scaled")); break;
    case HEADPHONE_MODE_INDEPENDENT: DOUT(DBG_INIT, ("Headphone mode = Independant")); break;
    default:
        DOUT(DBG_INIT, ("Unrecognized Headphone mode in registry, defaulting to tied"));
        m_HeadphoneMode = HEADPHONE_MODE_TIED;
    }
    // The previous read may have changed the size, so it is set again; a stale size would misstate
    // the buffer.
    ulSize = sizeof(ULONG);
    if (!NT_SUCCESS(pController->ReadDriverSubKey(u"Settings", u"MasterVolumeMode", &ulSize, &m_MasterVolumeMode)) ||
        ulSize != sizeof(ULONG))
        m_MasterVolumeMode = MASTER_VOLUME_MODE_SNDVOL32;
    // Same check as for the headphone mode. The three master volume modes produce differently
    // shaped filters, so an unknown number must not get through to CreateFilterDescription.
    switch (m_MasterVolumeMode) {
    case MASTER_VOLUME_MODE_SNDVOL32: DOUT(DBG_INIT, ("Master Volume Mode = SndVol32")); break;
    case MASTER_VOLUME_MODE_CHAINED: DOUT(DBG_INIT, ("Master Volume Mode = Chained nodes")); break;
    case MASTER_VOLUME_MODE_MULTICHANNEL: DOUT(DBG_INIT, ("Master Volume Mode = Multiple channels on node")); break;
    default:
        DOUT(DBG_INIT, ("Unrecognized Master volume mode in registry, defaulting to SndVol32 type topology"));
        m_MasterVolumeMode = MASTER_VOLUME_MODE_SNDVOL32;
    }
    // The filter is shaped by the codec's features, so the description has to be fetched before
    // the filter is built.
    m_pCodecDescription = m_pCodec->GetCodecDescription();
    if (!NT_SUCCESS(ntStatus = CreateFilterDescription())) {
        DERR("CreateFilterDescription Failed!");
        return ntStatus;
    }
    // Runs last, when the maps between driver and filter numbers are complete.
    if (!NT_SUCCESS(ntStatus = InitControls())) {
        DERR("Failed to initialize the mixer controls!");
        return ntStatus;
    }
    return STATUS_SUCCESS;
}

// Hands out a pointer to a member, not a copy. The descriptor and the arrays it points to belong
// to the miniport and last as long as it does; they are filled in by a successful Init.
NTSTATUS CMiniportTopology::GetDescription(PPCFILTER_DESCRIPTOR* ppDescriptor) {
    PAGED_CODE();
    *ppDescriptor = &m_FilterDescriptor;
    return STATUS_SUCCESS;
}

// Tells whether the codec has what a pin needs, leaving the registry modes to
// CreateFilterDescription. The index is not checked, so ulPin must be below MIXERPIN_INVALID. For
// example, pin 7, the 3D source, needs FEATURE_STEREO_ENHANCE, while pin 10, wave out, has
// FEATURE_INVALID and is present on any codec.
bool CMiniportTopology::PinPresent(ULONG ulPin) const {
    static const FEATURE kPinFeature[MIXERPIN_INVALID] = {
        FEATURE_PC_BEEP, FEATURE_PHONE, FEATURE_MIC1, FEATURE_LINE_IN, FEATURE_CD, FEATURE_VIDEO, FEATURE_AUX,
        FEATURE_STEREO_ENHANCE, FEATURE_MONOOUT, FEATURE_INVALID, FEATURE_INVALID, FEATURE_HEADPHONE,
        FEATURE_CENTER_LFE, FEATURE_CENTER_LFE, FEATURE_SURROUND, FEATURE_SURROUND, FEATURE_SURROUND, FEATURE_SURROUND,
        FEATURE_INVALID, FEATURE_INVALID, FEATURE_SURROUND, FEATURE_MONOOUT, FEATURE_DEST_MIC_IN,
    };
    FEATURE f = kPinFeature[ulPin];
    // The order of the test matters: FEATURE_INVALID lies one past the end of the feature array,
    // so it must not reach Has.
    return f == FEATURE_INVALID || Has(f);
}

// The codec side of the decision for nodes. Playback and record controls of one source are listed
// together, so they appear and vanish together with the feature. These answers must agree with the
// Has tests in BuildConnections, or a connection would name an unmapped node.
bool CMiniportTopology::NodePresent(ULONG ulNode) const {
    switch (ulNode) {
    case NODE_PCBEEP_VOLUME: case NODE_PCBEEP_MUTE: return Has(FEATURE_PC_BEEP);
    case NODE_PHONE_VOLUME: case NODE_PHONE_MUTE: case NODE_PHONE_RECORD_VOLUME: return Has(FEATURE_PHONE);
    case NODE_MIC_BOOST: case NODE_MIC_VOLUME: case NODE_MIC_MUTE: case NODE_MIC_RECORD_VOLUME:
        return Has(FEATURE_MIC1);
    // The selector between microphones needs a second microphone input; BuildConnections then puts
    // it in front of the boost.
    case NODE_MIC_SELECT: return Has(FEATURE_MIC2);
    case NODE_LINEIN_VOLUME: case NODE_LINEIN_MUTE: case NODE_LINEIN_RECORD_VOLUME: return Has(FEATURE_LINE_IN);
    case NODE_CD_VOLUME: case NODE_CD_MUTE: case NODE_CD_RECORD_VOLUME: return Has(FEATURE_CD);
    case NODE_VIDEO_VOLUME: case NODE_VIDEO_MUTE: case NODE_VIDEO_RECORD_VOLUME: return Has(FEATURE_VIDEO);
    case NODE_AUX_VOLUME: case NODE_AUX_MUTE: case NODE_AUX_RECORD_VOLUME: return Has(FEATURE_AUX);
    // Separate front controls depend on surround too. Without it, the master volume and mute are
    // the output controls.
    case NODE_FRONT_LEFT_VOLUME: case NODE_FRONT_RIGHT_VOLUME: case NODE_FRONT_MUTE: case NODE_SURROUND_LEFT_VOLUME:
    case NODE_SURROUND_RIGHT_VOLUME: case NODE_SURROUND_MUTE: case NODE_SPEAKERS_MIX: return Has(FEATURE_SURROUND);
    case NODE_CENTER_VOLUME: case NODE_LFE_VOLUME: case NODE_LFE_MUTE: return Has(FEATURE_CENTER_LFE);
    // Center has no mute of its own: BuildConnections leads the center signal through
    // NODE_LFE_MUTE, which serves both channels.
    case NODE_CENTER_MUTE: return false;
    case NODE_HEADPHONE_VOLUME: case NODE_HEADPHONE_MUTE: return Has(FEATURE_HEADPHONE);
    case NODE_MONOMIX_RECORD_VOLUME: case NODE_MONOOUT_MIX_VOLUME: case NODE_MONOOUT_MIC_VOLUME:
    case NODE_MONOOUT_SELECT: return Has(FEATURE_MONOOUT);
    case NODE_MICIN_VOLUME: case NODE_MICIN_MUTE: return Has(FEATURE_DEST_MIC_IN);
    // Depth needs 3D itself and also a codec whose depth can be varied. A codec with fixed depth
    // still gets the enable switch.
    case NODE_3D_DEPTH: return Has(FEATURE_STEREO_ENHANCE) && Has(FEATURE_VARIABLE_DEPTH);
    case NODE_3D_ENABLE: return Has(FEATURE_STEREO_ENHANCE);
    case NODE_3D_BYPASS: return Has(FEATURE_STEREO_ENHANCE) && Has(FEATURE_STEREO_ENHANCE_BYPASS);
    case NODE_SPDIF_ENABLE: return Has(FEATURE_SPDIF);
    case NODE_TREBLE: case NODE_BASS: return Has(FEATURE_TONE);
    // A node without a case above counts as present on every codec, so a new optional node needs
    // its own case.
    default: return true;  // master, main mix, stereo mix record, record select
    }
}

namespace {
// The next filter number for an item that is present; absent items keep the invalid number.
void MapItem(bool bPresent, ULONG ulItem, ULONG* pOs, ULONG* pHw, PULONG pulCount, ULONG ulInvalid) {
    // An absent item uses up no number, which keeps filter numbers dense from 0 as the descriptor
    // arrays require. Example: without PC beep but with phone, pin 0 gets the invalid number, then
    // pin 1 gets OSPin[1] = 0 and HWPin[0] = 1, and the count becomes 1.
    if (!bPresent) {
        pOs[ulItem] = ulInvalid;
        return;
    }
    pOs[ulItem] = *pulCount;
    pHw[(*pulCount)++] = ulItem;
}
}  // namespace

void CMiniportTopology::MapPin(ULONG ulPin) { MapItem(PinPresent(ulPin), ulPin, OSPin, HWPin, &m_ulPinCount, MIXERPIN_INVALID); }

// Filter node numbers follow the order of the calls, so moving a call in CreateFilterDescription
// renumbers the nodes after it.
void CMiniportTopology::MapNode(ULONG ulNode) {
    MapItem(NodePresent(ulNode), ulNode, OSNode, HWNode, &m_ulNodeCount, NODE_INVALID);
}

// Works in three stages: number the present pins and nodes, connect them by those numbers, then
// copy the matching templates into arrays of exact size. Meant to run once per object, since it
// resets the array pointers without freeing them.
NTSTATUS CMiniportTopology::CreateFilterDescription() {
    PAGED_CODE();
    // Cleared first, so that an early return leaves the destructor only null or valid pointers.
    m_pPinDescriptors = nullptr;
    m_pNodeDescriptors = nullptr;
    m_pConnections = nullptr;
    // -1 marks a record select input with no source; GetRecSelect reports it as 0xFFFFFFFF.
    for (LONG& r : m_RecSelect) r = -1;
    // Every entry starts as invalid because the modes below skip some items altogether, and those
    // must also read as absent.
    for (int i = 0; i < MIXERPIN_INVALID; ++i) OSPin[i] = HWPin[i] = MIXERPIN_INVALID;
    for (int i = 0; i < NODE_INVALID; ++i) OSNode[i] = HWNode[i] = NODE_INVALID;
    m_ulPinCount = m_ulNodeCount = m_ulConnectionCount = 0;

    // In tied mode the headphone has no pin or nodes of its own, even if the codec has the
    // feature.
    const bool bTied = m_HeadphoneMode == HEADPHONE_MODE_TIED;
    const bool bMulti = m_MasterVolumeMode == MASTER_VOLUME_MODE_MULTICHANNEL;
    // The loops here and below rely on the enumerations having no gaps or foreign entries inside
    // each run. A pin added between these two would be mapped in every mode.
    for (ULONG p = MIXERPIN_PCBEEP_SOURCE; p <= MIXERPIN_WAVEOUT_SOURCE; ++p) MapPin(p);
    if (!bTied) MapPin(MIXERPIN_HEADPHONE_SOURCE);
    // Only this mode shows a separate source pin for each speaker channel, along with the speakers
    // destination further down. The other modes control the speakers on the master path.
    if (SndVol32())
        for (ULONG p = MIXERPIN_LFE_SOURCE; p <= MIXERPIN_FRONT_LEFT_SOURCE; ++p) MapPin(p);
    MapPin(MIXERPIN_MASTEROUT_DEST);
    MapPin(MIXERPIN_WAVEIN_DEST);
    if (SndVol32()) MapPin(MIXERPIN_SPEAKERS_DEST);
    MapPin(MIXERPIN_MONOOUT_DEST);
    MapPin(MIXERPIN_MICIN_DEST);

    for (ULONG n = NODE_PCBEEP_VOLUME; n <= NODE_AUX_MUTE; ++n) MapNode(n);
    // In multichannel mode the master volume node carries the channels itself, so separate speaker
    // nodes would duplicate it.
    if (!bMulti) {
        for (ULONG n = NODE_FRONT_LEFT_VOLUME; n <= NODE_SURROUND_MUTE; ++n) MapNode(n);
        // Named one by one and not as a run, which leaves out the center mute.
        MapNode(NODE_CENTER_VOLUME);
        MapNode(NODE_LFE_VOLUME);
        MapNode(NODE_LFE_MUTE);
        // The sum node belongs to the separate speakers line, which chained mode does not have.
        if (SndVol32()) MapNode(NODE_SPEAKERS_MIX);
    }
    MapNode(NODE_MASTER_VOLUME);
    MapNode(NODE_MASTER_MUTE);
    if (!bTied) {
        MapNode(NODE_HEADPHONE_VOLUME);
        MapNode(NODE_HEADPHONE_MUTE);
    }
    for (ULONG n = NODE_MAIN_MIX; n <= NODE_MICIN_MUTE; ++n) MapNode(n);
    MapNode(NODE_3D_ENABLE);
    if (Has(FEATURE_STEREO_ENHANCE)) {
        MapNode(NODE_3D_DEPTH);
        MapNode(NODE_3D_BYPASS);
    }
    MapNode(NODE_SPDIF_ENABLE);
    MapNode(NODE_TREBLE);
    MapNode(NODE_BASS);

    // Must come after all mapping, because connections are stored as filter numbers taken from
    // OSPin and OSNode, and before the filter descriptor below copies the array pointer and count.
    BuildConnections();

    // The size is not zero: stereo mix, wave out, master out and wave in are mapped for any codec
    // and mode, so there are at least four pins.
    m_pPinDescriptors = static_cast<PPCPIN_DESCRIPTOR>(
        ExAllocatePoolWithTag(PagedPool, m_ulPinCount * sizeof(PCPIN_DESCRIPTOR), kDescriptorTag));
    if (!m_pPinDescriptors) {
        DERR("Could not allocate memory for Pin Descriptors.");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(m_pPinDescriptors, m_ulPinCount * sizeof(PCPIN_DESCRIPTOR));
    // HWPin goes from filter number back to mixer pin, which is the template row. If phone is the
    // first pin present, filter pin 0 is a copy of row 1.
    for (ULONG i = 0; i < m_ulPinCount; ++i) m_pPinDescriptors[i] = PinTemplates[HWPin[i]];
    m_pNodeDescriptors = static_cast<PPCNODE_DESCRIPTOR>(
        ExAllocatePoolWithTag(PagedPool, m_ulNodeCount * sizeof(PCNODE_DESCRIPTOR), kDescriptorTag));
    if (!m_pNodeDescriptors) {
        DERR("Could not allocate memory for Node Descriptors.");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(m_pNodeDescriptors, m_ulNodeCount * sizeof(PCNODE_DESCRIPTOR));
    // Same lookup as for pins, with HWNode choosing the row.
    for (ULONG i = 0; i < m_ulNodeCount; ++i) m_pNodeDescriptors[i] = NodeTemplates[HWNode[i]];
    DumpMaps();

    m_FilterDescriptor.Version = 0;
    // This table handles properties addressed to the filter as a whole; the nodes bring their own
    // tables from the templates.
    m_FilterDescriptor.AutomationTable = &AutomationPrivate;
    // The port driver steps through the arrays by these sizes, so they must be the sizes of the
    // element types allocated above.
    m_FilterDescriptor.PinSize = sizeof(PCPIN_DESCRIPTOR);
    m_FilterDescriptor.PinCount = m_ulPinCount;
    m_FilterDescriptor.Pins = m_pPinDescriptors;
    m_FilterDescriptor.NodeSize = sizeof(PCNODE_DESCRIPTOR);
    m_FilterDescriptor.NodeCount = m_ulNodeCount;
    m_FilterDescriptor.Nodes = m_pNodeDescriptors;
    m_FilterDescriptor.ConnectionCount = m_ulConnectionCount;
    m_FilterDescriptor.Connections = m_pConnections;
    // With no categories given, the port driver registers the filter under its defaults.
    m_FilterDescriptor.CategoryCount = 0;
    m_FilterDescriptor.Categories = nullptr;
    return STATUS_SUCCESS;
}

// Appends one connection in filter numbers. Without an array, or once MAX_CONNECTIONS entries
// exist, the connection is dropped without an error, so the limit must grow with the longest
// possible topology.
void CMiniportTopology::Connect(ULONG ulFromNode, ULONG ulFromPin, ULONG ulToNode, ULONG ulToPin) {
    if (!m_pConnections || m_ulConnectionCount >= MAX_CONNECTIONS) return;
    m_pConnections[m_ulConnectionCount++] = {ulFromNode, ulFromPin, ulToNode, ulToPin};
}
// PCFILTER_NODE in place of a node means the filter's own edge, and the number beside it is then a
// filter pin. The three helpers take driver numbers and translate them, so both ends must already
// be mapped.
void CMiniportTopology::ConnectPinToNode(ULONG ulMixerPin, ULONG ulNode, ULONG ulInput) {
    Connect(PCFILTER_NODE, OSPin[ulMixerPin], OSNode[ulNode], ulInput);
}
// Output is pin 0 on every node here and inputs count from 1, which is why only the input is a
// parameter.
void CMiniportTopology::ConnectNodes(ULONG ulFrom, ULONG ulTo, ULONG ulInput) {
    Connect(OSNode[ulFrom], 0, OSNode[ulTo], ulInput);
}
void CMiniportTopology::ConnectNodeToPin(ULONG ulNode, ULONG ulMixerPin) {
    Connect(OSNode[ulNode], 0, PCFILTER_NODE, OSPin[ulMixerPin]);
}

// Draws the signal paths: sources into the main mix, the mix through the master controls to the
// output, sources into the record selector, then the optional speakers and mono lines. Each part
// tests the same features and modes that decided the mapping.
void CMiniportTopology::BuildConnections() {
    // Allocated at full capacity because the number of connections is known only at the end;
    // m_ulConnectionCount tells how many entries are valid.
    m_pConnections = static_cast<PPCCONNECTION_DESCRIPTOR>(
        ExAllocatePoolWithTag(PagedPool, MAX_CONNECTIONS * sizeof(PCCONNECTION_DESCRIPTOR), kConnectionTag));
    ConnectPinToNode(MIXERPIN_WAVEOUT_SOURCE, NODE_MAIN_MIX, 1);
    // Input 1 is taken by wave out, so the other sources start at 2. The number advances only for
    // sources that exist: without PC beep, phone gets input 2 and the microphone 3, leaving no
    // gaps.
    ULONG k = 2;
    // A source line: pin, volume, mute, into the next main-mix input.
    auto line = [&](FEATURE f, ULONG pin, ULONG volume, ULONG mute) {
        if (!Has(f)) return;
        ConnectPinToNode(pin, volume, 1);
        ConnectNodes(volume, mute, 1);
        ConnectNodes(mute, NODE_MAIN_MIX, k++);
    };
    line(FEATURE_PC_BEEP, MIXERPIN_PCBEEP_SOURCE, NODE_PCBEEP_VOLUME, NODE_PCBEEP_MUTE);
    line(FEATURE_PHONE, MIXERPIN_PHONE_SOURCE, NODE_PHONE_VOLUME, NODE_PHONE_MUTE);
    if (Has(FEATURE_MIC1)) {
        // The selector exists only with a second microphone. In both cases the signal arrives at
        // the boost node, which the record and mono out paths below tap as well.
        if (Has(FEATURE_MIC2)) {
            ConnectPinToNode(MIXERPIN_MIC_SOURCE, NODE_MIC_SELECT, 1);
            ConnectNodes(NODE_MIC_SELECT, NODE_MIC_BOOST, 1);
        } else {
            ConnectPinToNode(MIXERPIN_MIC_SOURCE, NODE_MIC_BOOST, 1);
        }
        ConnectNodes(NODE_MIC_BOOST, NODE_MIC_VOLUME, 1);
        ConnectNodes(NODE_MIC_VOLUME, NODE_MIC_MUTE, 1);
        ConnectNodes(NODE_MIC_MUTE, NODE_MAIN_MIX, k++);
    }
    line(FEATURE_LINE_IN, MIXERPIN_LINEIN_SOURCE, NODE_LINEIN_VOLUME, NODE_LINEIN_MUTE);
    line(FEATURE_CD, MIXERPIN_CD_SOURCE, NODE_CD_VOLUME, NODE_CD_MUTE);
    line(FEATURE_VIDEO, MIXERPIN_VIDEO_SOURCE, NODE_VIDEO_VOLUME, NODE_VIDEO_MUTE);
    line(FEATURE_AUX, MIXERPIN_AUX_SOURCE, NODE_AUX_VOLUME, NODE_AUX_MUTE);
    if (Has(FEATURE_STEREO_ENHANCE)) {
        ConnectPinToNode(MIXERPIN_3D_SOURCE, NODE_3D_ENABLE, 1);
        // Tracks the end of the 3D line while optional nodes are added. With both options the
        // order is enable, bypass, depth; with neither, the enable node feeds the mix directly.
        ULONG last = NODE_3D_ENABLE;
        // The comma keeps both actions under the one condition, so the end moves only if the node
        // was really connected.
        if (Has(FEATURE_STEREO_ENHANCE_BYPASS)) ConnectNodes(last, NODE_3D_BYPASS, 1), last = NODE_3D_BYPASS;
        if (Has(FEATURE_VARIABLE_DEPTH)) ConnectNodes(last, NODE_3D_DEPTH, 1), last = NODE_3D_DEPTH;
        ConnectNodes(last, NODE_MAIN_MIX, k++);
    }
    // Tied mode left the headphone pin and nodes unmapped, so the mode has to be tested here on
    // top of the feature.
    if (m_HeadphoneMode != HEADPHONE_MODE_TIED)
        line(FEATURE_HEADPHONE, MIXERPIN_HEADPHONE_SOURCE, NODE_HEADPHONE_VOLUME, NODE_HEADPHONE_MUTE);

    ConnectNodes(NODE_MAIN_MIX, NODE_MASTER_VOLUME, 1);
    ConnectNodes(NODE_MASTER_VOLUME, NODE_MASTER_MUTE, 1);
    // From here on, end is the last node on the output path. Each chain call hangs a node behind
    // it and moves it along.
    ULONG end = NODE_MASTER_MUTE;
    auto chain = [&](ULONG node) {
        ConnectNodes(end, node, 1);
        end = node;
    };
    if (Has(FEATURE_TONE)) {
        chain(NODE_TREBLE);
        chain(NODE_BASS);
    }
    // Puts the speaker controls one after another between the master and the output pin. The
    // series describes the controls to the mixer. It works because mapping skipped these nodes
    // only in multichannel mode.
    if (m_MasterVolumeMode == MASTER_VOLUME_MODE_CHAINED) {
        static const ULONG kSurround[] = {NODE_FRONT_LEFT_VOLUME,    NODE_FRONT_RIGHT_VOLUME,    NODE_FRONT_MUTE,
                                          NODE_SURROUND_LEFT_VOLUME, NODE_SURROUND_RIGHT_VOLUME, NODE_SURROUND_MUTE};
        static const ULONG kCenterLfe[] = {NODE_CENTER_VOLUME, NODE_LFE_VOLUME, NODE_LFE_MUTE};
        if (Has(FEATURE_SURROUND))
            for (ULONG n : kSurround) chain(n);
        if (Has(FEATURE_CENTER_LFE))
            for (ULONG n : kCenterLfe) chain(n);
    }
    if (Has(FEATURE_SPDIF)) chain(NODE_SPDIF_ENABLE);
    // Whatever node came last feeds the pin: S/PDIF if present, otherwise the last speaker or tone
    // node, or the master mute if nothing was added.
    ConnectNodeToPin(end, MIXERPIN_MASTEROUT_DEST);

    // The selector's next input, which is also the index into m_RecSelect. Inputs count from 1, so
    // entry 0 stays at -1.
    ULONG r = 1;
    if (Has(FEATURE_MIC1)) {
        // Tapped after the boost but ahead of the playback volume and mute, so those two don't lie
        // on the recording path.
        ConnectNodes(NODE_MIC_BOOST, NODE_MIC_RECORD_VOLUME, 1);
        ConnectNodes(NODE_MIC_RECORD_VOLUME, NODE_WAVEIN_SELECT, r);
        m_RecSelect[r++] = 0;
    }
    // Inputs are numbered densely while the source codes are fixed, and m_RecSelect links the two.
    // With microphone, CD and line in but no video, aux, mono or phone, inputs 1, 2, 3 and 4 hold
    // codes 0, 1, 4 and 5.
    auto record = [&](bool present, ULONG pin, ULONG volume, LONG code) {
        if (!present) return;
        ConnectPinToNode(pin, volume, 1);
        ConnectNodes(volume, NODE_WAVEIN_SELECT, r);
        m_RecSelect[r++] = code;
    };
    record(Has(FEATURE_CD), MIXERPIN_CD_SOURCE, NODE_CD_RECORD_VOLUME, 1);
    record(Has(FEATURE_VIDEO), MIXERPIN_VIDEO_SOURCE, NODE_VIDEO_RECORD_VOLUME, 2);
    record(Has(FEATURE_AUX), MIXERPIN_AUX_SOURCE, NODE_AUX_RECORD_VOLUME, 3);
    record(Has(FEATURE_LINE_IN), MIXERPIN_LINEIN_SOURCE, NODE_LINEIN_RECORD_VOLUME, 4);
    // The stereo mix needs no feature, so the selector has at least one input on any codec.
    record(true, MIXERPIN_STEREOMIX_SOURCE, NODE_STEREOMIX_RECORD_VOLUME, 5);
    record(Has(FEATURE_MONOOUT), MIXERPIN_MONOMIX_SOURCE, NODE_MONOMIX_RECORD_VOLUME, 6);
    record(Has(FEATURE_PHONE), MIXERPIN_PHONE_SOURCE, NODE_PHONE_RECORD_VOLUME, 7);
    ConnectNodeToPin(NODE_WAVEIN_SELECT, MIXERPIN_WAVEIN_DEST);

    // Each speaker source goes through its volume into one sum node, and from there to the
    // speakers pin.
    if (SndVol32() && Has(FEATURE_SURROUND)) {
        // The first sum input for the surround and front channels. They use s to s + 3: inputs 1
        // to 4 alone, or 3 to 6 when LFE and center have taken 1 and 2.
        ULONG s = 1;
        if (Has(FEATURE_CENTER_LFE)) {
            ConnectPinToNode(MIXERPIN_LFE_SOURCE, NODE_LFE_VOLUME, 1);
            ConnectNodes(NODE_LFE_VOLUME, NODE_SPEAKERS_MIX, 1);
            ConnectPinToNode(MIXERPIN_CENTER_SOURCE, NODE_CENTER_VOLUME, 1);
            // Only the center path is drawn through the shared mute; LFE goes straight from its
            // volume to the sum.
            ConnectNodes(NODE_CENTER_VOLUME, NODE_LFE_MUTE, 1);
            ConnectNodes(NODE_LFE_MUTE, NODE_SPEAKERS_MIX, 2);
            s = 3;
        }
        ConnectPinToNode(MIXERPIN_SURROUND_RIGHT_SOURCE, NODE_SURROUND_RIGHT_VOLUME, 1);
        ConnectNodes(NODE_SURROUND_RIGHT_VOLUME, NODE_SPEAKERS_MIX, s);
        ConnectPinToNode(MIXERPIN_SURROUND_LEFT_SOURCE, NODE_SURROUND_LEFT_VOLUME, 1);
        // The pair has one mute node, drawn on the left path. The right volume connects directly
        // to the sum, and the front pair below follows the same pattern.
        ConnectNodes(NODE_SURROUND_LEFT_VOLUME, NODE_SURROUND_MUTE, 1);
        ConnectNodes(NODE_SURROUND_MUTE, NODE_SPEAKERS_MIX, s + 1);
        ConnectPinToNode(MIXERPIN_FRONT_RIGHT_SOURCE, NODE_FRONT_RIGHT_VOLUME, 1);
        ConnectNodes(NODE_FRONT_RIGHT_VOLUME, NODE_SPEAKERS_MIX, s + 2);
        ConnectPinToNode(MIXERPIN_FRONT_LEFT_SOURCE, NODE_FRONT_LEFT_VOLUME, 1);
        ConnectNodes(NODE_FRONT_LEFT_VOLUME, NODE_FRONT_MUTE, 1);
        ConnectNodes(NODE_FRONT_MUTE, NODE_SPEAKERS_MIX, s + 3);
        ConnectNodeToPin(NODE_SPEAKERS_MIX, MIXERPIN_SPEAKERS_DEST);
    }
    if (Has(FEATURE_MONOOUT)) {
        // The mono mix pin already feeds the record selector, and here it feeds a second path. The
        // output selector takes the mix on input 1 and the microphone on input 2.
        ConnectPinToNode(MIXERPIN_MONOMIX_SOURCE, NODE_MONOOUT_MIX_VOLUME, 1);
        ConnectNodes(NODE_MONOOUT_MIX_VOLUME, NODE_MONOOUT_SELECT, 1);
        if (Has(FEATURE_MIC1)) ConnectNodes(NODE_MIC_BOOST, NODE_MONOOUT_MIC_VOLUME, 1);
        ConnectNodes(NODE_MONOOUT_MIC_VOLUME, NODE_MONOOUT_SELECT, 2);
        ConnectNodeToPin(NODE_MONOOUT_SELECT, MIXERPIN_MONOOUT_DEST);
    }
    DOUT(DBG_TOPOLOGY, ("Num connections = %d", (int)m_ulConnectionCount));
}

// The OS maps are printed in full so that absent items show as invalid, while the HW maps stop at
// the count of numbers handed out.
void CMiniportTopology::DumpMaps() {
    DOUT(DBG_TOPOLOGY, ("MIXERPIN_INVALID = %d NODE_INVALID = %d", MIXERPIN_INVALID, NODE_INVALID));
    auto dump = [](const char* name, const ULONG* map, ULONG count, ULONG invalid) {
        for (ULONG i = 0; i < count; ++i) {
            if (map[i] == invalid)
                DOUT(DBG_TOPOLOGY, ("%s[%d] = invalid", name, (int)i));
            else
                DOUT(DBG_TOPOLOGY, ("%s[%d] = %d", name, (int)i, (int)map[i]));
        }
    };
    dump("OSPin", OSPin, MIXERPIN_INVALID, MIXERPIN_INVALID);
    dump("HWPin", HWPin, m_ulPinCount, MIXERPIN_INVALID);
    dump("OSNode", OSNode, NODE_INVALID, NODE_INVALID);
    dump("HWNode", HWNode, m_ulNodeCount, NODE_INVALID);
}

// The range is checked before the array is read. An unknown number and a pin missing from this
// filter give the same answer, MIXERPIN_INVALID, and both are logged.
ULONG CMiniportTopology::GetOSPin(ULONG ulMixerPin) {
    ULONG v = ulMixerPin < MIXERPIN_INVALID ? OSPin[ulMixerPin] : (ULONG)MIXERPIN_INVALID;
    if (v == MIXERPIN_INVALID) DOUT(DBG_ERR, ("Reguest for invalid os mixer pin mapping: %d", (int)ulMixerPin));
    return v;
}

// The reverse direction, from a filter node number to the driver's node. The limit is the current
// node count and not NODE_INVALID, because only that many filter numbers exist.
ULONG CMiniportTopology::GetHWNode(ULONG ulFilterNode) {
    ULONG v = ulFilterNode < m_ulNodeCount ? HWNode[ulFilterNode] : (ULONG)NODE_INVALID;
    if (v == NODE_INVALID) DOUT(DBG_ERR, ("Reguest for invalid hw mixer node mapping %d", (int)ulFilterNode));
    return v;
}

// Callers must expect NODE_INVALID for valid nodes too, since features and modes leave some
// unmapped.
ULONG CMiniportTopology::GetOSNode(ULONG ulNode) {
    ULONG v = ulNode < NODE_INVALID ? OSNode[ulNode] : (ULONG)NODE_INVALID;
    if (v == NODE_INVALID) DOUT(DBG_ERR, ("Reguest for invalid mixer node %x", (unsigned)ulNode));
    return v;
}

// Turns a selector input into its source code. Unused entries hold -1, which as ULONG equals
// 0xFFFFFFFF, so they look just like an index of 9 or more.
ULONG CMiniportTopology::GetRecSelect(ULONG ulPin) {
    ULONG v = ulPin < 9 ? (ULONG)m_RecSelect[ulPin] : 0xFFFFFFFF;
    if (v == 0xFFFFFFFF) DOUT(DBG_ERR, ("Reguest for invalid rec select index %x", (unsigned)ulPin));
    return v;
}

// The inverse of GetRecSelect, from source code to selector input. Each code is stored at most
// once, so the first match is the only one. A source the codec lacks gives 0xFFFFFFFF, here
// without a log entry.
ULONG CMiniportTopology::GetRecSelectPin(ULONG ulCode) {
    for (ULONG i = 0; i < 9; ++i)
        if ((ULONG)m_RecSelect[i] == ulCode) return i;
    return 0xFFFFFFFF;
}
