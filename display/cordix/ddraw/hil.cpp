// The HIL services: what the video library may ask of the DirectDraw core (memory, its context slot,
// the apertures, video and AGP blocks with their process mappings, the miniport's field flips and the
// display timing).
#include <cstring>

#include "cordix/core/miniport.h"
#include "cordix/ddraw/hil.h"
#include "sharedcore/usermap.h"

namespace {

constexpr ULONG kScheduleFlip = 0x232174, kCancelFlip = 0x232178, kQueryField = 0x232190, kControlConfig = 0x2320DC;

}  // namespace

PVOID pDdHilGetContext(PDEV* ppdev) { return ppdev->pDirectDraw ? ppdev->pDirectDraw->pvVideoContext : nullptr; }

VOID vDdHilSetContext(PDEV* ppdev, PVOID pv) {
    if (DDPDEV* pdd = pddOf(ppdev)) pdd->pvVideoContext = pv;
}

BOOL bDdHilGetApertures(PDEV* ppdev, PVOID* ppvRegisters, ULONG* pulFrameBuffer, ULONG* pcjFrameBuffer) {
    *ppvRegisters = ppdev->pHw->pjRegisters;
    *pulFrameBuffer = ulAddress(ppdev->pHw->pjVideoMemory);
    *pcjFrameBuffer = ppdev->pHw->cjVideoMemory;
    return TRUE;
}

ULONG ulDdHilAllocVideoMemory(PDEV* ppdev, ULONG cj, CH** ppch, ULONG lPitch, ULONG cx, ULONG cy) {
    CH* pch = AllocCHWithPitch(&ppdev->heapLocal, cj, 1, 0x01200410);
    *ppch = pch;
    if (!pch) return 0;
    pch->lPitch = lPitch;
    pch->cx = cx;
    pch->cy = cy;
    pch->ulColorFormat = 0xA00;
    pch->cjPixel = 1;
    return pch->pjLinear;
}

ULONG ulDdHilAllocAgpMemory(PDEV* ppdev, ULONG cj, CH** ppch) {
    CH* pch = AllocCHWithPitch(&ppdev->heapAgp, cj, 1, 0x710);
    *ppch = pch;
    return pch ? pch->pjLinear : 0;
}

BOOL bDdHilFreeMemory(PDEV*, CH* pch) {
    if (pch) FreeCH(pch);
    return TRUE;
}

ULONG ulDdHilMapToProcess(PDEV* ppdev, ULONG ulKernel, ULONG cj) {
    const ULONG ulBase = ulAddress(ppdev->pHw->pjVideoMemory), cjFrameBuffer = ppdev->pHw->cjVideoMemory;
    const BOOL bFrameBuffer = ulKernel >= ulBase && ulKernel - ulBase < cjFrameBuffer;
    CH ch;
    std::memset(&ch, 0, sizeof ch);
    ch.flags = bFrameBuffer ? CH_FRAMEBUFFER : CH_AGP | CH_NONLOCAL;
    ch.pjLinear = bFrameBuffer ? ulKernel - ulBase : ulKernel;
    ch.cjSize = cj;
    const ULONG hProcess = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(EngGetProcessHandle()));
    if (!bMapCHToUserProcess(ppdev, hProcess, &ch)) return 0;
    if (bCreateMappingDriverObj(ppdev, ch.flags, ch.pjLinear, ch.hProcess, ch.pvUser, ch.ulUserWord, ch.cjSize)) return ch.pvUser;
    if (!bUnmapCHFromUserProcess(ppdev, &ch)) vDebugPrint(DL_DECISION, "HIL - DMA memory unmap from process failed");
    return 0;
}

VOID vDdHilNoOp(PDEV*, ULONG, ULONG) {}

BOOL bDdHilScheduleFlip(PDEV* ppdev, ULONG ul0, ULONG ul1, ULONG ul2) {
    ULONG aulIn[3] = {ul0, ul1, ul2}, ulOut = 0;
    return bMiniportRequest(ppdev->hDriver, kScheduleFlip, aulIn, sizeof aulIn, &ulOut, sizeof ulOut) && ulOut != 0;
}

// TRUE when the miniport took the cancel.
BOOL bDdHilCancelFlip(PDEV* ppdev) { return bMiniportRequest(ppdev->hDriver, kCancelFlip, nullptr, 0, nullptr, 0); }

BOOL bDdHilQueryField(PDEV* ppdev, ULONG* pulField) {
    return bMiniportRequest(ppdev->hDriver, kQueryField, nullptr, 0, pulField, sizeof *pulField);
}

BOOL bDdHilGetDisplayTiming(PDEV* ppdev, ULONG* pul1, ULONG* pul2, ULONG* pul3, ULONG* pul4) {
    ULONG aulIn[4] = {16, 0x0012000A, 0, 0}, aulOut[24] = {96};
    if (!bMiniportRequest(ppdev->hDriver, kControlConfig, aulIn, sizeof aulIn, aulOut, sizeof aulOut)) return FALSE;
    const ULONG T1 = aulOut[1], T3 = aulOut[3], T4 = aulOut[4], T5 = aulOut[5];
    if (!T5) return FALSE;  // a timing without its clock gives no rate
    *pul1 = static_cast<ULONG>((static_cast<ULONGLONG>(T1) + 1) * 800000 / T5);
    *pul2 = T1;
    *pul3 = T4;
    *pul4 = T3;
    return TRUE;
}
