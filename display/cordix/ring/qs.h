// The queue server: clients that submit command lists of their own from the DMA pool, and the
// handles that name them to their callers.
#pragma once

#include "cordix/core/pdev.h"

#define QS_VERSION 0x11001
#define QS_MAX_CLIENTS 128

// Result codes.
#define QS_OK 0x0
#define QSERR_WINDOW 0x1
#define QSERR_UNSUPPORTED 0x4
#define QSERR_VERSION_NEWER 0x30
#define QSERR_VERSION_OLDER 0x40
#define QSERR_TOO_MANY_CLIENTS 0x50
#define QSERR_CLIENT_SETUP 0x70
#define QSERR_BAD_CLIENT 0x80
#define QSERR_NO_DMA_MEMORY 0x100
#define QSERR_TOO_LARGE 0x200
#define QSERR_NOT_OWNER 0x400
#define QSERR_BAD_PARAMETERS 0x1000
#define QSERR_NOT_REACHED 0x10000
#define QSERR_MISALIGNED 0x20000
#define QSERR_UNAVAILABLE 0x40000
#define QSERR_NO_WINDOW_SUPPORT 0x800000
#define QSERR_NO_SECONDARY 0x2000000

// dQSCaps (a set bit takes something away)
#define QSCAPS_NO_LOCAL 0x1
#define QSCAPS_NO_NONLOCAL 0x2
#define QSCAPS_NO_PREAMBLE_SKIP 0x4
#define QSCAPS_NO_DEBUG 0x8
#define QSCAPS_NO_TIMESTAMPS 0x10
#define QSCAPS_NO_SECONDARY 0x20
#define QSCAPS_NO_TAIL_RETURN 0x40
#define QSCAPS_COPY_LISTS 0x80
#define QSCAPS_NO_FLIPS 0x100
#define QSCAPS_UNAVAILABLE 0x80000000

// dQSState (QSSTATE_HW_OFF in cordix/ring/dmapool.h)
#define QSSTATE_SYNCHRONOUS 0x4
#define QSSTATE_ENABLED 0x8  // the controllers run in indirect bus-master mode

// QSCLIENT flags
#define QSC_PROCESS 0x1
#define QSC_WINDOW 0x2
#define QSC_WINDOW_DELETED 0x4
#define QSC_TIMING 0x10
#define QSC_DETACHED 0x80000000

// A client as its caller names it: an opaque value looked up in the driver's handle table, never the
// record's address.
typedef ULONG QS_HCLIENT;

struct _QSWINDOW;

typedef struct _QSCLIENT {
    ULONG flags;
    ULONG pDMABufferLocal;     // the client's addresses of the two pools
    ULONG pDMABufferNonLocal;
    ULONG cjLocal;
    ULONG cjNonLocal;
    ULONG cBlocksHeld;
    PDEV* ppdev;
    LONG iSlot;
    struct _QSWINDOW* pWindow;
    HDRVOBJ hProcessObj;
    HANDLE hDriver;
    ULONGLONG liElapsed;
    ULONG hProcess;
    ULONG hMapping;  // the mapping's own word, needed to take a non-local mapping back
    struct _QSCLIENT* pNextOnWindow;
    QS_HCLIENT hclient;
} QSCLIENT, *PQSCLIENT;

typedef struct _QSCAPS {
    ULONG dwSize;
    ULONG flCaps;
    ULONG cjNonLocalPool;
    ULONG cjBlock;
    ULONG ulDeviceId;
    ULONG ulRevisionId;
    ULONG cjLocalPool;
    ULONG aulReserved[5];
} QSCAPS;
static_assert(sizeof(QSCAPS) == 48);

typedef struct _QSDEBUG {
    ULONG dwSize;
    ULONG flags;
    QS_HCLIENT hclient;
    ULONG ulUnused;
    ULONG ulElapsedLow, ulElapsedHigh;
    ULONG aulReserved[2];
} QSDEBUG;
static_assert(sizeof(QSDEBUG) == 32);

// The client a handle names, or NULL for a handle the driver never gave out or has taken back.
QSCLIENT* pqscFromHandle(QS_HCLIENT hclient);
inline BOOL bQSDeviceValid(PDEV* ppdev) { return ppdev && ppdev->ulSize == PDEV_SIZE; }
inline BOOL bQSEnabled(PDEV* ppdev) { return (ppdev->dQSState & QSSTATE_ENABLED) != 0; }

ULONG uQSRegisterClient(PDEV* ppdev, QS_HCLIENT* phclient, BOOL bProcess);
ULONG uQSUnregisterClient(QS_HCLIENT hclient);
ULONG uQSQueryCaps(PDEV* ppdev, QSCAPS* pCaps);
ULONG uQSSynchronize(PDEV* ppdev);
ULONG uQSDebug(QSDEBUG* pDebug);

