// The overlay's colour controls of both drivers of the family: brightness, contrast, hue, saturation
// and gamma live in the miniport, reached through its control-configuration request; each is mapped
// between the miniport's range and the one DirectDraw gives it. The device is named by its DHPDEV
// (the miniport's handle comes from `hDriverOf`).
#pragma once

#include "dx/ddraw.h"
#include "gdi/ddi.h"

// The miniport's range of one adjustment (its hardware values).
typedef struct _ADJRANGE {
    LONG lMin, lMax;
} ADJRANGE;

// The control-configuration request: 0 on success, -1 when its buffer could not be had, else the
// miniport's failure (a reply shorter than the output buffer counts as one).
LONG CtrlConfigExtEscape(DHPDEV dhpdev, ULONG ulFunction, ULONG ulArgument, const VOID* pvPayload, ULONG cjPayload, PVOID pvOut,
                         ULONG cjOut);
ULONG ulAdjustToDDraw(const ADJRANGE& range, ULONG ulValue, LONG lLow, LONG lHigh);
ULONG ulAdjustFromDDraw(const ADJRANGE& range, ULONG ulValue, LONG lLow, LONG lHigh);

VOID GetBrightness(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID SetBrightness(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID vOVGetGamma(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID vOVSetGamma(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID vOVGetSaturation(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID vOVSetSaturation(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID vOVGetContrast(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID vOVSetContrast(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID vOVGetHue(DHPDEV dhpdev, DDCOLORCONTROL* pcc);
VOID vOVSetHue(DHPDEV dhpdev, DDCOLORCONTROL* pcc);

// What a driver's colour-control callback serves.
struct COLORCONTROLMAP {
    DWORD dwControls;      // DDCOLOR_ flags a set writes and a get reads (gamma on a get only with bGamma)
    BOOL bGamma;           // the chip family reads gamma back
    BOOL bGetFlagsAlone;   // a get is served only when the request's flags are DDRAWI_GETCOLOR alone
};
// The request's colour flags cleared, then for an overlay surface the named controls written (a set)
// or read with their flags (a get). FALSE for a surface that is not an overlay: the caller then
// leaves its colour conversion alone. ddRVal is DD_OK either way: a refused adjustment is traced.
BOOL bServeColorControl(DD_COLORCONTROLDATA* lpData, const COLORCONTROLMAP& map);
