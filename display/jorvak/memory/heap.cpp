// Video memory below the heap limit as one heap of byte ranges: first fit in offset order, eviction
// of the oldest device bitmaps to system memory when a range is needed, and merging on free.
#include "jorvak/memory/heap.h"

#include <climits>
#include <cstring>

#include "jorvak/draw/blt.h"

namespace {
// Two circular lists in the PDEV, heapFree and heapUsed, hold nodes that describe byte ranges, and
// a third, singly linked, keeps spare nodes cut from blocks. An allocation carves its range out of
// a free one and enters heapUsed at the front, so eviction works from the back; freeing joins a
// range to its free neighbours. A device bitmap's poh points at its heap node or, once
// bInSystemMemory is set, at a locked engine bitmap, so the flag decides how the pointer is read.
// bEnableOffscreenHeap has to run first, since it builds the lists and places the screen.
constexpr ULONG kNodeBlockBytes = 4000;
constexpr ULONG kNodesPerBlock = 58;
constexpr ULONG kMaxWidthBytes = 756000;
constexpr ULONG kMaxLines = 4095;
constexpr ULONG k8MB = 8u << 20;
// Four bytes at the start of a block link it to the next one, which leaves 3996 for 58 nodes: a
// node may grow to 68 bytes before this fails.
static_assert(4 + kNodesPerBlock * sizeof(HEAPNODE) <= kNodeBlockBytes);

// The lists are circular around a sentinel, so a linked node has neighbours on both sides and no
// null check is needed. The links in p itself stay stale.
VOID vUnlink(HEAPNODE* p) {
    p->pohPrev->pohNext = p->pohNext;
    p->pohNext->pohPrev = p->pohPrev;
}
VOID vInsertAfter(HEAPNODE* where, HEAPNODE* p) {
    p->pohNext = where->pohNext;
    p->pohPrev = where;
    where->pohNext->pohPrev = p;
    where->pohNext = p;
}
// Pooled nodes are chained through pohNext alone, so a node must be out of the circular lists
// before it comes here.
VOID vToPool(PDEV* ppdev, HEAPNODE* p) {
    p->iState = NODE_POOLED;
    p->pohNext = ppdev->pnodeSpare;
    ppdev->pnodeSpare = p;
}

// The results are powers of two, which the rounding mask in pOffscreenAlloc depends on.
ULONG ulWidthAlignment(PDEV* ppdev) {
    if (ppdev->bTrueColor) return 128;
    return (ppdev->flModeAttributes & MODE_LINEAR_64) ? 64 : 32;
}

// bTop tells which end of the free range is cut off. ulPad is what alignment costs: bytes below
// the data at the bottom, bytes after it at the top.
struct Placement {
    BOOL bTop;
    ULONG ulPad;
};

BOOL bBit23Agrees(ULONG a, ULONG b) { return ((a ^ b) & k8MB) == 0; }

// Where a range of g bytes goes in the free range p, under the kind's rules.
BOOL bFits(const HEAPNODE* p, ULONG g, ULONG kind, BOOL bUpperHalf, ULONG ulAlign, BOOL bStrict, Placement* pl) {
    ULONG o = p->ulOffset, s = p->cjSize;
    if (g > s) return FALSE;
    // With ulAlign 64, o = 100 needs l = 28 to start at 128. From the top, o + s = 1000 and g =
    // 300 give t = 700 % 64 = 60, so the data starts at 640. The outer modulo turns a pad of 64
    // into 0 when o is already aligned.
    ULONG l = ulAlign ? (ulAlign - o % ulAlign) % ulAlign : 0;
    ULONG t = ulAlign ? (o + s - g) % ulAlign : 0;
    BOOL bBottom = bStrict ? g + l < s : g + l <= s;
    BOOL bTopFits = g + t <= s;
    if (kind != HEAP_VIDEO) {
        *pl = {FALSE, l};
        return bBottom;
    }
    // The data must start with bit 23 set, which in 16 MB of memory means at 8 MB or above, so the
    // bottom is not tried.
    if (bUpperHalf) {
        *pl = {TRUE, t};
        return bTopFits && ((o + s - g - t) & k8MB);
    }
    // The bottom is preferred, and the top is the second try. In a free range from 6 to 14 MB, 4
    // MB at the bottom would end at 10 MB and straddle the 8 MB line, while 10 to 14 MB at the top
    // passes.
    if (bBottom && bBit23Agrees(o, o + l + g)) {
        *pl = {FALSE, l};
        return TRUE;
    }
    *pl = {TRUE, t};
    return bTopFits && bBit23Agrees(o + s, o + s - g - t);
}

// New nodes enter heapUsed at the front, so walking back from the sentinel meets the oldest first.
// Nodes without a pdbm are passed over, because the move has to repoint a bitmap.
HEAPNODE* pohOldestEvictable(PDEV* ppdev) {
    for (HEAPNODE* p = ppdev->heapUsed.pohPrev; p != &ppdev->heapUsed; p = p->pohPrev)
        if (p->iState == NODE_EVICTABLE && p->pdbm) return p;
    return nullptr;
}

// Returns the surface locked, or null with the bitmap deleted again. A null pvBits makes
// EngCreateBitmap allocate the bits itself, as eviction needs; the screen-sized surfaces pass
// video memory instead.
SURFOBJ* psoCreateLocked(PDEV* ppdev, ULONG cx, ULONG cy, LONG lDelta, BYTE* pvBits, FLONG flHooks, BOOL bAssociate) {
    SIZEL sizl = {static_cast<LONG>(cx), static_cast<LONG>(cy)};
    HSURF hsurf = reinterpret_cast<HSURF>(EngCreateBitmap(sizl, lDelta, ppdev->iBitmapFormat, BMF_TOPDOWN, pvBits));
    if (!hsurf) return nullptr;
    SURFOBJ* pso = nullptr;
    if (!bAssociate || EngAssociateSurface(hsurf, ppdev->hdevEng, flHooks)) pso = EngLockSurface(hsurf);
    if (!pso) EngDeleteSurface(hsurf);
    return pso;
}

// The handle is read before the unlock, after which pso may no longer be used. Clearing the
// caller's pointer makes a second call do nothing.
VOID vDeleteLocked(SURFOBJ*& pso) {
    if (!pso) return;
    HSURF hsurf = pso->hsurf;
    EngUnlockSurface(pso);
    EngDeleteSurface(hsurf);
    pso = nullptr;
}

}  // namespace

