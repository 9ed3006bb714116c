// Device bitmaps in the heap DirectDraw hands out (the engine's heap manager owns it), and the bitmap
// cache that moves them to system memory when video memory is needed or must be given up.
#include <cstring>

#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"

namespace {
constexpr ULONG kBlockBytes = 4000;
}  // namespace

// The list is circular with ohHead as its sentinel, and an empty list points at itself. It links
// only bitmaps still in video memory; one moved out keeps its record but leaves the list. Records
// are carved from blocks and recycled through pohFree.
struct BITMAPCACHE {
    OH ohHead;       // next, prev: the cache list, newest first
    OH* pohFree;     // records not in use
    BYTE* pjBlocks;  // record blocks, linked by their first word
};

namespace {

VOID vHeapFree(PDEV* ppdev, ULONG offset) { VidMemFree(static_cast<LPVMEMHEAP>(ppdev->pvmHeap->lpHeap), offset); }

// The sentinel spares any special case at either end. The node's own links stay as they were, so
// it must be on the list when this is called.
VOID vUnlink(OH* poh) {
    poh->prev->next = poh->next;
    poh->next->prev = poh->prev;
}

// Returns a zeroed record, or null when the free list is empty and a new block can't be had.
OH* pohNewNode(PDEV* ppdev) {
    BITMAPCACHE* pbc = ppdev->pBitmapCache;
    if (!pbc->pohFree) {
        auto* pj = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, kBlockBytes, ALLOC_TAG));
        if (!pj) return nullptr;
        *reinterpret_cast<BYTE**>(pj) = pbc->pjBlocks;
        pbc->pjBlocks = pj;
        // The block's first word is its link to the previous block, so the records start just
        // after it.
        OH* poh = reinterpret_cast<OH*>(pj + sizeof(BYTE*));
        for (ULONG i = 0; i < (kBlockBytes - sizeof(BYTE*)) / sizeof(OH); ++i, ++poh) {
            poh->next = pbc->pohFree;
            pbc->pohFree = poh;
        }
    }
    OH* poh = pbc->pohFree;
    pbc->pohFree = poh->next;
    // Clears the free-list link and whatever a former bitmap left in the record.
    std::memset(poh, 0, sizeof(OH));
    return poh;
}

VOID vFreeNode(PDEV* ppdev, OH* poh) {
    if (!ppdev->pBitmapCache) return;  // its block went with the cache
    poh->next = ppdev->pBitmapCache->pohFree;
    ppdev->pBitmapCache->pohFree = poh;
}

// Takes video memory first and then a record, and puts the node at the head of the list. The
// caller fills in size, surface and type afterwards. A row is padded to 16 bytes: 9 pixels of 2
// bytes take 32.
OH* pohAllocate(PDEV* ppdev, ULONG cx, ULONG cy) {
    ULONG pitch = (ppdev->cjPixel * cx + 15) & ~15u;
    SURFACEALIGNMENT align{};
    align.Linear.dwStartAlignment = 16;
    align.Linear.dwPitchAlignment = pitch;
    // Passed by address, so the heap can report a different pitch; the node stores the value that
    // comes back.
    LONG lNewPitch = static_cast<LONG>(pitch);
    // Before the engine has the heap list there is no heap to take from.
    ULONG offset = ppdev->pvmHeap
                       ? static_cast<ULONG>(HeapVidMemAllocAligned(ppdev->pvmHeap, pitch, cy, &align, &lNewPitch))
                       : 0;
    vDebugPrint(1, "pohAllocate():Alloc %lx x %lx with offset %lx\n", lNewPitch, cy, offset);
    // Offset 0 stands for failure, whether there is no heap yet or no room in it.
    if (!offset) {
        vDebugPrint(1, "Can't allocate %li x %li\n", cx, cy);
        return nullptr;
    }
    OH* poh = pohNewNode(ppdev);
    if (!poh) {
        vDebugPrint(1, "Cannot allocate a new node\n");
        vHeapFree(ppdev, offset);
        return nullptr;
    }
    poh->lDelta = lNewPitch;
    poh->offset = offset;
    vInsertNode(&ppdev->pBitmapCache->ohHead, poh);
    return poh;
}

// For bitmaps in video memory only, since offset must be a heap offset and the node must be
// linked. Unlinking precedes vFreeNode, which overwrites next.
VOID vOHFree(PDEV* ppdev, OH* poh) {
    vDebugPrint(1, "vOHFree():Free offset %lx\n", poh->offset);
    vHeapFree(ppdev, static_cast<ULONG>(poh->offset));
    vUnlink(poh);
    vFreeNode(ppdev, poh);
}

