// DrvEscape: the engine's standard escapes, the OpenGL client's commands, window tracking, the debug
// word, the queue server's client escapes and the control-configuration escape with the private
// control interface behind it.
#include "cordix/core/entries.h"
#include "cordix/core/escape.h"
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/core/modules.h"
#include "cordix/core/status.h"
#include "cordix/ddraw/overlay.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"
#include "cordix/ring/qswindow.h"

#include <cstring>

namespace {

constexpr ULONG kEscapeFailed = 0xFFFFFFFF;

// The surface the OpenGL client names by its engine handle: only a surface of this device whose
// record is one of the driver's video-memory surfaces.
BOOL bOpenGLSurfaceInfo(PVOID pv, ULONG hsurf, ULONG* pulOut) {
    auto* ppdev = static_cast<PDEV*>(pv);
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
    HWCONTEXT* pHw = ppdev->pHw;
    OPENGLMAP map = {(ppdev->flStatus & STAT_OWNS_DISPLAY) && !(ppdev->flOptions2 & 0x1000),
                     ppdev->heapLocal.cjTotal,
                     (pHw->dPM4Flags & PM4_REGISTERS) ? pHw->pjRegisters : nullptr,
                     &ppdev->flStatus,
                     STAT_OPENGL,
                     bOpenGLSurfaceInfo,
                     ppdev};
    return ::ulOpenGLCmd(map, cjIn, pvIn, cjOut, pvOut);
}

ULONG ulOpenGLGetInfo(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    static const WCHAR kName[] = u"CORDIX";
    return ::ulOpenGLGetInfo((ppdev->flOptions2 & 0x1000) != 0, kName, sizeof kName, cjIn, pvIn, cjOut, pvOut);
}

ULONG ulWndObjSetup(SURFOBJ* pso, PDEV* ppdev, ULONG cjIn, PVOID pvIn) {
    if (!pvIn || cjIn < 4) return 2;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(ulEscWord(pvIn, 0)));
    if (pFindQSWindow(ppdev, hwnd)) return 0;
    WNDOBJ* pwo = EngCreateWnd(pso, hwnd, vQSWndObjCallback, QS_WNDOBJ_FLAGS, 0);
    if (pwo && pwo != reinterpret_cast<WNDOBJ*>(-1)) bCreateQSWindow(ppdev, pwo, hwnd);
    return 0;
}

ULONG ulTimeStampElapsed(PDEV* ppdev, ULONG cjIn, PVOID pvIn) {
    HWCONTEXT* pHw = ppdev->pHw;
    STAMPMAP map = {(ppdev->flStatus & STAT_OWNS_DISPLAY) != 0, &pHw->liLastReadRetired,
                    (ppdev->flCaps & CAPS_NO_TS_WRITEBACK) ? pHw->pjRegisters : nullptr, REG_RETIRED_LOW};
    return ulTimeStampEscape(map, cjIn, pvIn);
}

ULONG ulQueueServerEscape(PDEV* ppdev, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (iEsc == ESC_QS_FIRST) {
        if (!pvIn || cjIn < 4) return QS_ESCAPE_RESULT(2);
        return QS_ESCAPE_RESULT(ulQSInitVersion(ulEscWord(pvIn, 0), FALSE));
    }
    if (iEsc == 0xF006) return ulTimeStampElapsed(ppdev, cjIn, pvIn);
    QSESCAPE e = eQSEscapeOf(iEsc);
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
    vOVRefresh(ppdev, TRUE);
}

ULONG ulControl(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    // The codes the driver's own components send: display timing, colour adjustment range, value
    // and write.
    static const ULONG kForwarded[] = {0x12000A, 0x12000D, 0x12000E, 0x12000F};
    CONTROLMAP map = {ppdev->hDriver,
                      ppdev,
                      [](PVOID pv, ULONG ulCode, ULONG cjI, PVOID pvI, ULONG cjO, PVOID pvO) {
                          return uMXDCECI(static_cast<PDEV*>(pv), ulCode, cjI, pvI, cjO, pvO);
                      },
                      [](PVOID pv, const ULONG* pulReply) { vControllersChanged(static_cast<PDEV*>(pv), pulReply); },
                      [](PVOID pv, ULONG* pulOut) { vPollStatusEvents(static_cast<PDEV*>(pv), pulOut); },
                      kForwarded,
                      4};
    return ulControlConfig(map, cjIn, pvIn, cjOut, pvOut);
}

}  // namespace

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    auto* ppdev = pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
    if (!ppdev || ppdev->ulSize != PDEV_SIZE) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEscape - bad ppdev!");
        return kEscapeFailed;
    }
    switch (iEsc) {
    case ESC_QUERYESCSUPPORT: return ulQueryEscSupport((ppdev->flOptions2 & 0x1000) != 0, cjIn, pvIn);
    case ESC_SET_POWER_MANAGEMENT: return ulSetPowerManagement(ppdev->hDriver, cjIn, pvIn);
    case ESC_OPENGL_CMD: return ulOpenGLCmd(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_OPENGL_GETINFO: return ulOpenGLGetInfo(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_WNDOBJ_SETUP: return ulWndObjSetup(pso, ppdev, cjIn, pvIn);
    case ESC_DEBUG_WORD: return ulDebugWord(&ppdev->flDebug, cjIn, pvIn, cjOut, pvOut);
    case ESC_CONTROL_CONFIG: return ulControl(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_PRESENCE: return pvOut ? 1 : 0;  // never the buffer's address
    default:
        if (iEsc >= ESC_QS_FIRST && iEsc <= ESC_QS_LAST) return ulQueueServerEscape(ppdev, iEsc, cjIn, pvIn, cjOut, pvOut);
        vDebugPrint(DA_CORE | DL_DECISION, "Escape Not Supported");
        return kEscapeFailed;
    }
}
