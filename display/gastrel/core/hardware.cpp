// Mapping the chip through the miniport, the hardware mode set, the views of the controllers and
// the clear of a surface at mode changes.
#include "gastrel/core/tiling.h"
#include "gastrel/core/modes.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/hardware.h"
#include "sharedcore/miniport.h"

#include <cstring>

// Takes the display between its graphics mode and VGA mode 3 and records what each controller
// shows. bAssertHardwareMode checks the screen surface, then calls bEnableMode or bDisableMode,
// with STAT_MODE_SET remembering which side the display is on. Enabling clears the screen, sets
// the mode through the miniport, which answers with a controller mask in flControllers, and then
// vQueryControllerViews walks that mask. Tiled flip mode is a separate on/off pair that keeps its
// own state in STAT_TILED_FLIP and STAT_GAMMA_SAVED.
#define REG_CURSOR_STATE 0x050
#define REG_DISPLAY_CNTL 0x228
#define REG_CRTC_STATE 0x290

namespace {

// The controllers of the display: the primary always, the secondary when the display has one.
template <typename F>
VOID vForControllers(PDEV* ppdev, F f) {
    f(ppdev->pHw);
    if (bSecondaryPresent(ppdev)) f(ppdev->pHwSecondary);
}

BOOL bSetMode(PDEV* ppdev) {
    CH* pch = ppdev->pdsurfScreen->pch;
    // The depth word further down is 8 times the pixel size, so 5-5-5 and 5-6-5 both ask for 16.
    // This first word tells them apart: 0x200 for 5-6-5, 0 when DIS2_555 is set.
    ULONG aulIn[8] = {ppdev->cjPelSize == 2 && !(ppdev->flDisable2 & DIS2_555) ? 0x200u : 0u,
                      static_cast<ULONG>(ppdev->rclScreen.right),
                      static_cast<ULONG>(ppdev->rclScreen.bottom),
                      8 * ppdev->cjPelSize,
                      ppdev->ulRefreshRate,
                      pch->ulAddress - pch->pHeap->ulBase,
                      pch->lPitchPels,
                      1};
    ULONG ulControllers = 0;
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_MODE, aulIn, sizeof aulIn, &ulControllers, sizeof ulControllers))
        return FALSE;
    ppdev->flControllers = ulControllers;
    // An accepted request that yields no controller still counts as failure, since nothing would
    // show the screen.
    return ulControllers != 0;
}

// Repeated calls are harmless because STAT_MODE_SET ends them early. The flag is set only at the
// very end, so after a failed mode set the next call goes through the whole sequence again.
BOOL bEnableMode(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_MODE_SET) return TRUE;
    ppdev->flStatus &= ~STAT_VIEW_DIFFERS;
    CH* pch = ppdev->pdsurfScreen->pch;
    vForControllers(ppdev, [pch](HWCONTEXT* pHw) {
        vClearSurface(pHw, pch);
        vPM4Synchronize(pHw);
    });
    if (pch->flCH & CH_TILED) {
        // Misalignment is only reported and the mode set goes on. An offset of 0x6000 leaves
        // 0x2000 under the mask and prints the message; 0x8000 leaves 0.
        if ((pch->ulAddress - pch->pHeap->ulBase) & 0x3FFF)
            vDebugPrint(DL_FAIL, "bAssertHardwareMode - display not aligned on 16K boundary!");
        // The value is read once from the primary and written to every controller, whereas the
        // untiled branch modifies each controller's own value. Bits 8 and 9 are cleared, bits 10
        // and 15 set.
        ULONG ul = (ulReadRegister(ppdev->pHw, REG_DISPLAY_CNTL) & ~0x300u) | 0x8400;
        vForControllers(ppdev, [ul](HWCONTEXT* pHw) { vWriteRegister(pHw, REG_DISPLAY_CNTL, ul); });
    } else {
        vForControllers(ppdev, [](HWCONTEXT* pHw) {
            vWriteRegister(pHw, REG_DISPLAY_CNTL, ulReadRegister(pHw, REG_DISPLAY_CNTL) & ~0x8000u);
        });
    }
    if (!bSetMode(ppdev)) return FALSE;
    // Has to follow bSetMode, which stores the flControllers mask that the view query walks.
    vQueryControllerViews(ppdev);
    vForControllers(ppdev, [](HWCONTEXT* pHw) { vResetAndInitializeGUI(pHw); });
    ppdev->flStatus |= STAT_MODE_SET;
    return TRUE;
}

