/*
 * Ties memory mapped into a user process to an engine driver object, so that the mapping is undone
 * when the process goes away. bCreateMappingDriverObj stores a MAPPING record behind the object;
 * bCallback_MappingCroaked later passes a copy of its description to bUnmapFromUserProcess. The
 * flags in that description choose which miniport request undoes the mapping.
 */
#include "sharedcore/usermap.h"

#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"

namespace {

struct MAPPING {
    USERMAPPING um;
    struct _PDEV* ppdev;
};
static_assert(sizeof(MAPPING) == sizeof(USERMAPPING) + sizeof(void*));

}  // namespace

// On success the handles in *pum are zeroed, so a second call ends at the pvUser test with TRUE.
// On failure *pum keeps its values and the unmap can be tried again.
BOOL bUnmapFromUserProcess(HANDLE hDriver, USERMAPPING* pum) {
    if (!pum->pvUser) {
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "Tried to unmap NULL pointer!");
        return TRUE;
    }
    ULONG aulOut[4] = {};
    BOOL bOk;
    PCSTR pszFailed;
    // UM_FRAMEBUFFER is tested before UM_AGP and wins if both are set; with neither, the block is
    // taken as PCIGART memory.
    if (pum->fl & UM_FRAMEBUFFER) {
        ULONG aulIn[4] = {pum->hProcess, pum->ulAddress, pum->cjSize, pum->pvUser};
        bOk = bMiniportRequest(hDriver, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, aulIn, sizeof aulIn, aulOut, 12);
        pszFailed = "Frame Buffer memory unmap from user process failed!";
    } else if (pum->fl & UM_AGP) {
        ULONG aulIn[5] = {pum->hProcess, pum->ulAddress, pum->cjSize, pum->pvUser, pum->hUserMapping};
        bOk = bMiniportRequest(hDriver, IOCTL_KEL_UNMAP_AGP, aulIn, sizeof aulIn, aulOut, 16);
        pszFailed = "AGP memory unmap from user process failed!";
    } else {
        // Same five-word layout as the AGP request, with zeros in place of the address and the
        // mapping handle.
        ULONG aulIn[5] = {pum->hProcess, 0, pum->cjSize, pum->pvUser, 0};
        bOk = bMiniportRequest(hDriver, IOCTL_KEL_UNMAP_PCIGART, aulIn, sizeof aulIn, aulOut, 16);
        pszFailed = "PCIGart memory unmap from user process failed!";
    }
    if (!bOk) {
        vDebugPrint(DA_VIDMEM | DL_ESCAPE, "%s", pszFailed);
        return FALSE;
    }
    pum->hProcess = pum->pvUser = pum->hUserMapping = 0;
    return TRUE;
}

// On success the driver object owns the record. On failure the record is freed but the mapping
// itself stays, and undoing it is left to the caller.
BOOL bCreateMappingDriverObj(struct _PDEV* ppdev, ULONG fl, ULONG ulAddress, ULONG hProcess, ULONG pvUser,
                             ULONG hUserMapping, ULONG cjSize, HDRVOBJ* phdo) {
    auto* pm = static_cast<MAPPING*>(DbgEngAllocMem(0x1000, 0, sizeof(MAPPING), ALLOC_TAG));
    if (!pm) return FALSE;
    if (!pvUser) {
        DbgEngFree(pm);
        return FALSE;
    }
    *pm = MAPPING{{fl, ulAddress, hProcess, pvUser, hUserMapping, cjSize}, ppdev};
    const HDRVOBJ hdo = EngCreateDriverObj(pm, bCallback_MappingCroaked, hdevEngOf(ppdev));
    if (!hdo) {
        DbgEngFree(pm);
        return FALSE;
    }
    if (phdo) *phdo = hdo;
    return TRUE;
}

BOOL APIENTRY bCallback_MappingCroaked(DRIVEROBJ* pdo) {
    auto* pm = static_cast<MAPPING*>(pdo->pvObj);
    if (!pm) return TRUE;
    // A descriptor of the block on the stack: the record itself stays whole until the unmap succeeds.
    USERMAPPING um = pm->um;
    // FALSE tells the engine that the object could not be cleaned up, so the record must outlive
    // this return.
    if (!bUnmapFromUserProcess(hMiniportOf(pm->ppdev), &um)) return FALSE;
    DbgEngFree(pm);
    return TRUE;
}
