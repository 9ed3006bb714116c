// The DirectMusic port, the port class's own MPU-401 UART miniport, and the dispatch of requests an
// adapter driver passes on to the port class.
#include <map>

#include "internal.h"
#include "plat/portcls_driver.h"
#include "portobjects.h"

namespace {

// Creates a DirectMusic port and a UART miniport that can be bound to it, and answers the requests
// a driver forwards. The port's Init goes through InitMiniport, which queries the miniport for its
// interface, calls its Init and keeps it on success. PcDispatchIrp counts each request by major
// code, picks a status and completes it. The globals here record what happened so that the
// accessors at the end can report it, and reset_driver_services puts most of them back.
NTSTATUS g_init_failure = STATUS_SUCCESS;
std::map<UCHAR, unsigned> g_dispatched;
unsigned g_live_uarts = 0;
ULONG g_uart_base = 0;

class CPortDMus : public plat::portcls::detail::CPort<IPortDMus> {
public:
    explicit CPortDMus(PUNKNOWN outer) : CPort(outer, CLSID_PortDMus, &IID_IPortDMus) {}
    ~CPortDMus() override {
        // The group is filled in by the miniport's Init through the pointer passed there, and
        // stays null when the miniport offers none, as the UART does.
        if (m_ServiceGroup) m_ServiceGroup->Release();
    }
    NTSTATUS Init(PDEVICE_OBJECT device, PIRP, PUNKNOWN unknown_miniport, PUNKNOWN adapter,
                  PRESOURCELIST resources) override {
        return InitMiniport<IMiniportDMus>(device, unknown_miniport, IID_IMiniportDMus, adapter, resources,
                                           static_cast<PPORTDMUS>(this), &m_ServiceGroup);
    }
    void Notify(PSERVICEGROUP group) override { plat::portcls::detail::notify_service_group(group); }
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
        // Both ports must fit in the first translated range: a Length of 1 is refused, 2 is
        // enough. The check comes before AddRef, so a refused Init leaves no reference behind.
        if (!adapter || !port || port->u.Port.Length < 2) return STATUS_DEVICE_CONFIGURATION_ERROR;
        m_Adapter = adapter;
        adapter->AddRef();
        // Keeps the low 32 bits of the translated address. The value outlives the miniport and
        // stays until the next Init or reset.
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
        // The caller gets a counted pointer, typed as IMiniportDMus because BindMiniport's result
        // is cast straight to that interface.
        AddRef();
        return STATUS_SUCCESS;
    }
    *object = nullptr;
    return STATUS_INVALID_PARAMETER;
}

}  // namespace

namespace plat::portcls::detail {
NTSTATUS NewPortDMus(PPORT* port) { return MakePort<CPortDMus>(port); }
}  // namespace plat::portcls::detail

NTSTATUS PcNewMiniport(PMINIPORT* miniport, REFCLSID class_id) {
    if (!miniport) return STATUS_INVALID_PARAMETER;
    *miniport = nullptr;
    // The output is already null here, so a caller that ignores the status finds no stale pointer.
    if (!IsEqualGUID(class_id, CLSID_MiniportDriverDMusUART)) return STATUS_INVALID_PARAMETER;
    auto* object = new (NonPagedPool, MakePoolTag("PcMp")) CMiniportDMusUART(nullptr);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    // Counts the object itself, giving the caller the one reference that its Release later
    // returns.
    object->NonDelegatingAddRef();
    *miniport = object;
    return STATUS_SUCCESS;
}

NTSTATUS PcDispatchIrp(PDEVICE_OBJECT device, PIRP irp) {
    if (!irp) return STATUS_INVALID_PARAMETER;
    UCHAR major = IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    ++g_dispatched[major];
    // The port class removes what it holds for a device it is asked to remove; another plug-and-play
    // request goes down to the bus's device, which leaves what it does not serve as the drivers above
    // answered it.
    const bool remove = major == IRP_MJ_PNP && IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_REMOVE_DEVICE;
    // Runs before completion, so the subdevices, connections and device record are gone by the
    // time the requester learns that removal succeeded.
    if (remove) plat::portcls::detail::remove_device(device);
    // Removal, create and close succeed. Other plug-and-play requests keep the status already in
    // the IRP, so one arriving with STATUS_NOT_SUPPORTED completes with it. The remaining major
    // codes get STATUS_NOT_SUPPORTED.
    NTSTATUS status = remove ? STATUS_SUCCESS
                      : major == IRP_MJ_PNP ? irp->IoStatus.Status
                      : (major == IRP_MJ_CREATE || major == IRP_MJ_CLOSE) ? STATUS_SUCCESS
                                                                          : STATUS_NOT_SUPPORTED;
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    // Returns the local copy because the IRP may be freed once IoCompleteRequest has been called.
    return status;
}

namespace plat::portcls {

void fail_initialize_adapter_driver(NTSTATUS status) { g_init_failure = status; }
NTSTATUS initialize_adapter_driver_failure() { return g_init_failure; }
unsigned dispatched_irps(UCHAR major) { return g_dispatched[major]; }
unsigned live_uart_miniports() { return g_live_uarts; }
ULONG uart_port_base() { return g_uart_base; }

namespace detail {
// The live UART count is left alone: it follows existing objects, and zeroing it would make a
// later destructor wrap the unsigned value.
void reset_driver_services() {
    g_init_failure = STATUS_SUCCESS;
    g_dispatched.clear();
    g_uart_base = 0;
}
}  // namespace detail

}  // namespace plat::portcls
