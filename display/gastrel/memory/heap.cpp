// The two video-memory heaps of a device: blocks in address order, free blocks merged at every free,
// discardable device bitmaps evicted to make room, AGP pages committed through the miniport.
#include "gastrel/core/tiling.h"
#include "gastrel/memory/dfb.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/agp.h"
#include "sharedcore/miniport.h"

#include <cstring>
#include <initializer_list>

namespace {

// Divides local video memory and the AGP range into blocks, each linked into an address ring and
// into one of the free, fixed or discardable rings. AllocCHWithPitch turns a width and height into
// pitch, alignment and size; AllocCH finds a free block, evicting bitmaps if it must, cuts it to
// size and commits AGP pages. FreeCH reverses this and merges neighbours. Eviction runs through
// DFB2DIB back into FreeCH, so records next to an evicted block can vanish during a search. The
// free, fixed and discardable byte counts must add up to the heap's total.
CH* pchNewRecord(CHHEAP* pHeap, ULONG fl) {
    auto* pch = static_cast<CH*>(DbgEngAllocMem(0x200, FL_ZERO_MEMORY, sizeof(CH), ALLOC_TAG));
    if (!pch) return nullptr;
    pch->flCH = fl;
    pch->ulSignature = CH_SIGNATURE;
    pch->pHeap = pHeap;
    return pch;
}

// List heads are linked to themselves when their list is empty.
CH* pchNewHead(CHHEAP* pHeap) {
    CH* pch = pchNewRecord(pHeap, CH_LISTHEAD);
    // With self-links, inserting and unlinking need no null tests, even in an empty list.
    if (pch) pch->pchPrev = pch->pchNext = pch->pchPrevAddr = pch->pchNextAddr = pch;
    return pch;
}

// Leaves the block's own links stale, so the caller must link it again or free it.
VOID vUnlinkList(CH* pch) {
    pch->pchPrev->pchNext = pch->pchNext;
    pch->pchNext->pchPrev = pch->pchPrev;
}
// With the list head as pos, the block goes to the end of the list.
VOID vLinkBefore(CH* pos, CH* pch) {
    pch->pchNext = pos;
    pch->pchPrev = pos->pchPrev;
    pos->pchPrev->pchNext = pch;
    pos->pchPrev = pch;
}
VOID vUnlinkAddr(CH* pch) {
    pch->pchPrevAddr->pchNextAddr = pch->pchNextAddr;
    pch->pchNextAddr->pchPrevAddr = pch->pchPrevAddr;
}
// Passing the predecessor of a block as pos inserts in front of that block, as bSplitOff does.
VOID vLinkAddrAfter(CH* pos, CH* pch) {
    pch->pchPrevAddr = pos;
    pch->pchNextAddr = pos->pchNextAddr;
    pos->pchNextAddr->pchPrevAddr = pch;
    pos->pchNextAddr = pch;
}

// Inserts a block into a list kept in address order.
VOID vInsertByAddress(CH* pHead, CH* pch) {
    CH* pos = pHead->pchNext;
    while (pos != pHead && pos->ulAddress < pch->ulAddress) pos = pos->pchNext;
    vLinkBefore(pos, pch);
}
// Inserts a block into the discardable list, largest first.
VOID vInsertBySize(CH* pHead, CH* pch) {
    CH* pos = pHead->pchNext;
    while (pos != pHead && pos->cjSize >= pch->cjSize) pos = pos->pchNext;
    // Equal sizes are passed over, so a new block goes behind those of its own size.
    vLinkBefore(pos, pch);
}

VOID vCheckTotals(CHHEAP* pHeap) {
    if (pHeap->cjFree + pHeap->cjDiscardable + pHeap->cjFixed != pHeap->cjTotal) vDebugPrint(DL_FAIL, "AllocCH - memory leak!");
}

// Decides the search direction, the fit test and the end to cut from; all three must agree on it.
BOOL bLowEnd(CHHEAP* pHeap, ULONG fl) { return (fl & CH_LOWEND) || (pHeap->ppdev->flDisable2 & DIS2_BOTTOMUP); }

// Rounds up to mask + 1, which must be a power of two. Non-local blocks are aligned by their
// offset in the heap: with base 0x1040 and mask 0x7F, address 0x10C1 becomes 0x1140, where a local
// block would get 0x1100.
ULONG ulAlignedStart(CHHEAP* pHeap, ULONG ulAddr, ULONG fl, ULONG mask) {
    if (fl & CH_NONLOCAL) return ((ulAddr - pHeap->ulBase + mask) & ~mask) + pHeap->ulBase;
    return (ulAddr + mask) & ~mask;
}

// At the high end cjNeed already includes the worst alignment loss. At the low end the real loss
// is measured: a block at 0x1010 of 0xF0 bytes with mask 0x7F starts at 0x1080, loses 0x70 and
// still holds 0x80. The first comparison catches a start that wrapped past the end of the address
// space.
BOOL bFits(CHHEAP* pHeap, CH* pch, ULONG fl, ULONG mask, ULONG cjNeed, ULONG cjBytes) {
    if (!bLowEnd(pHeap, fl)) return pch->cjSize >= cjNeed;
    ULONG ulStart = ulAlignedStart(pHeap, pch->ulAddress, fl, mask);
    return ulStart >= pch->ulAddress && pch->cjSize >= ulStart - pch->ulAddress &&
           pch->cjSize - (ulStart - pch->ulAddress) >= cjBytes;
}

// The bytes a discardable block and its free address neighbours cover together.
ULONG cjWithFreeNeighbours(CH* pch) {
    // FreeCH merges adjoining free blocks, so one step to each side is enough. List heads are left
    // out, as they cover no memory.
    ULONG cj = pch->cjSize;
    if (pch->pchPrevAddr->flCH & CH_FREE && !(pch->pchPrevAddr->flCH & CH_LISTHEAD)) cj += pch->pchPrevAddr->cjSize;
    if (pch->pchNextAddr->flCH & CH_FREE && !(pch->pchNextAddr->flCH & CH_LISTHEAD)) cj += pch->pchNextAddr->cjSize;
    return cj;
}

// Moves the device bitmap held in a block to system memory; the block is freed and merged.
BOOL bEvict(CH* pch) {
    // A block without a record has no bitmap to move, so it counts as a failed eviction.
    DSURF* pdsurf = pch->pdsurf;
    return pdsurf && DFB2DIB(pch->pHeap->ppdev, pdsurf);
}

CH* pchFindBestFit(CHHEAP* pHeap, ULONG fl, ULONG mask, ULONG cjNeed, ULONG cjBytes) {
    CH* pBest = nullptr;
    if (pHeap->cjFree > cjNeed)
        for (CH* pch = pHeap->pchFreeList->pchNext; pch != pHeap->pchFreeList; pch = pch->pchNext)
            if (bFits(pHeap, pch, fl, mask, cjNeed, cjBytes) && (!pBest || pch->cjSize < pBest->cjSize)) pBest = pch;
    // Gives up when even a heap emptied of its discardable blocks would be too small, or when the
    // caller forbids eviction.
    if (pBest || pHeap->cjTotal - pHeap->cjFixed < cjNeed || (fl & CH_NOEVICT)) return pBest;
    // Looks for a bitmap smaller than the request whose free neighbours make up the difference:
    // for 0x1000 bytes, a block of 0xC00 beside 0x600 free bytes gives 0x1200. The block of the
    // last such eviction is passed over.
    for (CH* pch = pHeap->pchDiscardList->pchNext; pch != pHeap->pchDiscardList; pch = pch->pchNext) {
        if (pch->cjSize >= cjNeed || pch == pHeap->pchRover || cjWithFreeNeighbours(pch) <= cjNeed) continue;
        // The freed block survives the merge with its free neighbours.
        if (!bEvict(pch)) return nullptr;
        // AllocCH hands this same record out next, so remembering it keeps the following search
        // from evicting the new bitmap at once.
        pHeap->pchRover = pch;
        // Alignment can still spoil the fit at the low end, and then the request fails although a
        // bitmap was moved.
        return bFits(pHeap, pch, fl, mask, cjNeed, cjBytes) ? pch : nullptr;
    }
    return nullptr;
}

CH* pchFindByAddress(CHHEAP* pHeap, ULONG fl, ULONG mask, ULONG cjNeed, ULONG cjBytes) {
    BOOL bLow = bLowEnd(pHeap, fl);
    CH* pHead = pHeap->pchAddrList;
    for (CH* pch = bLow ? pHead->pchNextAddr : pHead->pchPrevAddr; pch != pHead;) {
        // Used when nothing was evicted; after an eviction this record may have been merged away,
        // so the loop reads the links of pch afresh.
        CH* pNext = bLow ? pch->pchNextAddr : pch->pchPrevAddr;
        if (pch->flCH & CH_BESTFIT && !(pch->flCH & CH_FREE)) {
            if (!bEvict(pch)) return nullptr;
            continue;  // the block is free now, merged with its free neighbours: look at it again
        }
        if ((pch->flCH & CH_FREE) && bFits(pHeap, pch, fl, mask, cjNeed, cjBytes)) return pch;
        pch = pNext;
    }
    return nullptr;
}

// A new free record for [ulAddr, ulAddr + cj) next to `pch` in address order and on the free list.
BOOL bSplitOff(CHHEAP* pHeap, CH* pch, ULONG ulAddr, ULONG cj, BOOL bBefore) {
    if (cj == 0) return TRUE;
    // The new record copies the flags of pch, so the split must happen while pch is still marked
    // free.
    CH* pNew = pchNewRecord(pHeap, pch->flCH);
    if (!pNew) return FALSE;
    pNew->liLastUse = pch->liLastUse;
    pNew->ulAddress = ulAddr;
    pNew->cjSize = cj;
    ++pHeap->cCH;
    // The piece takes the same side of pch in both lists, which keeps the free list in address
    // order without a search.
    if (bBefore) {
        vLinkAddrAfter(pch->pchPrevAddr, pNew);
        vLinkBefore(pch, pNew);
    } else {
        vLinkAddrAfter(pch, pNew);
        vLinkBefore(pch->pchNext, pNew);
    }
    return TRUE;
}

// The two blocks must adjoin. pch survives and pOther is freed; cjFree stays as it is, since both
// were already counted.
VOID vMergeInto(CHHEAP* pHeap, CH* pch, CH* pOther) {
    if (pOther->ulAddress < pch->ulAddress) pch->ulAddress = pOther->ulAddress;
    pch->cjSize += pOther->cjSize;
    if (pOther->liLastUse > pch->liLastUse) pch->liLastUse = pOther->liLastUse;  // the later of the two uses
    vUnlinkAddr(pOther);
    vUnlinkList(pOther);
    --pHeap->cCH;
    DbgEngFree(pOther);
}

BOOL bInitHeap(CHHEAP* pHeap, PDEV* ppdev, ULONG ulBase, ULONG ulEngineBase, ULONG cjTotal) {
    std::memset(pHeap, 0, sizeof *pHeap);
    pHeap->ppdev = ppdev;
    pHeap->cjTotal = pHeap->cjFree = cjTotal;
    pHeap->ulBase = ulBase;
    pHeap->ulEngineBase = ulEngineBase;
    pHeap->cCH = 1;
    pHeap->pchAddrList = pchNewHead(pHeap);
    pHeap->pchFreeList = pchNewHead(pHeap);
    pHeap->pchDiscardList = pchNewHead(pHeap);
    pHeap->pchFixedList = pchNewHead(pHeap);
    CH* pch = pchNewRecord(pHeap, CH_FREE);
    // One failure undoes all five records. The zeroed heap has no pchAddrList, which makes AllocCH
    // and vFreeHeap return at once.
    if (!pHeap->pchAddrList || !pHeap->pchFreeList || !pHeap->pchDiscardList || !pHeap->pchFixedList || !pch) {
        DbgEngFree(pch);
        for (CH* p : {pHeap->pchAddrList, pHeap->pchFreeList, pHeap->pchDiscardList, pHeap->pchFixedList}) DbgEngFree(p);
        std::memset(pHeap, 0, sizeof *pHeap);
        return FALSE;
    }
    // The heap starts as one free block over the whole range, which is why cCH starts at 1; list
    // heads are not counted.
    pch->ulAddress = ulBase;
    pch->cjSize = cjTotal;
    vLinkAddrAfter(pHeap->pchAddrList, pch);
    vLinkBefore(pHeap->pchFreeList, pch);
    return TRUE;
}

VOID vFreeHeap(CHHEAP* pHeap) {
    if (!pHeap->pchAddrList) return;
    // The address ring holds blocks of all states, so one walk reaches each record once.
    for (CH* pch = pHeap->pchAddrList->pchNextAddr; pch != pHeap->pchAddrList;) {
        CH* pNext = pch->pchNextAddr;
        DbgEngFree(pch);
        pch = pNext;
    }
    for (CH* p : {pHeap->pchAddrList, pHeap->pchFreeList, pHeap->pchDiscardList, pHeap->pchFixedList}) DbgEngFree(p);
    std::memset(pHeap, 0, sizeof *pHeap);
}

// Whether a committed block other than `pch` uses the page at `ulPage` (the first or the last page).
BOOL bFirstPageShared(CH* pch, ULONG ulPage) {
    for (CH* p = pch->pchPrevAddr; !(p->flCH & CH_LISTHEAD); p = p->pchPrevAddr) {
        // Blocks that start inside the page decide at once if committed; otherwise the walk goes
        // on down.
        if (p->ulAddress > ulPage) {
            if (p->flCH & CH_COMMITTED) return TRUE;
            continue;
        }
        // The first block starting at or below the page settles it: with the page at 0x2000, a
        // committed block from 0x1F00 to 0x2800 shares it, one ending at 0x2000 does not.
        return (p->flCH & CH_COMMITTED) && ulCHEnd(p) > ulPage;
    }
    return FALSE;
}
BOOL bLastPageShared(CH* pch, ULONG ulPageEnd) {
    for (CH* p = pch->pchNextAddr; !(p->flCH & CH_LISTHEAD) && p->ulAddress < ulPageEnd; p = p->pchNextAddr)
        if (p->flCH & CH_COMMITTED) return TRUE;
    return FALSE;
}

// Commits or frees whole pages but leaves out an edge page that a committed neighbour also uses,
// as that page is already committed and must outlive this block. With 4096-byte pages, a block
// from 0x2800 to 0x4400 touches 0x2000 to 0x5000; if both edge pages are shared, 0x3000 to 0x4000
// is left to request.
BOOL bAGPPages(CH* pch, DWORD code, const AGPMESSAGES& m) {
    PDEV* ppdev = pch->pHeap->ppdev;
    ULONG ulPage = ppdev->ulPageSize ? ppdev->ulPageSize : 4096;
    ULONG ulFirst = pch->ulAddress & ~(ulPage - 1);
    ULONG ulStart = ulFirst;
    if (ulFirst != pch->ulAddress && bFirstPageShared(pch, ulFirst)) ulStart = ulFirst + ulPage;
    ULONG ulEnd = ulAlignUp(ulCHEnd(pch), ulPage);
    if (ulEnd != ulCHEnd(pch) && bLastPageShared(pch, ulEnd)) ulEnd -= ulPage;
    return bAGPPageRequest(ppdev->hDriver, code, ulStart, ulEnd, ulPage, ppdev->ulAgpHeapStart, m);
}

}  // namespace

