// Lock and unlock, the status and raster questions, and the frame buffer's mapping into a process.
#include <initializer_list>

#include "gastrel/ddraw/ddraw.h"
#include "gastrel/ring/pm4.h"
#include "gastrel/video/vl.h"

#define REG_BLANK0 0x05C
#define REG_BLANK1 0x3FC
#define REG_SCANLINE 0x210

namespace {

BOOL bInBlank(HWCONTEXT* pHw, ULONG ulRegister) { return (ulReadRegister(pHw, ulRegister) & 1) != 0; }

// The overlay is still showing the buffer of this address until the hardware takes its last flip.
BOOL bOverlayShowsMemory(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, CH* pch) {
    return (pch->flCH & SURF_OVERLAY) && ppdev->fpOvPrevious && lcl->lpGbl->fpVidMem == ppdev->fpOvPrevious && bOVAtomicUpdatePending(ppdev);
}

// The cache handle a lock or unlock works on; NULL (ddRVal set) when not even the primary has one.
CH* pchForAccess(PDEV* ppdev, DD_SURFACE_LOCAL* lcl, HRESULT* phr, PCSTR pszNoPrimary, PCSTR pszMismatch) {
    CH* pch = pchOrPrimary(ppdev, lcl);
    if (!pch) {
        vDebugPrint(DL_FAIL, "%s", pszNoPrimary);
        *phr = DDERR_GENERIC;
        return nullptr;
    }
    if (pch != pchPrimary(ppdev) && pch->pSurfaceLocal != lcl) vDebugPrint(DL_FAIL, "%s", pszMismatch);
    return pch;
}

VOID vWaitBlank(HWCONTEXT* pHw, ULONG ulRegister, BOOL bIn) {
    vPollChip("DdWaitForVerticalBlk - the display gave no blank", [&]() { return bInBlank(pHw, ulRegister) == bIn; });
}

}  // namespace

