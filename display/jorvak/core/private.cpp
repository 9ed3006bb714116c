// The private escape's sub-functions: the display utilities' questions answered from the PDEV, and the
// display-utility functions of the miniport. Argument 1 is the dword after the sub-function. No
// request or answer handed to the miniport is longer than the block that holds it.
#include <algorithm>

#include "jorvak/core/escape.h"

namespace {

BOOL bSend(PDEV* ppdev, ULONG f, PVOID pvIn, ULONG cjIn) {
    return bEscSend(ppdev, VIDEO_CTL_CODE(f), pvIn, cjIn, nullptr, 0);
}
// A request with an answer of cjOut bytes into pjOut: TRUE on success, whatever came back.
BOOL bAsk(PDEV* ppdev, ULONG f, ULONG cjOut, BYTE* pjOut) {
    return bEscSend(ppdev, VIDEO_CTL_CODE(f), nullptr, 0, pjOut, cjOut);
}

// get: the request is the whole input, the answer cjAnswer bytes into out.
BOOL bGet(PDEV* ppdev, ULONG f, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut, ULONG cjAnswer) {
    return cjOut >= cjAnswer && bMiniportRequest(ppdev, VIDEO_CTL_CODE(f), pjIn, cjIn, pjOut, cjAnswer);
}
// The first c arguments as the request, after checking the input holds cjIn bytes.
BOOL bSetArgs(PDEV* ppdev, ULONG f, ULONG cjIn, const BYTE* pjIn, ULONG cjNeeded, ULONG c) {
    if (cjIn < cjNeeded) return FALSE;
    ULONG aul[3];
    for (ULONG i = 0; i < c; ++i) aul[i] = ulEscArg(pjIn, i + 1);
    return bSend(ppdev, f, aul, 4 * c);
}

// A request whose answer counts only when at least cjLeast bytes came back.
BOOL bAskLeast(PDEV* ppdev, ULONG f, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut, ULONG cjLeast) {
    DWORD cjReturned = 0;
    return EngDeviceIoControl(ppdev->hDriver, VIDEO_CTL_CODE(f), pvIn, cjIn, pvOut, cjOut, &cjReturned) == NO_ERROR &&
           cjReturned >= cjLeast;
}
// The bytes from argument 1 on, as the request.
BOOL bSendTail(PDEV* ppdev, ULONG f, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    return bEscSend(ppdev, VIDEO_CTL_CODE(f), cjIn > 4 ? pjIn + 4 : nullptr, cjIn - 4, pjOut, cjOut);
}
// set with the dword the miniport answers: whether the displays changed.
ULONG ulSetAnswered(PDEV* ppdev, ULONG f, ULONG cjIn, const BYTE* pjIn, BOOL bRefreshOnOne) {
    if (cjIn < 8) return FALSE;
    ULONG ulArg = ulEscArg(pjIn, 1), ulAnswer = 0;
    if (!bMiniportRequest(ppdev, VIDEO_CTL_CODE(f), &ulArg, 4, &ulAnswer, 4)) return FALSE;
    if (bRefreshOnOne && ulAnswer == 1 && !bRefreshDisplays(ppdev)) return FALSE;
    return ulAnswer;
}
// A short answer into an output that may be shorter still.
BOOL bGetInto(PDEV* ppdev, ULONG f, ULONG cjAnswer, ULONG cjOut, BYTE* pjOut) {
    BYTE aj[8];
    if (!bMiniportRequest(ppdev, VIDEO_CTL_CODE(f), nullptr, 0, aj, cjAnswer)) return FALSE;
    std::memcpy(pjOut, aj, std::min(cjAnswer, cjOut));
    return TRUE;
}

// Sub-function 107: which streams show, and whether the overlay takes the high bandwidth.
ULONG ulStreamsShown(PDEV* ppdev) {
    ULONG fl = 0;
    BOOL bShown = (ppdev->usStreamState & 0x3) != 0;
    if (ppdev->usStreamState & 0x1) fl |= 0x2;
    if (ppdev->usStreamState & 0x2) fl |= 0x4;
    if (ppdev->ulHighBandwidth || (ppdev->ulChipClass == 5 && bShown)) fl |= 0x1;
    if (ppdev->flModeAttributes & 0x80000) fl |= 0x4;
    return fl;
}

// Sub-functions 69 to 94: TV and panel settings the miniport keeps, by their patterns.
ULONG ulSetting(PDEV* ppdev, ULONG ulSub, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    ULONG f = 0x914 + (ulSub - 69) + (ulSub >= 75 ? 6 : 0);  // 0x91A-0x91F have no sub-function
    switch (ulSub) {
    case 69: case 72: case 75: case 78: case 88: case 90:
        return bGet(ppdev, f, cjIn, pjIn, cjOut, pjOut, 4);
    case 70: case 73: case 76: case 79: case 89:
        return bSetArgs(ppdev, f, cjIn, pjIn, 8, 1);
    case 71: case 74: case 77: case 80:
        return bGet(ppdev, f, 0, nullptr, cjOut, pjOut, 4);
    case 81: case 82: case 84: case 91: case 93: case 94:
        return bGet(ppdev, f, cjIn, pjIn, cjOut, pjOut, 8);
    case 83:
        return bSetArgs(ppdev, f, cjIn, pjIn, 12, 2);
    case 85: case 87:
        return bGet(ppdev, f, cjIn, pjIn, cjOut, pjOut, 20);
    case 86:
        return bSetArgs(ppdev, f, cjIn, pjIn, 24, 2);
    default:  // 92
        return bSetArgs(ppdev, f, cjIn, pjIn, 16, 3);
    }
}

// Sub-function 96: which of the two views a question about argument 1 reaches.
ULONG ulViewOf(PDEV* ppdev, ULONG ulView) {
    if (!ppdev->bDualView) return 0;
    if (ulView == 0) return 2;
    return ppdev->ajInfo[INFO_OUTPUT_CAPS] & 0x4 ? 4 : 1;
}

}  // namespace

