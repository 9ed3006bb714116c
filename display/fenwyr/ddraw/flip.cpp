// Flip, GetFlipStatus and WaitForVerticalBlank. A flip moves the display start of the primary or of
// the overlay by register commands in the FIFO; the flip records tell later calls whether the flip
// can have reached the screen.
#include "fenwyr/ddraw/ddraw.h"

namespace {
// Keeps the low 25 bits as the start address. The control bits ORed into register 0xB0 lie above
// them, so the two parts cannot overlap.
constexpr ULONG kStartMask = 0x1FFFFFF;
constexpr ULONG kWaitFlips = 0xC0030000, kFlipFence = 0xA0400000;
constexpr ULONG kTagWaitMs = 100;

// Keeps at most four unsynchronised flips ahead of the engine: the ring holds the tags of the last
// flips, and a new one waits for the engine to pass the oldest.
VOID vThrottleFlips(PDEV* ppdev) {
    ULONG c = ppdev->cFlipTags;
    // The count is also the index limit for the ring, so zero or a value beyond the array turns
    // the throttle off.
    if (c == 0 || c > FLIP_TAGS) return;
    // Drops the oldest tag and appends the new one. With three entries 5, 6, 7 and tag 8, the ring
    // becomes 6, 7, 8 and the wait below lasts until the engine reports 6.
    for (ULONG i = 0; i + 1 < c; ++i) ppdev->aulFlipTags[i] = ppdev->aulFlipTags[i + 1];
    ppdev->aulFlipTags[c - 1] = ppdev->usEventTag;
    // A tag lower than its predecessor means the counter started over. Comparing across that point
    // would mislead, so the ring is zeroed and the wait passes at once.
    if (c > 1 && ppdev->aulFlipTags[c - 1] < ppdev->aulFlipTags[c - 2])
        for (ULONG i = 0; i + 1 < c; ++i) ppdev->aulFlipTags[i] = 0;
    if (!vFifoReserve(ppdev, 1)) return;
    vFifoWriteDword(ppdev->pulFifo, 0, CMD_EVENT_TAG | ppdev->usEventTag);
    LONGLONG llDeadline = 0;
    // The deadline ends the wait if the engine does not report the tag in time; the flip then goes
    // ahead anyway.
    while ((ulReadReg(ppdev, REG_LAST_TAG) & 0xFFFF) < ppdev->aulFlipTags[0] && !bWaitExpired(&llDeadline, kTagWaitMs)) {
    }
}

VOID vFlipPrimary(PDEV* ppdev, PDD_FLIPDATA pd, FLIPRECORD* pfrCurr, FLIPRECORD* pfrTarg, ULONG A) {
    // Stored before the pan offset is added, so fpDisplay holds the address of the surface and not
    // that of the panned view.
    ppdev->fpDisplay = A;
    if (ppdev->ulFamilyId == DEVICE_7F07 && ppdev->pan.bEnabled && ppdev->pan.bActive) A += ulPanOffset(ppdev);
    if (pd->dwFlags & DDFLIP_NOVSYNC) {
        // With a single back buffer the two start registers take turns. The first flip loads the
        // target into 0xB1 and the current surface into 0xB0, and marks the target. When that
        // marked record is the current one at the next flip, 0xB0 alone is loaded and the new
        // target's mark is cleared.
        if (pfrCurr->cBackBuffers == 1 || pfrTarg->cBackBuffers == 1) {
            if (!vFifoReserve(ppdev, 6)) return;
            vFifoWriteDword(ppdev->pulFifo, 0, kWaitFlips);
            if (pfrCurr->ulAlternate == 0) {
                ULONG C = ulDisplayAddress(ppdev, pd->lpSurfCurr->lpGbl);
                vWriteStreamRegister(ppdev, 0xB1, A & kStartMask);
                vWriteStreamRegister(ppdev, 0xB0, (C & kStartMask) | 0x6000000);
                ppdev->ulStartB0 = (C & kStartMask) | 0x6000000;
                ppdev->ulStartB1 = A & kStartMask;
                pfrTarg->ulAlternate = 1;
            } else {
                ppdev->ulStartB0 = (A & kStartMask) | 0x4000000;
                vWriteStreamRegister(ppdev, 0xB0, ppdev->ulStartB0);
                pfrTarg->ulAlternate = 0;
            }
        } else {
            if (!vFifoReserve(ppdev, 4)) return;
            ULONG& s = ppdev->ulStartControl;
            // Cycles through three control values, 0x60000000, 0xB0000000, 0xD0000000 and round
            // again, so successive flips differ in their control bits. Any other value, such as an
            // initial zero, enters at 0x60000000.
            s = s == 0x60000000 ? 0xB0000000 : s == 0xB0000000 ? 0xD0000000 : 0x60000000;
            vFifoWriteDword(ppdev->pulFifo, 0, kWaitFlips);
            ppdev->ulStartB0 = (A & kStartMask) | s;
            vWriteStreamRegister(ppdev, 0xB0, ppdev->ulStartB0);
        }
        // Gives the next unsynchronised flip a tag of its own; with equal tags vThrottleFlips
        // could not tell one flip from another.
        ++ppdev->usEventTag;
        return;
    }
    // Where the board has flip status, the new start address is bracketed by a wait for earlier
    // flips and a fence behind it, which takes one more FIFO entry.
    BOOL bFence = (ppdev->flDriver & DRV_FLIP_STATUS) != 0;
    if (!vFifoReserve(ppdev, bFence ? 4 : 3)) return;
    if (bFence) vFifoWriteDword(ppdev->pulFifo, 0, kWaitFlips);
    ppdev->ulStartB0 = A & kStartMask;
    vWriteStreamRegister(ppdev, 0xB0, ppdev->ulStartB0);
    if (bFence) vFifoWriteDword(ppdev->pulFifo, 0, kFlipFence);
}

VOID vFlipOverlay(PDEV* ppdev, PDD_FLIPDATA pd, ULONG A) {
    // Flipping away from a surface the overlay is not showing leaves the overlay alone, though
    // Flip still returns DD_OK.
    if (pd->lpSurfCurr->lpGbl->fpVidMem != ppdev->fpOverlayCurrent) return;
    ppdev->fpOverlayCurrent = pd->lpSurfTarg->lpGbl->fpVidMem;
    ULONG S = A + ppdev->ulOverlaySrcOffset, ulField = 0;
    if (pd->dwFlags & DDFLIP_ODD) {
        // The odd field begins one line down: with a pitch of 2048, a start of 0x100000 becomes
        // 0x100800.
        S += static_cast<ULONG>(pd->lpSurfTarg->lpGbl->lPitch);
        ulField = 0xE000E000;
    } else if (pd->dwFlags & DDFLIP_EVEN) {
        ulField = 0x20002000;
    }
    if ((ppdev->flStatus & STAT_OVERLAY_VISIBLE) && vFifoReserve(ppdev, 5)) {
        vWriteStreamRegister(ppdev, 0xB4, S);
        vWriteStreamRegister(ppdev, 0xB9, ulField);
    }
}
}  // namespace

