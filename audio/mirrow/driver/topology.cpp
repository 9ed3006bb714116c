// The topology miniport and its filter: 23 bridge pins, 48 nodes and the 64 connections of the
// playback mixer, the record multiplexer with a gain per source, the 3D control and the microphone
// switches.
#include "mirrow/driver/topology.h"

#include "mirrow/driver/mixerprop.h"
#include "mirrow/driver/topoprop.h"
#include "portcls/ksaudio.h"
#include "portcls/kswave.h"

namespace {

// Static tables describe the mixer to PortCls: pins and nodes are joined by index in the
// connection list, and nodes point to automation tables that lead requests to the handlers in
// topoprop.cpp. CreateUmo740Topology builds the miniport and hands out the first reference. Init
// must then succeed before the handlers can work through AdapterCommon; it takes the port and
// adapter references, reads the parameters and registers the object with the adapter.
// GetDescription returns the static tables, and the destructor undoes the registration and drops
// the references. The node index is the key shared with NodeRegister and with the caches and
// switch statements of the handlers.
constexpr ULONG kTopologyTag = MakePoolTag("PcCr");

// The driver's own names: {BC09A5Ex-35B4-11D2-BE7A-0000210155AD}, x the digit given.
constexpr GUID Private(unsigned x) {
    // x is added to the last hex digit of the first field, so Private(15) starts with 0xBC09A5EF.
    // A value above 15 would carry into the digit before it.
    return {0xBC09A5E0u + x, 0x35B4, 0x11D2, {0xBE, 0x7A, 0x00, 0x00, 0x21, 0x01, 0x55, 0xAD}};
}
// Pin and node descriptors keep pointers into this array, so it needs static storage. A playback
// pin and its record counterpart share an entry, as pins 3 and 14 do with entry 5.
constexpr GUID kPrivate[16] = {Private(0),  Private(1),  Private(2),  Private(3),  Private(4),  Private(5),
                               Private(6),  Private(7),  Private(8),  Private(9),  Private(10), Private(11),
                               Private(12), Private(13), Private(14), Private(15)};
constexpr GUID kMicSelect = {0xE1A24905, 0xB451, 0x4F9C, {0x8B, 0xE6, 0x4F, 0x10, 0x25, 0x2C, 0x80, 0xAF}};

// Not const, because the pointer array below holds plain PKSDATARANGE values. Sizes and flags stay
// zero: an analog signal has no stream format to negotiate.
KSDATARANGE PinDataRangesBridge = {sizeof(KSDATARANGE), 0, 0, 0, KSDATAFORMAT_TYPE_AUDIO, KSDATAFORMAT_SUBTYPE_ANALOG,
                                   KSDATAFORMAT_SPECIFIER_NONE};
const PKSDATARANGE PinDataRangePointersBridge[] = {&PinDataRangesBridge};

// Builds a pin that clients cannot open: its instance counts are zero and its communication is
// NONE, so it marks where a signal enters or leaves the filter. The literal 1 is the length of
// PinDataRangePointersBridge and must change with it.
constexpr PCPIN_DESCRIPTOR Bridge(KSPIN_DATAFLOW flow, const GUID* category, const GUID* name) {
    return {0, 0, 0, nullptr,
            {0, nullptr, 0, nullptr, 1, PinDataRangePointersBridge, flow, KSPIN_COMMUNICATION_NONE, category, name, 0}};
}
// Directions are seen from the filter: In pins feed signals into the mixer, Out pins carry its
// results away.
constexpr KSPIN_DATAFLOW In = KSPIN_DATAFLOW_IN, Out = KSPIN_DATAFLOW_OUT;

// The position in this array is the pin number used in MiniportConnections, so a pin inserted in
// the middle shifts the later ones and breaks their connections. Pins 0 to 11 feed the playback
// mixer, 12 to 20 feed the record multiplexer, and 21 and 22 are the outputs.
const PCPIN_DESCRIPTOR MiniportPins[] = {
    Bridge(In, &KSCATEGORY_AUDIO, nullptr),                                  // 0 wave render output
    Bridge(In, &KSCATEGORY_AUDIO, &kPrivate[15]),                            // 1 surround DAC
    Bridge(In, &KSCATEGORY_AUDIO, &kPrivate[6]),                             // 2 PCM output
    Bridge(In, &KSNODETYPE_PHONE_LINE, &kPrivate[5]),                        // 3 phone
    Bridge(In, &KSNODETYPE_TV_TUNER_AUDIO, &kPrivate[4]),                    // 4 video
    Bridge(In, &KSNODETYPE_LINE_CONNECTOR, &kPrivate[3]),                    // 5 PC beep
    Bridge(In, &KSNODETYPE_LINE_CONNECTOR, &KSAUDFNAME_AUX),                 // 6 auxiliary
    Bridge(In, &KSNODETYPE_CD_PLAYER, &KSAUDFNAME_CD_AUDIO),                 // 7 CD
    Bridge(In, &KSNODETYPE_MICROPHONE, &kPrivate[2]),                        // 8 microphone
    Bridge(In, &KSNODETYPE_LINE_CONNECTOR, &kPrivate[1]),                    // 9 line in
    Bridge(In, &KSCATEGORY_AUDIO, &kPrivate[11]),                            // 10 3D return
    Bridge(In, &KSNODETYPE_SYNTHESIZER, &kPrivate[0]),                       // 11 synthesizer
    Bridge(In, &KSCATEGORY_AUDIO, &kPrivate[9]),                             // 12 mono mix, record
    Bridge(In, &KSCATEGORY_AUDIO, &kPrivate[8]),                             // 13 stereo mix, record
    Bridge(In, &KSNODETYPE_PHONE_LINE, &kPrivate[5]),                        // 14 phone, record
    Bridge(In, &KSNODETYPE_TV_TUNER_AUDIO, &kPrivate[4]),                    // 15 video, record
    Bridge(In, &KSNODETYPE_LINE_CONNECTOR, &KSAUDFNAME_AUX),                 // 16 auxiliary, record
    Bridge(In, &KSNODETYPE_CD_PLAYER, &KSAUDFNAME_CD_AUDIO),                 // 17 CD, record
    Bridge(In, &KSNODETYPE_MICROPHONE, &kPrivate[2]),                        // 18 microphone, record
    Bridge(In, &KSNODETYPE_LINE_CONNECTOR, &kPrivate[7]),                    // 19 line in, record
    Bridge(In, &KSCATEGORY_AUDIO, &kPrivate[12]),                            // 20 I2S, record
    Bridge(Out, &KSNODETYPE_SPEAKER, &KSAUDFNAME_MASTER_VOLUME),             // 21 line output
    Bridge(Out, &KSCATEGORY_AUDIO, nullptr),                                 // 22 record output
};

constexpr ULONG kGet = PCPROPERTY_ITEM_FLAG_GET, kSet = PCPROPERTY_ITEM_FLAG_SET,
                kBasic = PCPROPERTY_ITEM_FLAG_BASICSUPPORT;

// Basic support is flagged for the level property alone, because PropertyHandler_Level is the
// handler here that answers that verb; the on/off and multiplexer handlers refuse it.
const PCPROPERTY_ITEM PropertiesVolume[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_VOLUMELEVEL, kGet | kSet | kBasic, PropertyHandler_Level},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, PropertyHandler_CpuResources},
};
// The handler tells nodes apart by number and not by property, which lets mutes and the AGC
// switches below share it.
const PCPROPERTY_ITEM PropertiesMute[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUTE, kGet | kSet, PropertyHandler_OnOff},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, PropertyHandler_CpuResources},
};
// The on/off AGC property carries the microphone select and boost switches, nodes 44 to 47.
const PCPROPERTY_ITEM PropertiesAgc[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_AGC, kGet | kSet, PropertyHandler_OnOff},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, PropertyHandler_CpuResources},
};
const PCPROPERTY_ITEM PropertiesMux[] = {
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_MUX_SOURCE, kGet | kSet, PropertyHandler_ULONG},
    {&KSPROPSETID_Audio, KSPROPERTY_AUDIO_CPU_RESOURCES, kGet, PropertyHandler_CpuResources},
};

