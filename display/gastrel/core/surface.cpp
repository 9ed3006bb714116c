// DrvEnableSurface and DrvDisableSurface, the full-screen switch DrvAssertMode, and DrvResetPDEV.
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "gastrel/core/pointer.h"
#include "gastrel/core/tiling.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"
#include "gastrel/ring/qs.h"
#include "sharedcore/miniport.h"

namespace {

struct FORMAT {
    ULONG ulGmc, ulWhite;
};
// Two-byte pixels come in two layouts, told apart by the red mask: 0x7C00 means 5:5:5 with white
// 0x7FFF, anything else is taken as 5:6:5 with white 0xFFFF.
FORMAT fmtOf(PDEV* ppdev) {
    switch (ppdev->cjPelSize) {
    case 1: return {0x720032F0, 0xFF};
    case 2: return ppdev->flRed == 0x7C00 ? FORMAT{0x720033F0, 0x7FFF} : FORMAT{0x720034F0, 0xFFFF};
    case 3: return {0x720035F0, 0};
    default: return {0x720036F0, 0xFFFFFF};
    }
}

template <typename F>
VOID vForControllers(PDEV* ppdev, F f) {
    f(ppdev->pHw);
    if (bSecondaryPresent(ppdev)) f(ppdev->pHwSecondary);
}

CH* pchAllocPrimary(PDEV* ppdev) {
    // The width in bytes is only what is asked for, such as 1024 x 4 = 4096. Later code takes the
    // pitch from the block.
    ULONG cjWidth = static_cast<ULONG>(ppdev->rclScreen.right) * ppdev->cjPelSize;
    return AllocCHWithPitch(&ppdev->LocalHeap, cjWidth, static_cast<ULONG>(ppdev->rclScreen.bottom), 0x01000C51);
}

// *ppso must be null on entry, since it is what decides success. Passing a bits address keeps the
// engine from allocating pixels of its own, and the hook flags of 0 mean it won't call the driver
// to draw on this bitmap.
BOOL bPuntSurface(PDEV* ppdev, SURFOBJ** ppso, SIZEL sizl) {
    HBITMAP hbm = EngCreateBitmap(sizl, static_cast<LONG>(0xDEADBEEF), ppdev->iBitmapFormat, BMF_TOPDOWN | BMF_NOZEROINIT,
                                  reinterpret_cast<PVOID>(0x0BADF00D));
    if (hbm && EngAssociateSurface(reinterpret_cast<HSURF>(hbm), ppdev->hdevEng, 0)) *ppso = EngLockSurface(reinterpret_cast<HSURF>(hbm));
    if (*ppso) return TRUE;
    if (hbm) EngDeleteSurface(reinterpret_cast<HSURF>(hbm));
    return FALSE;
}

VOID vDeleteLocked(SURFOBJ** ppso) {
    if (!*ppso) return;
    // The handle is read first because the SURFOBJ can't be used after the unlock. A null pointer
    // is skipped, so a partly finished enable can be torn down too.
    HSURF hsurf = (*ppso)->hsurf;
    EngUnlockSurface(*ppso);
    EngDeleteSurface(hsurf);
    *ppso = nullptr;
}

// Steps 2 to 20 of the enable; a failure prints its reason and answers NULL.
HSURF hsurfEnable(PDEV* ppdev) {
    // Nothing is undone here when a later step fails: DrvEnableSurface answers a null result by
    // calling DrvDisableSurface. Resources are therefore stored in ppdev or pdsurf where that call
    // finds them, and the zeroed memory keeps pdsurf->pch null until the primary exists.
    auto* pdsurf = static_cast<DSURF*>(DbgEngAllocMem(0x200, FL_ZERO_MEMORY, sizeof(DSURF), ALLOC_TAG));
    if (!pdsurf) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - pDSurf memory alloc failed");
        return nullptr;
    }
    ppdev->pdsurfScreen = pdsurf;
    if (ppdev->flAsicCaps & ASIC_RESERVE_32K) ppdev->cjReserved = 0x8000;
    if (!bEnableHardware(ppdev) || !bEnableHeaps(ppdev)) return nullptr;
    if (ppdev->flAsicCaps & ASIC_RESERVE_32K) {
        ppdev->pchReserved = AllocCHWithPitch(&ppdev->LocalHeap, ppdev->cjReserved, 1, 0x08000011);
        if (!ppdev->pchReserved) return nullptr;
    }
    CH* pch = pchAllocPrimary(ppdev);
    if (!bValidCH(pch)) {
        // The second try asks for the same block with tiling disabled. The flag stays set, so the
        // rest of the driver sees the primary as untiled.
        ppdev->flDisable |= DIS_TILING;
        pch = pchAllocPrimary(ppdev);
        if (!bValidCH(pch)) return nullptr;
    }
    pch->cx = static_cast<ULONG>(ppdev->rclScreen.right);
    pch->cy = static_cast<ULONG>(ppdev->rclScreen.bottom);
    pch->cjPel = ppdev->cjPelSize;
    pch->lPitchPels = static_cast<ULONG>(pch->lPitch) / ppdev->cjPelSize;
    pch->ulDatatype = ulDatatypeFromPDEV(ppdev);
    pch->ulColorFormat = ulDatatypeToColorFormat(pch->ulDatatype);
    pch->pdsurf = pdsurf;
    PROGRAM_CH_PITCHOFFSET(pch);
    pch->aulUnused[0] = pch->aulUnused[1] = 0;
    ppdev->lDeltaPixels = pch->lPitchPels;
    pdsurf->pch = pch;
    pdsurf->flags = DS_PRIMARY | ((pch->flCH & CH_PORTRAIT) ? DS_PORTRAIT : 0);
    pdsurf->ppdev = ppdev;

