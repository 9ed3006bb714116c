// Field presentation of decoded frames: a progressive frame is shown whole; an interlaced one field
// by field, the second after the display has passed into the next field (by the miniport's flip at
// the vertical interrupt when it has one). Pan-and-scan crops the overlay's source.
#include "cordix/ddraw/hil.h"
#include "cordix/video/decode.h"

namespace {

// Shows decoded frames on the overlay in step with the display's field counter.
// vPresentDecodedFrame copies the frame to pres.shown, narrows its field word to what is to be
// shown first and programs the overlay. For a frame of two fields it then either schedules a
// miniport flip for the time left in the field, or waits for the field to change and programs the
// second one itself. pres.ulFieldCounter is the baseline for these waits, so it must be taken from
// the same register they poll. vInitPresentation clears all of this state, so bProbeFlip has to
// come after it.
constexpr ULONG kFlipTop = 0x10000000, kFlipBottom = 0x20000000, kFlipProbe = 0x02000000;
constexpr ULONG kFieldWaitMs = 100;  // a display that stops counting fields does not hold the player

ULONG ulReg(const DECODECONTEXT* pdc, ULONG ulOffset) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pdc->pjRegisters + ulOffset));
}
BOOL bInBlank(const DECODECONTEXT* pdc) { return (ulReg(pdc, 0x05C) & 1) != 0; }
ULONG ulFieldCounter(const DECODECONTEXT* pdc) { return ulReg(pdc, 0x214); }

VOID vCallbackNoOp() {}

// Status of the miniport's flips: bit 25 pending, bit 24 done, bits 20-0 the field counter.
BOOL bQueryField(DECODECONTEXT* pdc, ULONG* pul) { return bDdHilQueryField(pdc->ppdev, pul); }

ULONG msLeftInField(DECODECONTEXT* pdc) {
    vCheckRefresh(pdc);
    const ULONG ulLine = ulReg(pdc, 0x210) >> 16 & 0xFFF;
    const PRESENTATION& p = pdc->pres;
    if (ulLine >= p.ulVTotal) return 0;
    return static_cast<ULONG>(ULONGLONG(p.ulVTotal - ulLine) * p.ulLineNs / 1000000);
}

BOOL bScheduleFlip(DECODECONTEXT* pdc, ULONG cCount, ULONG flFlags) {
    PRESENTATION& p = pdc->pres;
    // The block is a member of the decoder's record, so its address stays good after this call
    // returns.
    ULONG* pul = p.aulFlipBlock;
    for (ULONG i = 0; i < 8; ++i) pul[i] = 0;
    pul[0] = flFlags;
    if (p.bBothFields) {
        pul[1] = p.ulPitch;
        pul[5] = p.ulFieldCounter;
        pul[6] = p.ulFieldCounterRead;
        pul[7] = 0xBBB0BBBB;
    }
    const ULONG ulCallback = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(&vCallbackNoOp));
    if (!bDdHilScheduleFlip(pdc->ppdev, cCount, ulCallback, static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pul))))
        return FALSE;
    // The mask matches the top and bottom flips but not the probe, so probing leaves the last
    // presentation time alone.
    if (flFlags & 0x70000000) p.ullLastTime = ullQueryTimeMs();
    return TRUE;
}

// Returns once the counter has left the stored value and the display is out of blanking, or after
// kFieldWaitMs. Either way the baseline is taken anew, so a second call waits for a further field.
// If the counter has already moved on, there is no sleep.
VOID vWaitFieldChange(DECODECONTEXT* pdc) {
    PRESENTATION& p = pdc->pres;
    const ULONGLONG ullStart = ullQueryTimeMs();
    for (;;) {
        const BOOL bBlank = bInBlank(pdc);
        const ULONG ul = ulFieldCounter(pdc);
        if (ul != p.ulFieldCounter && !bBlank) break;
        if (ullQueryTimeMs() - ullStart >= kFieldWaitMs) break;
        vSleepMs(1);
    }
    p.ulFieldCounter = p.ulFieldCounterRead = ulFieldCounter(pdc);
}

