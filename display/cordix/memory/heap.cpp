// The two video-memory heaps: placement, splitting, freeing with merging, and eviction of
// discardable device bitmaps.
#include "cordix/core/pdev.h"
#include "cordix/memory/tiling.h"

#include <cstring>

namespace {

CH* pchNewRecord() { return static_cast<CH*>(DbgEngAllocMem(0x4, FL_ZERO_MEMORY, sizeof(CH), ALLOC_TAG)); }

ULONG ulEnd(const CH* pch) { return pch->pjLinear + pch->cjSize; }

// Every block is on two circular lists: the address list and the list of its pool.
template <CH* CH::*Prev, CH* CH::*Next>
struct Links {
    static void vInsertAfter(CH* pos, CH* pch) {
        pch->*Prev = pos;
        pch->*Next = pos->*Next;
        (pos->*Next)->*Prev = pch;
        pos->*Next = pch;
    }
    static void vRemove(CH* pch) {
        (pch->*Prev)->*Next = pch->*Next;
        (pch->*Next)->*Prev = pch->*Prev;
    }
};
using AddrLinks = Links<&CH::pAddrPrev, &CH::pAddrNext>;
using PoolLinks = Links<&CH::pPoolPrev, &CH::pPoolNext>;
void vAddrInsertAfter(CH* pos, CH* pch) { AddrLinks::vInsertAfter(pos, pch); }
void vAddrRemove(CH* pch) { AddrLinks::vRemove(pch); }
void vPoolInsertAfter(CH* pos, CH* pch) { PoolLinks::vInsertAfter(pos, pch); }
void vPoolRemove(CH* pch) { PoolLinks::vRemove(pch); }

// Pools kept in address order: the free list and the fixed pool.
void vPoolInsertByAddress(CH* pSentinel, CH* pch) {
    CH* pos = pSentinel;
    while (pos->pPoolNext != pSentinel && pos->pPoolNext->pjLinear < pch->pjLinear) pos = pos->pPoolNext;
    vPoolInsertAfter(pos, pch);
}
// The discardable pool: largest first, equal sizes after the existing ones.
void vPoolInsertBySize(CH* pSentinel, CH* pch) {
    CH* pos = pSentinel;
    while (pos->pPoolNext != pSentinel && pos->pPoolNext->cjSize >= pch->cjSize) pos = pos->pPoolNext;
    vPoolInsertAfter(pos, pch);
}

void vInitRecord(CH* pch, CHHEAP* pHeap, ULONG fl) {
    pch->flags = fl;
    pch->ulSignature = CH_SIGNATURE;
    pch->pHeap = pHeap;
}

void vComputeChipAddress(CH* pch) {
    CHHEAP* pHeap = pch->pHeap;
    ULONG ulBase = pHeap->ppdev->AddressSpace[(pch->flags & CH_NONLOCAL) ? 2 : 0];
    pch->ulChipAddress = ulBase + pch->pjLinear - pHeap->pjChipBase;
}

void vCheckHeap(CHHEAP* pHeap) {
    CDX_ASSERT(pHeap->cjFixed + pHeap->cjDiscardable + pHeap->cjFree == pHeap->cjTotal, "AllocCH - memory leak!");
}

BOOL bInitCHHeap(CHHEAP* pHeap, PDEV* ppdev, ULONG cjTotal, ULONG pjBase, ULONG pjChipBase) {
    std::memset(pHeap, 0, sizeof *pHeap);
    pHeap->ppdev = ppdev;
    pHeap->cjTotal = pHeap->cjFree = cjTotal;
    pHeap->pjBase = pjBase;
    pHeap->pjChipBase = pjChipBase;
    pHeap->cBlocks = 1;
    CH* ap[5];
    for (CH*& p : ap) p = pchNewRecord();
    for (CH* p : ap)
        if (!p) {
            for (CH* q : ap) DbgEngFree(q);
            pHeap->cBlocks = 0;
            return FALSE;
        }
    CH** apSentinels[4] = {&pHeap->pAddressList, &pHeap->pFreeList, &pHeap->pDiscardablePool, &pHeap->pFixedPool};
    for (int i = 0; i < 4; ++i) {
        vInitRecord(ap[i], pHeap, CH_SENTINEL);
        ap[i]->pAddrPrev = ap[i]->pAddrNext = ap[i]->pPoolPrev = ap[i]->pPoolNext = ap[i];
        *apSentinels[i] = ap[i];
    }
    CH* pch = ap[4];
    vInitRecord(pch, pHeap, CH_FREE);
    pch->cjSize = cjTotal;
    pch->pjLinear = pjBase;
    vAddrInsertAfter(pHeap->pAddressList, pch);
    vPoolInsertAfter(pHeap->pFreeList, pch);
    return TRUE;
}

VOID vFreeCHHeap(CHHEAP* pHeap) {
    CH* pSentinel = pHeap->pAddressList;
    if (!pSentinel) return;
    for (CH* p = pSentinel->pAddrNext; p != pSentinel;) {
        CH* pNext = p->pAddrNext;
        DbgEngFree(p);
        p = pNext;
    }
    DbgEngFree(pHeap->pAddressList);
    DbgEngFree(pHeap->pFreeList);
    DbgEngFree(pHeap->pDiscardablePool);
    DbgEngFree(pHeap->pFixedPool);
    pHeap->pAddressList = pHeap->pFreeList = pHeap->pDiscardablePool = pHeap->pFixedPool = nullptr;
    pHeap->cBlocks = 0;
}

BOOL bMoveToSystemMemory(CH* pch) {
    PDEV* ppdev = pch->pHeap->ppdev;
    return ppdev->pfnDFB2DIB && pch->pOwner && ppdev->pfnDFB2DIB(ppdev, pch->pOwner);
}

struct Placement {
    ULONG fl, ulMask, cjNeed, cjSize;
    BOOL bBottomUp;
    ULONG ulAligned(const CHHEAP* pHeap, ULONG x) const {
        if (fl & CH_NONLOCAL) return pHeap->pjBase + ((x - pHeap->pjBase + ulMask) & ~ulMask);
        return (x + ulMask) & ~ulMask;
    }
    BOOL bFits(const CHHEAP* pHeap, const CH* pch) const {
        if (!(pch->flags & CH_FREE)) return FALSE;
        if (!bBottomUp) return pch->cjSize >= cjNeed;
        ULONG ulStart = ulAligned(pHeap, pch->pjLinear);
        return ulStart >= pch->pjLinear && ulStart - pch->pjLinear <= pch->cjSize &&
               pch->cjSize - (ulStart - pch->pjLinear) >= cjSize;
    }
};

// Best fit in the free list, then room made by evicting one small discardable block.
CH* pchBestFit(CHHEAP* pHeap, const Placement& pl, BOOL* pbFailed) {
    CH* pBest = nullptr;
    if (pHeap->cjFree > pl.cjNeed)
        for (CH* p = pHeap->pFreeList->pPoolNext; p != pHeap->pFreeList; p = p->pPoolNext)
            if (pl.bFits(pHeap, p) && (!pBest || p->cjSize < pBest->cjSize)) pBest = p;
    if (pBest || pHeap->cjTotal - pHeap->cjFixed < pl.cjNeed || (pl.fl & CH_NOEVICT)) return pBest;
    for (CH* p = pHeap->pDiscardablePool->pPoolNext; p != pHeap->pDiscardablePool; p = p->pPoolNext) {
        if (p->cjSize >= pl.cjNeed || p == pHeap->pLastEvicted) continue;
        ULONG cjRoom = p->cjSize;
        if ((p->pAddrPrev->flags & CH_FREE) && ulEnd(p->pAddrPrev) == p->pjLinear) cjRoom += p->pAddrPrev->cjSize;
        if ((p->pAddrNext->flags & CH_FREE) && ulEnd(p) == p->pAddrNext->pjLinear) cjRoom += p->pAddrNext->cjSize;
        if (cjRoom <= pl.cjNeed) continue;
        if (!bMoveToSystemMemory(p)) {
            *pbFailed = TRUE;
            return nullptr;
        }
        pHeap->pLastEvicted = p;  // the record survives the merge as the free block
        return pl.bFits(pHeap, p) ? p : nullptr;
    }
    return nullptr;
}

// A linear walk that moves evictable blocks out of the way and takes the first free block that fits.
CH* pchLinearWalk(CHHEAP* pHeap, const Placement& pl, BOOL* pbFailed) {
    CH* pSentinel = pHeap->pAddressList;
    for (CH* p = pl.bBottomUp ? pSentinel->pAddrNext : pSentinel->pAddrPrev; p != pSentinel;
         p = pl.bBottomUp ? p->pAddrNext : p->pAddrPrev) {
        if (!(p->flags & CH_FREE) && (p->flags & CH_BESTFIT) && !bMoveToSystemMemory(p)) {
            *pbFailed = TRUE;
            return nullptr;
        }
        if (pl.bFits(pHeap, p)) return p;
    }
    return nullptr;
}

CH* pchSpawnFree(CH* pFrom, ULONG pjLinear, ULONG cjSize) {
    CH* pch = pchNewRecord();
    if (!pch) return nullptr;
    vInitRecord(pch, pFrom->pHeap, pFrom->flags);
    pch->liLastUse = pFrom->liLastUse;
    pch->pjLinear = pjLinear;
    pch->cjSize = cjSize;
    return pch;
}

// Merges the free neighbour `pOther` into `pch`, which keeps the lower start.
void vAbsorb(CH* pch, CH* pOther) {
    if (pOther->pjLinear < pch->pjLinear) pch->pjLinear = pOther->pjLinear;
    pch->cjSize += pOther->cjSize;
    if (pOther->liLastUse > pch->liLastUse) pch->liLastUse = pOther->liLastUse;
    vAddrRemove(pOther);
    vPoolRemove(pOther);
    pch->pHeap->cBlocks--;
    DbgEngFree(pOther);
}

}  // namespace