    RECTL rcl = ppdev->rclScreen;
    if (bRotationOn(ppdev)) {
        if (!ppdev->RotationInfo.pfRotateRect) {
            vDebugPrint(DL_FAIL, "DrvEnableSurface - pfRotateRect is NULL!");
            return nullptr;
        }
        // The heap block keeps the screen's dimensions, while the surface shown to the engine
        // takes those of the turned rectangle.
        ppdev->RotationInfo.pfRotateRect(rcl.right, rcl.bottom, &rcl);
        pch->flCH |= CH_PORTRAIT;
        pdsurf->flags |= DS_PORTRAIT;
    }
    pdsurf->cx = rcl.right;
    pdsurf->cy = rcl.bottom;
    if (bRotationOn(ppdev)) {
        ppdev->pvRotateBuf0 = DbgEngAllocMem(0x400, 0, pch->cjSize, ALLOC_TAG);
        ppdev->pvRotateBuf1 = DbgEngAllocMem(0x400, 0, pch->cjSize, ALLOC_TAG);
        if (!ppdev->pvRotateBuf0 || !ppdev->pvRotateBuf1) {
            // Both buffers are needed, so one alone is given back. The pointers are nulled because
            // DrvDisableSurface frees them again on the failure path.
            DbgEngFree(ppdev->pvRotateBuf0);
            DbgEngFree(ppdev->pvRotateBuf1);
            ppdev->pvRotateBuf0 = ppdev->pvRotateBuf1 = nullptr;
            vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed memory allocation");
            return nullptr;
        }
    }
    FORMAT fmt = fmtOf(ppdev);
    ppdev->ulDefaultGmc = fmt.ulGmc;
    ppdev->ulWhite = fmt.ulWhite;
    ppdev->aulClearedAtEnable[0] = ppdev->aulClearedAtEnable[1] = 0;

