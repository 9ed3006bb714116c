// Flips: whether the last one is visible yet, the primary's three hardware methods, overlay and
// field flips, and stereo display.
#include "lomvex/d3d/d3d.h"
#include "lomvex/ddraw/dd.h"
#include "lomvex/video/mocomp.h"

namespace {
// Carries out page flips and reports when the last one has taken effect. DdFlip turns a request
// away while an earlier flip is pending, sends decoded video to its own routine, sets or clears
// stereo, and then hands a primary to hrFlipPrimary or an overlay to vFlipOverlay. The queued
// methods share the address table afpFlipSlot, which vInitDDState empties. bFlipPending,
// bWasEverInDisplay and bHaveCrossedVBlank form one small state machine: DdFlip arms it and
// hrFlipStatus advances it whenever it is polled.
constexpr ULONG kStart = 0x8540, kStartTop = 0x8543, kSlots = 0x8548, kPairSlots = 0x8544;
constexpr ULONG kCommand = 0x823C, kTrigger = 0x8240;
constexpr ULONG kFlipCommand = 8, kFollowUp = 6, kMoreSlots = 0x1000000;
constexpr ULONG kQueueRoom = 16;

BYTE* pjReg(PDEV* ppdev, ULONG offset) { return ppdev->pjMmio + offset; }

// Start addresses count in units of 4 bytes, or 8 on an interlaced view: offset 0x300000 becomes
// 0xC0000 or 0x60000.
ULONG ulStartAddress(PDEV* ppdev, FLATPTR fp) {
    return static_cast<ULONG>(fp) >> (ppdev->bInterlaced ? 3 : 2);
}

// The slot that holds address a: one already loaded, a new one, or, once all are used and the
// engine is idle, the first of a fresh table. ~0 while the engine still needs the full table.
ULONG ulFlipSlot(PDEV* ppdev, ULONG a, ULONG cMax, ULONG step) {
    // With a step of 2 each address fills two neighbouring entries, so only even indices are
    // compared and returned.
    for (ULONG i = 0; i < ppdev->cFlipSlots; i += step)
        if (ppdev->afpFlipSlot[i] == a) return i;
    if (ppdev->cFlipSlots < cMax) {
        ULONG i = ppdev->cFlipSlots;
        for (ULONG k = 0; k < step; ++k) ppdev->afpFlipSlot[i + k] = a;
        ppdev->cFlipSlots += step;
        return i;
    }
    // Queued flips may still refer to the loaded slots, so nothing is overwritten until the engine
    // is idle. With four slots used, a fifth address returns ~0 while it is busy; afterwards it
    // takes slot 0 and the count falls back to 1.
    if (bEngineBusy(ppdev)) return ~0u;
    for (ULONG k = 0; k < step; ++k) ppdev->afpFlipSlot[k] = a;
    // The old values stay in the array, but the lower count hides them from the search.
    ppdev->cFlipSlots = step;
    return 0;
}

// The start address of the target, its slot and the flip command that names it; FALSE while the
// engine still needs a full table.
BOOL bQueuedSlot(PDEV* ppdev, PDD_FLIPDATA f, ULONG cMax, ULONG step, ULONG* pa, ULONG* pi, ULONG* pCommand) {
    *pa = ulStartAddress(ppdev, f->lpSurfTarg->lpGbl->fpVidMem);
    // Switches this bit on for queued flips; vLoadCrt1Start clears it again when a flip goes
    // through the registers.
    jModifySeqReg(ppdev, 0x0F, 0x02, 0x02);
    *pi = ulFlipSlot(ppdev, *pa, cMax, step);
    if (*pi == ~0u) return FALSE;
    // The code lands in bits 21 to 23, just below kMoreSlots. Single slots 0 to 3 give 4 to 7,
    // pair slots 0, 2 and 4 give 2, 4 and 6. Single slot 1 gives code 5 and the command 0xA00008.
    ULONG code = *pi + (step == 1 ? 4 : 2);
    *pCommand = (code << 5) << 16 | kFlipCommand;
    // True once more than two addresses are loaded: a count of 3 or 4 with single slots, 6 with
    // pairs. It goes by the size of the table, not by the slot chosen.
    if (ppdev->cFlipSlots > cMax - 2) *pCommand |= kMoreSlots;
    return TRUE;
}

// The path code of a queued flip on a view with second-path devices (0 on others); below 480 lines
// it is `below` and the fast-path bit of SR0F is left (4 slots) or cleared (pairs).
UCHAR jPathCode(PDEV* ppdev, UCHAR below) {
    if (!bSingleOrDual(ppdev) || !bSecondPathDevices(ppdev)) return 0;
    if (ppdev->cyScreen >= 480) {
        jModifySeqReg(ppdev, 0x0F, 0x80, 0x80);
        return 0xC0;
    }
    if (!below) jModifySeqReg(ppdev, 0x0F, 0x00, 0x80);
    return below;
}

// Sends the flip again with kMoreSlots set, then the closing command twice. The callers use it
// only while at most two addresses are loaded, which is just when the first command lacks that
// bit.
VOID vFollowUp(PDEV* ppdev, ULONG command) {
    vQueueReserve(ppdev, 2);
    vReg32(pjReg(ppdev, kCommand), command | kMoreSlots);
    vReg32(pjReg(ppdev, kTrigger), 0);
    vQueueReserve(ppdev, 2);
    vReg32(pjReg(ppdev, kCommand), kFollowUp);
    vReg32(pjReg(ppdev, kCommand), kFollowUp);
}

HRESULT hrFlipQueued4(PDEV* ppdev, PDD_FLIPDATA f) {
    ULONG a = 0, i = 0, command = 0;
    // A refusal comes before any address or command is written, so the caller can simply try
    // again.
    if (!bQueuedSlot(ppdev, f, 4, 1, &a, &i, &command)) return DDERR_WASSTILLDRAWING;
    UCHAR path = jPathCode(ppdev, 0x40);
    // The number reserved covers the register writes that follow; a write added below must raise
    // it.
    vQueueReserve(ppdev, 4);
    vReg8(pjReg(ppdev, kStartTop), path);
    vReg32(pjReg(ppdev, kSlots + 4 * i), a);
    vReg32(pjReg(ppdev, kCommand), command);
    vReg32(pjReg(ppdev, kTrigger), 0);
    if (ppdev->cFlipSlots <= 2 && f->lpSurfCurr->ddsCaps.dwCaps) vFollowUp(ppdev, command);
    return DD_OK;
}

HRESULT hrFlipQueuedPairs(PDEV* ppdev, PDD_FLIPDATA f) {
    ULONG a = 0, i = 0, command = 0;
    if (!bQueuedSlot(ppdev, f, 6, 2, &a, &i, &command)) return DDERR_WASSTILLDRAWING;
    UCHAR path = jPathCode(ppdev, 0x00);
    // Five is the longer case; slot 0 needs only four writes.
    vQueueReserve(ppdev, 5);
    if (i == 0) {
        // For slot 0 the address register is kStart itself, whose top byte holds the path code.
        // Both go out in one write, because a separate address write would wipe the code.
        vReg32(pjReg(ppdev, kStart), static_cast<ULONG>(path) << 24 | a);
    } else {
        vReg8(pjReg(ppdev, kStartTop), path);
        vReg32(pjReg(ppdev, kStart + 4 * i), a);
    }
    vReg32(pjReg(ppdev, kPairSlots + 4 * i), a);
    vReg32(pjReg(ppdev, kCommand), command);
    vReg32(pjReg(ppdev, kTrigger), 0);
    if (ppdev->cFlipSlots <= 4 && f->lpSurfCurr->ddsCaps.dwCaps) vFollowUp(ppdev, command);
    return DD_OK;
}

// Also takes the view off the queued method by clearing the bit that bQueuedSlot sets.
VOID vLoadCrt1Start(PDEV* ppdev, ULONG a) {
    vReg32(pjReg(ppdev, kStart), a);
    jModifySeqReg(ppdev, 0x09, 0x20, 0x70);
    jModifySeqReg(ppdev, 0x0F, 0x00, 0x02);
}

// Sends the low 24 bits a byte at a time, lowest first: 0x0C1234 puts 0x34 in register 6, 0x12 in
// 5 and 0x0C in 4.
VOID vLoadCrt2Start(PDEV* ppdev, ULONG a) {
    vBridgeWrite(ppdev, 6, static_cast<UCHAR>(a));
    vBridgeWrite(ppdev, 5, static_cast<UCHAR>(a >> 8));
    vBridgeWrite(ppdev, 4, static_cast<UCHAR>(a >> 16));
}

// The method without a queue: it waits for the engine and for the blank itself, and so returns
// DD_OK in every case, unlike the queued ones.
HRESULT hrFlipByRegisters(PDEV* ppdev, PDD_FLIPDATA f) {
    jModifySeqReg(ppdev, 0x0F, 0x00, 0x80);
    ULONG a = ulStartAddress(ppdev, f->lpSurfTarg->lpGbl->fpVidMem);
    // These writes do not line up behind drawing commands, so the target must be finished before
    // its address is loaded.
    vSpinWhileBusy(ppdev);
    if (bSingleOrDual(ppdev)) {
        if (bSecondPathDevices(ppdev)) vLoadCrt2Start(ppdev, a);
        else vLoadCrt1Start(ppdev, a);
        vWaitBlankStart(ppdev, ppdev->pfnInVBlank);
    } else {
        // With both paths in use each is loaded and waited for in turn. Below 480 lines the second
        // wait uses the same reader as the first.
        vLoadCrt1Start(ppdev, a);
        vWaitBlankEnd(ppdev, ppdev->pfnInVBlank);
        vLoadCrt2Start(ppdev, a);
        vWaitBlankEnd(ppdev, ppdev->cyScreen < 480 ? ppdev->pfnInVBlank : bInVBlankCrt2);
    }
    return DD_OK;
}

// Picks the method from chip code, revision, screen height and active paths. DdFlip turns any
// result but DD_OK into a request to retry.
HRESULT hrFlipPrimary(PDEV* ppdev, PDD_FLIPDATA f) {
    // Tested before the scene is counted, so a flip refused here adds nothing to the count.
    if (bPresentFenceBusy(ppdev)) return DDERR_WASSTILLDRAWING;
    vCountSceneFlip();
    BOOL Q = ppdev->bForceQueuedFlip || ppdev->cyScreen < 480;
    BOOL C = bClone(ppdev), P1 = (ppdev->flPaths & PATH_CRT1) != 0;
    ULONG rev = ppdev->ulRevision;
    switch (ppdev->ulChipCode) {
    case 13:
        if (Q) return hrFlipQueued4(ppdev, f);
        if (C) return hrFlipByRegisters(ppdev, f);
        if (P1) return hrFlipQueued4(ppdev, f);
        // Reached only at 480 lines or more, unforced, not cloned and without PATH_CRT1. Revision
        // 0x40 then goes through the registers, while revision 4 uses the four-slot table.
        if (rev <= 3 || (rev >= 16 && rev <= 19) || rev == 0x40 || rev == 0x50) return hrFlipByRegisters(ppdev, f);
        return hrFlipQueued4(ppdev, f);
    case 14:
        // These revisions use single slots where the others use pairs. With neither Q nor P1,
        // revision 2 goes through the registers, but revision 3 does so only when cloned.
        if (rev <= 2 || rev == 16 || rev == 17 || rev == 32 || rev == 33) {
            if (Q || P1) return hrFlipQueued4(ppdev, f);
            return hrFlipByRegisters(ppdev, f);
        }
        if (Q || P1) return hrFlipQueuedPairs(ppdev, f);
        if (C) return hrFlipByRegisters(ppdev, f);
        return hrFlipQueuedPairs(ppdev, f);
    case 15:
        // Tested before the height: a forced flip takes the four-slot table even below 480 lines,
        // where an unforced one uses pairs.
        if (ppdev->bForceQueuedFlip) return hrFlipQueued4(ppdev, f);
        if (ppdev->cyScreen < 480) return hrFlipQueuedPairs(ppdev, f);
        if (bSingleOrDual(ppdev) && P1) return hrFlipQueuedPairs(ppdev, f);
        return hrFlipByRegisters(ppdev, f);
    default:
        if (!Q && C) return hrFlipByRegisters(ppdev, f);
        return hrFlipQueuedPairs(ppdev, f);
    }
}

VOID vOverlayFlipOne(PDEV* ppdev, ULONG n, PDD_FLIPDATA f, ULONG bInterlaced) {
    OVERLAYREC& o = ppdev->aOverlay[n - 1];
    FLATPTR cur = f->lpSurfCurr->lpGbl->fpVidMem, targ = f->lpSurfTarg->lpGbl->fpVidMem;
    // The overlay is touched only if it is showing the surface being flipped away from.
    if (o.fpShown != cur) return;
    vSetCurOverlay(n - 1);
    vSelectOverlayBank(ppdev, n == 2);
    o.fpShown = targ;
    // The interlace setting is borrowed for the calls below and restored at the end; a return
    // added in between would leave the view with the wrong one.
    ULONG saved = ppdev->bInterlaced;
    ppdev->bInterlaced = bInterlaced;
    BOOL bBob = o.bBob;
    if (f->dwFlags & (DDFLIP_EVEN | DDFLIP_ODD)) {
        BOOL bEven = (f->dwFlags & DDFLIP_EVEN) != 0;
        o.bFieldFlip = 1;
        if (bBob) {
            ulSetFieldAddress(ppdev, targ, n - 1, bEven ? 0x0A : 0x1A);
        } else {
            // Without bob, an even field moves the window up one line: a top of 100 becomes 99,
            // while an odd field keeps 100.
            LONG top = o.rcDst.top - (bEven ? 1 : 0);
            bSetOverlayWindow(ppdev, o.rcDst.left, top, o.rcDst.right, o.rcDst.bottom, ppdev->bInterlaced, 2);
            ulSetOverlayAddress(ppdev, targ, 2, 0x12);
        }
    } else {
        o.bFieldFlip = 0;
        ulSetOverlayAddress(ppdev, targ, 2, 2);
    }
    ppdev->bInterlaced = saved;
}

VOID vFlipOverlay(PDEV* ppdev, PDD_FLIPDATA f) {
    DD_SURFACE_GLOBAL* cg = f->lpSurfCurr->lpGbl;
    DD_SURFACE_GLOBAL* tg = f->lpSurfTarg->lpGbl;
    if (!cg->dwReserved1 && !tg->dwReserved1) {
        // dwReserved1 holds the overlay number, which is also its bit in the in-use mask: masks 0
        // and 2 give overlay 1, mask 1 gives overlay 2. Mask 3 gives 0, and the flip then changes
        // no overlay.
        ULONG m = ppdev->pGlobal->flOverlayInUse & 3;
        ULONG n = m == 1 ? 2 : m == 3 ? 0 : 1;
        if (n) ppdev->pGlobal->flOverlayInUse |= n;
        cg->dwReserved1 = tg->dwReserved1 = n;
    } else {
        tg->dwReserved1 = cg->dwReserved1;
    }
    ULONG n = static_cast<ULONG>(cg->dwReserved1);
    if (n != 1 && n != 2) return;
    vOverlayFlipOne(ppdev, n, f, ppdev->bInterlaced);
    // A clone shows the picture on both overlays, so the same flip is repeated on overlay 2
    // without interlacing. Both surfaces are then marked 1 again, where the next flip starts.
    if (bClone(ppdev)) {
        cg->dwReserved1 = 2;
        vOverlayFlipOne(ppdev, 2, f, 0);
        cg->dwReserved1 = tg->dwReserved1 = 1;
    }
}

VOID vStereoOn(PDEV* ppdev) {
    // The mask covers two bits: stereo is switched on and the queued-flip bit switched off in one
    // write.
    jModifySeqReg(ppdev, 0x0F, 0x10, 0x12);
    vModifyCrtcReg(ppdev, 0x11, 0x10, 0x10);
}

VOID vSetStereoAddresses(PDEV* ppdev, PDD_FLIPDATA f) {
    // Both addresses are loaded after a blank begins, so the two eyes change together. Without a
    // left surface both show the target.
    vWaitBlankStart(ppdev, ppdev->pfnInVBlank);
    vQueueReserve(ppdev, 2);
    FLATPTR left = f->lpSurfTargLeft ? f->lpSurfTargLeft->lpGbl->fpVidMem : f->lpSurfTarg->lpGbl->fpVidMem;
    vReg32(pjReg(ppdev, kStart), static_cast<ULONG>(left) >> 2);
    vReg32(pjReg(ppdev, kStart + 4), static_cast<ULONG>(f->lpSurfTarg->lpGbl->fpVidMem) >> 2);
}
}  // namespace

