// The overlay's colour controls and the miniport request that carries them.
#pragma once

#include "cordix/core/pdev.h"
#include "dx/ddraw.h"

// The miniport's range of one adjustment (its hardware values).
typedef struct _ADJRANGE {
    LONG lMin, lMax;
} ADJRANGE;

// The control-configuration request: 0 on success, -1 when its buffer could not be had, else the
// miniport's failure (a reply shorter than the output buffer counts as one).
LONG CtrlConfigExtEscape(PDEV* ppdev, ULONG ulFunction, ULONG ulArgument, const VOID* pvPayload, ULONG cjPayload,
                         PVOID pvOut, ULONG cjOut);
ULONG ulAdjustToDDraw(const ADJRANGE& range, ULONG ulValue, LONG lLow, LONG lHigh);
ULONG ulAdjustFromDDraw(const ADJRANGE& range, ULONG ulValue, LONG lLow, LONG lHigh);

VOID GetBrightness(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID SetBrightness(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVGetGamma(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVSetGamma(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVGetSaturation(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVSetSaturation(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVGetContrast(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVSetContrast(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVGetHue(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVSetHue(PDEV* ppdev, DDCOLORCONTROL* pcc);
VOID vOVSetupColorConversion(PDEV* ppdev);