// If the reset request fails, STAT_MODE_SET stays set and a later call tries again.
BOOL bDisableMode(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_MODE_SET)) return TRUE;
    vForControllers(ppdev, [](HWCONTEXT* pHw) { vPM4Synchronize(pHw); });
    ULONG ulControllers = ppdev->flControllers;
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_RESET_DEVICE, &ulControllers, sizeof ulControllers, nullptr, 0)) {
        vDebugPrint(DA_CORE | DL_DECISION, "AssertHardwareMode - failed to reset video");
        return FALSE;
    }
    CH* pch = ppdev->pdsurfScreen->pch;
    vForControllers(ppdev, [pch](HWCONTEXT* pHw) { vClearSurface(pHw, pch); });
    vForControllers(ppdev, [](HWCONTEXT* pHw) {
        vWriteRegister(pHw, REG_DISPLAY_CNTL, ulReadRegister(pHw, REG_DISPLAY_CNTL) & ~0x8000u);
    });
    // From here on the mode counts as off, even if the VGA request below fails; another disable
    // call then returns TRUE at once.
    ppdev->flStatus &= ~STAT_MODE_SET;
    BYTE ajVga[20] = {};
    USHORT usMode = 3;
    // The mode number is a 16-bit value at byte 4 of the 20-byte block; the other bytes stay zero.
    // The same block also receives the answer.
    std::memcpy(ajVga + 4, &usMode, sizeof usMode);
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_VGA_MODE, ajVga, sizeof ajVga, ajVga, sizeof ajVga)) {
        vDebugPrint(DL_DECISION, "AssertHardwareMode - failed to set Mode 3");
        return FALSE;
    }
    return TRUE;
}

// Hands over the addresses of the record's fields rather than their values, so that the shared
// mapping code can update the device record directly.
HARDWAREMAP hardwareOf(PDEV* ppdev) {
    auto ctrl = [](HWCONTEXT* pHw) { return CONTROLLERMAP{&pHw->pjMMIO, &pHw->flHw, &pHw->pjVideoMemory, &pHw->cjVideoMemory}; };
    return {ppdev->hDriver,          {ctrl(ppdev->pHw), ctrl(ppdev->pHwSecondary)}, &ppdev->flDisable, &ppdev->flDisable2,
            &ppdev->ulAgpEngineBase, &ppdev->ulAgpWord2, &ppdev->ulAgpHeapStart, &ppdev->cjAgpHeap, ppdev->PM4AddressSpace};
}

}  // namespace

BOOL bEnableHardware(PDEV* ppdev) { return bMapHardware(hardwareOf(ppdev)); }

VOID vDisableHardware(PDEV* ppdev) { vUnmapHardware(hardwareOf(ppdev)); }

BOOL bAssertHardwareMode(PDEV* ppdev, BOOL bEnable) {
    // Only a debug message: the mode change continues even with PM4 active.
    if (ppdev->pHw->flHw & HW_PM4) vDebugPrint(DL_FAIL, "bAssertHardwareMode - PM4 cannot be active on mode change!");
    // Both directions clear the screen surface through its CH, so neither can run without a valid
    // one.
    if (!ppdev->pdsurfScreen || !bValidCH(ppdev->pdsurfScreen->pch)) return FALSE;
    return bEnable ? bEnableMode(ppdev) : bDisableMode(ppdev);
}

