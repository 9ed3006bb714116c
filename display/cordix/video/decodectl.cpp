// Lock and unlock of a decode-assist surface: the parameter block and a fresh command list for the
// player at each lock; at unlock the command block, copied out of the player's reach and checked,
// is carried out.
#include <cstring>

#include "cordix/ddraw/hil.h"
#include "cordix/video/decode.h"

namespace {

// Carries out the exchange with the player around each lock and unlock of the control block. A
// lock fills the parameter block once, then hands over a command list and its free word count; an
// unlock copies the command block, checks its frame indexes, and presents, updates the sub-picture
// and submits the list in an order set by the flags. The state that links the two is in the one
// DECODECONTEXT of the device: bListHeld with pulList, hList and cdwFree describes the list now
// lent to the player, and pjControl, set by the first lock, is where unlock reads. Without a
// context the hooks do nothing.
DECODECONTEXT* pdcOf(PDEV* ppdev) { return static_cast<DECODECONTEXT*>(pDdHilGetContext(ppdev)); }

// Keeps the low 25 bits, the place inside a 32-MB window: chip address 0x2100000 gives 0x100000.
// The player's mapping starts at a window boundary, so this is also the offset from ulFramesUser,
// but only as long as the frames stay inside one window.
ULONG ulPlayerWindow(ULONG ulOffset) { return ulOffset & 0x1FFFFFF; }

VOID vFillParams(DECODECONTEXT* pdc, ULONG* pul) {
    std::memset(pul, 0, DECODE_PARAMS_BYTES);
    pul[0] = DECODE_PARAMS_BYTES;
    pul[2] = (pdc->cFrames == 5 ? 0x0946FF01 : 0x0943FF01) | (pdc->bSubpicAvailable ? 0x100000 : 0);
    pul[3] = 9;
    pul[4] = pul[5] = pdc->lPitch;
    pul[8] = pdc->ulFramesUser;
    if (pdc->bSubpicAvailable) pul[17] = pdc->ulSubpicUser + pdc->ulSubpicAlign + DECODE_SPU_OFFSET;
    // Three groups of five words, for luma, Cb and Cr first lines; with four frames the last word
    // of each group stays zero from the memset.
    for (ULONG i = 0; i < pdc->cFrames; ++i) {
        pul[27 + i] = ulPlayerWindow(pdc->aFrames[i].aul[0] + pdc->ulWindowOffset);
        pul[32 + i] = ulPlayerWindow(pdc->aFrames[i].aul[2] + pdc->ulWindowOffset);
        pul[37 + i] = ulPlayerWindow(pdc->aFrames[i].aul[4] + pdc->ulWindowOffset);
    }
    pdc->bParamsReady = 1;
}

// The frame to show into the display record, with new pan-scan values asking for a new crop.
VOID vFillDisplay(DECODECONTEXT* pdc, const DECODECOMMAND& c) {
    // The index can be 0 to 15 but aFrames has five entries, so the caller must have checked it
    // against cFrames.
    pdc->iFrameToShow = c.ulFieldWord & FW_INDEX;
    DISPLAYRECORD& d = pdc->display;
    d.planes = pdc->aFrames[pdc->iFrameToShow];
    d.cx = pdc->cx;
    d.cy = pdc->cy;
    d.ulFieldWord = c.ulFieldWord;
    d.ulWord08 = c.ulWord08;
    PRESENTATION& p = pdc->pres;
    const LONG al[6] = {c.lPanX1, c.lPanY1, c.lPanX2, c.lPanY2, c.lPanWidth, c.lPanHeight};
    LONG* apl[6] = {&p.lPanX1, &p.lPanY1, &p.lPanX2, &p.lPanY2, &p.lPanWidth, &p.lPanHeight};
    BOOL bChanged = FALSE;
    for (ULONG i = 0; i < 6; ++i) {
        // The six values are compared and stored without an early exit, so a single change still
        // copies them all. Unchanged values leave ulCropState alone, and a crop already in force
        // is not worked out again.
        bChanged |= *apl[i] != al[i];
        *apl[i] = al[i];
    }
    if (bChanged) p.ulCropState = 1;
}

VOID vPresent(DECODECONTEXT* pdc, const DECODECOMMAND& c) {
    vFillDisplay(pdc, c);
    if (pdc->bPresentationOn) {
        vPresentDecodedFrame(pdc);
    } else {
        pdc->pres.shown = pdc->display;
        vProgramDecodeOverlay(pdc);
    }
}

VOID vSubmit(DECODECONTEXT* pdc, const DECODECOMMAND& c) {
    if (!pdc->bListHeld) return;
    // The player's word count is held to the list it was given; a list that overruns is dropped.
    if (c.cdwWritten > pdc->cdwFree) {
        vDebugPrint(DL_DECISION, "bUnlockDecodeControl: %lu words do not fit the list", c.cdwWritten);
        vFreeDecodeCommandList(pdc, 0);
        return;
    }
    ULONG* pul = pdc->pulList + MOCOMP_PREAMBLE_WORDS + c.cdwWritten;
    pul[0] = 0x000009A5;
    pul[1] = 0;
    QSALLOCLIST l{};
    l.dwSize = sizeof l;
    l.hclient = pdc->hClient;
    l.hInList = pdc->hList;
    // Preamble, the player's words and the two closing words (8 bytes): 100 player words make
    // (MOCOMP_PREAMBLE_WORDS + 100) * 4 + 8.
    l.cjBytes = (MOCOMP_PREAMBLE_WORDS + c.cdwWritten) * 4 + 8;
    if (pdc->qsi.pfnSubmitList(&l) != QS_OK) vDebugPrint(DL_DECISION, "bUnlockDecodeControl: list not submitted");
    // The list is no longer the context's after submission, whatever the result; with these
    // cleared the next lock asks for a new one.
    pdc->bListHeld = 0;
    pdc->pulList = nullptr;
    pdc->hList = 0;
    pdc->cdwFree = 0;
    pdc->aulDecoded = c.iDecoded;
}

}  // namespace

