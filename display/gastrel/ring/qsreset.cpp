// A device reset hands the queue server to the new device record: process clients keep their
// handles and runs, the driver's own clients stay with the old record, and the tracked windows move.
#include "gastrel/core/window.h"
#include "gastrel/ring/pm4.h"
#include "gastrel/ring/qs.h"

#include <cstring>

namespace {

// Windows the new record tracks already stay behind the moved ones.
VOID vMoveWindows(PDEV* ppdevOld, PDEV* ppdevNew) {
    WNDHEAD* pTail = &ppdevOld->WndHead;
    for (; pTail->pNext; pTail = &pTail->pNext->head) pTail->pNext->head.ppdev = ppdevNew;
    pTail->pNext = ppdevNew->WndHead.pNext;
    ppdevNew->WndHead.pNext = ppdevOld->WndHead.pNext;
    ppdevOld->WndHead.pNext = nullptr;
}

VOID vFreePools(PDEV* ppdev) {
    for (DMAPOOL& pool : ppdev->aDmaPool) vFreeDMAPool(&pool);
}

// The pools, and the buffer they are cut from, change hands.
VOID vMovePools(PDEV* ppdevOld, PDEV* ppdevNew) {
    for (ULONG i = 0; i < 16; ++i) {
        DMAPOOL& pool = ppdevNew->aDmaPool[i];
        pool = ppdevOld->aDmaPool[i];
        ppdevOld->aDmaPool[i] = {};
        ppdevOld->aDmaPool[i].ppdev = ppdevOld;
        pool.ppdev = ppdevNew;
        if (!(pool.dFlags & DMAPOOL_ALLOCATED)) continue;
        if (!pool.pDMABlocks) {
            vDebugPrint(DL_FAIL, "vResetQS - DMA pool is allocate but has no blocks!");
            continue;
        }
        for (ULONG b = 0; b < pool.dBlocks + 3; ++b) pool.pDMABlocks[b].pDmaPool = &pool;
    }
    ppdevNew->dTotalDMABlocks = ppdevOld->dTotalDMABlocks;
    ppdevOld->dTotalDMABlocks = 0;
    std::memcpy(ppdevNew->IndirectBuffer, ppdevOld->IndirectBuffer, sizeof ppdevNew->IndirectBuffer);
    std::memset(ppdevOld->IndirectBuffer, 0, sizeof ppdevOld->IndirectBuffer);
}

}  // namespace

VOID vResetQS(PDEV* ppdevOld, PDEV* ppdevNew) {
    if (!(ppdevNew->flStatus & STAT_DMA)) return;
    if (ppdevOld->flQS & QS_RUNNING) {
        if ((ppdevNew->flQS & QS_RUNNING) && ppdevNew->dTotalDMABlocks) {
            for (PVOID pv : ppdevNew->apQSClients) {
                auto* pClient = static_cast<QSCLIENT*>(pv);
                if (!pClient) continue;
                if (pClient->flClient & QSC_PROCESS) vDebugPrint(DL_FAIL, "vResetQS - How did a ring3 client get in here already?");
                vQSFreeClientBlocks(ppdevNew, pClient);
            }
            vFreePools(ppdevNew);
            FreePM4Indirect(ppdevNew);
        }
        ppdevNew->flQSCaps = ppdevOld->flQSCaps;
        for (PVOID& pv : ppdevOld->apQSClients) {
            auto* pClient = static_cast<QSCLIENT*>(pv);
            if (!pClient) continue;
            if (!(pClient->flClient & QSC_PROCESS)) {
                vQSFreeClientBlocks(ppdevOld, pClient);
                continue;
            }
            ULONG i = 0;
            while (i < QS_MAX_CLIENTS && ppdevNew->apQSClients[i]) ++i;
            if (i == QS_MAX_CLIENTS) {
                vDebugPrint(DL_FAIL, "vResetQS - too many clients to copy!");
                continue;
            }
            pClient->ppdev = ppdevNew;
            pClient->iClient = i;
            ppdevNew->apQSClients[i] = pClient;
            ++ppdevNew->cQSClients;
            --ppdevOld->cQSClients;
            pv = nullptr;
        }
        if (ppdevNew->cQSClients) {
            vMovePools(ppdevOld, ppdevNew);
            ppdevNew->flQS |= QS_RUNNING;
            if (bSecondaryPresent(ppdevNew)) vAssertPM4(ppdevNew->pHwSecondary, TRUE);
            vAssertPM4(ppdevNew->pHw, TRUE);
        }
    }
    vMoveWindows(ppdevOld, ppdevNew);
}
