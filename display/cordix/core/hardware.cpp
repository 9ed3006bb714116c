// Mapping the chip through the miniport, the hardware mode set and the drawing engine's defaults.
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/ring/pm4.h"
#include "sharedcore/hardware.h"

#include <cstring>

#define REG_CRTC_GEN_CNTL 0x228
#define REG_CURSOR_STATE 0x50
#define REG_VERTICAL_STATE 0x290

namespace {

// Sets or clears bit 15 of register 0x228 on every present controller.
VOID vSetDisplayTiled(PDEV* ppdev, BOOL bTiled) {
    HWCONTEXT* apHw[2] = {ppdev->pHw, bSecondaryPresent(ppdev) ? ppdev->pHwSecondary : nullptr};
    for (HWCONTEXT* pHw : apHw) {
        if (!pHw) continue;
        ULONG ul = ulReadRegister(pHw, REG_CRTC_GEN_CNTL);
        vWriteRegister(pHw, REG_CRTC_GEN_CNTL, bTiled ? ul | 0x8000 : ul & ~0x8000u);
    }
}

HARDWAREMAP hardwareOf(PDEV* ppdev) {
    auto ctrl = [](HWCONTEXT* pHw) {
        return CONTROLLERMAP{&pHw->pjRegisters, &pHw->dPM4Flags, &pHw->pjVideoMemory, &pHw->cjVideoMemory};
    };
    return {ppdev->hDriver,        {ctrl(ppdev->pHw), ctrl(ppdev->pHwSecondary)}, &ppdev->flCaps, &ppdev->flCaps2,
            &ppdev->pjAgpChipBase, &ppdev->ulAgpWord1, &ppdev->pjAgpHeapBase, &ppdev->cjAgpHeap, ppdev->AddressSpace};
}

}  // namespace

BOOL bEnableHardware(PDEV* ppdev) { return bMapHardware(hardwareOf(ppdev)); }

VOID vDisableHardware(PDEV* ppdev) { vUnmapHardware(hardwareOf(ppdev)); }

BOOL bAssertHardwareMode(PDEV* ppdev, BOOL bEnable) {
    HWCONTEXT* pHw = ppdev->pHw;
    HWCONTEXT* pHw2 = bSecondaryPresent(ppdev) ? ppdev->pHwSecondary : nullptr;
    CDX_ASSERT(!(pHw->dPM4Flags & PM4_ACTIVE), "bAssertHardwareMode - PM4 cannot be active on mode change!");
    if (!ppdev->pdsurfScreen) return FALSE;
    CH* pch = ppdev->pdsurfScreen->pch;

    if (bEnable) {
        if (ppdev->flStatus & STAT_MODE_SET) return TRUE;
        ppdev->flStatus &= ~STAT_VIEW_DIFFERS;
        vClearSurface(pHw, pch);
        PM4_IDLE(pHw);
        if (pHw2) {
            vClearSurface(pHw2, pch);
            PM4_IDLE(pHw2);
        }
        if (pch->flags & CH_TILED) {
            CDX_ASSERT((pch->pjLinear & 0xFFF) == (pch->pHeap->pjBase & 0xFFF),
                       "bAssertHardwareMode - display not aligned on 16K boundary!");
            vSetDisplayTiled(ppdev, TRUE);
        } else {
            vSetDisplayTiled(ppdev, FALSE);
        }
        ULONG aulMode[8] = {
            (!(ppdev->flCaps & CAPS_PCI_BOARD) && ppdev->cjPixel == 2) ? 0x200u : 0u,
            static_cast<ULONG>(ppdev->rclScreen.right),
            static_cast<ULONG>(ppdev->rclScreen.bottom),
            8 * ppdev->cjPixel,
            ppdev->ulVRefresh,
            pch->pjLinear - pch->pHeap->pjBase,
            pch->lPitch,
            1,
        };
        ppdev->flControllers = 0;
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_MODE, aulMode, sizeof aulMode, &ppdev->flControllers,
                              sizeof(ULONG)) ||
            ppdev->flControllers == 0)
            return FALSE;
        ULONG ul = ulReadRegister(pHw, REG_CRTC_GEN_CNTL);
        vWriteRegister(pHw, REG_CRTC_GEN_CNTL, (ul & ~0x20000000u) | 0x10000000);
        vGetControllerViews(ppdev);
        vResetAndInitializeGUI(pHw);
        if (pHw2) vResetAndInitializeGUI(pHw2);
        ppdev->flStatus |= STAT_MODE_SET;
        return TRUE;
    }

    if (!(ppdev->flStatus & STAT_MODE_SET)) return TRUE;
    PM4_IDLE(pHw);
    if (pHw2) PM4_IDLE(pHw2);
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_RESET_DEVICE, &ppdev->flControllers, sizeof(ULONG), nullptr, 0)) {
        vDebugPrint(DA_CORE | DL_DECISION, "AssertHardwareMode - failed to reset video");
        return FALSE;
    }
    vClearSurface(pHw, pch);
    if (pHw2) vClearSurface(pHw2, pch);
    vSetDisplayTiled(ppdev, FALSE);
    ppdev->flStatus &= ~STAT_MODE_SET;
    BYTE aj[20] = {};
    aj[4] = 3;  // VGA mode 3 in the 16-bit word at byte 4
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_VGA_MODE, aj, sizeof aj, aj, sizeof aj)) {
        vDebugPrint(DL_DECISION, "AssertHardwareMode - failed to set Mode 3");
        return FALSE;
    }
    return TRUE;
}

