// The driver's entry points, reached by the engine through the table DrvEnableDriver hands out.
#pragma once

#include "gdi/ddi.h"

#define CORDIX_ENTRIES(X)                                                                                      \
    X(DrvEnablePDEV) X(DrvCompletePDEV) X(DrvDisablePDEV) X(DrvEnableSurface) X(DrvDisableSurface)           \
    X(DrvGetModes) X(DrvAssertMode) X(DrvMovePointer) X(DrvSetPointerShape) X(DrvDitherColor) X(DrvSetPalette) \
    X(DrvCopyBits) X(DrvBitBlt) X(DrvTextOut) X(DrvStrokePath) X(DrvFillPath) X(DrvPaint) X(DrvStretchBlt)     \
    X(DrvRealizeBrush) X(DrvCreateDeviceBitmap) X(DrvDeleteDeviceBitmap) X(DrvDestroyFont) X(DrvEscape)        \
    X(DrvSynchronize) X(DrvTransparentBlt) X(DrvIcmSetDeviceGammaRamp) X(DrvDeriveSurface) X(DrvGradientFill) \
    X(DrvAlphaBlend) X(DrvLineTo) X(DrvResetPDEV) X(DrvGetDirectDrawInfo) X(DrvEnableDirectDraw)              \
    X(DrvDisableDirectDraw)

#define CORDIX_DECLARE(name) FN_##name name;
CORDIX_ENTRIES(CORDIX_DECLARE)
#undef CORDIX_DECLARE

#define CORDIX_DDI_ENTRIES 34
extern const DRVFN gadrvfn[CORDIX_DDI_ENTRIES];
