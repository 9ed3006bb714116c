// The offscreen heap: first fit over a free list in offset order, a used list newest first, and
// eviction of device bitmaps to system memory when a request does not fit.
#include <cstring>

#include "fenwyr/core/pdev.h"

namespace {
constexpr ULONG kMaxRowBytes = 756000;
constexpr ULONG kMaxLines = 4096;

// Bytes to skip so that ulOffset reaches a multiple of cjAlign. Offset 100 with alignment 64 gives
// 64 - 36 = 28; offset 128 gives 64, which the outer modulo turns into 0. An alignment of 0 asks
// for no padding.
ULONG ulPad(ULONG ulOffset, ULONG cjAlign) { return cjAlign ? (cjAlign - ulOffset % cjAlign) % cjAlign : 0; }

// New nodes go in right behind the list head, so the tail is the oldest. pOffscreenAlloc walks
// back from it through pnodePrev, towards newer nodes.
HEAPNODE* pnodeOldestUsed(PDEV* ppdev) {
    HEAPNODE* p = ppdev->nodeUsed.pnodeNext;
    if (!p) return nullptr;
    while (p->pnodeNext) p = p->pnodeNext;
    return p;
}

HEAPNODE* pnodeLastFree(PDEV* ppdev) {
    HEAPNODE* p = ppdev->nodeFree.pnodeNext;
    if (!p) return nullptr;
    while (p->pnodeNext) p = p->pnodeNext;
    return p;
}
}  // namespace

// The list heads are nodes embedded in the PDEV, so even the first listed node has a pnodePrev and
// no separate head pointer needs updating.
VOID vUnlinkNode(HEAPNODE* pnode) {
    if (pnode->pnodePrev) pnode->pnodePrev->pnodeNext = pnode->pnodeNext;
    if (pnode->pnodeNext) pnode->pnodeNext->pnodePrev = pnode->pnodePrev;
    pnode->pnodeNext = pnode->pnodePrev = nullptr;
}

VOID vInsertNodeAfter(HEAPNODE* pPosition, HEAPNODE* pnode) {
    pnode->pnodePrev = pPosition;
    pnode->pnodeNext = pPosition->pnodeNext;
    if (pPosition->pnodeNext) pPosition->pnodeNext->pnodePrev = pnode;
    pPosition->pnodeNext = pnode;
}

// Nodes are carved from blocks whose first bytes link to the previous block, the chain
// vFreeOffscreenHeap follows. The spare list's link has to be read before the memset wipes it.
HEAPNODE* pnodeAllocNode(PDEV* ppdev) {
    if (!ppdev->pnodeSpare) {
        auto* pj = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, NODE_BLOCK_BYTES, ALLOC_TAG));
        if (!pj) return nullptr;
        *reinterpret_cast<PVOID*>(pj) = ppdev->pNodeBlocks;
        ppdev->pNodeBlocks = pj;
        auto* pnodes = reinterpret_cast<HEAPNODE*>(pj + 4);
        for (ULONG i = 0; i < NODES_PER_BLOCK; ++i) vFreeNode(ppdev, &pnodes[i]);
    }
    HEAPNODE* pnode = ppdev->pnodeSpare;
    ppdev->pnodeSpare = pnode->pnodeNext;
    std::memset(pnode, 0, sizeof *pnode);
    return pnode;
}

VOID vFreeNode(PDEV* ppdev, HEAPNODE* pnode) {
    if (!pnode) return;
    pnode->iState = NODE_SPARE;
    pnode->pnodeNext = ppdev->pnodeSpare;
    ppdev->pnodeSpare = pnode;
}

