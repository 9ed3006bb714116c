// DrvEscape: the engine's standard escapes, the OpenGL client's commands, window tracking, the ring
// debug switch, the queue server's client escapes and the control-configuration escape with the
// private interface behind it.
#include "gastrel/core/tiling.h"
#include "gastrel/core/escape.h"
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "gastrel/core/pointer.h"
#include "gastrel/core/window.h"
#include "gastrel/ddraw/overlay.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/miniport.h"

#include <cstring>

namespace {

constexpr ULONG kEscapeFailed = 0xFFFFFFFF;
constexpr ULONG kWndObjFlags = WO_RGN_CLIENT | WO_RGN_SURFACE_DELTA;

BOOL bNoOpenGL(PDEV* ppdev) { return (ppdev->flMiniportCaps2 & MPCAPS2_NO_OPENGL) != 0; }
BYTE* pjMapped(HWCONTEXT* pHw) { return pHw && (pHw->flHw & HW_MAPPED) ? pHw->pjMMIO : nullptr; }

// The surface the OpenGL client names by its engine handle: the primary only, the one surface whose
// handle the driver can tell from any number a process sends.
BOOL bOpenGLSurfaceInfo(PVOID pv, ULONG hsurf, ULONG* pulOut) {
    auto* ppdev = static_cast<PDEV*>(pv);
    if (!hsurf || hsurf != static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(ppdev->hsurfScreen)) || !ppdev->pdsurfScreen)
        return FALSE;
    CH* pch = ppdev->pdsurfScreen->pch;
    if (!bValidCH(pch) || !pch->pHeap) return FALSE;
    pulOut[0] = 16;
    pulOut[1] = ((pch->flCH & CH_TILED) ? 0x1 : 0) | ((pch->flCH & CH_NONLOCAL) ? 0x2 : 0);
    pulOut[2] = pch->ulAddress - pch->pHeap->ulBase;
    pulOut[3] = pch->lPitchPels;
    return TRUE;
}

ULONG ulOpenGLCmd(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    OPENGLMAP map = {(ppdev->flStatus & STAT_ENABLED) && !bNoOpenGL(ppdev),
                     ppdev->LocalHeap.cjTotal,
                     pjMapped(ppdev->pHw),
                     &ppdev->flStatus,
                     STAT_OPENGL,
                     bOpenGLSurfaceInfo,
                     ppdev};
    return ::ulOpenGLCmd(map, cjIn, pvIn, cjOut, pvOut);
}

ULONG ulWndObjSetup(SURFOBJ* pso, PDEV* ppdev, ULONG cjIn, PVOID pvIn) {
    if (!pvIn || cjIn < 4) return 2;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(ulEscWord(pvIn, 0)));
    if (pFindWndRecord(ppdev, hwnd)) return 0;
    WNDOBJ* pwo = EngCreateWnd(pso, hwnd, vCallback_WndObj, kWndObjFlags, 0);
    if (pwo && pwo != reinterpret_cast<WNDOBJ*>(-1)) bAddWndRecord(ppdev, pwo, hwnd);
    return 0;
}

ULONG ulQueueServerEscape(PDEV* ppdev, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    if (iEsc == ESC_QS_FIRST) {
        if (!pvIn || cjIn < 4) return QS_ESCAPE_RESULT(2);
        return QS_ESCAPE_RESULT(ulQSInitVersion(ulEscWord(pvIn, 0), FALSE));
    }
    if (iEsc == 0xF006) {
        HWCONTEXT* pHw = ppdev->pHw;
        STAMPMAP map = {(ppdev->flStatus & STAT_ENABLED) != 0, &pHw->liLastReadConsumed, pjMapped(pHw), REG_STAMP_LOW};
        return ulTimeStampEscape(map, cjIn, pvIn);
    }
    QSESCAPE e = eQSEscapeOf(iEsc);
    ULONG ul = ulQSEscape(ppdev, e, cjIn, pvIn, cjOut, pvOut);
    if (e == QSE_QUERYCAPS && ul == 0) vPutEscWord(pvOut, 1, ulEscWord(pvOut, 1) & ~(0x4000u | 0x8000u));
    return QS_ESCAPE_RESULT(ul);
}

// The controllers shown changed: views, pointer and a shown overlay follow them.
VOID vControllersChanged(PDEV* ppdev, const ULONG* pulReply) {
    ppdev->flControllers = pulReply[1];
    vQueryControllerViews(ppdev);
    ppdev->flStatus &= ~STAT_CURSOR1;
    if (!(ppdev->flDisable & DIS_HW_POINTER)) vAssertPointer(ppdev, TRUE);
    vAssertTiling(ppdev, TRUE);
    vOVFollowView(ppdev, TRUE);
}

