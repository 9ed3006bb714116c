// Device bitmaps, the colour-pattern cache, and the small entries DrvStretchBlt and DrvDestroyFont.
#include "fenwyr/core/entries.h"
#include "fenwyr/draw/punt.h"

// Ties the engine's bitmaps to nodes of offscreen memory through a DEVSURF record, which owns the
// node until DrvDeleteDeviceBitmap releases both. Creation declines by returning null, which
// leaves the bitmap to the engine. The pattern cache takes its own node from the same allocator.
// DrvStretchBlt has no hardware path: it evicts an offscreen source, waits for the hardware and
// lets the engine stretch.
HBITMAP APIENTRY DrvCreateDeviceBitmap(DHPDEV dhpdev, SIZEL sizl, ULONG iFormat) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // Both sides must be at most 32 for a bitmap to count as too small: 32 by 32 is declined, 33
    // by 8 is not.
    if (!ppdev->bEnabled || iFormat != ppdev->iBitmapFormat || (sizl.cx <= 32 && sizl.cy <= 32)) return nullptr;
    if (sizl.cx <= 0 || sizl.cy <= 0) return nullptr;
    BOOL bTooLarge = ppdev->ulPlatformCode == PLATFORM_XP ? (sizl.cx >= 2048 || sizl.cy >= 2048) : sizl.cx >= 4096;
    if (bTooLarge) return nullptr;
    HEAPNODE* pnode = pAllocSurfaceNode(ppdev, sizl.cx, static_cast<ULONG>(sizl.cy), 0, ppdev->pjFrameBuffer);
    if (!pnode) return nullptr;
    auto* pdsurf = static_cast<DEVSURF*>(EngAllocMem(0, sizeof(DEVSURF), ALLOC_TAG));
    if (!pdsurf) {
        pOffscreenFree(ppdev, pnode);
        return nullptr;
    }
    HBITMAP hbm = EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(pdsurf), sizl, iFormat);
    if (!hbm || !EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, ppdev->flHooks)) {
        if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
        EngFreeMem(pdsurf);
        pOffscreenFree(ppdev, pnode);
        return nullptr;
    }
    // EngAllocMem was called without the zeroing flag, so the record holds garbage until these
    // lines fill it.
    pdsurf->iKind = DS_VIDEO;
    pdsurf->pnode = pnode;
    pdsurf->cx = sizl.cx;
    pdsurf->cy = sizl.cy;
    pdsurf->ppdev = ppdev;
    pdsurf->aulSpare[0] = pdsurf->aulSpare[1] = 0;
    pnode->pdsurf = pdsurf;
    return hbm;
}

VOID APIENTRY DrvDeleteDeviceBitmap(DHSURF dhsurf) {
    auto* pdsurf = reinterpret_cast<DEVSURF*>(dhsurf);
    // What has to be released depends on where the bits are now, not on where creation put them.
    if (pdsurf->iKind == DS_SYSTEM)
        vDeleteLockedBitmap(pdsurf->pso);
    else
        pOffscreenFree(pdsurf->ppdev, pdsurf->pnode);
    EngFreeMem(pdsurf);
}

BOOL bInitPatternCache(PDEV* ppdev) {
    HEAPNODE* pnode = pAllocSurfaceNode(ppdev, 8, 256, 2, ppdev->pjFrameBuffer);
    // Takes the 8 * 256 = 2048 pixels of the cache off the memory height, rounded to whole lines.
    // With 4 bytes per pixel and a stride of 5120, the 8192 bytes cost two lines, so 1024 becomes
    // 1022.
    ppdev->cyMemory = (ppdev->cyMemory * ppdev->lDelta - ppdev->cjPel * 2048) / ppdev->lDelta;
    if (pnode) {
        ppdev->ulPatOffset = pnode->ulOffset;
        ppdev->ulPatDesc = pnode->ulDesc;
        // DrvRealizeBrush refuses every brush while this bit is clear, and DrvBitBlt then sends
        // pattern fills to the engine, so a failed allocation is not an error.
        ppdev->flStatus |= STAT_PATTERN_CACHE;
    }
    return TRUE;
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask,
                            ULONG iMode) {
    DEVSURF* pdsurfSrc = pdsurfOf(psoSrc);
    if (pdsurfSrc && pdsurfSrc->iKind == DS_VIDEO && pdsurfSrc != pdsurfSrc->ppdev->pdsurfScreen &&
        !pEvictNode(pdsurfSrc->ppdev, pdsurfSrc->pnode))
        return FALSE;
    // Either surface may be an engine bitmap, which has no device of its own.
    PDEV* ppdev = pdsurfSrc ? pdsurfSrc->ppdev : ppdevOf(psoDst);
    if (pdsurfOf(psoDst) || pdsurfSrc) vSyncForEngine(ppdev);
    SURFOBJ* psoS = psoSrc ? psoPuntSurface(psoSrc, ppdev->psoPunt) : nullptr;
    SURFOBJ* psoD = psoPuntSurface(psoDst, psoS == ppdev->psoPunt ? ppdev->psoPunt2 : ppdev->psoPunt);
    return EngStretchBlt(psoD, psoS, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode);
}

VOID APIENTRY DrvDestroyFont(FONTOBJ* pfo) {
    if (!pfo->pvConsumer) return;
    PVOID* ppv = static_cast<PVOID*>(pfo->pvConsumer);
    for (PVOID pv = *ppv; pv;) {
        // Each block starts with the pointer to the next, so it has to be read before the block is
        // freed.
        PVOID pvNext = *static_cast<PVOID*>(pv);
        EngFreeMem(pv);
        pv = pvNext;
    }
    EngFreeMem(pfo->pvConsumer);
    pfo->pvConsumer = nullptr;
}
