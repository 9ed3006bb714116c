// Mapping the chip through the miniport, the hardware mode set, the views of the controllers and
// the clear of a surface at mode changes.
#include "gastrel/core/modes.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/miniport.h"

#include <cstring>

#define REG_CURSOR_STATE 0x050
#define REG_DISPLAY_CNTL 0x228
#define REG_CRTC_STATE 0x290

namespace {

BOOL bMapRegisters(PDEV* ppdev, HWCONTEXT* pHw, DWORD code) {
    VIDEO_PUBLIC_ACCESS_RANGES ar[4] = {};  // a 48-byte reply; the second entry holds the registers
    if (!bMiniportRequest(ppdev->hDriver, code, nullptr, 0, ar, sizeof ar) || !ar[1].VirtualAddress) return FALSE;
    pHw->pjMMIO = static_cast<BYTE*>(ar[1].VirtualAddress);
    pHw->flHw |= HW_MAPPED;
    return TRUE;
}

BOOL bMapVideoMemory(PDEV* ppdev, HWCONTEXT* pHw, DWORD code) {
    ULONG ulZero = 0;
    VIDEO_MEMORY_INFORMATION vmi = {};
    if (!bMiniportRequest(ppdev->hDriver, code, &ulZero, sizeof ulZero, &vmi, sizeof vmi)) return FALSE;
    pHw->pjVideoMemory = static_cast<BYTE*>(vmi.VideoRamBase);
    pHw->cjVideoMemory = vmi.VideoRamLength;
    return TRUE;
}

VOID vUnmapController(PDEV* ppdev, HWCONTEXT* pHw) {
    if (pHw->pjVideoMemory) {
        PVOID pv = pHw->pjVideoMemory;
        bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &pv, sizeof pv, nullptr, 0);
        pHw->pjVideoMemory = nullptr;
    }
    if (pHw->pjMMIO) {
        ULONG aul[2] = {0, ulAddress(pHw->pjMMIO)};
        bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_FREE_PUBLIC_ACCESS_RANGES, aul, sizeof aul, nullptr, 0);
        pHw->pjMMIO = nullptr;
    }
    pHw->flHw &= ~HW_MAPPED;
}

// The controllers of the display: the primary always, the secondary when the display has one.
template <typename F>
VOID vForControllers(PDEV* ppdev, F f) {
    f(ppdev->pHw);
    if (bSecondaryPresent(ppdev)) f(ppdev->pHwSecondary);
}

BOOL bSetMode(PDEV* ppdev) {
    CH* pch = ppdev->pdsurfScreen->pch;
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
    return ulControllers != 0;
}

BOOL bEnableMode(PDEV* ppdev) {
    if (ppdev->flStatus & STAT_MODE_SET) return TRUE;
    ppdev->flStatus &= ~STAT_VIEW_DIFFERS;
    CH* pch = ppdev->pdsurfScreen->pch;
    vForControllers(ppdev, [pch](HWCONTEXT* pHw) {
        vClearSurface(pHw, pch);
        vPM4Synchronize(pHw);
    });
    if (pch->flCH & CH_TILED) {
        if ((pch->ulAddress - pch->pHeap->ulBase) & 0x3FFF)
            vDebugPrint(DL_FAIL, "bAssertHardwareMode - display not aligned on 16K boundary!");
        ULONG ul = (ulReadRegister(ppdev->pHw, REG_DISPLAY_CNTL) & ~0x300u) | 0x8400;
        vForControllers(ppdev, [ul](HWCONTEXT* pHw) { vWriteRegister(pHw, REG_DISPLAY_CNTL, ul); });
    } else {
        vForControllers(ppdev, [](HWCONTEXT* pHw) {
            vWriteRegister(pHw, REG_DISPLAY_CNTL, ulReadRegister(pHw, REG_DISPLAY_CNTL) & ~0x8000u);
        });
    }
    if (!bSetMode(ppdev)) return FALSE;
    vQueryControllerViews(ppdev);
    vForControllers(ppdev, [](HWCONTEXT* pHw) { vResetAndInitializeGUI(pHw); });
    ppdev->flStatus |= STAT_MODE_SET;
    return TRUE;
}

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
    ppdev->flStatus &= ~STAT_MODE_SET;
    BYTE ajVga[20] = {};
    USHORT usMode = 3;
    std::memcpy(ajVga + 4, &usMode, sizeof usMode);
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_VGA_MODE, ajVga, sizeof ajVga, ajVga, sizeof ajVga)) {
        vDebugPrint(DL_DECISION, "AssertHardwareMode - failed to set Mode 3");
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL bEnableHardware(PDEV* ppdev) {
    if (!bMapRegisters(ppdev, ppdev->pHw, IOCTL_VIDEO_QUERY_PUBLIC_ACCESS_RANGES)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bEnableHardware - unable to query public acces ranges");
        return FALSE;
    }
    if (bSecondaryPresent(ppdev) && !bMapRegisters(ppdev, ppdev->pHwSecondary, IOCTL_KEL_QUERY_ACCESS_RANGES_2)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bEnableHardware - unable to query secondary public acces ranges");
        ppdev->flDisable2 |= DIS2_NO_SECONDARY;
    }
    if (!bMapVideoMemory(ppdev, ppdev->pHw, IOCTL_KEL_MAP_VIDEO_MEMORY)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bEnableHardware - failed to map video memory");
        return FALSE;
    }
    if (bSecondaryPresent(ppdev) && !bMapVideoMemory(ppdev, ppdev->pHwSecondary, IOCTL_KEL_MAP_VIDEO_MEMORY_2)) {
        vDebugPrint(DA_CORE | DL_DECISION, "bEnableHardware - failed to map secondary video memory");
        ppdev->flDisable2 |= DIS2_NO_SECONDARY;
    }
    ULONG agp[6] = {};
    if (bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_AGP_INFO, nullptr, 0, agp, sizeof agp)) {
        ppdev->ulAgpEngineBase = agp[0];
        ppdev->ulAgpWord2 = agp[1];
        ppdev->ulAgpHeapStart = agp[0] + agp[3];
        ppdev->cjAgpHeap = agp[4];
    } else {
        ppdev->flDisable |= 0xF00000;
    }
    vDefinePM4AddressSpace(ppdev);
    return TRUE;
}