// Moves one bitmap to system memory. The two steps that can fail come first, so on FALSE the
// bitmap is still in video memory and on the list.
BOOL bMoveDFBOut(PDEV* ppdev, OH* poh) {
    ULONG sysPitch = (static_cast<ULONG>(poh->lDelta) + 15) & ~15u;
    vDebugPrint(1, "Allocate %lx bytes in Eng, lDelta=%lx\n", poh->cy * sysPitch, sysPitch);
    auto* pjCopy = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, poh->cy * sysPitch, ALLOC_TAG));
    if (!pjCopy) return FALSE;
    // The surface now points at the system copy and keeps only the BitBlt and CopyBits hooks. Its
    // DHSURF is still poh, so the record must outlive the move.
    if (!EngModifySurface(poh->hsurf, ppdev->hdevEng, HOOK_BITBLT | HOOK_COPYBITS, 0, reinterpret_cast<DHSURF>(poh),
                          pjCopy, static_cast<LONG>(sysPitch), nullptr)) {
        EngFreeMem(pjCopy);
        return FALSE;
    }
    // Queued drawing may still be changing the bitmap, so the engine has to finish before the
    // pixels are read.
    vWaitEngineIdle(ppdev);
    // Rows are copied in 4-byte units: 9 pixels of 2 bytes are 18 bytes, copied as 20, which the
    // 16-byte padding of both pitches leaves room for.
    ULONG cjRow = (ppdev->cjPixel * poh->cx + 3) & ~3u;
    const BYTE* pjSrc = ppdev->pjVideoRam + poh->offset;
    for (ULONG y = 0; y < poh->cy; ++y)
        for (ULONG i = 0; i < cjRow; i += 4) {
            ULONG ul;
            std::memcpy(&ul, pjSrc + y * poh->lDelta + i, 4);
            std::memcpy(pjCopy + y * sysPitch + i, &ul, 4);
        }
    // The heap offset is released before the field is reused for the address of the system copy.
    vHeapFree(ppdev, static_cast<ULONG>(poh->offset));
    vDebugPrint(1, "bMoveDFBOut():Free offset %lx\n", poh->offset);
    poh->offset = ulAddr(pjCopy);
    poh->lDelta = static_cast<LONG>(sysPitch);
    poh->flType = OH_SYSTEM;
    vUnlink(poh);
    return TRUE;
}

}  // namespace

VOID vInsertNode(OH* pohHead, OH* poh) {
    poh->next = pohHead->next;
    poh->prev = pohHead;
    // The old first node must be fixed before pohHead->next is replaced. On an empty list that
    // node is the head itself, which then gets poh as its prev.
    pohHead->next->prev = poh;
    pohHead->next = poh;
}

// Nodes are inserted at the head, so the oldest is head->prev. FALSE means the list is empty or
// the move failed.
BOOL bMoveOldestDFBOut(PDEV* ppdev) {
    vDebugPrint(1, "bMoveOldestDFBOut() is called.\n");
    OH* head = &ppdev->pBitmapCache->ohHead;
    if (head->prev == head) return FALSE;
    return bMoveDFBOut(ppdev, head->prev);
}

// Carries on past a failed move, so as many bitmaps as possible leave; FALSE means at least one is
// still in video memory.
BOOL bMoveAllDFBsOut(PDEV* ppdev) {
    if (!ppdev->pBitmapCache) {
        vDebugPrint(1, "bMoveAllDFBsOut: No bitmap cache.\n");
        return TRUE;
    }
    BOOL b = TRUE;
    OH* head = &ppdev->pBitmapCache->ohHead;
    for (OH* poh = head->next; poh != head;) {
        // Taken while poh is still linked, because a successful move removes it from the list.
        OH* next = poh->next;
        if (!bMoveDFBOut(ppdev, poh)) b = FALSE;
        poh = next;
    }
    return b;
}

// Whether any device bitmap lives in video memory.
BOOL bBitmapCacheHolds(PDEV* ppdev) {
    return ppdev->pBitmapCache && ppdev->pBitmapCache->ohHead.next != &ppdev->pBitmapCache->ohHead;
}

// Enabling brings nothing back into video memory; only disabling does work, and it can fail.
BOOL bAssertModeBitmapCache(PDEV* ppdev, BOOL bEnable) {
    vDebugPrint(1, "bAssertModeBitmapCache() is called.\n");
    return bEnable ? TRUE : bMoveAllDFBsOut(ppdev);
}