VOID vProgramCHPitchOffset(CH* pch) {
    CDX_ASSERT(pch->cjPixel != 0, "PROGRAM_CH_PITCHOFFSET - bogus CH bpp!");
    ULONG ul = (pch->ulChipAddress >> 10) | ((pch->lPitch & 0x3FC0) << 16);
    if (pch->flags & CH_TILED) ul |= 0x40000000;
    if (pch->flags & CH_MICROTILED) ul |= 0x80000000;
    pch->ulPitchOffset = ul;
}

BOOL bInitCHHeaps(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG pjVideo = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pHw->pjVideoMemory));
    if (!bInitCHHeap(&ppdev->heapLocal, ppdev, pHw->cjVideoMemory, pjVideo, pjVideo)) return FALSE;
    if (!bInitCHHeap(&ppdev->heapAgp, ppdev, ppdev->cjAgpHeap, ppdev->pjAgpHeapBase, ppdev->pjAgpChipBase)) {
        vFreeCHHeap(&ppdev->heapLocal);
        return FALSE;
    }
    return TRUE;
}

VOID vFreeCHHeaps(PDEV* ppdev) {
    vFreeCHHeap(&ppdev->heapLocal);
    vFreeCHHeap(&ppdev->heapAgp);
}

CH* AllocCHWithPitch(CHHEAP* pHeap, ULONG cjWidth, ULONG cy, ULONG fl) {
    PDEV* ppdev = pHeap->ppdev;
    ULONG ulMask = ppdev->ulPitchAlignMask;
    auto align = [ulMask](ULONG x) { return (x + ulMask) & ~ulMask; };
    ULONG ulTilePitch = ulTiledPitch(cjWidth);
    BOOL bTilingAllowed = !(ppdev->flCaps & CAPS_NO_TILING);
    ULONG lPitch;
    if (fl & CH_EXACTPITCH) {
        lPitch = cjWidth;
        fl &= ~CH_TILED;
    } else if (fl & CH_DEVBITMAP) {
        lPitch = align(cjWidth);
    } else if (fl & CH_DISPLAY) {
        lPitch = ppdev->cjPixel == 3 ? align(cjWidth / 3) * 3 : align(cjWidth);
        if (ppdev->cjPixel == 2 || ppdev->cjPixel == 4) {
            cy = ulAlignUp(cy, 8);
            if (ulTilePitch && bTilingAllowed) lPitch = ulTilePitch;
            if (ppdev->flStatus & STAT_DISPLAY_TILED) fl |= CH_TILED;
        }
    } else if (bTilingAllowed && !(fl & CH_NEVERTILE) &&
               ((fl & CH_TILE) || ((fl & CH_TILEIFALLOWED) && (ppdev->flStatus & STAT_TILING_APERTURES)))) {
        lPitch = align(cjWidth);
        if (ulTilePitch && bCanTileCH(ppdev, ulTilePitch, fl)) {
            lPitch = ulTilePitch;
            fl |= CH_TILED;
        }
    } else {
        lPitch = align(cjWidth);
    }
    ULONG ulAlign = (fl & CH_DISPLAY) ? 4095 : (fl & CH_ALIGN8K) ? 8191 : (fl & CH_TILED) ? 4095 : 1023;
    ULONG cyAlloc = (fl & CH_TILED) ? ulAlignUp(cy, 8) : cy;
    ULONGLONG cjBytes = static_cast<ULONGLONG>(lPitch) * cyAlloc + ulAlign;
    if (cjBytes > 0xFFFFFFFFull - ulAlign) return nullptr;  // larger than any heap
    ULONG cjSize = static_cast<ULONG>(cjBytes) & ~ulAlign;
    return AllocCH(pHeap, fl, lPitch, ulAlign, cjSize + ulAlign, cjSize);
}

