// DirectDraw enable: the hardware set-up at surface enable, the HAL information, the callback tables,
// and what the heap has left for DirectDraw.
#include <cstring>
#include <initializer_list>

#include "jorvak/core/entries.h"
#include "jorvak/core/iga.h"
#include "jorvak/core/regs.h"
#include "jorvak/d3d/d3d.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/videoport.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/memory/heap.h"

namespace {

// The information block must come, and must not claim a second view of an adapter with one.
BOOL bInfoBlockUsable(PDEV* ppdev) {
    BYTE* pj = static_cast<BYTE*>(EngAllocMem(0, INFO_BLOCK_SIZE, ALLOC_TAG));
    if (!pj) return FALSE;
    BOOL bOk = bMiniportRequest(ppdev, IOCTL_INFO_BLOCK, nullptr, 0, pj, INFO_BLOCK_SIZE);
    ULONG ulSecond;
    std::memcpy(&ulSecond, pj + INFO_SECOND_VIEW, 4);
    if (bOk && ulSecond && !pj[INFO_DUAL_VIEW]) bOk = FALSE;
    EngFreeMem(pj);
    return bOk;
}

}  // namespace

BOOL bOverlayOffered(PDEV* ppdev) { return (ppdev->flModeAttributes & MODE_OVERLAY) != 0; }

// The primary the pipes show: the screen until a flip moves it.
ULONG ulPrimarySurfaceOffset(PDEV* ppdev) { return ppdev->ulPrimaryStart; }

ULONG ulOffscreenAvail(PDEV* ppdev) {
    ULONG cj = 0;
    for (HEAPNODE* pHead : {&ppdev->heapFree, &ppdev->heapUsed})
        for (HEAPNODE* p = pHead->pohNext; p && p != pHead; p = p->pohNext)
            if (p->iState != NODE_PERMANENT && p->cjSize >= 2048) cj += p->cjSize;
    return cj;
}

BOOL bEnableDirectDrawHw(PDEV* ppdev) {
    ppdev->pShared->ulLastDstOffset = ppdev->pShared->ulLastDstDesc = 0;
    ppdev->flStatus |= STAT_DD_READY;
    ppdev->ulPrimaryStart = ppdev->ulPrimaryOffset;
    ppdev->usStreamState = 0;
    ppdev->ajStreamStateExtra[0] = ppdev->ajStreamStateExtra[1] = 0;
    vStreamsUpdate(ppdev, 2);
    vStreamsUpdate(ppdev, 4);

    SHAREDBLOCK* pShared = ppdev->pShared;
    vSharedSet(&pShared->ulSlotsUsed, 0);
    vSharedSet(&pShared->flLockSlotsFree, ppdev->bDualView ? 28 : 14);
    vSharedSet(&pShared->flSlotsBusy, ppdev->bDualView ? 3 : 1);
    vSharedSet(&pShared->flCopySlotsFree, ppdev->flApertures);

    if (ppdev->bTrueColor) {
        vWaitForIdle(ppdev);
        vFifoReserve(ppdev, 5);
        vFifoWrite(ppdev, 0xC0010000);
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0x37));
        vFifoWrite(ppdev, 0x3F203F20);
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0x38));
        vFifoWrite(ppdev, 0x00820810);
    }
    ULONG flIga1 = static_cast<ULONG>(lIga(ppdev, 0, IGA_DEVICES));  // bit 0 CRT, bit 1 panel
    BOOL bByLine = ppdev->cxScreen >= 1280 && (ppdev->ulFrequency == 1 || ppdev->ulFrequency == 60) &&
                   ppdev->ajIga2[0] == 0 && (flIga1 & 1) && !(flIga1 & 2);
    if (bByLine) ppdev->usStreamState |= STREAMS_BLANK_BY_LINE;
    else ppdev->usStreamState &= ~STREAMS_BLANK_BY_LINE;
    return TRUE;
}

VOID vAssertModeDirectDraw(PDEV* ppdev, BOOL bEnable) {
    if (ppdev->flStatus & STAT_STREAMS_ON) {
        if (!bEnable) {
            vStreamsOff(ppdev, 0);
            return;
        }
        vStreamsOn(ppdev);
    }
    if (!bEnable) return;
    vStreamsUpdate(ppdev, 2);
    vStreamsUpdate(ppdev, 4);
}

