// Registry values the DirectDraw layer and its clients read through the miniport.
#include <cstring>

#include "cordix/core/miniport.h"
#include "cordix/ddraw/ddraw.h"

#define IOCTL_KEL_GET_REGISTRY 0x232180

BOOL bDdHslQueryRegistryValue(PDEV* ppdev, const WCHAR* pwszName, ULONG ulType, PVOID pvResult) {
    if (!ppdev || (ppdev->flCaps & CAPS_NO_D3D)) return FALSE;
    BYTE ajValue[32] = {};
    ULONG aulBlock[3] = {ulAddress(pwszName), ulAddress(ajValue), sizeof ajValue};
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_REGISTRY, aulBlock, sizeof aulBlock, aulBlock, sizeof aulBlock))
        return FALSE;
    switch (ulType) {
    case HSL_REG_DECIMAL: {
        // Every second byte, up to a zero character; the characters are taken as digits unchecked.
        ULONG ul = 0;
        for (ULONG i = 0; i < 16 && ajValue[2 * i]; ++i) ul = ul * 10 + (ajValue[2 * i] - '0');
        *static_cast<ULONG*>(pvResult) = ul;
        return TRUE;
    }
    case HSL_REG_BOOLEAN: *static_cast<ULONG*>(pvResult) = ajValue[0] != '0'; return TRUE;
    case HSL_REG_RAW: std::memcpy(pvResult, ajValue, sizeof ajValue); return TRUE;
    default: return FALSE;
    }
}
