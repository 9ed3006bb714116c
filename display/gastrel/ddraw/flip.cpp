// Flips of the primary chain: the new display start for each controller the device drives, written
// straight to the controllers or through the ring behind a time stamp.
#include <initializer_list>

#include "gastrel/core/pointer.h"
#include "gastrel/core/tiling.h"
#include "gastrel/ddraw/ddraw.h"
#include "gastrel/ring/pm4.h"

#define REG_START0 0x224
#define REG_START1 0x324
#define REG_OFFSET_CNTL0 0x228
#define REG_OFFSET_CNTL1 0x328
#define OFFSET_AT_ONCE 0x10000

namespace {

const ULONG kStart[2] = {REG_START0, REG_START1};
const ULONG kCntl[2] = {REG_OFFSET_CNTL0, REG_OFFSET_CNTL1};
const ULONG kBlank[2] = {0x05C, 0x3FC};

BOOL bDrives(PDEV* ppdev, ULONG i) { return (ppdev->pHw->flHw & (i ? HW_CTRL1 : HW_CTRL0)) != 0; }

VOID vWaitForBlank(HWCONTEXT* pHw, ULONG i) {
    vPollChip("DdFlip - the display gave no blank", [&]() { return (ulReadRegister(pHw, kBlank[i]) & 1) != 0; });
}

// Switches the controllers between changes at the next blank and changes at once.
VOID vSetSyncMode(PDEV* ppdev, BOOL bAtOnce) {
    if (((ppdev->flStatus & STAT_FLIP_AT_ONCE) != 0) == bAtOnce) return;
    for (ULONG i = 0; i < 2; ++i) {
        if (!bDrives(ppdev, i)) continue;
        vWaitForBlank(ppdev->pHw, i);
        ULONG ul = ulReadRegister(ppdev->pHw, kCntl[i]);
        vWriteRegister(ppdev->pHw, kCntl[i], bAtOnce ? ul | OFFSET_AT_ONCE : ul & ~ULONG{OFFSET_AT_ONCE});
    }
    ppdev->flStatus ^= STAT_FLIP_AT_ONCE;
}

BOOL bOutstanding(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_FLIP_PENDING)) return FALSE;
    if (!bFlipCompleted(ppdev)) {
        vDebugPrint(0x10000020, "Outstanding Flip Pending");
        return TRUE;
    }
    ppdev->flStatus &= ~STAT_FLIP_PENDING;
    return FALSE;
}

// The offset-control word that scans a block of the target's layout out: the tiled primary and a
// linear back buffer are read differently, and a flip between them must say so.
ULONG ulControlFor(PDEV* ppdev, ULONG i, BOOL bTiled) {
    const ULONG ul = ulReadRegister(ppdev->pHw, kCntl[i]);
    return ulScanOutControl(bTiled ? ul & ~0x1Fu : ul, bTiled);
}

VOID vFlipDirect(PDEV* ppdev, BOOL bTiled) {
    HWCONTEXT* pHw = ppdev->pHw;
    for (ULONG i = 0; i < 2; ++i) {
        if (!bDrives(ppdev, i)) continue;
        ULONG ulStart = ppdev->aulCtrlOffset[i];
        if (ppdev->flStatus & STAT_VIEW_DIFFERS) {
            ULONG ulCntl = 0;
            vCalcCrtcStartIn(ppdev, ppdev->aulCtrlOffset[i], bTiled, &ulStart, &ulCntl, i);
            ulStart |= 0x80000000;
            if (i == 0) vDdIdleEngine(ppdev);
            vWriteRegister(pHw, kStart[i], ulStart);
            vWriteRegister(pHw, kCntl[i], ulScanOutControl(ulCntl, bTiled));
        } else {
            const ULONG ulCntl = ulControlFor(ppdev, i, bTiled);
            if (i == 0) vDdIdleEngine(ppdev);
            vWriteRegister(pHw, kStart[i], ulStart);
            if (ulCntl != ulReadRegister(pHw, kCntl[i])) vWriteRegister(pHw, kCntl[i], ulCntl);
        }
        ppdev->aulFlipOffset[i] = ulStart & ~0x80000000u;
    }
}

