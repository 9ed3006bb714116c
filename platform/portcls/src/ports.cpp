// Topology, wave cyclic and wave PCI ports: binding a miniport, notifications and DMA channels.
#include "internal.h"
#include "portobjects.h"

using namespace plat::portcls;

namespace plat::portcls::detail {

CPortBase::CPortBase(PUNKNOWN outer, REFCLSID port_class) : CUnknown(outer), m_Class(port_class) { port_created(); }

CPortBase::~CPortBase() {
    if (m_Miniport) m_Miniport->Release();
    port_destroyed();
}

NTSTATUS CPortBase::BindMiniport(PDEVICE_OBJECT device, PUNKNOWN unknown_miniport, REFIID miniport_iid,
                                 PUNKNOWN* miniport) {
    if (!device || !unknown_miniport) return STATUS_INVALID_PARAMETER;
    if (m_Miniport) return STATUS_INVALID_DEVICE_REQUEST;
    PVOID interface_pointer = nullptr;
    NTSTATUS status = unknown_miniport->QueryInterface(miniport_iid, &interface_pointer);
    if (!NT_SUCCESS(status)) return status;
    m_Device = device;
    *miniport = static_cast<PUNKNOWN>(interface_pointer);
    return STATUS_SUCCESS;
}

void CPortBase::KeepMiniport(PUNKNOWN miniport, NTSTATUS init_status) {
    if (NT_SUCCESS(init_status))
        m_Miniport = miniport;
    else
        miniport->Release();
}

NTSTATUS CPortBase::DeviceProperty(DEVICE_REGISTRY_PROPERTY, ULONG, PVOID, PULONG result_length) {
    if (result_length) *result_length = 0;
    return STATUS_NOT_SUPPORTED;
}

NTSTATUS CPortBase::RegistryKey(PREGISTRYKEY* key, PUNKNOWN outer, ULONG key_type, ACCESS_MASK access,
                                POBJECT_ATTRIBUTES attributes, ULONG create_options, PULONG disposition) {
    if (!m_Device) return STATUS_INVALID_DEVICE_STATE;
    return PcNewRegistryKey(key, outer, key_type, access, m_Device, nullptr, attributes, create_options, disposition);
}

}  // namespace plat::portcls::detail

namespace {

using detail::CPortBase;
using detail::IID_CPortBase;

class CPortTopology : public IPortTopology, public CPortBase {
public:
    explicit CPortTopology(PUNKNOWN outer) : CPortBase(outer, CLSID_PortTopology) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS Init(PDEVICE_OBJECT device, PIRP, PUNKNOWN unknown_miniport, PUNKNOWN adapter,
                  PRESOURCELIST resources) override {
        PUNKNOWN miniport = nullptr;
        NTSTATUS status = BindMiniport(device, unknown_miniport, IID_IMiniportTopology, &miniport);
        if (!NT_SUCCESS(status)) return status;
        status = static_cast<PMINIPORTTOPOLOGY>(miniport)->Init(adapter, resources, this);
        KeepMiniport(miniport, status);
        return status;
    }
    NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY p, ULONG l, PVOID b, PULONG r) override {
        return DeviceProperty(p, l, b, r);
    }
    NTSTATUS NewRegistryKey(PREGISTRYKEY* k, PUNKNOWN o, ULONG t, ACCESS_MASK a, POBJECT_ATTRIBUTES at, ULONG c,
                            PULONG d) override {
        return RegistryKey(k, o, t, a, at, c, d);
    }
};

NTSTATUS CPortTopology::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPort) || IsEqualGUID(riid, IID_IPortTopology)) {
        *object = static_cast<IPortTopology*>(this);
    } else if (IsEqualGUID(riid, IID_CPortBase)) {
        *object = static_cast<CPortBase*>(this);
        return STATUS_SUCCESS;  // internal, no reference
    } else {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    AddRef();
    return STATUS_SUCCESS;
}

// Both wave ports answer IPortEvents unless the stand-in plays the older generation.
class CPortEventsPart : public IPortEvents {
public:
    void AddEventToEventList(PKSEVENT_ENTRY) override {}
    void GenerateEventList(GUID*, ULONG, BOOL, ULONG, BOOL, ULONG) override { ++m_Events; }

protected:
    ~CPortEventsPart() = default;
    unsigned m_Events = 0;
};

class CPortWaveCyclic : public IPortWaveCyclic, public CPortEventsPart, public CPortBase {
public:
    explicit CPortWaveCyclic(PUNKNOWN outer) : CPortBase(outer, CLSID_PortWaveCyclic) {}
    DECLARE_STD_UNKNOWN()
    NTSTATUS Init(PDEVICE_OBJECT device, PIRP, PUNKNOWN unknown_miniport, PUNKNOWN adapter,
                  PRESOURCELIST resources) override {
        PUNKNOWN miniport = nullptr;
        NTSTATUS status = BindMiniport(device, unknown_miniport, IID_IMiniportWaveCyclic, &miniport);
        if (!NT_SUCCESS(status)) return status;
        status = static_cast<PMINIPORTWAVECYCLIC>(miniport)->Init(adapter, resources, this);
        KeepMiniport(miniport, status);
        return status;
    }
    NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY p, ULONG l, PVOID b, PULONG r) override {
        return DeviceProperty(p, l, b, r);
    }
    NTSTATUS NewRegistryKey(PREGISTRYKEY* k, PUNKNOWN o, ULONG t, ACCESS_MASK a, POBJECT_ATTRIBUTES at, ULONG c,
                            PULONG d) override {
        return RegistryKey(k, o, t, a, at, c, d);
    }
    void Notify(PSERVICEGROUP group) override {
        if (!group) return;
        detail::count_notification(group);
        group->RequestService();
    }
    NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, PRESOURCELIST, ULONG maximum_length,
                                 BOOLEAN dma32, BOOLEAN dma64, DMA_WIDTH, DMA_SPEED) override {
        return detail::NewMasterDmaChannel(channel, outer, NonPagedPool, maximum_length, dma32, dma64, Device());
    }
};

