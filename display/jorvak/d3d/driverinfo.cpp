// GetDriverInfo: the questions the runtime asks by GUID. The surface-handle callbacks are answered;
// a device without DrawPrimitives2 answers no Direct3D question, so the runtime offers no Direct3D.
#include <algorithm>
#include <cstring>

#include "dx/ddguids.h"
#include "jorvak/d3d/d3d.h"

DWORD APIENTRY GetDriverInfo(PDD_GETDRIVERINFODATA pd) {
    pd->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    if (std::memcmp(&pd->guidInfo, &GUID_Miscellaneous2Callbacks, sizeof(GUID)) != 0) return DDHAL_DRIVER_HANDLED;
    DD_MISCELLANEOUS2CALLBACKS cb{};
    cb.dwSize = sizeof cb;
    cb.dwFlags = DDHAL_MISC2CB32_CREATESURFACEEX | DDHAL_MISC2CB32_GETDRIVERSTATE | DDHAL_MISC2CB32_DESTROYDDLOCAL;
    cb.CreateSurfaceEx = CreateSurfaceEx;
    cb.GetDriverState = GetDriverState;
    cb.DestroyDDLocal = DestroyDDLocal;
    if (pd->lpvData) std::memcpy(pd->lpvData, &cb, std::min<DWORD>(pd->dwExpectedSize, sizeof cb));
    pd->dwActualSize = sizeof cb;
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