// Hands out a zeroed node, which makes its state NODE_FREE. An empty pool is refilled with a whole
// block first, and null means that this allocation failed.
HEAPNODE* pohNewNode(PDEV* ppdev) {
    if (!ppdev->pnodeSpare) {
        auto* pj = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, kNodeBlockBytes, ALLOC_TAG));
        if (!pj) return nullptr;
        *reinterpret_cast<PVOID*>(pj) = ppdev->pNodeBlocks;
        ppdev->pNodeBlocks = pj;
        auto* pNodes = reinterpret_cast<HEAPNODE*>(pj + 4);
        for (ULONG i = 0; i < kNodesPerBlock; ++i) vToPool(ppdev, &pNodes[i]);
    }
    HEAPNODE* p = ppdev->pnodeSpare;
    ppdev->pnodeSpare = p->pohNext;
    std::memset(p, 0, sizeof *p);
    return p;
}

// Returns a node at the front of heapUsed, or null, possibly after some bitmaps have already been
// moved out. cx counts bytes when bWidthInPixels is FALSE.
HEAPNODE* pOffscreenAlloc(PDEV* ppdev, ULONG cx, ULONG cy, ULONG kind, BYTE* pvBase, ULONG ulAlign,
                          ULONG ulWidthAlign, BOOL bWidthInPixels) {
    ULONG w = bWidthInPixels ? cx * ppdev->cjPelSize : cx;
    // Rounds up to a multiple: 100 pixels of 4 bytes are 400, and an alignment of 128 makes that
    // 512.
    if (ulWidthAlign) w = (w + ulWidthAlign - 1) & ~(ulWidthAlign - 1);
    BOOL b16MB = ppdev->cjVideoMemory == (16u << 20);
    BOOL bUpperHalf = (kind == HEAP_VIDEO_ANY_SIZE && b16MB) ||
                      (kind == HEAP_VIDEO && b16MB && cx == 360 && (cy == 480 || cy == 576));
    // Tested before the ANY_SIZE kinds are folded into the plain ones below, or
    // HEAP_PERMANENT_ANY_SIZE would be limited as well.
    if (kind <= HEAP_PERMANENT && (w >= kMaxWidthBytes || cy > kMaxLines)) return nullptr;
    if (kind == HEAP_PERMANENT_ANY_SIZE) kind = HEAP_PERMANENT;
    if (kind == HEAP_VIDEO_ANY_SIZE) kind = HEAP_VIDEO;
    // The division keeps w * cy from wrapping to a small g that would seem to fit.
    if (w == 0 || cy == 0 || w > ULONG_MAX / cy) return nullptr;
    ULONG g = w * cy;
    // cjHeapFree still counts evictable ranges as free, so a request above it could not be met
    // even by evicting them all.
    if (g > ppdev->cjHeapFree) return nullptr;

    Placement pl{};
    HEAPNODE* pFree = nullptr;
    for (HEAPNODE* p = ppdev->heapFree.pohNext; p != &ppdev->heapFree && !pFree; p = p->pohNext)
        if (bFits(p, g, kind, bUpperHalf, ulAlign, FALSE, &pl)) pFree = p;
    if (!pFree) {
        if (kind == HEAP_TEMPORARY) return nullptr;
        // The last free range has just failed, or the list is empty, so the loop evicts at least
        // once. From then on p is the range the eviction gave back, already merged with its
        // neighbours, which is where a new fit can appear.
        HEAPNODE* p = ppdev->heapFree.pohPrev;
        BOOL bEvicted = FALSE;
        while (p == &ppdev->heapFree || !bFits(p, g, kind, bUpperHalf, ulAlign, bEvicted, &pl)) {
            HEAPNODE* pVictim = pohOldestEvictable(ppdev);
            if (!pVictim || !(p = bMoveToSystemMemory(ppdev, pVictim))) return nullptr;
            bEvicted = TRUE;
        }
        pFree = p;
    }

    ULONG h = g + pl.ulPad;
    HEAPNODE* poh;
    // An exact fit hands over the free node itself. Otherwise a new node takes h bytes from one
    // end and the free node shrinks in place, which keeps the list in offset order.
    if (h == pFree->cjSize) {
        vUnlink(pFree);
        poh = pFree;
    } else {
        poh = pohNewNode(ppdev);
        if (!poh) return nullptr;
        if (pl.bTop) {
            poh->ulOffset = pFree->ulOffset + pFree->cjSize - h;
        } else {
            poh->ulOffset = pFree->ulOffset;
            pFree->ulOffset += h;
        }
        pFree->cjSize -= h;
    }
    BOOL bPermanent = kind == HEAP_PERMANENT || kind == HEAP_VIDEO;
    // pOffscreenFree adds the bytes back for NODE_PERMANENT alone, so the two conditions must
    // change together.
    if (bPermanent) ppdev->cjHeapFree -= h;
    poh->iState = bPermanent ? NODE_PERMANENT : NODE_EVICTABLE;
    ULONG l = pl.bTop ? 0 : pl.ulPad;
    poh->ulAlignedOffset = poh->ulOffset + l;
    poh->cx = w / ppdev->cjPelSize;
    poh->cy = cy;
    poh->cjSize = h;
    poh->lDelta = w;
    // For w = 640, a shift of 2 and 32 bits this gives 160 | 0x200000, with bit 28 added unless
    // MODE_LINEAR_64 is set.
    poh->ulDesc = (w >> ppdev->cPelShift) | ppdev->ulBitCount << 16 | ((ppdev->flModeAttributes & MODE_LINEAR_64) ? 0 : 1u << 28);
    poh->pvOwner = nullptr;
    poh->flFlags = 0;
    poh->pdbm = nullptr;
    vInsertAfter(&ppdev->heapUsed, poh);
    // A node's address is its distance from the screen's offset, added to pvBase. pnodeScreen is
    // still null while the screen's own node is made, which then gets pvBase itself.
    poh->pvCpu = ppdev->pnodeScreen ? pvBase + (poh->ulOffset - ppdev->pnodeScreen->ulOffset) : pvBase;
    return poh;
}

