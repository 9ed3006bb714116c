// Showing decoded frames: a progressive frame at once, or field by field with the second field
// timed to the next refresh through the miniport's field timer (or shown at once after waiting for
// the next frame when no time is left). The decoder's field fetch and the display's timing.
#include <cstring>

#include "gastrel/video/vl.h"
#include "sharedcore/sleep.h"

namespace {

constexpr ULONG kBlank = 0x5C, kScanlineWord = 0x212, kFrameCounter = 0x214, kDisplayCntl = 0x50;
constexpr ULONG kOvVInc = 0x424, kFetchControl = 0x958, kFetchSize = 0x1994, kFetchPitch = 0x199C;
constexpr ULONG kWaitLimitMs = 100;  // a display whose counter never moves is not waited on for ever

BOOL bInBlank(const VLCONTEXT* pvl) { return (ulVLReg(pvl, kBlank) & 1) != 0; }

// Milliseconds left in the current refresh.
ULONG ulTimeLeft(VLCONTEXT* pvl) {
    const VLFIELDREC& f = pvl->fieldRec;
    const ULONG ulLine = ulVLReadScanline(pvl, &f);
    return static_cast<ULONG>(static_cast<ULONGLONG>(f.ulVTotal - ulLine) * f.ulLinePeriod / 1000000);
}

// A show that arrives while another is running is dropped, not queued. The flag is a plain field
// and no lock.
VOID vGuardedShow(VLCONTEXT* pvl, VLPRESENT* pRecord) {
    VLFIELDREC& f = pvl->fieldRec;
    if (f.bInShowField) return;
    f.bInShowField = 1;
    vVLShowField(pvl, 2, pRecord);
    f.bInShowField = 0;
}

}  // namespace

ULONG ulVLReg(const VLCONTEXT* pvl, ULONG ulOffset) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pvl->pjRegisters + ulOffset));
}

VOID vVLWriteReg(const VLCONTEXT* pvl, ULONG ulOffset, ULONG ulValue) {
    WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pvl->pjRegisters + ulOffset), ulValue);
}

VOID vVLSleep(ULONG ulMs, ULONG ulFlag) {
    if (!ulFlag) vSleepMs(ulMs);
}

ULONG ulVLMilliseconds() { return static_cast<ULONG>(ullQueryTimeMs()); }

// Reads until two successive values agree, so that a counter caught in the middle of a change is
// not used. The result is 11 bits wide.
ULONG ulVLReadScanline(VLCONTEXT* pvl, const VLFIELDREC*) {
    auto read = [pvl] { return READ_REGISTER_USHORT(reinterpret_cast<volatile USHORT*>(pvl->pjRegisters + kScanlineWord)) & 0x7FFu; };
    ULONG ul = read();
    for (ULONG ulNext = read(); ulNext != ul; ulNext = read()) ul = ulNext;
    return ul;
}

// Mode 0x1000000 touches no register and returns the height; the other modes return the control
// word written. Mode 0x8000000 fetches whole frames, any other mode single fields.
ULONG ulVLSetFieldFetch(VLCONTEXT* pvl, ULONG ulMode, ULONG ulPitch, ULONG ulVInc, ULONG ulWidth, ULONG ulHeight) {
    if (ulMode == 0x1000000) return ulHeight;
    ULONG ulControl;
    if (ulMode == 0x8000000) {
        ulControl = (ulVLReg(pvl, kFetchControl) & ~0x10u) | 0x20;
    } else {
        // A field is every other line of the frame: 480 lines at pitch 736 with step 4096 become
        // 240 lines at pitch 1472 with step 2048.
        ulHeight /= 2, ulPitch *= 2, ulVInc /= 2;
        ulControl = (ulVLReg(pvl, kFetchControl) & ~0x20u) | 0x10;
    }
    vVLWriteReg(pvl, kFetchSize, ulWidth << 16 | ulHeight);
    // The register counts in units of eight bytes, so a pitch of 736 is written as 92.
    vVLWriteReg(pvl, kFetchPitch, ulPitch >> 3);
    vVLWriteReg(pvl, kOvVInc, (ulVLReg(pvl, kDisplayCntl) & 2) ? ulVInc * 2 : ulVInc);
    ulControl = (ulControl & ~0x30000000u) | 0x4;
    vVLWriteReg(pvl, kFetchControl, ulControl);
    return ulControl;
}

