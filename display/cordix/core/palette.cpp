// The colour lookup: the device palette (indexed with the static colours at 8 bpp, bit fields
// above), its entries and the gamma ramp loaded through the miniport, and the gamma mode of tiled
// flipping.
#include "cordix/core/entries.h"
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/memory/tiling.h"
#include "sharedcore/palette.h"

namespace {
// Wraps the device record for the shared palette routines, which get the addresses of hpalDefault
// and pPalette, and switches the gamma mode around tiled flipping. STAT_TILED_FLIP and
// STAT_GAMMA_SAVED record how far entering got, so that leaving undoes just that.
PALETTEMAP paletteOf(PDEV* ppdev) {
    return {ppdev->hDriver, ppdev->iBitmapFormat, ppdev->flRed, ppdev->flGreen, ppdev->flBlue, &ppdev->hpalDefault, &ppdev->pPalette};
}
}  // namespace

BOOL bInitPaletteDevInfo(PDEV* ppdev, DEVINFO* pdi) { return bInitPaletteOf(paletteOf(ppdev), pdi); }

VOID vDisablePalette(PDEV* ppdev) { vUninitPaletteOf(paletteOf(ppdev)); }

BOOL bEnablePalette(PDEV* ppdev) { return bEnablePaletteOf(paletteOf(ppdev)); }

HANDLE hDriverOf(DHPDEV dhpdev) { return reinterpret_cast<PDEV*>(dhpdev)->hDriver; }

BOOL bEnterTiledFlipMode(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_TILED_FLIP) return TRUE;
    // The mode is read only while none is saved; otherwise the 1 set below could be taken for the
    // original.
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
        // Set after both requests succeeded, so a restore never writes a value that was not read.
        ppdev->flStatus |= STAT_GAMMA_SAVED;
    }
    ppdev->flStatus |= STAT_TILED_FLIP;
    return bEnableTiling(ppdev);
}

VOID vLeaveTiledFlipMode(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_TILED_FLIP)) return;
    // Tiling is switched off first, then the saved gamma mode goes back.
    vAssertTiling(ppdev, FALSE);
    if (ppdev->flStatus & STAT_GAMMA_SAVED) {
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_GAMMA_MODE, &ppdev->ulSavedGammaMode,
                              sizeof ppdev->ulSavedGammaMode, nullptr, sizeof ppdev->ulSavedGammaMode))
            vDebugPrint(DA_CORE | DL_DECISION, "Failed to restore GammaMode");
        // Cleared even if the restore failed, so the next entry reads the mode afresh.
        ppdev->flStatus &= ~STAT_GAMMA_SAVED;
    }
    ppdev->flStatus &= ~STAT_TILED_FLIP;
}
