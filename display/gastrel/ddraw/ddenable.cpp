// DrvGetDirectDrawInfo, DrvEnableDirectDraw and DrvDisableDirectDraw: what DirectDraw is told about the
// device and the callbacks it gets; GetDriverInfo and the available-memory query.
#include "gastrel/core/tiling.h"
#include <algorithm>
#include <cstring>

#include "dx/ddguids.h"
#include "gastrel/ddraw/blt.h"
#include "gastrel/ddraw/overlay.h"
#include "gastrel/video/mc.h"
#include "sharedcore/colorctl.h"

namespace {

const DWORD kBaseFourCC[] = {fcc('Y', 'U', 'Y', '2'), fcc('U', 'Y', 'V', 'Y'), fcc('D', 'D', 'E', 'S'), fcc('O', 'G', 'L', 'T'),
                             fcc('O', 'G', 'L', 'Z'), fcc('O', 'G', 'L', 'S'), fcc('O', 'G', 'L', 'B')};
const DWORD kAgpFourCC[] = {fcc('O', 'G', 'N', 'T'), fcc('O', 'G', 'N', 'Z'), fcc('O', 'G', 'N', 'S')};
const DWORD kOverlayFourCC[] = {fcc('I', 'F', '0', '9'), fcc('Y', 'V', 'U', '9'), fcc('Y', 'V', '1', '2'), fcc('I', 'M', 'C', '4')};
const DWORD kVideoPortFourCC[] = {fcc('V', 'B', 'I', 'D')};

BOOL bOverlayOn(PDEV* ppdev) { return !(ppdev->flDisable & DIS_OVERLAY); }
BOOL bBltsOn(PDEV* ppdev) { return !(ppdev->flDisable & DIS_DDBLT); }

template <size_t N>
VOID vAddFourCC(const DWORD (&aCodes)[N], DWORD* pdwCount, DWORD* pdwFourCC) {
    for (DWORD dw : aCodes) {
        if (pdwFourCC) pdwFourCC[*pdwCount] = dw;
        ++*pdwCount;
    }
}

VOID vFillVideoMemoryInfo(PDEV* ppdev, VIDEOMEMORYINFO* pvmi) {
    if (CH* pch = pchPrimary(ppdev)) {
        pvmi->pvPrimary = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->ulAddress));
        pvmi->fpPrimary = pch->ulAddress - ulAddress(ppdev->pHw->pjVideoMemory);
        pvmi->lDisplayPitch = pch->lPitch;
    }
    pvmi->dwDisplayWidth = static_cast<DWORD>(ppdev->rclScreen.right);
    pvmi->dwDisplayHeight = static_cast<DWORD>(ppdev->rclScreen.bottom);
    DDPIXELFORMAT& pf = pvmi->ddpfDisplay;
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | (ppdev->iBitmapFormat == BMF_8BPP ? DDPF_PALETTEINDEXED8 : 0);
    pf.dwRGBBitCount = ppdev->cjPelSize * 8;
    vDebugPrint(DL_DECISION, "Init pHalInfo->vmiData.ddpfDisplay.dwRGBBitCount %lx", pf.dwRGBBitCount);
    pf.dwRBitMask = ppdev->flRed;
    pf.dwGBitMask = ppdev->flGreen;
    pf.dwBBitMask = ppdev->flBlue;
    pvmi->dwOffscreenAlign = ppdev->ulSurfaceAlignMask + 1;
    pvmi->dwTextureAlign = 8;
    pvmi->dwZBufferAlign = 16;
}

