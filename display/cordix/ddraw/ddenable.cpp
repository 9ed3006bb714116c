// DrvGetDirectDrawInfo, DrvEnableDirectDraw and DrvDisableDirectDraw: what DirectDraw is told about
// the device, the callbacks it gets, and the modules joined while DirectDraw runs.
#include <cstring>

#include "cordix/core/entries.h"
#include "cordix/core/modules.h"
#include "cordix/ddraw/blt.h"
#include "cordix/ddraw/vport.h"

namespace {

const DWORD kBaseFourCC[] = {MAKEFOURCC('Y', 'U', 'Y', '2'), MAKEFOURCC('U', 'Y', 'V', 'Y'), MAKEFOURCC('D', 'D', 'E', 'S'),
                             MAKEFOURCC('O', 'G', 'L', 'T'), MAKEFOURCC('O', 'G', 'L', 'Z'), MAKEFOURCC('O', 'G', 'L', 'S'),
                             MAKEFOURCC('O', 'G', 'L', 'B')};
const DWORD kAgpFourCC[] = {MAKEFOURCC('O', 'G', 'N', 'T'), MAKEFOURCC('O', 'G', 'N', 'Z'), MAKEFOURCC('O', 'G', 'N', 'S')};
const DWORD kOverlayFourCC[] = {MAKEFOURCC('I', 'F', '0', '9'), MAKEFOURCC('Y', 'V', 'U', '9'), MAKEFOURCC('Y', 'V', '1', '2'),
                                MAKEFOURCC('I', 'M', 'C', '4')};
const DWORD kVideoPortFourCC[] = {MAKEFOURCC('V', 'B', 'I', 'D')};
const DWORD kDxtFourCC[] = {MAKEFOURCC('D', 'X', 'T', '1'), MAKEFOURCC('D', 'X', 'T', '2'), MAKEFOURCC('D', 'X', 'T', '3'),
                            MAKEFOURCC('D', 'X', 'T', '4'), MAKEFOURCC('D', 'X', 'T', '5')};

BOOL bOverlay(PDEV* ppdev) { return !(ppdev->flCaps & CAPS_NO_OVERLAY); }
BOOL bBlts(PDEV* ppdev) { return !(ppdev->flCaps & CAPS_NO_DDBLT); }
BOOL bVideoPortsOffered(PDEV* ppdev) { return !(ppdev->flCaps2 & CAPS2_NO_VIDEOPORTS); }

// Works for both passes of DrvGetDirectDrawInfo: without an array it only counts. The count is
// also the next free index, so successive lists are appended one after the other, and both passes
// must add the same lists.
template <size_t N>
VOID vAddFourCC(const DWORD (&aCodes)[N], DWORD* pdwCount, DWORD* pdwFourCC) {
    for (DWORD dw : aCodes) {
        if (pdwFourCC) pdwFourCC[*pdwCount] = dw;
        ++*pdwCount;
    }
}

// Without a screen surface the primary's address, offset and pitch are left as the caller had
// them, while the mode's size and pixel format are still filled in.
VOID vFillVideoMemoryInfo(PDEV* ppdev, VIDEOMEMORYINFO* pvmi) {
    CH* pch = ppdev->pdsurfScreen ? ppdev->pdsurfScreen->pch : nullptr;
    if (pch) {
        pvmi->pvPrimary = reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->pjLinear));
        pvmi->fpPrimary = pch->pjLinear - ulAddress(ppdev->pHw->pjVideoMemory);
        pvmi->lDisplayPitch = static_cast<LONG>(pch->lPitch);
    }
    pvmi->dwDisplayWidth = static_cast<DWORD>(ppdev->rclScreen.right);
    pvmi->dwDisplayHeight = static_cast<DWORD>(ppdev->rclScreen.bottom);
    DDPIXELFORMAT& pf = pvmi->ddpfDisplay;
    pf.dwSize = sizeof pf;
    pf.dwFlags = DDPF_RGB | (ppdev->iBitmapFormat == BMF_8BPP ? DDPF_PALETTEINDEXED8 : 0);
    pf.dwRGBBitCount = ppdev->cjPixel * 8;
    vDebugPrint(DL_DECISION, "Init pHalInfo->vmiData.ddpfDisplay.dwRGBBitCount %lx", pf.dwRGBBitCount);
    pf.dwRBitMask = ppdev->flRed;
    pf.dwGBitMask = ppdev->flGreen;
    pf.dwBBitMask = ppdev->flBlue;
    // This is the same alignment that ulAlign applies when surfaces are created, so what
    // DirectDraw is told matches what it gets.
    pvmi->dwOffscreenAlign = ppdev->ulPitchAlignMask + 1;
    pvmi->dwTextureAlign = 32;
    pvmi->dwZBufferAlign = 4096;
    if (bOverlay(ppdev)) pvmi->dwOverlayAlign = 16;
}