// FALSE when there is no room for the packets (nothing is written).
BOOL bFlipThroughRing(PDEV* ppdev, BOOL bTiled) {
    const BOOL b0 = bDrives(ppdev, 0), b1 = bDrives(ppdev, 1);
    if (!b0 && !b1) return TRUE;  // no controller to show it: nothing to write
    // A change of layout goes in the ring ahead of the start, so that both take effect together.
    ULONG aulCntl[2] = {}, cChanged = 0;
    BOOL abChanged[2] = {FALSE, FALSE};
    for (ULONG i = 0; i < 2; ++i) {
        if (!bDrives(ppdev, i)) continue;
        aulCntl[i] = ulControlFor(ppdev, i, bTiled);
        abChanged[i] = aulCntl[i] != ulReadRegister(ppdev->pHw, kCntl[i]);
        cChanged += abChanged[i] ? 1 : 0;
    }
    ULONG* p = pulDdReserve(ppdev, (b1 ? 20 : 12) + 2 * cChanged);
    if (!p) return FALSE;
    for (ULONG i = 0; i < 2; ++i)
        if (bDrives(ppdev, i)) ppdev->aulFlipOffset[i] = ppdev->aulCtrlOffset[i];
    for (ULONG i = 0; i < 2; ++i)
        if (abChanged[i]) *p++ = kCntl[i] >> 2, *p++ = aulCntl[i];
    *p++ = 0x5C6, *p++ = 0;
    *p++ = 0x5C8, *p++ = 0x400;
    *p++ = 0x89, *p++ = ppdev->aulCtrlOffset[0];
    if (b1) {
        *p++ = 0xC9, *p++ = ppdev->aulCtrlOffset[1];
        for (ULONG ul : {1u, 0x80000000u, 0x80000001u, 0u}) *p++ = 0x5C8, *p++ = ul;
    } else {
        *p++ = 0x5C8, *p++ = 1;
    }
    vQSNextTimeStamp(&ppdev->liLastTimeStamp);
    ppdev->pHw->liLastSentConsumed = ppdev->pHw->liLastSentRetired = ppdev->liLastTimeStamp;
    *p++ = PM4_TIMESTAMP;
    *p++ = static_cast<ULONG>(ppdev->liLastTimeStamp);
    *p++ = static_cast<ULONG>(ppdev->liLastTimeStamp >> 32);
    vDdSubmit(ppdev, p);
    return TRUE;
}

}  // namespace

BOOL bFlipCompleted(PDEV* ppdev) {
    static const PCSTR kMessage[2] = {"Exit DdBlt: Outstanding Flip on Primary Controller", "Exit DdBlt: Outstanding Flip on Secondary Controller"};
    for (ULONG i = 0; i < 2; ++i) {
        if (!bDrives(ppdev, i)) continue;
        if (ulReadRegister(ppdev->pHw, kStart[i]) != ppdev->aulFlipOffset[i]) {
            vDebugPrint(0x10000020, "%s", kMessage[i]);
            return FALSE;
        }
    }
    return TRUE;
}

DWORD APIENTRY DdFlip(DD_FLIPDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdFlip") || !lpData->lpSurfTarg || !lpData->lpSurfCurr) {
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    if (lpData->lpSurfTarg->ddsCaps.dwCaps & DDSCAPS_OVERLAY) return dwDdFlipOverlay(ppdev, lpData);
    CH* pchTarget = pchOrPrimary(ppdev, lpData->lpSurfTarg);
    if (!pchTarget) {
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    if (bOutstanding(ppdev)) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    const ULONG ulOffset = (pchTarget->ulPitchOffset & 0x1FFFFF) * 32;
    // An unknown current surface is the primary, which is what the controllers show then.
    if (const CH* pchCurrent = pchOrPrimary(ppdev, lpData->lpSurfCurr))
        vDebugPrint(0x10000020, "DdFlip - Current Surface %lx", (pchCurrent->ulPitchOffset & 0x1FFFFF) * 32);
    vDebugPrint(0x10000020, "DdFlip - Target Surface %lx", ulOffset);
    for (ULONG i = 0; i < 2; ++i)
        if (bDrives(ppdev, i)) ppdev->aulCtrlOffset[i] = ulOffset;
    vSetSyncMode(ppdev, (lpData->dwFlags & DDFLIP_NOVSYNC) != 0);
    const BOOL bTiled = (pchTarget->flCH & CH_TILED) != 0;
    if (!(ppdev->flStatus & STAT_RING_FLIPS)) {
        vFlipDirect(ppdev, bTiled);
    } else if (!bFlipThroughRing(ppdev, bTiled)) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    ppdev->flStatus |= STAT_FLIP_PENDING;
    return DDHAL_DRIVER_HANDLED;
}
