// Device and system power states, device capabilities, and the power interfaces of adapters and
// miniports.
#pragma once

#include "portcls/unknown.h"

typedef enum _SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6,
    PowerSystemMaximum = 7,
} SYSTEM_POWER_STATE, *PSYSTEM_POWER_STATE;

typedef enum _DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
    PowerDeviceMaximum = 5,
} DEVICE_POWER_STATE, *PDEVICE_POWER_STATE;

typedef union _POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
} POWER_STATE, *PPOWER_STATE;

typedef struct _DEVICE_CAPABILITIES {
    USHORT Size;
    USHORT Version;
    ULONG Flags;
    ULONG Address;
    ULONG UINumber;
    DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
    ULONG D1Latency;
    ULONG D2Latency;
    ULONG D3Latency;
} DEVICE_CAPABILITIES, *PDEVICE_CAPABILITIES;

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