VOID vFillCoreCaps(PDEV* ppdev, DDNTCORECAPS* pcaps) {
    CH* pch = ppdev->pdsurfScreen ? ppdev->pdsurfScreen->pch : nullptr;
    // Without a screen CH the visible width stands in for the stride.
    ULONG cxStride = pch ? pch->lPitchPixels : static_cast<ULONG>(ppdev->rclScreen.right);
    pcaps->dwSize = sizeof *pcaps;
    // The primary is taken off the total: 1024 by 768 at 4 bytes a pixel removes 3145728 bytes.
    pcaps->dwVidMemTotal = ppdev->heapLocal.cjTotal - cxStride * static_cast<ULONG>(ppdev->rclScreen.bottom) * ppdev->cjPixel;
    // Discardable memory counts as free because DrvEnableDirectDraw evicts the discardable bitmaps
    // from this heap.
    pcaps->dwVidMemFree = ppdev->heapLocal.cjFree + ppdev->heapLocal.cjDiscardable;
    pcaps->dwZBufferBitDepths = DDBD_16 | DDBD_24 | DDBD_32;
    pcaps->dwSVBCaps = DDCAPS_BLT;
    pcaps->dwCaps = DDCAPS_READSCANLINE;
    if (bBlts(ppdev)) {
        // This assigns rather than adds, so it replaces the word set above. The scan-line cap,
        // 0x00020000, is contained in the new value.
        pcaps->dwCaps = 0x044200C0;
        // Colour-keyed blits are not offered at 24 bits per pixel.
        if (ppdev->iBitmapFormat != BMF_24BPP) pcaps->dwCKeyCaps = DDCKEYCAPS_DESTBLT | DDCKEYCAPS_SRCBLT;
        if (ppdev->iBitmapFormat != BMF_8BPP) {
            pcaps->dwCaps = 0x044203C0;
            pcaps->dwFXCaps = 0x0003FC00;
        }
    }
    pcaps->ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FLIP;
    if (bOverlay(ppdev)) {
        // From here on bits are added with OR, so that the blit caps set above survive.
        pcaps->dwCaps |= 0x00407800;
        pcaps->dwFXCaps |= 0x07F80000;
        pcaps->dwCKeyCaps |= 0x0003A110;
        pcaps->dwMaxVisibleOverlays = 1;
        pcaps->dwCurrVisibleOverlays = 0;
        pcaps->ddsCaps.dwCaps |= DDSCAPS_OVERLAY;
        // Stretch factors are in thousandths: 32 is a reduction to 0.032, and the maxima below are
        // 512 times and 16 times.
        pcaps->dwMinOverlayStretch = pcaps->dwMinLiveVideoStretch = pcaps->dwMinHwCodecStretch = 32;
        pcaps->dwMaxOverlayStretch = 512000;
        pcaps->dwMaxLiveVideoStretch = pcaps->dwMaxHwCodecStretch = 16000;
    }
    if (bBlts(ppdev)) pcaps->dwCaps |= DDCAPS_ZBLTS | DDCAPS_BLTDEPTHFILL;
    pcaps->ddsCaps.dwCaps |= 0x00C21002;
    pcaps->dwCaps2 |= 0x0040F078;
}

}  // namespace

