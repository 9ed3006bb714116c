// The power interfaces of adapters and miniports (the power states and device capabilities are the
// kernel's).
#pragma once

#include "nt/power.h"
#include "portcls/unknown.h"

inline constexpr IID IID_IAdapterPowerManagement = {
    0x793417D0, 0x35FE, 0x11D1, {0xAD, 0x08, 0x00, 0xA0, 0xC9, 0x0A, 0xB1, 0xB0}};
inline constexpr IID IID_IPowerNotify = {0x3DD648B8, 0x1B0B, 0x11D2, {0xA6, 0x16, 0x00, 0x60, 0x08, 0x08, 0x17, 0x7A}};

class IAdapterPowerManagement : public IUnknown {
public:
    virtual void PowerChangeState(POWER_STATE new_state) = 0;
    virtual NTSTATUS QueryPowerChangeState(POWER_STATE new_state_query) = 0;
    virtual NTSTATUS QueryDeviceCapabilities(PDEVICE_CAPABILITIES capabilities) = 0;

protected:
    ~IAdapterPowerManagement() = default;
};
typedef IAdapterPowerManagement* PADAPTERPOWERMANAGEMENT;

class IPowerNotify : public IUnknown {
public:
    virtual void PowerChangeNotify(POWER_STATE power_state) = 0;

protected:
    ~IPowerNotify() = default;
};
typedef IPowerNotify* PPOWERNOTIFY;

extern "C" {
// The port class asks `unknown` for IAdapterPowerManagement and keeps that reference for the device.
NTSTATUS PcRegisterAdapterPowerManagement(PUNKNOWN unknown, PVOID device_object);
}