// Clears the whole record, so the next presentation sees no previous frame word. It also sets
// bFieldPath again and must therefore run before ulVLProbeFieldInterrupt, which may clear it.
VOID vVLInitFieldScheduler(VLCONTEXT* pvl, ULONG ulKind, ULONG ulSecond, ULONG ulPitch, ULONG ulWidth, ULONG ulHeight) {
    VLFIELDREC& f = pvl->fieldRec;
    std::memset(&f, 0, sizeof f);
    f.ulKind = ulKind;
    f.ulSecond = ulSecond;
    f.ulPitch = ulPitch;
    f.ulHalfPitch = ulPitch / 2;
    f.ulWidth = ulWidth;
    f.ulHeight = ulHeight;
    f.ulVInc = 4096;
    f.bFieldPath = 1;
    f.bFirstPresent = 1;
    f.ulFetchControl = ulVLSetFieldFetch(pvl, 0x8000000, ulPitch, f.ulVInc, ulWidth, ulHeight);
    ULONG ulPeriod = 0, ul1 = 0, ul4 = 0, ul3 = 0;
    // If the query fails, period and line total stay 0 and ulTimeLeft reports no time left.
    if (bHILQueryDisplayTiming(pvl->ppdev, &ulPeriod, &ul1, &ul4, &ul3)) {
        f.ulLinePeriod = ulPeriod;
        f.ulVTotal = ul4 + 1;
    }
}

VOID vVLShowField(VLCONTEXT* pvl, ULONG ulKind, VLPRESENT* pRecord) {
    if (ulKind != 2) return;
    VLFIELDREC& f = pvl->fieldRec;
    const ULONG ulField = pRecord->ulFrameWord & (VLF_FIELDS | VLF_FRAME);
    // One picture per call: the frame bit wins over field 2, and field 1 is what remains. A caller
    // with two fields must pass them one at a time.
    f.ulFieldWord = ulField & VLF_FRAME ? 0x80000040 : ulField & VLF_FIELD2 ? 0x80000020 : 0x80000010;
    if (pvl->ulGeometryState == 1) pvl->ulGeometryState = 2;
    const BOOL bFrame = f.ulFieldWord == 0x80000040;
    // Fields are shown line-doubled from every other line; the second starts one line lower.
    const FLONG flFlip = !bFrame && f.ulFieldWord == 0x80000020 ? 0x4 : 0x2;
    const FLONG flUpdate = bFrame ? 0 : DDOVER_BOB | DDOVER_INTERLEAVED;
    // Only the first address of each plane is passed; the lower field is chosen by the flip flag,
    // not by the addresses one pitch further on.
    vHILSetOverlayBuffers(pvl->ppdev, pRecord->aulPlanes[0], pRecord->aulPlanes[2], pRecord->aulPlanes[4], flFlip, flUpdate);
    if (pvl->ulGeometryState == 2) pvl->ulGeometryState = 0;
}

// Returns when the display is out of blanking and the frame counter has moved, or at the time
// limit. A nonzero ulFlag turns the sleeps off, and the loop then spins.
VOID vVLWaitNextFrame(VLCONTEXT* pvl, ULONG ulFlag) {
    VLFIELDREC& f = pvl->fieldRec;
    const ULONG ulStart = ulVLMilliseconds();
    // The frame recorded last is the one the presentation started in.
    while ((bInBlank(pvl) || ulVLReg(pvl, kFrameCounter) == f.ulStartFrameCount) && ulVLMilliseconds() - ulStart < kWaitLimitMs)
        vVLSleep(1, ulFlag);
    // Both counts take the new value, so later comparisons with ulStartFrameCount refer to the
    // refresh just entered.
    f.ulFrameCount = f.ulStartFrameCount = ulVLReg(pvl, kFrameCounter);
}

