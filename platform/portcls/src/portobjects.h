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

NTSTATUS NewPortDMus(PPORT* port);

NTSTATUS NewMasterDmaChannel(PDMACHANNEL* channel, PUNKNOWN outer, POOL_TYPE pool, ULONG maximum_length,
                             BOOLEAN dma32, BOOLEAN dma64, PDEVICE_OBJECT device);

}  // namespace plat::portcls::detail