    if (!bAssertHardwareMode(ppdev, TRUE)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed bAssertHardwareMode");
        return nullptr;
    }
    if (!bEnablePM4(ppdev->pHw) || (bSecondaryPresent(ppdev) && !bEnablePM4(ppdev->pHwSecondary))) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed to enable PM4");
        return nullptr;
    }
    // A missing hardware pointer doesn't fail the enable: DrvSetPointerShape declines with this
    // flag set, and the engine draws the pointer.
    if (!bEnablePointer(ppdev)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed to enable pointer");
        ppdev->flDisable |= DIS_HW_POINTER;
    }
    if (!bEnablePalette(ppdev)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed to enable palette");
        return nullptr;
    }
    bEnableTiling(ppdev);
    // Failing to get the copy buffer only turns DMA copies off; the enable goes on.
    if (!(ppdev->flDisable & DIS_DMA_COPY) && (ppdev->flStatus & STAT_DMA) &&
        !bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_DMA_COPY_BUFFER, nullptr, 0, ppdev->DMACopyBuffer, sizeof ppdev->DMACopyBuffer))
        ppdev->flDisable |= DIS_DMA_COPY;
    if (!bEnableBitBlt(ppdev) || !bEnableAlphaBlend(ppdev) || !bEnableStretchBlt(ppdev) || !bEnableGradientFill(ppdev)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed to enable rendering function");
        return nullptr;
    }

    SIZEL sizl = {pdsurf->cx, pdsurf->cy};
    // With DMA the screen is an opaque device surface, and the engine reaches it through the
    // driver's hooks. Without it the engine draws straight into video memory through an ordinary
    // bitmap, so no hooks are set and DS_DEVICE is cleared.
    if (ppdev->flStatus & STAT_DMA) {
        ppdev->hsurfScreen = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdsurf), sizl, ppdev->iBitmapFormat);
        if (!ppdev->hsurfScreen) {
            vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - EngCreateDeviceSurface for PDEV failed");
            return nullptr;
        }
        pdsurf->flags |= DS_DEVICE;
    } else if (!bRotationOn(ppdev)) {
        ppdev->hsurfScreen = reinterpret_cast<HSURF>(EngCreateBitmap(sizl, pch->lPitch, ppdev->iBitmapFormat,
                                                                     BMF_TOPDOWN | BMF_NOZEROINIT,
                                                                     reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->ulAddress))));
        if (!ppdev->hsurfScreen) {
            vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - EngCreateBitmap for PDEV failed");
            return nullptr;
        }
        ppdev->flHooks = 0;
        pdsurf->flags &= ~DS_DEVICE;
        ppdev->flDisable |= DIS_ENGINE_PRIMARY;
    } else {
        // The engine can't turn the picture itself when it draws directly, so rotation without DMA
        // fails the enable.
        return nullptr;
    }
    if (!EngAssociateSurface(ppdev->hsurfScreen, ppdev->hdevEng, ppdev->flHooks)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - EngAssociateSurface for PDEV failed");
        return nullptr;
    }
    if (!bPuntSurface(ppdev, &ppdev->psoPunt0, sizl)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed to create punt surface 0");
        return nullptr;
    }
    if (!bPuntSurface(ppdev, &ppdev->psoPunt1, sizl)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed to create punt surface 1");
        return nullptr;
    }
    // The flag is set only after the screen and both punt surfaces exist, and tiling is then
    // enabled a second time with it in place.
    ppdev->flStatus |= STAT_ENABLED;
    bEnableTiling(ppdev);
    return ppdev->hsurfScreen;
}

// Does nothing without hardware cursor images, whose slots would have no blocks.
VOID vShowPointer(PDEV* ppdev, BOOL bOn) {
    if (!(ppdev->flDisable & DIS_HW_POINTER)) vAssertPointer(ppdev, bOn);
}

// Steps 3 and 4 of entering graphics mode and the undo of a failed leave.
VOID vRingsOn(PDEV* ppdev) {
    vForControllers(ppdev, [](HWCONTEXT* pHw) { vAssertPM4(pHw, TRUE); });
}
VOID vRingsOff(PDEV* ppdev) {
    // The rings stop in the opposite order to vRingsOn: secondary first, then primary.
    if (bSecondaryPresent(ppdev)) vAssertPM4(ppdev->pHwSecondary, FALSE);
    vAssertPM4(ppdev->pHw, FALSE);
}

}  // namespace

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
    TRACE_ENTRY("DrvEnableSurface");
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // Counted before the attempt, because the failure path runs DrvDisableSurface, which counts
    // down.
    ++gcSurfaces;
    HSURF hsurf = hsurfEnable(ppdev);
    if (!hsurf) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed");
        DrvDisableSurface(dhpdev);
    }
    TRACE_EXIT("DrvEnableSurface");
    return hsurf;
}

