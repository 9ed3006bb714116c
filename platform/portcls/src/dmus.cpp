// The DirectMusic port, the port class's own MPU-401 UART miniport, and the dispatch of requests an
// adapter driver passes on to the port class.
#include <map>

#include "internal.h"
#include "plat/portcls_driver.h"
#include "portobjects.h"

namespace {

NTSTATUS g_init_failure = STATUS_SUCCESS;
std::map<UCHAR, unsigned> g_dispatched;
unsigned g_live_uarts = 0;
ULONG g_uart_base = 0;

class CPortDMus : public IPortDMus, public plat::portcls::detail::CPortBase {
public:
    explicit CPortDMus(PUNKNOWN outer) : CPortBase(outer, CLSID_PortDMus) {}
    ~CPortDMus() override {
        if (m_ServiceGroup) m_ServiceGroup->Release();
    }
    NTSTATUS QueryInterface(REFIID riid, PVOID* object) override { return GetOuterUnknown()->QueryInterface(riid, object); }
    ULONG AddRef() override { return GetOuterUnknown()->AddRef(); }
    ULONG Release() override { return GetOuterUnknown()->Release(); }
    NTSTATUS NonDelegatingQueryInterface(REFIID riid, PVOID* object) override {
        if (IsEqualGUID(riid, plat::portcls::detail::IID_CPortBase)) {
            *object = static_cast<CPortBase*>(this);
            return STATUS_SUCCESS;  // internal, no reference
        }
        if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IPort) && !IsEqualGUID(riid, IID_IPortDMus)) {
            *object = nullptr;
            return STATUS_INVALID_PARAMETER;
        }
        *object = static_cast<IPortDMus*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    NTSTATUS Init(PDEVICE_OBJECT device, PIRP, PUNKNOWN unknown_miniport, PUNKNOWN adapter,
                  PRESOURCELIST resources) override {
        PUNKNOWN miniport = nullptr;
        NTSTATUS status = BindMiniport(device, unknown_miniport, IID_IMiniportDMus, &miniport);
        if (!NT_SUCCESS(status)) return status;
        status = static_cast<PMINIPORTDMUS>(miniport)->Init(adapter, resources, this, &m_ServiceGroup);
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
        plat::portcls::detail::count_notification(group);
        group->RequestService();
    }
    void RegisterServiceGroup(PSERVICEGROUP) override {}

private:
    PSERVICEGROUP m_ServiceGroup = nullptr;
};

// The UART needs its two ports; it keeps the adapter's unknown (an interrupt sync) for its life.
class CMiniportDMusUART : public IMiniportDMus, public CUnknown {
public:
    explicit CMiniportDMusUART(PUNKNOWN outer) : CUnknown(outer) { ++g_live_uarts; }
    ~CMiniportDMusUART() override {
        if (m_Adapter) m_Adapter->Release();
        --g_live_uarts;
    }
    DECLARE_STD_UNKNOWN()
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR*) override { return STATUS_NOT_SUPPORTED; }
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override {
        return STATUS_NOT_SUPPORTED;
    }
    NTSTATUS Init(PUNKNOWN adapter, PRESOURCELIST resources, PPORTDMUS, PSERVICEGROUP* group) override {
        PCM_PARTIAL_RESOURCE_DESCRIPTOR port = resources ? resources->FindTranslatedPort(0) : nullptr;
        if (!adapter || !port || port->u.Port.Length < 2) return STATUS_DEVICE_CONFIGURATION_ERROR;
        m_Adapter = adapter;
        adapter->AddRef();
        g_uart_base = (ULONG)port->u.Port.Start.QuadPart;
        if (group) *group = nullptr;
        return STATUS_SUCCESS;
    }
    void Service() override {}

private:
    PUNKNOWN m_Adapter = nullptr;
};

NTSTATUS CMiniportDMusUART::NonDelegatingQueryInterface(REFIID riid, PVOID* object) {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) || IsEqualGUID(riid, IID_IMiniportDMus)) {
        *object = static_cast<IMiniportDMus*>(this);
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

}  // namespace

namespace plat::portcls::detail {
NTSTATUS NewPortDMus(PPORT* port) {
    auto* object = new (NonPagedPool, MakePoolTag("PcPt")) CPortDMus(nullptr);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    object->NonDelegatingAddRef();
    *port = object;
    return STATUS_SUCCESS;
}
}  // namespace plat::portcls::detail

NTSTATUS PcNewMiniport(PMINIPORT* miniport, REFCLSID class_id) {
    if (!miniport) return STATUS_INVALID_PARAMETER;
    *miniport = nullptr;
    if (!IsEqualGUID(class_id, CLSID_MiniportDriverDMusUART)) return STATUS_INVALID_PARAMETER;
    auto* object = new (NonPagedPool, MakePoolTag("PcMp")) CMiniportDMusUART(nullptr);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    object->NonDelegatingAddRef();
    *miniport = object;
    return STATUS_SUCCESS;
}

NTSTATUS PcDispatchIrp(PDEVICE_OBJECT, PIRP irp) {
    if (!irp) return STATUS_INVALID_PARAMETER;
    UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    ++g_dispatched[major];
    NTSTATUS status = (major == IRP_MJ_CREATE || major == IRP_MJ_CLOSE) ? STATUS_SUCCESS : STATUS_NOT_SUPPORTED;
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

namespace plat::portcls {

void fail_initialize_adapter_driver(NTSTATUS status) { g_init_failure = status; }
NTSTATUS initialize_adapter_driver_failure() { return g_init_failure; }
unsigned dispatched_irps(UCHAR major) { return g_dispatched[major]; }
unsigned live_uart_miniports() { return g_live_uarts; }
ULONG uart_port_base() { return g_uart_base; }

namespace detail {
void reset_driver_services() {
    g_init_failure = STATUS_SUCCESS;
    g_dispatched.clear();
    g_uart_base = 0;
}
}  // namespace detail

}  // namespace plat::portcls
