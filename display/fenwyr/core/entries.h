// The driver's entry points, in the order of the table DrvEnableDriver hands out.
#pragma once

#include "gdi/ddi.h"

// Names the entry points in one macro list, expanded here into prototypes and in enable.cpp into
// the rows of gadrvfn, so the two cannot drift apart. FENWYR_DDI_ENTRIES is a separate number: a
// name added without raising it fails to compile, and one removed leaves a zeroed row.
#define FENWYR_ENTRIES(X)                                                                                      \
    X(DrvEnablePDEV) X(DrvCompletePDEV) X(DrvDisablePDEV) X(DrvEnableSurface) X(DrvDisableSurface)           \
    X(DrvAssertMode) X(DrvMovePointer) X(DrvSetPointerShape) X(DrvDitherColor) X(DrvSetPalette) X(DrvGetModes) \
    X(DrvCopyBits) X(DrvBitBlt) X(DrvTextOut) X(DrvResetPDEV) X(DrvStrokePath) X(DrvFillPath) X(DrvLineTo)     \
    X(DrvPaint) X(DrvRealizeBrush) X(DrvCreateDeviceBitmap) X(DrvDeleteDeviceBitmap) X(DrvStretchBlt)          \
    X(DrvDestroyFont) X(DrvSynchronize) X(DrvGetDirectDrawInfo) X(DrvEnableDirectDraw) X(DrvDisableDirectDraw) \
    X(DrvEscape) X(DrvIcmSetDeviceGammaRamp)

#define FENWYR_DECLARE(name) FN_##name name;
FENWYR_ENTRIES(FENWYR_DECLARE)
#undef FENWYR_DECLARE

#define FENWYR_DDI_ENTRIES 30
extern const DRVFN gadrvfn[FENWYR_DDI_ENTRIES];
