#include "sharedcore/escape.h"

#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"
#include "nt/hal.h"

#include <cstring>

#define DA_OPENGL 0x400000

namespace {
constexpr ULONG kEscapeFailed = 0xFFFFFFFF;
constexpr ULONG kQSUnavailable = 0x40000;
constexpr ULONG kQSNotReached = 0x10000;
constexpr ULONG kQSVersionNewer = 0x30;
constexpr ULONG kQSVersionOlder = 0x40;

ULONG ulOpenGLFailed(PCSTR pszWhy) {
    vDebugPrint(DA_OPENGL | DL_DECISION, "OPENGL_CMD - %s", pszWhy);
    return 0;
}

ULONG ulRegister(BYTE* pjMMIO, ULONG ulOffset) {
    return READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(pjMMIO + ulOffset));
}
}  // namespace

ULONG ulEscWord(const VOID* pv, ULONG i) {
    ULONG ul;
    std::memcpy(&ul, static_cast<const BYTE*>(pv) + 4 * i, 4);
    return ul;
}
VOID vPutEscWord(PVOID pv, ULONG i, ULONG ul) { std::memcpy(static_cast<BYTE*>(pv) + 4 * i, &ul, 4); }

DWORD dwForwardRequest(HANDLE hDriver, DWORD dwCode, const VOID* pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut) {
    ULONG cjIn2 = pvIn ? cjIn : 0, cjOut2 = pvOut ? cjOut : 0;
    auto* pj = static_cast<BYTE*>(DbgEngAllocMem(0x1, FL_ZERO_MEMORY, cjIn2 + cjOut2 + 1, ALLOC_TAG));
    if (!pj) return ERROR_NOT_ENOUGH_MEMORY;
    if (cjIn2) std::memcpy(pj, pvIn, cjIn2);
    BYTE* pjOut = pj + cjIn2;
    DWORD cjReturned = 0;
    DWORD dw = EngDeviceIoControl(hDriver, dwCode, cjIn2 ? pj : nullptr, cjIn2, cjOut2 ? pjOut : nullptr, cjOut2, &cjReturned);
    if (dw == NO_ERROR && cjOut2) std::memcpy(pvOut, pjOut, cjReturned < cjOut2 ? cjReturned : cjOut2);
    DbgEngFree(pj);
    return dw;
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

ULONG ulQueryEscSupport(BOOL bNoOpenGL, ULONG cjIn, PVOID pvIn) {
    if (!pvIn || cjIn < 4) return 122;
    switch (ULONG ulAsked = ulEscWord(pvIn, 0)) {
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
        if (bNoOpenGL) {
            vDebugPrint(DA_CORE | DL_DECISION, "QUERYESCSUPPORT %s - not supported", pszName);
            return kEscapeFailed;
        }
        vDebugPrint(DA_CORE | DL_DECISION, "QUERYESCSUPPORT %s - supported", pszName);
        return 1;
    }
    default: return 0;
    }
}

ULONG ulSetPowerManagement(HANDLE hDriver, ULONG cjIn, PVOID pvIn) {
    static const PCSTR kStates[] = {"State selected = ON", "State selected = STAND-BY", "State selected = SUSPEND",
                                    "State selected = OFF"};
    if (!pvIn || cjIn < 4) return 2;
    vDebugPrint(DA_CORE | DL_DECISION, "Function ESC_SET_POWER_MANAGEMENT");
    ULONG ulState = ulEscWord(pvIn, 0);
    if (ulState >= 1 && ulState <= 4) {
        vDebugPrint(DA_CORE | DL_DECISION, "%s", kStates[ulState - 1]);
        if (bMiniportRequest(hDriver, IOCTL_VIDEO_SET_POWER_MANAGEMENT, &ulState, 4, nullptr, 0)) return 1;
    } else {
        vDebugPrint(DA_CORE | DL_DECISION, "Invalid state selected");
    }
    vDebugPrint(DA_CORE | DL_DECISION, "Unable to set desired state");
    return kEscapeFailed;
}