VOID PROGRAM_CH_PITCHOFFSET(CH* pch) {
    if (pch->cjPel == 0) {
        vDebugPrint(DL_FAIL, "PROGRAM_CH_PITCHOFFSET - bogus CH bpp!");
        return;
    }
    CHHEAP* pHeap = pch->pHeap;
    // Non-local blocks are addressed from 0x2000000 up, local ones from 0.
    ULONG ulOffset = pch->flCH & CH_NONLOCAL ? pch->ulAddress - pHeap->ulEngineBase + 0x2000000 : pch->ulAddress - pHeap->ulBase;
    ULONG ulPitch = pch->cjPel == 3 ? static_cast<ULONG>(pch->lPitch) : static_cast<ULONG>(pch->lPitch) / pch->cjPel;
    ulPitch &= ~7u;
    // Offset in units of 32 bytes in bits 0 to 20, pitch in units of 8 in bits 21 to 30, tiling in
    // bit 31. An untiled local block at offset 0x100000 with 2560 bytes a line at 4 bytes a pixel
    // has a pitch of 640 pixels and gives 0x0A008000.
    pch->ulPitchOffset = ((ulOffset / 32) & 0x1FFFFF) | ((ulPitch / 8) & 0x3FF) << 21 | ((pch->flCH & CH_TILED) ? 0x80000000 : 0);
}

