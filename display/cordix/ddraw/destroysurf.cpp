// DdDestroySurface and the release of what a surface's creation took.
#include "cordix/d3d/d3d.h"
#include "cordix/core/modes.h"
#include "cordix/ddraw/surface.h"
#include "cordix/ring/pm4.h"

namespace {

BOOL bTiledFlip(const CH* pch) { return (pch->flags & CH_DISPLAY) && (pch->flags & 0x00800000); }

// The overlay stops reading a surface that goes, and the owner watch follows the overlays left.
VOID vReleaseOverlaySurface(PDEV* ppdev, CH* pch) {
    if (pch == povOf(ppdev)->pch) {
        vOVShow(ppdev, pch, FALSE);
        ulDdReleaseOverlay(ppdev);
    }
    vOVForgetOwner(ppdev);
    if (--ppdev->cOverlaySurfaces) bOVWatchOwner(ppdev);
}

}  // namespace

CH* pchOfSurface(DD_SURFACE_LOCAL* lcl) {
    auto* pch = lcl && lcl->lpGbl ? reinterpret_cast<CH*>(lcl->lpGbl->dwReserved1) : nullptr;
    return pch && pch->ulSignature == CH_SIGNATURE ? pch : nullptr;
}

CH* pchOrPrimary(PDEV* ppdev, DD_SURFACE_LOCAL* lcl) {
    CH* pch = pchOfSurface(lcl);
    if (pch) return pch;
    pch = pchPrimary(ppdev);
    return pch && pch->ulSignature == CH_SIGNATURE ? pch : nullptr;
}

BOOL bReleaseSurface(PDEV* ppdev, DD_SURFACE_LOCAL* lcl) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    CH* pch = pchOfSurface(lcl);
    if (!pch) return FALSE;
    lcl->lpGbl->dwReserved1 = 0;
    if (ppdev->pdsurfScreen && pch == ppdev->pdsurfScreen->pch) {
        pch->ulDDSurface = 0;
        pch->flags &= ~CH_D3D;
        return FALSE;
    }
    if ((ulSurfaceKind(pch) & DDSCAPS_OVERLAY) && ppdev->cOverlaySurfaces) vReleaseOverlaySurface(ppdev, pch);
    if (bTiledFlip(pch) && pdd->cTiledFlipSurfaces && --pdd->cTiledFlipSurfaces == 0) vLeaveTiledFlipMode(ppdev);
    if (!(ppdev->flCaps2 & CAPS2_NO_TILED_FLIP_COPY)) pdd->cTiledFlipSurfacesCopy = pdd->cTiledFlipSurfaces;
    if ((ulSurfaceKind(pch) & DDSCAPS_ZBUFFER) || (pch->flags & SURF_ZBUFFER)) {
        if (ulZMaskHandle(pch) != DZMEM_NO_HANDLE) {
            vDebugPrint(DL_DECISION, "Freeing Z Mask handle %08lX", ulZMaskHandle(pch));
            DZMEM_Free(&pdd->zmask, ulZMaskHandle(pch));
        }
        ulZMaskHandle(pch) = DZMEM_NO_HANDLE;
    }
    pdd->cjDdrawMemory -= cjCounted(pch);
    cjCounted(pch) = 0;
    if (pch->flags & SURF_KEPT) {
        pch->ulDDSurface = 0;
        pch->flags &= ~CH_D3D;
        return FALSE;
    }
    if (pch->pvUser && !bUnmapCHFromUserProcess(ppdev, pch))
        CDX_ASSERT(FALSE, "DdDestroySurface: NONLOCAL Unmap memory Failed");
    FreeCH(pch);
    return TRUE;
}

DWORD APIENTRY DdDestroySurface(DD_DESTROYSURFACEDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    DD_SURFACE_LOCAL* lcl = lpData->lpDDSurface;
    if (lcl->ddsCaps.dwCaps & DDSCAPS_EXECUTEBUFFER) vDebugPrint(DL_DECISION, "Call to destroy Vertex buffer ");
    CH* pch = pchOfSurface(lcl);
    if (!pch || !(pch->flags & CH_FIXED)) return DDHAL_DRIVER_NOTHANDLED;
    if (ppdev->flStatus & STAT_PM4) PM4_IDLE(ppdev->pHw);
    vD3DDestroySurface(ppdev->pD3DDevice, lcl);
    const BOOL bPrimary = ppdev->pdsurfScreen && pch == ppdev->pdsurfScreen->pch;
    if (!bReleaseSurface(ppdev, lcl) && !bPrimary) return DDHAL_DRIVER_NOTHANDLED;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