// The property count is the literal 2, so an array passed here must hold exactly two items; a
// third would be ignored and a missing one read past the end. Methods and events are left empty.
constexpr PCAUTOMATION_TABLE Table(const PCPROPERTY_ITEM* items) {
    return {sizeof(PCPROPERTY_ITEM), 2, items, 0, 0, nullptr, 0, 0, nullptr, 0};
}
const PCAUTOMATION_TABLE AutomationVolume = Table(PropertiesVolume);
const PCAUTOMATION_TABLE AutomationMute = Table(PropertiesMute);
const PCAUTOMATION_TABLE AutomationAgc = Table(PropertiesAgc);
const PCAUTOMATION_TABLE AutomationMux = Table(PropertiesMux);

// The master's volume and mute also raise the control-change event.
const PCEVENT_ITEM ControlChangeEvent[] = {
    {&KSEVENTSETID_AudioControlChange, KSEVENT_CONTROL_CHANGE,
     PCEVENT_ITEM_FLAG_ENABLE | PCEVENT_ITEM_FLAG_BASICSUPPORT, reinterpret_cast<PVOID>(TopologyNodeEventHandler)},
};
// Follows the two-item rule of Table and adds the event list, whose count is the literal 1 and
// must grow with ControlChangeEvent.
constexpr PCAUTOMATION_TABLE WithEvent(const PCPROPERTY_ITEM* items) {
    return {sizeof(PCPROPERTY_ITEM), 2, items, 0, 0, nullptr, sizeof(PCEVENT_ITEM), 1, ControlChangeEvent, 0};
}
const PCAUTOMATION_TABLE AutomationMasterVolume = WithEvent(PropertiesVolume);
const PCAUTOMATION_TABLE AutomationMasterMute = WithEvent(PropertiesMute);

