// The DMA pool: block records, the free, allocated and submitted lists, run allocation with the
// time-stamp reclaim, and the indirect buffer the miniport lends for it.
#include "cordix/ring/dmapool.h"

#include "cordix/core/miniport.h"
#include "cordix/ring/pm4.h"

#include <cstring>

namespace {

BOOL bRunStart(const DMABLOCK* p) { return (p->flags & DMAB_RUN_START) != 0; }

VOID vUnlink(DMABLOCK* p) {
    p->pPrev->pNext = p->pNext;
    p->pNext->pPrev = p->pPrev;
    p->pNext = p->pPrev = p;
}

VOID vLinkBefore(DMABLOCK* pos, DMABLOCK* p) {
    p->pNext = pos;
    p->pPrev = pos->pPrev;
    pos->pPrev->pNext = p;
    pos->pPrev = p;
}

VOID vLinkAfter(DMABLOCK* pos, DMABLOCK* p) { vLinkBefore(pos->pNext, p); }

VOID vMakeHead(DMABLOCK* p) {
    p->flags = DMAB_LIST_HEAD;
    p->pNext = p->pPrev = p;
}

// The tail of run pRun from block cKeep on becomes a run of its own, linked after it.
DMABLOCK* pdmabSplit(DMAPOOL* pPool, DMABLOCK* pRun, ULONG cKeep) {
    DMABLOCK* pRest = &pPool->pDMABlocks[pRun->wBlockIndex + cKeep];
    pRest->flags = pRun->flags;
    pRest->wRunBlocks = static_cast<USHORT>(pRun->wRunBlocks - cKeep);
    pRun->wRunBlocks = static_cast<USHORT>(cKeep);
    vLinkAfter(pRun, pRest);
    return pRest;
}

DMABLOCK* pdmabFirstFit(DMAPOOL* pPool, ULONG cBlocks) {
    DMABLOCK* pHead = pdmabFreeHead(pPool);
    for (DMABLOCK* p = pHead->pNext; p != pHead; p = p->pNext)
        if (p->wRunBlocks >= cBlocks) {
            if (p->wRunBlocks > cBlocks) pdmabSplit(pPool, p, cBlocks);
            return p;
        }
    return nullptr;
}

VOID vRefreshStamps(HWCONTEXT* pHw) {
    pHw->liLastReadRetired = ULONGLONG{ulReadRegister(pHw, REG_RETIRED_HIGH)} << 32 | ulReadRegister(pHw, REG_RETIRED_LOW);
    pHw->liLastReadConsumed =
        ULONGLONG{ulReadRegister(pHw, REG_CONSUMED_HIGH)} << 32 | ulReadRegister(pHw, REG_CONSUMED_LOW);
}

BOOL bEngineIdle(HWCONTEXT* pHw) { return !(ulReadRegister(pHw, REG_ENGINE_STATUS) & ENGINE_BUSY); }

// Whether the chip may still read a submitted run, by its wait flags.
BOOL bRunBusy(PDEV* ppdev, DMABLOCK* pRun) {
    BOOL bSecondary = bSecondaryPresent(ppdev);
    const struct {
        ULONG fl;
        BOOL bSecondary;
        BOOL bRetired;
    } aWaits[] = {{DMAB_WAIT_CONSUMED, FALSE, FALSE},
                  {DMAB_WAIT_CONSUMED2, TRUE, FALSE},
                  {DMAB_WAIT_RETIRED, FALSE, TRUE},
                  {DMAB_WAIT_RETIRED2, TRUE, TRUE}};
    for (const auto& w : aWaits) {
        if (!(pRun->flags & w.fl)) continue;
        if (w.bSecondary && !bSecondary) {
            CDX_ASSERT(FALSE, "uQSAllocList - Error Nimbra not supported!");
            continue;
        }
        HWCONTEXT* pHw = w.bSecondary ? ppdev->pHwSecondary : ppdev->pHw;
        if (bStampAbove(pRun->liTimeStamp, w.bRetired ? pHw->liLastReadRetired : pHw->liLastReadConsumed)) return TRUE;
    }
    return FALSE;
}

}  // namespace

BOOL AllocatePM4Indirect(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_PM4)) return FALSE;
    if (ppdev->IndirectBuffer[1]) return TRUE;
    DWORD cb = 0;
    return bMiniportRequest(ppdev->hDriver, IOCTL_KEL_ALLOC_INDIRECT, nullptr, 0, ppdev->IndirectBuffer,
                            sizeof ppdev->IndirectBuffer, &cb) &&
           cb == sizeof ppdev->IndirectBuffer;
}