HEAPNODE* pAllocOffscreen(PDEV* ppdev, ULONG cx, ULONG cy, ULONG kind, BYTE* pvBase) {
    return pOffscreenAlloc(ppdev, cx, cy, kind, pvBase, 0, ulWidthAlignment(ppdev), TRUE);
}

// Returns the free range that now contains poh. That may be another node, as a merged poh goes to
// the pool, so callers must not use poh afterwards. Null is accepted.
HEAPNODE* pOffscreenFree(PDEV* ppdev, HEAPNODE* poh) {
    if (!poh) return nullptr;
    if (poh->iState == NODE_PERMANENT) ppdev->cjHeapFree += poh->cjSize;
    poh->iState = NODE_FREE;
    HEAPNODE *pLower = nullptr, *pUpper = nullptr, *pAfter = &ppdev->heapFree;
    ULONG ulEnd = poh->ulOffset + poh->cjSize;
    // The full walk finds both neighbours and leaves pAfter at the last free node below poh, or at
    // the sentinel, so the insertion keeps offset order.
    for (HEAPNODE* p = ppdev->heapFree.pohNext; p != &ppdev->heapFree; p = p->pohNext) {
        if (p->ulOffset + p->cjSize == poh->ulOffset) pLower = p;
        if (p->ulOffset == ulEnd) pUpper = p;
        if (p->ulOffset < poh->ulOffset) pAfter = p;
    }
    vUnlink(poh);
    if (pLower && pUpper) {
        pLower->cjSize += poh->cjSize + pUpper->cjSize;
        vUnlink(pUpper);
        vToPool(ppdev, poh);
        vToPool(ppdev, pUpper);
        return pLower;
    }
    if (pLower) {
        pLower->cjSize += poh->cjSize;
        vToPool(ppdev, poh);
        return pLower;
    }
    if (pUpper) {
        pUpper->ulOffset = poh->ulOffset;
        pUpper->cjSize += poh->cjSize;
        vToPool(ppdev, poh);
        return pUpper;
    }
    vInsertAfter(pAfter, poh);
    return poh;
}

