// DdFlip and DdGetFlipStatus: the primary shows the target once the display has taken its offset at
// a vertical blank; until then the flip is outstanding.
#include <initializer_list>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/blt.h"
#include "nt/status.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"
#include "cordix/video/decode.h"

namespace {

constexpr ULONG kDisplayOffsetReg[2] = {0x0224, 0x0324};
constexpr ULONG kOffsetControlReg[2] = {0x0228, 0x0328};
constexpr ULONG kVblankStatusReg[2] = {0x005C, 0x03FC};
constexpr ULONG kNoVsyncBit = 0x10000;

BOOL bSecondActive(PDEV* ppdev) { return ppdev->pHwSecondary && bSecondaryPresent(ppdev); }

BOOL bInVblank(PDEV* ppdev, ULONG c) { return ulReadRegister(ppdev->pHw, kVblankStatusReg[c]) & 1; }

VOID vWaitForVblank(PDEV* ppdev, ULONG c) {
    vPollChip("DdFlip - no vertical blank", [&] { return bInVblank(ppdev, c); });
}

ULONG ulTargetOffset(PDEV* ppdev, CH* pch) {
    ULONG ulBase = ppdev->AddressSpace[(pch->flags & CH_NONLOCAL) ? 2 : 0];
    return (pch->ulPitchOffset << 10) - ulBase;
}

// No-vsync flipping follows the flip's flag; the offset-control register is written only on a change.
VOID vSetNoVsync(PDEV* ppdev, BOOL bOn) {
    if (!bOn == !(ppdev->flStatus & STAT_FLIP_NO_VSYNC)) return;
    for (ULONG c = 0; c < (bSecondActive(ppdev) ? 2u : 1u); ++c) {
        vWaitForVblank(ppdev, c);
        ULONG ul = ulReadRegister(ppdev->pHw, kOffsetControlReg[c]);
        vWriteRegister(ppdev->pHw, kOffsetControlReg[c], bOn ? ul | kNoVsyncBit : ul & ~kNoVsyncBit);
    }
    if (bOn) ppdev->flStatus |= STAT_FLIP_NO_VSYNC;
    else ppdev->flStatus &= ~STAT_FLIP_NO_VSYNC;
}

VOID vFlipInRing(PDEV* ppdev, DDPDEV* pdd) {
    const BOOL bTwo = bSecondActive(ppdev);
    ppdev->ulDisplayOffset[0] = pdd->aulFlipTarget[0];
    if (bTwo) ppdev->ulDisplayOffset[1] = pdd->aulFlipTarget[1];
    ULONG* pStart = nullptr;
    ULONG* p = pDdBeginPackets(ppdev, bTwo ? 29 : 17, &pStart);
    if (!p) return;
    *p++ = 0x00000C97, *p++ = 3;
    *p++ = 0x000005C8, *p++ = 0x30000;
    for (int i = 0; i < 3; ++i) *p++ = 0x00000089, *p++ = pdd->aulFlipTarget[0];
    if (bTwo) {
        for (int i = 0; i < 3; ++i) *p++ = 0x000000C9, *p++ = pdd->aulFlipTarget[1];
        for (ULONG ul : {0x40000000u, 0x80000000u, 0xC0000000u, 0u}) *p++ = 0x000005C8, *p++ = ul;
    } else {
        *p++ = 0x000005C8, *p++ = 1;
    }
    vQSNextTimeStamp(&ppdev->liTimeStamp);
    p = pulRetirePacket(p, ppdev->liTimeStamp);
    vDdCommitPackets(nullptr, nullptr, ppdev, static_cast<ULONG>(p - pStart), &pStart);
}

VOID vFlipByRegister(PDEV* ppdev, DDPDEV* pdd) {
    const ULONG cPipes = bSecondActive(ppdev) ? 2 : 1;
    for (ULONG c = 0; c < cPipes; ++c) {
        ULONG ulOffset = pdd->aulFlipTarget[c];
        if (c == 0) vDdWaitForIdle(ppdev);
        if (ppdev->flStatus & STAT_VIEW_DIFFERS) {
            ULONG ulStart = 0, ulControl = 0;
            vCalcCrtcStartAddress(ppdev, ulOffset, &ulStart, &ulControl, c);
            vWriteRegister(ppdev->pHw, kDisplayOffsetReg[c], ulStart | 0x80000000u);
            vWriteRegister(ppdev->pHw, kOffsetControlReg[c], ulControl & ~0x80000000u);
            ulOffset = ulStart;
        } else {
            vWriteRegister(ppdev->pHw, kDisplayOffsetReg[c], ulOffset);
        }
        ppdev->ulDisplayOffset[c] = ulOffset & ~0x80000000u;
    }
}

}  // namespace

