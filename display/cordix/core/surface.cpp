// Surface enable and disable: the primary in video memory, the mode set, the command processors,
// the drawing modules and the engine's surfaces.
#include "cordix/core/entries.h"
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/core/modules.h"
#include "cordix/draw/draw.h"
#include "cordix/memory/dfb.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"

#include <initializer_list>
#include <cstring>

namespace {

constexpr ULONG kReservedBytes = 0x8000;

HSURF hsurfFail(PDEV* ppdev, PCSTR pszWhy) {
    if (pszWhy) vDebugPrint(DA_CORE | DL_DECISION, "%s", pszWhy);
    DrvDisableSurface(reinterpret_cast<DHPDEV>(ppdev));
    TRACE_EXIT("DrvEnableSurface");
    return nullptr;
}

}  // namespace

HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
    TRACE_ENTRY("DrvEnableSurface");
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    ++gcSurfaces;
    ppdev->pdsurfScreen = static_cast<DSURF*>(DbgEngAllocMem(0x200, FL_ZERO_MEMORY, sizeof(DSURF), ALLOC_TAG));
    if (!ppdev->pdsurfScreen) return hsurfFail(ppdev, "DrvEnableSurface - pDSurf memory alloc failed");
    if (ppdev->flMiniportCaps & MPCAPS_RESERVE_32K) ppdev->ulReservedOffset = kReservedBytes;
    if (!bEnableHardware(ppdev) || !bInitCHHeaps(ppdev)) return hsurfFail(ppdev, nullptr);
    ppdev->pfnDFB2DIB = DFB2DIB;
    if (ppdev->flMiniportCaps & MPCAPS_RESERVE_32K) {
        ppdev->pchReserved = AllocCHWithPitch(&ppdev->heapLocal, kReservedBytes, 1, 0x8000011);
        if (!ppdev->pchReserved) return hsurfFail(ppdev, nullptr);
    }

    LONG cx = ppdev->rclScreen.right, cy = ppdev->rclScreen.bottom;
    ULONG cjWidth = static_cast<ULONG>(cx) * ppdev->cjPixel;
    CH* pch = AllocCHWithPitch(&ppdev->heapLocal, cjWidth, static_cast<ULONG>(cy), 0x1000C51);
    if (!pch || pch->ulSignature != CH_SIGNATURE) {
        ppdev->flCaps |= CAPS_NO_TILING;
        pch = AllocCHWithPitch(&ppdev->heapLocal, cjWidth, static_cast<ULONG>(cy), 0x1000C51);
        if (!pch) return hsurfFail(ppdev, nullptr);
    }
    DSURF* pdsurf = ppdev->pdsurfScreen;
    pch->cx = static_cast<ULONG>(cx);
    pch->cy = static_cast<ULONG>(cy);
    pch->cjPixel = ppdev->cjPixel;
    pch->lPitchPixels = pch->lPitch / ppdev->cjPixel;
    pch->ulDatatype = ulDatatypeFromPDEV(ppdev);
    pch->ulColorFormat = ulDatatypeToColorFormat(pch->ulDatatype);
    pch->pOwner = pdsurf;
    pch->x = pch->y = 0;
    vProgramCHPitchOffset(pch);
    ppdev->lDelta = static_cast<LONG>(pch->lPitchPixels);
    pdsurf->pch = pch;
    pdsurf->flags = DS_PRIMARY | ((pch->flags & 0x40000) ? DS_ROTATED : 0);
    pdsurf->ppdev = ppdev;
    pdsurf->cx = cx;
    pdsurf->cy = cy;

    ULONG cjPrimary = pch->lPitch * static_cast<ULONG>(cy);
    if (!(ppdev->flCaps & CAPS_NO_ROTATION)) {
        CDX_ASSERT(ppdev->rotation.pfRotateRect, "DrvEnableSurface - pfRotateRect is NULL!");
        RECTL rcl = {0, 0, cx, cy};
        if (ppdev->rotation.pfRotateRect) ppdev->rotation.pfRotateRect(cx, cy, &rcl);
        pch->flags |= 0x40000;
        pdsurf->cx = rcl.right;
        pdsurf->cy = rcl.bottom;
        ppdev->pvPortraitBits = DbgEngAllocMem(0x400, 0, cjPrimary, ALLOC_TAG);
        ppdev->pvPortraitSourceBits = DbgEngAllocMem(0x400, 0, cjPrimary, ALLOC_TAG);
        if (!ppdev->pvPortraitBits || !ppdev->pvPortraitSourceBits) {
            // Every later fall-back of a rotated display draws through these buffers.
            vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed memory allocation");
            return hsurfFail(ppdev, nullptr);
        }
    }

    switch (ppdev->cjPixel) {
    case 1: ppdev->ulGuiMasterDefault = 0x520032F0, ppdev->ulSolidColorMask = 0xFF; break;
    case 2:
        if (ppdev->flRed == 0x7C00)
            ppdev->ulGuiMasterDefault = 0x520033F0, ppdev->ulSolidColorMask = 0x7FFF;
        else
            ppdev->ulGuiMasterDefault = 0x520034F0, ppdev->ulSolidColorMask = 0xFFFF;
        break;
    case 4: ppdev->ulGuiMasterDefault = 0x520036F0, ppdev->ulSolidColorMask = 0xFFFFFF; break;
    default: return hsurfFail(ppdev, "DrvEnableSurface - Vexlin has no 24bpp support!");
    }

    if (!bAssertHardwareMode(ppdev, TRUE)) return hsurfFail(ppdev, "DrvEnableSurface - failed bAssertHardwareMode");
    if (!bEnablePM4(ppdev->pHw) || (bSecondaryPresent(ppdev) && !bEnablePM4(ppdev->pHwSecondary)))
        return hsurfFail(ppdev, "DrvEnableSurface - failed to enable PM4");
    if (!bEnablePointer(ppdev)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnableSurface - failed to enable pointer");
        ppdev->flCaps |= CAPS_NO_HW_POINTER;
    }
    if (!bEnablePalette(ppdev)) return hsurfFail(ppdev, "DrvEnableSurface - failed to enable palette");
    bEnableTiling(ppdev);
    CreateBridgeSurfaceForMicrotileOnlyTextures(ppdev);

    if (!(ppdev->flCaps & CAPS_NO_DMA_COPY) && (ppdev->flStatus & STAT_PM4) &&
        !bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_DMA_COPY_BUFFER, nullptr, 4, ppdev->DmaCopyBuffer,
                          sizeof ppdev->DmaCopyBuffer))
        ppdev->flCaps |= CAPS_NO_DMA_COPY;

    if (!bEnableBitBlt(ppdev) || !bInstallAlphaBlend(ppdev) || !bInstallGradientFill(ppdev) || !bInstallStretch(ppdev))
        return hsurfFail(ppdev, "DrvEnableSurface - failed to enable rendering function");

    SIZEL sizl = {pdsurf->cx, pdsurf->cy};
    if (ppdev->flStatus & STAT_PM4) {
        ppdev->hsurfScreen = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdsurf), sizl, ppdev->iBitmapFormat);
        if (!ppdev->hsurfScreen) return hsurfFail(ppdev, "DrvEnableSurface - EngCreateDeviceSurface for PDEV failed");
        pdsurf->flags |= DS_VIDEO;
    } else if (!(ppdev->flCaps & CAPS_NO_ROTATION)) {
        return hsurfFail(ppdev, nullptr);  // a rotated display needs the ring
    } else {
        ppdev->hsurfScreen = reinterpret_cast<HSURF>(
            EngCreateBitmap(sizl, static_cast<LONG>(pch->lPitchPixels * ppdev->cjPixel), ppdev->iBitmapFormat,
                            BMF_TOPDOWN | BMF_NOZEROINIT, reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->pjLinear))));
        if (!ppdev->hsurfScreen) return hsurfFail(ppdev, "DrvEnableSurface - EngCreateBitmap for PDEV failed");
        ppdev->flHooks = 0;
        pdsurf->flags &= ~DS_VIDEO;
        ppdev->flCaps |= CAPS_ENGINE_PRIMARY;
    }
    if (!EngAssociateSurface(ppdev->hsurfScreen, ppdev->hdevEng, ppdev->flHooks))
        return hsurfFail(ppdev, "DrvEnableSurface - EngAssociateSurface for PDEV failed");
    if (!(ppdev->psoPunt = psoCreateWorkSurface(ppdev, sizl)))
        return hsurfFail(ppdev, "DrvEnableSurface - failed to create punt surface 0");
    if (!(ppdev->psoPuntSource = psoCreateWorkSurface(ppdev, sizl)))
        return hsurfFail(ppdev, "DrvEnableSurface - failed to create punt surface 1");

    ppdev->flStatus |= STAT_OWNS_DISPLAY;
    bEnableTiling(ppdev);
    TRACE_EXIT("DrvEnableSurface");
    return ppdev->hsurfScreen;
}