// Returns the freed range, or null if no system bitmap could be made, in which case the bitmap
// stays where it is.
HEAPNODE* bMoveToSystemMemory(PDEV* ppdev, HEAPNODE* poh) {
    DEVBITMAP* pdbm = poh->pdbm;
    SURFOBJ* pso = psoCreateLocked(ppdev, poh->cx, poh->cy, static_cast<LONG>(poh->lDelta), nullptr, 0, TRUE);
    if (!pso) return nullptr;
    pdbm->poh = pso;
    pdbm->bInSystemMemory = 1;
    pdbm->aulReserved[0] = pdbm->aulReserved[1] = 0;
    // Copied before the range is freed, since the merge may recycle the node that pvCpu is read
    // from.
    vCpuCopyRect(ppdev, static_cast<BYTE*>(pso->pvScan0), pso->lDelta, poh->pvCpu, static_cast<LONG>(poh->lDelta),
                 poh->cx * ppdev->cjPelSize, poh->cy, TRUE);
    return pOffscreenFree(ppdev, poh);
}

BOOL bMoveAllToSystemMemory(PDEV* ppdev) {
    BOOL bAll = TRUE;
    HEAPNODE* p = ppdev->heapUsed.pohNext;
    while (p != &ppdev->heapUsed) {
        // The move takes p out of heapUsed, so its successor is read first.
        HEAPNODE* pNext = p->pohNext;
        if (p->iState == NODE_EVICTABLE && p->pdbm && !bMoveToSystemMemory(ppdev, p)) bAll = FALSE;
        p = pNext;
    }
    return bAll;
}

BOOL bEvictBitmaps(PDEV* ppdev, BOOL bEnable) { return bEnable ? TRUE : bMoveAllToSystemMemory(ppdev); }

BOOL bMoveToVideoMemory(PDEV* ppdev, DEVBITMAP* pdbm) {
    if (!ppdev->bEnabled) return FALSE;
    // HEAP_TEMPORARY does not evict, so bringing one bitmap in cannot push another out.
    HEAPNODE* poh = pAllocOffscreen(ppdev, pdbm->cx, pdbm->cy, HEAP_TEMPORARY, ppdev->pjScreen);
    if (!poh) return FALSE;
    // The same field is overwritten with the node below, so the DIB is fetched now to be copied
    // from and deleted.
    SURFOBJ* pso = psoDibOf(pdbm);
    vCpuCopyRect(ppdev, poh->pvCpu, static_cast<LONG>(poh->lDelta), static_cast<BYTE*>(pso->pvScan0), pso->lDelta,
                 pdbm->cx * ppdev->cjPelSize, pdbm->cy, TRUE);
    pdbm->bInSystemMemory = 0;
    pdbm->poh = poh;
    poh->pdbm = pdbm;
    vDeleteLocked(pso);
    return TRUE;
}

