// The queue server: clients that build command lists in blocks of the DMA pool and hand them to the
// command processor, its status codes, its capability query and the synchronisation of the rings.
#pragma once

#include "gastrel/core/pdev.h"

#define QS_OK 0
#define QSERR_UNSUPPORTED 0x4
#define QSERR_TOO_MANY_CLIENTS 0x50
#define QSERR_CLIENT_SETUP 0x70
#define QSERR_BAD_CLIENT 0x80
#define QSERR_NO_QUEUE_SERVER 0x100  // of registration; of an allocation: no run free
#define QSERR_NO_RUN 0x100
#define QSERR_TOO_LARGE 0x200
#define QSERR_NOT_OWNER 0x400
#define QSERR_BAD_PARAMETERS 0x1000
#define QSERR_NOT_REACHED 0x10000
#define QSERR_MISALIGNED 0x20000
#define QSERR_NOT_RUNNING 0x40000
#define QSERR_WINDOW_CLIENT 0x800000
#define QSERR_NO_SECONDARY 0x2000000

#define QS_MAX_CLIENTS 128

// flQSCaps
#define QSCAPS_NO_LOCAL 0x1
#define QSCAPS_NO_NONLOCAL 0x2
#define QSCAPS_NO_OFFSETS 0x4
#define QSCAPS_NO_DEBUG 0x8
#define QSCAPS_MERGED_STAMPS 0x10
#define QSCAPS_NO_SECONDARY 0x20
#define QSCAPS_NO_TRIM 0x40
#define QSCAPS_COPY_LISTS 0x80
#define QSCAPS_NO_FLIPS 0x100
#define QSCAPS_UNAVAILABLE 0x80000000

// flQS
#define QS_SUSPENDED 0x2
#define QS_SYNCHRONOUS 0x4
#define QS_RUNNING 0x8

// DMAPOOL dFlags
#define DMAPOOL_NONLOCAL 0x1
#define DMAPOOL_LOCAL 0x2
#define DMAPOOL_ALLOCATED 0x4

// DMABLOCK flBlock
#define DMAB_FREE 0x1
#define DMAB_ALLOCATED 0x2
#define DMAB_SUBMITTED 0x4
#define DMAB_BY_STAMP 0x8
#define DMAB_CONSUMED_PRIMARY 0x10
#define DMAB_CONSUMED_SECONDARY 0x20
#define DMAB_RETIRED_PRIMARY 0x40
#define DMAB_RETIRED_SECONDARY 0x80
#define DMAB_STAMP_PRIMARY (DMAB_CONSUMED_PRIMARY | DMAB_RETIRED_PRIMARY)
#define DMAB_STAMP_SECONDARY (DMAB_CONSUMED_SECONDARY | DMAB_RETIRED_SECONDARY)
#define DMAB_RUN_START 0x40000000
#define DMAB_LIST_HEAD 0x80000000

// QSCLIENT flClient
#define QSC_PROCESS 0x1
#define QSC_WINDOW 0x2
#define QSC_WINDOW_GONE 0x4
#define QSC_TIMING 0x10
#define QSC_ORPHANED 0x80000000

// Request flags of the list operations.
#define QSF_KEEP 0x1
#define QSF_FREE_STAMP 0x4
#define QSF_CALLER_STAMP 0x8
#define QSF_LARGEST 0x10
#define QSF_TRIM 0x20
#define QSF_FLIPS 0x1C0
#define QSF_PRIMARY 0x200
#define QSF_SECONDARY 0x400
#define QSF_CONSUME 0x800
#define QSF_RETIRE 0x1000
#define QSF_OFFSET 0x8000
#define QSF_WAIT 0x10000
#define QSF_WINDOWED 0x40000

struct _QSCLIENT;

typedef struct _DMABLOCK {
    ULONG flBlock;
    USHORT wBlocks;
    USHORT wBlockIndex;
    ULONGLONG liTimeStamp;
    struct _QSCLIENT* hclient;
    DMAPOOL* pDmaPool;
    struct _DMABLOCK* pNext;
    struct _DMABLOCK* pPrev;
} DMABLOCK;

