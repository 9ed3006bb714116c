// DrvEscape: the engine's standard escapes, the OpenGL client's commands, window tracking, the debug
// word, the queue server's client escapes and the control-configuration escape with the private
// control interface behind it.
#include "cordix/core/entries.h"
#include "cordix/core/escape.h"
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/core/modules.h"
#include "cordix/core/status.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"
#include "cordix/ring/qswindow.h"

#include <cstring>

#define IOCTL_KEL_READ_RAW 0x232154
#define IOCTL_KEL_WRITE_RAW 0x232158
#define IOCTL_KEL_CONTROL_CONFIG 0x2320DC

#define CC_READ_RAW 0xA8002
#define CC_WRITE_RAW 0xA8003
#define CC_CONTROLLERS 0x120003
#define CC_VERSION 0x200000
#define CC_STATUS_EVENTS 0x200001

#define DA_OPENGL 0x400000

namespace {

constexpr ULONG kEscapeFailed = 0xFFFFFFFF;

ULONG ulWord(const VOID* pv, ULONG i) {
    ULONG ul;
    std::memcpy(&ul, static_cast<const BYTE*>(pv) + 4 * i, 4);
    return ul;
}
VOID vPutWord(PVOID pv, ULONG i, ULONG ul) { std::memcpy(static_cast<BYTE*>(pv) + 4 * i, &ul, 4); }

// The control-configuration codes forwarded as they are: those the driver's own components send.
BOOL bForwardedControlCode(ULONG ulCode) {
    switch (ulCode) {
    case 0x12000A:  // display timing
    case 0x12000D:  // colour adjustment range
    case 0x12000E:  // colour adjustment value
    case 0x12000F:  // colour adjustment write
        return TRUE;
    default:
        return FALSE;
    }
}

ULONG ulTranslateStatus(DWORD dw) {
    switch (dw) {
    case NO_ERROR: return CI_OK;
    case 1: return CI_UNSUPPORTED;
    case 55: return CI_BAD_INPUT;
    case 87: return CI_BAD_ARGUMENT;
    case 122: return CI_BAD_OUTPUT;
    case 123: return CI_OVERLAYS;
    case 1164: return CI_NO_HARDWARE;
    default: return CI_BAD_ARGUMENT;  // a refusal is never reported as success
    }
}

ULONG ulQueryEscSupport(PDEV* ppdev, ULONG cjIn, PVOID pvIn) {
    if (!pvIn || cjIn < 4) return 122;
    switch (ULONG ulAsked = ulWord(pvIn, 0)) {
    case ESC_QUERYESCSUPPORT: return 1;
    case ESC_SET_POWER_MANAGEMENT:
        vDebugPrint(DA_CORE | DL_DECISION, "Querying ESC_SET_POWER_MANAGEMENT");
        return 1;
    case ESC_WNDOBJ_SETUP:
        vDebugPrint(DA_CORE | DL_DECISION, "Querying WNDOBJ_SETUP");
        return 1;
    case ESC_CONTROL_CONFIG:
        vDebugPrint(DA_CORE | DL_DECISION, "Querying Control_Config_MXDCE32");
        return 1;
    case ESC_PRESENCE: return 1;
    case ESC_OPENGL_CMD:
    case ESC_OPENGL_GETINFO: {
        PCSTR pszName = ulAsked == ESC_OPENGL_CMD ? "OPENGL_CMD" : "OPENGL_GETINFO";
        if (ppdev->flOptions2 & 0x1000) {
            vDebugPrint(DA_CORE | DL_DECISION, "QUERYESCSUPPORT %s - not supported", pszName);
            return kEscapeFailed;
        }
        vDebugPrint(DA_CORE | DL_DECISION, "QUERYESCSUPPORT %s - supported", pszName);
        return 1;
    }
    default: return 0;
    }
}

ULONG ulSetPowerManagement(PDEV* ppdev, ULONG cjIn, PVOID pvIn) {
    static const PCSTR kStates[] = {"State selected = ON", "State selected = STAND-BY", "State selected = SUSPEND",
                                    "State selected = OFF"};
    if (!pvIn || cjIn < 4) return 2;
    ULONG ulState = ulWord(pvIn, 0);
    if (ulState >= 1 && ulState <= 4) {
        vDebugPrint(DA_CORE | DL_DECISION, "%s", kStates[ulState - 1]);
        if (bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_SET_POWER_MANAGEMENT, &ulState, 4, nullptr, 0)) return 1;
    } else {
        vDebugPrint(DA_CORE | DL_DECISION, "Invalid state selected");
    }
    vDebugPrint(DA_CORE | DL_DECISION, "Unable to set desired state");
    return kEscapeFailed;
}