namespace {

// The Direct3D share of the HAL information; without it the runtime asks no driver information.
VOID vGetD3DHalInfo(PDEV* ppdev, DD_HALINFO* pHi) {
    DDNTCORECAPS& caps = pHi->ddCaps;
    BOOL bAgp = !(ppdev->flModeAttributes & MODE_NO_AGP);
    pHi->vmiData.dwTextureAlign = pHi->vmiData.dwZBufferAlign = 8;
    caps.dwCaps |= 0x10000001;
    caps.ddsCaps.dwCaps |= 0x423000 | (bAgp ? 0x30000000 : DDSCAPS_LOCALVIDMEM);
    if (bAgp) caps.dwCaps2 |= 0x600;
    pHi->dwFlags |= DDHALINFO_GETDRIVERINFOSET | DDHALINFO_GETDRIVERINFO2;
    caps.dwRops[6] = caps.dwSVBRops[6] = 0x1000;
    caps.dwSVBCaps = DDCAPS_BLT;
    caps.dwSVBCKeyCaps = caps.dwSVBFXCaps = 0;
    pHi->GetDriverInfo = GetDriverInfo;
    D3DHAL_GLOBALDRIVERDATA* pGlobal = nullptr;
    D3DHAL_CALLBACKS* pCallbacks = nullptr;
    if (bD3DGetHalInfo(&pGlobal, &pCallbacks, ppdev)) {
        pHi->lpD3DGlobalDriverData = pGlobal;
        pHi->lpD3DHALCallbacks = pCallbacks;
    }
}

}  // namespace

BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV dhpdev, DD_HALINFO* pHalInfo, DWORD* pdwNumHeaps, VIDEOMEMORY*,
                                   DWORD* pdwNumFourCCCodes, DWORD*) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!pHalInfo || !pdwNumHeaps || !pdwNumFourCCCodes || !bInfoBlockUsable(ppdev)) return FALSE;
    *pdwNumHeaps = 0;
    *pdwNumFourCCCodes = 0;
    if (!(ppdev->flStatus & STAT_DD_READY)) return FALSE;

    DD_HALINFO hi{};
    hi.dwSize = sizeof(DD_HALINFO);
    hi.vmiData.fpPrimary = ppdev->ulPrimaryOffset;
    hi.vmiData.dwDisplayWidth = ppdev->cxScreen;
    hi.vmiData.dwDisplayHeight = ppdev->cyScreen;
    hi.vmiData.lDisplayPitch = ppdev->bTrueColor ? ppdev->lDeltaView : ppdev->lDelta;
    DDPIXELFORMAT& pf = hi.vmiData.ddpfDisplay;
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_RGB | (ppdev->iBitmapFormat == BMF_8BPP ? DDPF_PALETTEINDEXED8 : 0);
    pf.dwRGBBitCount = (ppdev->ulBitCount + 1) & ~7u;
    pf.dwRBitMask = ppdev->flRed;
    pf.dwGBitMask = ppdev->flGreen;
    pf.dwBBitMask = ppdev->flBlue;
    hi.vmiData.dwOffscreenAlign = ppdev->bTrueColor ? 128 : 32;
    hi.vmiData.pvPrimary = ppdev->pjDrawView;

    BOOL bOverlay = bOverlayOffered(ppdev);
    BOOL bStretch = (ppdev->flModeAttributes & MODE_SRCKEY_CAPS) != 0;
    DDNTCORECAPS& caps = hi.ddCaps;
    caps.dwSize = sizeof(DDNTCORECAPS);
    caps.dwCaps = bStretch ? 0x044003C0 : 0x044000C0;
    caps.dwCaps2 = ppdev->ulChipClass == 9 ? 0xB030 : 0x40B030;
    caps.dwCKeyCaps = bStretch ? 0x1A00 : 0x200;
    caps.dwFXCaps = bStretch ? 0x15400 : 0;
    bMoveAllToSystemMemory(ppdev);
    caps.dwVidMemTotal = ppdev->cxMemory * ppdev->cyMemory * ppdev->cjPelSize;
    caps.dwMinOverlayStretch = caps.dwMinLiveVideoStretch = caps.dwMinHwCodecStretch = ppdev->ulMinOverlayStretch;
    caps.dwMaxOverlayStretch = 99999;
    caps.dwMaxLiveVideoStretch = caps.dwMaxHwCodecStretch = 9999;
    caps.ddsCaps.dwCaps = bOverlay ? 0x2D0 : 0x250;
    if (!ppdev->bTrueColor) {
        caps.dwCaps &= ~DWORD{DDCAPS_3D};
        caps.ddsCaps.dwCaps &= ~DWORD{DDSCAPS_3DDEVICE};
    }
    if (ppdev->flApertures) vGetD3DHalInfo(ppdev, &hi);
    vInitVideoPortCaps(ppdev);
    caps.dwCaps2 |= DDCAPS2_VIDEOPORT | DDCAPS2_AUTOFLIPOVERLAY | DDCAPS2_CANBOBNONINTERLEAVED;
    caps.dwMaxVideoPorts = 1;
    caps.dwCurrVideoPorts = 0;
    static_assert(sizeof(DD_HALINFO) == sizeof ppdev->aulHalInfo, "the saved HAL information");
    std::memcpy(ppdev->aulHalInfo, &hi, sizeof hi);
    *pHalInfo = hi;
    return TRUE;
}