// The answer is inverted: FALSE means the timer is set, TRUE that the caller has to show the field
// itself. The timer block is handed over by address, so the context must outlive a pending timer.
BOOL bVLArmFieldTimer(VLCONTEXT* pvl, ULONG ulMs, ULONG ulField) {
    if (!pvl->fieldRec.bFieldPath) return TRUE;
    pvl->timer.ulMode = ulField == VLF_FIELD1 ? 0x10000000 : ulField == VLF_FIELD2 ? 0x20000000 : ulField == VLF_FRAME ? 0x40000000 : ulField;
    pvl->timer.ulPitch = pvl->ulPitchY;
    return !bHILSetMiniportCallback(pvl->ppdev, ulMs, 0, ulAddress(&pvl->timer));
}

// Sets a 1 ms timer and looks up to five times, a sleep apart, for bit 0x1000000 in the miniport's
// word. The lasting result is bFieldPath, which bVLArmFieldTimer tests before each use.
ULONG ulVLProbeFieldInterrupt(VLCONTEXT* pvl) {
    pvl->timer.ulMode = 0x2000000;
    pvl->timer.ulPitch = pvl->ulPitchY;
    if (bHILSetMiniportCallback(pvl->ppdev, 1, 0, ulAddress(&pvl->timer)))
        for (ULONG i = 0; i < 5; ++i) {
            vVLSleep(1, 0);
            ULONG ul = 0;
            if (bHILQueryMiniportWord(pvl->ppdev, &ul) && (ul & 0x1000000)) return 0;
        }
    // Without the timer every second field is shown after waiting for the next frame.
    pvl->fieldRec.bFieldPath = 0;
    return E_FAIL;
}

