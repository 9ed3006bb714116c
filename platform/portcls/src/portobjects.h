// The part every port object shares, and the stand-in's master DMA channel.
#pragma once

#include "internal.h"

namespace plat::portcls::detail {

// Private identifier through which the stand-in finds its own port behind an adapter's unknown.
inline constexpr IID IID_CPortBase = {0x5E1F0C21, 0x7A4D, 0x4F3B, {0x9B, 0x62, 0x11, 0x2A, 0x83, 0x4C, 0x55, 0x01}};

class CPortBase : public CUnknown {
public:
    CPortBase(PUNKNOWN outer, REFCLSID port_class);
    ~CPortBase() override;

    const GUID& Class() const { return m_Class; }
    PUNKNOWN Miniport() const { return m_Miniport; }
    // The device goes away: the port lets go of its miniport, which may hold the port in turn.
    void ReleaseMiniport() {
        if (PUNKNOWN miniport = m_Miniport) {
            m_Miniport = nullptr;
            miniport->Release();
        }
    }
    PDEVICE_OBJECT Device() const { return m_Device; }

protected:
    // Asks the miniport for the port type's interface (one reference) and remembers the device.
    NTSTATUS BindMiniport(PDEVICE_OBJECT device, PUNKNOWN unknown_miniport, REFIID miniport_iid, PUNKNOWN* miniport);
    // The port keeps the miniport when its Init succeeded.
    void KeepMiniport(PUNKNOWN miniport, NTSTATUS init_status);
    NTSTATUS DeviceProperty(DEVICE_REGISTRY_PROPERTY property, ULONG length, PVOID buffer, PULONG result_length);
    NTSTATUS RegistryKey(PREGISTRYKEY* key, PUNKNOWN outer, ULONG key_type, ACCESS_MASK access,
                         POBJECT_ATTRIBUTES attributes, ULONG create_options, PULONG disposition);

private:
    GUID m_Class;
    PUNKNOWN m_Miniport = nullptr;
    PDEVICE_OBJECT m_Device = nullptr;
};

// What every port answers: its own interfaces, the stand-in's identifier, and the IPort methods.
template <class Interface>
class CPort : public Interface, public CPortBase {
public:
    CPort(PUNKNOWN outer, REFCLSID port_class, const IID* own_iid) : CPortBase(outer, port_class), m_OwnIid(own_iid) {}
    NTSTATUS QueryInterface(REFIID riid, PVOID* object) override { return GetOuterUnknown()->QueryInterface(riid, object); }
    ULONG AddRef() override { return GetOuterUnknown()->AddRef(); }
    ULONG Release() override { return GetOuterUnknown()->Release(); }
    NTSTATUS NonDelegatingQueryInterface(REFIID riid, PVOID* object) override {
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IPort) || IsEqualGUID(riid, *m_OwnIid)) {
            *object = static_cast<Interface*>(this);
        } else if (IsEqualGUID(riid, IID_CPortBase)) {
            *object = static_cast<CPortBase*>(this);
            return STATUS_SUCCESS;  // internal, no reference
        } else if (!(*object = OtherInterface(riid))) {
            return STATUS_INVALID_PARAMETER;
        }
        AddRef();
        return STATUS_SUCCESS;
    }
    NTSTATUS GetDeviceProperty(DEVICE_REGISTRY_PROPERTY p, ULONG l, PVOID b, PULONG r) override {
        return DeviceProperty(p, l, b, r);
    }
    NTSTATUS NewRegistryKey(PREGISTRYKEY* k, PUNKNOWN o, ULONG t, ACCESS_MASK a, POBJECT_ATTRIBUTES at, ULONG c,
                            PULONG d) override {
        return RegistryKey(k, o, t, a, at, c, d);
    }

protected:
    virtual PVOID OtherInterface(REFIID) { return nullptr; }
    // Binds the miniport of interface `Miniport` and calls its Init with the arguments given.
    template <class Miniport, class... Args>
    NTSTATUS InitMiniport(PDEVICE_OBJECT device, PUNKNOWN unknown_miniport, REFIID miniport_iid, Args... args) {
        PUNKNOWN miniport = nullptr;
        NTSTATUS status = BindMiniport(device, unknown_miniport, miniport_iid, &miniport);
        if (!NT_SUCCESS(status)) return status;
        status = static_cast<Miniport*>(miniport)->Init(args...);
        KeepMiniport(miniport, status);
        return status;
    }

private:
    const IID* m_OwnIid;
};

// A new port object of type T, holding one reference.
template <class T>
NTSTATUS MakePort(PPORT* port) {
    auto* object = new (NonPagedPool, MakePoolTag("PcPt")) T(nullptr);
    if (!object) return STATUS_INSUFFICIENT_RESOURCES;
    object->NonDelegatingAddRef();
    *port = object;
    return STATUS_SUCCESS;
}

NTSTATUS NewPortDMus(PPORT* port);

NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, POOL_TYPE pool, ULONG maximum_length,
                             BOOLEAN dma32, BOOLEAN dma64, PDEVICE_OBJECT device);

}  // namespace plat::portcls::detail