HEAPNODE* pOffscreenAlloc(PDEV* ppdev, LONG cx, ULONG cy, ULONG iKind, BYTE* pjBase, ULONG cjAlign, ULONG cjRound,
                          BOOL bPixels) {
    if (cx <= 0 || cy == 0) return nullptr;
    ULONG w = static_cast<ULONG>(cx) * (bPixels ? static_cast<ULONG>(ppdev->cjPel) : 1);
    // Works only for a power of two. 100 pixels of 4 bytes make 400 bytes, and with cjRound 128
    // that becomes (400 + 127) & ~127 = 512.
    if (cjRound) w = (w + cjRound - 1) & ~(cjRound - 1);
    // Kind 16 skips both limits, kind 2 only the one on row length. The limits are exclusive:
    // 4,095 lines pass, 4,096 do not.
    if (iKind != 16 && ((iKind != 2 && w >= kMaxRowBytes) || cy >= kMaxLines)) return nullptr;
    // Multiplied in 64 bits so that a huge request cannot wrap into a small one. Permanent nodes
    // are not evicted, so a request above cjHeapPermanentFree could not be met even with the rest
    // gone, and no bitmap is evicted for it.
    ULONGLONG n64 = ULONGLONG{w} * cy;
    if (n64 > ppdev->cjHeapPermanentFree) return nullptr;
    ULONG n = static_cast<ULONG>(n64);

    HEAPNODE* pnode = nullptr;
    ULONG g = 0;
    for (HEAPNODE* p = ppdev->nodeFree.pnodeNext; p; p = p->pnodeNext) {
        if (p->cjSize < n) continue;
        g = ulPad(p->ulOffset, cjAlign);
        if (p->cjSize >= n + g) {
            pnode = p;
            break;
        }
    }
    if (!pnode) {
        // Kind 1 is a bitmap coming back through bMoveToOffscreen. It takes free space only and so
        // never pushes out another bitmap.
        if (iKind == 1) return nullptr;
        HEAPNODE* pCandidate = pnodeLastFree(ppdev);
        g = pCandidate ? ulPad(pCandidate->ulOffset, cjAlign) : 0;
        HEAPNODE* pUsed = pnodeOldestUsed(ppdev);
        while (!pCandidate || pCandidate->cjSize < n + g) {
            while (pUsed && pUsed->iState != NODE_EVICTABLE) pUsed = pUsed->pnodePrev;
            // The list head is itself marked NODE_EVICTABLE, so the inner walk stops on it;
            // arriving there means no evictable node is left.
            if (!pUsed || pUsed == &ppdev->nodeUsed) return nullptr;
            // Read first, because a successful eviction unlinks pUsed and clears its links.
            HEAPNODE* pNewer = pUsed->pnodePrev;
            // The result is the free block after merging with its neighbours, and this one block
            // must hold the request. Evicting 50 bytes between free runs of 100 and 250 offers
            // 400.
            pCandidate = pEvictNode(ppdev, pUsed);
            if (!pCandidate) return nullptr;
            g = ulPad(pCandidate->ulOffset, cjAlign);
            pUsed = pNewer;
        }
        pnode = pCandidate;
    }
    n += g;

    if (n == pnode->cjSize) {
        vUnlinkNode(pnode);
    } else {
        // The new node takes the front of the free block, which keeps its place in the sorted
        // list. Taking 300 bytes from 1,000 at offset 0 leaves 700 at offset 300.
        HEAPNODE* pnew = pnodeAllocNode(ppdev);
        if (!pnew) return nullptr;
        pnew->ulOffset = pnode->ulOffset;
        pnode->ulOffset += n;
        pnode->cjSize -= n;
        pnode = pnew;
    }
    if (iKind == 2 || iKind == 16) {
        // n includes the alignment padding, as cjSize does below, so pOffscreenFree gives back
        // exactly what is taken here.
        ppdev->cjHeapPermanentFree -= n;
        pnode->iState = NODE_PERMANENT;
    } else {
        pnode->iState = NODE_EVICTABLE;
    }
    pnode->ulAlignedOffset = pnode->ulOffset + g;
    pnode->cjSize = n;
    // The width after rounding, so it can exceed the cx asked for: a 512-byte row of 4-byte pixels
    // gives 128, not 100.
    pnode->cx = static_cast<LONG>(w / static_cast<ULONG>(ppdev->cjPel));
    pnode->cy = cy;
    pnode->cjWidth = static_cast<LONG>(w);
    pnode->ulDesc = static_cast<ULONG>(ppdev->cBitsPerPel) << 16 | (w >> ppdev->ulDescShift);
    if (!(ppdev->flDriver & DRV_WIDE_ROUNDING)) pnode->ulDesc |= 0x10000000;
    pnode->xOrigin = pnode->yOrigin = 0;
    pnode->pdsurf = nullptr;
    vInsertNodeAfter(&ppdev->nodeUsed, pnode);
    pnode->pjCpu = pjBase + pnode->ulOffset;
    return pnode;
}

HEAPNODE* pAllocSurfaceNode(PDEV* ppdev, LONG cx, ULONG cy, ULONG iKind, BYTE* pjBase) {
    ULONG cjRound = ppdev->bTiled ? 128 : (ppdev->flDriver & DRV_WIDE_ROUNDING) ? 64 : 32;
    return pOffscreenAlloc(ppdev, cx, cy, iKind, pjBase, 0, cjRound, TRUE);
}