ULONG ulOpenGLFailed(PCSTR pszWhy) {
    vDebugPrint(DA_OPENGL | DL_DECISION, "OPENGL_CMD - %s", pszWhy);
    return 0;
}

// The surface the OpenGL client names by its engine handle: only a surface of this device whose
// record is one of the driver's video-memory surfaces.
BOOL bOpenGLSurfaceInfo(PDEV* ppdev, ULONG hsurf, ULONG* pulOut) {
    if (!hsurf) return FALSE;
    SURFOBJ* pso = EngLockSurface(reinterpret_cast<HSURF>(static_cast<ULONG_PTR>(hsurf)));
    if (!pso) return FALSE;
    DSURF* pdsurf = nullptr;
    if (pso->hsurf == ppdev->hsurfScreen) {
        pdsurf = ppdev->pdsurfScreen;
    } else if (pso->hdev == ppdev->hdevEng && pso->iType == STYPE_DEVBITMAP && pso->dhsurf) {
        pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    }
    BOOL bOk = pdsurf && (pdsurf->flags & DS_VIDEO) && pdsurf->pch && pdsurf->pch->pHeap;
    if (bOk) {
        CH* pch = pdsurf->pch;
        pulOut[0] = 16;
        pulOut[1] = ((pch->flags & CH_TILED) ? 0x1 : 0) | ((pch->flags & CH_NONLOCAL) ? 0x2 : 0);
        pulOut[2] = pch->pjLinear - pch->pHeap->pjBase;
        pulOut[3] = pch->lPitchPixels;
    }
    EngUnlockSurface(pso);
    return bOk;
}

ULONG ulOpenGLCmd(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!(ppdev->flStatus & STAT_OWNS_DISPLAY) || (ppdev->flOptions2 & 0x1000))
        return ulOpenGLFailed("display not owned or OpenGL off");
    if (!pvIn || cjIn < 16) return ulOpenGLFailed("input too small");
    auto* pulOut = static_cast<ULONG*>(pvOut);
    // The results of the commands below tell only that an output block was given.
    ULONG ulDone = pvOut ? 1 : 0;
    HWCONTEXT* pHw = ppdev->pHw;
    switch (ulWord(pvIn, 0)) {
    case 0x10000:
        if (!pvOut || cjOut < 4) return ulOpenGLFailed("output too small");
        pulOut[0] = ppdev->heapLocal.cjTotal;
        return 1;
    case 0x10001:
        if (!pvOut || cjOut < 16 || cjIn < 20) return ulOpenGLFailed("parameter size mismatch");
        if (!bOpenGLSurfaceInfo(ppdev, ulWord(pvIn, 4), pulOut)) return ulOpenGLFailed("unknown surface");
        return ulDone;
    case 0x10002:
    case 0x10003: {
        BOOL bRead = ulWord(pvIn, 0) == 0x10002;
        if (cjIn < 28 || ulWord(pvIn, 4) < 12 || (bRead && (!pvOut || cjOut < 12)))
            return ulOpenGLFailed("parameter size mismatch");
        ULONG ulIndex = ulWord(pvIn, 5);
        if (!bRegistersInWindow(ulIndex, 1)) return ulOpenGLFailed("register outside the window");
        if (bRead) {
            pulOut[0] = 12;
            pulOut[1] = ulIndex;
            pulOut[2] = ulReadRegister(pHw, ulIndex * 4);
        } else {
            vWriteRegister(pHw, ulIndex * 4, ulWord(pvIn, 6));
        }
        return ulDone;
    }
    case 0x10004: ppdev->flStatus &= ~STAT_OPENGL; return ulDone;
    case 0x10005: ppdev->flStatus |= STAT_OPENGL; return ulDone;
    default: return ulOpenGLFailed("unknown sub-function");
    }
}

