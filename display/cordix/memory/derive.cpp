// DrvDeriveSurface: an engine device bitmap over a DirectDraw surface's block, so that the engine's
// drawing on it comes to the driver's accelerated paths. The derived bitmap never owns the block.
#include "cordix/core/entries.h"
#include "cordix/d3d/d3d.h"
#include "cordix/memory/dfb.h"
#include "dx/ddobjects.h"

HBITMAP APIENTRY DrvDeriveSurface(DD_DIRECTDRAW_GLOBAL* pDirectDraw, DD_SURFACE_LOCAL* pSurface) {
    TRACE_ENTRY("DrvDeriveSurface");
    auto* ppdev = static_cast<PDEV*>(pDirectDraw->dhpdev);
    if (!ppdev) {
        CDX_ASSERT(FALSE, "ppdev cannot be NULL!");
        return nullptr;
    }
    // Direct3D, which may claim a surface for itself, does not run on this device yet.
    if (ppdev->flCaps2 & CAPS2_NO_DERIVED) return nullptr;
    // A target drawn at the anti-alias scale holds its picture elsewhere: the engine must not draw on it.
    D3DAATARGET aa;
    if (ppdev->pD3DDevice && bD3DQueryAntiAliasTarget(ppdev->pD3DDevice, pSurface, &aa)) return nullptr;
    DD_SURFACE_GLOBAL* pGbl = pSurface->lpGbl;
    if (pGbl->ddpfSurface.dwFlags & DDPF_FOURCC) {
        CDX_ASSERT(FALSE, "DrvDeriveSurface - ERROR - GDI Called us with a FourCC surface!");
        return nullptr;
    }
    if (pGbl->ddpfSurface.dwRGBBitCount != ppdev->cjPixel * 8) return nullptr;

    // A surface with a block of its own gets a record of its own; any other stands for the primary.
    auto* pch = reinterpret_cast<CH*>(pGbl->dwReserved1);
    const BOOL bOwn = pch && pch->ulSignature == CH_SIGNATURE;
    DSURF* pdsurf = bOwn ? static_cast<DSURF*>(DbgEngAllocMem(0x10, 0, sizeof(DSURF), ALLOC_TAG)) : ppdev->pdsurfScreen;
    HBITMAP hbm = nullptr;
    if (pdsurf) {
        const SIZEL sizl = {static_cast<LONG>(pGbl->wWidth), static_cast<LONG>(pGbl->wHeight)};
        hbm = EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(pdsurf), sizl, ppdev->iBitmapFormat);
        if (hbm && EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, flDfbHooks(ppdev))) {
            if (bOwn) {
                pdsurf->flags = DS_VIDEO | DS_DERIVED;
                pdsurf->cx = sizl.cx, pdsurf->cy = sizl.cy;
                pdsurf->ppdev = ppdev;
                pdsurf->pch = pch;
                // The primary's block keeps the primary's record as its owner.
                if (!ppdev->pdsurfScreen || pch != ppdev->pdsurfScreen->pch) {
                    pch->pOwner = pdsurf;
                    pch->flags |= CH_DEVBITMAP;
                }
            }
            TRACE_EXIT("DrvDeriveSurface");
            return hbm;
        }
    }
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    if (bOwn && pdsurf) DbgEngFree(pdsurf);
    vDebugPrint(DA_CORE | DL_DECISION, "DrvDeriveSurface - ERROR: pdsurf was NULL!");
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvDeriveSurface - EXIT (error)");
    return nullptr;
}
