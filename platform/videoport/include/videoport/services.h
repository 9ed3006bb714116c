// Services a miniport asks the video port for by VideoPortQueryServices: the AGP interface.
#pragma once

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

extern "C" {
// Fills the interface record (its Size and Version set by the caller); ERROR_INVALID_FUNCTION when
// the service is absent.
VP_STATUS NTAPI VideoPortQueryServices(PVOID HwDeviceExtension, VIDEO_PORT_SERVICES ServicesType, PINTERFACE Interface);
}