BOOL bEnableOffscreenHeap(PDEV* ppdev) {
    ppdev->pnodeSpare = nullptr;
    ppdev->pNodeBlocks = nullptr;
    ppdev->pnodeScreen = nullptr;
    HEAPNODE* pFree = pohNewNode(ppdev);
    if (!pFree) return FALSE;
    pFree->ulOffset = ppdev->ulPrimaryOffset;
    pFree->cjSize = ppdev->cyMemory * ppdev->cjPelSize * ppdev->cxMemory;
    pFree->pvCpu = ppdev->pjScreen;
    ppdev->cjHeapFree = pFree->cjSize;
    HEAPNODE& f = ppdev->heapFree;
    HEAPNODE& u = ppdev->heapUsed;
    std::memset(&f, 0, sizeof f);
    std::memset(&u, 0, sizeof u);
    f.pohNext = f.pohPrev = &f;
    u.pohNext = u.pohPrev = &u;
    u.iState = NODE_EVICTABLE;
    u.cjSize = INT_MAX;
    vInsertAfter(&f, pFree);

    ULONG cx = ppdev->bTiledPad ? static_cast<ULONG>(ppdev->lDelta) / (ppdev->ulBitCount / 8) : ppdev->cxScreen;
    HEAPNODE* pScreen = pOffscreenAlloc(ppdev, cx, ppdev->cyScreenAligned, HEAP_PERMANENT, ppdev->pjDrawView, 0,
                                        ulWidthAlignment(ppdev), TRUE);
    if (!pScreen) return FALSE;
    // This changes the pitch used by the processor; ulDesc was built from the allocated width and
    // keeps it.
    if (ppdev->bTrueColor) pScreen->lDelta = static_cast<ULONG>(ppdev->lDeltaView);
    ppdev->pnodeScreen = pScreen;
    SURFOBJ** apso[2] = {&ppdev->psoFallback, &ppdev->psoFallback2};
    for (SURFOBJ** ppso : apso) {
        *ppso = psoCreateLocked(ppdev, ppdev->cxMemory, ppdev->cyMemory, ppdev->lDelta, ppdev->pjScreen, ppdev->flHooks,
                                TRUE);
        if (!*ppso) return FALSE;
    }
    return TRUE;
}

VOID vDisableOffscreenHeap(PDEV* ppdev) {
    vDeleteLocked(ppdev->psoFallback);
    vDeleteLocked(ppdev->psoFallback2);
    while (ppdev->pNodeBlocks) {
        PVOID pv = ppdev->pNodeBlocks;
        // The link lies inside the block, so it is read before the block is freed. The nodes go
        // with the blocks, hence the list heads are reset below.
        ppdev->pNodeBlocks = *static_cast<PVOID*>(pv);
        EngFreeMem(pv);
    }
    ppdev->pnodeSpare = nullptr;
    ppdev->pnodeScreen = nullptr;
    ppdev->heapFree.pohNext = ppdev->heapFree.pohPrev = &ppdev->heapFree;
    ppdev->heapUsed.pohNext = ppdev->heapUsed.pohPrev = &ppdev->heapUsed;
    ppdev->flStatus &= ~STAT_PATTERN_CACHE;
}

BOOL bEnablePatternCache(PDEV* ppdev) {
    HEAPNODE* poh = pAllocOffscreen(ppdev, 8, 256, HEAP_PERMANENT, ppdev->pjScreen);
    // Takes 2048 pixels off and rounds down to whole lines: with 4096 bytes a line and 4-byte
    // pixels, 2048 lines become 2046.
    ppdev->cyMemory = (ppdev->lDelta * ppdev->cyMemory - ppdev->cjPelSize * 2048) / ppdev->lDelta;
    if (!poh) return TRUE;
    ppdev->ulPatternOffset = poh->ulOffset;
    ppdev->ulPatternDesc = poh->ulDesc;
    ppdev->flStatus |= STAT_PATTERN_CACHE;
    return TRUE;
}

