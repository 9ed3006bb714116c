// The DMA pool: the miniport's indirect buffer cut into equal blocks, handed out in runs of
// neighbouring blocks and taken back once the engine's stamps say it no longer reads them; and the
// start and stop of the queue server that owns it.
#include "gastrel/ring/pm4.h"
#include "gastrel/ring/qs.h"
#include "sharedcore/miniport.h"

#include <initializer_list>

#define QS_CATEGORY 0x100
#define QS_LEVEL DL_DECISION

namespace {

// The lists are circular, so linking before a list's head appends at its tail.
VOID vLinkBefore(DMABLOCK* pAt, DMABLOCK* p) {
    p->pNext = pAt;
    p->pPrev = pAt->pPrev;
    pAt->pPrev->pNext = p;
    pAt->pPrev = p;
}
VOID vEmpty(DMABLOCK* pHead) {
    pHead->flBlock = DMAB_LIST_HEAD;
    pHead->pNext = pHead->pPrev = pHead;
}

}  // namespace

// Succeeds at once when IndirectBuffer[1] shows the buffer is there. A reply with a zero size or
// address counts as a failure and leaves the fields as they were.
BOOL AllocatePM4Indirect(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_DMA)) return FALSE;
    if (ppdev->IndirectBuffer[1]) return TRUE;
    ULONG aul[4] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_ALLOC_INDIRECT, nullptr, 0, aul, sizeof aul) || !aul[0] || !aul[1]) {
        vDebugPrint(QS_LEVEL, "AllocatePM4Ring - cannot allocate DMA buffer");
        return FALSE;
    }
    for (int i = 0; i < 4; ++i) ppdev->IndirectBuffer[i] = aul[i];
    return TRUE;
}

VOID FreePM4Indirect(PDEV* ppdev) {
    if (!ppdev->IndirectBuffer[1]) return;
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_FREE_INDIRECT, nullptr, 0, nullptr, 0))
        vDebugPrint(QS_LEVEL, "FreePM4Indirect - failed to free buffer");
    // Cleared whatever the miniport answered; the zero address makes the next AllocatePM4Indirect
    // ask for a buffer again.
    ppdev->IndirectBuffer[0] = ppdev->IndirectBuffer[1] = 0;
}

BOOL bAllocateDMAPool(DMAPOOL* pPool, ULONG cjBuffer, ULONG dEngineAddress, BYTE* pvLinear, ULONG dClientOffset) {
    if (!pPool->ppdev) vDebugPrint(DL_FAIL, "vFreeDMAPool - pDmaPool->ppdev is NULL!");
    if (pPool->dFlags) vDebugPrint(DL_FAIL, "vFreeDMAPool - pDmaPool->dFlags != 0");
    if (!pPool->ppdev || pPool->dFlags) return FALSE;
    PDEV* ppdev = pPool->ppdev;
    // A block size of zero gives no blocks and fails below. A remainder stays unused: 100000 bytes
    // in blocks of 4096 make 24 blocks and leave 1696 bytes.
    ULONG cBlocks = ppdev->ulDmaBlockSize ? cjBuffer / ppdev->ulDmaBlockSize : 0;
    if (cBlocks > 0xFFFF) {
        vDebugPrint(DL_FAIL, "bAllocateDMAPool - truncation leak on block count!");
        cBlocks = 0xFFFF;
    }
    auto* pBlocks = cBlocks ? static_cast<DMABLOCK*>(DbgEngAllocMem(QS_CATEGORY, FL_ZERO_MEMORY, (cBlocks + 3) * sizeof(DMABLOCK), ALLOC_TAG))
                            : nullptr;
    if (!pBlocks) {
        vDebugPrint(QS_LEVEL, "AllocatePM4Indirect - failed to create DMA blocks");
        pPool->dBlocks = 0;
        return FALSE;
    }
    pPool->dBlocks = cBlocks;
    pPool->pDMABlocks = pBlocks;
    for (ULONG i = 0; i < cBlocks + 3; ++i) {
        pBlocks[i].wBlockIndex = static_cast<USHORT>(i);
        pBlocks[i].pDmaPool = pPool;
    }
    for (DMABLOCK* pHead : {pFreeHead(pPool), pAllocatedHead(pPool), pSubmittedHead(pPool)}) vEmpty(pHead);
    // The whole pool starts as one free run; the length of a run is read from its first record.
    pBlocks[0].flBlock = DMAB_RUN_START | DMAB_FREE;
    pBlocks[0].wBlocks = static_cast<USHORT>(cBlocks);
    vLinkBefore(pFreeHead(pPool), &pBlocks[0]);
    ppdev->dTotalDMABlocks += cBlocks;
    pPool->dFlags |= DMAPOOL_ALLOCATED;
    pPool->dEngineAddress = dEngineAddress;
    pPool->dClientOffset = dClientOffset;
    pPool->pvLinear = pvLinear;
    return TRUE;
}

