// Display switches through the display utility's private escape: the miniport moves the outputs
// between the pipes, and the driver re-reads the pipe records and puts each viewport, the streams
// and the pointer back where the desktop expects them. Also the hot-key poll that notices a switch
// the miniport made on its own, and the pointer suspension the hot keys ask for.
#include "jorvak/core/escape.h"
#include "jorvak/core/iga.h"
#include "jorvak/core/regs.h"
#include "jorvak/fifo/fifo.h"

namespace {

constexpr ULONG REG_IGA1_ADDRESS = 0x81C0;
constexpr BYTE CR_EVENTS = 0x52, CR_SWITCH = 0x6B, CR_HOTKEYS = 0xA1;
constexpr BYTE EV_DISPLAY = 0x01, EV_MODE = 0x08, EV_RESUME = 0x20;
constexpr BYTE DEV_CRT = 0x1, DEV_PANEL = 0x2, DEV_TV = 0x4;
constexpr ULONG CHIP_CLASS_RESUME_SHADOW = 5, CHIP_CLASS_NO_RESTORE = 9, CHIP_CLASS_ANSWER_ZERO = 4,
                CHIP_CLASS_NEEDS_ENABLE = 7;

BOOL bCall(PDEV* ppdev, ULONG f) { return bEscSend(ppdev, VIDEO_CTL_CODE(f), nullptr, 0, nullptr, 0); }
BOOL bCallDword(PDEV* ppdev, ULONG f, PVOID pvIn, ULONG cjIn, ULONG* pul) {
    return bMiniportRequest(ppdev, VIDEO_CTL_CODE(f), pvIn, cjIn, pul, 4);
}

VOID vClearCrtcBits(PDEV* ppdev, BYTE i, BYTE fl) {
    EngAcquireSemaphore(ppdev->hsemDevice);
    vWriteCrtc(ppdev, i, static_cast<BYTE>(jReadCrtc(ppdev, i) & ~fl));
    EngReleaseSemaphore(ppdev->hsemDevice);
}
VOID vClearSwitchEvent(PDEV* ppdev) {
    vClearCrtcBits(ppdev, CR_EVENTS, EV_DISPLAY);
    vClearCrtcBits(ppdev, CR_SWITCH, 0x40);
}

BYTE jDevices(const BYTE* pjRec) { return pjRec[IGA_DEVICES]; }
BOOL bActive(const BYTE* pjRec) { return pjRec[IGA_ACTIVE] != 0; }
BOOL bPans(const BYTE* pjRec) { return pjRec[IGA_PANNING] != 0; }
VOID vCopyOrigin(BYTE* pjTo, const BYTE* pjFrom) { std::memcpy(pjTo + IGA_ORIGIN_X, pjFrom + IGA_ORIGIN_X, 8); }

// The miniport's information block, fresh: into the device record only when it came whole.
BOOL bReadInfo(PDEV* ppdev, BYTE* pjInfo) {
    return bMiniportRequest(ppdev, IOCTL_INFO_BLOCK, nullptr, 0, pjInfo, INFO_BLOCK_SIZE);
}
VOID vTakeInfo(PDEV* ppdev, const BYTE* pjInfo) {
    std::memcpy(ppdev->ajInfo, pjInfo, INFO_BLOCK_SIZE);
    std::memcpy(ppdev->ajIga1, pjInfo + INFO_IGA1, PIPE_RECORD_SIZE);
    std::memcpy(ppdev->ajIga2, pjInfo + INFO_IGA2, PIPE_RECORD_SIZE);
}
BOOL bReread(PDEV* ppdev) {
    auto* pj = static_cast<BYTE*>(EngAllocMem(0, INFO_BLOCK_SIZE, ALLOC_TAG));
    if (!pj) return FALSE;
    BOOL b = bReadInfo(ppdev, pj);
    if (b) vTakeInfo(ppdev, pj);
    EngFreeMem(pj);
    return b;
}

// After the pipe records changed: each viewport aimed at the pointer, or its start reset.
VOID vAimPipes(PDEV* ppdev, ULONG ulIga2Start) {
    if (bPipePans(ppdev, 0)) {
        vAimViewportAtPointer(ppdev, 0);
    } else {
        vWriteReg(ppdev, REG_IGA1_ADDRESS, 0);
        vWriteReg(ppdev, REG_IGA1_START, 0);
    }
    if (bActive(ppdev->ajIga2)) {
        if (bPipePans(ppdev, 1)) vAimViewportAtPointer(ppdev, 1);
        else vWriteReg(ppdev, REG_IGA2_START, ulIga2Start);
    }
}

// The TV on IGA1 while it pans shows from the start.
VOID vResetTvStarts(PDEV* ppdev) {
    vWriteReg(ppdev, REG_IGA1_START, 0);
    vWriteReg(ppdev, REG_IGA2_START, 0);
}
BOOL bTvPanning(PDEV* ppdev) { return (jDevices(ppdev->ajIga1) & DEV_TV) && bPipePans(ppdev, 0); }

// The resume event: the status shadow and overflow area as the mode set programs them.
VOID vResumeShadow(PDEV* ppdev) {
    ULONG ulReserved = (ppdev->ulReservedOffset >> 11) | 0xE0000000;
    vWriteReg(ppdev, REG_RESERVED_AREA, ulReserved);
    vWriteReg(ppdev, REG_MEMORY_CONTROL, 0xC);
    vWriteReg(ppdev, REG_CLIP_A, 0xFFFFFFFF);
    vWriteReg(ppdev, REG_CLIP_B, 0xFFFFFFFF);
    vWriteReg(ppdev, REG_SCREEN_DESC, 9);
    vWriteReg(ppdev, REG_SCREEN_OFFSET, ppdev->ulScreenOffset);
    vWriteReg(ppdev, REG_SCREEN_DESC, ppdev->ulScreenDesc | 9);
    ULONG r = ulReadReg(ppdev, REG_MEMORY_CONTROL);
    vWriteReg(ppdev, REG_MEMORY_CONTROL, r & 0xFFF7);
    vWriteReg(ppdev, REG_SHADOW_LIMITS, 0x78207220);
    vWriteReg(ppdev, REG_SHADOW_ADDRESS, (ppdev->ulShadowAddress & ~0x1Eu) | 1);
    ppdev->pShared->bShadowStatus = 1;
    vWriteReg(ppdev, REG_MEMORY_CONTROL, (r & ~8u) | 2);
    vWriteReg(ppdev, REG_RESERVED_AREA, ulReserved);
    vWriteReg(ppdev, REG_MEMORY_CONTROL, ulReadReg(ppdev, REG_MEMORY_CONTROL) | 0xC);
    vWriteReg(ppdev, REG_48C24, 0x1F05);
}

VOID vAnswer(BYTE* pjOut, ULONG ul1) {
    vEscPut(pjOut, 0, 0);
    vEscPut(pjOut, 1, ul1);
}

// The resume event (0x20): TRUE/FALSE to answer, or -1 to go on with the other events.
ULONG ulResumeEvent(PDEV* ppdev, BYTE* pjOut) {
    if (ppdev->ulChipClass == CHIP_CLASS_RESUME_SHADOW) {
        vResumeShadow(ppdev);
        bCall(ppdev, 0x962);
        vClearSwitchEvent(ppdev);
    }
    ULONG ulAnswer = 0;
    if (!bCallDword(ppdev, 0x963, nullptr, 0, &ulAnswer)) {
        vClearCrtcBits(ppdev, CR_EVENTS, EV_DISPLAY | EV_RESUME);
        vClearCrtcBits(ppdev, CR_SWITCH, 0x40);
        return FALSE;
    }
    if (ulAnswer != 1) {
        ppdev->pulMpShared[0] = 0;
        return ESC_UNSUPPORTED;
    }
    vEscPut(pjOut, 0, ppdev->ulDisplayDevice);
    vEscPut(pjOut, 1, ppdev->ulChipClass == CHIP_CLASS_ANSWER_ZERO ? 0 : 1);
    EngAcquireSemaphore(ppdev->hsemDevice);
    if (ppdev->ulChipClass != CHIP_CLASS_RESUME_SHADOW) {
        static constexpr BYTE ajSaved[5] = {0x74, 0x75, 0x76, 0x78, 0x80};
        vWriteCrtc(ppdev, 0xFA, jReadCrtc(ppdev, 0xFA) | 0x40);
        for (int i = 0; i < 10; ++i) {
            vWriteCrtc(ppdev, 0x44, jReadCrtc(ppdev, 0x44) | 0x01);
            vWriteCrtc(ppdev, 0x44, jReadCrtc(ppdev, 0x44) & ~0x01);
        }
        vWriteCrtc(ppdev, 0xFA, jReadCrtc(ppdev, 0xFA) & ~0x40);
        vWriteCrtc(ppdev, 0x72, jReadCrtc(ppdev, 0x72) | 0x80);
        for (ULONG i = 0; i < 5; ++i) vWriteCrtc(ppdev, ajSaved[i], ppdev->ajSavedCrtc[i]);
    }
    vWriteCrtc(ppdev, CR_EVENTS, jReadCrtc(ppdev, CR_EVENTS) & ~EV_RESUME);
    EngReleaseSemaphore(ppdev->hsemDevice);
    if (ppdev->ulChipClass != CHIP_CLASS_RESUME_SHADOW && ppdev->ulChipClass != CHIP_CLASS_NO_RESTORE)
        ppdev->pulMpShared[0] = 0;
    return TRUE;
}

// The mode event (0x8): the miniport changed a pipe's mode.
ULONG ulModeEvent(PDEV* ppdev, BYTE* pjOut) {
    if (!bCall(ppdev, 0x964)) {
        vClearCrtcBits(ppdev, CR_EVENTS, EV_MODE);
        return FALSE;
    }
    BOOL bOk = !ppdev->bEnabled || bReread(ppdev);
    if (bOk && ppdev->bEnabled) {
        bCallDword(ppdev, 0x94B, nullptr, 0, &ppdev->ulDisplayDevice);
        vAimPipes(ppdev, 0);
        vStreamsUpdate(ppdev, 2);
        vStreamsUpdate(ppdev, 4);
        if (ppdev->flStatus & STAT_STREAMS_ON) vStreamsUpdate(ppdev, 3);
        vPanToPointer(ppdev, ppdev->xPointer, ppdev->yPointer);
        vAnswer(pjOut, 0);
        vEscPut(pjOut, 0, ppdev->ulDisplayDevice);
    }
    vClearCrtcBits(ppdev, CR_EVENTS, EV_MODE);
    return bOk;
}

// The origins a display switch carries from the old records (o) into the new ones (n).
VOID vCarryOrigins(PDEV* ppdev, BYTE* pjNew1, BYTE* pjNew2) {
    const BYTE *pjOld1 = ppdev->ajIga1, *pjOld2 = ppdev->ajIga2;
    ULONG o = jDevices(pjOld1) | (bActive(pjOld2) ? jDevices(pjOld2) : 0);
    ULONG n = jDevices(pjNew1) | (bActive(pjNew2) ? jDevices(pjNew2) : 0);
    // The old pipe that showed device d, if either did alone.
    auto pjOldFor = [&](BYTE d) -> const BYTE* {
        return jDevices(pjOld1) == d ? pjOld1 : jDevices(pjOld2) == d ? pjOld2 : nullptr;
    };
    ULONG iAim = 0;
    BOOL bAim = FALSE;
    switch (o & n) {
    case DEV_CRT:
    case DEV_TV: {
        BYTE d = static_cast<BYTE>(o & n);
        if (jDevices(pjNew1) == d && bPans(pjNew1)) {
            if (d == DEV_CRT) {
                if (const BYTE* pjOld = pjOldFor(d)) vCopyOrigin(pjNew1, pjOld);
                iAim = 1;
                bAim = bPans(pjNew2);
            } else if (jDevices(pjOld2) == DEV_TV) {
                vCopyOrigin(pjNew1, pjOld2);
                ppdev->bForcePan = TRUE;
            }
        } else if (jDevices(pjNew2) == d && bPans(pjNew2)) {
            if (const BYTE* pjOld = pjOldFor(d)) vCopyOrigin(pjNew2, pjOld);
            bAim = bPans(pjNew1);
        }
        break;
    }
    case DEV_PANEL:
        if (bPans(pjNew1)) vCopyOrigin(pjNew1, pjOld1);
        iAim = 1;
        bAim = bPans(pjNew2);
        break;
    default:
        bAim = bPans(pjNew1);
        break;
    }
    // The viewport follows the pointer on the pipe's new record: aimed after the copy, or the copy
    // would undo it.
    std::memcpy(ppdev->ajIga1, pjNew1, PIPE_RECORD_SIZE);
    std::memcpy(ppdev->ajIga2, pjNew2, PIPE_RECORD_SIZE);
    if (bAim) vAimViewportAtPointer(ppdev, iAim);
}

// The display event (0x1): the outputs moved between the pipes.
ULONG ulDisplayEvent(PDEV* ppdev, BYTE* pjOut) {
    if (ppdev->ulBandwidthRequest == 1) {
        vClearCrtcBits(ppdev, CR_EVENTS, EV_DISPLAY);
        return TRUE;
    }
    EngAcquireSemaphore(ppdev->hsemDevice);
    BYTE jSwitch = jReadCrtc(ppdev, CR_SWITCH);
    EngReleaseSemaphore(ppdev->hsemDevice);
    if (bTvPanning(ppdev) && (jSwitch & 0x2)) vResetTvStarts(ppdev);
    if (!bCall(ppdev, 0x962)) {
        vClearSwitchEvent(ppdev);
        return FALSE;
    }
    if (!ppdev->bEnabled) {
        vClearSwitchEvent(ppdev);
        return TRUE;
    }
    auto* pj = static_cast<BYTE*>(EngAllocMem(0, INFO_BLOCK_SIZE, ALLOC_TAG));
    if (!pj || !bReadInfo(ppdev, pj)) {
        EngFreeMem(pj);
        vClearSwitchEvent(ppdev);
        return FALSE;
    }
    bCallDword(ppdev, 0x94B, nullptr, 0, &ppdev->ulDisplayDevice);
    // The origins go into the new records, which then replace the old ones.
    vCarryOrigins(ppdev, pj + INFO_IGA1, pj + INFO_IGA2);
    std::memcpy(pj + INFO_IGA1, ppdev->ajIga1, PIPE_RECORD_SIZE);
    std::memcpy(pj + INFO_IGA2, ppdev->ajIga2, PIPE_RECORD_SIZE);
    std::memcpy(ppdev->ajInfo, pj, INFO_BLOCK_SIZE);
    EngFreeMem(pj);
    if (bActive(ppdev->ajIga1) && !bPipePans(ppdev, 0)) {
        vWriteReg(ppdev, REG_IGA1_ADDRESS, 0);
        vWriteReg(ppdev, REG_IGA1_START, 0);
    }
    if (bActive(ppdev->ajIga2) && !bPipePans(ppdev, 1)) vWriteReg(ppdev, REG_IGA2_START, 0);
    vPanToPointer(ppdev, ppdev->xPointer, ppdev->yPointer);
    vStreamsUpdate(ppdev, 2);
    vStreamsUpdate(ppdev, 4);
    vAnswer(pjOut, 0);
    vEscPut(pjOut, 0, ppdev->ulDisplayDevice);
    vClearSwitchEvent(ppdev);
    return TRUE;
}

// No event: the hot keys' pointer suspension and the CRA1 change report.
ULONG ulNoEvent(PDEV* ppdev, BYTE jHotKeys, BYTE* pjOut) {
    BYTE m = jHotKeys & 0xA;
    // Bit 0x4 never reads through the mask: a saved one is reported once and cleared.
    BYTE jSaved = ppdev->jSavedCra1;
    if (((m ^ jSaved) & 0x2) || (jSaved & 0x4)) {
        ppdev->jSavedCra1 = m & 0x2;
        vEscPut(pjOut, 0, ppdev->ulDisplayDevice);
    }
    if ((m & 0x8) && !ppdev->bPointerSuspended) {
        if (ppdev->bPointerVisible) vPointerOnPipes(ppdev, 0x00);
        ppdev->bPointerSuspended = TRUE;
    } else if (!(m & 0x8) && ppdev->bPointerSuspended && ppdev->bPointerVisible) {
        vPointerOnPipes(ppdev, 0x01);
        ppdev->bPointerSuspended = FALSE;
    }
    ppdev->pulMpShared[2] = ppdev->bPointerSuspended;
    return TRUE;
}

}  // namespace

