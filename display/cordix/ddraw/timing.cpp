// DdWaitForVerticalBlank and DdGetScanLine: the display timing as the controllers' status shows it.
#include "cordix/ddraw/ddraw.h"
#include "cordix/ring/pm4.h"

namespace {

constexpr ULONG kVblankStatusReg[2] = {0x005C, 0x03FC};
constexpr ULONG kScanLineReg = 0x0210;

BOOL bSecondActive(PDEV* ppdev) { return ppdev->pHwSecondary && bSecondaryPresent(ppdev); }
BOOL bInVblank(PDEV* ppdev, ULONG c) { return ulReadRegister(ppdev->pHw, kVblankStatusReg[c]) & 1; }

// Every displayed controller in vertical blank.
BOOL bAllInVblank(PDEV* ppdev) { return bInVblank(ppdev, 0) && (!bSecondActive(ppdev) || bInVblank(ppdev, 1)); }

VOID vWaitWhile(PDEV* ppdev, BOOL bBlank) {
    for (ULONG c = 0; c < (bSecondActive(ppdev) ? 2u : 1u); ++c)
        vPollChip("DdWaitForVerticalBlank - the display does not move", [&] { return !bInVblank(ppdev, c) != !bBlank; });
}

}  // namespace

DWORD APIENTRY DdWaitForVerticalBlank(DD_WAITFORVERTICALBLANKDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdWaitForVerticalBlank - ENTRY");
    vDdCheckEnabled(ppdev, "DdWaitForVerticalBlank - DDHAL is not enabled!");
    lpData->bIsInVB = FALSE;
    lpData->ddRVal = DD_OK;
    switch (lpData->dwFlags) {
    case DDWAITVB_BLOCKBEGIN:
        vDebugPrint(DL_DECISION, "DdWaitForVerticalBlk - DDWAITVB_BLOCKBEGIN");
        vWaitWhile(ppdev, TRUE);
        vWaitWhile(ppdev, FALSE);
        break;
    case DDWAITVB_BLOCKEND:
        vDebugPrint(DL_DECISION, "DdWaitForVerticalBlk - DDWAITVB_BLOCKEND");
        vWaitWhile(ppdev, FALSE);
        vWaitWhile(ppdev, TRUE);
        break;
    case DDWAITVB_I_TESTVB:
        vDebugPrint(DL_DECISION, "DdWaitForVerticalBlk - DDWAITVB_I_TESTVB");
        lpData->bIsInVB = bAllInVblank(ppdev);
        break;
    default:
        vDebugPrint(DL_DECISION, "DdWaitForVerticalBlk - Not Handled");
        return DDHAL_DRIVER_NOTHANDLED;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetScanLine(DD_GETSCANLINEDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdGetScanLine - ENTRY");
    vDdCheckEnabled(ppdev, "DdGetScanLine - DDHAL is not enabled!");
    if (bAllInVblank(ppdev)) {
        vDebugPrint(DL_DECISION, "VerticalBlankInProgress");
        lpData->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
        return DDHAL_DRIVER_HANDLED;
    }
    lpData->dwScanLine = (ulReadRegister(ppdev->pHw, kScanLineReg) >> 16) & 0xFFF;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