// Short names for the table addresses, to keep the node list readable. The two sum nodes have no
// properties and use nullptr instead.
constexpr const PCAUTOMATION_TABLE *V = &AutomationVolume, *M = &AutomationMute, *A = &AutomationAgc,
                                   *X = &AutomationMux;

// The index is fixed by other code: SetLevel and SetOnOff switch on it, and NodeRegister,
// ControlValueCache and ControlLimit are indexed by it. A playback mute directly follows its
// volume, and SetOnOff relies on that when it looks up the limit at node - 1. Nodes 39 to 43
// appear in no connection.
const PCNODE_DESCRIPTOR MiniportNodes[kTopologyNodeCount] = {
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_WAVE_VOLUME},        // 0
    {0, M, &KSNODETYPE_MUTE, &KSAUDFNAME_WAVE_MUTE},            // 1
    {0, V, &KSNODETYPE_VOLUME, &kPrivate[15]},                  // 2 surround
    {0, M, &KSNODETYPE_MUTE, nullptr},                          // 3
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 4 PCM out
    {0, M, &KSNODETYPE_MUTE, nullptr},                          // 5
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 6 phone
    {0, M, &KSNODETYPE_MUTE, nullptr},                          // 7
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 8 video
    {0, M, &KSNODETYPE_MUTE, nullptr},                          // 9
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_PC_SPEAKER_VOLUME},  // 10
    {0, M, &KSNODETYPE_MUTE, &KSAUDFNAME_PC_SPEAKER_MUTE},      // 11
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_AUX_VOLUME},         // 12
    {0, M, &KSNODETYPE_MUTE, &KSAUDFNAME_AUX_MUTE},             // 13
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_CD_VOLUME},          // 14
    {0, M, &KSNODETYPE_MUTE, &KSAUDFNAME_CD_MUTE},              // 15
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_MIC_VOLUME},         // 16
    {0, M, &KSNODETYPE_MUTE, &KSAUDFNAME_MIC_MUTE},             // 17
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 18 line in
    {0, M, &KSNODETYPE_MUTE, nullptr},                          // 19
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_MIDI_VOLUME},        // 20
    {0, M, &KSNODETYPE_MUTE, &KSAUDFNAME_MIDI_MUTE},            // 21
    {0, nullptr, &KSNODETYPE_SUM, nullptr},                     // 22 line-output mixer
    {0, &AutomationMasterVolume, &KSNODETYPE_VOLUME, &KSAUDFNAME_MASTER_VOLUME},  // 23
    {0, &AutomationMasterMute, &KSNODETYPE_MUTE, &KSAUDFNAME_MASTER_MUTE},        // 24
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 25 mono-mix record
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 26 stereo-mix record
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 27 phone record
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 28 video record
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_AUX_VOLUME},         // 29
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_CD_VOLUME},          // 30
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_MIC_VOLUME},         // 31
    {0, V, &KSNODETYPE_VOLUME, &KSAUDFNAME_LINE_VOLUME},        // 32
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 33 I2S record
    {0, X, &KSNODETYPE_MUX, &KSAUDFNAME_RECORDING_SOURCE},      // 34
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 35 record master
    {0, M, &KSNODETYPE_MUTE, nullptr},                          // 36 record mute
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 37 3D depth
    {0, M, &KSNODETYPE_MUTE, nullptr},                          // 38 3D on/off
    {0, nullptr, &KSNODETYPE_SUM, nullptr},                     // 39
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 40
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 41
    {0, V, &KSNODETYPE_VOLUME, nullptr},                        // 42
    {0, M, &KSNODETYPE_MUTE, nullptr},                          // 43
    {0, A, &KSNODETYPE_AGC, &kMicSelect},                       // 44 mic select, playback
    {0, A, &KSNODETYPE_AGC, &kPrivate[14]},                     // 45 mic boost, playback
    {0, A, &KSNODETYPE_AGC, &kMicSelect},                       // 46 mic select, record
    {0, A, &KSNODETYPE_AGC, &kPrivate[14]},                     // 47 mic boost, record
};