VOID vGetControllerViews(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    LONG cx = ppdev->rclScreen.right, cy = ppdev->rclScreen.bottom;
    ppdev->flStatus &= ~STAT_VIEW_DIFFERS;
    pHw->dPM4Flags = (pHw->dPM4Flags | PM4_PIPE0) & ~PM4_PIPE1;
    for (ULONG n = 0; ppdev->flControllers >> n; ++n) {
        if (n >= 2) {
            CDX_ASSERT(n < 2, "Too many controllers owned!");
            break;
        }
        if (!(ppdev->flControllers & (1u << n))) continue;
        ULONG aul[13] = {};
        ULONG ulIn = n;
        const RECTL rclScreen = {0, 0, cx, cy};
        RECTL rclView = rclScreen, rclDesk = rclScreen;
        if (bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_MODE_INFO, &ulIn, sizeof ulIn, aul, sizeof aul)) {
            std::memcpy(&rclView, &aul[5], sizeof rclView);
            std::memcpy(&rclDesk, &aul[9], sizeof rclDesk);
        }
        if (!bInScreen(rclView, cx, cy) || !bInScreen(rclDesk, cx, cy)) {
            vDebugPrint(DA_CORE | DL_DECISION, "AssertHardwareMode - failed to get mode info");
            rclView = rclDesk = rclScreen;
        }
        if (rclView.bottom - rclView.top != cy || rclView.right - rclView.left != cx)
            ppdev->flStatus |= STAT_VIEW_DIFFERS;
        if (!(ppdev->flCaps & CAPS_NO_ROTATION) && ppdev->rotation.pfRotateRect) {
            ppdev->rotation.pfRotateRect(cx, cy, &rclView);
            ppdev->rotation.pfRotateRect(cx, cy, &rclDesk);
        }
        ppdev->rclView[n] = rclView;
        ppdev->rclDesk[n] = rclDesk;
        if (n == 1) {
            pHw->dPM4Flags |= PM4_PIPE1;
            ppdev->ulDisplayOffset[1] =
                ppdev->pdsurfScreen->pch->pjLinear - static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(pHw->pjVideoMemory));
        }
    }
    ULONG ulVertical = ulReadRegister(pHw, REG_VERTICAL_STATE);
    ppdev->ulVerticalFactor = ulVertical & 0xFFF;
    if (ulVertical & 0x02000000)
        ppdev->flStatus |= STAT_VERTICAL_FLAG;
    else
        ppdev->flStatus &= ~STAT_VERTICAL_FLAG;
    if (ulReadRegister(pHw, REG_CURSOR_STATE) & 0x3) ppdev->flCaps |= CAPS_NO_HW_POINTER;
    if ((ppdev->flStatus & STAT_PM4) && !(ppdev->flStatus & STAT_VIEW_DIFFERS))
        ppdev->flStatus |= STAT_RING_FLIPS;
    else
        ppdev->flStatus &= ~STAT_RING_FLIPS;
    ppdev->flStatus &= ~(STAT_VIEW0_FIRST | STAT_SIDE_BY_SIDE | STAT_STACKED);
    if (cx > 2 * cy) ppdev->flStatus |= STAT_SIDE_BY_SIDE;
    if (cy > cx) ppdev->flStatus |= STAT_STACKED;
    if (ppdev->rclView[0].top < ppdev->rclView[1].top ||
        (ppdev->rclView[0].top == ppdev->rclView[1].top && ppdev->rclView[0].left < ppdev->rclView[1].left))
        ppdev->flStatus |= STAT_VIEW0_FIRST;
    if ((ppdev->flStatus & (STAT_SIDE_BY_SIDE | STAT_STACKED)) && cx > 2048) ppdev->flCaps |= 0x8E00;
}

VOID vResetAndInitializeGUI(HWCONTEXT* pHw) {
    if (bAsicT900(pHw->ppdev->ulChipFamily))
        vT900_ResetAndInitializeGUI(pHw);
    else
        CDX_ASSERT(FALSE, "vResetAndInitializeGUI - Asic not supported?");
}