// Does nothing for a pool that was not allocated, so vDisableQS can call it for every entry. Runs
// still allocated or submitted vanish with the records, so their users must be done first.
VOID vFreeDMAPool(DMAPOOL* pPool) {
    if (!(pPool->dFlags & DMAPOOL_ALLOCATED)) return;
    if (!pPool->pDMABlocks) vDebugPrint(DL_FAIL, "vFreeDMAPool - pDmaPool->pDMABlocks is NULL!");
    if (!pPool->ppdev) vDebugPrint(DL_FAIL, "vFreeDMAPool - pDmaPool->ppdev is NULL!");
    if (pPool->ppdev) pPool->ppdev->dTotalDMABlocks -= pPool->dBlocks;
    if (pPool->pDMABlocks) DbgEngFree(pPool->pDMABlocks);
    pPool->dFlags = pPool->dBlocks = 0;
    pPool->pDMABlocks = nullptr;
    pPool->dEngineAddress = pPool->dClientOffset = 0;
    pPool->pvLinear = nullptr;
}

// The free list stays in address order, a run merged with the free runs on either side.
VOID vInsertFreeDMABlock(DMAPOOL* pPool, DMABLOCK* pRun) {
    DMABLOCK* pHead = pFreeHead(pPool);
    DMABLOCK* pAt = pHead->pNext;
    while (pAt != pHead && pAt->wBlockIndex < pRun->wBlockIndex) pAt = pAt->pNext;
    // The run must be off its old list by now: vLinkBefore overwrites its links without unlinking
    // it.
    pRun->flBlock = DMAB_RUN_START | DMAB_FREE;
    pRun->hclient = nullptr;
    pRun->liTimeStamp = 0;
    vLinkBefore(pAt, pRun);
    // Run 4 with 2 blocks meets the free run at 6 with 3 blocks, as 4 + 2 = 6, and becomes run 4
    // with 5.
    if (pAt != pHead && pRun->wBlockIndex + pRun->wBlocks == pAt->wBlockIndex) {
        pRun->wBlocks = static_cast<USHORT>(pRun->wBlocks + pAt->wBlocks);
        pAt->flBlock = 0;
        vUnlinkDMABlock(pAt);
    }
    DMABLOCK* pBefore = pRun->pPrev;
    // Comes second so that the count already includes the follower: a free run 0 with 4 blocks
    // grows to 9, joining three runs. pRun is then no longer a run start, and its handle stops
    // resolving in pRunOfHandle.
    if (pBefore != pHead && pBefore->wBlockIndex + pBefore->wBlocks == pRun->wBlockIndex) {
        pBefore->wBlocks = static_cast<USHORT>(pBefore->wBlocks + pRun->wBlocks);
        pRun->flBlock = 0;
        vUnlinkDMABlock(pRun);
    }
}

VOID vInsertAllocatedDMABlock(DMAPOOL* pPool, DMABLOCK* pRun) {
    pRun->flBlock = DMAB_RUN_START | DMAB_ALLOCATED;
    vLinkBefore(pAllocatedHead(pPool), pRun);
}

// Submission order, except that a run ordered by its stamp goes in front of the first later stamp.
VOID vInsertSubmittedDMABlock(DMAPOOL* pPool, DMABLOCK* pRun) {
    DMABLOCK* pHead = pSubmittedHead(pPool);
    DMABLOCK* pAt = pHead;
    if (pRun->flBlock & DMAB_BY_STAMP) {
        pAt = pHead->pNext;
        while (pAt != pHead && bStampReached(pRun->liTimeStamp, pAt->liTimeStamp)) pAt = pAt->pNext;
    }
    // DMAB_BY_STAMP survives here, whereas vInsertAllocatedDMABlock overwrites the flags.
    pRun->flBlock = (pRun->flBlock & ~(DMAB_FREE | DMAB_ALLOCATED)) | DMAB_RUN_START | DMAB_SUBMITTED;
    vLinkBefore(pAt, pRun);
}