// Rebuilds the view rectangles and the layout flags from flControllers and rclScreen, so both must
// be current. HW_CTRL0 is set unconditionally, HW_CTRL1 only when bit 1 of the mask is set.
VOID vQueryControllerViews(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    ppdev->flStatus &= ~STAT_VIEW_DIFFERS;
    pHw->flHw = (pHw->flHw | HW_CTRL0) & ~HW_CTRL1;
    LONG cx = ppdev->rclScreen.right, cy = ppdev->rclScreen.bottom;
    // The shift ends the loop once no higher bit is left: a mask of 3 handles 0 and 1 and stops at
    // 2. The bound of 32 keeps the shift within the word's width.
    for (ULONG i = 0; i < 32 && (ppdev->flControllers >> i); ++i) {
        if (!(ppdev->flControllers & (1u << i))) continue;
        // arclView, arclPanLock and aulCtrlOffset have two entries each, so higher controllers are
        // reported and passed over.
        if (i >= 2) {
            vDebugPrint(DL_FAIL, "Too many controllers owned!");
            continue;
        }
        ULONG aul[13] = {};
        RECTL rclView, rclPan;
        BOOL bAnswered = bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_MODE_INFO, &i, sizeof i, aul, sizeof aul);
        if (bAnswered) {
            // The view takes words 5 to 8 of the answer and the pan rectangle words 9 to 12, which
            // ends exactly at the 13 words.
            std::memcpy(&rclView, aul + 5, sizeof rclView);
            std::memcpy(&rclPan, aul + 9, sizeof rclPan);
        }
        // Rectangles outside the screen are no answer either.
        if (!bAnswered || !bInScreen(rclView, cx, cy) || !bInScreen(rclPan, cx, cy)) {
            vDebugPrint(DA_CORE | DL_DECISION, "AssertHardwareMode - failed to get mode info");
            rclView = rclPan = {0, 0, cx, cy};
        }
        // Compared before the rotation below, while the view and cx, cy are both unrotated; a
        // quarter turn would swap the sides and make a full-screen view look different.
        if (rclView.bottom - rclView.top != cy || rclView.right - rclView.left != cx) ppdev->flStatus |= STAT_VIEW_DIFFERS;
        if (bRotationOn(ppdev) && ppdev->RotationInfo.pfRotateRect) {
            ppdev->RotationInfo.pfRotateRect(cx, cy, &rclView);
            ppdev->RotationInfo.pfRotateRect(cx, cy, &rclPan);
        }
        ppdev->arclView[i] = rclView;
        ppdev->arclPanLock[i] = rclPan;
        if (i == 1) {
            pHw->flHw |= HW_CTRL1;
            ppdev->aulCtrlOffset[1] = ppdev->pdsurfScreen->pch->ulAddress - ulAddress(pHw->pjVideoMemory);
        }
    }
    ULONG ul290 = ulReadRegister(pHw, REG_CRTC_STATE);
    // Takes the ten bits from bit 11 up. A register value of 0x01001800 gives 3 here, and its bit
    // 24 sets STAT_CRTC_BIT24 below.
    ppdev->ulCrtcField = (ul290 >> 11) & 0x3FF;
    ppdev->flStatus = (ppdev->flStatus & ~STAT_CRTC_BIT24) | ((ul290 & 0x01000000) ? STAT_CRTC_BIT24 : 0);
    if (ulReadRegister(pHw, REG_CURSOR_STATE) & 1) ppdev->flDisable |= DIS_HW_POINTER;
    // Must come after the loop, because any one controller can set STAT_VIEW_DIFFERS.
    if ((ppdev->flStatus & STAT_DMA) && !(ppdev->flStatus & STAT_VIEW_DIFFERS))
        ppdev->flStatus |= STAT_RING_FLIPS;
    else
        ppdev->flStatus &= ~STAT_RING_FLIPS;
    ppdev->flStatus &= ~(STAT_VIEW0_FIRST | STAT_WIDE | STAT_TALL);
    if (cx > 2 * cy) ppdev->flStatus |= STAT_WIDE;
    if (cy > cx) ppdev->flStatus |= STAT_TALL;
    if (ppdev->arclView[0].top < ppdev->arclView[1].top || ppdev->arclView[0].left < ppdev->arclView[1].left)
        ppdev->flStatus |= STAT_VIEW0_FIRST;
    // A 2560x1024 screen is wide (2560 > 2048) and over 2048 pixels across, so the whole
    // DIS_LAYOUT_SET is switched off; 2048x1024 is neither. Nothing here clears these bits again.
    if ((ppdev->flStatus & (STAT_WIDE | STAT_TALL)) && cx > 2048) ppdev->flDisable |= DIS_LAYOUT_SET;
}