BOOL bEnableQS(PDEV* ppdev);
VOID vDisableQS(PDEV* ppdev);
VOID vResetQS(PDEV* ppdevOld, PDEV* ppdevNew);
VOID vDisableQSClient(PDEV* ppdev, QSCLIENT* pClient);
VOID vFreeClientDMABlocks(PDEV* ppdev, QSCLIENT* pClient);
// Takes down every client still registered when the device goes away: no handle outlives its device.
VOID vFreeQSClients(PDEV* ppdev);
// Re-reads the miniport's queue-server capabilities into dQSCaps.
VOID vRefreshQSCaps(PDEV* ppdev);

// Request flags of a list or a time-stamp query.
#define QSF_KEEP 0x1
#define QSF_FREE_CONSUME 0x4
#define QSF_FREE_WAIT 0x8
#define QSF_ALLOC_LARGEST 0x10
#define QSF_FREE_TAIL 0x20
#define QSF_FLIPS 0x1C0
#define QSF_PRIMARY 0x200
#define QSF_SECONDARY 0x400
#define QSF_CONSUME 0x800
#define QSF_RETIRE 0x1000
#define QSF_SKIP_PREAMBLE 0x8000
#define QSF_WAIT 0x10000
#define QSF_WINDOW_SUPPORT 0x40000

typedef ULONG QS_HLIST;  // names a run: pool number + 1 in the high half, first block in the low half

typedef struct _QSALLOCLIST {
    ULONG dwSize;
    ULONG flags;
    QS_HCLIENT hclient;
    QS_HLIST hInList;
    QS_HLIST hOutList;
    ULONG cjBytes;
    ULONG ulTimeStampLow;
    ULONG ulTimeStampHigh;
    ULONG pvList;
    ULONG dwListOffset;
    LONG xOrigin;
    LONG yOrigin;
    ULONG aulReserved[4];
} QSALLOCLIST;
static_assert(sizeof(QSALLOCLIST) == 64);

ULONG uQSAllocList(QSALLOCLIST* pList);
ULONG uQSFreeList(QSALLOCLIST* pList);
ULONG uQSSubmitList(QSALLOCLIST* pList);
ULONG uQSTimeStampElapsed(QS_HCLIENT hclient, ULONG ulLow, ULONG ulHigh);
ULONG uQSTimeStampConsumed(QS_HCLIENT hclient, ULONG fl, ULONG ulLow, ULONG ulHigh);
ULONG uQSTimeStampRetired(QS_HCLIENT hclient, ULONG fl, ULONG ulLow, ULONG ulHigh);
BOOL bTimeStampRetired(HWCONTEXT* pHw, ULONG fl, ULONGLONG liStamp);
BOOL bTimeStampConsumed(HWCONTEXT* pHw, ULONG fl, ULONGLONG liStamp);

// A client's window: the window handle as the caller's 32-bit word.
typedef struct _QSHWND {
    ULONG dwSize;
    ULONG flags;
    QS_HCLIENT hclient;
    ULONG hwnd;
    ULONG aulReserved[4];
} QSHWND;
static_assert(sizeof(QSHWND) == 32);

ULONG uQSRegisterHWND(QSHWND* pHwnd);
ULONG uQSUnregisterHWND(QS_HCLIENT hclient);

// The function table the driver's own components take once.
typedef struct _QSINTERFACE {
    ULONG dwSize;
    ULONG(APIENTRY* pfnAllocList)(QSALLOCLIST*);
    ULONG(APIENTRY* pfnFreeList)(QSALLOCLIST*);
    ULONG(APIENTRY* pfnReserved)();
    ULONG(APIENTRY* pfnQueryCaps)(PDEV*, QSCAPS*);
    ULONG(APIENTRY* pfnRegisterClient)(PDEV*, QS_HCLIENT*);
    ULONG(APIENTRY* pfnRegisterHWND)(QSHWND*);
    ULONG(APIENTRY* pfnSubmitList)(QSALLOCLIST*);
    ULONG(APIENTRY* pfnSynchronize)(PDEV*);
    ULONG(APIENTRY* pfnTimeStampElapsed)(QS_HCLIENT, ULONG, ULONG);
    ULONG(APIENTRY* pfnUnregisterClient)(QS_HCLIENT);
    ULONG(APIENTRY* pfnUnregisterHWND)(QS_HCLIENT);
    ULONG(APIENTRY* pfnTimeStampConsumed)(QS_HCLIENT, ULONG, ULONG, ULONG);
    ULONG(APIENTRY* pfnTimeStampRetired)(QS_HCLIENT, ULONG, ULONG, ULONG);
    ULONG(APIENTRY* pfnDebug)(QSDEBUG*);
    ULONG ulUnused;
} QSINTERFACE;
static_assert(sizeof(QSINTERFACE) == 64);

ULONG uQSGetInterface(QSINTERFACE* pInterface, ULONG ulVersion);
ULONG uQSGetProcessInterface(QSINTERFACE* pInterface, ULONG ulVersion);
ULONG uQSReserved();
