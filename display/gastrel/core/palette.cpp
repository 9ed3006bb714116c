// The colour lookup: the device palette (indexed with the static colours at 8 bpp, bit fields
// above), its entries and the gamma ramp loaded through the miniport.
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "sharedcore/palette.h"

namespace {
PALETTEMAP paletteOf(PDEV* ppdev) {
    return {ppdev->hDriver, ppdev->iBitmapFormat, ppdev->flRed, ppdev->flGreen, ppdev->flBlue, &ppdev->hpalDefault, &ppdev->pPal};
}
}  // namespace

BOOL bInitPalette(PDEV* ppdev, DEVINFO* pdi) { return bInitPaletteOf(paletteOf(ppdev), pdi); }

VOID vUninitPalette(PDEV* ppdev) { vUninitPaletteOf(paletteOf(ppdev)); }

BOOL bEnablePalette(PDEV* ppdev) { return bEnablePaletteOf(paletteOf(ppdev)); }

HANDLE hDriverOf(DHPDEV dhpdev) { return reinterpret_cast<PDEV*>(dhpdev)->hDriver; }