BOOL bRefreshDisplays(PDEV* ppdev) {
    if (!bReread(ppdev)) return FALSE;
    vAimPipes(ppdev, ppdev->bDualView ? ppdev->cjVideoMemory & 0x7FFFFF : 0);
    vStreamsUpdate(ppdev, 2);
    vStreamsUpdate(ppdev, 4);
    vPanToPointer(ppdev, ppdev->xPointer, ppdev->yPointer);
    return TRUE;
}

ULONG ulSetDisplays(PDEV* ppdev, ULONG cjIn, BYTE* pjIn) {
    if (ppdev->bDualView) return FALSE;
    if (ppdev->ulChipClass == CHIP_CLASS_NEEDS_ENABLE && !ppdev->bEnabled) return 4;
    // The devices are argument 1: the input must hold it.
    if (cjIn < 8) return FALSE;
    ULONG ulDevices = ulEscArg(pjIn, 1), ulAnswer = 0;
    if (bTvPanning(ppdev) && (ulDevices & DEV_PANEL)) vResetTvStarts(ppdev);
    if (!bCallDword(ppdev, 0x901, &ulDevices, 4, &ulAnswer)) return FALSE;
    if ((ulAnswer == 1 || ulAnswer == 0x101) && !bRefreshDisplays(ppdev)) return FALSE;
    return ulAnswer;
}