BOOL bEnableHeaps(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    if (!bInitHeap(&ppdev->LocalHeap, ppdev, ulAddress(pHw->pjVideoMemory), ulAddress(pHw->pjVideoMemory), pHw->cjVideoMemory))
        return FALSE;
    // Both heaps or neither: a failure here takes the local heap down again.
    if (!bInitHeap(&ppdev->NonLocalHeap, ppdev, ppdev->ulAgpHeapStart, ppdev->ulAgpEngineBase, ppdev->cjAgpHeap)) {
        vFreeHeap(&ppdev->LocalHeap);
        return FALSE;
    }
    return TRUE;
}

// Frees the records without moving any bitmap out, so evictions have to come before it.
VOID vDisableHeaps(PDEV* ppdev) {
    vFreeHeap(&ppdev->NonLocalHeap);
    vFreeHeap(&ppdev->LocalHeap);
}

CH* AllocCHWithPitch(CHHEAP* pHeap, ULONG cjWidth, ULONG cy, ULONG fl) {
    PDEV* ppdev = pHeap->ppdev;
    ULONG mask = ppdev->ulSurfaceAlignMask;
    ULONG ulPitch;
    if (fl & CH_EXACTPITCH) {
        ulPitch = cjWidth;
        fl &= ~CH_TILED;
    } else if ((fl & CH_DISPLAY) && !(fl & CH_DEVBITMAP) && ppdev->cjPelSize == 3) {
        // Aligns the width in pixels and then multiplies, so a line stays a whole number of 3-byte
        // pixels: with mask 63, 100 pixels become 128, or 384 bytes.
        ulPitch = ((cjWidth / 3 + mask) & ~mask) * 3;
    } else {
        ulPitch = (cjWidth + mask) & ~mask;
        // Display blocks of 2 and 4 bytes a pixel keep whole 16-line bands for tiled scan-out.
        if ((fl & CH_DISPLAY) && !(fl & CH_DEVBITMAP) && (ppdev->cjPelSize == 2 || ppdev->cjPelSize == 4))
            cy = (cy + 15) & ~15u;
    }
    // The first match wins, so a display block gets 16 KB alignment whatever other flags it has.
    ULONG ulMask = (fl & CH_DISPLAY) ? 16383 : (fl & CH_TILE) || ((fl & CH_TILEWIDE) && cjWidth > 128) ? 8191
                                           : (fl & CH_ALIGN32K)                                             ? 32767
                                                                                                             : 127;
    // The size is rounded like the start: 9 lines of 448 bytes are 4032, rounded to 4096 with mask
    // 127. AllocCH is then asked for 4223, so that an aligned start exists wherever the free block
    // ends.
    ULONG cjBytes = (ulPitch * cy + ulMask) & ~ulMask;
    return AllocCH(pHeap, fl, ulPitch, ulMask, cjBytes + ulMask, cjBytes);
}