ULONG ulOpenGLGetInfo(BOOL bNoOpenGL, const WCHAR* pszName, ULONG cjName, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (bNoOpenGL) {
        vDebugPrint(DA_CORE | DL_DECISION, "OPENGL_GETINFO - not supported");
        return 0;
    }
    if (pvIn && cjIn >= 4 && ulEscWord(pvIn, 0) != 0) {
        vDebugPrint(DA_CORE | DL_DECISION, "OPENGL_GETINFO - unknown ulSubEsc");
        return 0;
    }
    if (!pvIn || cjIn < 4 || !pvOut || cjOut < 0x214) {
        vDebugPrint(DA_CORE | DL_DECISION, "OPENGL_GETINFO - paramter size mismatch");
        return 0;
    }
    vPutEscWord(pvOut, 0, 2);
    vPutEscWord(pvOut, 1, 1);
    std::memcpy(static_cast<BYTE*>(pvOut) + 8, pszName, cjName);
    return 1;
}

ULONG ulOpenGLCmd(const OPENGLMAP& map, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!map.bAllowed) return ulOpenGLFailed("display not owned or OpenGL off");
    if (!pvIn || cjIn < 16) return ulOpenGLFailed("input too small");
    auto* pulOut = static_cast<ULONG*>(pvOut);
    // The results of the commands below tell only that an output block was given.
    ULONG ulDone = pvOut ? 1 : 0;
    switch (ulEscWord(pvIn, 0)) {
    case 0x10000:
        if (!pvOut || cjOut < 4) return ulOpenGLFailed("output too small");
        pulOut[0] = map.cjLocal;
        return 1;
    case 0x10001:
        if (!pvOut || cjOut < 16 || cjIn < 20) return ulOpenGLFailed("parameter size mismatch");
        if (!map.pfnSurface(map.pvDevice, ulEscWord(pvIn, 4), pulOut)) return ulOpenGLFailed("unknown surface");
        return ulDone;
    case 0x10002:
    case 0x10003: {
        BOOL bRead = ulEscWord(pvIn, 0) == 0x10002;
        if (cjIn < 28 || ulEscWord(pvIn, 4) < 12 || (bRead && (!pvOut || cjOut < 12)))
            return ulOpenGLFailed("parameter size mismatch");
        ULONG ulIndex = ulEscWord(pvIn, 5);
        if (!bRegistersInWindow(ulIndex, 1) || !map.pjMMIO) return ulOpenGLFailed("register outside the window");
        auto* pul = reinterpret_cast<volatile ULONG*>(map.pjMMIO + ulIndex * 4);
        if (bRead) {
            pulOut[0] = 12;
            pulOut[1] = ulIndex;
            pulOut[2] = READ_REGISTER_ULONG(pul);
        } else {
            WRITE_REGISTER_ULONG(pul, ulEscWord(pvIn, 6));
        }
        return ulDone;
    }
    case 0x10004: *map.pflStatus &= ~map.flOpenGL; return ulDone;
    case 0x10005: *map.pflStatus |= map.flOpenGL; return ulDone;
    default: return ulOpenGLFailed("unknown sub-function");
    }
}