VOID vFillCoreCaps(PDEV* ppdev, DDNTCORECAPS* pcaps, VIDEOMEMORYINFO* pvmi) {
    CHHEAP& local = ppdev->LocalHeap;
    pcaps->dwVidMemTotal = local.cjTotal - ppdev->lDeltaPixels * static_cast<ULONG>(ppdev->rclScreen.bottom) * ppdev->cjPelSize;
    pcaps->dwVidMemFree = local.cjFree + local.cjDiscardable;
    pcaps->dwCaps = DDCAPS_READSCANLINE;
    pcaps->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP;
    if (bBltsOn(ppdev)) {
        pcaps->dwCaps = 0x044200C0;
        if (ppdev->iBitmapFormat != BMF_24BPP) pcaps->dwCKeyCaps = DDCKEYCAPS_DESTBLT | DDCKEYCAPS_SRCBLT;
        if (ppdev->iBitmapFormat != BMF_8BPP) {
            pcaps->dwCaps = 0x044203C0;
            pcaps->dwFXCaps = 0x0003FC00;
        }
    }
    if (bOverlayOn(ppdev)) {
        pcaps->dwCaps |= 0x00407800;
        pcaps->dwFXCaps |= 0x07F80000;
        pcaps->dwCKeyCaps |= 0x0003A110;
        pcaps->dwCurrVisibleOverlays = 0;
        pcaps->dwMaxVisibleOverlays = 1;
        pvmi->dwOverlayAlign = 16;
        pcaps->ddsCaps.dwCaps = 0x2D0;
        pcaps->dwMinOverlayStretch = pcaps->dwMinLiveVideoStretch = pcaps->dwMinHwCodecStretch = 32;
        pcaps->dwMaxOverlayStretch = pcaps->dwMaxLiveVideoStretch = pcaps->dwMaxHwCodecStretch = 16000;
    }
}

// Copies an answer of `cjBlock` bytes into the request, as much as the caller asked for.
VOID vAnswer(DD_GETDRIVERINFODATA* lpData, const void* pvBlock, DWORD cjBlock, PCSTR pszTooSmall) {
    if (lpData->dwExpectedSize < cjBlock && pszTooSmall) vDebugPrint(DL_FAIL, "%s", pszTooSmall);
    if (lpData->lpvData) std::memcpy(lpData->lpvData, pvBlock, std::min(lpData->dwExpectedSize, cjBlock));
    lpData->dwActualSize = cjBlock;
    lpData->ddRVal = DD_OK;
}

// The video port's tables and the capabilities kept in vpInfo.
VOID vAnswerVideoPort(PDEV* ppdev, DD_GETDRIVERINFODATA* lpData) {
    const GUID& guid = lpData->guidInfo;
    if (guid == GUID_VideoPortCallbacks) {
        vDebugPrint(0x10000020, "DdGetDriverInfo - VideoPortCallbacks");
        DD_VIDEOPORTCALLBACKS cb;
        vFillVideoPortCallbacks(&cb);
        vAnswer(lpData, &cb, sizeof cb, "DdGetDriverInfo - VPE CallBacks structure size mismatch");
    } else if (guid == GUID_VideoPortCaps) {
        vDebugPrint(0x10000020, "DdGetDriverInfo - VideoPortCaps");
        vAnswer(lpData, &ppdev->vpInfo.caps, sizeof ppdev->vpInfo.caps, "DdGetDriverInfo - VPE Caps structure size mismatch");
    } else if (guid == GUID_KernelCallbacks) {
        vDebugPrint(0x10000020, "DdGetDriverInfo - VideoPortKernelCallbacks");
        DD_KERNELCALLBACKS cb;
        vFillKernelCallbacks(&cb);
        vAnswer(lpData, &cb, sizeof cb, "DdGetDriverInfo - VPE Kernel CallBacks structure size mismatch");
    } else if (guid == GUID_KernelCaps) {
        vDebugPrint(0x10000020, "DdGetDriverInfo - VideoPortKernelCaps");
        vAnswer(lpData, &ppdev->vpInfo.kernelCaps, sizeof ppdev->vpInfo.kernelCaps,
                "DdGetDriverInfo - VPE Kernel Caps structure size mismatch");
    }
}

}  // namespace