ULONG ulOpenGLGetInfo(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    static const WCHAR kName[] = u"CORDIX";
    if (ppdev->flOptions2 & 0x1000) {
        vDebugPrint(DA_CORE | DL_DECISION, "OPENGL_GETINFO - not supported");
        return 0;
    }
    if (pvIn && cjIn >= 4 && ulWord(pvIn, 0) != 0) {
        vDebugPrint(DA_CORE | DL_DECISION, "OPENGL_GETINFO - unknown ulSubEsc");
        return 0;
    }
    if (!pvIn || cjIn < 4 || !pvOut || cjOut < 0x214) {
        vDebugPrint(DA_CORE | DL_DECISION, "OPENGL_GETINFO - paramter size mismatch");
        return 0;
    }
    vPutWord(pvOut, 0, 2);
    vPutWord(pvOut, 1, 1);
    std::memcpy(static_cast<BYTE*>(pvOut) + 8, kName, sizeof kName);
    return 1;
}

ULONG ulWndObjSetup(SURFOBJ* pso, PDEV* ppdev, ULONG cjIn, PVOID pvIn) {
    if (!pvIn || cjIn < 4) return 2;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(ulWord(pvIn, 0)));
    if (pFindQSWindow(ppdev, hwnd)) return 0;
    WNDOBJ* pwo = EngCreateWnd(pso, hwnd, vQSWndObjCallback, QS_WNDOBJ_FLAGS, 0);
    if (pwo && pwo != reinterpret_cast<WNDOBJ*>(-1)) bCreateQSWindow(ppdev, pwo, hwnd);
    return 0;
}

ULONG ulDebugWord(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 4 || !pvOut || cjOut < 8) return 1;
    ULONG ul = ulWord(pvIn, 0);
    if (ul == 0) {
        vPutWord(pvOut, 0, ((ppdev->flDebug & 0x1) ? 0x2 : 0x4) | 0x10 | ((ppdev->flDebug & 0x2) ? 0x20 : 0x40));
    } else if (ul == 1 && cjIn >= 8) {
        ULONG b = ulWord(pvIn, 1) & 0xFF;
        if (b & 0x02) ppdev->flDebug |= 0x1;
        if (b & 0x04) ppdev->flDebug &= ~0x1u;
        if (b & 0x20) ppdev->flDebug |= 0x2;
        if (b & 0x40) ppdev->flDebug &= ~0x2u;
    }
    return 1;
}

