// Escape 0x3000: the display-output services of the miniport (TV output and encoder, display
// detection and switching, panel settings, DDC, identification strings). Each sub-function checks
// its sizes, forwards one private request through a block of its own and copies the answer; the
// switches then read the configuration again and rebuild the display geometry.
#include <cstring>

#include "fenwyr/core/pdev.h"

namespace {
// Serves one escape call by its first input dword, which picks the sub-function, with ESCBUF
// carrying the caller's two buffers through the helpers. ulEncoderDivert looks at the call first
// and may answer it alone or leave bits in the output; otherwise the switch in
// ulDisplayOutputEscape handles it. Display changes go through bRefresh, which reads the
// configuration before it computes anything from it. The PDEV keeps state between calls: the
// panning record, the display device table and the key bits that sub-function 41 stores and 43
// compares.
constexpr ULONG kNotImplemented = 0xFFFFFFFF;
constexpr ULONG FAMILY_7F03 = 0x7F03;
constexpr ULONG IOCTL_ENCODER = PRIVATE_IOCTL(0xB00);
// Also the size of the answer block in ulEncoderDivert, so raising it takes more stack there.
constexpr ULONG kMaxRequest = 64;  // the longest request a sub-function passes on whole

struct ESCBUF {
    PDEV* ppdev;
    ULONG cjIn;
    const BYTE* pjIn;
    ULONG cjOut;
    BYTE* pjOut;
    // Reads dword i by memcpy, since the caller's buffer need not be aligned. There is no length
    // check here: arg(2) covers bytes 8 to 11 and needs bIn(12) first.
    ULONG arg(ULONG i) const {
        ULONG ul;
        std::memcpy(&ul, pjIn + 4 * i, 4);
        return ul;
    }
    BOOL bIn(ULONG cj) const { return cjIn >= cj && pjIn; }
    BOOL bOut(ULONG cj) const { return cjOut >= cj && pjOut; }
    // Relies on an earlier bOut in the same way: put(1, ...) needs eight bytes of room.
    VOID put(ULONG i, ULONG ul) const { std::memcpy(pjOut + 4 * i, &ul, 4); }
};

BOOL bRequest(PDEV* ppdev, ULONG function, const VOID* pvIn, ULONG cjIn, VOID* pvOut, ULONG cjOut) {
    return bMiniportRequest(ppdev, PRIVATE_IOCTL(function), const_cast<VOID*>(pvIn), cjIn, pvOut, cjOut);
}

// get: the request is the whole input, the answer one dword (`bExact`: out must be one dword).
ULONG ulGet(const ESCBUF& e, ULONG function, BOOL bExact, BOOL bRequestData = TRUE) {
    // Failing before the request means a call with too little room for the answer never reaches
    // the miniport.
    if (!e.bOut(4) || (bExact && e.cjOut != 4)) return FALSE;
    if (bRequestData && (e.cjIn > kMaxRequest || (e.cjIn && !e.pjIn))) return FALSE;
    // Starts at 0 so that a request that succeeds without filling the dword hands the caller 0 and
    // not stack contents.
    ULONG ul = 0;
    if (!bRequest(e.ppdev, function, bRequestData ? e.pjIn : nullptr, bRequestData ? e.cjIn : 0, &ul, 4)) return FALSE;
    e.put(0, ul);
    return TRUE;
}

// get with a fixed answer size into out.
ULONG ulGetBlock(const ESCBUF& e, ULONG function, ULONG cj) {
    if (!e.bOut(cj) || e.cjIn > kMaxRequest || (e.cjIn && !e.pjIn)) return FALSE;
    // cj must not exceed these 32 bytes; the largest size passed in is 20, by sub-functions 85 and
    // 87.
    BYTE aj[32];
    if (!bRequest(e.ppdev, function, e.pjIn, e.cjIn, aj, cj)) return FALSE;
    std::memcpy(e.pjOut, aj, cj);
    return TRUE;
}

// set: argument 1 as one dword; a dword answer is discarded.
ULONG ulSet(const ESCBUF& e, ULONG function) {
    // Eight bytes hold the sub-function number and argument 1; only the argument is sent on.
    if (!e.bIn(8)) return FALSE;
    ULONG ulArg = e.arg(1);
    DWORD cj = 0, ulAnswer = 0;
    return EngDeviceIoControl(e.ppdev->hDriver, PRIVATE_IOCTL(function), &ulArg, 4, &ulAnswer, 4, &cj) == NO_ERROR;
}

// Arguments 1 and 2 as eight bytes, after checking the input holds `cjIn`.
ULONG ulSetPair(const ESCBUF& e, ULONG function, ULONG cjIn) {
    // cjIn must be at least 12, because arguments 1 and 2 lie in bytes 4 to 11. The callers pass
    // 12 or 24.
    if (!e.bIn(cjIn)) return FALSE;
    ULONG aul[2] = {e.arg(1), e.arg(2)};
    DWORD cj = 0, ulAnswer = 0;
    return EngDeviceIoControl(e.ppdev->hDriver, PRIVATE_IOCTL(function), aul, 8, &ulAnswer, 4, &cj) == NO_ERROR;
}

// Takes effect only after a bReadConfig, as it copies out of ajConfig. bPanning tests this copy,
// so until the call it still tells whether panning was on before the change.
VOID vCopyPanning(PDEV* ppdev) { std::memcpy(&ppdev->pan, ppdev->ajConfig + CFG_PANNING, sizeof ppdev->pan); }
BOOL bPanning(const PDEV* ppdev) { return ppdev->pan.bEnabled != 0; }
// Touches the registers alone; ppdev->pan stays as it is until vCopyPanning.
VOID vStopPanning(PDEV* ppdev) { vWriteReg(ppdev, 0x81C0, 0), vWriteReg(ppdev, 0x81C4, 0); }

// Re-reads the configuration and rebuilds geometry and panel expansion (the overlay's window
// too when it is visible, `bOverlayWindow` deciding on its kind 4).
BOOL bRefresh(PDEV* ppdev, BOOL bOverlayWindow) {
    // Comes first because the panel ratios are computed from the configuration. Kind 2 then has to
    // precede kind 3, which maps the overlay window through the ratios kind 2 has just set.
    if (!bReadConfig(ppdev)) return FALSE;
    vUpdateDisplayGeometry(ppdev);
    vPanelExpansion(ppdev, 2);
    if (ppdev->flStatus & STAT_OVERLAY_VISIBLE) {
        if (bOverlayWindow) vPanelExpansion(ppdev, 4);
        vPanelExpansion(ppdev, 3);
    }
    return TRUE;
}

// Sub-function 2: switch the displays. A refused switch answers FALSE whatever was asked.
ULONG ulSetDisplays(const ESCBUF& e) {
    PDEV* ppdev = e.ppdev;
    if (!e.bIn(8)) return FALSE;
    // Argument 2 is optional and counts as 0 when the input is shorter than twelve bytes.
    ULONG aulRequest[2] = {e.arg(1), e.bIn(12) ? e.arg(2) : 0};
    // Length without the sub-function dword, at most eight: an input of 8 bytes sends 4, one of 12
    // or 20 sends 8.
    ULONG cjRequest = e.cjIn - 4 < 8 ? e.cjIn - 4 : 8;
    // Must be read before the switch, as bRefresh replaces the configuration. The TV test below
    // needs the old outputs.
    ULONG flOld = ulConfig(ppdev, CFG_OUTPUTS);
    ppdev->flDisplayMask = flOld;
    // Viewport registers are cleared and the engine is idle before the miniport is asked to change
    // the displays.
    if (bPanning(ppdev)) vStopPanning(ppdev);
    if (!vWaitForIdle(ppdev)) return FALSE;
    ULONG ulAnswer = 0;
    DWORD cj = 0;
    if (EngDeviceIoControl(ppdev->hDriver, PRIVATE_IOCTL(0x901), aulRequest, cjRequest, &ulAnswer, 4, &cj) != NO_ERROR)
        return FALSE;
    // The answer is handed over only if the caller has room and a full dword came back.
    if (e.bOut(4) && cj >= 4) e.put(0, ulAnswer);
    // On this family an answer other than 1 ends the call with that value as the result and no
    // refresh: 0 reads as FALSE, 2 is returned as 2. Other families go on whatever the answer.
    if (ppdev->ulFamilyId == DEVICE_7F07 && ulAnswer != 1) return ulAnswer;
    if (!bRefresh(ppdev, TRUE)) return FALSE;
    // The position is set up only when TV was off before and is on now, so a switch that leaves TV
    // running does not reset it.
    if (!(flOld & DISPLAY_TV) && (ulConfig(ppdev, CFG_OUTPUTS) & DISPLAY_TV)) vInitTvPosition(ppdev);
    // One byte per pixel means the palette mode, which is left out here.
    if ((ppdev->flDriver & DRV_GAMMA) && ppdev->cjPel > 1) bRestoreGammaRamp(ppdev);
    vCopyPanning(ppdev);
    return TRUE;
}

// Read and write happen under one hold of the semaphore, so another holder cannot change the
// register in between. With 0x29 in the register and jBits 0x21, 0x08 is written back.
VOID vClearCrtcBits(PDEV* ppdev, BYTE index, BYTE jBits) {
    EngAcquireSemaphore(ppdev->hsem);
    vWriteCrtc(ppdev, index, jReadCrtc(ppdev, index) & ~jBits);
    EngReleaseSemaphore(ppdev->hsem);
}

// The answer of a poll that saw a display change: the first display device and the kind of change.
ULONG ulHotKeyAnswer(const ESCBUF& e, ULONG ulDevice, ULONG ulKind) {
    e.put(0, ulDevice), e.put(1, ulKind);
    return TRUE;
}

// A hot key switched the displays (CR52 bit 0x1): the miniport has made the switch; the driver takes
// in its new configuration.
ULONG ulHotKeySwitched(const ESCBUF& e) {
    PDEV* ppdev = e.ppdev;
    // Acknowledges the event. Each way out of this function runs it; an exit without it would
    // leave bit 0x1 set and the next poll would handle the same switch again.
    auto vDone = [ppdev] {
        vClearCrtcBits(ppdev, 0x52, 0x1);
        vClearCrtcBits(ppdev, 0x6B, 0x40);
    };
    EngAcquireSemaphore(ppdev->hsem);
    BOOL bParked = jReadCrtc(ppdev, 0xA2) & 0x8;
    EngReleaseSemaphore(ppdev->hsem);
    // In this one combination nothing is reconfigured: the event and the 0x8 bit are cleared, and
    // the answer is device entry 3 with kind 2.
    if (ppdev->ulFamilyId == DEVICE_7F07 && ppdev->ulSubsystemVendor == 0x10CF && bParked) {
        vDone();
        vClearCrtcBits(ppdev, 0xA2, 0x8);
        return ulHotKeyAnswer(e, ppdev->aulDisplayDevice[3], 2);
    }
    if (bPanning(ppdev)) vStopPanning(ppdev);
    vWaitForIdle(ppdev);
    BOOL bOk = bRequest(ppdev, 0x962, nullptr, 0, nullptr, 0);
    // With the PDEV disabled the event is still acknowledged, but the display state is left alone.
    // The caller then gets TRUE with {0, 0}.
    if (!bOk || !ppdev->bEnabled) {
        vDone();
        return bOk;
    }
    if (!bRefresh(ppdev, TRUE)) {
        vDone();
        return FALSE;
    }
    vCopyPanning(ppdev);
    if (!(ppdev->flDisplayMask & DISPLAY_TV) && (ulConfig(ppdev, CFG_OUTPUTS) & DISPLAY_TV)) vInitTvPosition(ppdev);
    if ((ppdev->flDriver & DRV_GAMMA) && ppdev->cjPel > 1) bRestoreGammaRamp(ppdev);
    // Entry 0 is fetched again after the switch because it is what the answer reports.
    bRequest(ppdev, 0x94B, nullptr, 0, &ppdev->aulDisplayDevice[0], 4);
    vDone();
    return ulHotKeyAnswer(e, ppdev->aulDisplayDevice[0], 0);
}

// The panel's viewport changed (CR52 bit 0x8).
ULONG ulHotKeyViewport(const ESCBUF& e) {
    PDEV* ppdev = e.ppdev;
    auto vDone = [ppdev] { vClearCrtcBits(ppdev, 0x52, 0x8); };
    BOOL bOk = bRequest(ppdev, 0x964, nullptr, 0, nullptr, 0);
    if (!bOk || !ppdev->bEnabled) {
        vDone();
        return bOk;
    }
    // Only the configuration is read again; unlike bRefresh, this path does not rebuild the
    // display geometry.
    if (!bReadConfig(ppdev)) {
        vDone();
        return FALSE;
    }
    bRequest(ppdev, 0x94B, nullptr, 0, &ppdev->aulDisplayDevice[0], 4);
    // Has to precede both the panning test and kind 2, which leaves the ratios at one to one while
    // pan.bEnabled is set.
    vCopyPanning(ppdev);
    if (bPanning(ppdev)) vAimViewportAtPointer(ppdev);
    else vStopPanning(ppdev);
    vPanelExpansion(ppdev, 2);
    vPanelExpansion(ppdev, 4);
    if (ppdev->flStatus & STAT_STREAMS) vPanelExpansion(ppdev, 3);
    vDone();
    return ulHotKeyAnswer(e, ppdev->aulDisplayDevice[0], 0);
}

// Sub-function 43: the display utility polls for hot-key events. Out gets the first display device
// and the kind of change, or stays {0, 0}.
ULONG ulHotKeyPoll(const ESCBUF& e) {
    PDEV* ppdev = e.ppdev;
    if (!e.bOut(8)) return FALSE;
    // Zeroed first, so the paths that find nothing to report can simply return TRUE.
    e.put(0, 0), e.put(1, 0);
    EngAcquireSemaphore(ppdev->hsem);
    BYTE jEvents = jReadCrtc(ppdev, 0x52);
    // Keeps bits 0x2 and 0x8: the first is compared with the saved state, the second controls the
    // pointer.
    BYTE jKeys = jReadCrtc(ppdev, 0xA1) & 0xA;
    EngReleaseSemaphore(ppdev->hsem);
    ULONG ul = 0;
    if (!bRequest(ppdev, 0x987, nullptr, 0, &ul, 4)) return FALSE;
    // An answer of 1 ends the poll before any event bit is looked at or cleared, so pending events
    // wait for a later poll.
    if (ul == 1) return TRUE;
    if (jEvents & 0x20) {
        // If this request fails, the switch event 0x1 is dropped along with 0x20.
        if (!bRequest(ppdev, 0x963, nullptr, 0, &ul, 4)) {
            vClearCrtcBits(ppdev, 0x52, 0x21);
            vClearCrtcBits(ppdev, 0x6B, 0x40);
            return FALSE;
        }
        if (ul == 1) {
            vClearCrtcBits(ppdev, 0x52, 0x20);
            return ulHotKeyAnswer(e, ppdev->aulDisplayDevice[0], 1);
        }
        if (ppdev->pMiniportWords) ppdev->pMiniportWords[0] = 0;
    }
    // One event is served per poll, the viewport first. With CR52 at 0x9 this poll clears 0x8 and
    // answers; 0x1 stays set and the next poll makes the switch.
    if (jEvents & 0x8) return ulHotKeyViewport(e);
    if (jEvents & 0x1) return ulHotKeySwitched(e);
    // Bit 0x4 of the saved keys is not compared: the poll's mask never reads it.
    if ((jKeys & 0x2) != (ppdev->flSavedCrA1 & 0x2)) {
        // Storing the new bit makes each change report once. Saved 0x6 against keys 0x8 differ in
        // bit 0x2, so 0x4 is saved and the caller gets the first device with kind 0.
        ppdev->flSavedCrA1 = (ppdev->flSavedCrA1 & ~0x2u) | (jKeys & 0x2u);
        ulHotKeyAnswer(e, ppdev->aulDisplayDevice[0], 0);
    }
    vSuppressPointer(ppdev, jKeys & 0x8);
    return TRUE;
}

ULONG ulCopyWide(const ESCBUF& e, ULONG cjAt, const WCHAR* pwsz) {
    // Starts at 2 for the terminator, so a ten-character name takes 22 bytes. The room at cjAt is
    // the caller's to check.
    ULONG cj = 2;
    for (const WCHAR* p = pwsz; *p; ++p) cj += 2;
    std::memcpy(e.pjOut + cjAt, pwsz, cj);
    return TRUE;
}

BOOL bListed(ULONG ul, const ULONG* pul, ULONG c) {
    for (ULONG i = 0; i < c; ++i)
        if (pul[i] == ul) return TRUE;
    return FALSE;
}
// 121 must stay last, because type 0xB869 searches just the first kEncoderSubsB869 entries. A new
// number shared by both groups goes before it, and that count rises by one.
const ULONG kEncoderSubs[] = {17, 18, 21, 22, 23, 24, 38, 69, 70, 71, 72, 73, 74, 78, 79, 80, 81, 88,
                              89, 90, 91, 92, 93, 94, 98, 99, 100, 104, 121};
constexpr ULONG kEncoderSubsB869 = 28;  // the list without 121

// The encoder's own service, with the caller's buffers passed through blocks of their own.
BOOL bEncoder(const ESCBUF& e, BYTE* pjAnswer, ULONG cjAnswer, DWORD* pcj) {
    if (e.cjIn > kMaxRequest || (e.cjIn && !e.pjIn)) return FALSE;
    return EngDeviceIoControl(e.ppdev->hDriver, IOCTL_ENCODER, const_cast<BYTE*>(e.pjIn), e.cjIn, pjAnswer, cjAnswer,
                              pcj) == NO_ERROR;
}

// An encoder that serves the sub-function itself answers here; FALSE in *pbHandled lets the table
// go on.
ULONG ulEncoderDivert(const ESCBUF& e, ULONG ulSub, BOOL* pbHandled) {
    // A listed sub-function is answered here in full. Sub-function 60, and 1 on type 0xB869, also
    // call the encoder but leave the final answer to the table. Everything else passes through
    // untouched.
    ULONG ulType = ulConfig(e.ppdev, CFG_ENCODER);
    BOOL bB869 = ulType == 0xB869;
    BOOL bOther = ulType == 0x7005 || ulType == 0x7009 || ulType == 0x1621 || ulType == 0x1622;
    *pbHandled = FALSE;
    if (!bB869 && !bOther) return FALSE;
    BYTE aj[kMaxRequest] = {};
    DWORD cj = 0;
    if (bListed(ulSub, kEncoderSubs, bB869 ? kEncoderSubsB869 : sizeof kEncoderSubs / sizeof kEncoderSubs[0])) {
        *pbHandled = TRUE;
        // A caller's buffer of 256 bytes is offered to the encoder as 64, the size of the local
        // block.
        ULONG cjOut = e.cjOut < kMaxRequest ? e.cjOut : kMaxRequest;
        // A failure here still counts as handled, so the table does not retry with its own
        // request.
        if (!bEncoder(e, aj, cjOut, &cj)) return FALSE;
        // Copies what came back and no more: 8 answered bytes change 8 bytes of the caller's
        // buffer and leave the rest.
        if (e.pjOut) std::memcpy(e.pjOut, aj, cj < cjOut ? cj : cjOut);
        return TRUE;
    }
    if (ulSub == 60 || (bB869 && ulSub == 1)) {
        // The other encoder types get the call too, but their answer is not used.
        if (!bEncoder(e, aj, 8, &cj) || !bB869 || !e.bOut(4)) return FALSE;
        ULONG aulAnswer[2];
        std::memcpy(aulAnswer, aj, 8);
        ULONG ulOut;
        std::memcpy(&ulOut, e.pjOut, 4);
        // Only bit 0x4 changes; the rest of the caller's dword is kept. For 0xB869 the table's
        // case 60 ORs into this same dword, so the bit survives there.
        e.put(0, (aulAnswer[0] & 0x4) ? ulOut | 0x4 : ulOut & ~0x4u);
        // The table's case 60 does not write dword 1 for type 0xB869, so it is filled here.
        if (ulSub == 60 && e.bOut(8)) e.put(1, aulAnswer[1]);
    }
    return FALSE;
}
}  // namespace

