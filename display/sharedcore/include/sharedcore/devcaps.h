// The engine's capability blocks of a display mode: GDIINFO and DEVINFO.
#pragma once

#include "gdi/ddi.h"

// Both blocks for a mode of cx x cy pixels; the indexed (8 bpp) or direct-colour figures follow from
// the bitmap format, the DAC bits per gun from the colour masks. `cBitsPixel` is what the engine is
// told the depth is.
VOID vFillModeCaps(GDIINFO* pgdi, DEVINFO* pdi, ULONG cx, ULONG cy, ULONG cBitsPixel, ULONG iBitmapFormat, FLONG flRed,
                   FLONG flGreen, FLONG flBlue, ULONG ulRefresh, ULONG ulLogPixels);