ULONG ulTimeStampElapsed(PDEV* ppdev, ULONG cjIn, PVOID pvIn) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvEscape - uQSTimeStampElapsed");
    if (!pvIn) {
        vDebugPrint(DA_CORE | DL_DECISION, "QS_TIMESTAMP - Parameter Size Mismatch, pvIn == NULL");
        return QS_ESCAPE_RESULT(QSERR_BAD_ESCAPE);
    }
    if (cjIn != 8) {
        vDebugPrint(DA_CORE | DL_DECISION, "QS_TIMESTAMP - Parameter Size Mismatch");
        return QS_ESCAPE_RESULT(QSERR_BAD_ESCAPE);
    }
    if (!(ppdev->flStatus & STAT_OWNS_DISPLAY)) {
        vDebugPrint(DA_CORE | DL_DECISION, "QS_TIMESTAMP - display not owned");
        return QS_ESCAPE_RESULT(QSERR_UNAVAILABLE);
    }
    ULONGLONG liStamp = ULONGLONG{ulWord(pvIn, 1)} << 32 | ulWord(pvIn, 0);
    HWCONTEXT* pHw = ppdev->pHw;
    if (pHw->liLastReadRetired >= liStamp) {
        vDebugPrint(DA_CORE | DL_DECISION, "TimeStamp - Checked Locally");
        return QS_ESCAPE_RESULT(QS_OK);
    }
    if (ppdev->flCaps & CAPS_NO_TS_WRITEBACK) {
        pHw->liLastReadRetired =
            ULONGLONG{ulReadRegister(pHw, REG_RETIRED_HIGH)} << 32 | ulReadRegister(pHw, REG_RETIRED_LOW);
        if (pHw->liLastReadRetired >= liStamp) {
            vDebugPrint(DA_CORE | DL_DECISION, "TimeStamp - Checked HW");
            return QS_ESCAPE_RESULT(QS_OK);
        }
    }
    vDebugPrint(DA_CORE | DL_DECISION, "TimeStamp Has Not Elapsed");
    return QS_ESCAPE_RESULT(QSERR_NOT_REACHED);
}

ULONG ulQueueServerEscape(PDEV* ppdev, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    static const QSESCAPE kRows[] = {QSE_ALLOC, QSE_FREE, QSE_QUERYCAPS, QSE_REGISTERCLIENT, QSE_SUBMIT,
                                     QSE_ELAPSED, QSE_UNREGISTERCLIENT, QSE_EXIT, QSE_SYNCHRONIZE,
                                     QSE_UNREGISTERHWND, QSE_REGISTERHWND};
    if (iEsc == ESC_QS_FIRST) {
        if (!pvIn || cjIn < 4) return QS_ESCAPE_RESULT(2);
        return QS_ESCAPE_RESULT(ulQSInitVersion(ulWord(pvIn, 0)));
    }
    if (iEsc == 0xF006) return ulTimeStampElapsed(ppdev, cjIn, pvIn);
    QSESCAPE e = kRows[iEsc - ESC_QS_FIRST - 1];
    ULONG ul = ulQSEscape(ppdev, e, cjIn, pvIn, cjOut, pvOut);
    if (e == QSE_QUERYCAPS && ul == QS_OK) static_cast<QSCAPS*>(pvOut)->flCaps &= ~(0x4000u | 0x8000u);
    return QS_ESCAPE_RESULT(ul);
}

// The controllers shown changed: views, cursor and tiling follow them.
VOID vControllersChanged(PDEV* ppdev, const ULONG* pulReply) {
    ppdev->flControllers = pulReply[1];
    vGetControllerViews(ppdev);
    ppdev->flStatus &= ~STAT_CURSOR1;
    vAssertPointer(ppdev, TRUE);
    vAssertTiling(ppdev, TRUE);
}

