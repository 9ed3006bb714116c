// Blocks mapped into user processes: a cache handle's mapping taken back, and where the device record
// keeps what the records of mappings need.
#include "gastrel/core/pdev.h"
#include "sharedcore/miniport.h"

BOOL bMapCHToUserProcess(PDEV* ppdev, ULONG hProcess, USERMAPPING* pum) {
    if (pum->pvUser) {
        if (pum->hProcess == hProcess) return TRUE;
        vDebugPrint(0x20040, "Memory map failed (already mapped)!");
        return FALSE;
    }
    ULONG aulOut[4] = {};
    ULONG ulUser = 0, ulWord = 0;
    if (pum->fl & UM_FRAMEBUFFER) {
        ULONG aulIn[4] = {hProcess, pum->ulAddress, pum->cjSize, 0};
        if (bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, aulIn, sizeof aulIn, aulOut, 12)) ulUser = aulOut[2];
        if (!ulUser) vDebugPrint(0x20040, "Frame Buffer memory map into user process failed!");
    } else if (pum->fl & (UM_AGP | CH_NONLOCAL)) {
        // The address in the process is the reply's second word, the mapping's handle its third.
        const BOOL bAgp = (pum->fl & UM_AGP) != 0;
        ULONG aulIn[5] = {hProcess, 0, pum->cjSize, pum->ulAddress, 0};
        if (bMiniportRequest(ppdev->hDriver, bAgp ? IOCTL_KEL_MAP_AGP : IOCTL_KEL_MAP_PCIGART, aulIn, sizeof aulIn, aulOut, 16))
            ulUser = aulOut[1], ulWord = aulOut[2];
        if (!ulUser) vDebugPrint(0x20040, bAgp ? "AGP memory map into user process failed!" : "PCIGart memory map into user process failed!");
    } else {
        vDebugPrint(0x20040, "Memory map failed - unknown memory type!");
    }
    if (!ulUser) return FALSE;
    pum->hProcess = hProcess, pum->pvUser = ulUser, pum->hUserMapping = ulWord;
    return TRUE;
}

BOOL bUnmapCHFromUserProcess(PDEV* ppdev, CH* pch) {
    USERMAPPING um = {pch->flCH, pch->ulAddress, pch->hProcess, pch->pvUser, pch->hUserMapping, pch->cjSize};
    if (!bUnmapFromUserProcess(ppdev->hDriver, &um)) return FALSE;
    pch->hProcess = um.hProcess, pch->pvUser = um.pvUser, pch->hUserMapping = um.hUserMapping;
    return TRUE;
}

HANDLE hMiniportOf(const PDEV* ppdev) { return ppdev->hDriver; }
HDEV hdevEngOf(const PDEV* ppdev) { return ppdev->hdevEng; }