ULONG ulDisplayAddress(PDEV* ppdev, const DD_SURFACE_GLOBAL* pgbl) {
    if (pgbl->fpVidMem == ppdev->fpPrimary) return static_cast<ULONG>(pgbl->fpVidMem);
    SURFPRIV* psp = psurfpriv(pgbl);
    // Lock hands fpVidMem to the aperture code to be set, so for a surface with a lock slot the
    // heap node is the source of the real address.
    if (psp && psp->ulLockSlot != SLOT_NONE && psp->pnode) return psp->pnode->ulAlignedOffset;
    return static_cast<ULONG>(pgbl->fpVidMem);
}

DWORD APIENTRY Flip(PDD_FLIPDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    pd->ddRVal = DD_OK;
    if (ppdev->flRenderTargetLost & 1) return DDHAL_DRIVER_HANDLED;
    // A flip with nothing to flip to reports it, never success.
    if (!pd->lpSurfCurr || !pd->lpSurfTarg || pd->lpSurfCurr == pd->lpSurfTarg) {
        pd->ddRVal = DDERR_NOTFLIPPABLE;
        return DDHAL_DRIVER_HANDLED;
    }
    FLIPRECORD *pfrCurr = pflipOf(ppdev, pd->lpSurfCurr), *pfrTarg = pflipOf(ppdev, pd->lpSurfTarg);
    BOOL bNoVsync = (pd->dwFlags & DDFLIP_NOVSYNC) != 0;
    pfrCurr->jSynchronised = pfrTarg->jSynchronised = bNoVsync ? 0 : 1;
    if (bNoVsync && (ppdev->flAppCompat1 & 0x400)) ppdev->flAppCompat1 |= 0x100;
    if (!bNoVsync) {
        // A synchronised flip does not wait for the previous one: the caller is told to try again.
        if (hrFlipPending(ppdev, pd->lpSurfTarg) != DD_OK) {
            pd->ddRVal = DDERR_WASSTILLDRAWING;
            return DDHAL_DRIVER_HANDLED;
        }
        if (pd->lpSurfCurr->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) vWaitForIdle(ppdev);
    } else {
        vThrottleFlips(ppdev);
    }

    DWORD capsCurr = pd->lpSurfCurr->ddsCaps.dwCaps;
    // Decoded video is handed to the motion compensation code, and the call ends before the flip
    // records are stamped.
    if ((capsCurr & DDSCAPS_OVERLAY) && bIsDecodedVideo(pd->lpSurfTarg)) {
        bMoCompTrackSurface(ppdev, pd->lpSurfTarg);
        return DDHAL_DRIVER_HANDLED;
    }
    ULONG A = ulDisplayAddress(ppdev, pd->lpSurfTarg->lpGbl);
    if (capsCurr & DDSCAPS_PRIMARYSURFACE) vFlipPrimary(ppdev, pd, pfrCurr, pfrTarg, A);
    else if (capsCurr & DDSCAPS_OVERLAY) vFlipOverlay(ppdev, pd, A);

    LONGLONG llNow = 0;
    EngQueryPerformanceCounter(&llNow);
    // Both records get the same time and cleared counters, so a later status query may ask about
    // either surface.
    pfrCurr->llFlipTime = pfrTarg->llFlipTime = llNow;
    pfrCurr->bPending = pfrTarg->bPending = 1;
    pfrCurr->aulCounters[0] = pfrCurr->aulCounters[1] = pfrTarg->aulCounters[0] = pfrTarg->aulCounters[1] = 0;
    pfrCurr->fpLastSource = static_cast<ULONG>(pd->lpSurfCurr->lpGbl->fpVidMem);
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY GetFlipStatus(PDD_GETFLIPSTATUSDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    pd->ddRVal = hrFlipPending(ppdev, pd->lpDDSurface);
    // DDGFS_CANFLIP asks for more than a finished flip: the engine must be idle as well.
    if ((pd->dwFlags & DDGFS_CANFLIP) && pd->ddRVal == DD_OK && bEngineBusy(ppdev)) pd->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY WaitForVerticalBlank(PDD_WAITFORVERTICALBLANKDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    switch (pd->dwFlags) {
    case DDWAITVB_I_TESTVB: pd->bIsInVB = bInVerticalRetrace(ppdev) ? 1 : 0; break;
    case DDWAITVB_BLOCKBEGIN: vWaitBlankStart(ppdev); break;
    case DDWAITVB_BLOCKEND:
        // Waiting for the blank first makes a call during the visible picture last to the end of
        // the coming blank.
        vWaitInBlank(ppdev);
        vWaitBlankEnd(ppdev);
        break;
    // The flags are compared as a whole, so a combination of them also lands here and ddRVal stays
    // as it was.
    default: return DDHAL_DRIVER_NOTHANDLED;
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