// The overlay's source cropped to the pan-scan window of the field shown.
VOID vComputeCrop(DECODECONTEXT* pdc) {
    PRESENTATION& p = pdc->pres;
    const LONG W = static_cast<LONG>(pdc->cx), H = static_cast<LONG>(pdc->cy), Dw = p.lPanWidth, Dh = p.lPanHeight;
    const RECTL& s = pdc->rclSrc;
    const BOOL bBottom = (p.shown.ulFieldWord & FW_BOTH) == FW_BOTTOM;
    // Pan offsets are in sixteenths of a pixel, and each field has its own pair.
    const LONG ox = (bBottom ? p.lPanX2 : p.lPanX1) / 16, oy = (bBottom ? p.lPanY2 : p.lPanY1) / 16;
    auto share = [](LONGLONG a, LONGLONG b, LONGLONG c) { return static_cast<LONG>(c ? a * b / c : 0); };
    // An already cropped source is cropped in proportion inside the pan window: 72 of 720 pixels,
    // with a window 540 wide, takes off 54. An edge at the picture's border takes off nothing.
    p.lCropLeft = s.left <= 0 ? 0 : share(s.left, Dw, W);
    p.lCropRight = s.right == W ? 0 : share(W - s.right, Dw, W);
    p.lCropTop = s.top <= 0 ? 0 : share(s.top, Dh, H);
    p.lCropBottom = s.bottom == H ? 0 : share(H - s.bottom, Dh, H);
    // The window is centred, then shifted by the offset: width 720, window 540 and offset 20 give
    // 70 to 610 before cropping.
    p.rclCropped.left = W / 2 - Dw / 2 - ox + p.lCropLeft;
    p.rclCropped.right = Dw / 2 + W / 2 - ox - p.lCropRight;
    p.rclCropped.top = p.lCropTop - Dh / 2 - oy + H / 2;
    p.rclCropped.bottom = Dh / 2 + H / 2 - oy - p.lCropBottom;
}

}  // namespace

VOID vCheckRefresh(DECODECONTEXT* pdc) {
    PRESENTATION& p = pdc->pres;
    const ULONG ulH = ulReg(pdc, 0x200) & 0x1FF, ulV = ulReg(pdc, 0x208) & 0x7FF;
    // Timing is asked for again only when the totals change or no line time has been obtained yet,
    // so a failed first query is retried on the next call.
    if (ulH == p.ulHTotal && ulV == p.ulVTotal && p.ulLineNs) return;
    p.ulHTotal = ulH;
    p.ulVTotal = ulV;
    ULONG ulLine = 0, ul2 = 0, ul3 = 0, ul4 = 0;
    if (bDdHilGetDisplayTiming(pdc->ppdev, &ulLine, &ul2, &ul3, &ul4)) {
        p.ulLineNs = ulLine;
        p.ulTiming2 = ul3;
        p.ulTiming3 = ul4;
    }
}

VOID vInitPresentation(DECODECONTEXT* pdc) {
    PRESENTATION& p = pdc->pres;
    p = PRESENTATION{};
    p.ulPitch = pdc->lPitch;
    p.ulHalfPitch = pdc->lPitch / 2;
    p.cx = pdc->cx;
    p.cy = pdc->cy;
    p.bFirstFrame = 1;
    p.bIdle = 1;
    vCheckRefresh(pdc);
}

// Finds out whether scheduled flips work by queuing one that carries only the probe flag and
// polling up to five times, 1 ms apart, for the done bit. A failed status query ends the probe
// with FALSE.
BOOL bProbeFlip(DECODECONTEXT* pdc) {
    PRESENTATION& p = pdc->pres;
    p.bFlipAvailable = 0;
    if (!pdc->bPresentationOn) return FALSE;
    bScheduleFlip(pdc, 1, kFlipProbe);
    for (ULONG i = 0; i < 5 && !p.bFlipAvailable; ++i) {
        vSleepMs(1);
        ULONG ul = 0;
        if (!bQueryField(pdc, &ul)) break;
        if (ul & (1u << 24)) p.bFlipAvailable = 1;
    }
    return p.bFlipAvailable;
}

VOID vStopPresentation(DECODECONTEXT* pdc) {
    pdc->pres.bIdle = 1;
    // Drops a flip still queued for a second field, so that it does not take effect after the
    // stop.
    bDdHilCancelFlip(pdc->ppdev);
}

VOID vProgramDecodeOverlay(DECODECONTEXT* pdc) {
    PRESENTATION& p = pdc->pres;
    // A nested call returns at once, leaving the outer one to finish with a consistent state.
    if (p.bInProgramming) return;
    p.bInProgramming = 1;
    const ULONG fw = p.shown.ulFieldWord;
    // Top is tested first, so a word with both field bits would count as top; callers narrow it to
    // one field beforehand.
    p.ulFieldMode = (fw & FW_TOP) ? 0x80000010 : (fw & FW_BOTTOM) ? 0x80000020 : 0x80000040;
    PDEV* ppdev = pdc->ppdev;
    if ((fw & FW_PANSCAN) && p.lPanWidth > 1 && p.lPanHeight > 1) {
        if (p.ulCropState != 2) {
            p.ulCropState = 2;
            vComputeCrop(pdc);
            vDdHilSetOverlaySource(ppdev, p.rclCropped.left, p.rclCropped.right, p.rclCropped.top, p.rclCropped.bottom);
        }
    } else if (p.ulCropState == 2) {
        // Leaving pan-and-scan puts the uncropped source rectangle back once.
        p.ulCropState = 0;
        vDdHilSetOverlaySource(ppdev, pdc->rclSrc.left, pdc->rclSrc.right, pdc->rclSrc.top, pdc->rclSrc.bottom);
    }
    if (pdc->bOverlayUpdated) {
        // Subtracting this base turns a plane's linear address into its video memory address:
        // frames at 0x80100000 linear and 0x100000 in video memory give 0x80000000, so a plane at
        // 0x80123000 becomes 0x123000.
        const ULONG ulBase = pdc->pchFrames->pjLinear - pdc->ulVideoMemory;
        const DECODEFRAME& f = p.shown.planes;
        const BOOL bField = p.ulFieldMode != 0x80000040;
        const DWORD dwFlip = p.ulFieldMode == 0x80000010 ? 2 : p.ulFieldMode == 0x80000020 ? 4 : 0;
        vDdHilFlipOverlay(ppdev, f.aul[0] - ulBase, f.aul[2] - ulBase, f.aul[4] - ulBase, dwFlip, bField ? 0x00A00000 : 0);
    }
    p.bInProgramming = 0;
}