NTSTATUS CPortWaveCyclic::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPort) || IsEqualGUID(riid, IID_IPortWaveCyclic)) {
        *object = static_cast<IPortWaveCyclic*>(this);
    } else if (IsEqualGUID(riid, IID_IPortEvents) && detail::state().port_events) {
        *object = static_cast<IPortEvents*>(this);
    } else if (IsEqualGUID(riid, IID_CPortBase)) {
        *object = static_cast<CPortBase*>(this);
        return STATUS_SUCCESS;
    } else {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    AddRef();
    return STATUS_SUCCESS;
}

class CPortWavePci : public IPortWavePci, public CPortEventsPart, public CPortBase {
public:
    explicit CPortWavePci(PUNKNOWN outer) : CPortBase(outer, CLSID_PortWavePci) {}
    ~CPortWavePci() override {
        if (m_ServiceGroup) m_ServiceGroup->Release();
    }
    DECLARE_STD_UNKNOWN()
    NTSTATUS Init(PDEVICE_OBJECT device, PIRP, PUNKNOWN unknown_miniport, PUNKNOWN adapter,
                  PRESOURCELIST resources) override {
        PUNKNOWN miniport = nullptr;
        NTSTATUS status = BindMiniport(device, unknown_miniport, IID_IMiniportWavePci, &miniport);
        if (!NT_SUCCESS(status)) return status;
        status = static_cast<PMINIPORTWAVEPCI>(miniport)->Init(adapter, resources, this, &m_ServiceGroup);
        KeepMiniport(miniport, status);
        return status;
    }
    NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY p, ULONG l, PVOID b, PULONG r) override {
        return DeviceProperty(p, l, b, r);
    }
    NTSTATUS NewRegistryKey(PREGISTRYKEY* k, PUNKNOWN o, ULONG t, ACCESS_MASK a, POBJECT_ATTRIBUTES at, ULONG c,
                            PULONG d) override {
        return RegistryKey(k, o, t, a, at, c, d);
    }
    void Notify(PSERVICEGROUP group) override {
        if (!group) return;
        detail::count_notification(group);
        group->RequestService();
    }
    NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, POOL_TYPE pool, PRESOURCELIST, BOOLEAN,
                                 BOOLEAN dma32, BOOLEAN dma64, BOOLEAN, DMA_WIDTH, DMA_SPEED, ULONG maximum_length,
                                 ULONG) override {
        return detail::NewMasterDmaChannel(channel, outer, pool, maximum_length, dma32, dma64, Device());
    }

private:
    PSERVICEGROUP m_ServiceGroup = nullptr;
};

NTSTATUS CPortWavePci::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPort) || IsEqualGUID(riid, IID_IPortWavePci)) {
        *object = static_cast<IPortWavePci*>(this);
    } else if (IsEqualGUID(riid, IID_IPortEvents) && detail::state().port_events) {
        *object = static_cast<IPortEvents*>(this);
    } else if (IsEqualGUID(riid, IID_CPortBase)) {
        *object = static_cast<CPortBase*>(this);
        return STATUS_SUCCESS;
    } else {
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    AddRef();
    return STATUS_SUCCESS;
}

template <class T>
NTSTATUS Make(PPORT* port) {
    auto* object = new (NonPagedPool, MakePoolTag("PcPt")) T(nullptr);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    object->NonDelegatingAddRef();
    *port = object;
    return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS PcNewPort(PPORT* port, REFCLSID class_id) {
    if (!port) return STATUS_INVALID_PARAMETER;
    *port = nullptr;
    for (const auto& [clsid, status] : detail::state().new_port_failures)
        if (IsEqualGUID(clsid, class_id)) return status;
    if (IsEqualGUID(class_id, CLSID_PortTopology)) return Make<CPortTopology>(port);
    if (IsEqualGUID(class_id, CLSID_PortWaveCyclic)) return Make<CPortWaveCyclic>(port);
    if (IsEqualGUID(class_id, CLSID_PortWavePci)) return Make<CPortWavePci>(port);
    return STATUS_NOT_SUPPORTED;
}

namespace plat::portcls::detail {

bool port_info(PUNKNOWN unknown, GUID* port_class, PUNKNOWN* miniport) {
    PVOID base = nullptr;
    if (!unknown || !NT_SUCCESS(unknown->QueryInterface(IID_CPortBase, &base))) return false;
    auto* port = static_cast<CPortBase*>(base);
    *port_class = port->Class();
    *miniport = port->Miniport();
    return true;
}

}  // namespace plat::portcls::detail
