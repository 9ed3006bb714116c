// Device enable and disable: the device record, its hardware contexts, the miniport's answers and
// the ring buffers.
#include "cordix/core/entries.h"
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"
#include "cordix/core/modules.h"
#include "cordix/ddraw/ddraw.h"
#include "cordix/memory/tiling.h"
#include "cordix/ring/pm4.h"
#include "cordix/ring/qswindow.h"

#include <cstring>

namespace {
HWCONTEXT* pHwAlloc() {
    return static_cast<HWCONTEXT*>(DbgEngAllocMem(0x100, FL_ZERO_MEMORY, sizeof(HWCONTEXT), ALLOC_TAG));
}
}  // namespace

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                              DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
    TRACE_ENTRY("DrvEnablePDEV");
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO) || !DetectAccelerator(hDriver, nullptr)) {
        TRACE_EXIT("DrvEnablePDEV");
        return nullptr;
    }
    auto* ppdev = static_cast<PDEV*>(DbgEngAllocMem(0x100, FL_ZERO_MEMORY, PDEV_SIZE, ALLOC_TAG));
    if (!ppdev) {
        TRACE_EXIT("DrvEnablePDEV");
        return nullptr;
    }
    ppdev->ulSize = PDEV_SIZE;
    ppdev->hDriver = hDriver;
    TorkLocalGetAllPools(ppdev);
    ppdev->pHw = pHwAlloc();
    ppdev->pHwSecondary = ppdev->pHw ? pHwAlloc() : nullptr;
    if (!ppdev->pHwSecondary) {
        // A record without both contexts is never handed to the disable routine.
        DbgEngFree(ppdev->pHw);
        vFreeMemHeapPools(ppdev);
        DbgEngFree(ppdev);
        TRACE_EXIT("DrvEnablePDEV");
        return nullptr;
    }
    ppdev->pHw->ppdev = ppdev->pHwSecondary->ppdev = ppdev;
    ppdev->pWindowList = ppdev->aulWindowHead;
    ppdev->aulWindowHead[4] = 0;
    for (DMAPOOL& pool : ppdev->aPools) pool.ppdev = ppdev;

    auto* pgdi = reinterpret_cast<GDIINFO*>(pdevcaps);
    if (!DetectAccelerator(hDriver, ppdev) || !bGetDisableFlags(ppdev) || !bRetrieveWaterMarks(ppdev) ||
        !bValidateAcceleratorMode(ppdev, pgdi, pdi, pdm) ||
        !bInitRotationFunctions(hDriver, &ppdev->rotation, ppdev->cjPixel) || !bInitPaletteDevInfo(ppdev, pdi)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnablePDEV - failed, calling DrvDisablePDEV");
        DrvDisablePDEV(reinterpret_cast<DHPDEV>(ppdev));
        TRACE_EXIT("DrvEnablePDEV");
        return nullptr;
    }
    ppdev->ulPitchAlignMask = ppdev->ulVersionWord7 == 0x80 ? 255 : 127;
    ppdev->ulOffsetAlignMask = 0xFFF;
    ppdev->ulWaitLimit = 500;

    if (!(ppdev->flCaps & CAPS_NO_RING)) {
        ppdev->flStatus |= STAT_PM4;
        if (!AllocatePM4Ring(ppdev)) {
            vDebugPrint(DA_CORE | DL_DECISION, "DrvEnablePDEV - PDEV has DMA disabled");
            ppdev->flStatus &= ~STAT_PM4;
        }
    } else {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnablePDEV - PDEV has DMA disabled");
        ppdev->flStatus &= ~STAT_PM4;
    }
    CDX_ASSERT(ppdev->rclScreen.right != 0, "DrvEnablePDEV - screen width is zero");
    CDX_ASSERT(ppdev->rclScreen.bottom != 0, "DrvEnablePDEV - screen height is zero");
    if ((ppdev->rclScreen.right | ppdev->rclScreen.bottom) & 0xFFFFC000) ppdev->flStatus &= ~STAT_PM4;

    if (!(ppdev->flStatus & STAT_PM4)) ppdev->flCaps |= CAPS_RING_OFF_SET;
    if (ppdev->flMiniportCaps & MPCAPS_NO_TILING) ppdev->flCaps |= CAPS_NO_TILING;
    if (!(ppdev->flCaps & CAPS_NO_AGP_HEAP)) ppdev->flStatus |= STAT_AGP_HEAP;
    if (!(ppdev->flOptions2 & 0x1000)) ppdev->flStatus |= STAT_OPENGL;
    if (ppdev->flCaps & CAPS_NO_RING) ppdev->flCaps2 |= CAPS2_NO_DERIVED;
    if (ppdev->flMiniportCaps & MPCAPS_AGP_CPU_DEST) {
        ppdev->flCaps2 |= CAPS2_AGP_CPU_DEST;
        ppdev->flCaps |= CAPS_DFB_LOCAL;
    }
    vInitTimers(ppdev);
    ULONG aulCursor[2] = {};
    DWORD cjCursor = 0;
    bMiniportRequest(hDriver, IOCTL_KEL_GET_CURSOR_SAVE, nullptr, 4, aulCursor, sizeof aulCursor, &cjCursor);
    // The address is kept whatever the status, but a reply short of it is a fragment, not an area.
    ppdev->pvCursorSave =
        cjCursor >= sizeof aulCursor[0] ? reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(aulCursor[0])) : nullptr;

    vDebugPrint(DA_CORE, "allocated ppdev = 0x%8lX", static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(ppdev)));
    vDebugPrint(DA_CORE | DL_DECISION, "mode %lix%li, %li bpp", ppdev->rclScreen.right, ppdev->rclScreen.bottom,
                static_cast<LONG>(8 * ppdev->cjPixel));
    TRACE_EXIT("DrvEnablePDEV");
    return reinterpret_cast<DHPDEV>(ppdev);
}

VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
    TRACE_ENTRY("DrvCompletePDEV");
    reinterpret_cast<PDEV*>(dhpdev)->hdevEng = hdev;
    TRACE_EXIT("DrvCompletePDEV");
}

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
    TRACE_ENTRY("DrvDisablePDEV");
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (ppdev) {
        vDisablePalette(ppdev);
        vDdFreeDevice(ppdev);
        vFreeQSClients(ppdev);
        vDestroyQSWindows(ppdev);
        FreePM4Ring(ppdev);  // also a ring left allocated when a huge screen turned PM4 off
        vDebugPrint(DA_CORE | DL_DECISION, "freed ppdev = 0x%8lX", static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(ppdev)));
        vD3DDestroyDevice(ppdev->pD3DDevice);
        vFreeMemHeapPools(ppdev);
        DbgEngFree(ppdev->pHw);
        DbgEngFree(ppdev->pHwSecondary);
        DbgEngFree(ppdev);
    }
    TRACE_EXIT("DrvDisablePDEV");
}
