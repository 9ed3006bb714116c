// The driver's entry points, in the order of the table DrvEnableDriver hands out.
#pragma once

#include "gdi/ddi.h"

// Keeps the entry-point names in one list that expands through whatever macro is passed as X. Here
// it yields one FN_ prototype per name. The list holds 27 names and LOMVEX_DDI_ENTRIES is a
// separate literal, so adding or removing a name means changing both.
#define LOMVEX_ENTRIES(X)                                                                                       \
    X(DrvEnablePDEV) X(DrvCompletePDEV) X(DrvDisablePDEV) X(DrvEnableSurface) X(DrvDisableSurface)            \
    X(DrvAssertMode) X(DrvSetPalette) X(DrvMovePointer) X(DrvSetPointerShape) X(DrvDitherColor) X(DrvBitBlt)  \
    X(DrvCopyBits) X(DrvTextOut) X(DrvFillPath) X(DrvLineTo) X(DrvSynchronize) X(DrvRealizeBrush)             \
    X(DrvEscape) X(DrvCreateDeviceBitmap) X(DrvDeleteDeviceBitmap) X(DrvGetModes) X(DrvGetDirectDrawInfo)     \
    X(DrvEnableDirectDraw) X(DrvDisableDirectDraw) X(DrvDestroyFont) X(DrvIcmSetDeviceGammaRamp)              \
    X(DrvDeriveSurface)

#define LOMVEX_DECLARE(name) FN_##name name;
LOMVEX_ENTRIES(LOMVEX_DECLARE)
#undef LOMVEX_DECLARE

#define LOMVEX_DDI_ENTRIES 27
extern const DRVFN gadrvfn[LOMVEX_DDI_ENTRIES];