BOOL APIENTRY DrvEnableDirectDraw(DHPDEV dhpdev, DD_CALLBACKS* pCallBacks, DD_SURFACECALLBACKS* pSurfaceCallBacks,
                                  DD_PALETTECALLBACKS*) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!pCallBacks || !pSurfaceCallBacks || !bInfoBlockUsable(ppdev)) return FALSE;
    ppdev->cAgpPages = 0;
    if (ppdev->flModeAttributes & MODE_DD_STATUS) ppdev->flStatus |= 0x240;

    pCallBacks->dwFlags = DDHAL_CB32_CREATESURFACE | DDHAL_CB32_WAITFORVERTICALBLANK | DDHAL_CB32_CANCREATESURFACE |
                          DDHAL_CB32_GETSCANLINE | DDHAL_CB32_MAPMEMORY;
    pCallBacks->CreateSurface = CreateSurface;
    pCallBacks->WaitForVerticalBlank = WaitForVerticalBlank;
    pCallBacks->CanCreateSurface = CanCreateSurface;
    pCallBacks->GetScanLine = GetScanLine;
    pCallBacks->MapMemory = MapMemory;

    pSurfaceCallBacks->dwFlags = DDHAL_SURFCB32_DESTROYSURFACE | DDHAL_SURFCB32_FLIP | DDHAL_SURFCB32_LOCK |
                                 DDHAL_SURFCB32_UNLOCK | DDHAL_SURFCB32_BLT | DDHAL_SURFCB32_GETBLTSTATUS |
                                 DDHAL_SURFCB32_GETFLIPSTATUS;
    pSurfaceCallBacks->DestroySurface = DestroySurface;
    pSurfaceCallBacks->Flip = Flip;
    pSurfaceCallBacks->Lock = Lock;
    pSurfaceCallBacks->Unlock = Unlock;
    pSurfaceCallBacks->Blt = Blt;
    pSurfaceCallBacks->GetBltStatus = GetBltStatus;
    pSurfaceCallBacks->GetFlipStatus = GetFlipStatus;
    if (bOverlayOffered(ppdev)) {
        pSurfaceCallBacks->dwFlags |= DDHAL_SURFCB32_SETCOLORKEY | DDHAL_SURFCB32_UPDATEOVERLAY |
                                      DDHAL_SURFCB32_SETOVERLAYPOSITION;
        pSurfaceCallBacks->SetColorKey = SetColorKey;
        pSurfaceCallBacks->UpdateOverlay = UpdateOverlay;
        pSurfaceCallBacks->SetOverlayPosition = SetOverlayPosition;
    }
    ppdev->cjOffscreenTotal = ulOffscreenAvail(ppdev);
    vMeasureRefresh(ppdev);  // flips wait for whole frames of IGA1
    return TRUE;
}

VOID APIENTRY DrvDisableDirectDraw(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if ((ppdev->flStatus & STAT_STREAMS_ON) && ppdev->bEnabled) vStreamsOff(ppdev, 0);
    ppdev->flStatus &= ~STAT_DD_ENABLED;
    vFreeMapRecs(ppdev);
    vMoCompDisable(ppdev);
    if (ppdev->pulHwLock) {
        ppdev->pulHwLock[0] = 0;
        ppdev->pulHwLock[1] = 0xFFFFFFFF;
    }
}