DWORD APIENTRY DdLock(DD_LOCKDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    DD_SURFACE_LOCAL* lcl = lpData->lpDDSurface;
    if (!bDdEnabled(ppdev, "DdLock") || !lcl) {
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    vDebugPrint(0x10000020, "ddsCaps=%lx, fpVidMem=%lx", lcl->ddsCaps.dwCaps, static_cast<ULONG>(gbl->fpVidMem));
    lpData->ddRVal = DD_OK;
    if (bIsMcFourCC(gbl->ddpfSurface) && !(ppdev->flMiniportCaps & MPCAPS_NO_DECODER)) {
        lpData->lpSurfData = reinterpret_cast<LPVOID>(gbl->fpVidMem);
        bVLLockMcSurface(ppdev, gbl->fpVidMem);
        return DDHAL_DRIVER_HANDLED;
    }
    if (bIsFourCC(gbl->ddpfSurface, fcc('D', 'D', 'E', 'S'))) {
        lpData->lpSurfData = reinterpret_cast<LPVOID>(gbl->fpVidMem);
        return DDHAL_DRIVER_HANDLED;
    }
    CH* pch = pchForAccess(ppdev, lcl, &lpData->ddRVal, "DDLock: Invalid primary surface", "DdLock - lpLock surface does not match CH surface!");
    if (!pch) return DDHAL_DRIVER_HANDLED;
    if (lpData->dwFlags & DDLOCK_WAIT) {
        // The retry the runtime makes finds the engine idle.
        if (bDdEngineBusy(ppdev)) {
            vDdIdleEngine(ppdev);
            vDebugPrint(0x10000020, "DDLock: Wait");
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
            return DDHAL_DRIVER_HANDLED;
        }
    } else if (bDdEngineBusy(ppdev)) {
        vDebugPrint(0x10000020, "DDLock: Engine Busy");
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    } else if (bOverlayShowsMemory(ppdev, lcl, pch)) {
        vDebugPrint(0x10000020, "DdLock - DDERR_WASSTILLDRAWING");
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    if (pch->flCH & CH_NONLOCAL) {
        ULONG ul = pch->pvUser;
        if (lpData->bHasRect) ul += lpData->rArea.top * pch->lPitch + lpData->rArea.left * static_cast<LONG>(ppdev->cjPelSize);
        lpData->lpSurfData = reinterpret_cast<LPVOID>(static_cast<ULONG_PTR>(ul));
        return DDHAL_DRIVER_HANDLED;
    }
    vDebugPrint(0x10000020, "DdLock - EXIT");
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY DdUnlock(DD_UNLOCKDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdUnlock") || !lpData->lpDDSurface) return DDHAL_DRIVER_HANDLED;
    DD_SURFACE_GLOBAL* gbl = lpData->lpDDSurface->lpGbl;
    if (bIsMcFourCC(gbl->ddpfSurface)) return bVLUnlockMcSurface(ppdev, gbl->fpVidMem);
    if (bIsFourCC(gbl->ddpfSurface, fcc('D', 'D', 'E', 'S'))) return DDHAL_DRIVER_HANDLED;
    pchForAccess(ppdev, lpData->lpDDSurface, &lpData->ddRVal, "DDUnlock: Invalid primary surface",
                 "DdUnlock - lpUnlock surface does not match CH surface!");
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetBltStatus(DD_GETBLTSTATUSDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdGetBltStatus")) return DDHAL_DRIVER_HANDLED;
    if ((lpData->dwFlags & DDGBS_ISBLTDONE) && bDdEngineBusy(ppdev)) {
        vDebugPrint(0x10000020, "DdGetBltStatus - Outstanding Flip");
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetFlipStatus(DD_GETFLIPSTATUSDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdGetFlipStatus")) return DDHAL_DRIVER_HANDLED;
    if (ppdev->flStatus & STAT_FLIP_PENDING) {
        if (!bFlipCompleted(ppdev)) {
            vDebugPrint(0x10000020, "DdGetFlipStatus - Outstanding Flip");
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
        } else {
            ppdev->flStatus &= ~STAT_FLIP_PENDING;
        }
    }
    if (CH* pch = pchOfSurface(ppdev, lpData->lpDDSurface); pch && bOverlayShowsMemory(ppdev, lpData->lpDDSurface, pch))
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetScanLine(DD_GETSCANLINEDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdGetScanLine")) return DDHAL_DRIVER_HANDLED;
    HWCONTEXT* pHw = ppdev->pHw;
    BOOL bBlank = FALSE;
    if (pHw->flHw & HW_CTRL1)
        bBlank = bInBlank(pHw, REG_BLANK0) && bInBlank(pHw, REG_BLANK1);
    else if (pHw->flHw & HW_CTRL0)
        bBlank = bInBlank(pHw, REG_BLANK0);
    if (bBlank) {
        vDebugPrint(0x20, "VerticalBlankInProgress");
        lpData->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
    } else {
        lpData->dwScanLine = (ulReadRegister(pHw, REG_SCANLINE) >> 16) & 0x7FF;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdWaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdWaitForVerticalBlank")) return DDHAL_DRIVER_HANDLED;
    HWCONTEXT* pHw = ppdev->pHw;
    const BOOL bSecond = (pHw->flHw & HW_CTRL1) != 0;
    switch (lpData->dwFlags) {
    case DDWAITVB_I_TESTVB:
        vDebugPrint(0x10000020, "DdWaitForVerticalBlk - DDWAITVB_I_TESTVB");
        lpData->bIsInVB = bInBlank(pHw, REG_BLANK0) && (!bSecond || bInBlank(pHw, REG_BLANK1));
        return DDHAL_DRIVER_HANDLED;
    case DDWAITVB_BLOCKBEGIN:
    case DDWAITVB_BLOCKEND: {
        const BOOL bBegin = lpData->dwFlags == DDWAITVB_BLOCKBEGIN;
        vDebugPrint(0x10000020, bBegin ? "DdWaitForVerticalBlk - DDWAITVB_BLOCKBEGIN" : "DdWaitForVerticalBlk - DDWAITVB_BLOCKEND");
        for (ULONG r : {ULONG{REG_BLANK0}, ULONG{REG_BLANK1}}) {
            if (r == REG_BLANK1 && !bSecond) break;
            vWaitBlank(pHw, r, !bBegin);
            vWaitBlank(pHw, r, bBegin);
        }
        return DDHAL_DRIVER_HANDLED;
    }
    default: vDebugPrint(0x10000020, "DdWaitForVerticalBlk - Not Handled"); return DDHAL_DRIVER_NOTHANDLED;
    }
}

DWORD APIENTRY DdMapMemory(DD_MAPMEMORYDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!ppdev) {
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    const ULONG hProcess = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(lpData->hProcess));
    USERMAPPING um = {UM_FRAMEBUFFER, ulAddress(ppdev->pHw->pjVideoMemory), 0, 0, 0, ppdev->LocalHeap.cjTotal};
    if (lpData->bMap) {
        if (bMapCHToUserProcess(ppdev, hProcess, &um))
            lpData->fpProcess = um.pvUser;
        else
            lpData->ddRVal = DDERR_GENERIC;
    } else {
        um.hProcess = hProcess;
        um.pvUser = static_cast<ULONG>(lpData->fpProcess);
        if (!bUnmapFromUserProcess(ppdev->hDriver, &um)) vDebugPrint(0x10000020, "Failed DdMapMemory - unmapping of mem");
    }
    return DDHAL_DRIVER_HANDLED;
}
