// The private escape's sub-functions: the display utilities' questions answered from the PDEV, and the
// display-utility functions of the miniport. Argument 1 is the dword after the sub-function.
#include "jorvak/core/escape.h"

namespace {

BOOL bSend(PDEV* ppdev, ULONG f, PVOID pvIn, ULONG cjIn) {
    return bEscSend(ppdev, VIDEO_CTL_CODE(f), pvIn, cjIn, nullptr, 0);
}
// A request with an answer of cjOut bytes into pjOut: TRUE on success, whatever came back.
BOOL bAsk(PDEV* ppdev, ULONG f, ULONG cjOut, BYTE* pjOut) {
    return bEscSend(ppdev, VIDEO_CTL_CODE(f), nullptr, 0, pjOut, cjOut);
}

// Sub-function 96: which of the two views a question about argument 1 reaches.
ULONG ulViewOf(PDEV* ppdev, ULONG ulView) {
    if (!ppdev->bDualView) return 0;
    if (ulView == 0) return 2;
    return ppdev->ajInfo[INFO_OUTPUT_CAPS] & 0x4 ? 4 : 1;
}

}  // namespace

ULONG ulPrivateEscape(PDEV* ppdev, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    switch (ulEscArg(pjIn, 0)) {
    case 36:
        if (cjOut < 4) return FALSE;
        vEscPut(pjOut, 0, ulInfo(ppdev, INFO_VIDEO_MEMORY) << (ppdev->bDualView ? 1 : 0));
        return TRUE;
    case 37:
        if (cjIn < 8) return FALSE;
        ppdev->ulDisplayRequest = ulEscArg(pjIn, 1);
        return bSend(ppdev, 0x94C, &ppdev->ulDisplayRequest, 4);
    case 42:
        return bSend(ppdev, 0x95F, nullptr, 0);
    case 48:
        return cjOut >= 4 && bAsk(ppdev, 0x965, 4, pjOut);
    case 49:
        return bSend(ppdev, 0x966, pjIn, cjIn);
    case 50:
        ppdev->pulMpShared[0] = 1;  // the status shadow is not to be used while the utility runs
        return bSend(ppdev, 0x948, nullptr, 0);
    case 51:
        if (!bSend(ppdev, 0x949, nullptr, 0)) return FALSE;
        ppdev->pulMpShared[0] = 0;
        return TRUE;
    case 61:
        if (cjOut != 24) return FALSE;
        vEscPut(pjOut, 0, ppdev->bDualView ? 2 : 0);
        return TRUE;
    case 96:
        if (cjOut < 4 || cjIn < 8) return FALSE;
        vEscPut(pjOut, 0, ulViewOf(ppdev, ulEscArg(pjIn, 1)));
        return TRUE;
    case 102:
        if (cjOut < 8) return FALSE;
        vEscPut(pjOut, 0, 0xFFFFFFFF);
        return TRUE;
    case 103:
        if (cjOut < 224) return FALSE;
        vEscPutWide(pjOut, u"jorvak.DLL");
        vEscPutWide(pjOut + 64, u"brisel.SYS");
        vEscPutWide(pjOut + 96, u"penwic.DLL");
        return TRUE;
    case 105:
        if (cjOut < 32) return FALSE;
        vEscPutWide(pjOut, u"Drennick");
        return TRUE;
    case 108:
        return cjOut >= 4 && bAsk(ppdev, 0x968, 4, pjOut);
    case 110:
        if (cjOut < 4) return FALSE;
        vEscPut(pjOut, 0, ppdev->bDualView ? (ppdev->bSecondView ? 2 : 1) : 1);
        return TRUE;
    default:
        return ESC_UNSUPPORTED;
    }
}