BOOL bGetDecodeCommandList(DECODECONTEXT* pdc) {
    // A list the player did not submit stays held over several locks and is offered again, with
    // its preamble as first written.
    if (pdc->bListHeld) return TRUE;
    // A queue server that keeps refusing ends the wait on the virtual clock.
    if (!bAllocClientList(pdc->qsi, pdc->hClient, DECODE_LIST_BYTES, 2, 0x10000, &pdc->list)) return FALSE;
    pdc->hList = pdc->list.hOutList;
    pdc->pulList = reinterpret_cast<ULONG*>(static_cast<ULONG_PTR>(pdc->list.pvList));
    uBuildMoCompPreamble(pdc->pulList, pdc->lPitch, pdc->ulWindowOffset + pdc->ulWindowAdjust);
    // 0x40000 bytes are 65536 words; the preamble and 334 spare words come off that, and the
    // player is told only the rest.
    pdc->cdwFree = pdc->list.cjBytes / 4 - MOCOMP_PREAMBLE_WORDS - DECODE_LIST_SPARE_WORDS;
    pdc->bListHeld = 1;
    return TRUE;
}

// Gives back a list that will not be submitted: vSubmit does so for an overrun with flag 0, the
// teardown with QSF_FREE_CONSUME. Does nothing when no list is held, so it may be called at any
// point.
VOID vFreeDecodeCommandList(DECODECONTEXT* pdc, ULONG flFree) {
    if (!pdc->bListHeld) return;
    QSALLOCLIST back{};
    back.dwSize = sizeof back;
    back.hclient = pdc->hClient;
    back.hInList = pdc->hList;
    back.flags = flFree;
    pdc->qsi.pfnFreeList(&back);
    pdc->bListHeld = 0;
    pdc->pulList = nullptr;
    pdc->hList = 0;
    pdc->cdwFree = 0;
}