VOID FreePM4Indirect(PDEV* ppdev) {
    if (!ppdev->IndirectBuffer[1]) return;
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_FREE_INDIRECT, nullptr, 0, nullptr, 0))
        vDebugPrint(DA_CORE | DL_DECISION, "FreePM4Indirect - failed to free buffer");
    ppdev->IndirectBuffer[0] = ppdev->IndirectBuffer[1] = 0;
}

BOOL bAllocateDMAPool(DMAPOOL* pPool, ULONG cjBuffer, ULONG dBusBase, PVOID pvBuffer, ULONG dMapOffset) {
    CDX_ASSERT(pPool->ppdev, "bAllocateDMAPool - pool has no device!");
    CDX_ASSERT(pPool->dFlags == 0, "bAllocateDMAPool - pool flags not clear!");
    PDEV* ppdev = pPool->ppdev;
    ULONG n = ppdev->dDMABlockSize ? cjBuffer / ppdev->dDMABlockSize : 0;
    pPool->dBlockCount = n;
    auto* p = static_cast<DMABLOCK*>(DbgEngAllocMem(0x8000, FL_ZERO_MEMORY, (n + 3) * sizeof(DMABLOCK), ALLOC_TAG));
    if (!p) {
        pPool->dBlockCount = 0;
        return FALSE;
    }
    pPool->pDMABlocks = p;
    for (ULONG i = 0; i < n + 3; ++i) {
        CDX_ASSERT(i < 0x10000, "bAllocateDMAPool - truncation leak on wBlockIndex!");
        p[i].wBlockIndex = static_cast<USHORT>(i);
        p[i].pPool = pPool;
    }
    for (ULONG h = n; h < n + 3; ++h) vMakeHead(&p[h]);
    if (n) {
        CDX_ASSERT(n < 0x10000, "bAllocateDMAPool - truncation leak on block count!");
        p[0].flags = DMAB_RUN_START | DMAB_FREE;
        p[0].wRunBlocks = static_cast<USHORT>(n);
        vLinkAfter(&p[n], &p[0]);
    }
    ppdev->dTotalDMABlocks += n;
    pPool->dFlags |= DMAPOOL_ALLOCATED;
    pPool->dBusBase = dBusBase;
    pPool->dMapOffset = dMapOffset;
    pPool->pvBuffer = pvBuffer;
    return TRUE;
}

VOID vFreeDMAPool(DMAPOOL* pPool) {
    if (!(pPool->dFlags & DMAPOOL_ALLOCATED)) return;
    CDX_ASSERT(pPool->pDMABlocks, "vFreeDMAPool - pDmaPool->pDMABlocks is NULL!");
    CDX_ASSERT(pPool->ppdev, "vFreeDMAPool - pDmaPool->ppdev is NULL!");
    PDEV* ppdev = pPool->ppdev;
    if (ppdev) ppdev->dTotalDMABlocks -= pPool->dBlockCount;
    DbgEngFree(pPool->pDMABlocks);
    std::memset(pPool, 0, sizeof *pPool);
    pPool->ppdev = ppdev;
}

VOID vInsertAllocatedDMABlock(DMAPOOL* pPool, DMABLOCK* pRun) {
    CDX_ASSERT(!bRunStart(pRun) || (pRun->flags & DMAB_FREE), "vInsertAllocatedDMABlock - block never allocated");
    vUnlink(pRun);
    pRun->flags = (pRun->flags & ~DMAB_FREE) | DMAB_ALLOCATED;
    vLinkAfter(pdmabAllocatedHead(pPool), pRun);
}

VOID vInsertFreeDMABlock(DMAPOOL* pPool, DMABLOCK* pRun) {
    CDX_ASSERT(!bRunStart(pRun) || (pRun->flags & (DMAB_ALLOCATED | DMAB_SUBMITTED)),
               "vInsertFreeDMABlock - block never submitted or allocated");
    vUnlink(pRun);
    pRun->flags = (pRun->flags & ~0xFFu) | (pRun->flags & (DMAB_FREE | DMAB_SORTED_INSERT)) | DMAB_FREE;
    pRun->hOwner = nullptr;

    // The free run that follows in the buffer, or the list head past the last block.
    DMABLOCK* p = pRun;
    do {
        p = &pPool->pDMABlocks[p->wBlockIndex + (p->wRunBlocks ? p->wRunBlocks : 1)];
    } while (!(p->flags & (DMAB_FREE | DMAB_LIST_HEAD)));
    vLinkBefore(p, pRun);

    DMABLOCK* pHead = pdmabFreeHead(pPool);
    DMABLOCK* pPrev = pRun->pPrev;
    if (pPrev != pHead && pPrev->wBlockIndex + pPrev->wRunBlocks == pRun->wBlockIndex) {
        CDX_ASSERT(bRunStart(pPrev), "vInsertFreeDMABlock - merging free space with invalid block!");
        pPrev->wRunBlocks = static_cast<USHORT>(pPrev->wRunBlocks + pRun->wRunBlocks);
        pRun->flags &= ~DMAB_RUN_START;
        vUnlink(pRun);
        pRun = pPrev;
    }
    DMABLOCK* pNext = pRun->pNext;
    if (pNext != pHead && pRun->wBlockIndex + pRun->wRunBlocks == pNext->wBlockIndex) {
        CDX_ASSERT(bRunStart(pNext), "vInsertFreeDMABlock - merging free space with invalid block!");
        pRun->wRunBlocks = static_cast<USHORT>(pRun->wRunBlocks + pNext->wRunBlocks);
        pNext->flags &= ~DMAB_RUN_START;
        vUnlink(pNext);
    }
}

