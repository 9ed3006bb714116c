// Services a miniport asks the video port for by VideoPortQueryServices (the AGP interface), and the
// I2C interface a miniport hands kernel clients through HwQueryInterface.
#pragma once

#include "nt/io.h"
#include "videoport/video.h"

typedef enum _VIDEO_PORT_SERVICES { VideoPortServicesAGP = 1, VideoPortServicesI2C, VideoPortServicesHeadless, VideoPortServicesInt10 } VIDEO_PORT_SERVICES;
typedef enum _VIDEO_PORT_CACHE_TYPE { VpNonCached = 0, VpWriteCombined, VpCached } VIDEO_PORT_CACHE_TYPE;

typedef VOID(NTAPI* PINTERFACE_REFERENCE)(PVOID Context);
typedef VOID(NTAPI* PINTERFACE_DEREFERENCE)(PVOID Context);

typedef struct _INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
} INTERFACE, *PINTERFACE;

typedef PHYSICAL_ADDRESS(NTAPI* PAGP_RESERVE_PHYSICAL)(PVOID Context, ULONG Pages, VIDEO_PORT_CACHE_TYPE Caching,
                                                       PVOID* PhysicalReserveContext);
typedef VOID(NTAPI* PAGP_RELEASE_PHYSICAL)(PVOID Context, PVOID PhysicalReserveContext);
typedef BOOLEAN(NTAPI* PAGP_COMMIT_PHYSICAL)(PVOID Context, PVOID PhysicalReserveContext, ULONG Pages, ULONG Offset);
typedef VOID(NTAPI* PAGP_FREE_PHYSICAL)(PVOID Context, PVOID PhysicalReserveContext, ULONG Pages, ULONG Offset);
typedef PVOID(NTAPI* PAGP_RESERVE_VIRTUAL)(PVOID Context, HANDLE ProcessHandle, PVOID PhysicalReserveContext,
                                           PVOID* VirtualReserveContext);
typedef VOID(NTAPI* PAGP_RELEASE_VIRTUAL)(PVOID Context, PVOID VirtualReserveContext);
typedef PVOID(NTAPI* PAGP_COMMIT_VIRTUAL)(PVOID Context, PVOID VirtualReserveContext, ULONG Pages, ULONG Offset);
typedef VOID(NTAPI* PAGP_FREE_VIRTUAL)(PVOID Context, PVOID VirtualReserveContext, ULONG Pages, ULONG Offset);

typedef struct _VIDEO_PORT_AGP_INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PAGP_RESERVE_PHYSICAL AgpReservePhysical;
    PAGP_RELEASE_PHYSICAL AgpReleasePhysical;
    PAGP_COMMIT_PHYSICAL AgpCommitPhysical;
    PAGP_FREE_PHYSICAL AgpFreePhysical;
    PAGP_RESERVE_VIRTUAL AgpReserveVirtual;
    PAGP_RELEASE_VIRTUAL AgpReleaseVirtual;
    PAGP_COMMIT_VIRTUAL AgpCommitVirtual;
    PAGP_FREE_VIRTUAL AgpFreeVirtual;
    ULONGLONG AgpAllocationLimit;
} VIDEO_PORT_AGP_INTERFACE, *PVIDEO_PORT_AGP_INTERFACE;
#define VIDEO_PORT_AGP_INTERFACE_VERSION_1 1

// The I2C interface a kernel client asks the miniport for (HwQueryInterface): open or close the
// adapter's bus, then run transfers; each call names the client's control block.
typedef struct _I2C_CONTROL {
    ULONG Command;
    ULONG dwCookie;
    UCHAR Data;
    UCHAR Reserved[3];
    ULONG Flags;
    ULONG Status;
    ULONG ClockRate;
} I2C_CONTROL, *PI2C_CONTROL;
typedef NTSTATUS(NTAPI* PI2C_OPEN)(PDEVICE_OBJECT DeviceObject, ULONG acquire, PI2C_CONTROL control);
typedef NTSTATUS(NTAPI* PI2C_ACCESS)(PDEVICE_OBJECT DeviceObject, PI2C_CONTROL control);
typedef struct _I2C_INTERFACE {
    USHORT Size;
    USHORT Version;
    PVOID Context;
    PINTERFACE_REFERENCE InterfaceReference;
    PINTERFACE_DEREFERENCE InterfaceDereference;
    PI2C_OPEN i2cOpen;
    PI2C_ACCESS i2cAccess;
} I2C_INTERFACE, *PI2C_INTERFACE;
static_assert(sizeof(I2C_INTERFACE) == 24);
inline constexpr GUID GUID_I2C_INTERFACE = {0x02295E86, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};
inline constexpr GUID GUID_GPIO_INTERFACE = {0x02295E87, 0xBB3F, 0x11D0, {0x80, 0xCE, 0x00, 0x20, 0xAF, 0xF7, 0x49, 0x1E}};

extern "C" {
// The miniport extension of a device object of the port (the one a kernel client holds); nullptr
// for any other object.
PVOID NTAPI VideoPortGetAssociatedDeviceExtension(PVOID DeviceObject);

// Fills the interface record (its Size and Version set by the caller); ERROR_INVALID_FUNCTION when
// the service is absent.
VP_STATUS NTAPI VideoPortQueryServices(PVOID HwDeviceExtension, VIDEO_PORT_SERVICES ServicesType, PINTERFACE Interface);
}
