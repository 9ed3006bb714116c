// The overlay's colour controls: every adjustment the miniport has, gamma read back on the families
// that keep it.
#include "cordix/ddraw/colorctl.h"

#include "cordix/ddraw/overlay.h"

VOID vOVSetupColorConversion(PDEV*) {
    vDebugPrint(DL_ENTRY, "vOVSetupColorConversion - ENTRY");
    vDebugPrint(DL_ENTRY, "vOVSetupColorConversion - EXIT");
}

DWORD APIENTRY dColorControl(DD_COLORCONTROLDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    const ULONG f = ppdev->ulChipFamily;
    const COLORCONTROLMAP map = {DDCOLOR_BRIGHTNESS | DDCOLOR_CONTRAST | DDCOLOR_HUE | DDCOLOR_SATURATION | DDCOLOR_GAMMA,
                                 f == 3 || f == 4 || f == 21, FALSE};
    if (bServeColorControl(lpData, map)) {
        povOf(ppdev)->bColorControls = TRUE;
        vOVSetupColorConversion(ppdev);
    }
    return DDHAL_DRIVER_HANDLED;
}