// A node is entered at its pin 1 and left at its pin 0; the sum and the mux take numbered inputs.
constexpr ULONG F = PCFILTER_NODE;
// An entry reads from node, from pin, to node, to pin, with F standing for the filter itself. Wave
// playback, for example, enters at filter pin 0, passes volume 0 and mute 1, and reaches input 1
// of sum 22. The inputs 1 to 9 of multiplexer 34 must keep the order of MuxPinToVolumeNode: input
// 7 comes from node 31, which is that table's entry 6.
const PCCONNECTION_DESCRIPTOR MiniportConnections[] = {
    {F, 0, 0, 1},   {0, 0, 1, 1},   {1, 0, 22, 1},                                                     // wave
    {F, 1, 2, 1},   {2, 0, 3, 1},   {3, 0, 22, 2},                                                     // surround
    {F, 2, 4, 1},   {4, 0, 5, 1},   {5, 0, 22, 3},                                                     // PCM out
    {F, 3, 6, 1},   {6, 0, 7, 1},   {7, 0, 22, 4},                                                     // phone
    {F, 4, 8, 1},   {8, 0, 9, 1},   {9, 0, 22, 5},                                                     // video
    {F, 5, 10, 1},  {10, 0, 11, 1}, {11, 0, 22, 6},                                                    // PC beep
    {F, 6, 12, 1},  {12, 0, 13, 1}, {13, 0, 22, 7},                                                    // auxiliary
    {F, 7, 14, 1},  {14, 0, 15, 1}, {15, 0, 22, 8},                                                    // CD
    {F, 8, 44, 1},  {44, 0, 45, 1}, {45, 0, 16, 1}, {16, 0, 17, 1}, {17, 0, 22, 9},                    // microphone
    {F, 9, 18, 1},  {18, 0, 19, 1}, {19, 0, 22, 10},                                                   // line in
    {F, 10, 37, 1}, {37, 0, 38, 1}, {38, 0, 22, 11},                                                   // 3D
    {F, 11, 20, 1}, {20, 0, 21, 1}, {21, 0, 22, 12},                                                   // synthesizer
    {22, 0, 23, 1}, {23, 0, 24, 1}, {24, 0, F, 21},                                                    // master
    {F, 12, 25, 1}, {25, 0, 34, 1}, {F, 13, 26, 1}, {26, 0, 34, 2}, {F, 14, 27, 1}, {27, 0, 34, 3},    // record
    {F, 15, 28, 1}, {28, 0, 34, 4}, {F, 16, 29, 1}, {29, 0, 34, 5}, {F, 17, 30, 1}, {30, 0, 34, 6},
    {F, 18, 46, 1}, {46, 0, 47, 1}, {47, 0, 31, 1}, {31, 0, 34, 7},
    {F, 19, 32, 1}, {32, 0, 34, 8}, {F, 20, 33, 1}, {33, 0, 34, 9},
    {34, 0, 35, 1}, {35, 0, 36, 1}, {36, 0, F, 22},
};
// Stops the build when a connection is added or dropped without the count being revised; it does
// not check where the connections lead.
static_assert(sizeof MiniportConnections / sizeof MiniportConnections[0] == 64);