VOID vInsertSubmittedDMABlock(DMAPOOL* pPool, DMABLOCK* pRun) {
    CDX_ASSERT(!bRunStart(pRun) || !(pRun->flags & DMAB_FREE), "vInsertSubmittedDMABlock - block never allocated");
    vUnlink(pRun);
    pRun->flags = (pRun->flags & ~DMAB_ALLOCATED) | DMAB_SUBMITTED;
    DMABLOCK* pHead = pdmabSubmittedHead(pPool);
    DMABLOCK* pos = pHead;
    if (pRun->flags & DMAB_SORTED_INSERT) {
        pRun->flags &= ~DMAB_SORTED_INSERT;
        // In front of the oldest of the trailing runs whose stamp is not below this one's.
        while (pos->pPrev != pHead && !bStampAbove(pRun->liTimeStamp, pos->pPrev->liTimeStamp)) pos = pos->pPrev;
    }
    vLinkBefore(pos, pRun);
}

VOID vReclaimDMABlocks(DMAPOOL* pPool) {
    PDEV* ppdev = pPool->ppdev;
    DMABLOCK* pHead = pdmabSubmittedHead(pPool);
    BOOL bSecondary = bSecondaryPresent(ppdev);
    if ((ppdev->dQSState & QSSTATE_HW_OFF) ||
        (bEngineIdle(ppdev->pHw) && (!bSecondary || bEngineIdle(ppdev->pHwSecondary)))) {
        while (pHead->pNext != pHead) vInsertFreeDMABlock(pPool, pHead->pNext);
        return;
    }
    if (ppdev->flCaps & CAPS_NO_TS_WRITEBACK) {
        vRefreshStamps(ppdev->pHw);
        if (bSecondary) vRefreshStamps(ppdev->pHwSecondary);
    }
    while (pHead->pNext != pHead) {
        DMABLOCK* pRun = pHead->pNext;
        CDX_ASSERT(pRun->flags & DMAB_SUBMITTED, "uQSAllocList - cleaning block never submitted!");
        if (bRunBusy(ppdev, pRun)) break;
        vInsertFreeDMABlock(pPool, pRun);
    }
}

DMABLOCK* pdmabAllocateRun(DMAPOOL* pPool, ULONG cBlocks, BOOL bLargest, struct _QSCLIENT* hOwner) {
    DMABLOCK* pRun = pdmabFirstFit(pPool, cBlocks);
    if (!pRun) {
        vReclaimDMABlocks(pPool);
        pRun = pdmabFirstFit(pPool, cBlocks);
    }
    if (!pRun && bLargest) {
        DMABLOCK* pHead = pdmabFreeHead(pPool);
        for (DMABLOCK* p = pHead->pNext; p != pHead; p = p->pNext)
            if (!pRun || p->wRunBlocks > pRun->wRunBlocks) pRun = p;
    }
    if (!pRun) return nullptr;
    pRun->hOwner = hOwner;
    vInsertAllocatedDMABlock(pPool, pRun);
    return pRun;
}

VOID vTrimDMARun(DMAPOOL* pPool, DMABLOCK* pRun, ULONG cjUsed) {
    ULONG cjBlock = pPool->ppdev->dDMABlockSize;
    ULONG cUsed = (cjUsed + cjBlock - 1) / cjBlock;
    if (cUsed == 0) {
        vInsertFreeDMABlock(pPool, pRun);
        return;
    }
    if (cUsed < pRun->wRunBlocks) vInsertFreeDMABlock(pPool, pdmabSplit(pPool, pRun, cUsed));
}
