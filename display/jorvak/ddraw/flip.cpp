// Flip and the display-timing callbacks: the new display start goes through the FIFO, and each
// surface's flip record tells when the flip has reached the screen.
#include <initializer_list>

#include "jorvak/core/entries.h"
#include "jorvak/core/iga.h"
#include "jorvak/core/regs.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/fifo/fifo.h"

namespace {

// Flip sends the new start through the FIFO and stamps the flip records of the old and the new
// surface with time and interval. hrFlipStatus later reads such a record to say whether the flip
// is over, and GetFlipStatus, GetBltStatus, Lock and the next Flip ask it. Its time tests use
// llFramePeriod, so vMeasureRefresh has to run before them. Address bit 0x800000 is also kept in
// CRCA and is changed there, under hsemDevice, only when it differs from the last flip.
constexpr ULONG kInputStatus = 0x83DA;
constexpr ULONG kFlipPendingBit = 0x800000;
constexpr LONGLONG kRefreshFrames = 8;

FLIPRECORD* pFlipRecord(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    // A null surface or one without private data shares the device's own record.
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
        // A retrace already under way is waited out first, so what follows is the start of a fresh
        // one with its whole length left. If the engine is still busy or a flip is pending there,
        // another frame is waited for.
        while (bPipeInRetrace(ppdev, iPipe)) {
        }
        while (!bPipeInRetrace(ppdev, iPipe)) {
        }
        ULONG ulStatus = ulReadReg(ppdev, REG_STATUS);
        if (!(ulStatus & 0x1FFFF) && !(ulStatus & kFlipPendingBit)) return;
    }
}

VOID vSetCaBits(PDEV* ppdev, BYTE jBits, BOOL bSet) {
    // CRCA holds the bits of both pipes and of the overlay toggle, so the others are written back
    // unchanged. The caller holds hsemDevice across the read and the write.
    BYTE j = jReadCrtc(ppdev, 0xCA);
    vWriteCrtc(ppdev, 0xCA, static_cast<BYTE>(bSet ? j | jBits : j & ~jBits));
}

// The start registers reach the lower 8 MB; CRCA holds the upper bit of each pipe's start, changed at
// a retrace of that pipe so that no frame shows half of each.
// jIga1 and jIga2 are the pipes' bits: the start's upper bit, or the overlay's flip toggle.
VOID vSetCaAtRetrace(PDEV* ppdev, BYTE jIga1, BYTE jIga2, BOOL bHigh, BOOL bTwoPipes) {
    EngAcquireSemaphore(ppdev->hsemDevice);
    if (ppdev->bDualView) {
        vSetCaBits(ppdev, ppdev->bSecondView ? jIga2 : jIga1, bHigh);
    } else {
        vWaitFlipRetrace(ppdev, 0);
        vSetCaBits(ppdev, jIga1, bHigh);
        if (bTwoPipes) {
            vWaitFlipRetrace(ppdev, 1);
            vSetCaBits(ppdev, jIga2, bHigh);
        }
    }
    EngReleaseSemaphore(ppdev->hsemDevice);
}

VOID vSetStartHigh(PDEV* ppdev, BOOL bHigh, BOOL bTwoPipes) { vSetCaAtRetrace(ppdev, 0x10, 0x20, bHigh, bTwoPipes); }

VOID vStartFlip(FLIPRECORD* pf, ULONG ulLastSource, BYTE jInterval, LONGLONG llTime) {
    pf->ulLastSource = ulLastSource;
    pf->jFlipInterval = jInterval;
    for (ULONG& c : pf->aulCounters) c = 0;
    pf->bPending = 1;
    // bFenced is cleared here, so a caller that writes a fence has to set it after this call.
    pf->bFenced = 0;
    pf->llFlipTime = pf->llFlipTimeCopy = llTime;
}