CH* AllocCH(CHHEAP* pHeap, ULONG fl, ULONG lPitch, ULONG ulMask, ULONG cjNeed, ULONG cjSize) {
    PDEV* ppdev = pHeap->ppdev;
    if (!pHeap->pAddressList || cjSize == 0 || cjNeed < cjSize) return nullptr;
    Placement pl{fl, ulMask, cjNeed, cjSize, (fl & CH_BOTTOMUP) || (ppdev->flCaps2 & CAPS2_BOTTOMUP)};
    BOOL bFailed = FALSE;
    CH* pB = (fl & CH_BESTFIT) ? pchBestFit(pHeap, pl, &bFailed) : pchLinearWalk(pHeap, pl, &bFailed);
    if (!pB) return nullptr;

    ULONG ulStart = pl.bBottomUp ? pl.ulAligned(pHeap, pB->pjLinear) : pl.ulAligned(pHeap, ulEnd(pB) - cjNeed);
    ULONG ulStop = ulStart + cjSize;
    CDX_ASSERT(ulStop <= ulEnd(pB), "AllocCH - memory leak!");
    CH* pBefore = nullptr;
    CH* pAfter = nullptr;
    if (ulStart > pB->pjLinear && !(pBefore = pchSpawnFree(pB, pB->pjLinear, ulStart - pB->pjLinear))) return nullptr;
    if (ulStop < ulEnd(pB) && !(pAfter = pchSpawnFree(pB, ulStop, ulEnd(pB) - ulStop))) {
        DbgEngFree(pBefore);
        return nullptr;
    }
    if (pBefore) {
        vAddrInsertAfter(pB->pAddrPrev, pBefore);
        vPoolInsertAfter(pB->pPoolPrev, pBefore);
        pHeap->cBlocks++;
    }
    if (pAfter) {
        vAddrInsertAfter(pB, pAfter);
        vPoolInsertAfter(pB, pAfter);
        pHeap->cBlocks++;
    }
    vPoolRemove(pB);
    pHeap->cjFree -= cjSize;
    pB->pjLinear = ulStart;
    pB->cjSize = cjSize;
    pB->flags = (fl & ~0xFu) | ((fl & CH_NONLOCAL) ? CH_AGP : 0);
    pB->lPitch = lPitch;
    if (fl & CH_FIXED) {
        vPoolInsertByAddress(pHeap->pFixedPool, pB);
        pHeap->cjFixed += cjSize;
        if (fl & CH_NONLOCAL) pB->flags &= ~CH_TILED;
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "fixed CH allocated at 0x%8lX, size %lu", pB->pjLinear, cjSize);
    } else {
        vPoolInsertBySize(pHeap->pDiscardablePool, pB);
        pHeap->cjDiscardable += cjSize;
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "discardable CH allocated at 0x%8lX, size %lu", pB->pjLinear, cjSize);
    }
    if ((fl & CH_NONLOCAL) && !(fl & CH_COMMITTED)) {
        if (!bAGPCommitCH(pB)) {
            vDebugPrint(DA_VIDMEM | DL_DECISION, "AllocCH - failed to commit AGP memory");
            FreeCH(pB);
            return nullptr;
        }
        pB->flags |= CH_COMMITTED;
    }
    vComputeChipAddress(pB);
    vCheckHeap(pHeap);
    return pB;
}