// Pin and connection counts are taken from the arrays, so they follow any edit there. The node
// count comes from the header because the handlers' tables share it.
const PCFILTER_DESCRIPTOR MiniportFilterDescriptor = {
    0,
    nullptr,
    sizeof(PCPIN_DESCRIPTOR),
    sizeof MiniportPins / sizeof MiniportPins[0],
    MiniportPins,
    sizeof(PCNODE_DESCRIPTOR),
    kTopologyNodeCount,
    MiniportNodes,
    sizeof MiniportConnections / sizeof MiniportConnections[0],
    MiniportConnections,
    0,
    nullptr,
};

}  // namespace

// Zero means no register, and WriteCodecBits drops a write to it; for node 33 this keeps the I2S
// level out of the codec. 0xA8 and 0xAA are accelerator registers, reached by the port and
// hardware-register writes and not through the codec. Several nodes can share a register: the
// record levels 25 to 32, the record master 35 and the record mute 36 all use different bits of
// 0x1C or recompute the same gain.
const UCHAR NodeRegister[kTopologyNodeCount] = {
    0xA8, 0xA8, 0x38, 0x38, 0x18, 0x18, 0x0C, 0x0C, 0x14, 0x14, 0x0A, 0x0A, 0x16, 0x16, 0x12, 0x12,
    0x0E, 0x0E, 0x10, 0x10, 0xAA, 0xAA, 0,    0x02, 0x02, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C,
    0x1C, 0,    0x1A, 0x1C, 0x1C, 0x22, 0x20, 0,    0x22, 0,    0,    0xA8, 0x20, 0x0E, 0x20, 0x0E,
};

// The object starts with a reference count of zero, so the AddRef below creates the reference the
// caller owns. The pointer goes out through IMiniportTopology, and TopologyOf in the handlers
// depends on that same path to get back to the class.
NTSTATUS CreateUmo740Topology(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN UnknownOuter, POOL_TYPE PoolType) {
    PAGED_CODE();
    ASSERT(Unknown);
    auto* topology = new (PoolType, kTopologyTag) CUmo740Topology(UnknownOuter);
    // On failure *Unknown is left unwritten, so callers must look at the status first.
    if (!topology) return STATUS_INSUFFICIENT_RESOURCES;
    *Unknown = static_cast<PUNKNOWN>(static_cast<IMiniportTopology*>(topology));
    (*Unknown)->AddRef();
    return STATUS_SUCCESS;
}