// GDI calls this twice: first without arrays to learn the counts, then with room for the codes.
// Work that belongs to the second call is keyed on pdwFourCC being present.
BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO* pHalInfo, DWORD* pdwNumHeaps, VIDEOMEMORY* pvmList,
                                   DWORD* pdwNumFourCCCodes, DWORD* pdwFourCC) {
    TRACE_ENTRY("DrvGetDirectDrawInfo");
    (void)pvmList;  // every surface is placed by the driver: no heap is reported
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (ppdev->flCaps & CAPS_NO_DDRAW) {
        vDebugPrint(DL_DECISION, "DrvGetDirectDrawInfo - failed, DDHAL disabled!");
        return FALSE;
    }
    DDPDEV* pdd = pddOf(ppdev);
    if (!pdd) {
        vDebugPrint(DL_DECISION, "DrvGetDirectDrawInfo - failed, no memory for DirectDraw");
        return FALSE;
    }
    *pdwNumHeaps = 0;
    pHalInfo->dwSize = sizeof *pHalInfo;
    vFillVideoMemoryInfo(ppdev, &pHalInfo->vmiData);
    vFillCoreCaps(ppdev, &pHalInfo->ddCaps);
    DDNTCORECAPS& caps = pHalInfo->ddCaps;
    pHalInfo->dwFlags |= DDHALINFO_GETDRIVERINFOSET | DDHALINFO_GETDRIVERINFO2;
    pHalInfo->GetDriverInfo = DdGetDriverInfo;
    // CAPS_NO_D3D alone does not hide the 3D cap; it also takes the option or an earlier failure
    // of the Direct3D setup. That failure is remembered in pdd, so later calls leave the cap out
    // from the start.
    BOOL bNo3D = (ppdev->flCaps & CAPS_NO_D3D) && ((ppdev->flOptions2 & OPT2_NO_3D_CAP) || pdd->bD3DHalFailed);
    if (!bNo3D) caps.dwCaps |= DDCAPS_3D;

    DWORD cCodes = 0;
    vAddFourCC(kBaseFourCC, &cCodes, pdwFourCC);
    if (ppdev->flStatus & STAT_AGP_HEAP) vAddFourCC(kAgpFourCC, &cCodes, pdwFourCC);
    if (bOverlay(ppdev)) vAddFourCC(kOverlayFourCC, &cCodes, pdwFourCC);
    if (bVideoPortsOffered(ppdev)) vAddFourCC(kVideoPortFourCC, &cCodes, pdwFourCC);
    vAddFourCC(kDxtFourCC, &cCodes, pdwFourCC);
    *pdwNumFourCCCodes = cCodes;
    caps.dwNumFourCCCodes = cCodes;

    if (pdwFourCC && !(ppdev->flCaps & CAPS_NO_D3D)) {
        // A record left by an earlier pass is kept: its settings and capabilities are built anew.
        if (ulD3DGetHalInfo(ppdev, pHalInfo, 0x30001, &ppdev->pD3DDevice, 0)) {
            ppdev->flCaps |= CAPS_NO_D3D;
            pdd->bD3DHalFailed = TRUE;
            caps.dwCaps &= ~DWORD(DDCAPS_3D);
        }
    }
    // The video port caps are added only once the ports have initialised, although the FourCC code
    // above depends on the option alone.
    if (bVideoPortsOffered(ppdev) && bInitVideoPorts(ppdev)) {
        caps.dwCaps2 |= DDCAPS2_VIDEOPORT;
        caps.ddsCaps.dwCaps |= DDSCAPS_VIDEOPORT;
        caps.dwMaxVideoPorts = 1;
    }
    if ((ppdev->flStatus & STAT_AGP_HEAP) && !(ppdev->flCaps2 & CAPS2_NO_NONLOCAL_DD)) {
        caps.dwCaps2 |= DDCAPS2_NONLOCALVIDMEM | DDCAPS2_NONLOCALVIDMEMCAPS;
        caps.ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;
    }
    TRACE_EXIT("DrvGetDirectDrawInfo");
    return TRUE;
}

