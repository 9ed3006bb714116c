// Blocks mapped into user processes: a cache handle's mapping taken back, and where the device record
// keeps what the records of mappings need.
#include "gastrel/core/pdev.h"

BOOL bUnmapCHFromUserProcess(PDEV* ppdev, CH* pch) {
    USERMAPPING um = {pch->flCH, pch->ulAddress, pch->hProcess, pch->pvUser, pch->hUserMapping, pch->cjSize};
    if (!bUnmapFromUserProcess(ppdev->hDriver, &um)) return FALSE;
    pch->hProcess = um.hProcess, pch->pvUser = um.pvUser, pch->hUserMapping = um.hUserMapping;
    return TRUE;
}

HANDLE hMiniportOf(const PDEV* ppdev) { return ppdev->hDriver; }
HDEV hdevEngOf(const PDEV* ppdev) { return ppdev->hdevEng; }