ULONG ulPrivateEscape(PDEV* ppdev, ULONG cjIn, BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    // get (exact): the answer is out's one dword and nothing more.
    auto exact = [&](ULONG f) { return cjOut == 4 && bGet(ppdev, f, cjIn, pjIn, cjOut, pjOut, 4); };
    switch (ulEscArg(pjIn, 0)) {
    case 0:
        return cjOut >= 4 && bGetInto(ppdev, 0x934, 6, cjOut >= 6 ? 6 : 4, pjOut);
    case 1: return cjOut >= 4 && bAskLeast(ppdev, 0x900, pjIn, cjIn, pjOut, cjOut, 4);
    case 2: return ulSetDisplays(ppdev, cjIn, pjIn);
    case 4: case 6: return ulSetAnswered(ppdev, 0x936, cjIn, pjIn, TRUE);
    case 18: return bSetArgs(ppdev, 0x908, cjIn, pjIn, 12, 2);
    case 24: return cjIn >= 20 && bSendTail(ppdev, 0x95D, cjIn, pjIn, 0, nullptr);
    case 27: return cjIn >= 8 && bSendTail(ppdev, 0x950, cjIn, pjIn, cjOut, pjOut);
    case 29: return bGet(ppdev, 0x904, 0, nullptr, cjOut, pjOut, 12);
    case 35: return bSetArgs(ppdev, 0x912, cjIn, pjIn, 8, 1) && bRefreshDisplays(ppdev);
    case 38: {
        BYTE aj[16] = {};
        return bSend(ppdev, 0x95D, aj, sizeof aj);
    }
    case 41: return bSaveHotKeys(ppdev, cjOut, pjOut);
    case 43: return ulHotKeyPoll(ppdev, cjOut, pjOut);
    case 60:  // an 8-byte answer, of which the output takes what it holds
        return cjOut >= 4 && bGetInto(ppdev, 0x905, 8, cjOut, pjOut);
    case 65: return pjOut && cjOut >= 28 && bAskLeast(ppdev, 0x951, cjIn > 4 ? pjIn + 4 : nullptr, cjIn - 4, pjOut, cjOut, 12);
    case 66: return cjOut >= 24 && bSendTail(ppdev, 0x952, cjIn, pjIn, 0, nullptr);
    case 95: return cjOut >= 8 && bGet(ppdev, 0x902, cjIn, pjIn, cjOut, pjOut, cjOut);
    case 106: return bGet(ppdev, 0x96B, 0, nullptr, cjOut, pjOut, 16);
    case 107:
        if (!pjOut || cjOut < 4) return FALSE;
        vEscPut(pjOut, 0, ulStreamsShown(ppdev));
        return TRUE;
    case 109: return cjOut >= 4 && bMiniportRequest(ppdev, VIDEO_CTL_CODE(0x96C), pjIn, 4, pjOut, 4);
    case 3: case 5: return exact(0x935);
    case 7: return bGet(ppdev, 0x903, cjIn, pjIn, cjOut, pjOut, 4);
    case 9: return exact(0x937);
    case 10: return bSetArgs(ppdev, 0x938, cjIn, pjIn, 8, 1);
    case 17: return bGet(ppdev, 0x907, cjIn, pjIn, cjOut, pjOut, 8);
    case 21: return exact(0x90B);
    case 22: return bSetArgs(ppdev, 0x90C, cjIn, pjIn, 8, 1);
    case 23: return bGet(ppdev, 0x95C, 0, nullptr, cjOut, pjOut, 16);
    case 34: return exact(0x911);
    case 98: return bGet(ppdev, 0x95A, 0, nullptr, cjOut, pjOut, 16);
    case 99: return bGet(ppdev, 0x95B, 0, nullptr, cjOut, pjOut, 16);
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
    case 69: case 70: case 71: case 72: case 73: case 74: case 75: case 76: case 77: case 78: case 79: case 80:
    case 81: case 82: case 83: case 84: case 85: case 86: case 87: case 88: case 89: case 90: case 91: case 92:
    case 93: case 94:
        return ulSetting(ppdev, ulEscArg(pjIn, 0), cjIn, pjIn, cjOut, pjOut);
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