typedef struct _QSCLIENT {
    FLONG flClient;
    ULONG pDMABufferLocal;
    ULONG pDMABufferNonLocal;
    ULONG cjDMABufferLocal, cjDMABufferNonLocal;
    ULONG cBlocks;
    PDEV* ppdev;
    ULONG iClient;
    PVOID pWindow;
    HDRVOBJ pdo;
    HANDLE hDriver;
    ULONG ulUnused;
    ULONGLONG liDebugTicks;
    ULONG ulProcess;
    ULONG hNonLocalMapping;
    struct _QSCLIENT* pNextOnWindow;
    ULONG ulUnused2;
} QSCLIENT;

// The request blocks of the list operations, as a client hands them in: all 64 bytes.
typedef struct _QSALLOCLIST {
    ULONG dwSize, dwFlags, hclient, ulUnused;
    ULONG hOutList, dwBytes, liTimeStampLow, liTimeStampHigh;
    ULONG pvList, dwListAddress;
    ULONG aulUnused[6];
} QSALLOCLIST;
typedef struct _QSSUBMITLIST {
    ULONG dwSize, dwFlags, hclient, hInList, ulUnused;
    ULONG dwBytes, liTimeStampLow, liTimeStampHigh, ulUnused2;
    ULONG dwListOffset;
    LONG lXOrigin, lYOrigin;
    ULONG aulUnused[4];
} QSSUBMITLIST;
typedef struct _QSFREELIST {
    ULONG dwSize, dwFlags, hclient, hInList, ulUnused;
    ULONG dwBytes, liTimeStampLow, liTimeStampHigh;
    ULONG aulUnused[8];
} QSFREELIST;
static_assert(sizeof(QSALLOCLIST) == 64 && sizeof(QSSUBMITLIST) == 64 && sizeof(QSFREELIST) == 64);

// The window registration and the debug switch, 32 bytes each.
typedef struct _QSHWND {
    ULONG dwSize, ulUnused, hclient, hwnd;
    ULONG aulUnused[4];
} QSHWND;
typedef struct _QSDEBUG {
    ULONG dwSize, dwFlags, hclient, ulUnused;
    ULONG liTicksLow, liTicksHigh;  // out: the ticks of the timed submissions
    ULONG aulUnused[2];
} QSDEBUG;
static_assert(sizeof(QSHWND) == 32 && sizeof(QSDEBUG) == 32);
#define QSD_RESUME 0x2
#define QSD_SUSPEND 0x1
#define QSD_ASYNCHRONOUS 0x20
#define QSD_SYNCHRONOUS 0x10
#define QSD_TIMING_ON 0x400
#define QSD_TIMING_OFF 0x800

inline BOOL bQSDevice(PDEV* ppdev) { return ppdev && ppdev->ulSize == PDEV_SIZE; }
inline VOID vUnlinkDMABlock(DMABLOCK* p) {
    p->pPrev->pNext = p->pNext;
    p->pNext->pPrev = p->pPrev;
}
inline DMABLOCK* pFreeHead(DMAPOOL* pPool) { return &pPool->pDMABlocks[pPool->dBlocks]; }
inline DMABLOCK* pAllocatedHead(DMAPOOL* pPool) { return &pPool->pDMABlocks[pPool->dBlocks + 1]; }
inline DMABLOCK* pSubmittedHead(DMAPOOL* pPool) { return &pPool->pDMABlocks[pPool->dBlocks + 2]; }
inline ULONG ulRunBytes(const DMABLOCK* pRun) { return pRun->wBlocks * pRun->pDmaPool->ppdev->ulDmaBlockSize; }
inline ULONG ulRunOffset(const DMABLOCK* pRun) { return pRun->wBlockIndex * pRun->pDmaPool->ppdev->ulDmaBlockSize; }
// Stamps compare with the high halves signed.
inline BOOL bStampReached(ULONGLONG liReached, ULONGLONG liStamp) {
    LONG a = static_cast<LONG>(liReached >> 32), b = static_cast<LONG>(liStamp >> 32);
    return a > b || (a == b && static_cast<ULONG>(liReached) >= static_cast<ULONG>(liStamp));
}

