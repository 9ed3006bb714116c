// Mapping blocks into user processes, and the engine driver objects that unmap them when a process dies.
#include "cordix/core/miniport.h"
#include "cordix/core/pdev.h"

#include <cstring>

namespace {

struct MAPPING {
    ULONG fl, pjLinear, hProcess, pvUser, ulUserWord, cjSize;
    PDEV* ppdev;
};

BOOL bFail(PCSTR psz) {
    vDebugPrint(DA_VIDMEM | DL_ESCAPE, "%s", psz);
    return FALSE;
}

}  // namespace

BOOL bMapCHToUserProcess(PDEV* ppdev, ULONG hProcess, CH* pch) {
    if (pch->pvUser) return pch->hProcess == hProcess ? TRUE : bFail("Memory map failed (already mapped)!");
    ULONG aulOut[4] = {};
    if (pch->flags & CH_FRAMEBUFFER) {
        ULONG aulIn[4] = {hProcess, pch->pjLinear, pch->cjSize, 0};
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, aulIn, sizeof aulIn, aulOut, 12))
            return bFail("Frame Buffer memory map into user process failed!");
        pch->pvUser = aulOut[2];
        pch->ulUserWord = 0;
    } else if (pch->flags & (CH_AGP | CH_NONLOCAL)) {
        BOOL bAgp = (pch->flags & CH_AGP) != 0;
        ULONG aulIn[5] = {hProcess, 0, pch->cjSize, pch->pjLinear, 0};
        if (!bMiniportRequest(ppdev->hDriver, bAgp ? IOCTL_KEL_MAP_AGP : IOCTL_KEL_MAP_PCIGART, aulIn, sizeof aulIn,
                              aulOut, 16))
            return bFail(bAgp ? "AGP memory map into user process failed!" : "PCIGart memory map into user process failed!");
        pch->pvUser = aulOut[2];
        pch->ulUserWord = bAgp ? aulOut[3] : 0;
    } else {
        return bFail("Memory map failed - unknown memory type!");
    }
    pch->hProcess = hProcess;
    return TRUE;
}

BOOL bUnmapCHFromUserProcess(PDEV* ppdev, CH* pch) {
    if (!pch->pvUser) {
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "Tried to unmap NULL pointer!");
        return TRUE;
    }
    ULONG aulOut[4] = {};
    BOOL bOk;
    PCSTR pszFailed;
    if (pch->flags & CH_FRAMEBUFFER) {
        ULONG aulIn[4] = {pch->hProcess, pch->pjLinear, pch->cjSize, pch->pvUser};
        bOk = bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, aulIn, sizeof aulIn, aulOut, 12);
        pszFailed = "Frame Buffer memory unmap from user process failed!";
    } else if (pch->flags & CH_AGP) {
        ULONG aulIn[5] = {pch->hProcess, pch->pjLinear, pch->cjSize, pch->pvUser, pch->ulUserWord};
        bOk = bMiniportRequest(ppdev->hDriver, IOCTL_KEL_UNMAP_AGP, aulIn, sizeof aulIn, aulOut, 16);
        pszFailed = "AGP memory unmap from user process failed!";
    } else {
        ULONG aulIn[5] = {pch->hProcess, 0, pch->cjSize, pch->pvUser, 0};
        bOk = bMiniportRequest(ppdev->hDriver, IOCTL_KEL_UNMAP_PCIGART, aulIn, sizeof aulIn, aulOut, 16);
        pszFailed = "PCIGart memory unmap from user process failed!";
    }
    if (!bOk) return bFail(pszFailed);
    pch->hProcess = pch->pvUser = pch->ulUserWord = 0;
    return TRUE;
}

BOOL bCreateMappingDriverObj(PDEV* ppdev, ULONG fl, ULONG pjLinear, ULONG hProcess, ULONG pvUser, ULONG ulUserWord,
                             ULONG cjSize) {
    auto* pm = static_cast<MAPPING*>(DbgEngAllocMem(0x1000, 0, sizeof(MAPPING), ALLOC_TAG));
    if (!pm) return FALSE;
    if (!pvUser) {
        DbgEngFree(pm);
        return FALSE;
    }
    *pm = MAPPING{fl, pjLinear, hProcess, pvUser, ulUserWord, cjSize, ppdev};
    if (!EngCreateDriverObj(pm, bCallback_MappingCroaked, ppdev->hdevEng)) {
        DbgEngFree(pm);
        return FALSE;
    }
    return TRUE;
}

BOOL APIENTRY bCallback_MappingCroaked(DRIVEROBJ* pdo) {
    auto* pm = static_cast<MAPPING*>(pdo->pvObj);
    if (!pm) return TRUE;
    CH ch;
    std::memset(&ch, 0, sizeof ch);
    ch.flags = pm->fl;
    ch.pjLinear = pm->pjLinear;
    ch.cjSize = pm->cjSize;
    ch.hProcess = pm->hProcess;
    ch.pvUser = pm->pvUser;
    ch.ulUserWord = pm->ulUserWord;
    if (!bUnmapCHFromUserProcess(pm->ppdev, &ch)) return FALSE;
    DbgEngFree(pm);
    return TRUE;
}
