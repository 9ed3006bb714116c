// The DirectX kernel services, the two video-port-extension interfaces (exclusive use of the video
// input) and the notification interface other kernel components get through HwQueryInterface.
#pragma once

#include "hollin/miniport/src/extension.h"
#include "videoport/dxapi.h"

#define ZAN_DX_QUEUE 16u

typedef struct _ZAN_DX_STATE {
    ULONG bDxIrqEnabled;
    PDX_IRQCALLBACK pfnDxIrqCallback;
    PDX_IRQDATA pDxIrqData;
    ULONG_PTR TransferQueue[ZAN_DX_QUEUE];  // oldest first
    ULONG ulTransferCount;
    ULONG ulPendingTransferIrqs;  // completed transfers to signal at the next video-input interrupt
} ZAN_DX_STATE, *PZAN_DX_STATE;

// Answers of the extension and notification routines.
#define ZAN_VPE_BUSY 256u
#define ZAN_NOTIFY_NOT_REGISTERED 257u

typedef ULONG(NTAPI* PZAN_VPE_ROUTINE)(PVOID Context);
typedef struct _ZAN_VPE_INTERFACE {
    INTERFACE Header;
    PZAN_VPE_ROUTINE Acquire;
    PZAN_VPE_ROUTINE Release;
} ZAN_VPE_INTERFACE;
static_assert(sizeof(ZAN_VPE_INTERFACE) == 24);

typedef VOID(NTAPI* PZAN_NOTIFY_CALLBACK)(PVOID CallbackContext, ULONG Value);
typedef struct _ZAN_NOTIFY_INTERFACE {
    INTERFACE Header;
    ULONG(NTAPI* Register)(PVOID Context, PZAN_NOTIFY_CALLBACK Callback, PVOID CallbackContext);
    ULONG(NTAPI* Unregister)(PVOID Context, PZAN_NOTIFY_CALLBACK Callback);
} ZAN_NOTIFY_INTERFACE;
static_assert(sizeof(ZAN_NOTIFY_INTERFACE) == 24);

inline constexpr GUID ZAN_GUID_VPE1 = {0x6DDD7A31, 0xFD63, 0x4B97, {0x9D, 0xE6, 0xA5, 0x45, 0xED, 0x72, 0xDB, 0x57}};
inline constexpr GUID ZAN_GUID_VPE2 = {0x01F76F4A, 0xD05E, 0x450B, {0x9B, 0x85, 0xB1, 0x79, 0xB7, 0x18, 0xB5, 0xA0}};
inline constexpr GUID ZAN_GUID_NOTIFY = {0x98E80FD0, 0xA3E2, 0x42A0, {0xAD, 0xB3, 0xD2, 0x9B, 0x6B, 0x2C, 0xE8, 0xC3}};

PZAN_DX_STATE ZanDxState(PZAN_DEVICE_EXTENSION pExt);
VP_STATUS ZanQueryDxApiInterface(PZAN_DEVICE_EXTENSION pExt, PQUERY_INTERFACE query);
VP_STATUS ZanQueryVpeInterface(PZAN_DEVICE_EXTENSION pExt, PQUERY_INTERFACE query, USHORT version);
VP_STATUS ZanQueryNotificationInterface(PZAN_DEVICE_EXTENSION pExt, PQUERY_INTERFACE query);
// The DirectX step of a video-input interrupt; FALSE when no DirectX callback is enabled.
BOOLEAN ZanDxInterruptStep(PZAN_DEVICE_EXTENSION pExt);
