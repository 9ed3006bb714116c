// The miniport's block shared by every view of one adapter, and the updates both views make to it.
#pragma once

#include "gdi/ddi.h"

// The miniport's wait routine: nonzero means "wait on the event, it will be signalled".
typedef BOOLEAN (*PFN_MPWAIT)(ULONG* pulWatch, ULONG ulValue, ULONG ulMask, ULONG ulMode, PEVENT pEvent,
                              PVOID pvWaitContext);

struct SHAREDBLOCK {
    ULONG ulFifoUsed;
    ULONG ulSlotsUsed;
    ULONG flLockSlotsFree;
    ULONG flSlotsBusy;
    ULONG flCopySlotsFree;
    PVOID apSlotOwner[12];
    PVOID pCurrentContext;
    PVOID pvReserved;
    BYTE bShadowStatus;
    ULONG ulLastDstOffset;
    ULONG ulLastDstDesc;
    USHORT usEventTag;
    ULONG ulMoCompMode;
    CHAR szAppName[256];
    CHAR szAppScratch[256];
    PFN_MPWAIT pfnWait;
    PVOID pvWaitContext;
    BYTE bD3DActive;
    ULONG flOverlayState;
    ULONG ulLockCount;  // DirectDraw locks not yet unlocked, on both views
    ULONG ulStateUpload;  // 1 while a Direct3D context switch writes every dirty register group
    BYTE bBenchmark;      // read by the miniport only
};
static_assert(offsetof(SHAREDBLOCK, bShadowStatus) == 76 && offsetof(SHAREDBLOCK, usEventTag) == 88 &&
              offsetof(SHAREDBLOCK, pfnWait) == 608 && offsetof(SHAREDBLOCK, flOverlayState) == 620,
              "the miniport's layout");

// Both views of a two-view adapter count in the same block, so its counts and slot masks change by
// interlocked operations only.
inline ULONG ulSharedRead(const ULONG* pul) { return __atomic_load_n(pul, __ATOMIC_SEQ_CST); }
inline VOID vSharedSet(ULONG* pul, ULONG ul) { __atomic_store_n(pul, ul, __ATOMIC_SEQ_CST); }
inline ULONG ulSharedAdd(ULONG* pul, ULONG ul) { return __atomic_add_fetch(pul, ul, __ATOMIC_SEQ_CST); }
inline ULONG ulSharedSetBits(ULONG* pul, ULONG fl) { return __atomic_fetch_or(pul, fl, __ATOMIC_SEQ_CST); }
inline ULONG ulSharedClearBits(ULONG* pul, ULONG fl) { return __atomic_fetch_and(pul, ~fl, __ATOMIC_SEQ_CST); }
