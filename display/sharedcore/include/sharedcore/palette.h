// The colour lookup both drivers of the family load the same way: the default palette (indexed with
// the static colours at 8 bpp, bit fields above), the colour-register block of the miniport and the
// gamma ramp. Each driver keeps the results in its own device record.
#pragma once

#include "gdi/ddi.h"

// The default palette; at 8 bpp also its 256 entries (freed by the caller with DbgEngFree), else null.
HPALETTE hpalCreateDefault(ULONG iBitmapFormat, FLONG flRed, FLONG flGreen, FLONG flBlue, PALETTEENTRY** ppPal);
// All 256 entries into the colour registers, their flags bytes cleared.
BOOL bLoadColorRegisters(HANDLE hDriver, const PALETTEENTRY* pPal);
// Entries iStart .. iStart + cColors of the engine's palette into the colour registers; a range past
// the 256 registers is refused.
BOOL bSetColorRegisters(HANDLE hDriver, PALOBJ* ppalo, ULONG iStart, ULONG cColors);
// A ramp of 256 words per colour (red, green, blue) to the miniport as 256 bytes of each.
BOOL bSetGammaRamp(HANDLE hDriver, const USHORT* pusRamp);

// Where a device record keeps its colour format and its palette.
struct PALETTEMAP {
    HANDLE hDriver;
    ULONG iBitmapFormat;
    FLONG flRed, flGreen, flBlue;
    HPALETTE* phpalDefault;
    PALETTEENTRY** ppPal;
};
// The default palette into the record and the engine's DEVINFO; FALSE without one.
BOOL bInitPaletteOf(const PALETTEMAP& map, DEVINFO* pdi);
// The palette deleted and its entries freed; both cleared.
VOID vUninitPaletteOf(const PALETTEMAP& map);
// At 8 bpp the 256 entries into the colour registers; TRUE at once at other depths.
BOOL bEnablePaletteOf(const PALETTEMAP& map);

// The miniport handle of a device record; defined once by each driver.
HANDLE hDriverOf(DHPDEV dhpdev);

FN_DrvSetPalette DrvSetPalette;
FN_DrvIcmSetDeviceGammaRamp DrvIcmSetDeviceGammaRamp;