BOOL bCreateScratchSurface(PDEV* ppdev) {
    if (ppdev->psoScratch) return TRUE;
    ppdev->psoScratch = psoCreateLocked(ppdev, ppdev->cxMemory, ppdev->cyMemory, ppdev->lDelta, ppdev->pjDrawView, 0, TRUE);
    return ppdev->psoScratch != nullptr;
}

VOID vDeleteScratchSurface(PDEV* ppdev) { vDeleteLocked(ppdev->psoScratch); }

SURFOBJ* psoAimAt(SURFOBJ* pso, HEAPNODE* poh) {
    pso->pvScan0 = poh->pvCpu;
    pso->lDelta = static_cast<LONG>(poh->lDelta);
    pso->sizlBitmap = {static_cast<LONG>(poh->cx), static_cast<LONG>(poh->cy)};
    return pso;
}

HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL sizl, ULONG iFormat) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // Both sides must be 32 or less for a bitmap to count as too small: 32 by 32 is refused, 33 by
    // 1 is not.
    if (!ppdev->bEnabled || iFormat != ppdev->iBitmapFormat || (sizl.cx <= 32 && sizl.cy <= 32) || sizl.cx > 4095 ||
        sizl.cx <= 0 || sizl.cy <= 0)
        return nullptr;
    HEAPNODE* poh = pAllocOffscreen(ppdev, static_cast<ULONG>(sizl.cx), static_cast<ULONG>(sizl.cy), HEAP_DEVBITMAP,
                                    ppdev->pjScreen);
    if (!poh) return nullptr;
    auto* pdbm = static_cast<DEVBITMAP*>(EngAllocMem(0, sizeof(DEVBITMAP), ALLOC_TAG));
    HBITMAP hbm = pdbm ? EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(pdbm), sizl, iFormat) : nullptr;
    if (hbm && EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng,
                                   (ppdev->flHooks & ~HOOK_SYNCHRONIZE) | HOOK_SYNCHRONIZEACCESS)) {
        pdbm->cx = static_cast<ULONG>(sizl.cx);
        pdbm->cy = static_cast<ULONG>(sizl.cy);
        pdbm->ppdev = ppdev;
        pdbm->bInSystemMemory = 0;
        pdbm->poh = poh;
        pdbm->aulReserved[0] = pdbm->aulReserved[1] = 0;
        poh->pdbm = pdbm;
        return hbm;
    }
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    if (pdbm) EngFreeMem(pdbm);
    pOffscreenFree(ppdev, poh);
    return nullptr;
}

VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF dhsurf) {
    auto* pdbm = reinterpret_cast<DEVBITMAP*>(dhsurf);
    if (pdbm->bInSystemMemory) {
        SURFOBJ* pso = psoDibOf(pdbm);
        vDeleteLocked(pso);
    } else {
        pOffscreenFree(pdbm->ppdev, pohOf(pdbm));
    }
    EngFreeMem(pdbm);
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                            ULONG iMode) {
    // The source is settled before the target. If both are the same bitmap, the move sets its flag
    // and the target below then takes the DIB as well.
    if (psoSrc && psoSrc->iType == STYPE_DEVBITMAP && psoSrc->dhsurf) {
        auto* pdbm = reinterpret_cast<DEVBITMAP*>(psoSrc->dhsurf);
        if (!pdbm->bInSystemMemory && !bMoveToSystemMemory(pdbm->ppdev, pohOf(pdbm))) return FALSE;
        psoSrc = psoDibOf(pdbm);
    }
    if (psoDst->dhsurf) {
        auto* pdbm = reinterpret_cast<DEVBITMAP*>(psoDst->dhsurf);
        if (pdbm->bInSystemMemory) {
            psoDst = psoDibOf(pdbm);
        } else {
            // The engine draws on video memory only through a surface with bits.
            vWaitForIdle(pdbm->ppdev);
            psoDst = psoAimAt(pdbm->ppdev->psoFallback, pohOf(pdbm));
        }
    }
    return EngStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode);
}
