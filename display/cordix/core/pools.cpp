// The performance-counter frequency and the MEMHEAP pools the miniport shares with the driver.
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"

#include <initializer_list>

namespace {

// Pool descriptor words and the nodes of its lists.
enum { POOL_FLAGS = 0, POOL_SIZE = 1, POOL_BASE = 3, POOL_FREE = 4, POOL_USED = 8 };
constexpr ULONG kPoolReady = 0x80000000;

struct MEMNODE {
    ULONG cjSize;
    ULONG ulOffset;
    MEMNODE* pNext;
    MEMNODE* pPrev;
};
static_assert(sizeof(MEMNODE) == 16);

MEMNODE* pHead(ULONG* pDesc, int iWord) { return reinterpret_cast<MEMNODE*>(pDesc + iWord); }

void vUnlink(MEMNODE* p) {
    if (p->pPrev) p->pPrev->pNext = p->pNext;
    if (p->pNext) p->pNext->pPrev = p->pPrev;
}
void vLinkAfter(MEMNODE* pos, MEMNODE* p) {
    p->pPrev = pos;
    p->pNext = pos->pNext;
    if (pos->pNext) pos->pNext->pPrev = p;
    pos->pNext = p;
}

}  // namespace

VOID vInitTimers(PDEV* ppdev) {
    EngQueryPerformanceFrequency(&ppdev->liPerfFrequency);
    if (ppdev->liPerfFrequency == 0)
        vDebugPrint(DA_TIMER, "Couldn't get valid EngQueryPerformanceFrequency() value");
}

BOOL bInitMemHeapPool(PDEV*, ULONG* pDesc) {
    if (!pDesc) return FALSE;
    if (pDesc[POOL_FLAGS] & kPoolReady) return TRUE;
    auto* p = static_cast<MEMNODE*>(DbgEngAllocMem(0x20000, FL_ZERO_MEMORY, sizeof(MEMNODE), ALLOC_TAG));
    if (!p) return FALSE;
    MEMNODE* pFree = pHead(pDesc, POOL_FREE);
    p->cjSize = pDesc[POOL_SIZE];
    p->ulOffset = 0;
    vLinkAfter(pFree, p);
    pFree->cjSize += p->cjSize;
    pDesc[POOL_FLAGS] |= kPoolReady;
    CDX_ASSERT(pFree->cjSize == pDesc[POOL_SIZE], "MEMHEAP - Inconsistent data during pool initialization");
    return TRUE;
}

VOID vFreeMemHeapPools(PDEV* ppdev) {
    for (int i = 0; i < 5; ++i) {
        ULONG* pDesc = ppdev->ppPools[i];
        if (!pDesc || !(ppdev->flPoolsInitialised & (1u << i))) continue;
        for (int iHead : {POOL_FREE, POOL_USED}) {
            MEMNODE* pH = pHead(pDesc, iHead);
            for (MEMNODE* p = pH->pNext; p;) {
                MEMNODE* pNext = p->pNext;
                DbgEngFree(p);
                p = pNext;
            }
            pH->pNext = pH->pPrev = nullptr;
            pH->cjSize = 0;
        }
        pDesc[POOL_FLAGS] &= ~kPoolReady;
    }
    ppdev->flPoolsInitialised = 0;
}

BOOL TorkLocalGetAllPools(PDEV* ppdev) {
    ULONG* apDesc[5] = {};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_POOLS, nullptr, 4, apDesc, sizeof apDesc)) {
        vDebugPrint(DL_DECISION, "TorkLocalGetAllPools - ioctl failed");
        return FALSE;
    }
    for (int i = 0; i < 5; ++i) {
        BOOL bWasReady = apDesc[i] && (apDesc[i][POOL_FLAGS] & kPoolReady);
        if (!bInitMemHeapPool(ppdev, apDesc[i])) {
            vDebugPrint(DL_DECISION, "TorkLocalGetAllPools - could not init?");
            return FALSE;
        }
        // The pools may live longer than this device: remember which nodes are ours to free.
        if (!bWasReady) ppdev->flPoolsInitialised |= 1u << i;
        ppdev->ppPools[i] = apDesc[i];
    }
    return TRUE;
}

BOOL bMemHeapFree(PDEV* ppdev, ULONG ulAddress) {
    for (ULONG* pDesc : ppdev->ppPools) {
        if (!pDesc || !(pDesc[POOL_FLAGS] & kPoolReady)) continue;
        ULONG ulBase = pDesc[POOL_BASE];
        if (ulAddress < ulBase || ulAddress - ulBase >= pDesc[POOL_SIZE]) continue;
        MEMNODE* pUsed = pHead(pDesc, POOL_USED);
        MEMNODE* p = pUsed->pNext;
        while (p && p->ulOffset != ulAddress - ulBase) p = p->pNext;
        if (!p) return FALSE;
        vUnlink(p);
        pUsed->cjSize -= p->cjSize;
        MEMNODE* pFree = pHead(pDesc, POOL_FREE);
        MEMNODE* pos = pFree;
        while (pos->pNext && pos->pNext->ulOffset < p->ulOffset) pos = pos->pNext;
        vLinkAfter(pos, p);
        pFree->cjSize += p->cjSize;
        // Merge with the free neighbours that touch it; the lower node stays.
        MEMNODE* pBefore = p->pPrev;
        if (pBefore != pFree && pBefore->ulOffset + pBefore->cjSize == p->ulOffset) {
            pBefore->cjSize += p->cjSize;
            vUnlink(p);
            DbgEngFree(p);
            p = pBefore;
        }
        MEMNODE* pAfter = p->pNext;
        if (pAfter && p->ulOffset + p->cjSize == pAfter->ulOffset) {
            p->cjSize += pAfter->cjSize;
            vUnlink(pAfter);
            DbgEngFree(pAfter);
        }
        return TRUE;
    }
    return FALSE;
}
