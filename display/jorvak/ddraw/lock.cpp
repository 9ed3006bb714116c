// Lock and Unlock: where the locking process sees a surface, through its own views of the frame
// buffer and of the aperture windows, and the lock count both views keep in the shared block.
#include "jorvak/core/entries.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/texture/tiling.h"

namespace {

// The process's address of the surface's first pixel, through the views it mapped.
ULONG ulLockAddress(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl, ULONG fpProcess, const MAPREC* pRec) {
    const DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    SURFPRIV* p = pPriv(pLcl);
    ULONG fpVidMem = static_cast<ULONG>(pGbl->fpVidMem);
    BOOL bPrimary = bScreenMemory(ppdev, pLcl);
    if (p->flKind & KIND_NONLOCAL) return p->ulAgpLinearCopy;  // its image lies in AGP pages
    if (!ppdev->bTrueColor) return fpProcess + fpVidMem - ppdev->ulPrimaryOffset;
    if (p->ulLockSlot < SLOT_NONE) return pRec->aulWindow[p->ulLockSlot];
    if (bPrimary && ppdev->bSecondView) return fpProcess + 0x1000000;
    if (bPrimary) return pRec->aulWindow[0] + fpVidMem - ppdev->ulPrimaryOffset;
    return fpVidMem - ppdev->ulPrimaryOffset + pRec->ulPrimary;
}

// A tiled texture is handed out in linear order; Unlock tiles it again.
HRESULT hrLockTexture(PDEV* ppdev, PDD_LOCKDATA pd) {
    DD_SURFACE_GLOBAL* pGbl = pd->lpDDSurface->lpGbl;
    SURFPRIV* p = pPriv(pd->lpDDSurface);
    ULONG cBits = pGbl->ddpfSurface.dwRGBBitCount;
    ULONG cjBlock = cjTextureBlock(pGbl->ddpfSurface);
    if (!p->pjLockBuffer) {
        ULONG cRows = cjBlock ? cBlockRows(pGbl->wHeight) : pGbl->wHeight;
        p->pjLockBuffer = static_cast<BYTE*>(EngAllocMem(0, p->lPitch * cRows, ALLOC_TAG));
        if (!p->pjLockBuffer) return E_OUTOFMEMORY;
        if (cjBlock)
            vReadBlocks(p->pjLockBuffer, static_cast<LONG>(p->lPitch), p, pGbl->ddpfSurface, pGbl->wWidth, pGbl->wHeight, ppdev);
        else
            hrUntileTexture(p->pjLockBuffer, static_cast<LONG>(p->lPitch), p, pGbl->wWidth, pGbl->wHeight, cBits, ppdev);
    }
    ulSharedAdd(&ppdev->pShared->ulLockCount, 1);
    BYTE* pj = p->pjLockBuffer;
    if (pd->bHasRect && cjBlock) pj += pd->rArea.top / 4 * p->lPitch + pd->rArea.left / 4 * cjBlock;
    else if (pd->bHasRect) pj += pd->rArea.top * p->lPitch + pd->rArea.left * (cBits / 8);
    pd->lpSurfData = pj;
    return DD_OK;
}

}  // namespace

DWORD APIENTRY Lock(PDD_LOCKDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_LOCAL* pLcl = pd->lpDDSurface;
    DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    SURFPRIV* p = pPriv(pLcl);
    if (!p) return DDHAL_DRIVER_NOTHANDLED;  // not the driver's: the runtime knows its memory
    if (pd->bHasRect && !bRectInside(pd->rArea, pGbl)) {
        pd->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    if (hrFlipStatus(ppdev, pLcl) != DD_OK || bEngineBusy(ppdev)) {
        pd->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    if (bTiledTexture(p, pLcl->ddsCaps.dwCaps)) {
        pd->ddRVal = hrLockTexture(ppdev, pd);
        return DDHAL_DRIVER_HANDLED;
    }
    // What the application writes now is not in the overlay's video copy yet.
    if (pLcl->ddsCaps.dwCaps & DDSCAPS_OVERLAY) p->flKind &= ~KIND_COPY_CURRENT;
    ULONG fpProcess = static_cast<ULONG>(pd->fpProcess);
    const MAPREC* pRec = ppdev->bTrueColor ? pFindMapRec(ppdev, fpProcess) : nullptr;
    if (ppdev->bTrueColor ? !pRec : !fpProcess) {
        pd->ddRVal = DDERR_GENERIC;  // the process has no view to give
        return DDHAL_DRIVER_HANDLED;
    }
    if (p->ulLockSlot < SLOT_NONE) {
        if (!bTakeLockSlot(ppdev, pGbl)) {
            pd->ddRVal = DDERR_OUTOFCAPS;
            return DDHAL_DRIVER_HANDLED;
        }
        p->flState |= SURF_UPLOADED;
    }
    ulSharedAdd(&ppdev->pShared->ulLockCount, 1);
    ULONG ulAddress = ulLockAddress(ppdev, pLcl, fpProcess, pRec);
    if (pd->bHasRect)
        ulAddress += static_cast<ULONG>(pd->rArea.top * pGbl->lPitch +
                                        pd->rArea.left * static_cast<LONG>(pGbl->ddpfSurface.dwRGBBitCount / 8));
    pd->lpSurfData = pFromAddr<VOID>(ulAddress);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Unlock(PDD_UNLOCKDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    SHAREDBLOCK* pShared = ppdev->pShared;
    // Every lock that counted is matched here once; an unlock never takes the count below zero.
    ULONG c = ulSharedRead(&pShared->ulLockCount);
    while (c && !__atomic_compare_exchange_n(&pShared->ulLockCount, &c, c - 1, false, __ATOMIC_SEQ_CST,
                                             __ATOMIC_SEQ_CST)) {
    }
    vDropLockSlot(ppdev, pd->lpDDSurface->lpGbl);
    // An overlay shown through its video copy shows what was written once it is copied there.
    const USHORT stCopied = STREAM_ALT_BASE | STREAM_1_SHOWN;
    if ((pd->lpDDSurface->ddsCaps.dwCaps & DDSCAPS_OVERLAY) && (ppdev->usStreamState & stCopied) == stCopied) {
        vCopyOverlayToVideo(ppdev, pd->lpDDSurface);
        pd->ddRVal = DD_OK;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    SURFPRIV* p = pPriv(pd->lpDDSurface);
    if (p && p->pjLockBuffer && bTiledTexture(p, pd->lpDDSurface->ddsCaps.dwCaps)) {
        vTextureLoad(pd->lpDDSurface, ppdev);
        EngFreeMem(p->pjLockBuffer);
        p->pjLockBuffer = nullptr;
        p->flState |= SURF_CONTENTS_CHANGED;
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_NOTHANDLED;
}
