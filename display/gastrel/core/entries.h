// The driver's entry points, reached by the engine through the table DrvEnableDriver hands out.
#pragma once

#include "gdi/ddi.h"

#define GASTREL_ENTRIES(X)                                                                                  \
    X(DrvEnablePDEV) X(DrvCompletePDEV) X(DrvDisablePDEV) X(DrvEnableSurface) X(DrvDisableSurface)        \
    X(DrvGetModes) X(DrvAssertMode) X(DrvSetPalette) X(DrvCopyBits) X(DrvBitBlt) X(DrvRealizeBrush)        \
    X(DrvCreateDeviceBitmap) X(DrvDeleteDeviceBitmap) X(DrvSynchronize) X(DrvIcmSetDeviceGammaRamp)       \
    X(DrvResetPDEV)

#define GASTREL_DECLARE(name) FN_##name name;
GASTREL_ENTRIES(GASTREL_DECLARE)
#undef GASTREL_DECLARE

#define GASTREL_COUNT(name) +1
constexpr ULONG kGastrelEntries = 0 GASTREL_ENTRIES(GASTREL_COUNT);
#undef GASTREL_COUNT
extern const DRVFN gadrvfn[kGastrelEntries];