ULONG ulControlConfig(const CONTROLMAP& map, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    constexpr ULONG kReadRaw = 0xA8002, kWriteRaw = 0xA8003, kControllers = 0x120003, kVersion = 0x200000, kEvents = 0x200001;
    constexpr DWORD kRequestRaw[2] = {0x232154, 0x232158};
    constexpr DWORD kRequestControl = 0x2320DC;
    vDebugPrint(DA_CORE | DL_DECISION, "DrvEscape - Control_Config_MXDCE32");
    if (!pvIn || cjIn < 16 || ulEscWord(pvIn, 0) < 16) return CI_BAD_OUTPUT;
    ULONG ulCode = ulEscWord(pvIn, 1);
    if ((ulCode >> 16) == 0x0040) return map.pfnPrivate(map.pvDevice, ulCode, cjIn - 16, static_cast<BYTE*>(pvIn) + 16, cjOut, pvOut);
    if (ulCode != kReadRaw && ulCode != kWriteRaw) vPutEscWord(pvIn, 3, 0);
    DWORD dw;
    switch (ulCode) {
    case kReadRaw:
    case kWriteRaw: dw = dwForwardRequest(map.hDriver, kRequestRaw[ulCode - kReadRaw], pvIn, cjIn, pvOut, cjOut); break;
    case kControllers: {
        ULONG aulReply[2] = {};
        dw = dwForwardRequest(map.hDriver, kRequestControl, pvIn, cjIn, aulReply, sizeof aulReply);
        if (dw == NO_ERROR) {
            map.pfnControllers(map.pvDevice, aulReply);
            if (pvOut) std::memcpy(pvOut, aulReply, cjOut < sizeof aulReply ? cjOut : sizeof aulReply);
        }
        break;
    }
    case kVersion:
        if (!pvOut || cjOut < 8) return CI_BAD_OUTPUT;
        vPutEscWord(pvOut, 0, 8);
        vPutEscWord(pvOut, 1, 0x10004);
        return CI_OK;
    case kEvents: {
        if (!pvOut || cjOut < 20) return CI_BAD_OUTPUT;
        ULONG aulEvents[5];
        map.pfnEvents(map.pvDevice, aulEvents);
        std::memcpy(pvOut, aulEvents, sizeof aulEvents);
        return CI_OK;
    }
    default: {
        BOOL bNamed = FALSE;
        for (ULONG i = 0; i < map.cForwarded; ++i) bNamed |= map.pulForwarded[i] == ulCode;
        if (!bNamed) {
            vDebugPrint(DA_CORE | DL_DECISION, "Control_Config_MXDCE32 - code 0x%lX not forwarded", ulCode);
            return CI_UNSUPPORTED;
        }
        dw = dwForwardRequest(map.hDriver, kRequestControl, pvIn, cjIn, pvOut, cjOut);
        break;
    }
    }
    return ulTranslateStatus(dw);
}

ULONG ulDebugWord(FLONG* pflDebug, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (!pvIn || cjIn < 4 || !pvOut || cjOut < 8) return 1;
    ULONG ul = ulEscWord(pvIn, 0);
    if (ul == 0) {
        vPutEscWord(pvOut, 0, ((*pflDebug & 0x1) ? 0x2 : 0x4) | 0x10 | ((*pflDebug & 0x2) ? 0x20 : 0x40));
    } else if (ul == 1 && cjIn >= 8) {
        ULONG b = ulEscWord(pvIn, 1) & 0xFF;
        if (b & 0x02) *pflDebug |= 0x1;
        if (b & 0x04) *pflDebug &= ~0x1u;
        if (b & 0x20) *pflDebug |= 0x2;
        if (b & 0x40) *pflDebug &= ~0x2u;
    }
    return 1;
}

QSESCAPE eQSEscapeOf(ULONG iEsc) {
    static const QSESCAPE kRows[] = {QSE_ALLOC, QSE_FREE, QSE_QUERYCAPS, QSE_REGISTERCLIENT, QSE_SUBMIT,
                                     QSE_ELAPSED, QSE_UNREGISTERCLIENT, QSE_EXIT, QSE_SYNCHRONIZE,
                                     QSE_UNREGISTERHWND, QSE_REGISTERHWND};
    return kRows[iEsc - ESC_QS_FIRST - 1];
}

QSESCAPE eQSFunctionOf(ULONG ulCode) {
    static const QSESCAPE kRows[] = {QSE_ALLOC, QSE_FREE, QSE_SUBMIT, QSE_ELAPSED, QSE_CONSUMED, QSE_RETIRED,
                                     QSE_QUERYCAPS, QSE_REGISTERCLIENT, QSE_UNREGISTERCLIENT, QSE_EXIT,
                                     QSE_SYNCHRONIZE, QSE_REGISTERHWND, QSE_UNREGISTERHWND, QSE_DEBUG};
    return kRows[ulCode - 0x400301];
}

