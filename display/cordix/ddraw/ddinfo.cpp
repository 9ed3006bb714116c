// The device-wide DirectDraw callbacks: answers by GUID, the available-memory query and the mapping
// of the frame buffer into a process.
#include <algorithm>
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/ddraw.h"
#include "cordix/ddraw/vport.h"
#include "cordix/video/mocomp.h"
#include "cordix/memory/heap.h"
#include "nt/status.h"

namespace {

// Copies no more than the caller expects and always reports the whole size.
VOID vAnswer(DD_GETDRIVERINFODATA* lpData, const void* pv, DWORD cj, PCSTR pszMismatch) {
    CDX_ASSERT(lpData->dwExpectedSize >= cj, pszMismatch);
    const DWORD cjCopy = std::min(lpData->dwExpectedSize, cj);
    if (cjCopy && lpData->lpvData) std::memcpy(lpData->lpvData, pv, cjCopy);
    lpData->dwActualSize = cj;
    lpData->ddRVal = DD_OK;
}

// An answer the driver fills in first.
template <typename T, typename F>
VOID vAnswerWith(DD_GETDRIVERINFODATA* lpData, F fill, PCSTR pszMismatch) {
    T t;
    fill(&t);
    vAnswer(lpData, &t, sizeof t, pszMismatch);
}

BOOL bIs(const DD_GETDRIVERINFODATA* lpData, const GUID& guid) { return std::memcmp(&lpData->guidInfo, &guid, sizeof guid) == 0; }

constexpr PCSTR kSizeMismatch = "DdGetDriverInfo -  structure size mismatch";

}  // namespace