// DdFlip calls this ahead of every non-stereo flip. It clears a field of sequencer 0x09 that
// vLoadCrt1Start sets, so it must come before the new address is loaded, not after.
VOID vStereoOff(PDEV* ppdev) {
    vReg32(pjReg(ppdev, kStart), 0);
    jModifySeqReg(ppdev, 0x09, 0x00, 0x70);
    vModifyCrtcReg(ppdev, 0x11, 0x00, 0x10);
    jModifySeqReg(ppdev, 0x0F, 0x00, 0x10);
}

// A surface that is neither at the view's offset nor the one last flipped from counts as done.
// Otherwise polls must see display, then blank, then display again before the flip is taken as
// visible.
HRESULT hrFlipStatus(PDEV* ppdev, FLATPTR fpVidMem) {
    if (!ppdev->bFlipPending || (fpVidMem != ppdev->DualViewInfo.ulViewOffset && fpVidMem != ppdev->fpFlipFrom))
        return DD_OK;
    if (ppdev->pfnInVBlank(ppdev)) {
        if (ppdev->bWasEverInDisplay) ppdev->bHaveCrossedVBlank = 1;
    } else if (!ppdev->pfnInVBlank(ppdev)) {
        if (ppdev->bHaveCrossedVBlank) {
            ppdev->bFlipPending = 0;
            return DD_OK;
        }
        ppdev->bWasEverInDisplay = 1;
    }
    // Polls can miss a short blank, so once more than liFrameTime has passed the flip counts as
    // done anyway.
    if (llNow() - ppdev->liFlipTime <= ppdev->liFrameTime) return DDERR_WASSTILLDRAWING;
    ppdev->bFlipPending = 0;
    return DD_OK;
}