// The three accepted interfaces share one pointer, and success adds a reference the caller must
// release. Any other id yields a null pointer and STATUS_INVALID_PARAMETER.
NTSTATUS CUmo740Topology::NonDelegatingQueryInterface(REFIID riid, PVOID* Object) {
    PAGED_CODE();
    ASSERT(Object);
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) || IsEqualGUID(riid, IID_IMiniportTopology)) {
        *Object = static_cast<IMiniportTopology*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *Object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

// The members may still be null here, when Init did not run or failed and cleared them, hence the
// test before each release.
CUmo740Topology::~CUmo740Topology() {
    PAGED_CODE();
    if (Port) Port->Release();
    if (AdapterCommon) {
        // Withdraws the registration made in Init while the adapter reference is still held;
        // otherwise the adapter would keep a pointer to a destroyed object.
        AdapterCommon->SetTopologyMiniport(nullptr);
        AdapterCommon->Release();
    }
    if (PortEvents) PortEvents->Release();
}

// The descriptor is static and shared by all instances, so the caller must neither change nor free
// it. The cast only satisfies the interface's non-const type.
NTSTATUS CUmo740Topology::GetDescription(PPCFILTER_DESCRIPTOR* Description) {
    PAGED_CODE();
    ASSERT(Description);
    *Description = const_cast<PPCFILTER_DESCRIPTOR>(&MiniportFilterDescriptor);
    return STATUS_SUCCESS;
}

// This status leaves the intersection to the port driver's own default handling.
NTSTATUS CUmo740Topology::DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) {
    return STATUS_NOT_IMPLEMENTED;
}

// The resource list is not read. Both addresses come from globals, which must have been filled in
// before Init runs.
NTSTATUS CUmo740Topology::ProcessResources(PRESOURCELIST) {
    PAGED_CODE();
    PortBase = gdwIoPortBase;
    RegisterWindowAddress = gdwRegisterWindowPhysical;
    return STATUS_SUCCESS;
}

// A missing adapter interface fails the call, while a missing port event interface is tolerated.
// References are collected first, so one cleanup block can drop whatever was obtained.
NTSTATUS CUmo740Topology::Init(PUNKNOWN UnknownAdapter, PRESOURCELIST ResourceList, PPORTTOPOLOGY Port_) {
    PAGED_CODE();
    ASSERT(UnknownAdapter);
    ASSERT(ResourceList);
    ASSERT(Port_);
    Port = Port_;
    // The stored pointer needs its own reference, which the destructor or the failure path below
    // releases.
    if (Port) Port->AddRef();
    NTSTATUS status = UnknownAdapter ? UnknownAdapter->QueryInterface(IID_IAdapterCommon,
                                                                      reinterpret_cast<PVOID*>(&AdapterCommon))
                                     : STATUS_INVALID_PARAMETER;
    if (NT_SUCCESS(status)) ProcessResources(ResourceList);
    // Events are optional: without the interface PortEvents stays null and Init can still succeed.
    if (!Port || !NT_SUCCESS(Port->QueryInterface(IID_IPortEvents, reinterpret_cast<PVOID*>(&PortEvents))))
        PortEvents = nullptr;
    if (!NT_SUCCESS(status)) {
        // No reference stays held, the port's event interface included.
        if (AdapterCommon) AdapterCommon->Release();
        if (Port) Port->Release();
        if (PortEvents) PortEvents->Release();
        // Cleared after release because the destructor tests these members and would otherwise
        // release them a second time.
        AdapterCommon = nullptr;
        Port = nullptr;
        PortEvents = nullptr;
        return status;
    }
    // Runs after AdapterCommon is set, so codec writes made through this object can take the
    // adapter's mutex.
    ReadTopologyParameters(this);
    // Comes last, so the adapter learns of the miniport only once the parameters have been read
    // and no failure can follow.
    AdapterCommon->SetTopologyMiniport(this);
    return status;
}