VOID vDisableHardware(PDEV* ppdev) {
    vUnmapController(ppdev, ppdev->pHw);
    vUnmapController(ppdev, ppdev->pHwSecondary);
}

VOID vDefinePM4AddressSpace(PDEV* ppdev) {
    if (!bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_ADDRESS_SPACE, nullptr, 0, ppdev->PM4AddressSpace,
                          sizeof ppdev->PM4AddressSpace)) {
        vDebugPrint(DA_CORE | DL_DECISION, "vDefinePM4AddressSpace - failed to obtain internal address space.");
        std::memset(ppdev->PM4AddressSpace, 0, sizeof ppdev->PM4AddressSpace);
    }
}

BOOL bAssertHardwareMode(PDEV* ppdev, BOOL bEnable) {
    if (ppdev->pHw->flHw & HW_PM4) vDebugPrint(DL_FAIL, "bAssertHardwareMode - PM4 cannot be active on mode change!");
    if (!ppdev->pdsurfScreen || !bValidCH(ppdev->pdsurfScreen->pch)) return FALSE;
    return bEnable ? bEnableMode(ppdev) : bDisableMode(ppdev);
}

VOID vQueryControllerViews(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    ppdev->flStatus &= ~STAT_VIEW_DIFFERS;
    pHw->flHw = (pHw->flHw | HW_CTRL0) & ~HW_CTRL1;
    LONG cx = ppdev->rclScreen.right, cy = ppdev->rclScreen.bottom;
    for (ULONG i = 0; i < 32 && (ppdev->flControllers >> i); ++i) {
        if (!(ppdev->flControllers & (1u << i))) continue;
        if (i >= 2) {
            vDebugPrint(DL_FAIL, "Too many controllers owned!");
            continue;
        }
        ULONG aul[13] = {};
        RECTL rclView, rclPan;
        if (bMiniportRequest(ppdev->hDriver, IOCTL_KEL_GET_MODE_INFO, &i, sizeof i, aul, sizeof aul)) {
            std::memcpy(&rclView, aul + 5, sizeof rclView);
            std::memcpy(&rclPan, aul + 9, sizeof rclPan);
        } else {
            vDebugPrint(DA_CORE | DL_DECISION, "AssertHardwareMode - failed to get mode info");
            rclView = rclPan = {0, 0, cx, cy};
        }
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
    ppdev->ulCrtcField = (ul290 >> 11) & 0x3FF;
    ppdev->flStatus = (ppdev->flStatus & ~STAT_CRTC_BIT24) | ((ul290 & 0x01000000) ? STAT_CRTC_BIT24 : 0);
    if (ulReadRegister(pHw, REG_CURSOR_STATE) & 1) ppdev->flDisable |= DIS_HW_POINTER;
    if ((ppdev->flStatus & STAT_DMA) && !(ppdev->flStatus & STAT_VIEW_DIFFERS))
        ppdev->flStatus |= STAT_RING_FLIPS;
    else
        ppdev->flStatus &= ~STAT_RING_FLIPS;
    ppdev->flStatus &= ~(STAT_VIEW0_FIRST | STAT_WIDE | STAT_TALL);
    if (cx > 2 * cy) ppdev->flStatus |= STAT_WIDE;
    if (cy > cx) ppdev->flStatus |= STAT_TALL;
    if (ppdev->arclView[0].top < ppdev->arclView[1].top || ppdev->arclView[0].left < ppdev->arclView[1].left)
        ppdev->flStatus |= STAT_VIEW0_FIRST;
    if ((ppdev->flStatus & (STAT_WIDE | STAT_TALL)) && cx > 2048) ppdev->flDisable |= DIS_LAYOUT_SET;
}

VOID vClearSurface(HWCONTEXT* pHw, CH* pch) {
    if (!bValidCH(pch)) {
        vDebugPrint(DL_FAIL, "vClearSurface - pCH is Invalid!");
        return;
    }
    PDEV* ppdev = pHw->ppdev;
    ULONG ulSize = pch->cy << 16 | (pch->cx & 0xFFFF);
    if (pHw->flHw & HW_PM4) {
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