BOOL bLockDecodeControl(PDEV* ppdev, FLATPTR fpControl) {
    DECODECONTEXT* pdc = pdcOf(ppdev);
    if (!pdc) return TRUE;
    // Done at the first lock only, since vFillParams sets bParamsReady. The blocks live in the
    // separate control memory if it exists and is mapped into the process, otherwise in the locked
    // surface itself.
    if (!pdc->bParamsReady) {
        BYTE* pjLocked = reinterpret_cast<BYTE*>(fpControl);
        pdc->pjControl = pdc->pchControl && pdc->ulControlUser
                             ? reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(pdc->pchControl->pjLinear))
                             : pjLocked;
        const ULONG ulBase = pdc->pchControl && pdc->ulControlUser ? pdc->ulControlUser
                                                                   : static_cast<ULONG>(fpControl);
        // The surface always begins with the player's addresses of the two blocks, even when the
        // blocks themselves are elsewhere, so the player finds them the same way in both cases.
        const ULONG aul[2] = {ulBase + DECODE_PARAMS_OFFSET, ulBase + DECODE_COMMAND_OFFSET};
        std::memcpy(pjLocked, aul, sizeof aul);
        std::memset(pdc->pjControl + DECODE_COMMAND_OFFSET, 0, DECODE_COMMAND_BYTES);
        vFillParams(pdc, reinterpret_cast<ULONG*>(pdc->pjControl + DECODE_PARAMS_OFFSET));
    }
    auto* pulParams = reinterpret_cast<ULONG*>(pdc->pjControl + DECODE_PARAMS_OFFSET);
    // Renewed at each lock because it follows iStaging: an even value gives the start of the
    // aligned staging memory, an odd one SUBPIC_BITMAP_BYTES further.
    if (pdc->bSubpicAvailable)
        pulParams[18] = pdc->ulSubpicUser + pdc->ulSubpicAlign + (pdc->iStaging & 1) * SUBPIC_BITMAP_BYTES;
    const BOOL bList = bGetDecodeCommandList(pdc);
    // The player's pointer starts behind the preamble. Without a list the lock still succeeds, and
    // a zero pointer and zero count tell the player there is nothing to write to.
    pulParams[6] = bList ? pdc->list.pvList + MOCOMP_PREAMBLE_WORDS * 4 : 0;
    pulParams[7] = bList ? pdc->cdwFree : 0;
    return TRUE;
}