DWORD APIENTRY DdGetFlipStatus(PDD_GETFLIPSTATUSDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    lpData->ddRVal = hrFlipStatus(ppdev, ppdev->DualViewInfo.ulViewOffset);
    // Asks about the given surface instead, and this answer replaces the first. Either way DD_OK
    // also needs room for 16 queue entries.
    if (lpData->dwFlags & DDGFS_ISFLIPDONE) lpData->ddRVal = hrFlipStatus(ppdev, lpData->lpDDSurface->lpGbl->fpVidMem);
    if (lpData->ddRVal == DD_OK && !bQueueHasRoom(ppdev, kQueueRoom)) lpData->ddRVal = DDERR_WASSTILLDRAWING;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdFlip(PDD_FLIPDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    vSelectVBlankReaders(ppdev);
    PDD_SURFACE_LOCAL cur = lpData->lpSurfCurr, targ = lpData->lpSurfTarg;
    // Surfaces of motion compensation flip with the decoder's overlay programming.
    auto fourcc = [](PDD_SURFACE_LOCAL l) {
        const DDPIXELFORMAT& pf = l->lpGbl->ddpfSurface;
        // dwFourCC means something only when its flag is set; otherwise 0 keeps a stale value from
        // matching.
        return (pf.dwFlags & DDPF_FOURCC) ? pf.dwFourCC : 0;
    };
    if ((cur->ddsCaps.dwCaps & DDSCAPS_OVERLAY) &&
        (fourcc(targ) == FOURCC_MPEG || (fourcc(cur) == FOURCC_YV12 && cur->lpGbl->dwReserved1 == 1 && gMoComp.bDxvaActive))) {
        // Returns before the pending check and the bookkeeping below, so decoded flips are neither
        // held up nor recorded here.
        lpData->ddRVal = hrFlipDecoded(ppdev, lpData);
        return DDHAL_DRIVER_HANDLED;
    }
    HRESULT r = hrFlipStatus(ppdev, ppdev->DualViewInfo.ulViewOffset);
    BOOL bNoVsync = (lpData->dwFlags & DDFLIP_NOVSYNC) != 0;
    if (r != DD_OK && !bNoVsync) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // Flips that are forced, or on a single or dual view of normal height, may be issued while the
    // engine is drawing. The rest wait: a single view of 400 lines with second-path devices needs
    // an idle engine.
    BOOL bPlain = ppdev->bForceQueuedFlip || (bSingleOrDual(ppdev) && (ppdev->cyScreen >= 480 || !bSecondPathDevices(ppdev)));
    if (!bPlain && bEngineBusy(ppdev)) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    BOOL bStereo = (lpData->dwFlags & DDFLIP_STEREO) != 0;
    if (bStereo) {
        ppdev->bStereoActive = 1;
        vStereoOn(ppdev);
        vSetStereoAddresses(ppdev, lpData);
    } else {
        ppdev->bStereoActive = 0;
        vStereoOff(ppdev);
    }
    // A stereo flip has already loaded its addresses above and must not be sent through the
    // primary methods.
    if ((cur->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) && !bStereo) {
        if (hrFlipPrimary(ppdev, lpData) != DD_OK) {
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
            return DDHAL_DRIVER_HANDLED;
        }
    } else if (cur->ddsCaps.dwCaps & DDSCAPS_OVERLAY) {
        vFlipOverlay(ppdev, lpData);
    }
    // Reached only when the flip was not refused, so a retry finds the earlier state unchanged.
    // The time is taken last, which starts the timeout from the finished flip.
    ppdev->liFlipTime = llNow();
    // Without vsync nothing is armed, but a flip already pending stays so.
    if (!bNoVsync) ppdev->bFlipPending = 1;
    ppdev->fpFlipTo = targ->lpGbl->fpVidMem;
    ppdev->bHaveCrossedVBlank = ppdev->bWasEverInDisplay = 0;
    ppdev->fpFlipFrom = cur->lpGbl->fpVidMem;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
