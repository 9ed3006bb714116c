// The colour lookup: the device palette (indexed with the static colours at 8 bpp, bit fields
// above), its entries and the gamma ramp loaded through the miniport, and the gamma mode of tiled
// flipping.
#include "cordix/core/entries.h"
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/memory/tiling.h"
#include "sharedcore/palette.h"

BOOL bInitPaletteDevInfo(PDEV* ppdev, DEVINFO* pdi) {
    HPALETTE hpal = hpalCreateDefault(ppdev->iBitmapFormat, ppdev->flRed, ppdev->flGreen, ppdev->flBlue, &ppdev->pPalette);
    ppdev->hpalDefault = pdi->hpalDefault = hpal;
    return hpal != nullptr;
}

VOID vDisablePalette(PDEV* ppdev) {
    if (ppdev->hpalDefault) EngDeletePalette(ppdev->hpalDefault);
    DbgEngFree(ppdev->pPalette);
    ppdev->hpalDefault = nullptr;
    ppdev->pPalette = nullptr;
}

BOOL bEnablePalette(PDEV* ppdev) {
    vDebugPrint(DL_ENTRY, "bEnablePalette - ENTRY");
    BOOL b = ppdev->iBitmapFormat != BMF_8BPP || bLoadColorRegisters(ppdev->hDriver, ppdev->pPalette);
    vDebugPrint(DL_ENTRY, "bEnablePalette - EXIT");
    return b;
}

HANDLE hDriverOf(DHPDEV dhpdev) { return reinterpret_cast<PDEV*>(dhpdev)->hDriver; }

BOOL bEnterTiledFlipMode(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_TILED_FLIP) return TRUE;
    if (!(ppdev->flCaps & CAPS_NO_GAMMA_MODE) && !(ppdev->flStatus & STAT_GAMMA_SAVED)) {
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_GAMMA_MODE, nullptr, 0, &ppdev->ulSavedGammaMode,
                              sizeof ppdev->ulSavedGammaMode)) {
            vDebugPrint(DA_CORE | DL_DECISION, "Failed to get GammaMode");
            return FALSE;
        }
        ULONG ulMode = 1;
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_GAMMA_MODE, &ulMode, sizeof ulMode, nullptr, sizeof ulMode)) {
            vDebugPrint(DA_CORE | DL_DECISION, "Failed to set GammaMode");
            return FALSE;
        }
        ppdev->flStatus |= STAT_GAMMA_SAVED;
    }
    ppdev->flStatus |= STAT_TILED_FLIP;
    return bEnableTiling(ppdev);
}

VOID vLeaveTiledFlipMode(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_TILED_FLIP)) return;
    vAssertTiling(ppdev, FALSE);
    if (ppdev->flStatus & STAT_GAMMA_SAVED) {
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_GAMMA_MODE, &ppdev->ulSavedGammaMode,
                              sizeof ppdev->ulSavedGammaMode, nullptr, sizeof ppdev->ulSavedGammaMode))
            vDebugPrint(DA_CORE | DL_DECISION, "Failed to restore GammaMode");
        ppdev->flStatus &= ~STAT_GAMMA_SAVED;
    }
    ppdev->flStatus &= ~STAT_TILED_FLIP;
}
