// Ports and miniports of the port-class model, the service groups and interrupt sync they share,
// and the adapter driver's calls into the port class.
#pragma once

#include "portcls/dma.h"
#include "portcls/ks.h"
#include "portcls/power.h"
#include "portcls/registry.h"
#include "portcls/resources.h"

// ---- service sinks and groups: a notification reaches every member at dispatch level.
inline constexpr IID IID_IServiceSink = {0x22C6AC64, 0x851B, 0x11D0, {0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE}};
inline constexpr IID IID_IServiceGroup = {0x22C6AC65, 0x851B, 0x11D0, {0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE}};

class IServiceSink : public IUnknown {
public:
    // Runs at dispatch level, so an implementation must not wait or touch pageable memory.
    virtual void RequestService() = 0;

protected:
    ~IServiceSink() = default;
};
typedef IServiceSink* PSERVICESINK;

// A group is itself a sink: requesting service on it passes the request on to its members, and it
// can be used wherever a sink is expected.
class IServiceGroup : public IServiceSink {
public:
    virtual NTSTATUS AddMember(PSERVICESINK sink) = 0;
    virtual void RemoveMember(PSERVICESINK sink) = 0;
    // Prepares the group for delayed requests and must be called before the first
    // RequestDelayedService.
    virtual void SupportDelayedService() = 0;
    // `delay` is relative (negative) or absolute, in 100 ns units.
    virtual void RequestDelayedService(ULONGLONG delay) = 0;
    // Withdraws a delayed request that has not come due yet.
    virtual void CancelDelayedService() = 0;

protected:
    ~IServiceGroup() = default;
};
typedef IServiceGroup* PSERVICEGROUP;

// ---- interrupt sync: service routines run in order at device level under one lock.
class IInterruptSync;
// One signature serves two uses. For a registered service routine, a success status claims the
// interrupt and any other leaves it unclaimed; for CallSynchronizedRoutine the status goes back to
// the caller.
typedef NTSTATUS (*PINTERRUPTSYNCROUTINE)(IInterruptSync* sync, PVOID context);
inline constexpr IID IID_IInterruptSync = {0x22C6AC63, 0x851B, 0x11D0, {0x9A, 0x7F, 0x00, 0xAA, 0x00, 0x38, 0xAC, 0xFE}};

typedef enum {
    InterruptSyncModeNormal = 1,  // until the first routine claims it
    InterruptSyncModeAll,         // every routine, once
    InterruptSyncModeRepeat,      // all of them again while any claims it
} INTERRUPTSYNCMODE;

// Register the service routines before Connect, since interrupts can arrive as soon as it
// succeeds. Call Disconnect before freeing anything the routines' contexts point to.
class IInterruptSync : public IUnknown {
public:
    // Runs the routine under the same lock as the service routines, which makes it the way to
    // change data they share. It executes at device level, so it must be short and use only
    // non-paged memory and calls allowed there.
    virtual NTSTATUS CallSynchronizedRoutine(PINTERRUPTSYNCROUTINE routine, PVOID context) = 0;
    virtual PKINTERRUPT GetKInterrupt() = 0;
    virtual NTSTATUS Connect() = 0;
    virtual void Disconnect() = 0;
    // A true `first` puts the routine ahead of those already registered. The order matters most in
    // normal mode, where a routine that claims the interrupt keeps later ones from running.
    virtual NTSTATUS RegisterServiceRoutine(PINTERRUPTSYNCROUTINE routine, PVOID context, BOOLEAN first) = 0;

protected:
    ~IInterruptSync() = default;
};
typedef IInterruptSync* PINTERRUPTSYNC;

