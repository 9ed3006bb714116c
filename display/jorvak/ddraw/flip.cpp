// Flip and the display-timing callbacks: the new display start goes through the FIFO, and each
// surface's flip record tells when the flip has reached the screen.
#include "jorvak/core/entries.h"
#include "jorvak/core/iga.h"
#include "jorvak/core/regs.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/fifo/fifo.h"

namespace {

constexpr ULONG kInputStatus = 0x83DA;
constexpr ULONG kFlipPendingBit = 0x800000;
constexpr LONGLONG kRefreshFrames = 8;

FLIPRECORD* pFlipRecord(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    SURFPRIV* p = pLcl ? pPriv(pLcl) : nullptr;
    return p ? &p->flip : &ppdev->flip;
}

LONGLONG llNow() {
    LONGLONG ll;
    EngQueryPerformanceCounter(&ll);
    return ll;
}

BOOL bInRetrace(PDEV* ppdev) { return (READ_REGISTER_UCHAR(ppdev->pjMmio + kInputStatus) & 8) != 0; }

// Vertical blank as WaitForVerticalBlank judges it: by the scan line on wide single-pipe modes.
BOOL bInBlank(PDEV* ppdev) {
    if (ppdev->usStreamState & STREAMS_BLANK_BY_LINE) return ulShadowScanLine(ppdev) > ppdev->cyScreen;
    return bInRetrace(ppdev);
}

BOOL bSecondPipeInUse(PDEV* ppdev) { return pjIga(ppdev, 1)[IGA_ACTIVE] && !ppdev->bDualView; }

// Where the target shows from: a tiled surface's memory, else its fpVidMem (the screen's own offset).
ULONG ulDisplayAddress(const DD_SURFACE_LOCAL* pLcl) {
    SURFPRIV* p = pPriv(pLcl);
    if (p && p->ulLockSlot < SLOT_NONE && p->poh) return p->poh->ulAlignedOffset;
    return static_cast<ULONG>(pLcl->lpGbl->fpVidMem);
}

BOOL bPipeInRetrace(PDEV* ppdev, ULONG iPipe) {
    if (!iPipe) return bInRetrace(ppdev);
    vWriteSeq(ppdev, 0x26, 0x4F);
    BOOL b = (jReadCrtc(ppdev, 0x33) & 4) != 0;
    vWriteSeq(ppdev, 0x26, 0x40);
    return b;
}

// A retrace start of the pipe at which the engine has taken the new start and no flip is pending.
VOID vWaitFlipRetrace(PDEV* ppdev, ULONG iPipe) {
    for (;;) {
        while (bPipeInRetrace(ppdev, iPipe)) {
        }
        while (!bPipeInRetrace(ppdev, iPipe)) {
        }
        ULONG ulStatus = ulReadReg(ppdev, REG_STATUS);
        if (!(ulStatus & 0x1FFFF) && !(ulStatus & kFlipPendingBit)) return;
    }
}

VOID vSetCaBits(PDEV* ppdev, BYTE jBits, BOOL bSet) {
    BYTE j = jReadCrtc(ppdev, 0xCA);
    vWriteCrtc(ppdev, 0xCA, static_cast<BYTE>(bSet ? j | jBits : j & ~jBits));
}

// The start registers reach the lower 8 MB; CRCA holds the upper bit of each pipe's start, changed at
// a retrace of that pipe so that no frame shows half of each.
VOID vSetStartHigh(PDEV* ppdev, BOOL bHigh, BOOL bTwoPipes) {
    EngAcquireSemaphore(ppdev->hsemDevice);
    if (ppdev->bDualView) {
        vSetCaBits(ppdev, ppdev->bSecondView ? 0x20 : 0x10, bHigh);
    } else {
        vWaitFlipRetrace(ppdev, 0);
        vSetCaBits(ppdev, 0x10, bHigh);
        if (bTwoPipes) {
            vWaitFlipRetrace(ppdev, 1);
            vSetCaBits(ppdev, 0x20, bHigh);
        }
    }
    EngReleaseSemaphore(ppdev->hsemDevice);
}

VOID vStartFlip(FLIPRECORD* pf, ULONG ulLastSource, BYTE jInterval, LONGLONG llTime) {
    pf->ulLastSource = ulLastSource;
    pf->jFlipInterval = jInterval;
    for (ULONG& c : pf->aulCounters) c = 0;
    pf->bPending = 1;
    pf->bFenced = 0;
    pf->llFlipTime = pf->llFlipTimeCopy = llTime;
}

}  // namespace