BOOL bUnlockDecodeControl(PDEV* ppdev, FLATPTR) {
    DECODECONTEXT* pdc = pdcOf(ppdev);
    if (!pdc || !pdc->pjControl) return TRUE;
    // The player may change the block at any time: one copy is read and checked.
    DECODECOMMAND c;
    std::memcpy(&c, pdc->pjControl + DECODE_COMMAND_OFFSET, sizeof c);
    const ULONG fl = c.flFlags;
    const BOOL bFrameKnown = (c.ulFieldWord & FW_INDEX) < pdc->cFrames;
    const BOOL bDecodedKnown = c.iDecoded < pdc->cFrames;
    if ((fl & DCF_PRESENT) && !bFrameKnown)
        vDebugPrint(DL_DECISION, "bUnlockDecodeControl: no frame %lu", c.ulFieldWord & FW_INDEX);
    const BOOL bPresent = (fl & DCF_PRESENT) && bFrameKnown;
    // A frame that this same unlock decodes may be presented only after its list has gone out.
    // Showing frame 2 while decoding frame 2 waits until the end; showing frame 1 while decoding
    // frame 2 is done straight away.
    const BOOL bLate = bPresent && (fl & DCF_SUBMIT) && bDecodedKnown && (c.ulFieldWord & FW_INDEX) == c.iDecoded;
    if (bPresent && !bLate) vPresent(pdc, c);
    if (pdc->bSubpicAvailable) {
        if (fl & DCF_PALETTE) vLoadSpuPalette(&pdc->spu, c.aulPalette);
        if (fl & DCF_HIGHLIGHT) {
            // Uses the enable state of earlier unlocks; if the block also carries
            // DCF_HIGHLIGHT_ENABLE, the next step applies the new state over it.
            vSetSpuHighlight(pdc, c.ulHighlightColor, c.ulHighlightStart, c.ulHighlightEnd);
            vSubpicHighlight(&pdc->spu, pdc->ulHighlightEnable != 0);
        }
        if (fl & DCF_HIGHLIGHT_ENABLE) {
            pdc->ulHighlightEnable = c.ulHighlightEnable;
            vSubpicHighlight(&pdc->spu, pdc->ulHighlightEnable != 0);
        }
        if (fl & DCF_DISPLAY_ENABLE) {
            const ULONG ulWas = pdc->ulDisplayEnable;
            pdc->ulDisplayEnable = c.ulDisplayEnable;
            pdc->spu.ulDisplayEnable = c.ulDisplayEnable;
            // Only the change from 1 to 0 turns the display off; a repeated 0 does nothing.
            if (ulWas == 1 && c.ulDisplayEnable == 0) vSubpicDisplayOff(&pdc->spu);
        }
        if (fl & DCF_PREPARE_SHOW) {
            if (fl & DCF_PREPARE) vPrepareDecodeSubpic(pdc, c);
            vShowDecodeSubpic(pdc);
            // Byte 0x98 is bShown, written to the player's block and not to the copy, so that the
            // player can see the sub-picture was shown.
            reinterpret_cast<ULONG*>(pdc->pjControl + DECODE_COMMAND_OFFSET)[0x98 / 4] = 1;
        } else if (fl & DCF_SHOW) {
            vShowDecodeSubpic(pdc);
            reinterpret_cast<ULONG*>(pdc->pjControl + DECODE_COMMAND_OFFSET)[0x98 / 4] = 1;
        }
    }
    if ((fl & DCF_SUBMIT) && pdc->hClient) {
        if (bDecodedKnown) vSubmit(pdc, c);
        else vDebugPrint(DL_DECISION, "bUnlockDecodeControl: no frame %lu to decode", c.iDecoded);
    }
    // A prepare without DCF_PREPARE_SHOW waits until after the submission. With DCF_SHOW also set,
    // the sub-picture prepared earlier is shown first and the new one is prepared for a later
    // show.
    if ((fl & DCF_PREPARE) && !(fl & DCF_PREPARE_SHOW) && pdc->bSubpicAvailable) vPrepareDecodeSubpic(pdc, c);
    if (bLate) vPresent(pdc, c);
    pdc->display.ulFieldWord = c.ulFieldWord;
    // Clears flFlags in the player's block; otherwise the next unlock would carry out the same
    // commands again.
    reinterpret_cast<ULONG*>(pdc->pjControl + DECODE_COMMAND_OFFSET)[1] = 0;
    return TRUE;
}

VOID vDecodeOverlayUpdate(DD_UPDATEOVERLAYDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    DECODECONTEXT* pdc = pdcOf(ppdev);
    if (!pdc) return;
    pdc->rclSrc = lpData->rSrc;
    pdc->rclDest = lpData->rDest;
    pdc->bOverlayUpdated = 1;
    ulDdHilGetEcpShift(ppdev, &pdc->ulDecimation);
    vComputeSpuScaling(pdc);
    bProbeFlip(pdc);
    // The crop in force was worked out for the old rectangles, so it is asked for again before the
    // overlay is programmed; state 0, no crop, stays as it is.
    if (pdc->pres.ulCropState == 2) pdc->pres.ulCropState = 1;
    vProgramDecodeOverlay(pdc);
}