VOID vT900_ResetAndInitializeGUI(HWCONTEXT* pHw) {
    PDEV* ppdev = pHw->ppdev;
    CDX_ASSERT(pHw->dPM4Flags & PM4_REGISTERS, "vT900_ResetAndInitializeGUI - Hardware not initialized yet");
    PM4_IDLE(pHw);
    CDX_ASSERT(bMiniportRequest(ppdev->hDriver, IOCTL_KEL_RESET_GUI, nullptr, 0, nullptr, 0),
               "vResetAndInitializeGUI - Failed to Reset GUI");
    pHw->dPM4Flags &= ~PM4_ACTIVE;
    vWaitForEngineIdle(pHw);

    CH* pch = ppdev->pdsurfScreen ? ppdev->pdsurfScreen->pch : nullptr;
    ULONG ulPitch = pch ? pch->lPitch : 0;
    ULONG ulDefault = ((ulPitch & 0x3FC0) << 16) | ((ppdev->ulReservedOffset + ppdev->AddressSpace[0]) >> 10);
    if (pch && (pch->flags & CH_TILED)) ulDefault |= 0x40000000;

    vWriteRegister(pHw, REG_WRITE_INDEX, ulReadRegister(pHw, REG_READ_INDEX));
    vWriteRegister(pHw, 0x15D0, 0);
    vWriteRegister(pHw, 0x15D4, 0);
    vWriteRegister(pHw, 0x1590, 0);
    vWriteRegister(pHw, 0x16E0, ulDefault);
    if (ppdev->flMiniportCaps2 & MPCAPS2_REG_16F8) vWriteRegister(pHw, 0x16F8, ulDefault);
    vWriteRegister(pHw, 0x16E8, 0x1FFF1FFF);
    ULONG ul = ulReadRegister(pHw, REG_CRTC_GEN_CNTL);
    if (ppdev->flOptions2 & 0x8) {
        vWriteRegister(pHw, REG_CRTC_GEN_CNTL, ul | 0x10000);
        ppdev->flStatus |= STAT_FLIP_NO_VSYNC;
    } else {
        vWriteRegister(pHw, REG_CRTC_GEN_CNTL, ul & ~0x10000u);
        ppdev->flStatus &= ~STAT_FLIP_NO_VSYNC;
    }
    vWriteRegister(pHw, 0x218, static_cast<ULONG>(ppdev->rclScreen.bottom) << 16);
    vWriteRegister(pHw, 0x1724, 3);
    vWriteRegister(pHw, 0x2084, 0x180);
    vWriteRegister(pHw, 0x2140,
                   ((ppdev->flOptions & 0x400) || !(ppdev->flMiniportCaps2 & MPCAPS2_REG_2140)) ? 0x100 : 0);
    vWriteRegister(pHw, 0x3268, ulReadRegister(pHw, 0x3268) | 0x10);
    vWriteRegister(pHw, REG_CONSUMED_HIGH, static_cast<ULONG>(pHw->liLastReadConsumed >> 32));
    vWriteRegister(pHw, REG_CONSUMED_LOW, static_cast<ULONG>(pHw->liLastReadConsumed));
    vWriteRegister(pHw, REG_RETIRED_HIGH, static_cast<ULONG>(pHw->liLastReadRetired >> 32));
    vWriteRegister(pHw, REG_RETIRED_LOW, static_cast<ULONG>(pHw->liLastReadRetired));
}

VOID vClearSurface(HWCONTEXT* pHw, CH* pch) {
    if (!pch || pch->ulSignature != CH_SIGNATURE) {
        CDX_ASSERT(FALSE, "vClearSurface - pCH is Invalid!");
        return;
    }
    PDEV* ppdev = pHw->ppdev;
    if (pHw->dPM4Flags & PM4_ACTIVE) {
        // The paint packet takes the width in the high half, as every other paint does; the
        // register below takes the height there.
        ULONG ulExtent = (pch->cx << 16) | (pch->cy & 0xFFFF);
        ULONG* p = PM4_RESERVE(pHw, 6);
        *p++ = 0xC0049A00;
        *p++ = (ppdev->ulGuiMasterDefault & ~0x20u) | 0xF00002;
        *p++ = pch->ulPitchOffset;
        *p++ = 0;
        *p++ = 0;
        *p++ = ulExtent;
        PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
        return;
    }
    vWriteRegister(pHw, 0x146C, (ppdev->ulGuiMasterDefault & 0xF00) | 0x520030D2);
    vWriteRegister(pHw, 0x16EC, 0);
    vWriteRegister(pHw, 0x16F0, 0x1FFF1FFF);
    vWriteRegister(pHw, 0x142C, pch->ulPitchOffset);
    vWriteRegister(pHw, 0x16C0, 3);
    vWriteRegister(pHw, 0x1438, 0);
    vWriteRegister(pHw, 0x143C, (pch->cy << 16) | (pch->cx & 0xFFFF));
}