BOOL bShadowFlipPending(PDEV* ppdev) { return (ulChipWord(ppdev, 0, REG_STATUS) & kFlipPendingBit) != 0; }

ULONG ulShadowScanLine(PDEV* ppdev) { return ulChipWord(ppdev, 2, REG_SCAN_LINE) & 0x7FF; }

ULONG cFifoFree(PDEV* ppdev) {
    ULONG used = ulChipWord(ppdev, 0, REG_STATUS) & 0xFFFF;
    return used < FIFO_POLLED_LIMIT ? FIFO_POLLED_LIMIT - used : 0;
}

HRESULT hrFlipStatus(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    FLIPRECORD* pf = pFlipRecord(ppdev, pLcl);
    if (!pf->bPending) return DD_OK;
    BOOL bOverlay = pLcl && (pLcl->ddsCaps.dwCaps & DDSCAPS_OVERLAY);
    if (!bOverlay && pf->jFlipInterval == 1) {
        if (bShadowFlipPending(ppdev)) return DDERR_WASSTILLDRAWING;
        pf->bPending = 0;
        return DD_OK;
    }
    LONGLONG llElapsed = llNow() - pf->llFlipTime;
    if (ppdev->ulChipClass == 9) {
        if ((bInRetrace(ppdev) || ulShadowScanLine(ppdev) >= pf->ulFlipScanLine) && llElapsed <= ppdev->llFramePeriod)
            return DDERR_WASSTILLDRAWING;
    } else if (bShadowFlipPending(ppdev) || llElapsed <= pf->jFlipInterval * ppdev->llFramePeriod) {
        return DDERR_WASSTILLDRAWING;
    }
    pf->bPending = 0;
    return DD_OK;
}

ULONG ulViewportOffset(PDEV* ppdev, ULONG iPipe) {
    if (!bPipePans(ppdev, iPipe)) return 0;
    LONG x = lIga(ppdev, iPipe, IGA_ORIGIN_X), y = lIga(ppdev, iPipe, IGA_ORIGIN_Y);
    if (!ppdev->bTrueColor) return static_cast<ULONG>(x * static_cast<LONG>(ppdev->cjPelSize) + y * ppdev->lDelta);
    return static_cast<ULONG>(y * ppdev->lDelta + (x << 11) / (ppdev->cjPelSize == 2 ? 64 : 32));
}

// The IGA1 frame period: the shortest of eight frames, timed from retrace start to retrace start.
VOID vMeasureRefresh(PDEV* ppdev) {
    EngQueryPerformanceFrequency(&ppdev->llFrequency);
    auto retraceStart = [ppdev] {
        while (bInRetrace(ppdev)) {
        }
        while (!bInRetrace(ppdev)) {
        }
    };
    retraceStart();
    retraceStart();
    LONGLONG llLast = llNow(), llBest = 0;
    for (LONGLONG i = 0; i < kRefreshFrames; ++i) {
        retraceStart();
        LONGLONG ll = llNow();
        if (i == 0 || ll - llLast < llBest) llBest = ll - llLast;
        llLast = ll;
    }
    ppdev->llFramePeriod = static_cast<ULONG>(llBest);
}