BOOL bDdEnabled(PDEV* ppdev, PCSTR pszCallback) {
    if (ppdev && (ppdev->flStatus & STAT_DDRAW)) return TRUE;
    vDebugPrint(DL_FAIL, "%s - DDHAL is not enabled!", pszCallback);
    return FALSE;
}

BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO* pHalInfo, DWORD* pdwNumHeaps, VIDEOMEMORY* pvmList,
                                   DWORD* pdwNumFourCCCodes, DWORD* pdwFourCC) {
    (void)pvmList;  // the driver places every surface itself: no heap is handed over
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (ppdev->flDisable & DIS_DDRAW) {
        vDebugPrint(0x10000020, "DrvGetDirectDrawInfo - failed, DDHAL disabled!");
        return FALSE;
    }
    *pdwNumHeaps = 0;
    pHalInfo->dwSize = sizeof *pHalInfo;
    vFillVideoMemoryInfo(ppdev, &pHalInfo->vmiData);
    DDNTCORECAPS& caps = pHalInfo->ddCaps;
    vFillCoreCaps(ppdev, &caps, &pHalInfo->vmiData);

    DWORD cCodes = 0;
    vAddFourCC(kBaseFourCC, &cCodes, pdwFourCC);
    if (ppdev->flStatus & STAT_AGP) vAddFourCC(kAgpFourCC, &cCodes, pdwFourCC);
    if (bOverlayOn(ppdev)) vAddFourCC(kOverlayFourCC, &cCodes, pdwFourCC);
    if (!(ppdev->flDisable2 & DIS2_NO_VIDEOPORT)) vAddFourCC(kVideoPortFourCC, &cCodes, pdwFourCC);
    *pdwNumFourCCCodes = cCodes;
    caps.dwNumFourCCCodes = cCodes;

    if (bBltsOn(ppdev)) caps.dwCaps |= DDCAPS_ZBLTS | DDCAPS_BLTDEPTHFILL;
    caps.ddsCaps.dwCaps |= DDSCAPS_ALPHA | DDSCAPS_TEXTURE | DDSCAPS_ZBUFFER | DDSCAPS_MIPMAP;
    caps.dwCaps2 |= 0x0040B078;
    pHalInfo->dwFlags |= DDHALINFO_GETDRIVERINFOSET;
    caps.dwZBufferBitDepths = DDBD_16 | DDBD_24 | DDBD_32;
    pHalInfo->GetDriverInfo = DdGetDriverInfo;
    if (!((ppdev->flDisable & DIS_D3D) && (ppdev->flMiniportCaps2 & MPCAPS2_NO_OPENGL))) caps.dwCaps |= DDCAPS_3D;

    if (!(ppdev->flDisable & DIS_D3D) && pdwFourCC) {
        // The library keeps one record for the device whatever the number of passes.
        if (ulD3DGetHalInfo(ppdev, pHalInfo, 0x30000, &ppdev->pD3DDevice, 0)) {
            ppdev->flDisable |= DIS_D3D;
            caps.dwCaps &= ~DWORD(DDCAPS_OVERLAYFOURCC);
        }
    }
    if (!(ppdev->flDisable2 & DIS2_NO_VIDEOPORT) && bVPInitializeCaps(ppdev)) {
        caps.dwCaps2 |= DDCAPS2_VIDEOPORT;
        caps.ddsCaps.dwCaps |= DDSCAPS_VIDEOPORT;
        caps.dwMaxVideoPorts = 1;
    }
    if ((ppdev->flStatus & STAT_AGP) && !(ppdev->flDisable2 & DIS2_NO_NONLOCAL_DD)) {
        caps.dwCaps2 |= DDCAPS2_NONLOCALVIDMEM | DDCAPS2_NONLOCALVIDMEMCAPS;
        caps.ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;
    }
    return TRUE;
}