// Shows a frame or single field and returns; for two fields it shows the first, then arms the
// timer for the second or waits and shows it here. The caller's record is changed on the way:
// ulFrameWord, bShowLater and ulDeferredAnswer.
VOID vVLPresentFrame(VLCONTEXT* pvl, ULONG, ULONG, VLPRESENT* pRecord) {
    VLFIELDREC& f = pvl->fieldRec;
    std::memcpy(f.aulPlanes, pRecord->aulPlanes, sizeof f.aulPlanes);
    f.ulKind = pRecord->ulKind;
    f.ulSecond = pRecord->ulSecond;
    f.ulPitch = pRecord->ulPitchY;
    f.ulHalfPitch = pRecord->ulPitchC;
    pRecord->bShowLater = 0;
    ULONG ulWord = pRecord->ulFrameWord;
    if (f.bForceFrame) ulWord = (ulWord & ~VLF_FIELDS) | VLF_FRAME;
    ULONG ulMiniport = 0;
    const ULONG ulStart = ulVLMilliseconds();
    // Waits, within the limit, for the miniport to drop bit 0x2000000. The low 21 bits of the same
    // word then serve as the count of the starting frame.
    while (bHILQueryMiniportWord(pvl->ppdev, &ulMiniport) && (ulMiniport & 0x2000000) && ulVLMilliseconds() - ulStart < kWaitLimitMs)
        vVLSleep(1, 0);
    f.ulStartFrameCount = ulMiniport & 0x1FFFFF;
    f.ulHighFrameBits = ulWord & VLF_HIGH;
    if (!(ulWord & (VLF_FIELDS | VLF_FRAME))) return;
    const BOOL bBoth = (ulWord & VLF_FIELDS) == VLF_FIELDS;
    if ((ulWord & VLF_FRAME) && !(ulWord & VLF_FIELDS)) {
        if (!(f.ulPrevFrameWord & VLF_FRAME)) {
            f.bSecondFieldDue = 0;
            pRecord->bShowLater = 1;
            vVLUpdateSubPic(pvl, 2, ulWord);
        }
    } else {
        // Going from whole frames to fields, or from nothing, counts as a change and refreshes the
        // sub-picture; further fields do not.
        if (!(f.ulPrevFrameWord & VLF_FIELDS)) {
            pRecord->bShowLater = 1;
            vVLUpdateSubPic(pvl, 2, ulWord);
        }
        if (bBoth) {
            ULONG t = ulTimeLeft(pvl);
            f.ulFrameCount = ulVLReg(pvl, kFrameCounter);
            if (f.ulFrameCount == f.ulStartFrameCount) {
                if (t == 16) {
                    vVLSleep(1, 0);
                    t = 15;
                }
                // Sleeps through what is left of the refresh in 1 ms steps and stops early once
                // the counter moves. The first field then starts with a fresh refresh, leaving the
                // second a full one to be timed against.
                while (t > 0 && ulVLReg(pvl, kFrameCounter) == f.ulStartFrameCount) {
                    vVLSleep(1, 0);
                    --t;
                }
            }
            vVLWaitNextFrame(pvl, 0);
            if (ulWord & VLF_FIELD2_FIRST) {
                f.ulFetchControl |= VL_FETCH_FIELD2;
                f.ulSecondField = VLF_FIELD1;
            } else {
                f.ulFetchControl &= ~VL_FETCH_FIELD2;
                f.ulSecondField = VLF_FIELD2;
            }
            f.bSecondFieldDue = 1;
        } else if (ulWord & VLF_FIELD2) {
            f.ulFetchControl |= VL_FETCH_FIELD2;
        } else {
            f.ulFetchControl &= ~VL_FETCH_FIELD2;
        }
    }
    f.ulPresentTime = ulVLMilliseconds();
    f.ulPrevFrameWord = ulWord;
    f.ulSchedulerWord = 0;
    pRecord->ulDeferredAnswer = 1;
    // Reduced to the field due first, because vVLShowField would take a word with both field bits
    // as field 2.
    pRecord->ulFrameWord = bBoth ? ((ulWord & VLF_FIELD2_FIRST) ? VLF_FIELD2 : VLF_FIELD1) : ulWord & 0x70;
    if (pvl->bRectsChanged && f.bFirstPresent) {
        pRecord->bShowLater = 1;
        f.bFirstPresent = 0;
    }
    pRecord->ulFrameWord |= f.ulHighFrameBits;
    vGuardedShow(pvl, pRecord);
    if (!bBoth) return;
    // In blanking the refresh that will carry the first field has not begun. Waiting it out and
    // recording the counter again makes the time left below belong to that refresh.
    if (bInBlank(pvl)) {
        const ULONG ulWait = ulVLMilliseconds();
        while (bInBlank(pvl) && ulVLMilliseconds() - ulWait < kWaitLimitMs) vVLSleep(1, 0);
        vVLSleep(2, 0);
        f.ulFrameCount = f.ulStartFrameCount = ulVLReg(pvl, kFrameCounter);
    }
    // The time is read before the counter: if the refresh ends in between, the counts differ and
    // the stale time is not used for the timer.
    const ULONG t = ulTimeLeft(pvl);
    f.ulFrameCount = ulVLReg(pvl, kFrameCounter);
    // With 12 ms left the timer is set for 12 ms and the second field follows from there. A moved
    // counter, no time left or an unset timer falls through to the wait.
    if (f.ulFrameCount == f.ulStartFrameCount && t > 0 && !bVLArmFieldTimer(pvl, t, f.ulSecondField)) return;
    vVLWaitNextFrame(pvl, 0);
    pRecord->ulFrameWord = f.ulSecondField | f.ulHighFrameBits;
    vGuardedShow(pvl, pRecord);
}