ULONG ulDisplayOutputEscape(PDEV* ppdev, ULONG cjIn, const BYTE* pjIn, ULONG cjOut, BYTE* pjOut) {
    ESCBUF e{ppdev, cjIn, pjIn, cjOut, pjOut};
    if (!e.bIn(4)) return FALSE;
    ULONG ulSub = e.arg(0);
    BOOL bHandled;
    ULONG ulDiverted = ulEncoderDivert(e, ulSub, &bHandled);
    if (bHandled) return ulDiverted;
    const BOOL b7F07 = ppdev->ulFamilyId == DEVICE_7F07;
    switch (ulSub) {
    case 0: {
        if (!e.bOut(4) || e.cjIn > kMaxRequest) return FALSE;
        USHORT aus[3];
        if (!bRequest(ppdev, 0x934, e.pjIn, e.cjIn, aus, 6)) return FALSE;
        // Three words are answered; a caller with room for only 4 or 5 bytes gets the first two.
        std::memcpy(e.pjOut, aus, e.cjOut >= 6 ? 6 : 4);
        return TRUE;
    }
    case 1: {
        if (!e.bOut(4)) return FALSE;
        ULONG aul[2] = {};
        DWORD cj = 0;
        if (EngDeviceIoControl(ppdev->hDriver, PRIVATE_IOCTL(0x900), nullptr, 0, aul, 8, &cj) != NO_ERROR || cj < 4)
            return FALSE;
        // On this family the caller's dword is an input as well: the answer is ORed into it, so
        // bits already set stay set.
        if (ppdev->ulFamilyId == FAMILY_7F03) {
            ULONG ul;
            std::memcpy(&ul, e.pjOut, 4);
            e.put(0, ul | aul[0]);
        } else {
            e.put(0, aul[0]);
            if (e.bOut(8) && cj >= 8) e.put(1, aul[1]);
        }
        return TRUE;
    }
    case 2: return ulSetDisplays(e);
    case 3:
    case 5: return ulGet(e, 0x935, TRUE);
    case 4:
    case 6:
        if (!ulSet(e, 0x936)) return FALSE;
        // FALSE leaves out kind 4, so the overlay's source offset is kept.
        return bRefresh(ppdev, FALSE);
    case 7: return ulGet(e, 0x903, FALSE);
    case 17:
    case 81:
        if (!ulGetBlock(e, ulSub == 17 ? 0x907 : 0x926, 8)) return FALSE;
        vInitTvPosition(ppdev);
        return TRUE;
    case 18:
        if (!ulSetPair(e, 0x908, 12)) return FALSE;
        vInitTvPosition(ppdev);
        return TRUE;
    case 21: return ulGet(e, 0x90B, TRUE);
    case 22: return ulSet(e, 0x90C);
    case 23:
        if (!e.bOut(16)) return FALSE;
        e.put(0, 21), e.put(1, static_cast<ULONG>(ppdev->lTvX)), e.put(2, 7), e.put(3, static_cast<ULONG>(ppdev->lTvY));
        return TRUE;
    case 24: {
        if (!e.bIn(20)) return FALSE;
        // The same slots as dwords 1 and 3 of sub-function 23's answer, one further on because
        // argument 0 is the sub-function number.
        LONG x = static_cast<LONG>(e.arg(2)), y = static_cast<LONG>(e.arg(4));
        vSetTvPosition(ppdev, x, y);
        BOOL bPal = ulConfig(ppdev, CFG_TV_STANDARD) == TV_PAL;
        BOOL b800 = ulConfig(ppdev, CFG_TV_WIDTH) == 800;
        // The width matters for PAL alone: 800 takes the Pal8 names and any other width Pal6,
        // while every other standard takes the Ntsc names.
        const WCHAR* pwszX = !bPal ? u"NtscTvPositionX" : b800 ? u"Pal8TvPositionX" : u"Pal6TvPositionX";
        const WCHAR* pwszY = !bPal ? u"NtscTvPositionY" : b800 ? u"Pal8TvPositionY" : u"Pal6TvPositionY";
        bWriteRegistryValue(ppdev, pwszX, &x, 4);
        bWriteRegistryValue(ppdev, pwszY, &y, 4);
        return TRUE;
    }
    case 28: return ulGet(e, 0x902, TRUE);
    case 29: return ulGetBlock(e, 0x904, 18);
    case 34: return ulGet(e, 0x911, TRUE);
    case 35:
        if (!ulSet(e, 0x912) || !bReadConfig(ppdev)) return FALSE;
        vInitTvPosition(ppdev);
        return TRUE;
    case 36:
        if (!e.bOut(4)) return FALSE;
        e.put(0, ulConfig(ppdev, CFG_MEMORY));
        return TRUE;
    case 37: {
        if (!e.bIn(b7F07 ? 12 : 8)) return FALSE;  // the entry is argument 2 on this family
        ULONG ulEntry = b7F07 ? e.arg(2) : 0;
        // Bounds the index before it is used on aulDisplayDevice.
        if (ulEntry > 3) return FALSE;
        ppdev->aulDisplayDevice[ulEntry] = e.arg(1);
        ULONG aul[2] = {e.arg(1), ulEntry};
        return bRequest(ppdev, 0x94C, aul, 8, nullptr, 0);
    }
    case 41:
        // The room is tested first, so a short buffer does not start the request.
        if (!e.bOut(10) || !bRequest(ppdev, 0x95E, nullptr, 0, nullptr, 0)) return FALSE;
        EngAcquireSemaphore(ppdev->hsem);
        // Gives the poll its starting point: a bit 0x2 already set now is not reported as a change
        // later.
        ppdev->flSavedCrA1 = jReadCrtc(ppdev, 0xA1) & 0x6;
        EngReleaseSemaphore(ppdev->hsem);
        // Ten characters without a terminator.
        std::memcpy(e.pjOut, "ORVALDINEX", 10);
        return TRUE;
    case 42: return bRequest(ppdev, 0x95F, nullptr, 0, nullptr, 0);
    case 43: return ulHotKeyPoll(e);
    case 44: {
        if (!e.bIn(8) || e.arg(1) > 1) return FALSE;
        ULONG ul = e.arg(1);
        bWriteRegistryValue(ppdev, u"UseDDCInfo", &ul, 4);
        return TRUE;
    }
    case 60: {
        if (!e.bOut(4)) return FALSE;
        ULONG ulType = ulConfig(ppdev, CFG_ENCODER), flCaps = ulConfig(ppdev, CFG_CAPS);
        if (ulType == 0xB000 || ulType == 0xB868 || ulType == 0xB869) {
            ULONG ul;
            std::memcpy(&ul, e.pjOut, 4);
            // ORed in to keep the bit 0x4 that ulEncoderDivert may have placed in this dword.
            e.put(0, ul | (flCaps & 3));
            return TRUE;
        }
        // The low two bits pass through, 0x20 becomes 0x10, and either bit of 0xC becomes 0x4:
        // 0x29 gives 0x1 | 0x10 | 0x4 = 0x15.
        ULONG ul = (flCaps & 3) | ((flCaps & 0x20) ? 0x10 : 0) | ((flCaps & 0xC) ? 0x4 : 0);
        e.put(0, ul);
        if (ulType != 0x7005 && ulType != 0x7009 && e.bOut(8)) e.put(1, ulConfig(ppdev, CFG_CAPS + 4));
        return TRUE;
    }
    case 69: return ulGet(e, 0x914, FALSE);
    case 72: return ulGet(e, 0x917, FALSE);
    case 75: return ulGet(e, 0x920, FALSE);
    case 78: return ulGet(e, 0x923, FALSE);
    case 70: return ulSet(e, 0x915);
    case 73: return ulSet(e, 0x918);
    case 76: return ulSet(e, 0x921);
    case 79: return ulSet(e, 0x924);
    case 71: return ulGet(e, 0x916, FALSE, FALSE);
    case 74: return ulGet(e, 0x919, FALSE, FALSE);
    case 77: return ulGet(e, 0x922, FALSE, FALSE);
    case 80: return ulGet(e, 0x925, FALSE, FALSE);
    case 82: return ulGetBlock(e, 0x927, 8);
    case 84: return ulGetBlock(e, 0x929, 8);
    case 83: return ulSetPair(e, 0x928, 12);
    case 85: return ulGetBlock(e, 0x92A, 20);
    case 87: return ulGetBlock(e, 0x92C, 20);
    case 86: return ulSetPair(e, 0x92B, 24);
    case 88: return ulGetBlock(e, 0x92D, 4);
    case 90: return ulGetBlock(e, 0x92F, 4);
    case 89: return ulSet(e, 0x92E);
    case 91: return ulGetBlock(e, 0x930, 8);
    case 93: return ulGetBlock(e, 0x932, 8);
    case 94: return ulGetBlock(e, 0x933, 8);
    case 92: {
        if (!e.bIn(12) || !e.bOut(4)) return FALSE;
        ULONG aul[2] = {e.arg(1), e.arg(2)}, ul = 0;
        if (!bRequest(ppdev, 0x931, aul, 8, &ul, 4)) return FALSE;
        e.put(0, ul);
        // Reached only after the request succeeded; modes below 640 by 480 do not get a position.
        if ((ulConfig(ppdev, CFG_OUTPUTS) & DISPLAY_TV) && ppdev->cxScreen >= 640 && ppdev->cyScreen >= 480)
            vInitTvPosition(ppdev);
        return TRUE;
    }
    case 95:
        if (!e.bOut(4)) return FALSE;
        // Exactly 16 bytes of room selects the block that sub-function 106 also returns; any other
        // size of at least 4 gets the first configuration dword.
        if (e.cjOut == 16) return ulGetBlock(e, 0x96B, 16);
        e.put(0, ulConfig(ppdev, 0));
        return TRUE;
    case 101: {
        if (!e.bIn(12) || !e.bOut(32)) return FALSE;
        ULONG aul[2] = {e.arg(1), e.arg(2)};
        BYTE aj[32];
        if (!bRequest(ppdev, 0x9F9, aul, 8, aj, 32)) return FALSE;
        std::memcpy(e.pjOut, aj, 32);
        // The answer is already copied, so a failed read returns FALSE with the caller's buffer
        // filled.
        if (!bReadConfig(ppdev)) return FALSE;
        vUpdateDisplayGeometry(ppdev);
        return TRUE;
    }
    case 102:
        if (!e.bOut(8)) return FALSE;
        return kNotImplemented;
    case 103:
        if (!e.bOut(224)) return FALSE;
        // Other families get TRUE with the buffer unchanged. The three names start at bytes 0, 64
        // and 96, and the last ends at byte 120 of the 224 required.
        if (b7F07 || ppdev->ulFamilyId == FAMILY_7F03) {
            ulCopyWide(e, 0, u"fenwyr.dll");
            ulCopyWide(e, 64, u"quillet.sys");
            ulCopyWide(e, 96, u"sorvash.dll");
        }
        return TRUE;
    case 105:
        if (!e.bOut(256)) return FALSE;
        // The device id is tested before the family, so this device gets its own name whatever its
        // family.
        if (ppdev->ulDeviceId == DEVICE_7F09) ulCopyWide(e, 0, u"Q7Dunmo");
        else if (b7F07) ulCopyWide(e, 0, u"Q7Vortal");
        else if (ppdev->ulFamilyId == FAMILY_7F03) ulCopyWide(e, 0, u"Q7CorvidNB");
        return TRUE;
    case 106: return ulGetBlock(e, 0x96B, 16);
    case 107:
        if (!b7F07 || !e.bOut(4)) return FALSE;
        e.put(0, 0);
        return TRUE;
    case 115: return ulGet(e, 0x97D, TRUE, FALSE);
    case 116: return ulSet(e, 0x97E);
    case 118: {
        if (!e.bIn(12) || !e.bOut(32)) return FALSE;
        ULONG aul[2] = {e.arg(1), e.arg(2)};
        BYTE aj[32];
        if (!bRequest(ppdev, 0x980, aul, 8, aj, 32)) return FALSE;
        std::memcpy(e.pjOut, aj, 32);
        return TRUE;
    }
    case 121:
        if (!e.bOut(8)) return FALSE;
        e.put(0, ulConfig(ppdev, CFG_TV_WIDTH)), e.put(1, ulConfig(ppdev, CFG_TV_WIDTH + 4));
        return TRUE;
    // Differs from FALSE, so a caller can tell an unknown sub-function from a failed one.
    default: return kNotImplemented;
    }
}