DWORD APIENTRY DdGetDriverInfo(DD_GETDRIVERINFODATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->dhpdev);
    lpData->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    if (!(ppdev->flCaps & CAPS_NO_D3D) && bD3DGetDriverInfo(ppdev->pD3DDevice, lpData)) return DDHAL_DRIVER_HANDLED;
    if (bIs(lpData, GUID_MiscellaneousCallbacks)) {
        DD_MISCELLANEOUSCALLBACKS misc{};
        misc.dwSize = sizeof misc;
        misc.dwFlags = DDHAL_MISCCB32_GETAVAILDRIVERMEMORY;
        misc.GetAvailDriverMemory = DdGetAvailDriverMemory;
        vAnswer(lpData, &misc, sizeof misc, kSizeMismatch);
    } else if (bIs(lpData, GUID_DDMoreSurfaceCaps)) {
        DD_MORESURFACECAPS more{};
        more.dwSize = std::min<DWORD>(lpData->dwExpectedSize, sizeof more);
        more.ddsCapsMore.dwCaps2 = DDSCAPS2_CUBEMAP;
        vAnswer(lpData, &more, sizeof more, kSizeMismatch);
    } else if (!(ppdev->flOptions & OPT_NO_COLORCONTROL) && bIs(lpData, GUID_ColorControlCallbacks)) {
        DD_COLORCONTROLCALLBACKS color{sizeof color, DDHAL_COLOR_COLORCONTROL, dColorControl};
        vAnswer(lpData, &color, sizeof color, "DdGetDriverInfo - Color Control structure size mismatch");
    } else if (bIs(lpData, GUID_NTCallbacks)) {
        vDebugPrint(DL_DECISION, "DdGetDriverInfo -  NTCallbacks");
    } else if (!(ppdev->flCaps2 & CAPS2_NO_NONLOCAL_DD) && bIs(lpData, GUID_NonLocalVidMemCaps)) {
        DD_NONLOCALVIDMEMCAPS nonlocal{};
        nonlocal.dwSize = sizeof nonlocal;
        vAnswer(lpData, &nonlocal, sizeof nonlocal, kSizeMismatch);
    } else if (!(ppdev->flCaps2 & CAPS2_NO_NONLOCAL_DD) && bIs(lpData, GUID_NTPrivateDriverCaps)) {
        DD_NTPRIVATEDRIVERCAPS priv{sizeof priv, DDHAL_PRIVATECAP_ATOMICSURFACECREATION | DDHAL_PRIVATECAP_NOTIFYPRIMARYCREATION};
        vAnswer(lpData, &priv, sizeof priv, "DdGetDriverInfo - DD_NTPRIVATEDRIVERCAPS structure size mismatch");
    } else if (bIs(lpData, GUID_MotionCompCallbacks)) {
        bDdMoCompGetDriverInfo(lpData);
    } else if (!(ppdev->flCaps2 & CAPS2_NO_VIDEOPORTS) && pvpOf(ppdev)) {
        if (bIs(lpData, GUID_VideoPortCallbacks))
            vAnswerWith<DD_VIDEOPORTCALLBACKS>(lpData, vFillVideoPortCallbacks, "DdGetDriverInfo - VPE CallBacks structure size mismatch");
        else if (bIs(lpData, GUID_VideoPortCaps))
            vAnswerWith<DDVIDEOPORTCAPS>(lpData, [ppdev](DDVIDEOPORTCAPS* p) { *p = pvpOf(ppdev)->caps; },
                                         "DdGetDriverInfo - VPE Caps structure size mismatch");
        else if (bIs(lpData, GUID_KernelCallbacks))
            vAnswerWith<DD_KERNELCALLBACKS>(lpData, vFillKernelCallbacks, "DdGetDriverInfo - VPE Kernel CallBacks structure size mismatch");
        else if (bIs(lpData, GUID_KernelCaps))
            vAnswerWith<DDKERNELCAPS>(lpData, [ppdev](DDKERNELCAPS* p) { *p = pvpOf(ppdev)->kernelCaps; },
                                      "DdGetDriverInfo - VPE Kernel Caps structure size mismatch");
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetAvailDriverMemory(DD_GETAVAILDRIVERMEMORYDATA* lpData) {
    auto* ppdev = lpData->lpDD ? static_cast<PDEV*>(lpData->lpDD->dhpdev) : nullptr;
    if (!ppdev) {
        CDX_ASSERT(FALSE, "DdGetAvailDriverMemory - Null ppdev eh!");
        lpData->ddRVal = DDERR_INVALIDPARAMS;
        return DDHAL_DRIVER_HANDLED;
    }
    const CHHEAP& local = ppdev->heapLocal;
    const CHHEAP& agp = ppdev->heapAgp;
    const ULONG F = local.cjFree, D = local.cjDiscardable, Fa = agp.cjFree, Da = agp.cjDiscardable;
    const DWORD dwCaps = lpData->DDSCaps.dwCaps;
    const BOOL bNonLocal = dwCaps & DDSCAPS_NONLOCALVIDMEM, bLocal = dwCaps & DDSCAPS_LOCALVIDMEM;
    if (bNonLocal && bLocal) {
        lpData->dwTotal = lpData->dwFree = 0;
    } else if (bNonLocal) {
        lpData->dwTotal = Fa + Da;
        lpData->dwFree = Fa;
    } else if (bLocal) {
        lpData->dwTotal = lpData->dwFree = F + D;
    } else if (dwCaps & (DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY)) {
        lpData->dwTotal = F + D + Fa + Da;
        lpData->dwFree = F + Fa;
    } else {
        lpData->dwTotal = F + D;
        lpData->dwFree = F;
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdMapMemory(DD_MAPMEMORYDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    // The whole local heap as frame-buffer memory, described by a record of its own.
    CH ch;
    std::memset(&ch, 0, sizeof ch);
    ch.flags = CH_FRAMEBUFFER;
    ch.pjLinear = ppdev->heapLocal.pjBase;
    ch.cjSize = ppdev->heapLocal.cjTotal;
    const ULONG hProcess = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(lpData->hProcess));
    lpData->ddRVal = DD_OK;
    if (lpData->bMap) {
        if (bMapCHToUserProcess(ppdev, hProcess, &ch)) lpData->fpProcess = ch.pvUser;
        else lpData->ddRVal = E_FAIL;
    } else {
        ch.hProcess = hProcess;
        ch.pvUser = static_cast<ULONG>(lpData->fpProcess);
        if (!bUnmapCHFromUserProcess(ppdev, &ch)) vDebugPrint(DL_DECISION, "Failed DdMapMemory - unmapping of mem");
    }
    return DDHAL_DRIVER_HANDLED;
}
