// Topology, wave cyclic and wave PCI ports: binding a miniport, notifications and DMA channels.
#include "internal.h"
#include "pins.h"
#include "portobjects.h"

using namespace plat::portcls;

namespace plat::portcls::detail {

// Implements the ports that tie an adapter's miniport to a device, and picks the port class for a
// requested class identifier. A port's Init runs InitMiniport, which calls BindMiniport, then the
// miniport's own Init, then KeepMiniport. CEventPort adds event recording, CWavePort adds Notify
// on top of it, and the concrete ports add their Init and DMA channels. The functions at the end
// reach a port through an adapter's unknown by way of the private identifier, which takes no
// reference.
CPortBase::CPortBase(PUNKNOWN outer, REFCLSID port_class) : CUnknown(outer), m_Class(port_class) { port_created(); }

CPortBase::~CPortBase() {
    // Null when Init never succeeded or when ReleaseMiniport has already let go, so the reference
    // is not given back twice.
    if (m_Miniport) m_Miniport->Release();
    port_destroyed();
}

NTSTATUS CPortBase::BindMiniport(PDEVICE_OBJECT device, PUNKNOWN unknown_miniport, REFIID miniport_iid,
                                 PUNKNOWN* miniport) {
    if (!device || !unknown_miniport) return STATUS_INVALID_PARAMETER;
    // A port serves one miniport at a time; accepting a second would overwrite the pointer and
    // lose its reference.
    if (m_Miniport) return STATUS_INVALID_DEVICE_REQUEST;
    PVOID interface_pointer = nullptr;
    NTSTATUS status = unknown_miniport->QueryInterface(miniport_iid, &interface_pointer);
    if (!NT_SUCCESS(status)) return status;
    // Set before the miniport's Init runs, because that Init may already call back for a registry
    // key or DMA channel, and both use this device.
    m_Device = device;
    *miniport = static_cast<PUNKNOWN>(interface_pointer);
    return STATUS_SUCCESS;
}

// Takes over the reference from BindMiniport. On success it becomes the port's own; on failure it
// is released and m_Miniport stays null, so Init may be tried again. Until this runs, Miniport()
// returns null, even during the miniport's Init.
void CPortBase::KeepMiniport(PUNKNOWN miniport, NTSTATUS init_status) {
    if (NT_SUCCESS(init_status))
        m_Miniport = miniport;
    else
        miniport->Release();
}

NTSTATUS CPortBase::DeviceProperty(DEVICE_REGISTRY_PROPERTY, ULONG, PVOID, PULONG result_length) {
    // The length is cleared so that a caller reading it despite the failure sees no data.
    if (result_length) *result_length = 0;
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS CPortBase::RegistryKey(PREGISTRYKEY* key, PUNKNOWN outer, ULONG key_type, ACCESS_MASK access,
                                POBJECT_ATTRIBUTES attributes, ULONG create_options, PULONG disposition) {
    // Before a miniport has been bound there is no device whose keys could be opened.
    if (!m_Device) return STATUS_INVALID_DEVICE_STATE;
    return PcNewRegistryKey(key, outer, key_type, access, m_Device, nullptr, attributes, create_options, disposition);
}

}  // namespace plat::portcls::detail

namespace {

using detail::CPort;
using detail::CPortBase;
using detail::IID_CPortBase;
using detail::MakePort;

// Ports answer IPortEvents unless the stand-in plays the older generation; what a miniport adds and
// generates is kept for tests.
template <class Interface>
class CEventPort : public CPort<Interface>, public IPortEvents {
public:
    using CPort<Interface>::CPort;
    // IPortEvents brings a second set of IUnknown methods. These three overrides send both sets to
    // the same outer unknown, so the object keeps one identity and one count.
    NTSTATUS QueryInterface(REFIID riid, PVOID* object) override { return CPort<Interface>::QueryInterface(riid, object); }
    ULONG AddRef() override { return CPort<Interface>::AddRef(); }
    ULONG Release() override { return CPort<Interface>::Release(); }
    // Stores the pointer, not a copy, so the entry must stay valid for as long as the list is
    // read.
    void AddEventToEventList(PKSEVENT_ENTRY entry) override { detail::state().added_events.push_back(entry); }
    void GenerateEventList(GUID* set, ULONG event_id, BOOL pin_event, ULONG pin_id, BOOL node_event,
                           ULONG node_id) override {
        // A null set is recorded as GUID_NULL, and BOOL values are reduced to true or false, so a
        // pin_event of 2 is stored as true.
        detail::state().generated_events.push_back(
            {set ? *set : GUID_NULL, event_id, pin_event != FALSE, pin_id, node_event != FALSE, node_id});
    }

protected:
    // Returns an IPortEvents pointer, which differs from the address of the port's main interface,
    // so the cast must happen before it becomes a PVOID. With port_events off the result is null
    // and the query fails with STATUS_INVALID_PARAMETER.
    PVOID OtherInterface(REFIID riid) override {
        return IsEqualGUID(riid, IID_IPortEvents) && detail::state().port_events ? static_cast<IPortEvents*>(this)
                                                                                  : nullptr;
    }
};

class CPortTopology : public CEventPort<IPortTopology> {
public:
    explicit CPortTopology(PUNKNOWN outer) : CEventPort(outer, CLSID_PortTopology, &IID_IPortTopology) {}
    NTSTATUS Init(PDEVICE_OBJECT device, PIRP, PUNKNOWN unknown_miniport, PUNKNOWN adapter,
                  PRESOURCELIST resources) override {
        return InitMiniport<IMiniportTopology>(device, unknown_miniport, IID_IMiniportTopology, adapter, resources,
                                               static_cast<PPORTTOPOLOGY>(this));
    }
};

// Wave ports also notify service groups.
template <class Interface>
class CWavePort : public CEventPort<Interface> {
public:
    using CEventPort<Interface>::CEventPort;
    void Notify(PSERVICEGROUP group) override { detail::notify_service_group(group); }
};

class CPortWaveCyclic : public CWavePort<IPortWaveCyclic> {
public:
    explicit CPortWaveCyclic(PUNKNOWN outer) : CWavePort(outer, CLSID_PortWaveCyclic, &IID_IPortWaveCyclic) {}
    NTSTATUS Init(PDEVICE_OBJECT device, PIRP, PUNKNOWN unknown_miniport, PUNKNOWN adapter,
                  PRESOURCELIST resources) override {
        return InitMiniport<IMiniportWaveCyclic>(device, unknown_miniport, IID_IMiniportWaveCyclic, adapter, resources,
                                                 static_cast<PPORTWAVECYCLIC>(this));
    }
    NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, PRESOURCELIST, ULONG maximum_length,
                                 BOOLEAN dma32, BOOLEAN dma64, DMA_WIDTH, DMA_SPEED) override {
        // Wave cyclic channels use nonpaged pool, whereas the wave PCI version passes on the
        // caller's pool type. The resource list, width and speed have no effect on the result.
        return detail::NewMasterDmaChannel(channel, outer, NonPagedPool, maximum_length, dma32, dma64, Device());
    }
};

class CPortWavePci : public CWavePort<IPortWavePci> {
public:
    explicit CPortWavePci(PUNKNOWN outer) : CWavePort(outer, CLSID_PortWavePci, &IID_IPortWavePci) {}
    ~CPortWavePci() override {
        // The sink leaves first because RemoveMember needs the group alive. Leaving also clears
        // the sink's pointer to this port, so a group that still holds the sink cannot call into a
        // destroyed object. The base destructor releases the miniport afterwards.
        if (m_Sink) m_Sink->leave(m_ServiceGroup);
        if (m_ServiceGroup) m_ServiceGroup->Release();
    }
    // The miniport's own service group, when Init hands one back, calls the miniport's Service.
    NTSTATUS Init(PDEVICE_OBJECT device, PIRP, PUNKNOWN unknown_miniport, PUNKNOWN adapter,
                  PRESOURCELIST resources) override {
        // The address of m_ServiceGroup goes through to the miniport's Init, which writes the
        // group straight into the member.
        NTSTATUS status = InitMiniport<IMiniportWavePci>(device, unknown_miniport, IID_IMiniportWavePci, adapter,
                                                         resources, static_cast<PPORTWAVEPCI>(this), &m_ServiceGroup);
        if (NT_SUCCESS(status) && m_ServiceGroup) {
            m_Sink = new (NonPagedPool, MakePoolTag("PcSk")) detail::PinSink<CPortWavePci>(this);
            if (m_Sink) {
                // This is the port's own reference, taken before the group sees the sink and given
                // back in leave().
                m_Sink->NonDelegatingAddRef();
                m_ServiceGroup->AddMember(m_Sink);
            }
        }
        return status;
    }
    // Reached from the sink's RequestService. After device removal has dropped the miniport, or
    // while its Init is still running, Miniport() is null and the request does nothing.
    void serve() {
        if (PUNKNOWN miniport = Miniport()) static_cast<IMiniportWavePci*>(miniport)->Service();
    }
    NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, POOL_TYPE pool, PRESOURCELIST, BOOLEAN,
                                 BOOLEAN dma32, BOOLEAN dma64, BOOLEAN, DMA_WIDTH, DMA_SPEED, ULONG maximum_length,
                                 ULONG) override {
        return detail::NewMasterDmaChannel(channel, outer, pool, maximum_length, dma32, dma64, Device());
    }

private:
    PSERVICEGROUP m_ServiceGroup = nullptr;
    detail::PinSink<CPortWavePci>* m_Sink = nullptr;
};


}  // namespace