ULONG ulControlConfig(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvEscape - Control_Config_MXDCE32");
    if (!pvIn || cjIn < 16 || ulWord(pvIn, 0) < 16) return CI_BAD_OUTPUT;
    ULONG ulCode = ulWord(pvIn, 1);
    if ((ulCode >> 16) == 0x0040)
        return uMXDCECI(ppdev, ulCode, cjIn - 16, static_cast<BYTE*>(pvIn) + 16, cjOut, pvOut);
    if (ulCode != CC_READ_RAW && ulCode != CC_WRITE_RAW) vPutWord(pvIn, 3, 0);
    DWORD dw;
    switch (ulCode) {
    case CC_READ_RAW: dw = dwForwardRequest(ppdev, IOCTL_KEL_READ_RAW, pvIn, cjIn, pvOut, cjOut); break;
    case CC_WRITE_RAW: dw = dwForwardRequest(ppdev, IOCTL_KEL_WRITE_RAW, pvIn, cjIn, pvOut, cjOut); break;
    case CC_CONTROLLERS: {
        ULONG aulReply[2] = {};
        dw = dwForwardRequest(ppdev, IOCTL_KEL_CONTROL_CONFIG, pvIn, cjIn, aulReply, sizeof aulReply);
        if (dw == NO_ERROR) {
            vControllersChanged(ppdev, aulReply);
            if (pvOut) std::memcpy(pvOut, aulReply, cjOut < sizeof aulReply ? cjOut : sizeof aulReply);
        }
        break;
    }
    case CC_VERSION:
        if (!pvOut || cjOut < 8) return CI_BAD_OUTPUT;
        vPutWord(pvOut, 0, 8);
        vPutWord(pvOut, 1, 0x10004);
        dw = NO_ERROR;
        break;
    case CC_STATUS_EVENTS:
        if (!pvOut || cjOut < STATUS_EVENTS_SIZE) return CI_BAD_OUTPUT;
        {
            ULONG aulEvents[STATUS_EVENTS_SIZE / 4];
            vPollStatusEvents(ppdev, aulEvents);
            std::memcpy(pvOut, aulEvents, sizeof aulEvents);
        }
        dw = NO_ERROR;
        break;
    default:
        if (!bForwardedControlCode(ulCode)) {
            vDebugPrint(DA_CORE | DL_DECISION, "Control_Config_MXDCE32 - code 0x%lX not forwarded", ulCode);
            return CI_UNSUPPORTED;
        }
        dw = dwForwardRequest(ppdev, IOCTL_KEL_CONTROL_CONFIG, pvIn, cjIn, pvOut, cjOut);
        break;
    }
    return ulTranslateStatus(dw);
}

}  // namespace

DWORD dwForwardRequest(PDEV* ppdev, DWORD dwCode, const VOID* pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut) {
    ULONG cjIn2 = pvIn ? cjIn : 0, cjOut2 = pvOut ? cjOut : 0;
    auto* pj = static_cast<BYTE*>(DbgEngAllocMem(0x1, FL_ZERO_MEMORY, cjIn2 + cjOut2 + 1, ALLOC_TAG));
    if (!pj) return ERROR_NOT_ENOUGH_MEMORY;
    if (cjIn2) std::memcpy(pj, pvIn, cjIn2);
    BYTE* pjOut = pj + cjIn2;
    DWORD cjReturned = 0;
    DWORD dw = EngDeviceIoControl(ppdev->hDriver, dwCode, cjIn2 ? pj : nullptr, cjIn2, cjOut2 ? pjOut : nullptr, cjOut2,
                                  &cjReturned);
    if (dw == NO_ERROR && cjOut2) std::memcpy(pvOut, pjOut, cjReturned < cjOut2 ? cjReturned : cjOut2);
    DbgEngFree(pj);
    return dw;
}

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    auto* ppdev = pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
    if (!ppdev || ppdev->ulSize != PDEV_SIZE) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEscape - bad ppdev!");
        return kEscapeFailed;
    }
    switch (iEsc) {
    case ESC_QUERYESCSUPPORT: return ulQueryEscSupport(ppdev, cjIn, pvIn);
    case ESC_SET_POWER_MANAGEMENT: return ulSetPowerManagement(ppdev, cjIn, pvIn);
    case ESC_OPENGL_CMD: return ulOpenGLCmd(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_OPENGL_GETINFO: return ulOpenGLGetInfo(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_WNDOBJ_SETUP: return ulWndObjSetup(pso, ppdev, cjIn, pvIn);
    case ESC_DEBUG_WORD: return ulDebugWord(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_CONTROL_CONFIG: return ulControlConfig(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_PRESENCE: return pvOut ? 1 : 0;  // never the buffer's address
    default:
        if (iEsc >= ESC_QS_FIRST && iEsc <= ESC_QS_LAST) return ulQueueServerEscape(ppdev, iEsc, cjIn, pvIn, cjOut, pvOut);
        vDebugPrint(DA_CORE | DL_DECISION, "Escape Not Supported");
        return kEscapeFailed;
    }
}