// Returns the free block that now covers the node. This may be a neighbour that absorbed it, so
// callers continue with the result and not with the pointer they passed.
HEAPNODE* pOffscreenFree(PDEV* ppdev, HEAPNODE* pnode) {
    if (!pnode) return nullptr;
    if (pnode->iState == NODE_PERMANENT) ppdev->cjHeapPermanentFree += pnode->cjSize;
    pnode->iState = NODE_FREE;
    HEAPNODE *pNext = nullptr, *pPrev = nullptr;
    for (HEAPNODE* p = ppdev->nodeFree.pnodeNext; p; p = p->pnodeNext) {
        if (p->ulOffset == pnode->ulOffset + pnode->cjSize) pNext = p;
        if (p->ulOffset + p->cjSize == pnode->ulOffset) pPrev = p;
    }
    vUnlinkNode(pnode);
    if (pPrev && pNext) {
        pPrev->cjSize += pnode->cjSize + pNext->cjSize;
        vUnlinkNode(pNext);
        vFreeNode(ppdev, pnode);
        vFreeNode(ppdev, pNext);
        return pPrev;
    }
    if (pPrev) {
        pPrev->cjSize += pnode->cjSize;
        vFreeNode(ppdev, pnode);
        return pPrev;
    }
    if (pNext) {
        pNext->cjSize += pnode->cjSize;
        // No free block lies between these two, so lowering the offset keeps the list in order.
        pNext->ulOffset = pnode->ulOffset;
        vFreeNode(ppdev, pnode);
        return pNext;
    }
    HEAPNODE* pAt = &ppdev->nodeFree;
    while (pAt->pnodeNext && pAt->pnodeNext->ulOffset < pnode->ulOffset) pAt = pAt->pnodeNext;
    vInsertNodeAfter(pAt, pnode);
    return pnode;
}

HEAPNODE* pEvictNode(PDEV* ppdev, HEAPNODE* pnode) {
    DEVSURF* pdsurf = pnode->pdsurf;
    // A node has no owner until the caller of the allocator sets pdsurf, and without one there is
    // no surface to switch to the system copy.
    if (!pdsurf) return nullptr;
    SURFOBJ* pso = psoCreateLockedBitmap(ppdev, pnode->cx, static_cast<LONG>(pnode->cy), 0, nullptr, 0);
    if (!pso) return nullptr;
    BYTE* pjDst = static_cast<BYTE*>(pso->pvScan0);
    BYTE* pjSrc = pnode->pjCpu;
    ULONG cjLine = static_cast<ULONG>(pdsurf->cx * ppdev->cjPel);
    if (!vMemCopyRect(ppdev, &pjDst, pso->lDelta, &pjSrc, pnode->cjWidth, cjLine, pnode->cy, FALSE)) {
        vDeleteLockedBitmap(pso);
        return nullptr;
    }
    // The surface changes over only after the pixels are copied. A failure above leaves both the
    // surface and its node as they were.
    pdsurf->iKind = DS_SYSTEM;
    pdsurf->pso = pso;
    pdsurf->aulSpare[0] = pdsurf->aulSpare[1] = 0;
    return pOffscreenFree(ppdev, pnode);
}

BOOL bEvictAllDeviceBitmaps(PDEV* ppdev) {
    BOOL b = TRUE;
    for (HEAPNODE* p = ppdev->nodeUsed.pnodeNext; p;) {
        HEAPNODE* pNext = p->pnodeNext;
        // One failure is remembered but does not stop the walk, so the remaining bitmaps still
        // leave video memory.
        if (p->iState == NODE_EVICTABLE && !pEvictNode(ppdev, p)) b = FALSE;
        p = pNext;
    }
    return b;
}

BOOL bEvictForFullScreen(PDEV* ppdev, BOOL bEnable) { return bEnable ? TRUE : bEvictAllDeviceBitmaps(ppdev); }

BOOL bMoveToOffscreen(PDEV* ppdev, DEVSURF* pdsurf) {
    if (!ppdev->bEnabled) return FALSE;
    HEAPNODE* pnode = pAllocSurfaceNode(ppdev, pdsurf->cx, static_cast<ULONG>(pdsurf->cy), 1, ppdev->pjFrameBuffer);
    if (!pnode) return FALSE;
    SURFOBJ* pso = pdsurf->pso;
    BYTE* pjDst = pnode->pjCpu;
    BYTE* pjSrc = static_cast<BYTE*>(pso->pvScan0);
    if (!vMemCopyRect(ppdev, &pjDst, pnode->cjWidth, &pjSrc, pso->lDelta, static_cast<ULONG>(pdsurf->cx * ppdev->cjPel),
                      static_cast<ULONG>(pdsurf->cy), TRUE)) {
        pOffscreenFree(ppdev, pnode);
        return FALSE;
    }
    pdsurf->iKind = DS_VIDEO;
    pdsurf->pnode = pnode;
    pnode->pdsurf = pdsurf;
    vDeleteLockedBitmap(pso);
    return TRUE;
}