DWORD APIENTRY GetFlipStatus(PDD_GETFLIPSTATUSDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    pd->ddRVal = hrFlipStatus(ppdev, pd->lpDDSurface);
    if (pd->ddRVal == DD_OK && (pd->dwFlags & DDGFS_CANFLIP) && bEngineBusy(ppdev)) pd->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetBltStatus(PDD_GETBLTSTATUSDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    if (pd->dwFlags & DDGBS_CANBLT) {
        pd->ddRVal = hrFlipStatus(ppdev, pd->lpDDSurface);
        if (pd->ddRVal == DD_OK && cFifoFree(ppdev) < FIFO_FREE_FOR_BLT) pd->ddRVal = DDERR_WASSTILLDRAWING;
    } else {
        pd->ddRVal = bEngineBusy(ppdev) ? DDERR_WASSTILLDRAWING : DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY WaitForVerticalBlank(PDD_WAITFORVERTICALBLANKDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    switch (pd->dwFlags) {
    case DDWAITVB_BLOCKBEGIN:
        while (bInBlank(ppdev)) {
        }
        while (!bInBlank(ppdev)) {
        }
        break;
    case DDWAITVB_BLOCKEND:
        while (!bInBlank(ppdev)) {
        }
        while (bInBlank(ppdev)) {
        }
        break;
    case DDWAITVB_I_TESTVB: pd->bIsInVB = bInBlank(ppdev); break;
    default: return DDHAL_DRIVER_NOTHANDLED;
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetScanLine(PDD_GETSCANLINEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    if (bPipeInRetrace(ppdev, ppdev->bDualView && ppdev->bSecondView)) {
        pd->ddRVal = DDERR_VERTICALBLANKINPROGRESS;
    } else {
        pd->dwScanLine = ulShadowScanLine(ppdev);
        pd->ddRVal = DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY Flip(PDD_FLIPDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_LOCAL* pCurr = pd->lpSurfCurr;
    DD_SURFACE_LOCAL* pTarg = pd->lpSurfTarg;
    // Only the primary's chain flips: overlays come with the streams processor.
    if (!pCurr || !pTarg || !(pCurr->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) || !pPriv(pTarg))
        return DDHAL_DRIVER_NOTHANDLED;
    ULONG a = ulDisplayAddress(pTarg);
    BOOL bImmediate = (pd->dwFlags & DDFLIP_NOVSYNC) != 0;
    if (!bImmediate && hrFlipStatus(ppdev, pTarg) != DD_OK) {
        pd->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }

    EngAcquireSemaphore(ppdev->hsemDevice);
    jReadCrtc(ppdev, 0xCA);
    BYTE j65 = jReadCrtc(ppdev, 0x65), j66 = jReadCrtc(ppdev, 0x66);
    vWriteCrtc(ppdev, 0x65, bImmediate ? j65 | 0x03 : j65 & 0xFC);
    vWriteCrtc(ppdev, 0x66, bImmediate ? j66 | 0x30 : j66 & 0xCF);
    EngReleaseSemaphore(ppdev->hsemDevice);

    ppdev->ulPrimaryStart = a;
    ULONG o = ulViewportOffset(ppdev, 0);
    BOOL bTwoPipes = bSecondPipeInUse(ppdev);
    LONGLONG llTime = llNow();
    BYTE jInterval = bImmediate ? 0 : 1;
    ULONG ulLast = static_cast<ULONG>(pCurr->lpGbl->fpVidMem);
    vStartFlip(pFlipRecord(ppdev, pCurr), ulLast, jInterval, llTime);
    vStartFlip(pFlipRecord(ppdev, pTarg), ulLast, jInterval, llTime);

    vFifoReserve(ppdev, 9);
    vFifoWrite(ppdev, FIFO_CMD_WAIT_IDLE);
    vFifoWrite(ppdev, FIFO_CMD_WAIT_IDLE);
    vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, ppdev->bSecondView ? 0xAC : 0xB1));
    vFifoWrite(ppdev, a + o);
    if (bTwoPipes) {
        vFifoWrite(ppdev, FIFO_CMD_WAIT_IDLE);
        vFifoWrite(ppdev, FIFO_CMD_WAIT_IDLE);
        vFifoWrite(ppdev, FIFO_CMD_REGISTERS(1, 0xAC));
        vFifoWrite(ppdev, a + ulViewportOffset(ppdev, 1));
    }
    if (ppdev->flModeAttributes & MODE_FLIP_FENCE) {
        vFifoWrite(ppdev, bTwoPipes ? 0xA0100000 : ppdev->bSecondView ? 0xA0200000 : 0xA0000000);
        pFlipRecord(ppdev, pCurr)->bFenced = pFlipRecord(ppdev, pTarg)->bFenced = 1;
    }
    BYTE jHigh = (a & 0x800000) ? 1 : 0;
    if (jHigh != ppdev->jPrimaryHigh) {
        vSetStartHigh(ppdev, jHigh, bTwoPipes);
        ppdev->jPrimaryHigh = jHigh;
        pFlipRecord(ppdev, pCurr)->bPending = pFlipRecord(ppdev, pTarg)->bPending = 0;
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
