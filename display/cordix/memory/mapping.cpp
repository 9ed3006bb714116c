// Mapping blocks into user processes, and the engine driver objects that unmap them when a process dies.
#include "cordix/core/miniport.h"
#include "cordix/core/pdev.h"

namespace {

BOOL bFail(PCSTR psz) {
    vDebugPrint(DA_VIDMEM | DL_ESCAPE, "%s", psz);
    return FALSE;
}

}  // namespace

// A handle records one user mapping at a time, and a nonzero pvUser marks it as present. Asking
// again for the same process succeeds without a new request; another process is refused. The
// mapping fields are written only after the miniport has agreed, so a failed request leaves the
// handle unmapped.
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
        // Only the AGP request has a second word to keep, which bUnmapCHFromUserProcess hands back
        // together with the address.
        pch->ulUserWord = bAgp ? aulOut[3] : 0;
    } else {
        return bFail("Memory map failed - unknown memory type!");
    }
    pch->hProcess = hProcess;
    return TRUE;
}

// The shared helper works on a copy of the mapping. Process, address and word are copied back
// whatever the result, so the handle shows what the helper left.
BOOL bUnmapCHFromUserProcess(PDEV* ppdev, CH* pch) {
    USERMAPPING um = {pch->flags, pch->pjLinear, pch->hProcess, pch->pvUser, pch->ulUserWord, pch->cjSize};
    BOOL b = bUnmapFromUserProcess(ppdev->hDriver, &um);
    pch->hProcess = um.hProcess;
    pch->pvUser = um.pvUser;
    pch->ulUserWord = um.hUserMapping;
    return b;
}

HANDLE hMiniportOf(const PDEV* ppdev) { return ppdev->hDriver; }
HDEV hdevEngOf(const PDEV* ppdev) { return ppdev->hdevEng; }
