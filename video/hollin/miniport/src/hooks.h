// Kernel clients' routines called from the interrupt routine, per interrupt event, and the grab
// requests built on them.
#pragma once

#include "hollin/miniport/src/extension.h"

#define ZAN_HOOK_EVENTS 10u
#define ZAN_HOOK_ENTRIES 10u

typedef VOID (*PZAN_HOOK_CALLBACK)(ULONG ulStatus, ULONG ulEventMask, PVOID pvContext1, PVOID pvContext2);

typedef struct _ZAN_HOOK_ENTRY {
    ULONG flState;  // bit 0: enabled
    PZAN_HOOK_CALLBACK pfnCallback;
    PVOID pvContext1;
    PVOID pvContext2;
} ZAN_HOOK_ENTRY;

typedef struct _ZAN_HOOK_EVENT {
    ULONG ulCount;
    ULONG ulEnabled;
    ZAN_HOOK_ENTRY Entries[ZAN_HOOK_ENTRIES];
} ZAN_HOOK_EVENT;

typedef struct _ZAN_HOOK_REQUEST {
    ULONG flEvents;
    PZAN_HOOK_CALLBACK pfnCallback;
    PVOID pvContext1;
    PVOID pvContext2;
} ZAN_HOOK_REQUEST, *PZAN_HOOK_REQUEST;

typedef struct _ZAN_HOOK_STATE {
    ULONG ulHookCount;
    ULONG flVideoInEnable;  // shadow of the video-input enable register
    ULONG bVideoInSharing;  // the chip has the video-input sources (events 5-8)
    ZAN_HOOK_EVENT HookEvents[ZAN_HOOK_EVENTS];
} ZAN_HOOK_STATE, *PZAN_HOOK_STATE;

#define ZAN_HOOK_REGISTER 0x100u
#define ZAN_HOOK_UNREGISTER 0x101u
#define ZAN_HOOK_ENABLE 0x102u
#define ZAN_HOOK_DISABLE 0x103u

#define ZAN_HOOK_NOT_USABLE 0x80000010u
#define ZAN_HOOK_BAD_REQUEST 0x80000000u
#define ZAN_HOOK_NOT_HOOKABLE 0x80000001u
#define ZAN_HOOK_NOT_REGISTERED 0x80000004u
#define ZAN_HOOK_FULL 0x80000008u

PZAN_HOOK_STATE ZanHookState(PZAN_DEVICE_EXTENSION pExt);
VOID ZanInitIrqSharing(PZAN_DEVICE_EXTENSION pExt);
ULONG vHookInterrupt(PZAN_DEVICE_EXTENSION pExt, ULONG ulAction, PZAN_HOOK_REQUEST request);
// Calls the enabled routines of an event; FALSE when nothing is registered for it.
BOOLEAN ZanNotifyHookEvent(PZAN_DEVICE_EXTENSION pExt, ULONG event, ULONG ulEventMask, ULONG ulStatus);
// The adapter interrupt on or off, in step with the interrupt routine.
VOID ZanSetInterruptState(PZAN_DEVICE_EXTENSION pExt, BOOLEAN on);

// Private requests: hooking the grab callback (1 on, 2 off), the grab mode and the scaler flip.
VP_STATUS ZanSetGrabIrq(PZAN_DEVICE_EXTENSION pExt, ULONG ulAction);
VP_STATUS SetGrabMode(PZAN_DEVICE_EXTENSION pExt, const ULONG* request);
VP_STATUS UpdateBESFlip(PZAN_DEVICE_EXTENSION pExt, ULONG bEnable);
VOID ZanInitGrabState(PZAN_DEVICE_EXTENSION pExt);
