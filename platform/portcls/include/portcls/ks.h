// Kernel-streaming records of audio filters: data formats and ranges, pins, nodes, connections,
// automation tables and property requests.
#pragma once

#include "portcls/unknown.h"

// The platform aligns these records to 8 bytes (they share a union with a 64-bit field).
typedef struct alignas(8) {
    // Counts the whole record including what follows this header, so readers must check it before
    // casting to a longer type.
    ULONG FormatSize;
    ULONG Flags;
    ULONG SampleSize;
    ULONG Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
} KSDATAFORMAT, *PKSDATAFORMAT, KSDATARANGE, *PKSDATARANGE;
// Four ULONGs and three GUIDs: 16 + 48 = 64.
static_assert(sizeof(KSDATAFORMAT) == 64);

typedef struct {
    KSDATARANGE DataRange;
    ULONG MaximumChannels;
    ULONG MinimumBitsPerSample;
    ULONG MaximumBitsPerSample;
    ULONG MinimumSampleFrequency;
    ULONG MaximumSampleFrequency;
} KSDATARANGE_AUDIO, *PKSDATARANGE_AUDIO;
// The fields end at 64 + 20 = 84; the header's 8-byte alignment pads the record to 88.
static_assert(sizeof(KSDATARANGE_AUDIO) == 88);

#pragma pack(push, 1)
// Byte packing keeps the size at 18; natural alignment would round it to 20. For 48000 Hz, 16-bit
// stereo PCM, nBlockAlign is 2 * 16 / 8 = 4 and nAvgBytesPerSec is 48000 * 4 = 192000.
typedef struct tWAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
#define WAVE_FORMAT_PCM 1

// The two parts hold 64 + 18 = 82 bytes, but alignment makes sizeof 88. Check a plain PCM format's
// length against the sum of the parts, since a test against this type's sizeof would refuse it.
typedef struct {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEX WaveFormatEx;
} KSDATAFORMAT_WAVEFORMATEX, *PKSDATAFORMAT_WAVEFORMATEX;

// Numbered in order from 0 to 3, so a port can step one state at a time: going from stop to run
// passes through acquire and pause.
typedef enum { KSSTATE_STOP, KSSTATE_ACQUIRE, KSSTATE_PAUSE, KSSTATE_RUN } KSSTATE, *PKSSTATE;

typedef struct {
    GUID Set;
    ULONG Id;
    ULONG Flags;
} KSIDENTIFIER, KSPROPERTY, KSMETHOD, KSEVENT, KSPIN_INTERFACE, KSPIN_MEDIUM, *PKSIDENTIFIER, *PKSPROPERTY,
    *PKSPIN_INTERFACE, *PKSPIN_MEDIUM;

// Direction is seen from the filter: IN carries data into it (render), OUT carries data from it
// (capture). Zero is not a direction.
typedef enum { KSPIN_DATAFLOW_IN = 1, KSPIN_DATAFLOW_OUT } KSPIN_DATAFLOW;
typedef enum {
    KSPIN_COMMUNICATION_NONE,
    KSPIN_COMMUNICATION_SINK,
    KSPIN_COMMUNICATION_SOURCE,
    KSPIN_COMMUNICATION_BOTH,
    KSPIN_COMMUNICATION_BRIDGE
} KSPIN_COMMUNICATION;

typedef struct {
    ULONG InterfacesCount;
    const KSPIN_INTERFACE* Interfaces;
    ULONG MediumsCount;
    const KSPIN_MEDIUM* Mediums;
    ULONG DataRangesCount;
    // An array of pointers, because ranges differ in length: a bare KSDATARANGE has 64 bytes, an
    // audio one 88.
    const PKSDATARANGE* DataRanges;
    KSPIN_DATAFLOW DataFlow;
    KSPIN_COMMUNICATION Communication;
    const GUID* Category;
    const GUID* Name;
    LONGLONG Reserved;
} KSPIN_DESCRIPTOR, *PKSPIN_DESCRIPTOR;

typedef struct {
    ULONG OptionsFlags;
    ULONG RequirementsFlags;
    ULONG PoolType;
    ULONG Frames;
    ULONG FrameSize;
    // A mask, one less than the alignment: 3 asks for 4-byte alignment.
    ULONG FileAlignment;
    ULONG Reserved;
} KSALLOCATOR_FRAMING, *PKSALLOCATOR_FRAMING;

typedef struct _KSEVENT_ENTRY KSEVENT_ENTRY, *PKSEVENT_ENTRY;

// Property requests, as the port class hands them to a miniport's handler.
#define PCPROPERTY_ITEM_FLAG_GET 0x00000001
// The flags are bits, so one item can combine them, for example GET | SET | BASICSUPPORT = 0x203,
// and its single handler then tells the requests apart by Verb.
#define PCPROPERTY_ITEM_FLAG_SET 0x00000002
#define PCPROPERTY_ITEM_FLAG_BASICSUPPORT 0x00000200
#define PCPROPERTY_ITEM_FLAG_DEFAULTVALUES 0x00010000

// Declared ahead because the types form a circle: a request points to its item, and the item holds
// a handler that takes a request.
struct _PCPROPERTY_REQUEST;
typedef NTSTATUS (*PCPFNPROPERTY_HANDLER)(struct _PCPROPERTY_REQUEST* request);