BOOL bInitOffscreenHeap(PDEV* ppdev) {
    ppdev->pnodeSpare = nullptr;
    ppdev->pNodeBlocks = nullptr;
    std::memset(&ppdev->nodeFree, 0, sizeof(HEAPNODE));
    std::memset(&ppdev->nodeUsed, 0, sizeof(HEAPNODE));
    ppdev->nodeUsed.iState = NODE_EVICTABLE;
    ppdev->nodeUsed.cjSize = 0x7FFFFFFF;
    HEAPNODE* pnode = pnodeAllocNode(ppdev);
    if (!pnode) return FALSE;
    pnode->ulOffset = 0;
    pnode->cx = ppdev->cxMemory;
    pnode->cy = static_cast<ULONG>(ppdev->cyMemory);
    pnode->cjSize = static_cast<ULONG>(ppdev->cxMemory * ppdev->cyMemory * ppdev->cjPel);
    pnode->pjCpu = ppdev->pjFrameBuffer;
    vInsertNodeAfter(&ppdev->nodeFree, pnode);
    ppdev->cjHeapPermanentFree = ppdev->cjHeapTotal = pnode->cjSize;

    ULONG cy = static_cast<ULONG>(ppdev->cyScreen);
    // Whole groups of 16 lines: 600 becomes 615 & ~15 = 608.
    if (ppdev->bTiled) cy = (cy + 15) & ~15u;
    if (ppdev->ajPanelTable[1]) cy += 16;
    // The first request against a single free block at 0, so the screen lands at offset 0. Kind 2
    // makes it permanent, out of reach of eviction.
    ppdev->pnodeScreen = pAllocSurfaceNode(ppdev, ppdev->cxScreen, cy, 2, ppdev->pjPrimary);
    if (!ppdev->pnodeScreen) return FALSE;
    if (ppdev->bTiled) ppdev->pnodeScreen->cjWidth = static_cast<LONG>(ppdev->ulTiledStride);

    ppdev->psoPunt = psoCreateLockedBitmap(ppdev, ppdev->cxMemory, ppdev->cyMemory, ppdev->lDelta,
                                           ppdev->pjFrameBuffer, ppdev->flHooks);
    ppdev->psoPunt2 = psoCreateLockedBitmap(ppdev, ppdev->cxMemory, ppdev->cyMemory, ppdev->lDelta,
                                            ppdev->pjFrameBuffer, ppdev->flHooks);
    return ppdev->psoPunt && ppdev->psoPunt2;
}

VOID vFreeOffscreenHeap(PDEV* ppdev) {
    vDeleteLockedBitmap(ppdev->psoPunt);
    vDeleteLockedBitmap(ppdev->psoPunt2);
    ppdev->psoPunt = ppdev->psoPunt2 = nullptr;
    for (PVOID pv = ppdev->pNodeBlocks; pv;) {
        // The link lives inside the block, so it is read before the block is freed.
        PVOID pvNext = *static_cast<PVOID*>(pv);
        EngFreeMem(pv);
        pv = pvNext;
    }
    ppdev->pNodeBlocks = nullptr;
    ppdev->pnodeSpare = nullptr;
    ppdev->nodeFree.pnodeNext = ppdev->nodeUsed.pnodeNext = nullptr;
    ppdev->pnodeScreen = nullptr;
}

// On success the caller's two pointers end one stride past the last row; on failure they are
// untouched. The processor copies only after the queue has drained and the chip is idle, so queued
// drawing cannot mix with the copy.
BOOL vMemCopyRect(PDEV* ppdev, BYTE** ppjDst, LONG lDst, BYTE** ppjSrc, LONG lSrc, ULONG cjLine, ULONG cLines,
                  BOOL bAlignDst) {
    if (!vFifoReserve(ppdev, FIFO_DRAIN) || !vWaitForIdle(ppdev)) return FALSE;
    BYTE* pjDst = *ppjDst;
    BYTE* pjSrc = *ppjSrc;
    // The dword steps are aligned on the video side: bMoveToOffscreen passes TRUE for its target,
    // pEvictNode FALSE for its source. An address ending in 3 needs 1 lead byte.
    ULONG cjLead = (4 - (ulAddr(bAlignDst ? pjDst : pjSrc) & 3)) & 3;
    // A 2-byte line with 3 lead bytes would make the unsigned subtraction below wrap; with the
    // lead dropped it is copied as tail.
    if (cjLine < cjLead) cjLead = 0;
    ULONG cBody = (cjLine - cjLead) / 4, cjTail = (cjLine - cjLead) & 3;
    for (ULONG y = 0; y < cLines; ++y) {
        BYTE* d = pjDst;
        BYTE* s = pjSrc;
        std::memcpy(d, s, cjLead);
        d += cjLead, s += cjLead;
        for (ULONG i = 0; i < cBody; ++i, d += 4, s += 4) std::memcpy(d, s, 4);
        std::memcpy(d, s, cjTail);
        pjDst += lDst;
        pjSrc += lSrc;
    }
    *ppjDst = pjDst;
    *ppjSrc = pjSrc;
    return TRUE;
}