// Takes down a complete or half-built surface, which is why pointers are tested or nulled along
// the way. Surfaces on top of video memory go first, then the blocks in it, then the heaps and
// finally the hardware.
VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!ppdev) return;
    vDeleteLocked(&ppdev->psoPunt0);
    vDeleteLocked(&ppdev->psoPunt1);
    if (ppdev->hsurfScreen) EngDeleteSurface(ppdev->hsurfScreen);
    ppdev->hsurfScreen = nullptr;
    DbgEngFree(ppdev->pvRotateBuf1);
    DbgEngFree(ppdev->pvRotateBuf0);
    ppdev->pvRotateBuf0 = ppdev->pvRotateBuf1 = nullptr;
    vDisableGradientFill(ppdev);
    vDisableAlphaBlend(ppdev);
    vDisableStretchBlt(ppdev);
    vDisableBitBlt(ppdev);
    // If the enable failed before the chip was mapped, the steps that touch its registers are
    // skipped.
    if (ppdev->pHw->flHw & HW_MAPPED) {
        vDisableTiling(ppdev);
        vDisablePointer(ppdev);
        vDisableQS(ppdev);
        if (bSecondaryPresent(ppdev)) vDisablePM4(ppdev->pHwSecondary);
        vDisablePM4(ppdev->pHw);
        bAssertHardwareMode(ppdev, FALSE);
    }
    FreeCH(ppdev->pchReserved);
    ppdev->pchReserved = nullptr;
    if (DSURF* pdsurf = ppdev->pdsurfScreen) {
        // The primary's block must go back before vDisableHeaps takes the heap away, and before
        // the DSURF that points to it is freed.
        if (bValidCH(pdsurf->pch)) FreeCH(pdsurf->pch);
        DbgEngFree(pdsurf);
        ppdev->pdsurfScreen = nullptr;
    }
    vDisableHeaps(ppdev);
    vDisableHardware(ppdev);
    --gcSurfaces;
}

// Leaves or enters graphics mode. A switch that fails partway is rolled back as far as it got, and
// FALSE tells the engine that the mode hasn't changed.
BOOL APIENTRY DrvAssertMode(DHPDEV dhpdev, BOOL bEnable) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!ppdev) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - failed call");
        return FALSE;
    }
    // A failed query leaves the state at 0: the switch is refused as for an unpowered chip.
    ULONG ulState = 0;
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_SWITCH_STATE, nullptr, 0, &ulState, sizeof ulState)) {
        vDebugPrint(DA_CORE | DL_DECISION, " Failed to obtain the device switch state");
        ulState = 0;
    }
    if (ulState == 0) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - A device switch request occurs before chip powers on");
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - failed call");
        return FALSE;
    }
    if (!bEnable) {
        vAssertTiling(ppdev, FALSE);
        // The pointer goes off before the heaps and rings, while its image can still be copied out
        // of video memory.
        vShowPointer(ppdev, FALSE);
        if (bAssertModeHeaps(ppdev, FALSE)) {
            vRingsOff(ppdev);
            if (bAssertHardwareMode(ppdev, FALSE)) {
                ppdev->flStatus &= ~STAT_ENABLED;
                return TRUE;
            }
            bAssertModeHeaps(ppdev, TRUE);
            vRingsOn(ppdev);
        }
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - bAssertHardwareMode failed");
        // Reached whether the heaps or the hardware refused to leave; pointer and tiling were
        // already off in both cases and come back on.
        vShowPointer(ppdev, TRUE);
        vAssertTiling(ppdev, TRUE);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - failed call");
        return FALSE;
    }
    // The hardware mode comes first when entering, since rings, heaps and pointer all work on the
    // chip.
    if (!bAssertHardwareMode(ppdev, TRUE)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - bAssertHardwareMode failed");
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - failed call");
        return FALSE;
    }
    vRingsOn(ppdev);
    if (!bAssertModeHeaps(ppdev, TRUE)) {
        // Only the rings and the hardware mode are on at this point, so only these two are undone.
        vRingsOff(ppdev);
        bAssertHardwareMode(ppdev, FALSE);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - bAssertHardwareMode failed");
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - failed call");
        return FALSE;
    }
    ppdev->flStatus |= STAT_ENABLED;
    // Needs the heaps back, because it writes cursor images into their blocks. It also forgets the
    // cached shapes, so the next one is uploaded anew.
    vShowPointer(ppdev, TRUE);
    vAssertTiling(ppdev, TRUE);
    return TRUE;
}

BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    // Only the state that vResetQS handles passes from the old PDEV to the new one, and the reset
    // is never refused.
    vResetQS(reinterpret_cast<PDEV*>(dhpdevOld), reinterpret_cast<PDEV*>(dhpdevNew));
    return TRUE;
}