VOID FreeCH(CH* pch) {
    if (!pch || pch->ulSignature != CH_SIGNATURE || (pch->flags & CH_SENTINEL)) return;
    if (pch->flags & CH_FREE) {
        CDX_ASSERT(FALSE, "FreeCH - block is already free");
        return;
    }
    CHHEAP* pHeap = pch->pHeap;
    if ((pch->flags & CH_COMMITTED) && !bAGPFreeCH(pch)) {
        vDebugPrint(DA_VIDMEM | DL_DECISION, "FreeCH - failed to free AGP memory");
        CDX_ASSERT(FALSE, "FreeCH - failed to free AGP memory");
    }
    if (pch->flags & CH_FIXED) {
        pHeap->cjFixed -= pch->cjSize;
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "fixed CH freed at 0x%8lX, size %lu", pch->pjLinear, pch->cjSize);
    } else {
        pHeap->cjDiscardable -= pch->cjSize;
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "discardable CH freed at 0x%8lX, size %lu", pch->pjLinear, pch->cjSize);
    }
    pHeap->cjFree += pch->cjSize;
    // A free block keeps only its place, its size and its last use.
    ULONGLONG liLastUse = pch->liLastUse;
    ULONG pjLinear = pch->pjLinear, cjSize = pch->cjSize;
    CH* aLinks[4] = {pch->pAddrPrev, pch->pAddrNext, pch->pPoolPrev, pch->pPoolNext};
    std::memset(pch, 0, offsetof(CH, ulSignature));
    pch->flags = CH_FREE;
    pch->liLastUse = liLastUse;
    pch->pjLinear = pjLinear;
    pch->cjSize = cjSize;
    pch->pAddrPrev = aLinks[0], pch->pAddrNext = aLinks[1], pch->pPoolPrev = aLinks[2], pch->pPoolNext = aLinks[3];
    vPoolRemove(pch);
    vPoolInsertByAddress(pHeap->pFreeList, pch);
    CH* pPrev = pch->pAddrPrev;
    if (!(pPrev->flags & CH_SENTINEL) && (pPrev->flags & CH_FREE) && ulEnd(pPrev) == pch->pjLinear) vAbsorb(pch, pPrev);
    CH* pNext = pch->pAddrNext;
    if (!(pNext->flags & CH_SENTINEL) && (pNext->flags & CH_FREE) && ulEnd(pch) == pNext->pjLinear) vAbsorb(pch, pNext);
}