BOOL bEnableBitmapCache(PDEV* ppdev) {
    vDebugPrint(1, "bEnableBitmapCache() is called.\n");
    // Success without a cache: pBitmapCache is not set here, and DrvCreateDeviceBitmap declines
    // while it is null.
    if (!(ppdev->flCaches & FLC_BITMAP)) return TRUE;
    ppdev->bFullScreen = 0;
    auto* pbc = static_cast<BITMAPCACHE*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(BITMAPCACHE), ALLOC_TAG));
    if (!pbc) {
        vDebugPrint(1, "bEnableBitmapCache failed EngAllocMem\n");
        return FALSE;
    }
    // Zeroed links would not do, because insertion and the empty test both expect the head to
    // point at itself.
    pbc->ohHead.next = pbc->ohHead.prev = &pbc->ohHead;
    ppdev->pBitmapCache = pbc;
    return TRUE;
}

VOID vDisableBitmapCache(PDEV* ppdev) {
    vDebugPrint(1, "vDisableBitmapCache() is called.\n");
    BITMAPCACHE* pbc = ppdev->pBitmapCache;
    if (!pbc) return;
    for (BYTE* pj = pbc->pjBlocks; pj;) {
        // The link lives inside the block, so it is read before the block is freed.
        BYTE* next = *reinterpret_cast<BYTE**>(pj);
        EngFreeMem(pj);
        pj = next;
    }
    EngFreeMem(pbc);
    ppdev->pBitmapCache = nullptr;
}

HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL sizl, ULONG iFormat) {
    PDEV* ppdev = ppdevOf(dhpdev);
    vDebugPrint(1, "DrvCreateDeviceBitmap(): iFormat = %x\n", iFormat);
    if (!ppdev->pBitmapCache) {
        vDebugPrint(1, "DrvCreateDeviceBitmap(): return 0, No bitmap cache.\n");
        return nullptr;
    }
    if (ppdev->bFullScreen) {
        vDebugPrint(1, "DrvCreateDeviceBitmap(): return 0, full screen mode\n");
        return nullptr;
    }
    if (ppdev->bExclusiveMode) {
        vDebugPrint(1, "DrvCreateDeviceBitmap(): return 0, DirectDraw exclusive mode\n");
        return nullptr;
    }
    if (iFormat != ppdev->iBitmapFormat || sizl.cx < 9 || sizl.cy < 9) return nullptr;
    // Both the row in bytes and the height must stay below 8192: at 4 bytes a pixel 2047 columns
    // pass and 2048 are refused.
    if (ppdev->cjPixel * static_cast<ULONG>(sizl.cx) >= 0x2000 || sizl.cy >= 0x2000) {
        vDebugPrint(1, "DrvCreateDeviceBitmap(): return 0, lDelta > 0x1FFF\n");
        return nullptr;
    }
    OH* poh;
    // Evicts the oldest bitmap and tries again until the request fits. Each eviction shortens the
    // list, so the loop ends at the latest when nothing is left to move.
    while (!(poh = pohAllocate(ppdev, sizl.cx, sizl.cy)))
        if (!bMoveOldestDFBOut(ppdev)) return nullptr;
    HBITMAP hbm = EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(poh), sizl, iFormat);
    if (!hbm) {
        vOHFree(ppdev, poh);
        return nullptr;
    }
    if (!EngModifySurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, ppdev->flHooks, MS_NOTSYSTEMMEMORY,
                          reinterpret_cast<DHSURF>(poh), ppdev->pjVideoRam + poh->offset, poh->lDelta, nullptr)) {
        EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        vOHFree(ppdev, poh);
        return nullptr;
    }
    // bMoveDFBOut depends on cx, cy and hsurf, and DrvDeleteDeviceBitmap on flType and ppdev, so a
    // bitmap is complete only after these lines.
    poh->cx = sizl.cx;
    poh->cy = sizl.cy;
    poh->flType = OH_VIDEO;
    poh->ppdev = ppdev;
    poh->hsurf = reinterpret_cast<HSURF>(hbm);
    return hbm;
}

// flType decides who owns what: a primary record is left alone, a separate one is its own
// allocation, a video one returns its heap memory, and otherwise offset is the address of a system
// copy.
VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF dhsurf) {
    OH* poh = reinterpret_cast<OH*>(dhsurf);
    PDEV* ppdev = poh->ppdev;
    if (poh->flType & OH_PRIMARY) return;
    if (poh->flType & OH_APART) {
        vDebugPrint(1, "DrvDelete():Free poh %lx\n", ulAddr(poh));
        EngFreeMem(poh);
    } else if (poh->flType & OH_VIDEO) {
        vDebugPrint(1, "DrvDelete():Free poh %lx\n", ulAddr(poh));
        vOHFree(ppdev, poh);
    } else {
        vDebugPrint(1, "vOHFree():Free pvScan0 %lx\n", poh->offset);
        // Read before vFreeNode puts the record back on the free list.
        PVOID pvCopy = reinterpret_cast<PVOID>(poh->offset);
        vFreeNode(ppdev, poh);
        EngFreeMem(pvCopy);
    }
}