// An overlay's chain flips: the streams showing the current buffer take the target, from the
// target's video copy while the stream shows copies (brought up to date first) or while bob shows
// the odd field of one.
VOID vFlipOverlay(PDEV* ppdev, DD_SURFACE_LOCAL* pCurr, DD_SURFACE_LOCAL* pTarg, ULONG a, DWORD dwFlags, BYTE jInterval) {
    BOOL bTwoPipes = bSecondPipeInUse(ppdev);
    STREAMREC &s1 = ppdev->aStream[0], &s2 = ppdev->aStream[1];
    USHORT st = ppdev->usStreamState;
    SURFPRIV* pTargPriv = pPriv(pTarg);
    ULONG flKind = pTargPriv ? pTargPriv->flKind : 0;
    BOOL bOddBob = (dwFlags & DDFLIP_ODD) && (st & STREAM_BOB);
    // With interleaved bob the odd field begins one line down, so one pitch is added: base
    // 0x400000, start offset 0x20 and pitch 0x600 give 0x400620.
    ULONG ulStep = bOddBob && (st & STREAM_INTERLEAVED) ? static_cast<ULONG>(pTarg->lpGbl->lPitch) : 0;
    s1.ulSourceBase = a;
    s1.pSource = pTarg;
    ULONG ulBase = a;
    // A stale copy is refreshed before its offset is used, otherwise the stream would show the
    // older picture.
    if ((st & STREAM_ALT_BASE) && !(flKind & KIND_COPY_CURRENT)) vCopyOverlayToVideo(ppdev, pTarg);
    if (pTargPriv && ((st & STREAM_ALT_BASE) || (bOddBob && (flKind & KIND_VIDEO_COPY)))) {
        ulBase = pTargPriv->ulVideoCopyOffset;
        ppdev->ulAlternateBase = ulBase;
    }
    s1.ulSourceAddress = ulBase + s1.ulStartOffset + ulStep;
    if (bTwoPipes) {
        s2.ulSourceBase = a;
        s2.pSource = pTarg;
        s2.ulSourceAddress = ulBase + s2.ulStartOffset + ulStep;
    }
    if (bOddBob && pTargPriv) {
        // The flag is set just around the copy, so later copies of this surface are not held to
        // one field.
        pTargPriv->flKind |= KIND_ONE_FIELD;
        vCopyOverlayToVideo(ppdev, pTarg);
        pTargPriv->flKind &= ~KIND_ONE_FIELD;
    }
    if (ppdev->bDualView && ppdev->bSecondView) s1 = STREAMREC{};
    LONGLONG llTime = llNow();
    ULONG ulLine = bInRetrace(ppdev) ? 0 : ulShadowScanLine(ppdev);
    for (DD_SURFACE_LOCAL* p : {pCurr, pTarg}) {
        vStartFlip(pFlipRecord(ppdev, p), static_cast<ULONG>(pCurr->lpGbl->fpVidMem), jInterval, llTime);
        pFlipRecord(ppdev, p)->ulFlipScanLine = ulLine;
    }
    vFifoReserve(ppdev, 15);
    if (!ppdev->bSecondView) vStreamPacket(ppdev, 0xB4, s1.ulSourceAddress);
    if (bTwoPipes) {
        vStreamPacket(ppdev, 0xAF, s2.ulSourceAddress);
        vStreamPacket(ppdev, 0xC3, s2.ulWindowStart | 0x8000000);
    }
    if (ppdev->flModeAttributes & MODE_OVERLAY_FENCE) {
        vFifoWrite(ppdev, bTwoPipes ? 0xA0500000 : 0xA0400000);
        pFlipRecord(ppdev, pCurr)->bFenced = pFlipRecord(ppdev, pTarg)->bFenced = 1;
    }
    BYTE jToggle = (s1.ulSourceAddress & 0x800000) ? 1 : 0;
    // Changing the bit can cost whole frames of waiting, so it is done only when the address moves
    // across an 8 MB border, as from 0x7FF000 to 0x801000.
    if (jToggle != ppdev->jFlipToggle) {
        vSetCaAtRetrace(ppdev, 0x40, 0x80, jToggle, bTwoPipes);
        ppdev->jFlipToggle = jToggle;
    }
}

// An overlay flip onto a decoder output: the record takes the field the flip names, and the frame
// is shown through its conversion once a decoder exists.
VOID vFlipMoComp(PDEV* ppdev, DD_SURFACE_LOCAL* pTarg, ULONG a, DWORD dwFlags) {
    if (MOCOMPREC* pRec = pMoCompRecord(ppdev))
        pRec->ulPicStructure = (dwFlags & DDFLIP_ODD) ? 16 : (dwFlags & DDFLIP_EVEN) ? 32 : 64;
    ppdev->mc.aulCounters[0] = ppdev->mc.aulCounters[1] = 0;
    BOOL bSecond = ppdev->bDualView && ppdev->bSecondView;
    if (bSecond) ppdev->aStream[0] = STREAMREC{};
    STREAMREC& s = ppdev->aStream[bSecond ? 1 : 0];
    s.ulSourceBase = a;
    s.pSource = pTarg;
    if (gMoComp.bObject) bMoCompShowFrame(ppdev, pTarg);
}

// The stream showing this overlay buffer, if any does.
BOOL bShownOverlay(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    if (!(pLcl->ddsCaps.dwCaps & DDSCAPS_OVERLAY)) return FALSE;
    ULONG fp = static_cast<ULONG>(pLcl->lpGbl->fpVidMem);
    // A zero base marks an idle stream and must not match a surface at offset 0.
    for (const STREAMREC& s : ppdev->aStream)
        if (s.ulSourceBase && s.ulSourceBase == fp) return TRUE;
    return FALSE;
}

}  // namespace

BOOL bShadowFlipPending(PDEV* ppdev) { return (ulChipWord(ppdev, 0, REG_STATUS) & kFlipPendingBit) != 0; }

ULONG ulShadowScanLine(PDEV* ppdev) { return ulChipWord(ppdev, 2, REG_SCAN_LINE) & 0x7FF; }

ULONG cFifoFree(PDEV* ppdev) {
    ULONG used = ulChipWord(ppdev, 0, REG_STATUS) & 0xFFFF;
    // More entries in use than the limit gives 0 free instead of wrapping round to a huge number.
    return used < FIFO_POLLED_LIMIT ? FIFO_POLLED_LIMIT - used : 0;
}

