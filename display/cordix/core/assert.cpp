// Switching the display away and back, handing a device over to a new record, and synchronising.
#include "cordix/core/entries.h"
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/core/modules.h"
#include "cordix/core/playframes.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"
#include "cordix/ring/qs.h"

#include <initializer_list>

namespace {

// Gives the display up and takes it back, carries state over to a replacement device record, and
// waits for the engine to go idle. DrvAssertMode brings up the hardware mode, PM4 and video memory
// in that order and takes them down in reverse, changing STAT_OWNS_DISPLAY only once they have
// succeeded. Suspending and resuming D3D depends on the same test of flags and device pointer.
BOOL bD3DActive(PDEV* ppdev) {
    return !(ppdev->flCaps & CAPS_NO_D3D) && (ppdev->flStatus & STAT_D3D) && ppdev->pD3DDevice;
}

// A failed resume does not fail the caller. It sets CAPS_NO_D3D, which makes bD3DActive false from
// then on.
VOID vResumeD3D(PDEV* ppdev) {
    if (bD3DActive(ppdev) && !bD3DResume(ppdev->pD3DDevice)) {
        ppdev->flCaps |= CAPS_NO_D3D;
        ppdev->flStatus &= ~STAT_D3D;
    }
}

// The primary comes up first and goes down last, so the secondary is not left enabled alone.
VOID vAssertPM4Both(PDEV* ppdev, BOOL bEnable) {
    if (bEnable) {
        vAssertPM4(ppdev->pHw, TRUE);
        if (bSecondaryPresent(ppdev)) vAssertPM4(ppdev->pHwSecondary, TRUE);
    } else {
        if (bSecondaryPresent(ppdev)) vAssertPM4(ppdev->pHwSecondary, FALSE);
        vAssertPM4(ppdev->pHw, FALSE);
    }
}

BOOL bFailed() {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - failed call");
    TRACE_EXIT("DrvAssertMode");
    return FALSE;
}

}  // namespace

BOOL APIENTRY DrvAssertMode(DHPDEV dhpdev, BOOL bEnable) {
    TRACE_ENTRY("DrvAssertMode");
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!ppdev) return bFailed();
    // Done ahead of the switch-state check, so the pause flag is cleared even when the call then
    // fails.
    ppdev->aulPlayFrames[PF_FLAGS] &= ~PLAYFRAMES_PAUSED;
    ULONG ulSwitchState = 0;  // a failed query counts as "not powered on"
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_SWITCH_STATE, nullptr, 0, &ulSwitchState, sizeof ulSwitchState)) {
        vDebugPrint(DA_CORE, " Failed to obtain the device switch state");
        ulSwitchState = 0;
    }
    if (ulSwitchState == 0) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - A device switch request occurs before chip powers on");
        return bFailed();
    }
    BOOL bPointer = !(ppdev->flCaps & CAPS_NO_HW_POINTER);

    if (!bEnable) {
        vAssertTiling(ppdev, FALSE);
        if (bPointer) vAssertPointer(ppdev, FALSE);
        if (bD3DActive(ppdev)) vD3DSuspend(ppdev->pD3DDevice);
        // If this fails PM4 has not been touched, so only the pointer and tiling are restored
        // below.
        if (bAssertVideoMemory(ppdev, FALSE)) {
            vAssertPM4Both(ppdev, FALSE);
            if (bAssertHardwareMode(ppdev, FALSE)) {
                ppdev->flStatus &= ~STAT_OWNS_DISPLAY;
                TRACE_EXIT("DrvAssertMode");
                return TRUE;
            }
            // The hardware kept its mode, so memory and PM4 are brought back before the pointer
            // and tiling; STAT_OWNS_DISPLAY was not cleared yet.
            bAssertVideoMemory(ppdev, TRUE);
            vAssertPM4Both(ppdev, TRUE);
        }
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - bAssertHardwareMode failed");
        if (bPointer) vAssertPointer(ppdev, TRUE);
        vAssertTiling(ppdev, TRUE);
        return bFailed();
    }

    if (!bAssertHardwareMode(ppdev, TRUE)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - bAssertHardwareMode failed");
        return bFailed();
    }
    vAssertPM4Both(ppdev, TRUE);
    if (!bAssertVideoMemory(ppdev, TRUE)) {
        // Undoes the two completed steps, last one first.
        vAssertPM4Both(ppdev, FALSE);
        bAssertHardwareMode(ppdev, FALSE);
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAssertMode - bAssertHardwareMode failed");
        return bFailed();
    }
    ppdev->flStatus |= STAT_OWNS_DISPLAY;
    if (bPointer) vAssertPointer(ppdev, TRUE);
    vAssertTiling(ppdev, TRUE);
    vResumeD3D(ppdev);
    TRACE_EXIT("DrvAssertMode");
    return TRUE;
}

BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
    TRACE_ENTRY("DrvResetPDEV");
    auto* pOld = reinterpret_cast<PDEV*>(dhpdevOld);
    auto* pNew = reinterpret_cast<PDEV*>(dhpdevNew);
    // Both records are suspended before any state moves; afterwards only the new one is resumed.
    for (PDEV* p : {pOld, pNew})
        if (bD3DActive(p)) vD3DSuspend(p->pD3DDevice);
    vResetQS(pOld, pNew);
    for (int i = 0; i < 14; ++i) pNew->aulPlayFrames[i] = pOld->aulPlayFrames[i];
    vResumeD3D(pNew);
    TRACE_EXIT("DrvResetPDEV");
    return TRUE;
}

VOID APIENTRY DrvSynchronize(DHPDEV dhpdev, RECTL*) {
    TRACE_ENTRY("DrvSynchronize");
    // The rectangle is ignored, so the wait covers the whole engine.
    PM4_IDLE(reinterpret_cast<PDEV*>(dhpdev)->pHw);
    TRACE_EXIT("DrvSynchronize");
}