BOOL APIENTRY DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks,
                                  DD_PALETTECALLBACKS* pPaletteCallBacks) {
    TRACE_ENTRY("DrvEnableDirectDraw");
    (void)pPaletteCallBacks;
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // The device record is made on first use, and a failed allocation ends in the same refusal as
    // a disabled DirectDraw.
    DDPDEV* pdd = (ppdev->flCaps & CAPS_NO_DDRAW) ? nullptr : pddOf(ppdev);
    if (!pdd) {
        vDebugPrint(DL_DECISION, "DrvEnableDirectDraw - failed, DDHAL disabled!");
        return FALSE;
    }
    if (CH* pch = ppdev->pdsurfScreen ? ppdev->pdsurfScreen->pch : nullptr) {
        ULONG ulBase = ppdev->AddressSpace[(pch->flags & CH_NONLOCAL) ? 2 : 0];
        // The shift turns the offset part, in 1 KB units, into bytes and pushes the top ten bits,
        // where the pitch lies, out of the 32-bit word: 0x04000010 becomes 0x4000. Subtracting the
        // aperture base, entry 2 for AGP and 0 for local memory, leaves the offset within it.
        ULONG ulOffset = (pch->ulPitchOffset << 10) - ulBase;
        if (!(ppdev->flStatus & STAT_VIEW_DIFFERS)) {
            ppdev->ulDisplayOffset[0] = ulOffset;
            if (ppdev->pHwSecondary && bSecondaryPresent(ppdev)) ppdev->ulDisplayOffset[1] = ulOffset;
        }
        // The flip targets start at the current screen even when the view differs and the display
        // offsets are left alone.
        pdd->aulFlipTarget[0] = pdd->aulFlipTarget[1] = ulOffset;
    }

    vFillDdCallbacks(pCallBacks, pSurfaceCallBacks, bOverlay(ppdev));
    ppdev->flStatus |= STAT_DDRAW;

    // Makes good on the free figure reported by vFillCoreCaps, which counted this memory as
    // available.
    bEvictDiscardableDFBs(ppdev, &ppdev->heapLocal);
    pdd->pfnWriteDescriptor = vDdWriteSurfaceDescriptor;
    // The blit routines are chosen once per enable. Another chip family gets none of them from
    // here.
    if (bAsicT900(ppdev->ulChipFamily)) {
        pdd->pfnSrcCopyBlt = DoSrcCopyBlt;
        pdd->pfnColorFillBlt = DoColorFillBlt;
        pdd->cdwTexCopyPacket = TEXCOPY_PACKET_DWORDS;
        pdd->pfnTexCopyPacket = pBuildTexCopyPacket;
    } else {
        CDX_ASSERT(FALSE, "Not a valid asic for DDraw support?");
    }

    if (!(ppdev->flOptions & OPT_DD_NO_QS)) {
        if (bDdEnableQS(ppdev)) {
            ppdev->flStatus |= STAT_DD_QS;
        } else {
            ppdev->flStatus &= ~STAT_DD_QS;
            // Recording the failure as an option keeps the next enable from trying again and makes
            // DrvDisableDirectDraw skip the matching shutdown.
            ppdev->flOptions |= OPT_DD_NO_QS;
        }
    }
    if (!(ppdev->flCaps & CAPS_NO_D3D)) {
        // The record resumed here was made by ulD3DGetHalInfo, so the second call of
        // DrvGetDirectDrawInfo has to come first. DdCreateSurface attaches Direct3D records only
        // while STAT_D3D is set.
        if (bD3DResume(ppdev->pD3DDevice)) {
            ppdev->flStatus |= STAT_D3D;
        } else {
            ppdev->flStatus &= ~STAT_D3D;
            ppdev->flCaps |= CAPS_NO_D3D;
        }
    }
    // De-interlacing defaults to 1 when the registry has no value; the same goes for the video
    // port setting below.
    if (!bDdHslQueryRegistryValue(ppdev, u"Adaptive De-interlacing", HSL_REG_DECIMAL, &pdd->ulAdaptiveDeinterlace))
        pdd->ulAdaptiveDeinterlace = 1;
    if (!bDdHslQueryRegistryValue(ppdev, u"VPE Adaptive De-interlacing", HSL_REG_DECIMAL, &pdd->ulVPEAdaptiveDeinterlace))
        pdd->ulVPEAdaptiveDeinterlace = 1;
    // A nonzero result means the Z-mask heap could not be built.
    if (DZMEM_Init(&pdd->zmask, ppdev->ulChipFamily)) {
        vDebugPrint(DL_DECISION, "DrvEnableDirectDraw - DZMEM_Init failed, DDHAL disabled!");
        TRACE_EXIT("DrvEnableDirectDraw");
        return FALSE;
    }
    TRACE_EXIT("DrvEnableDirectDraw");
    return TRUE;
}

// Undoes an enable but keeps the device record and the Direct3D device, so a later enable can
// resume them. vDdFreeDevice is what gives the record back.
VOID APIENTRY DrvDisableDirectDraw(DHPDEV dhpdev) {
    TRACE_ENTRY("DrvDisableDirectDraw");
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (DDPDEV* pdd = ppdev->pDirectDraw) {
        // The Z-mask heap is built by every enable, so every disable takes it down.
        DZMEM_Destroy(&pdd->zmask);
        if (!(ppdev->flCaps & CAPS_NO_D3D) && (ppdev->flStatus & STAT_D3D)) ppdev->flStatus &= ~STAT_D3D;
        if (!(ppdev->flOptions & OPT_DD_NO_QS) && (ppdev->flStatus & STAT_DD_QS)) vDdDisableQS(ppdev);
    }
    ppdev->flStatus &= ~STAT_DDRAW;
    TRACE_EXIT("DrvDisableDirectDraw");
}

// Returns the device's DirectDraw record and allocates it on the first call. It starts zeroed, so
// its counters begin at 0 and its pointers at null. The result is null when memory runs out, and
// callers have to test for that.
DDPDEV* pddOf(PDEV* ppdev) {
    if (!ppdev->pDirectDraw)
        ppdev->pDirectDraw = static_cast<DDPDEV*>(DbgEngAllocMem(0x2, FL_ZERO_MEMORY, sizeof(DDPDEV), ALLOC_TAG));
    return ppdev->pDirectDraw;
}

// Does nothing when no record was ever made. The Z-mask heap and the video port block hang off the
// record, so they are released before it.
VOID vDdFreeDevice(PDEV* ppdev) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    if (!pdd) return;
    DZMEM_Destroy(&pdd->zmask);
    if (ppdev->flStatus & STAT_DD_QS) vDdDisableQS(ppdev);
    DbgEngFree(pdd->pVideoPorts);
    DbgEngFree(pdd);
    // Clearing the pointer lets pddOf build a fresh record and turns a second call here into a
    // no-op.
    ppdev->pDirectDraw = nullptr;
}