VOID APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
    TRACE_ENTRY("DrvDisableSurface");
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!ppdev) {
        TRACE_EXIT("DrvDisableSurface");
        return;
    }
    for (SURFOBJ** ppso : {&ppdev->psoPunt, &ppdev->psoPuntSource}) {
        if (!*ppso) continue;
        HSURF hsurf = (*ppso)->hsurf;
        EngUnlockSurface(*ppso);
        EngDeleteSurface(hsurf);
        *ppso = nullptr;
    }
    if (ppdev->hsurfScreen) {
        EngDeleteSurface(ppdev->hsurfScreen);
        ppdev->hsurfScreen = nullptr;
    }
    DbgEngFree(ppdev->pvPortraitSourceBits);
    DbgEngFree(ppdev->pvPortraitBits);
    ppdev->pvPortraitSourceBits = ppdev->pvPortraitBits = nullptr;
    vRemoveDrawingWorkers(ppdev);
    vDisableBitBlt(ppdev);
    vDisableTiling(ppdev);
    DestroyBridgeSurfaceForMicrotileOnlyTextures(ppdev);
    vDisablePointer(ppdev);
    if (bSecondaryPresent(ppdev)) vDisablePM4(ppdev->pHwSecondary);
    vDisablePM4(ppdev->pHw);
    bAssertHardwareMode(ppdev, FALSE);
    FreeCH(ppdev->pchReserved);
    ppdev->pchReserved = nullptr;
    if (ppdev->pdsurfScreen) {
        if (ppdev->pdsurfScreen->pch && ppdev->pdsurfScreen->pch->ulSignature == CH_SIGNATURE)
            FreeCH(ppdev->pdsurfScreen->pch);
        DbgEngFree(ppdev->pdsurfScreen);
        ppdev->pdsurfScreen = nullptr;
    }
    vFreeCHHeaps(ppdev);
    vDisableHardware(ppdev);
    --gcSurfaces;
    TRACE_EXIT("DrvDisableSurface");
}