NTSTATUS PcNewPort(PPORT* port, REFCLSID class_id) {
    if (!port) return STATUS_INVALID_PARAMETER;
    *port = nullptr;
    // Configured failures are checked before any object is created, and the first entry matching
    // the class decides the status. The output is already null by then.
    for (const auto& [clsid, status] : detail::state().new_port_failures)
        if (IsEqualGUID(clsid, class_id)) return status;
    if (IsEqualGUID(class_id, CLSID_PortTopology)) return MakePort<CPortTopology>(port);
    if (IsEqualGUID(class_id, CLSID_PortWaveCyclic)) return MakePort<CPortWaveCyclic>(port);
    if (IsEqualGUID(class_id, CLSID_PortWavePci)) return MakePort<CPortWavePci>(port);
    if (IsEqualGUID(class_id, CLSID_PortDMus)) return detail::NewPortDMus(port);
    return STATUS_NOT_SUPPORTED;
}

namespace plat::portcls::detail {

// Returns false and leaves both outputs untouched when the unknown is null or is not one of these
// ports. The miniport is lent without a reference and is null while none is bound, so the caller
// must not release it.
bool port_info(PUNKNOWN unknown, GUID* port_class, PUNKNOWN* miniport) {
    PVOID base = nullptr;
    if (!unknown || !NT_SUCCESS(unknown->QueryInterface(IID_CPortBase, &base))) return false;
    auto* port = static_cast<CPortBase*>(base);
    *port_class = port->Class();
    *miniport = port->Miniport();
    return true;
}

void release_miniport(PUNKNOWN unknown) {
    PVOID base = nullptr;
    // Unknowns that are not these ports are passed over. The private query added no reference, so
    // nothing is released here but the miniport.
    if (unknown && NT_SUCCESS(unknown->QueryInterface(IID_CPortBase, &base))) static_cast<CPortBase*>(base)->ReleaseMiniport();
}

}  // namespace plat::portcls::detail
