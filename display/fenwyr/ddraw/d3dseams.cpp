// What the DirectDraw side asks of the Direct3D code. Until that code exists the device answers as
// one without Direct3D: no per-application workarounds, no Direct3D driver data, and of the
// driver-information questions only the miscellaneous callbacks and an empty motion-compensation
// table.
#include "fenwyr/ddraw/ddraw.h"

#include <cstring>

VOID vSetAppCapsFlags(PDEV* ppdev) { ppdev->flAppCompat1 = ppdev->flAppCompat2 = 0; }

BOOL bD3DGetHalInfo(LPVOID* ppvGlobal, LPVOID* ppvCallbacks, PDEV*) {
    *ppvGlobal = *ppvCallbacks = nullptr;
    return FALSE;
}

DWORD APIENTRY GetDriverInfo(PDD_GETDRIVERINFODATA pd) {
    pd->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    if (pd->guidInfo == GUID_MiscellaneousCallbacks) {
        DD_MISCELLANEOUSCALLBACKS cb{};
        cb.dwSize = sizeof cb;
        cb.dwFlags = DDHAL_MISCCB32_GETAVAILDRIVERMEMORY;
        cb.GetAvailDriverMemory = GetAvailDriverMemory;
        DWORD cj = pd->dwExpectedSize < sizeof cb ? pd->dwExpectedSize : sizeof cb;
        if (pd->lpvData) std::memcpy(pd->lpvData, &cb, cj);
        pd->dwActualSize = sizeof cb;
        pd->ddRVal = DD_OK;
    } else if (pd->guidInfo == GUID_MotionCompCallbacks) {
        // The table is never handed out.
        pd->dwActualSize = 0;
        pd->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}
