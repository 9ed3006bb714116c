// DdLock and DdUnlock: the processor's view of a surface, after the engine is done with it.
#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/surface.h"
#include "nt/status.h"
#include "cordix/ddraw/textile.h"
#include "cordix/ring/pm4.h"

namespace {

BOOL bDecodeAssist(PDEV* ppdev, const DD_SURFACE_GLOBAL* gbl) {
    return !(ppdev->flOptions & OPT_NO_DECODE_ASSIST) &&
           (bIsFourCC(gbl->ddpfSurface, fcc('M', '2', 'R', '4')) || bIsFourCC(gbl->ddpfSurface, fcc('M', '2', 'A', 'M')));
}

BOOL bEngineBusy(PDEV* ppdev) { return (ulReadRegister(ppdev->pHw, REG_ENGINE_STATUS) & ENGINE_BUSY) != 0; }

}  // namespace

VOID vDdCheckEnabled(PDEV* ppdev, PCSTR pszMessage) { CDX_ASSERT(ppdev->flStatus & STAT_DDRAW, pszMessage); }

VOID vDdWaitForIdle(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_DD_QS) uQSSynchronize(ppdev);
    else PM4_IDLE(ppdev->pHw);
}

DWORD APIENTRY DdLock(DD_LOCKDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdLock - ENTRY");
    vDdCheckEnabled(ppdev, "DdLock - DDHAL is not enabled!");
    DD_SURFACE_LOCAL* lcl = lpData->lpDDSurface;
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    vDebugPrint(DL_DECISION, "ddsCaps=%lx, fpVidMem=%lx", lcl->ddsCaps.dwCaps, gbl->fpVidMem);
    CH* pch = pchOrPrimary(ppdev, lcl);
    lpData->ddRVal = DD_OK;
    if (!pch) {
        vDebugPrint(DL_DECISION, "DDLock: Invalid primary surface");
        lpData->ddRVal = E_FAIL;
        return DDHAL_DRIVER_HANDLED;
    }
    CDX_ASSERT(pch == pchPrimary(ppdev) || pch->ulDDSurface == reinterpret_cast<ULONG_PTR>(lcl),
               "DdLock - lpLock surface does not match CH surface!");
    if (bDecodeAssist(ppdev, gbl) || bIsFourCC(gbl->ddpfSurface, fcc('D', 'D', 'E', 'S'))) {
        // Decode-assist control blocks come with the video library; both are handed out as they lie.
        lpData->lpSurfData = reinterpret_cast<LPVOID>(gbl->fpVidMem);
        return DDHAL_DRIVER_HANDLED;
    }
    // With the wait flag the lock waits for the engine (the wait is bounded by the chip's answer
    // time) and goes on once it is idle; without it a busy engine is reported at once.
    if (lpData->dwFlags & DDLOCK_WAIT) vDdWaitForIdle(ppdev);
    if (bEngineBusy(ppdev)) {
        vDebugPrint(DL_DECISION, (lpData->dwFlags & DDLOCK_WAIT) ? "DDLock: Wait" : "DDLock: Engine Busy");
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // A surface a Direct3D list still draws into waits for that list.
    if (!bD3DPrepareSurfaceLock(ppdev->pD3DDevice, lcl)) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    if (bDdOverlayShowsMemory(ppdev, lcl)) {
        vDebugPrint(DL_DECISION, "DdLock - DDERR_WASSTILLDRAWING");
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!bPrepareSurfaceForLock(ppdev, pch, lcl)) {
        lpData->ddRVal = DDERR_CANTLOCKSURFACE;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!(pch->flags & CH_NONLOCAL)) return DDHAL_DRIVER_NOTHANDLED;
    ULONG ulAddress = pch->pvUser;
    if (lpData->bHasRect) {
        // The runtime checked the rectangle against the surface; the driver keeps it inside the block too.
        const RECTL& r = lpData->rArea;
        if (r.left < 0 || r.top < 0 || static_cast<ULONG>(r.top) >= pch->cy || static_cast<ULONG>(r.left) >= pch->cx) {
            lpData->ddRVal = DDERR_INVALIDRECT;
            return DDHAL_DRIVER_HANDLED;
        }
        ulAddress += static_cast<ULONG>(r.top) * pch->lPitch + static_cast<ULONG>(r.left) * ppdev->cjPixel;
    }
    lpData->lpSurfData = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(ulAddress));
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdUnlock(DD_UNLOCKDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdUnlock - ENTRY");
    vDdCheckEnabled(ppdev, "DdUnlock - DDHAL is not enabled!");
    DD_SURFACE_LOCAL* lcl = lpData->lpDDSurface;
    lpData->ddRVal = DD_OK;
    if (bDecodeAssist(ppdev, lcl->lpGbl)) return DDHAL_DRIVER_HANDLED;
    CH* pch = pchOrPrimary(ppdev, lcl);
    if (!pch) {
        vDebugPrint(DL_DECISION, "DDUnlock: Invalid primary surface");
        lpData->ddRVal = E_FAIL;
        return DDHAL_DRIVER_HANDLED;
    }
    CDX_ASSERT(pch == pchPrimary(ppdev) || pch->ulDDSurface == reinterpret_cast<ULONG_PTR>(lcl),
               "DdUnlock - lpUnlock surface does not match CH surface!");
    vRestoreSurfaceAfterUnlock(ppdev, pch, lcl);
    return DDHAL_DRIVER_HANDLED;
}
