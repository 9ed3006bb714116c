// The later parts' places, answered as the device does without them.
#include "mirrow/driver/seams.h"

#include "mirrow/driver/adptcomm.h"

namespace {

const PCFILTER_DESCRIPTOR kEmptyFilter = {};

// Describes a filter with no pins, nodes or connections. It keeps no reference on the adapter: the
// adapter holds the wave port, which holds its miniport, so one would never be released.
template <class Interface>
class CSeamMiniport : public Interface, public CUnknown {
public:
    using Miniport = Interface;
    explicit CSeamMiniport(PUNKNOWN outer) : CUnknown(outer) {}
    NTSTATUS QueryInterface(REFIID riid, PVOID* object) override { return GetOuterUnknown()->QueryInterface(riid, object); }
    ULONG AddRef() override { return GetOuterUnknown()->AddRef(); }
    ULONG Release() override { return GetOuterUnknown()->Release(); }
    NTSTATUS NonDelegatingQueryInterface(REFIID riid, PVOID* object) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMiniport) || IsEqualGUID(riid, OwnIid())) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return STATUS_SUCCESS;
        }
        *object = nullptr;
        return STATUS_INVALID_PARAMETER;
    }
    NTSTATUS GetDescription(PPCFILTER_DESCRIPTOR* description) override {
        *description = const_cast<PPCFILTER_DESCRIPTOR>(&kEmptyFilter);
        return STATUS_SUCCESS;
    }
    NTSTATUS DataRangeIntersection(ULONG, PKSDATARANGE, PKSDATARANGE, ULONG, PVOID, PULONG) override {
        return STATUS_NO_MATCH;
    }

protected:
    // The adapter must be the accelerator's.
    static NTSTATUS Check(PUNKNOWN adapter) {
        PVOID common = nullptr;
        NTSTATUS status = adapter ? adapter->QueryInterface(IID_IAdapterCommon, &common) : STATUS_INVALID_PARAMETER;
        if (NT_SUCCESS(status)) static_cast<PUNKNOWN>(common)->Release();
        return status;
    }

private:
    static const IID& OwnIid();
};

class CTopologySeam : public CSeamMiniport<IMiniportTopology> {
public:
    using CSeamMiniport::CSeamMiniport;
    NTSTATUS Init(PUNKNOWN adapter, PRESOURCELIST, PPORTTOPOLOGY) override { return Check(adapter); }
};

template <>
const IID& CSeamMiniport<IMiniportTopology>::OwnIid() {
    return IID_IMiniportTopology;
}
template <class T>
NTSTATUS Create(PUNKNOWN* Unknown, PUNKNOWN OuterUnknown, POOL_TYPE PoolType) {
    *Unknown = nullptr;
    auto* object = new (PoolType, MakePoolTag("Umo7")) T(OuterUnknown);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    object->NonDelegatingAddRef();
    *Unknown = static_cast<PUNKNOWN>(static_cast<typename T::Miniport*>(object));
    return STATUS_SUCCESS;
}

}  // namespace

BOOLEAN GamePortChildExists() { return FALSE; }

NTSTATUS Game_Pnp(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    // Removal of the audio device takes the adapter's control device and its link with it.
    if (IoGetCurrentIrpStackLocation(Irp)->MinorFunction == IRP_MN_REMOVE_DEVICE && TimerDevObj) {
        IoDeleteSymbolicLink(&gControlLinkName);
        IoDeleteDevice(TimerDevObj);
        TimerDevObj = nullptr;
    }
    return PcDispatchIrp(DeviceObject, Irp);
}

NTSTATUS Game_Power(PDEVICE_OBJECT DeviceObject, PIRP Irp) { return PcDispatchIrp(DeviceObject, Irp); }

BOOLEAN SoftModemLinkActive() { return FALSE; }
void SoftModemResume() {}
void SoftModemPowerDown() {}
void SoftModemPowerDownDaa() {}
void SetModemPciBits() {}
NTSTATUS GetModemLinkInterface(PVOID) { return STATUS_NOT_SUPPORTED; }

void LoadMixerSettings(PREGISTRYKEY) {}

NTSTATUS CreateMiniportTopologySeam(PUNKNOWN* Unknown, REFCLSID, PUNKNOWN OuterUnknown, POOL_TYPE PoolType) {
    return Create<CTopologySeam>(Unknown, OuterUnknown, PoolType);
}

void ServiceVolumeKeys(PVOID) {}