// Once a flip is found to be over, bPending is cleared and later calls return DD_OK at once. Only
// the record asked about is cleared, so the other surface of the flip is judged by its own call.
HRESULT hrFlipStatus(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    FLIPRECORD* pf = pFlipRecord(ppdev, pLcl);
    if (!pf->bPending) return DD_OK;
    BOOL bOverlay = pLcl && (pLcl->ddsCaps.dwCaps & DDSCAPS_OVERLAY);
    // A primary flip synced to retrace is judged by the chip's pending bit alone; overlays and
    // immediate flips go on to the time tests.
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
    // Here 64 pixels at two bytes each, or 32 otherwise, move the start by 2048 bytes, so x = 128
    // at two bytes adds 4096.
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
        // Interruptions tend to lengthen a sample, so the shortest is the best estimate. The first
        // is taken as it is because llBest starts at 0.
        if (i == 0 || ll - llLast < llBest) llBest = ll - llLast;
        llLast = ll;
    }
    ppdev->llFramePeriod = static_cast<ULONG>(llBest);
}

DWORD APIENTRY GetFlipStatus(PDD_GETFLIPSTATUSDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    pd->ddRVal = hrFlipStatus(ppdev, pd->lpDDSurface);
    // Being able to flip asks for more than a finished flip: the engine must be idle too.
    if (pd->ddRVal == DD_OK && (pd->dwFlags & DDGFS_CANFLIP) && bEngineBusy(ppdev)) pd->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetBltStatus(PDD_GETBLTSTATUSDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    if (pd->dwFlags & DDGBS_CANBLT) {
        pd->ddRVal = hrFlipStatus(ppdev, pd->lpDDSurface);
        // A blit needs the flip over and room in the FIFO, but not an idle engine.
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
        // A call made inside a blank first lets it pass, so the caller gets the start of the next
        // one and not the rest of this one.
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
    // The condition becomes the pipe number: 1 for the second view of dual view, else 0.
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
    // The primary's chain, and the chain of an overlay the streams show.
    if (!pCurr || !pTarg || !pPriv(pTarg)) return DDHAL_DRIVER_NOTHANDLED;
    BOOL bOverlay = bShownOverlay(ppdev, pCurr);
    if (!bOverlay && !(pCurr->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) return DDHAL_DRIVER_NOTHANDLED;
    ULONG a = ulDisplayAddress(pTarg);
    // A decoder output is shown through its conversion, so it leaves here before the pending test,
    // the sync registers and the flip records.
    if (bOverlay && ppdev->mc.bActive && bIsMoCompSurface(pTarg->lpGbl)) {
        vFlipMoComp(ppdev, pTarg, a, pd->dwFlags);
        pd->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    BOOL bImmediate = (pd->dwFlags & DDFLIP_NOVSYNC) != 0;
    // The target's record is the one tested: until its last flip is over it may still be on
    // screen, and the caller has to try again.
    if (!bImmediate && hrFlipStatus(ppdev, pTarg) != DD_OK) {
        pd->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }

    EngAcquireSemaphore(ppdev->hsemDevice);
    jReadCrtc(ppdev, 0xCA);
    BYTE j65 = jReadCrtc(ppdev, 0x65), j66 = jReadCrtc(ppdev, 0x66);
    // These bits choose between taking the start at once and waiting for retrace, so they are set
    // before the start is sent. The other bits of both registers are kept.
    vWriteCrtc(ppdev, 0x65, bImmediate ? j65 | 0x03 : j65 & 0xFC);
    vWriteCrtc(ppdev, 0x66, bImmediate ? j66 | 0x30 : j66 & 0xCF);
    EngReleaseSemaphore(ppdev->hsemDevice);
    if (bOverlay) {
        vFlipOverlay(ppdev, pCurr, pTarg, a, pd->dwFlags, bImmediate ? 0 : 1);
        pd->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }

    ppdev->ulPrimaryStart = a;
    ULONG o = ulViewportOffset(ppdev, 0);
    BOOL bTwoPipes = bSecondPipeInUse(ppdev);
    LONGLONG llTime = llNow();
    BYTE jInterval = bImmediate ? 0 : 1;
    ULONG ulLast = static_cast<ULONG>(pCurr->lpGbl->fpVidMem);
    vStartFlip(pFlipRecord(ppdev, pCurr), ulLast, jInterval, llTime);
    vStartFlip(pFlipRecord(ppdev, pTarg), ulLast, jInterval, llTime);

    // Nine words cover the longest case: four for each pipe and one fence.
    vFifoReserve(ppdev, 9);
    // The waits come before the start address so that drawing already queued for the target
    // finishes before it is shown.
    vFifoWrite(ppdev, FIFO_CMD_WAIT_IDLE);
    vFifoWrite(ppdev, FIFO_CMD_WAIT_IDLE);
    // 0xAC carries the second pipe's start, so the second view uses it here and the two-pipe case
    // writes it below.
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
        // Outside dual view the retrace wait has already seen the flip land, so nothing is left
        // for hrFlipStatus to wait for.
        pFlipRecord(ppdev, pCurr)->bPending = pFlipRecord(ppdev, pTarg)->bPending = 0;
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