ULONG ulControl(PDEV* ppdev, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    static const ULONG kForwarded[] = {0x12000A};  // the display timing
    CONTROLMAP map = {ppdev->hDriver,
                      ppdev,
                      [](PVOID pv, ULONG ulCode, ULONG cjI, PVOID pvI, ULONG cjO, PVOID pvO) {
                          return uMXDCECI(static_cast<PDEV*>(pv), ulCode, cjI, pvI, cjO, pvO);
                      },
                      [](PVOID pv, const ULONG* pulReply) { vControllersChanged(static_cast<PDEV*>(pv), pulReply); },
                      [](PVOID pv, ULONG* pulOut) { ulReadEventStatus(static_cast<PDEV*>(pv), pulOut); },
                      kForwarded,
                      1};
    return ulControlConfig(map, cjIn, pvIn, cjOut, pvOut);
}

}  // namespace

volatile ULONG* vAndRegister(PDEV* ppdev, ULONG ulIndex, ULONG ulMask) {
    HWCONTEXT* pHw = ppdev->pHw;
    vWriteRegister(pHw, ulIndex * 4, ulReadRegister(pHw, ulIndex * 4) & ulMask);
    return reinterpret_cast<volatile ULONG*>(pHw->pjMMIO + ulIndex * 4);
}

ULONG ulReadEventStatus(PDEV* ppdev, ULONG* pulOut) {
    std::memset(pulOut, 0, 20);
    pulOut[0] = 20;
    if (!(ppdev->flStatus & STAT_ENABLED)) return 0;
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG v;
    for (;;) {
        v = ulReadRegister(pHw, 0x2C);
        if (v & 0x02000000) {
            vAndRegister(ppdev, 0xB, 0xFDFFFFFF);
            pulOut[1] |= 0x10;
            pulOut[3] |= 0x2;
            pulOut[1] = (pulOut[1] & ~0x2u) | ((v & 0xC) ? 0x2 : 0);
        } else if (v & 0x01000000) {
            vAndRegister(ppdev, 0xB, 0xFEFFFFFF);
            pulOut[1] |= 0x10;
            pulOut[3] |= 0x1;
            ULONG ulSource = ulReadRegister(pHw, 0x24);
            pulOut[2] |= (ulSource >> 16) & 0xF;
            pulOut[4] |= (ulSource >> 8) & 0xF;
        } else {
            break;
        }
    }
    if (v & 0x80000000) pulOut[1] |= 0x4;
    return 0;
}

ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
    auto* ppdev = pso ? reinterpret_cast<PDEV*>(pso->dhpdev) : nullptr;
    if (!ppdev || ppdev->ulSize != PDEV_SIZE) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEscape - bad ppdev!");
        return kEscapeFailed;
    }
    if (!cjIn) pvIn = nullptr;
    if (!cjOut) pvOut = nullptr;
    switch (iEsc) {
    case ESC_QUERYESCSUPPORT: return ulQueryEscSupport(bNoOpenGL(ppdev), cjIn, pvIn);
    case ESC_SET_POWER_MANAGEMENT: return ulSetPowerManagement(ppdev->hDriver, cjIn, pvIn);
    case ESC_OPENGL_CMD: return ulOpenGLCmd(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_OPENGL_GETINFO: {
        static const WCHAR kName[] = u"GASTREL";
        return ulOpenGLGetInfo(bNoOpenGL(ppdev), kName, sizeof kName, cjIn, pvIn, cjOut, pvOut);
    }
    case ESC_WNDOBJ_SETUP: return ulWndObjSetup(pso, ppdev, cjIn, pvIn);
    case ESC_DEBUG_WORD: return ulDebugWord(&ppdev->flPM4Debug, cjIn, pvIn, cjOut, pvOut);
    case ESC_CONTROL_CONFIG: return ulControl(ppdev, cjIn, pvIn, cjOut, pvOut);
    case ESC_PRESENCE: return pvOut ? 1 : 0;  // never the buffer's address
    default:
        if (iEsc >= ESC_QS_FIRST && iEsc <= ESC_QS_LAST) return ulQueueServerEscape(ppdev, iEsc, cjIn, pvIn, cjOut, pvOut);
        vDebugPrint(DA_CORE | DL_DECISION, "Escape Not Supported");
        return kEscapeFailed;
    }
}
