// The DMA pool: the miniport's indirect buffer cut into fixed-size blocks, handed out in runs of
// consecutive blocks, and taken back once the chip's time stamps say it no longer reads them.
#pragma once

#include "cordix/core/pdev.h"

// DMAPOOL dFlags
#define DMAPOOL_NONLOCAL 0x1
#define DMAPOOL_LOCAL 0x2
#define DMAPOOL_ALLOCATED 0x4

// DMABLOCK flags
#define DMAB_FREE 0x1
#define DMAB_ALLOCATED 0x2
#define DMAB_SUBMITTED 0x4
#define DMAB_SORTED_INSERT 0x8
#define DMAB_WAIT_CONSUMED 0x10
#define DMAB_WAIT_CONSUMED2 0x20
#define DMAB_WAIT_RETIRED 0x40
#define DMAB_WAIT_RETIRED2 0x80
#define DMAB_RUN_START 0x40000000
#define DMAB_LIST_HEAD 0x80000000

// dQSState
#define QSSTATE_HW_OFF 0x2

struct _QSCLIENT;

typedef struct _DMABLOCK {
    ULONG flags;
    USHORT wRunBlocks;
    USHORT wBlockIndex;
    ULONGLONG liTimeStamp;
    struct _QSCLIENT* hOwner;
    DMAPOOL* pPool;
    struct _DMABLOCK* pNext;
    struct _DMABLOCK* pPrev;
} DMABLOCK, *PDMABLOCK;

// Stamps compare with the high words signed and the low words unsigned.
inline BOOL bStampAbove(ULONGLONG a, ULONGLONG b) {
    LONG lHighA = static_cast<LONG>(a >> 32), lHighB = static_cast<LONG>(b >> 32);
    return lHighA > lHighB || (lHighA == lHighB && static_cast<ULONG>(a) > static_cast<ULONG>(b));
}

BOOL AllocatePM4Indirect(PDEV* ppdev);
VOID FreePM4Indirect(PDEV* ppdev);
BOOL bAllocateDMAPool(DMAPOOL* pPool, ULONG cjBuffer, ULONG dBusBase, PVOID pvBuffer, ULONG dMapOffset);
VOID vFreeDMAPool(DMAPOOL* pPool);
VOID vInsertAllocatedDMABlock(DMAPOOL* pPool, DMABLOCK* pRun);
VOID vInsertFreeDMABlock(DMAPOOL* pPool, DMABLOCK* pRun);
VOID vInsertSubmittedDMABlock(DMAPOOL* pPool, DMABLOCK* pRun);

// The list heads behind the N block records.
inline DMABLOCK* pdmabFreeHead(DMAPOOL* pPool) { return &pPool->pDMABlocks[pPool->dBlockCount]; }
inline DMABLOCK* pdmabAllocatedHead(DMAPOOL* pPool) { return &pPool->pDMABlocks[pPool->dBlockCount + 1]; }
inline DMABLOCK* pdmabSubmittedHead(DMAPOOL* pPool) { return &pPool->pDMABlocks[pPool->dBlockCount + 2]; }

// Run allocation of the list allocation: first fit, one reclaim of submitted runs, then (with
// bLargest) the largest free run. The run is owned by hOwner and on the allocated list; NULL when
// nothing fits.
DMABLOCK* pdmabAllocateRun(DMAPOOL* pPool, ULONG cBlocks, BOOL bLargest, struct _QSCLIENT* hOwner);
// Frees the submitted runs the chip is done with (all of them when the engines are idle).
VOID vReclaimDMABlocks(DMAPOOL* pPool);
// Cuts a run to the blocks that hold cjUsed bytes, freeing the rest (all of it for 0 bytes).
VOID vTrimDMARun(DMAPOOL* pPool, DMABLOCK* pRun, ULONG cjUsed);

// Where a run's first block lies for the chip and for the driver.
inline ULONG ulDMARunBusAddress(DMAPOOL* pPool, DMABLOCK* pRun) {
    return pPool->dBusBase + pRun->wBlockIndex * pPool->ppdev->dDMABlockSize;
}
inline BYTE* pjDMARunBuffer(DMAPOOL* pPool, DMABLOCK* pRun) {
    return static_cast<BYTE*>(pPool->pvBuffer) + pPool->dMapOffset + pRun->wBlockIndex * pPool->ppdev->dDMABlockSize;
}