CH* SplitCH(CHHEAP* pHeap, CH* pch, ULONG cjSize, ULONG lPitch) {
    vDebugPrint(DA_VIDMEM | DL_DECISION, "SplitCH - entry");
    if (!pch || pch->ulSignature != CH_SIGNATURE || (pch->flags & (CH_FREE | CH_SENTINEL)) || cjSize == 0 ||
        cjSize >= pch->cjSize) {
        CDX_ASSERT(FALSE, "SplitCH failure - bad block or size");
        return nullptr;
    }
    CH* pNew = pchNewRecord();
    if (!pNew) {
        CDX_ASSERT(FALSE, "SplitCH failure - could not allocate new node");
        return nullptr;
    }
    vInitRecord(pNew, pHeap, pch->flags);
    pNew->liLastUse = pch->liLastUse;
    pch->cjSize -= cjSize;
    pNew->pjLinear = pch->pjLinear + pch->cjSize;
    pNew->cjSize = cjSize;
    pNew->lPitch = lPitch;
    vAddrInsertAfter(pch, pNew);
    pHeap->cBlocks++;
    if (pNew->flags & CH_FIXED) {
        vDebugPrint(DA_VIDMEM | DL_DECISION, "SplitCH: Inserting spawned pCH in fixed cache pool");
        vPoolInsertByAddress(pHeap->pFixedPool, pNew);
    } else {
        vDebugPrint(DA_VIDMEM | DL_DECISION, "SplitCH: Inserting spawned pCH in discardable cache pool");
        vPoolInsertBySize(pHeap->pDiscardablePool, pNew);
    }
    vComputeChipAddress(pNew);
    vDebugPrint(DA_VIDMEM | DL_DECISION, "SplitCH exiting with spawned pCH = %08lX",
                static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pNew)));
    return pNew;
}

BOOL bEvictDiscardableDFBs(PDEV* ppdev, CHHEAP* pHeap) {
    (void)ppdev;
    if (!pHeap->pDiscardablePool) return TRUE;
    CH* pSentinel = pHeap->pDiscardablePool;
    for (CH* pPrev = pSentinel; pPrev->pPoolNext != pSentinel;) {
        CH* p = pPrev->pPoolNext;
        if (!(p->flags & CH_DEVBITMAP)) {
            pPrev = p;
            continue;
        }
        if (!bMoveToSystemMemory(p)) return FALSE;
        if (pPrev->pPoolNext == p) {  // a move that left the block in place would never end
            CDX_ASSERT(FALSE, "bEvictDiscardableDFBs - evicted block is still in use");
            return FALSE;
        }
    }
    return TRUE;
}

BOOL bAssertVideoMemory(PDEV* ppdev, BOOL bEnable) {
    if (bEnable) return TRUE;
    return bEvictDiscardableDFBs(ppdev, &ppdev->heapLocal) && bEvictDiscardableDFBs(ppdev, &ppdev->heapAgp);
}
