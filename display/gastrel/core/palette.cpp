// The colour lookup: the device palette (indexed with the static colours at 8 bpp, bit fields
// above), its entries and the gamma ramp loaded through the miniport.
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "sharedcore/palette.h"

BOOL bInitPalette(PDEV* ppdev, DEVINFO* pdi) {
    HPALETTE hpal = hpalCreateDefault(ppdev->iBitmapFormat, ppdev->flRed, ppdev->flGreen, ppdev->flBlue, &ppdev->pPal);
    ppdev->hpalDefault = pdi->hpalDefault = hpal;
    return hpal != nullptr;
}

VOID vUninitPalette(PDEV* ppdev) {
    if (ppdev->hpalDefault) EngDeletePalette(ppdev->hpalDefault);
    DbgEngFree(ppdev->pPal);
    ppdev->hpalDefault = nullptr;
    ppdev->pPal = nullptr;
}

BOOL bEnablePalette(PDEV* ppdev) {
    vDebugPrint(DL_ENTRY, "bEnablePalette - ENTRY");
    BOOL b = ppdev->iBitmapFormat != BMF_8BPP || bLoadColorRegisters(ppdev->hDriver, ppdev->pPal);
    vDebugPrint(DL_ENTRY, "bEnablePalette - EXIT");
    return b;
}

HANDLE hDriverOf(DHPDEV dhpdev) { return reinterpret_cast<PDEV*>(dhpdev)->hDriver; }