BOOL APIENTRY DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks,
                                  DD_PALETTECALLBACKS* pPaletteCallBacks) {
    (void)pPaletteCallBacks;
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (ppdev->flDisable & DIS_DDRAW) {
        vDebugPrint(0x10000020, "DrvEnableDirectDraw - failed, DDHAL disabled!");
        return FALSE;
    }
    if (CH* pch = pchPrimary(ppdev)) {
        ULONG ulOffset = (pch->ulPitchOffset & 0x1FFFFF) * 32;
        BOOL bSecond = (ppdev->pHw->flHw & HW_CTRL1) != 0;
        if (!(ppdev->flStatus & STAT_VIEW_DIFFERS)) {
            ppdev->aulFlipOffset[0] = ulOffset;
            if (bSecond) ppdev->aulFlipOffset[1] = ulOffset;
        }
        ppdev->aulCtrlOffset[0] = ulOffset;
        if (bSecond) ppdev->aulCtrlOffset[1] = ulOffset;
    }
    vFillDdCallbacks(pCallBacks, pSurfaceCallBacks, bOverlayOn(ppdev));

    ppdev->flStatus |= STAT_DDRAW;
    bEvictDiscardableDFBs(ppdev, &ppdev->LocalHeap);
    vAssertTiling(ppdev, TRUE);
    ppdev->pfnDdBitBlt = vDdBitBlt;
    ppdev->pfnDdSrcCopyBlt = vDdSrcCopyBlt;
    ppdev->pfnDdStretchBlt = bDdStretchBlt;
    ppdev->pfnDdColorFill = vDdColorFill;
    ppdev->pfnDdSurfaceInfoBlt = vDdSurfaceInfoBlt;
    if (!(ppdev->flMiniportCaps & MPCAPS_DD_NO_QS)) {
        if (bDdEnableQS(ppdev)) {
            ppdev->flStatus |= STAT_DD_QS;
        } else {
            ppdev->flStatus &= ~STAT_DD_QS;
            ppdev->flMiniportCaps |= MPCAPS_DD_NO_QS;
        }
    }
    if (!(ppdev->flDisable & DIS_D3D)) {
        if (bD3DEnableDirectDraw(ppdev->pD3DDevice)) {
            ppdev->flStatus |= STAT_D3D;
        } else {
            ppdev->flStatus &= ~STAT_D3D;
            ppdev->flDisable |= DIS_D3D;
            // The record of a library that cannot run goes at once, not with the device.
            vD3DDisableDirectDraw(ppdev->pD3DDevice);
            ppdev->pD3DDevice = nullptr;
        }
    }
    return TRUE;
}

VOID APIENTRY DrvDisableDirectDraw(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    vAssertTiling(ppdev, FALSE);
    if (!(ppdev->flDisable & DIS_D3D) && (ppdev->flStatus & STAT_D3D)) {
        vD3DDisableDirectDraw(ppdev->pD3DDevice);
        ppdev->pD3DDevice = nullptr;
    }
    ppdev->flStatus &= ~STAT_D3D;
    if (!(ppdev->flMiniportCaps & MPCAPS_DD_NO_QS) && (ppdev->flStatus & STAT_DD_QS)) {
        FlushCB(ppdev->pHw);
        vDdDisableQS(ppdev);
    }
    ppdev->flStatus &= ~STAT_DDRAW;
}