ULONG ulQSBlocks(QSESCAPE e, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    struct SHAPE {
        ULONG cjIn, cjOut;  // 0: no block
    };
    static const SHAPE kShapes[] = {{64, 64}, {64, 64}, {64, 64}, {48, 48}, {4, 4},   {4, 0},  {0, 0},
                                    {0, 0},   {4, 0},   {32, 32}, {32, 32}, {12, 0}, {16, 0}, {16, 0}};
    const SHAPE& s = kShapes[e];
    if (e == QSE_UNREGISTERCLIENT) vDebugPrint(DA_CORE | DL_DECISION, "Calling UnregisterClient");
    if (e == QSE_UNREGISTERHWND) vDebugPrint(DA_CORE | DL_DECISION, "Calling UnregisterHWND");
    BOOL bInOk = !s.cjIn || (pvIn && cjIn == s.cjIn);
    BOOL bOutOk = !s.cjOut || (pvOut && cjOut == s.cjOut);
    if (!bInOk || !bOutOk) {
        if (e == QSE_UNREGISTERCLIENT || e == QSE_UNREGISTERHWND)
            vDebugPrint(DA_CORE | DL_DECISION, "cjIn != sizeof(QS_HCLIENT)- size mismatch");
        return QSERR_BAD_ESCAPE;
    }
    if (s.cjOut) std::memmove(pvOut, pvIn, s.cjOut);
    return 0;
}

ULONG ulQSInitVersion(ULONG ulVersion, BOOL bNewerOnly) {
    if (ulVersion == QS_INTERFACE_VERSION) {
        vDebugPrint(DA_CORE | DL_DECISION, "DMA support detected!");
        return 0;
    }
    if (ulVersion > QS_INTERFACE_VERSION || bNewerOnly) {
        vDebugPrint(DA_CORE | DL_DECISION, "Init Failed - Version Not Supported");
        return ulVersion > QS_INTERFACE_VERSION ? kQSVersionNewer : kQSVersionOlder;
    }
    vDebugPrint(DA_CORE | DL_DECISION, "Init Failed - Version Mismatch - not supported");
    return kQSVersionOlder;
}

ULONG ulTimeStampEscape(const STAMPMAP& map, ULONG cjIn, PVOID pvIn) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvEscape - uQSTimeStampElapsed");
    if (!pvIn) {
        vDebugPrint(DA_CORE | DL_DECISION, "QS_TIMESTAMP - Parameter Size Mismatch, pvIn == NULL");
        return QS_ESCAPE_RESULT(QSERR_BAD_ESCAPE);
    }
    if (cjIn != 8) {
        vDebugPrint(DA_CORE | DL_DECISION, "QS_TIMESTAMP - Parameter Size Mismatch");
        return QS_ESCAPE_RESULT(QSERR_BAD_ESCAPE);
    }
    if (!map.bEnabled) {
        vDebugPrint(DA_CORE | DL_DECISION, "QS_TIMESTAMP - display not owned");
        return QS_ESCAPE_RESULT(kQSUnavailable);
    }
    ULONGLONG liStamp = ULONGLONG{ulEscWord(pvIn, 1)} << 32 | ulEscWord(pvIn, 0);
    if (*map.pliLast >= liStamp) {
        vDebugPrint(DA_CORE | DL_DECISION, "TimeStamp - Checked Locally");
        return QS_ESCAPE_RESULT(0);
    }
    if (map.pjMMIO) {
        *map.pliLast = ULONGLONG{ulRegister(map.pjMMIO, map.ulLowRegister + 4)} << 32 | ulRegister(map.pjMMIO, map.ulLowRegister);
        if (*map.pliLast >= liStamp) {
            vDebugPrint(DA_CORE | DL_DECISION, "TimeStamp - Checked HW");
            return QS_ESCAPE_RESULT(0);
        }
    }
    vDebugPrint(DA_CORE | DL_DECISION, "TimeStamp Has Not Elapsed");
    return QS_ESCAPE_RESULT(kQSNotReached);
}