VOID vClearSurface(HWCONTEXT* pHw, CH* pch) {
    if (!bValidCH(pch)) {
        vDebugPrint(DL_FAIL, "vClearSurface - pCH is Invalid!");
        return;
    }
    PDEV* ppdev = pHw->ppdev;
    // Height in the upper half, width in the lower: 1024x768 gives 0x03000400. Both the packet and
    // the register path use this word.
    ULONG ulSize = pch->cy << 16 | (pch->cx & 0xFFFF);
    if (pHw->flHw & HW_PM4) {
        // The reservation must match the six words stored below; change both together.
        ULONG* p = pulPM4Reserve(pHw, 6);
        *p++ = 0xC0049A00;
        *p++ = (ppdev->ulDefaultGmc & ~0x20u) | 0x00F00002;
        *p++ = pch->ulPitchOffset;
        *p++ = 0;
        *p++ = 0;
        *p++ = ulSize;
        vPM4Submit(pHw, p);
        return;
    }
    vWriteRegister(pHw, 0x16A0, 0);
    vWriteRegister(pHw, 0x146C, (ppdev->ulDefaultGmc & 0xF00) | 0x720030D2);
    vWriteRegister(pHw, 0x164C, 0x1FFF);
    vWriteRegister(pHw, 0x1644, 0x1FFF);
    vWriteRegister(pHw, 0x142C, pch->ulPitchOffset);
    vWriteRegister(pHw, 0x16C0, 3);
    vWriteRegister(pHw, 0x1438, 0);
    vWriteRegister(pHw, 0x143C, ulSize);
}

BOOL bEnterTiledFlipMode(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_TILED_FLIP) return TRUE;
    // STAT_GAMMA_SAVED keeps a mode already saved from being overwritten by the one set here. It
    // is set only after both requests succeed, so a failure leaves nothing to restore.
    if (!(ppdev->flDisable & DIS_GAMMA_MODE) && !(ppdev->flStatus & STAT_GAMMA_SAVED)) {
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_GAMMA_MODE, nullptr, 0, &ppdev->ulSavedGammaMode,
                              sizeof ppdev->ulSavedGammaMode)) {
            vDebugPrint(DA_CORE | DL_DECISION, "Failed to get GammaMode");
            return FALSE;
        }
        ULONG ulMode = 1;
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_GAMMA_MODE, &ulMode, sizeof ulMode, nullptr, 0)) {
            vDebugPrint(DA_CORE | DL_DECISION, "Failed to set GammaMode");
            return FALSE;
        }
        ppdev->flStatus |= STAT_GAMMA_SAVED;
    }
    ppdev->flStatus |= STAT_TILED_FLIP;
    if ((ppdev->flStatus & STAT_VIEW_DIFFERS) && (ppdev->flDisable2 & DIS2_TILED_FLIP)) ppdev->flStatus |= STAT_TILED_VIEW;
    bEnableTiling(ppdev);
    return TRUE;
}

VOID vLeaveTiledFlipMode(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_TILED_FLIP)) return;
    // Undoes the entry in reverse: tiling first, then the gamma mode.
    vDisableTiling(ppdev);
    if (ppdev->flStatus & STAT_GAMMA_SAVED) {
        if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_GAMMA_MODE, &ppdev->ulSavedGammaMode, sizeof ppdev->ulSavedGammaMode,
                              nullptr, 0))
            vDebugPrint(DA_CORE | DL_DECISION, "Failed to restore GammaMode");
        // Dropped even when the restore failed, so the next entry reads the current gamma mode
        // afresh.
        ppdev->flStatus &= ~STAT_GAMMA_SAVED;
    }
    ppdev->flStatus &= ~(STAT_TILED_FLIP | STAT_TILED_VIEW);
}