// Gives the unused tail of a run back. FALSE means nothing was used and the whole run is already
// free, so the caller must not touch it again.
BOOL bTrimDMARun(DMAPOOL* pPool, DMABLOCK* pRun, ULONG cjUsed) {
    ULONG cjBlock = pPool->ppdev->ulDmaBlockSize;
    // Rounds up: with blocks of 4096, 4097 bytes use 2. A run of 5 then keeps 2, and the record at
    // pRun + 2 starts a free run of 3.
    ULONG cUsed = (cjUsed + cjBlock - 1) / cjBlock;
    if (cUsed == 0) {
        vUnlinkDMABlock(pRun);
        vInsertFreeDMABlock(pPool, pRun);
        return FALSE;
    }
    if (cUsed < pRun->wBlocks) {
        DMABLOCK* pTail = pRun + cUsed;
        pTail->wBlocks = static_cast<USHORT>(pRun->wBlocks - cUsed);
        pRun->wBlocks = static_cast<USHORT>(cUsed);
        vInsertFreeDMABlock(pPool, pTail);
    }
    return TRUE;
}

// A handle is the address of a run's first record. Zero, an address between records or past the
// last block, and a record without DMAB_RUN_START give null; a free run is found too, so flBlock
// tells its state.
DMABLOCK* pRunOfHandle(PDEV* ppdev, ULONG h) {
    DMAPOOL* pPool = &ppdev->aDmaPool[0];
    if (!(pPool->dFlags & DMAPOOL_ALLOCATED) || !h) return nullptr;
    ULONG ulBase = ulAddress(pPool->pDMABlocks);
    if (h < ulBase || (h - ulBase) % sizeof(DMABLOCK) || (h - ulBase) / sizeof(DMABLOCK) >= pPool->dBlocks) return nullptr;
    DMABLOCK* pRun = &pPool->pDMABlocks[(h - ulBase) / sizeof(DMABLOCK)];
    return (pRun->flBlock & DMAB_RUN_START) ? pRun : nullptr;
}

BOOL bEnableQS(PDEV* ppdev) {
    vQueryQSCaps(ppdev);
    if (ppdev->flQSCaps & QSCAPS_UNAVAILABLE) return FALSE;
    auto vAssertRings = [ppdev] {
        // Set first, because vAssertPM4 reads flQS to choose between direct and indirect
        // bus-master mode.
        ppdev->flQS |= QS_RUNNING;
        vAssertPM4(ppdev->pHw, TRUE);
        if (!(ppdev->flQSCaps & QSCAPS_NO_SECONDARY)) vAssertPM4(ppdev->pHwSecondary, TRUE);
    };
    if (ppdev->dTotalDMABlocks) {
        vAssertRings();
        return TRUE;
    }
    if (!AllocatePM4Indirect(ppdev)) return FALSE;
    DMAPOOL* pPool = &ppdev->aDmaPool[0];
    if (!bAllocateDMAPool(pPool, ppdev->IndirectBuffer[0], ppdev->IndirectBuffer[2],
                          reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(ppdev->IndirectBuffer[1])), 0)) {
        FreePM4Indirect(ppdev);
        return FALSE;
    }
    pPool->dFlags |= DMAPOOL_NONLOCAL;
    vAssertRings();
    return TRUE;
}

VOID vDisableQS(PDEV* ppdev) {
    if (!(ppdev->flQS & QS_RUNNING)) return;
    for (PVOID pv : ppdev->apQSClients) {
        auto* pClient = static_cast<QSCLIENT*>(pv);
        if (pClient && pClient->pdo) {
            // The first FALSE keeps GDI from calling the object's free callback; clearing pdo
            // afterwards prevents a second delete.
            EngDeleteDriverObj(pClient->pdo, FALSE, FALSE);
            pClient->pdo = nullptr;
        }
    }
    for (DMAPOOL& pool : ppdev->aDmaPool) vFreeDMAPool(&pool);
    ppdev->flQS &= ~(QS_SUSPENDED | QS_RUNNING);
    // The restart runs after the flags are cleared, so the bus-master mode is chosen anew. It
    // drains the rings and resets the engine before the client mappings and the buffer are given
    // up.
    if (ppdev->pHw && (ppdev->pHw->flHw & HW_PM4)) {
        if (!(ppdev->flQSCaps & QSCAPS_NO_SECONDARY)) vAssertPM4(ppdev->pHwSecondary, TRUE);
        vAssertPM4(ppdev->pHw, TRUE);
    }
    vUnmapQSClients(ppdev);
    FreePM4Indirect(ppdev);
    if (ppdev->dTotalDMABlocks) vDebugPrint(DL_FAIL, "vDisableQS - dTotalDMABlocks != 0, some blocks remaining?");
}
