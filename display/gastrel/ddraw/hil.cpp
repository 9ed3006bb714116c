// The HIL services: what the video library may ask of the DirectDraw core (memory, its context slot,
// the apertures, video and AGP blocks with their process mappings, a few miniport requests and the
// overlay's buffers and source).
#include <cstring>

#include "gastrel/ddraw/hsl.h"
#include "gastrel/ddraw/overlay.h"
#include "sharedcore/miniport.h"

namespace {

constexpr ULONG kSetCallback = 0x232174, kNotify = 0x232178, kQueryWord = 0x232190, kControlConfig = 0x2320DC;

}  // namespace

PVOID pHILGetVideoContext(PDEV* ppdev) { return ppdev->pVideoContext; }

VOID vHILSetVideoContext(PDEV* ppdev, PVOID pv) { ppdev->pVideoContext = pv; }

BOOL bHILGetHardwareInfo(PDEV* ppdev, PVOID* ppvRegisters, ULONG* pulFrameBuffer, ULONG* pcjFrameBuffer) {
    *ppvRegisters = ppdev->pHw->pjMMIO;
    *pulFrameBuffer = ulAddress(ppdev->pHw->pjVideoMemory);
    *pcjFrameBuffer = ppdev->pHw->cjVideoMemory;
    return TRUE;
}

PVOID pHILAllocLocal(PDEV* ppdev, ULONG cj, CH** ppch, LONG lPitch, ULONG cx, ULONG cy) {
    CH* pch = AllocCHWithPitch(&ppdev->LocalHeap, cj, 1, 0x1200410);
    *ppch = bValidCH(pch) ? pch : nullptr;
    if (!*ppch) return nullptr;
    pch->lPitch = lPitch;
    pch->cx = cx;
    pch->cy = cy;
    pch->ulColorFormat = 0xA00;
    pch->cjPel = 1;
    return reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->ulAddress));
}

PVOID pHILAllocNonLocal(PDEV* ppdev, ULONG cj, CH** ppch) {
    CH* pch = AllocCHWithPitch(&ppdev->NonLocalHeap, cj, 1, 0x710);
    *ppch = bValidCH(pch) ? pch : nullptr;
    return *ppch ? reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(pch->ulAddress)) : nullptr;
}

BOOL bHILFreeVideoMemory(PDEV*, CH* pch) {
    if (bValidCH(pch)) FreeCH(pch);
    return TRUE;
}

ULONG pHILMapToProcess(PDEV* ppdev, ULONG ulLinear, ULONG cj, HDRVOBJ* phdo) {
    const ULONG ulBase = ulAddress(ppdev->pHw->pjVideoMemory), cjFrameBuffer = ppdev->pHw->cjVideoMemory;
    const BOOL bFrameBuffer = ulLinear >= ulBase && ulLinear - ulBase < cjFrameBuffer;
    USERMAPPING um = {bFrameBuffer ? ULONG{UM_FRAMEBUFFER} : ULONG{UM_AGP | CH_NONLOCAL}, bFrameBuffer ? ulLinear - ulBase : ulLinear, 0, 0, 0, cj};
    if (!bMapCHToUserProcess(ppdev, ulCurrentProcess(ppdev), &um)) return 0;
    if (bCreateMappingDriverObj(ppdev, um.fl, um.ulAddress, um.hProcess, um.pvUser, um.hUserMapping, um.cjSize, phdo)) return um.pvUser;
    if (!bUnmapFromUserProcess(ppdev->hDriver, &um)) vDebugPrint(1, "HIL - DMA memory unmap from process failed");
    return 0;
}

VOID vHILUnmapFromProcess(HDRVOBJ hdo) {
    if (hdo && !EngDeleteDriverObj(hdo, TRUE, FALSE)) vDebugPrint(1, "HIL - unmap from process failed");
}

BOOL bHILSetMiniportCallback(PDEV* ppdev, ULONG ulWord, ULONG ulCallback, ULONG ulContext) {
    ULONG aulIn[3] = {ulWord, ulCallback, ulContext}, ulOut = 0;
    return bMiniportRequest(ppdev->hDriver, kSetCallback, aulIn, sizeof aulIn, &ulOut, sizeof ulOut) && ulOut != 0;
}

// TRUE when the request fails.
BOOL bHILMiniportNotify(PDEV* ppdev) { return !bMiniportRequest(ppdev->hDriver, kNotify, nullptr, 0, nullptr, 0); }

BOOL bHILQueryMiniportWord(PDEV* ppdev, ULONG* pul) { return bMiniportRequest(ppdev->hDriver, kQueryWord, nullptr, 0, pul, sizeof *pul); }

BOOL bHILQueryDisplayTiming(PDEV* ppdev, ULONG* pulPeriod, ULONG* pul1, ULONG* pul4, ULONG* pul3) {
    ULONG aulIn[4] = {16, 0x12000A, 0, 0}, aulOut[24] = {};
    if (!bMiniportRequest(ppdev->hDriver, kControlConfig, aulIn, sizeof aulIn, aulOut, sizeof aulOut)) return FALSE;
    if (!aulOut[5]) return FALSE;  // a timing without its clock gives no period
    *pulPeriod = static_cast<ULONG>((static_cast<ULONGLONG>(aulOut[1]) + 1) * 800000 / aulOut[5]);
    *pul1 = aulOut[1];
    *pul4 = aulOut[4];
    *pul3 = aulOut[3];
    return TRUE;
}

VOID vHILSetOverlayFieldMode(PDEV* ppdev, ULONG ulMode) { ppdev->bOvFieldDriven = ulMode == 1; }

VOID vHILSetOverlayBuffers(PDEV* ppdev, ULONG ul1, ULONG ul2, ULONG ul3, FLONG flFlip, FLONG flUpdate) {
    ppdev->flOvField &= ~0x6u;
    ppdev->flOvFlags &= ~static_cast<FLONG>(DDOVER_BOB | DDOVER_INTERLEAVED);
    ULONG aul[3] = {ul1 & ~15u, ul2 & ~15u, ul3 & ~15u};
    // The second field starts one line lower.
    if ((flFlip & 0x4) && (ppdev->flStatus & STAT_OVERLAY_SHOWN) && ppdev->pchOverlay)
        for (ULONG& ul : aul) ul += static_cast<ULONG>(ppdev->pchOverlay->lPitch);
    std::memcpy(ppdev->aulOvPlane, aul, sizeof aul);
    ppdev->flOvField |= flFlip;
    ppdev->flOvFlags |= flUpdate;
    vOVAtomicFlipSurface(ppdev, ppdev->pchOverlay, ppdev->pchOverlay);
}

VOID vHILSetOverlaySource(PDEV* ppdev, LONG lLeft, LONG lRight, LONG lTop, LONG lBottom) {
    ppdev->rclOvSrc = {lLeft, lTop, lRight, lBottom};
    if (ppdev->pchOverlay) vOVPanViewport(ppdev, ppdev->pchOverlay, ppdev->rclOvDst.left, ppdev->rclOvDst.top, 0);
}

BOOL bHILGetOverlayState(PDEV* ppdev, ULONG* pul) {
    *pul = ppdev->ulOvClockShift;
    return TRUE;
}