CH* AllocCH(CHHEAP* pHeap, ULONG fl, ULONG lPitch, ULONG mask, ULONG cjNeed, ULONG cjBytes) {
    if (!pHeap->pchAddrList) return nullptr;
    CH* pch = (fl & CH_BESTFIT) ? pchFindBestFit(pHeap, fl, mask, cjNeed, cjBytes) : pchFindByAddress(pHeap, fl, mask, cjNeed, cjBytes);
    if (!pch) {
        vCheckTotals(pHeap);
        return nullptr;
    }
    ULONG ulStart;
    // The high end steps back by cjNeed and rounds up: in a local block ending at 65536, 4096
    // bytes with mask 127 give 61313, rounded to 61440, which ends exactly at 65536.
    if (bLowEnd(pHeap, fl))
        ulStart = ulAlignedStart(pHeap, pch->ulAddress, fl, mask);
    else
        ulStart = ulAlignedStart(pHeap, ulCHEnd(pch) - cjNeed, fl, mask);
    if (ulStart + cjBytes > ulCHEnd(pch)) vDebugPrint(DL_FAIL, "AllocCH - memory leak!");
    ULONG ulEnd = ulStart + cjBytes;
    if (!bSplitOff(pHeap, pch, pch->ulAddress, ulStart - pch->ulAddress, TRUE) ||
        !bSplitOff(pHeap, pch, ulEnd, ulCHEnd(pch) - ulEnd, FALSE))
        return nullptr;
    pch->ulAddress = ulStart;
    pch->cjSize = cjBytes;
    vUnlinkList(pch);
    pHeap->cjFree -= cjBytes;
    pch->flCH = (fl & ~0xFu) | ((fl & CH_NONLOCAL) ? CH_AGP : 0);
    pch->lPitch = static_cast<LONG>(lPitch);
    if (fl & CH_FIXED) {
        vInsertByAddress(pHeap->pchFixedList, pch);
        pHeap->cjFixed += cjBytes;
        if (fl & CH_NONLOCAL) pch->flCH &= ~CH_TILED;
        // A block that cannot be tiled is still handed out, as a linear one; clearing the flag
        // keeps PROGRAM_CH_PITCHOFFSET in step.
        if ((pch->flCH & CH_TILED) && !bTileCH(pHeap->ppdev, pch)) {
            vDebugPrint(DL_FAIL, "AllocCH - surface tiled without tiling enabled!");
            pch->flCH &= ~CH_TILED;
        }
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "fixed CH allocated at 0x%8lX, size %li", pch->ulAddress, static_cast<long>(cjBytes));
    } else {
        vInsertBySize(pHeap->pchDiscardList, pch);
        pHeap->cjDiscardable += cjBytes;
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "discardable CH allocated at 0x%8lX, size %li", pch->ulAddress, static_cast<long>(cjBytes));
    }
    // Comes after the block is listed and counted, so that FreeCH can undo a failed commit.
    // CH_COMMITTED is still clear then, so FreeCH does not try to release the pages.
    if ((fl & CH_NONLOCAL) && !(fl & CH_COMMITTED)) {
        if (!bAGPCommitCH(pch)) {
            vDebugPrint(DA_VIDMEM | DL_DECISION, "AllocCH - failed to commit AGP memory");
            FreeCH(pch);
            vCheckTotals(pHeap);
            return nullptr;
        }
        pch->flCH |= CH_COMMITTED;
    }
    vCheckTotals(pHeap);
    return pch;
}