// The pool and the start and stop of the queue server (dmapool.cpp).
BOOL AllocatePM4Indirect(PDEV* ppdev);
VOID FreePM4Indirect(PDEV* ppdev);
BOOL bAllocateDMAPool(DMAPOOL* pPool, ULONG cjBuffer, ULONG dEngineAddress, BYTE* pvLinear, ULONG dClientOffset);
VOID vFreeDMAPool(DMAPOOL* pPool);
VOID vInsertFreeDMABlock(DMAPOOL* pPool, DMABLOCK* pRun);
VOID vInsertAllocatedDMABlock(DMAPOOL* pPool, DMABLOCK* pRun);
VOID vInsertSubmittedDMABlock(DMAPOOL* pPool, DMABLOCK* pRun);
// Cuts a run to the blocks that hold cjUsed bytes, the tail freed; FALSE (the run freed) for 0 bytes.
BOOL bTrimDMARun(DMAPOOL* pPool, DMABLOCK* pRun, ULONG cjUsed);
// The run whose first descriptor h names in the device's pool, or NULL.
DMABLOCK* pRunOfHandle(PDEV* ppdev, ULONG h);
BOOL bEnableQS(PDEV* ppdev);
VOID vDisableQS(PDEV* ppdev);

// Clients (qsclient.cpp).
ULONG uQSRegisterClient(PDEV* ppdev, QSCLIENT** phclient, BOOL bProcess);
ULONG uQSUnregisterClient(QSCLIENT* hclient);
BOOL APIENTRY bCallback_QSClientCroaked(DRIVEROBJ* pdo);
BOOL bEnableQSClient(PDEV* ppdev, ULONG iClient, BOOL bProcess);
VOID vDisableQSClient(PDEV* ppdev, QSCLIENT* pClient);
QSCLIENT* pQSFindProcessClient(PDEV* ppdev, QSCLIENT* pClient);
// The process clients' views of the DMA buffer taken back, before the buffer goes.
VOID vUnmapQSClients(PDEV* ppdev);
// Every client still registered taken down with its device: no handle outlives it.
VOID vFreeQSClients(PDEV* ppdev);
// The process the miniport says is current, 0 when it cannot tell.
ULONG ulCurrentProcess(PDEV* ppdev);
// The registered client a handle from outside names, or NULL.
QSCLIENT* pQSClientOfHandle(PDEV* ppdev, ULONG hclient);

// Lists (qslist.cpp).
ULONG uQSAllocList(QSALLOCLIST* pList);
ULONG uQSSubmitList(QSSUBMITLIST* pList);
ULONG uQSFreeList(QSFREELIST* pList);
ULONG uQSTimeStampConsumed(QSCLIENT* hclient, ULONG fl, ULONG ulLow, ULONG ulHigh);
BOOL bQSTimeStampReached(HWCONTEXT* pHw, ULONG fl, ULONG ulLow, ULONG ulHigh);
VOID vQSFreeClientBlocks(PDEV* ppdev, QSCLIENT* pClient);
VOID vQSSubmitToRing(HWCONTEXT* pHw, QSSUBMITLIST* pList, QSCLIENT* pClient, DMABLOCK* pRun);

// Time stamps and the debug switch (qsdebug.cpp).
ULONG uQSTimeStampElapsed(QSCLIENT* hclient, ULONG ulLow, ULONG ulHigh);
ULONG uQSTimeStampRetired(QSCLIENT* hclient, ULONG fl, ULONG ulLow, ULONG ulHigh);
ULONG uQSDebug(PVOID pvBlock);

// Windows of process clients, whose lists are replayed once per visible rectangle (qswindow.cpp).
ULONG uQSRegisterHWND(PVOID pvBlock);
ULONG uQSUnregisterHWND(QSCLIENT* hclient);
// A client taken down leaves its window's chain.
VOID vQSWindowForgetClient(QSCLIENT* pClient);
// The window is gone: its clients' lists run unclipped from now on.
VOID vQSWindowGone(WNDHEAD* pHead);

// A device reset: process clients, pools and windows move to the new record (qsreset.cpp).
VOID vResetQS(PDEV* ppdevOld, PDEV* ppdevNew);

VOID vQueryQSCaps(PDEV* ppdev);
ULONG uQSQueryCaps(PDEV* ppdev, QSCAPS* pCaps);
ULONG uQSSynchronize(PDEV* ppdev);

// The entry tables (qsinterface.cpp).
#define QS_INTERFACE_VERSION 0x11001
ULONG uQSGetInterface(QSINTERFACE* pInterface, ULONG ulVersion);
// The same table, its registration making the caller a client of the calling process.
ULONG uQSGetProcessInterface(QSINTERFACE* pInterface, ULONG ulVersion);
ULONG uQSReserved();