DWORD APIENTRY DdGetDriverInfo(DD_GETDRIVERINFODATA* lpData) {
    lpData->ddRVal = DDERR_CURRENTLYNOTAVAIL;
    auto* ppdev = static_cast<PDEV*>(lpData->dhpdev);
    if (!ppdev) {
        vDebugPrint(DL_FAIL, "DdGetDriverInfo - Null ppdev eh!");
        return DDHAL_DRIVER_HANDLED;
    }
    if (ppdev->flStatus & STAT_D3D) {
        vDebugPrint(0x10000020, "DdGetDriverInfo -  D3D Callbacks");
        bD3DGetDriverInfo(ppdev->pD3DDevice, lpData);
    }
    const GUID& guid = lpData->guidInfo;
    if (guid == GUID_MiscellaneousCallbacks) {
        vDebugPrint(0x10000020, "DdGetDriverInfo -  Miscellaneous Callbacks");
        DD_MISCELLANEOUSCALLBACKS cb{};
        cb.dwSize = sizeof cb;
        cb.dwFlags = DDHAL_MISCCB32_GETAVAILDRIVERMEMORY;
        cb.GetAvailDriverMemory = DdGetAvailDriverMemory;
        vAnswer(lpData, &cb, sizeof cb, "DdGetDriverInfo -  structure size mismatch");
    } else if (guid == GUID_ColorControlCallbacks && !(ppdev->flMiniportCaps & MPCAPS_NO_COLORCONTROL)) {
        vDebugPrint(0x10000020, "DdGetDriverInfo -  ColorControl Callbacks");
        DD_COLORCONTROLCALLBACKS cb{sizeof cb, DDHAL_COLOR_COLORCONTROL, dColorControl};
        vAnswer(lpData, &cb, sizeof cb, "DdGetDriverInfo - Color Control structure size mismatch");
    } else if (guid == GUID_MotionCompCallbacks) {
        bVLGetMotionCompCallbacks(lpData);
    } else if (guid == GUID_NTCallbacks) {
        vDebugPrint(0x10000020, "DdGetDriverInfo -  NTCallbacks");
    } else if (guid == GUID_NonLocalVidMemCaps && !(ppdev->flDisable2 & DIS2_NO_NONLOCAL_DD)) {
        vDebugPrint(0x10000020, "DdGetDriverInfo - NonLocalVidMemCaps");
        DD_NONLOCALVIDMEMCAPS caps{};
        caps.dwSize = sizeof caps;
        vAnswer(lpData, &caps, sizeof caps, nullptr);
    } else if (!(ppdev->flDisable2 & DIS2_NO_VIDEOPORT) && pvpOfDevice(reinterpret_cast<DHPDEV>(ppdev))) {
        // Only a port the capability query found: a zeroed record would offer callbacks that refuse all.
        vAnswerVideoPort(ppdev, lpData);
    }
    return DDHAL_DRIVER_HANDLED;
}

// Brightness, saturation and gamma of the overlay; gamma is read back only on the families that keep it.
DWORD APIENTRY dColorControl(DD_COLORCONTROLDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    const ULONG f = ppdev->ulAsicFamily;
    if (bServeColorControl(lpData, {DDCOLOR_BRIGHTNESS | DDCOLOR_SATURATION | DDCOLOR_GAMMA, f == 3 || f == 4 || f == 21, TRUE}))
        vOVSetupColorConversion(ppdev);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetAvailDriverMemory(DD_GETAVAILDRIVERMEMORYDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    if (!ppdev) {
        vDebugPrint(DL_FAIL, "DdGetAvailDriverMemory - Null ppdev eh!");
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    const ULONG L = ppdev->LocalHeap.cjFree, Ld = ppdev->LocalHeap.cjDiscardable;
    const ULONG N = ppdev->NonLocalHeap.cjFree, Nd = ppdev->NonLocalHeap.cjDiscardable;
    const DWORD caps = lpData->DDSCaps.dwCaps;
    const BOOL bLocal = (caps & DDSCAPS_LOCALVIDMEM) != 0, bNonLocal = (caps & DDSCAPS_NONLOCALVIDMEM) != 0;
    if (bLocal && bNonLocal) {
        lpData->dwTotal = lpData->dwFree = 0;
    } else if (bNonLocal) {
        lpData->dwTotal = N + Nd, lpData->dwFree = N;
    } else if (bLocal) {
        lpData->dwTotal = lpData->dwFree = L + Ld;
    } else if (caps & (DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY)) {
        lpData->dwTotal = L + Ld + N + Nd, lpData->dwFree = L + N;
    } else {
        lpData->dwTotal = L + Ld, lpData->dwFree = L;
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