// ---- ports
inline constexpr CLSID CLSID_PortTopology = {0xB4C90A32, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr CLSID CLSID_PortWaveCyclic = {0xB4C90A2A, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr CLSID CLSID_PortWavePci = {0xB4C90A54, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IPort = {0xB4C90A25, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IPortTopology = {0xB4C90A30, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IPortWaveCyclic = {0xB4C90A26, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IPortWavePci = {0xB4C90A50, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IPortEvents = {0xA80F29C4, 0x5498, 0x11D2, {0x95, 0xD9, 0x00, 0xC0, 0x4F, 0xB9, 0x25, 0xD3}};
inline constexpr IID IID_IMiniport = {0xB4C90A24, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IMiniportTopology = {0xB4C90A31, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IMiniportWaveCyclic = {0xB4C90A27, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};
inline constexpr IID IID_IMiniportWavePci = {0xB4C90A52, 0x5791, 0x11D0, {0x86, 0xF9, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};

typedef enum _DEVICE_REGISTRY_PROPERTY {
    DevicePropertyDeviceDescription = 0,
    DevicePropertyHardwareID = 1,
    DevicePropertyDriverKeyName = 10,
} DEVICE_REGISTRY_PROPERTY;

class IPort : public IUnknown {
public:
    // Binds the miniport: asks it for its interface and calls its Init with the adapter's unknown.
    virtual NTSTATUS Init(PDEVICE_OBJECT device_object, PIRP irp, PUNKNOWN unknown_miniport,
                          PUNKNOWN unknown_adapter, PRESOURCELIST resource_list) = 0;
    // When the buffer is too small, result_length receives the size needed, so a caller can ask
    // with length 0, allocate, and ask again.
    virtual NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY property, ULONG length, PVOID buffer,
                                       PULONG result_length) = 0;
    // On success the caller owns a reference to the key and must release it. `outer` is null
    // unless the key is to be aggregated.
    virtual NTSTATUS NewRegistryKey(PREGISTRYKEY* key, PUNKNOWN outer, ULONG key_type, ACCESS_MASK access,
                                    POBJECT_ATTRIBUTES attributes, ULONG create_options, PULONG disposition) = 0;

protected:
    ~IPort() = default;
};
typedef IPort* PPORT;

// Adds no methods; the separate type keeps a topology miniport's Init from being handed another
// kind of port.
class IPortTopology : public IPort {
protected:
    ~IPortTopology() = default;
};
typedef IPortTopology* PPORTTOPOLOGY;

class IPortWaveCyclic : public IPort {
public:
    // The miniport calls this when its hardware has interrupted for a stream, naming that stream's
    // group; the port then has the group served later at dispatch level, outside the interrupt.
    virtual void Notify(PSERVICEGROUP service_group) = 0;
    // Creates the channel only. Its buffer comes from a separate AllocateBuffer call, and
    // maximum_length bounds what that call can ask for.
    virtual NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, PRESOURCELIST resource_list,
                                         ULONG maximum_length, BOOLEAN dma32, BOOLEAN dma64, DMA_WIDTH width,
                                         DMA_SPEED speed) = 0;

protected:
    ~IPortWaveCyclic() = default;
};
typedef IPortWaveCyclic* PPORTWAVECYCLIC;

class IPortWavePci : public IPort {
public:
    virtual void Notify(PSERVICEGROUP service_group) = 0;
    // Unlike the wave cyclic version, this takes a pool type and a scatter-gather flag, because
    // the client's data reaches the device as separate mappings instead of one common buffer.
    virtual NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, POOL_TYPE pool,
                                         PRESOURCELIST resource_list, BOOLEAN scatter_gather, BOOLEAN dma32,
                                         BOOLEAN dma64, BOOLEAN ignore_count, DMA_WIDTH width, DMA_SPEED speed,
                                         ULONG maximum_length, ULONG dma_port) = 0;

protected:
    ~IPortWavePci() = default;
};
typedef IPortWavePci* PPORTWAVEPCI;

class IPortEvents : public IUnknown {
public:
    // Called by a miniport's event handler on an add request, with the entry from that request, so
    // that GenerateEventList can find it later.
    virtual void AddEventToEventList(PKSEVENT_ENTRY entry) = 0;
    // Signals the listed events that match. pin_id counts only when pin_event is true, and node_id
    // only when node_event is true; otherwise that number is ignored.
    virtual void GenerateEventList(GUID* set, ULONG event_id, BOOL pin_event, ULONG pin_id, BOOL node_event,
                                   ULONG node_id) = 0;

protected:
    ~IPortEvents() = default;
};
typedef IPortEvents* PPORTEVENTS;

// ---- miniports
class IMiniport : public IUnknown {
public:
    // Hands out a pointer to a descriptor the miniport keeps. The caller must not free it, and it
    // has to stay valid as long as the miniport is in use.
    virtual NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) = 0;
    // Usually called twice. With output_length 0 it reports the needed size in
    // resultant_format_length and returns STATUS_BUFFER_OVERFLOW; the second call, with a buffer
    // that large, fills in the format. For plain PCM the size is 64 + 18 = 82. A pin_id outside
    // the descriptor's pins must be refused.
    virtual NTSTATUS DataRangeIntersection(ULONG pin_id, PKSDATARANGE data_range, PKSDATARANGE matching_range,
                                           ULONG output_length, PVOID resultant_format,
                                           PULONG resultant_format_length) = 0;

protected:
    ~IMiniport() = default;
};
typedef IMiniport* PMINIPORT;

class IMiniportTopology : public IMiniport {
public:
    virtual NTSTATUS Init(PUNKNOWN unknown_adapter, PRESOURCELIST resource_list, PPORTTOPOLOGY port) = 0;

protected:
    ~IMiniportTopology() = default;
};
typedef IMiniportTopology* PMINIPORTTOPOLOGY;

class IMiniportWaveCyclicStream : public IUnknown {
public:
    virtual NTSTATUS SetFormat(PKSDATAFORMAT format) = 0;
    // Takes the wanted interval in milliseconds, returns the one in effect and stores the matching
    // byte count in frame_size. At 192000 bytes per second, 10 ms gives 192000 * 10 / 1000 = 1920
    // bytes.
    virtual ULONG SetNotificationFreq(ULONG interval, PULONG frame_size) = 0;
    virtual NTSTATUS SetState(KSSTATE state) = 0;
    // A byte offset into the cyclic buffer, which returns to 0 at the buffer's end. Progress is
    // therefore a distance modulo BufferSize: from 7680 to 512 in an 8192-byte buffer is 1024
    // bytes, not a step back.
    virtual NTSTATUS GetPosition(PULONG position) = 0;
    // Converts in place from a byte position to 100 ns units: at 192000 bytes per second, 1920
    // bytes become 100000, which is 10 ms. Multiply before dividing, in 64 bits, to keep
    // precision.
    virtual NTSTATUS NormalizePhysicalPosition(PLONGLONG physical_position) = 0;
    // The fill value depends on the format: 8-bit PCM is unsigned and rests at 0x80, 16-bit PCM
    // rests at 0.
    virtual void Silence(PVOID buffer, ULONG byte_count) = 0;

protected:
    ~IMiniportWaveCyclicStream() = default;
};
typedef IMiniportWaveCyclicStream* PMINIPORTWAVECYCLICSTREAM;

class IMiniportWaveCyclic : public IMiniport {
public:
    virtual NTSTATUS Init(PUNKNOWN unknown_adapter, PRESOURCELIST resource_list, PPORTWAVECYCLIC port) = 0;
    // Returns three objects together: the stream, its DMA channel and its service group. Each
    // carries a reference for the port, so a miniport that keeps its own pointer to the channel or
    // group needs a further reference. On failure nothing may be left half-owned.
    virtual NTSTATUS NewStream(PMINIPORTWAVECYCLICSTREAM* stream, PUNKNOWN outer, POOL_TYPE pool, ULONG pin,
                               BOOLEAN capture, PKSDATAFORMAT format, PDMACHANNEL* dma_channel,
                               PSERVICEGROUP* service_group) = 0;

protected:
    ~IMiniportWaveCyclic() = default;
};
typedef IMiniportWaveCyclic* PMINIPORTWAVECYCLIC;

class IPortWavePciStream : public IUnknown {
public:
    // The stream chooses the tag and later names the mapping by it, so tags in use must be
    // distinct. When no data is waiting the call fails, and MappingAvailable tells the stream when
    // to try again. byte_count can differ from one mapping to the next.
    virtual NTSTATUS GetMapping(PVOID tag, PPHYSICAL_ADDRESS physical, PVOID* virtual_address, PULONG byte_count,
                                PULONG flags) = 0;
    // Gives one mapping back once the device has finished with it; after this the stream must not
    // use its addresses again.
    virtual NTSTATUS ReleaseMapping(PVOID tag) = 0;
    virtual NTSTATUS TerminatePacket() = 0;

protected:
    ~IPortWavePciStream() = default;
};
typedef IPortWavePciStream* PPORTWAVEPCISTREAM;

class IMiniportWavePciStream : public IUnknown {
public:
    virtual NTSTATUS SetFormat(PKSDATAFORMAT format) = 0;
    virtual NTSTATUS SetState(KSSTATE state) = 0;
    // A 64-bit count of bytes since the stream began, not an offset into a buffer, so it does not
    // wrap as the wave cyclic position does.
    virtual NTSTATUS GetPosition(PULONGLONG position) = 0;
    virtual NTSTATUS NormalizePhysicalPosition(PLONGLONG physical_position) = 0;
    virtual NTSTATUS GetAllocatorFraming(PKSALLOCATOR_FRAMING framing) = 0;
    // Takes back the mappings from first_tag to last_tag, both included, and stores how many there
    // were. The stream must stop the device from using them before it returns, and must not pass
    // them to ReleaseMapping afterwards.
    virtual NTSTATUS RevokeMappings(PVOID first_tag, PVOID last_tag, PULONG mappings_revoked) = 0;
    // Tells a stream that ran out of mappings that new ones are waiting, so it can resume calling
    // GetMapping.
    virtual void MappingAvailable() = 0;
    virtual void Service() = 0;

protected:
    ~IMiniportWavePciStream() = default;
};
typedef IMiniportWavePciStream* PMINIPORTWAVEPCISTREAM;

class IMiniportWavePci : public IMiniport {
public:
    // Besides binding to the port, hands back a service group for the miniport as a whole, which
    // is separate from the group each stream returns from NewStream.
    virtual NTSTATUS Init(PUNKNOWN unknown_adapter, PRESOURCELIST resource_list, PPORTWAVEPCI port,
                          PSERVICEGROUP* service_group) = 0;
    virtual NTSTATUS NewStream(PMINIPORTWAVEPCISTREAM* stream, PUNKNOWN outer, POOL_TYPE pool,
                               PPORTWAVEPCISTREAM port_stream, ULONG pin, BOOLEAN capture, PKSDATAFORMAT format,
                               PDMACHANNEL* dma_channel, PSERVICEGROUP* service_group) = 0;
    virtual void Service() = 0;

protected:
    ~IMiniportWavePci() = default;
};
typedef IMiniportWavePci* PMINIPORTWAVEPCI;

// ---- the adapter driver's calls
// Bytes of an adapter's device extension that belong to the port class; the adapter's own part follows.
#define PORT_CLASS_DEVICE_EXTENSION_SIZE (64 * sizeof(ULONG_PTR))

typedef NTSTATUS (*PCPFNSTARTDEVICE)(PDEVICE_OBJECT device_object, PIRP irp, PRESOURCELIST resource_list);

extern "C" {
NTSTATUS PcInitializeAdapterDriver(PDRIVER_OBJECT driver_object, PUNICODE_STRING registry_path,
                                   PDRIVER_ADD_DEVICE add_device);
// max_objects limits how many subdevices can be registered on the device. A nonzero
// device_extension_size must include the port class's own part: with 8-byte pointers that is 64 *
// 8 = 512 bytes, so 100 bytes of adapter data need 612.
NTSTATUS PcAddAdapterDevice(PDRIVER_OBJECT driver_object, PDEVICE_OBJECT physical_device_object,
                            PCPFNSTARTDEVICE start_device, ULONG max_objects, ULONG device_extension_size);
NTSTATUS PcNewPort(PPORT* port, REFCLSID class_id);
// Comes after the port's Init has bound its miniport, since the filter is described by that
// miniport.
NTSTATUS PcRegisterSubdevice(PDEVICE_OBJECT device_object, PWSTR name, PUNKNOWN unknown);
// Joins a pin of one subdevice to a pin of another, so both must already be registered. Pin
// numbers are positions in each filter's own descriptor.
NTSTATUS PcRegisterPhysicalConnection(PDEVICE_OBJECT device_object, PUNKNOWN from_unknown, ULONG from_pin,
                                      PUNKNOWN to_unknown, ULONG to_pin);
// resource_index counts among the interrupts in resource_list, not among all its resources. The
// object starts unconnected.
NTSTATUS PcNewInterruptSync(PINTERRUPTSYNC* sync, PUNKNOWN outer, PRESOURCELIST resource_list,
                            ULONG resource_index, INTERRUPTSYNCMODE mode);
NTSTATUS PcNewServiceGroup(PSERVICEGROUP* group, PUNKNOWN outer);
// 100 ns units elapsed since `since` (0 gives the current time).
ULONGLONG PcGetTimeInterval(ULONGLONG since);
// Whether the system offers at least this driver-model version.
BOOLEAN IoIsWdmVersionAvailable(UCHAR major, UCHAR minor);
}