VOID FreeCH(CH* pch) {
    // A null, already free or list-head record is ignored, so the totals are not changed twice.
    if (!bValidCH(pch) || (pch->flCH & (CH_FREE | CH_LISTHEAD))) return;
    CHHEAP* pHeap = pch->pHeap;
    // Pages go back while the address ring is still unmerged, since the shared-page tests walk it.
    // A failure is logged and the block is freed all the same.
    if (pch->flCH & CH_COMMITTED && !bAGPFreeCH(pch)) {
        vDebugPrint(DA_VIDMEM | DL_DECISION, "FreeCH - failed to free AGP memory");
        vDebugPrint(DL_FAIL, "FreeCH - failed to free AGP memory");
    }
    if (pch->flCH & CH_FIXED) {
        pHeap->cjFixed -= pch->cjSize;
        if (pch->flCH & CH_TILED) vUntileCH(pHeap->ppdev, pch);
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "fixed CH freed at 0x%8lX, size %li", pch->ulAddress, static_cast<long>(pch->cjSize));
    } else {
        pHeap->cjDiscardable -= pch->cjSize;
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "discardable CH freed at 0x%8lX, size %li", pch->ulAddress, static_cast<long>(pch->cjSize));
    }
    if (pHeap->pchRover == pch) pHeap->pchRover = nullptr;
    pHeap->cjFree += pch->cjSize;
    pch->flCH = CH_FREE;
    pch->pdsurf = nullptr;
    vUnlinkList(pch);
    vInsertByAddress(pHeap->pchFreeList, pch);
    CH* pPrev = pch->pchPrev;
    // Neighbours on the free list may have used blocks between them, so the addresses must meet
    // too. The record passed in is the one that survives, which the eviction searches rely on.
    if (pPrev != pHeap->pchFreeList && ulCHEnd(pPrev) == pch->ulAddress) vMergeInto(pHeap, pch, pPrev);
    CH* pNext = pch->pchNext;
    if (pNext != pHeap->pchFreeList && ulCHEnd(pch) == pNext->ulAddress) vMergeInto(pHeap, pch, pNext);
}

