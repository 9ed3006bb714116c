// The driver's entry points, reached by the engine through the table DrvEnableDriver hands out.
#pragma once

#include "gdi/ddi.h"

#define GASTREL_ENTRIES(X)                                                                                  \
    X(DrvEnablePDEV) X(DrvCompletePDEV) X(DrvDisablePDEV) X(DrvEnableSurface) X(DrvDisableSurface)        \
    X(DrvGetModes) X(DrvAssertMode) X(DrvMovePointer) X(DrvSetPointerShape) X(DrvDitherColor) X(DrvSetPalette) X(DrvCopyBits) X(DrvBitBlt) X(DrvTextOut) X(DrvStrokePath) X(DrvFillPath) X(DrvPaint)        \
    X(DrvRealizeBrush) X(DrvCreateDeviceBitmap) X(DrvDeleteDeviceBitmap) X(DrvDestroyFont) X(DrvEscape) X(DrvSynchronize) \
    X(DrvStretchBlt) X(DrvTransparentBlt) X(DrvIcmSetDeviceGammaRamp) X(DrvDeriveSurface) X(DrvGradientFill) X(DrvAlphaBlend) X(DrvLineTo) X(DrvResetPDEV) \
    X(DrvGetDirectDrawInfo) X(DrvEnableDirectDraw) X(DrvDisableDirectDraw)

// Only what the table holds is offered to the engine: the hooks of its drawing entries.
#define GASTREL_HOOKS (HOOK_BITBLT | HOOK_COPYBITS | HOOK_SYNCHRONIZE | HOOK_TRANSPARENTBLT | HOOK_PAINT | HOOK_STRETCHBLT | HOOK_ALPHABLEND | \
                       HOOK_STROKEPATH | HOOK_LINETO | HOOK_FILLPATH | HOOK_GRADIENTFILL | HOOK_TEXTOUT)
#define GASTREL_GCAPS_NOT_HOOKED 0
#define GASTREL_GCAPS2_NOT_HOOKED 0

#define GASTREL_DECLARE(name) FN_##name name;
GASTREL_ENTRIES(GASTREL_DECLARE)
#undef GASTREL_DECLARE

#define GASTREL_COUNT(name) +1
constexpr ULONG kGastrelEntries = 0 GASTREL_ENTRIES(GASTREL_COUNT);
#undef GASTREL_COUNT
extern const DRVFN gadrvfn[kGastrelEntries];