typedef struct {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    PCPFNPROPERTY_HANDLER Handler;
} PCPROPERTY_ITEM, *PPCPROPERTY_ITEM;

typedef struct {
    const GUID* Set;
    ULONG Id;
    ULONG Flags;
    // Untyped, so an event handler is stored through a cast and the compiler does not check its
    // signature against PCPFNEVENT_HANDLER.
    PVOID Handler;
} PCMETHOD_ITEM, PCEVENT_ITEM;

// Each item size is the stride in bytes from one entry to the next, which lets a driver append
// fields of its own to its items. A size that differs from the real element type makes the walk
// read the wrong entries.
typedef struct {
    ULONG PropertyItemSize;
    ULONG PropertyCount;
    const PCPROPERTY_ITEM* Properties;
    ULONG MethodItemSize;
    ULONG MethodCount;
    const PCMETHOD_ITEM* Methods;
    ULONG EventItemSize;
    ULONG EventCount;
    const PCEVENT_ITEM* Events;
    ULONG Reserved;
} PCAUTOMATION_TABLE, *PPCAUTOMATION_TABLE;

typedef struct _PCPROPERTY_REQUEST {
    PUNKNOWN MajorTarget;
    PUNKNOWN MinorTarget;
    ULONG Node;
    const PCPROPERTY_ITEM* PropertyItem;
    ULONG Verb;
    ULONG InstanceSize;
    PVOID Instance;
    // In: room at Value. Out: bytes written, or bytes needed when the room was too small. A
    // handler must compare it with its type's size before touching Value.
    ULONG ValueSize;
    PVOID Value;
    PIRP Irp;
} PCPROPERTY_REQUEST, *PPCPROPERTY_REQUEST;

// Event requests, as the port class hands them to a miniport's event handler (the item's Handler).
#define PCEVENT_ITEM_FLAG_ENABLE 0x00000001
#define PCEVENT_ITEM_FLAG_ONESHOT 0x00000002
#define PCEVENT_ITEM_FLAG_BASICSUPPORT 0x00000200
#define PCEVENT_VERB_NONE 0x00
#define PCEVENT_VERB_ADD 0x01
#define PCEVENT_VERB_REMOVE 0x02
#define PCEVENT_VERB_SUPPORT 0x04
// Add and remove requests carry the event entry concerned; a support query only asks whether the
// event exists, so handlers must look at Verb before using EventEntry.
typedef struct _PCEVENT_REQUEST {
    PUNKNOWN MajorTarget;
    PUNKNOWN MinorTarget;
    ULONG Node;
    const PCEVENT_ITEM* EventItem;
    PKSEVENT_ENTRY EventEntry;
    ULONG Verb;
    PIRP Irp;
} PCEVENT_REQUEST, *PPCEVENT_REQUEST;
typedef NTSTATUS (*PCPFNEVENT_HANDLER)(PPCEVENT_REQUEST request);


typedef struct {
    ULONG MaxGlobalInstanceCount;
    ULONG MaxFilterInstanceCount;
    ULONG MinFilterInstanceCount;
    const PCAUTOMATION_TABLE* AutomationTable;
    KSPIN_DESCRIPTOR KsPinDescriptor;
} PCPIN_DESCRIPTOR, *PPCPIN_DESCRIPTOR;

typedef struct {
    ULONG Flags;
    const PCAUTOMATION_TABLE* AutomationTable;
    const GUID* Type;
    const GUID* Name;
} PCNODE_DESCRIPTOR, *PPCNODE_DESCRIPTOR;

// Stands for the filter itself as a connection's end; the matching pin number then indexes the
// filter's pins instead of a node's. From {PCFILTER_NODE, 0} to {2, 1} joins filter pin 0 to pin 1
// of node 2.
#define PCFILTER_NODE ((ULONG)-1)
typedef struct {
    ULONG FromNode;
    ULONG FromNodePin;
    ULONG ToNode;
    ULONG ToNodePin;
} PCCONNECTION_DESCRIPTOR, *PPCCONNECTION_DESCRIPTOR;

// Pins and nodes have no identifier field: their position in these arrays is the id used in
// requests, connections and NewStream, so reordering an array means renumbering its users. PinSize
// and NodeSize are strides like those of the automation table.
typedef struct {
    ULONG Version;
    const PCAUTOMATION_TABLE* AutomationTable;
    ULONG PinSize;
    ULONG PinCount;
    const PCPIN_DESCRIPTOR* Pins;
    ULONG NodeSize;
    ULONG NodeCount;
    const PCNODE_DESCRIPTOR* Nodes;
    ULONG ConnectionCount;
    const PCCONNECTION_DESCRIPTOR* Connections;
    ULONG CategoryCount;
    const GUID* Categories;
} PCFILTER_DESCRIPTOR, *PPCFILTER_DESCRIPTOR;

// Audio formats and categories.
inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// The first field carries the wave format tag, here 1 as in WAVE_FORMAT_PCM, so SubFormat and
// wFormatTag have to agree.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX = {
    0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID KSCATEGORY_AUDIO = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_RENDER = {0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_CAPTURE = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSPROPSETID_Audio = {0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
