// DrvDeriveSurface: an engine device bitmap over a DirectDraw surface's block, so that the engine's
// drawing on it comes to the driver's accelerated paths.
#include "dx/ddobjects.h"
#include "gastrel/core/entries.h"
#include "gastrel/core/pdev.h"

HBITMAP APIENTRY DrvDeriveSurface(DD_DIRECTDRAW_GLOBAL* pDirectDraw, DD_SURFACE_LOCAL* pSurface) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvDeriveSurface - ENTRY");
    auto* ppdev = static_cast<PDEV*>(pDirectDraw->dhpdev);
    if (!ppdev) {
        vDebugPrint(DL_FAIL, "ppdev cannot be NULL!");
        return nullptr;
    }
    if (ppdev->flDisable2 & DIS2_NO_DERIVED) return nullptr;
    DD_SURFACE_GLOBAL* pGbl = pSurface->lpGbl;
    if (pGbl->ddpfSurface.dwFlags & DDPF_FOURCC) {
        vDebugPrint(DL_FAIL, "DrvDeriveSurface - ERROR - GDI Called us with a FourCC surface!");
        return nullptr;
    }
    if (pGbl->ddpfSurface.dwRGBBitCount != ppdev->cjPelSize * 8) return nullptr;

    // A surface of its own block gets a record of its own; any other stands for the primary.
    auto* pch = reinterpret_cast<CH*>(pGbl->dwReserved1);
    BOOL bOwn = bValidCH(pch);
    DSURF* pdsurf = bOwn ? static_cast<DSURF*>(DbgEngAllocMem(0x200, FL_ZERO_MEMORY, sizeof(DSURF), ALLOC_TAG))
                         : ppdev->pdsurfScreen;
    HBITMAP hbm = nullptr;
    if (pdsurf) {
        SIZEL sizl = {static_cast<LONG>(pGbl->wWidth), static_cast<LONG>(pGbl->wHeight)};
        hbm = EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(pdsurf), sizl, ppdev->iBitmapFormat);
        if (hbm && EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng,
                                       (ppdev->flHooks & ~HOOK_SYNCHRONIZE) | HOOK_SYNCHRONIZEACCESS)) {
            if (bOwn) {
                pdsurf->flags = DS_DEVICE | DS_DERIVED;
                pdsurf->cx = sizl.cx, pdsurf->cy = sizl.cy;
                pdsurf->ppdev = ppdev;
                pdsurf->pch = pch;
                pch->pdsurf = pdsurf;
                pch->flCH |= CH_DEVBITMAP;
            }
            vDebugPrint(DA_CORE | DL_ENTRY, "DrvDeriveSurface - EXIT");
            return hbm;
        }
    }
    // The engine's surface goes whichever record it was made over; the primary's record stays.
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    if (bOwn) DbgEngFree(pdsurf);
    vDebugPrint(DA_CORE | DL_DECISION, "DrvDeriveSurface - ERROR: pdsurf was NULL!");
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvDeriveSurface - EXIT (error)");
    return nullptr;
}