ULONG ulHotKeyPoll(PDEV* ppdev, ULONG cjOut, BYTE* pjOut) {
    if (ppdev->bDualView || cjOut < 8) return FALSE;
    vAnswer(pjOut, 0);
    EngAcquireSemaphore(ppdev->hsemDevice);
    BYTE e = jReadCrtc(ppdev, CR_EVENTS), a = jReadCrtc(ppdev, CR_HOTKEYS);
    EngReleaseSemaphore(ppdev->hsemDevice);
    if (!(e & (EV_DISPLAY | EV_MODE | EV_RESUME))) return ulNoEvent(ppdev, a, pjOut);
    if (e & EV_RESUME) {
        ULONG ul = ulResumeEvent(ppdev, pjOut);
        if (ul != ESC_UNSUPPORTED) return ul;
    }
    if ((e & EV_MODE) && ppdev->ulCr52Request != 1) return ulModeEvent(ppdev, pjOut);
    if (e & EV_DISPLAY) return ulDisplayEvent(ppdev, pjOut);
    vClearSwitchEvent(ppdev);
    return TRUE;
}

BOOL bSaveHotKeys(PDEV* ppdev, ULONG cjOut, BYTE* pjOut) {
    static constexpr char kName[10] = {'O', 'R', 'V', 'A', 'L', 'D', 'I', 'N', 'E', 'X'};
    if (ppdev->bDualView || cjOut < sizeof kName || !bCall(ppdev, 0x95E)) return FALSE;
    EngAcquireSemaphore(ppdev->hsemDevice);
    ppdev->jSavedCra1 = jReadCrtc(ppdev, CR_HOTKEYS) & 0x6;
    EngReleaseSemaphore(ppdev->hsemDevice);
    std::memcpy(pjOut, kName, sizeof kName);
    return TRUE;
}