VOID vPresentDecodedFrame(DECODECONTEXT* pdc) {
    PRESENTATION& p = pdc->pres;
    p.shown = pdc->display;
    p.bIdle = 0;
    ULONG ulStatus = 0;
    // An earlier flip must leave the pending state before the overlay is touched. The wait ends
    // after 1000 tries, or at once if the status cannot be read.
    for (ULONG i = 0; i < 1000 && bQueryField(pdc, &ulStatus) && (ulStatus & (1u << 25)); ++i) vSleepMs(1);
    // The counter is compared with the display's own from here on, so it is read from there too.
    p.ulFieldCounter = ulFieldCounter(pdc);
    ULONG fw = p.shown.ulFieldWord;
    const ULONG flKept = fw & FW_KEPT;
    if (!(fw & (FW_TOP | FW_BOTTOM | FW_PROGRESSIVE))) return;
    const BOOL bBoth = (fw & FW_BOTH) == FW_BOTH;
    if (fw & FW_BOTH) {
        if (!(p.ulLastFieldWord & FW_BOTH)) vSubpicFrameMode(pdc);
        if (bBoth) {
            const ULONG ms = msLeftInField(pdc);
            for (ULONG i = 0; i < ms; ++i) {
                if ((ms != 16 || i) && ulFieldCounter(pdc) != p.ulFieldCounter) break;
                vSleepMs(1);
            }
            // Lines the first field up with the start of a display field and makes that field the
            // baseline for the second.
            vWaitFieldChange(pdc);
            // The value serves twice: it selects the flip flag below, and it is the field word
            // when the second field is programmed here. Bottom first gives 16, the top field.
            p.ulSecondField = (fw & FW_BOTTOM_FIRST) ? 16 : 32;
            p.bBothFields = 1;
        }
    } else if (fw & FW_PROGRESSIVE) {
        if (!(p.ulLastFieldWord & FW_PROGRESSIVE)) {
            p.bBothFields = 0;
            vSubpicFrameMode(pdc);
        }
    }
    p.ullLastTime = ullQueryTimeMs();
    // Stored before the word is narrowed, so the next frame is compared with the kind of frame
    // this was, not with a single field.
    p.ulLastFieldWord = fw;
    if (bBoth) fw = (fw & FW_BOTTOM_FIRST) ? FW_BOTTOM : FW_TOP;
    else fw &= 0x70;
    p.shown.ulFieldWord = fw | flKept;
    if (pdc->bOverlayUpdated && p.bFirstFrame) p.bFirstFrame = 0;
    vProgramDecodeOverlay(pdc);
    if (!bBoth) return;
    if (bInBlank(pdc)) {
        for (ULONG i = 0; i < kFieldWaitMs && bInBlank(pdc); ++i) vSleepMs(1);
        vSleepMs(2);
        // Only the read copy is refreshed. ulFieldCounter keeps the first field's value, which the
        // test below needs to tell whether that field is still on screen.
        p.ulFieldCounterRead = ulFieldCounter(pdc);
    }
    const ULONG ms = msLeftInField(pdc);
    // The first field is still showing with time left, so the flip is set for the remaining
    // milliseconds, replacing any queued before it, and the call returns without waiting.
    if (ulFieldCounter(pdc) == p.ulFieldCounter && ms) {
        if (p.bFlipAvailable) {
            bDdHilCancelFlip(pdc->ppdev);
            bScheduleFlip(pdc, ms, p.ulSecondField == 16 ? kFlipTop : kFlipBottom);
        }
        return;
    }
    // The first field's time is over: if the counter has moved and blanking has ended, this
    // returns at once and the second field follows directly.
    vWaitFieldChange(pdc);
    p.shown.ulFieldWord = p.ulSecondField | flKept;
    vProgramDecodeOverlay(pdc);
}