BOOL bAGPCommitCH(CH* pch) { return bAGPPages(pch, IOCTL_KEL_AGP_COMMIT, gAgpCommitMessages); }

BOOL bAGPFreeCH(CH* pch) {
    // Cleared whatever the request returns, so the block no longer counts as a user of its pages.
    pch->flCH &= ~CH_COMMITTED;
    return bAGPPages(pch, IOCTL_KEL_AGP_FREE, gAgpFreeMessages);
}

BOOL bEvictDiscardableDFBs(PDEV* ppdev, CHHEAP* pHeap) {
    if (!pHeap->pchDiscardList) return TRUE;
    for (CH* pch = pHeap->pchDiscardList->pchNext; pch != pHeap->pchDiscardList;) {
        // Read before the eviction, which moves pch to the free list. The next record is not free,
        // so merging cannot remove it.
        CH* pNext = pch->pchNext;
        if ((pch->flCH & CH_DEVBITMAP) && pch->pdsurf && !DFB2DIB(ppdev, pch->pdsurf)) return FALSE;
        pch = pNext;
    }
    return TRUE;
}

// Enabling moves nothing back. Disabling empties the local heap first and stops at the first
// failure; bitmaps moved by then stay in system memory.
BOOL bAssertModeHeaps(PDEV* ppdev, BOOL bEnable) {
    if (bEnable) return TRUE;
    return bEvictDiscardableDFBs(ppdev, &ppdev->LocalHeap) && bEvictDiscardableDFBs(ppdev, &ppdev->NonLocalHeap);
}
