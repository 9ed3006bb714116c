// The private escape: the display utility's video-bridge requests passed to the miniport, the overlay
// video colour answered here, and the cursor override kept in step with the miniport's answer.
#include <cstring>

#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"
#include "lomvex/ddraw/dd.h"

namespace {
constexpr ULONG TOV_VB_CTL = 0x6307;
constexpr ULONG kVideoColorIn = 21, kVideoColorOut = 8;

// The miniport's video-bridge sub-functions; anything else never reaches it.
BOOL bBridgeSubFunction(ULONG sub) {
    switch (sub) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 9: case 10:
    case 14: case 15: case 16: case 17: case 18: case 19:
        return TRUE;
    default:
        return FALSE;
    }
}

// The overlay's brightness and contrast. The record is read up to byte 21 and a get writes 8 bytes,
// so both sizes are checked first.
ULONG ulEscapeVideoColor(PDEV* ppdev, ULONG cjIn, const void* pvIn, ULONG cjOut, PVOID pvOut) {
    if (cjIn < kVideoColorIn) return 0;
    if (cjOut && !pvOut) return 0;
    if (pvOut && cjOut < kVideoColorOut) return 0;
    if (!ppdev->ulVgaIoBase) return 1;  // no overlay registers before the first mode set
    vEscapeVideoColor(ppdev, static_cast<const BYTE*>(pvIn), static_cast<BYTE*>(pvOut));
    return 1;
}
}  // namespace

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    vDebugPrint(1, "DrvEscape: iEsc=%lx\n", iEsc);
    if (iEsc != TOV_VB_CTL) return 0;
    vDebugPrint(1, "SetVideo\n");
    if (cjIn < 4 || !pvIn) return 0;
    PDEV* ppdev = ppdevOf(pso->dhpdev);
    ULONG sub;
    std::memcpy(&sub, pvIn, 4);
    if (sub == TOVESC_VIDEOCOLOR) return ulEscapeVideoColor(ppdev, cjIn, pvIn, cjOut, pvOut);
    if (!bBridgeSubFunction(sub)) return 0;
    DWORD cjReturned = 0;
    if (EngDeviceIoControl(ppdev->hDriver, IOCTL_VIDEO_VB_CONTROL, pvIn, cjIn, pvOut, cjOut, &cjReturned) != NO_ERROR) {
        vDebugPrint(2, "DISP DrvEscape failed: TOV_VB_CTL\n");
        return 0;
    }
    if (sub == TOVESC_CURSOROVERRIDE) {
        // The operation word follows the sub-function; a 4-byte packet has none to act on.
        if (cjIn < 8 || cjOut < 4 || !pvOut) return 1;
        ULONG op;
        std::memcpy(&op, static_cast<BYTE*>(pvIn) + 4, 4);
        ULONG reply = ulEscapeCursorOverride(ppdev, op);
        std::memcpy(pvOut, &reply, 4);
    }
    return 1;
}
