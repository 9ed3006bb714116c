// The DirectMusic port and the port class's own MPU-401 UART miniport, which an adapter asks for by
// class identifier instead of bringing one.
#pragma once

#include "portcls/ports.h"

inline constexpr CLSID CLSID_PortDMus = {0xB7902FE9, 0xFB0A, 0x11D1, {0x81, 0x3C, 0x00, 0xC0, 0x4F, 0xB9, 0x23, 0xF6}};
inline constexpr IID IID_IPortDMus = {0xC096DF9C, 0xFB09, 0x11D1, {0x81, 0x3C, 0x00, 0xC0, 0x4F, 0xB9, 0x23, 0xF6}};
inline constexpr IID IID_IMiniportDMus = {0xC096DF9D, 0xFB09, 0x11D1, {0x81, 0x3C, 0x00, 0xC0, 0x4F, 0xB9, 0x23, 0xF6}};
inline constexpr CLSID CLSID_MiniportDriverDMusUART = {
    0xD3F0CE1C, 0xFFFC, 0x11D1, {0x81, 0xB0, 0x00, 0x60, 0x08, 0x33, 0x16, 0xC1}};

class IPortDMus : public IPort {
public:
    virtual void Notify(PSERVICEGROUP service_group) = 0;
    virtual void RegisterServiceGroup(PSERVICEGROUP service_group) = 0;

protected:
    ~IPortDMus() = default;
};
typedef IPortDMus* PPORTDMUS;

class IMiniportDMus : public IMiniport {
public:
    virtual NTSTATUS Init(PUNKNOWN unknown_adapter, PRESOURCELIST resource_list, PPORTDMUS port,
                          PSERVICEGROUP* service_group) = 0;
    virtual void Service() = 0;

protected:
    ~IMiniportDMus() = default;
};
typedef IMiniportDMus* PMINIPORTDMUS;

extern "C" {
// One of the port class's own miniports (only the DirectMusic UART here), one reference.
NTSTATUS PcNewMiniport(PMINIPORT* miniport, REFCLSID class_id);
// The port class's handling of a request the adapter driver passes on.
NTSTATUS PcDispatchIrp(PDEVICE_OBJECT device_object, PIRP irp);
}