BOOL bDdFlipDone(PDEV* ppdev) {
    if (ppdev->pHw && ulReadRegister(ppdev->pHw, kDisplayOffsetReg[0]) != ppdev->ulDisplayOffset[0]) {
        vDebugPrint(DL_DECISION, "Exit DdBlt: Outstanding Flip on Primary Controller");
        return FALSE;
    }
    return TRUE;
}

DWORD APIENTRY DdFlip(DD_FLIPDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdFlip - ENTRY");
    vDdCheckEnabled(ppdev, "DdFlip - DDHAL is not enabled!");
    DDPDEV* pdd = ppdev->pDirectDraw;
    lpData->ddRVal = DD_OK;
    // A decode-assist surface stands alone: its word names the decoder's frames, which a flip would
    // hand to another surface.
    for (DD_SURFACE_LOCAL* lcl : {lpData->lpSurfCurr, lpData->lpSurfTarg}) {
        if (lcl && lcl->lpGbl && bDecodeAssistSurface(ppdev, lcl->lpGbl->ddpfSurface)) {
            lpData->ddRVal = DDERR_NOTFLIPPABLE;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    if (lpData->lpSurfTarg->ddsCaps.dwCaps & DDSCAPS_OVERLAY) return ulDdFlipOverlay(ppdev, lpData);
    CH* pchTarget = pchOrPrimary(ppdev, lpData->lpSurfTarg);
    if (!pchTarget) {
        lpData->ddRVal = E_FAIL;
        return DDHAL_DRIVER_HANDLED;
    }
    vD3DFlushSurface(ppdev->pD3DDevice, lpData->lpSurfTarg);
    vD3DNotify(ppdev->pD3DDevice, lpData->lpSurfTarg, 5, 0);
    const ULONG ulTarget = ulTargetOffset(ppdev, pchTarget);
    pdd->aulFlipTarget[0] = ulTarget;
    if (bSecondActive(ppdev)) pdd->aulFlipTarget[1] = ulTarget;
    vDebugPrint(DL_DECISION, "DdFlip - Current Surface %lx", lpData->lpSurfCurr->lpGbl->fpVidMem);
    vDebugPrint(DL_DECISION, "DdFlip - Target Surface %lx", lpData->lpSurfTarg->lpGbl->fpVidMem);
    vSetNoVsync(ppdev, (lpData->dwFlags & DDFLIP_NOVSYNC) != 0);
    if (ppdev->flStatus & STAT_FLIP_PENDING) {
        if (!bDdFlipDone(ppdev)) {
            vDebugPrint(DL_DECISION, "Outstanding Flip Pending");
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
            return DDHAL_DRIVER_HANDLED;
        }
        ppdev->flStatus &= ~STAT_FLIP_PENDING;
    }
    if (ppdev->flStatus & STAT_RING_FLIPS) vFlipInRing(ppdev, pdd);
    else vFlipByRegister(ppdev, pdd);
    vDdCountFlip(ppdev, lpData);
    ppdev->flStatus |= STAT_FLIP_PENDING;
    vDebugPrint(DL_ENTRY, "DdFlip -  EXIT");
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdGetFlipStatus(DD_GETFLIPSTATUSDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdGetFlipStatus - ENTRY");
    vDdCheckEnabled(ppdev, "DdGetFlipStatus - DDHAL is not enabled!");
    lpData->ddRVal = DD_OK;
    if (ppdev->flStatus & STAT_FLIP_PENDING) {
        if (!bDdFlipDone(ppdev)) {
            vDebugPrint(DL_DECISION, "DdGetFlipStatus - Outstanding Flip");
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
        } else {
            ppdev->flStatus &= ~STAT_FLIP_PENDING;
        }
    }
    if (bDdOverlayShowsMemory(ppdev, lpData->lpDDSurface)) {
        vDebugPrint(DL_DECISION, "DdGetFlipStatus - Outstanding Flip");
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
    }
    return DDHAL_DRIVER_HANDLED;
}
