// Device and system power states, the capabilities a device reports for them, and the power
// requests (IRP_MJ_POWER) a driver completes or passes on.
#pragma once

#include "nt/types.h"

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

// DEVICE_CAPABILITIES.Flags.
#define CAPS_DEVICE_D1 0x0001
#define CAPS_DEVICE_D2 0x0002
#define CAPS_LOCK_SUPPORTED 0x0004
#define CAPS_EJECT_SUPPORTED 0x0008
#define CAPS_REMOVABLE 0x0010
#define CAPS_DOCK_DEVICE 0x0020
#define CAPS_UNIQUE_ID 0x0040
#define CAPS_SILENT_INSTALL 0x0080
#define CAPS_RAW_DEVICE_OK 0x0100
#define CAPS_SURPRISE_REMOVAL_OK 0x0200

typedef enum _POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 } POWER_STATE_TYPE;

#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_POWER_SEQUENCE 0x01
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

typedef struct _DEVICE_OBJECT DEVICE_OBJECT, *PDEVICE_OBJECT;
typedef struct _IRP IRP, *PIRP;

extern "C" {
// Tells the power manager the device's new state; answers the state it had before.
POWER_STATE NTAPI PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state);
// Lets the power manager send the device its next power request.
VOID NTAPI PoStartNextPowerIrp(PIRP irp);
}
