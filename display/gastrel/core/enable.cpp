// DrvEnableDriver, and the device record's life from DrvEnablePDEV to DrvDisablePDEV.
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "gastrel/core/window.h"
#include "gastrel/ring/pm4.h"
#include "gastrel/ring/qs.h"
#include "sharedcore/miniport.h"

#include <cstring>

ULONG gulProcessorFeatures;
ULONG gcjFloatSave;
PVOID gpvFloatSave;
LONG gcSurfaces;

namespace {

constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT5_01;

HWCONTEXT* pAllocHw() {
    return static_cast<HWCONTEXT*>(DbgEngAllocMem(0x100, FL_ZERO_MEMORY, HWCONTEXT_SIZE, ALLOC_TAG));
}

// The steps that fill the record from the miniport; the first to fail ends the enable.
BOOL bQueryDevice(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm) {
    return DetectAccelerator(ppdev->hDriver, ppdev) && bInitDisableFlags(ppdev) && bRetrieveWaterMarks(ppdev) &&
           bValidateAcceleratorMode(ppdev, pgdi, pdi, pdm) &&
           bInitRotationFunctions(ppdev->hDriver, &ppdev->RotationInfo, ppdev->cjPelSize) && bInitPalette(ppdev, pdi);
}

VOID vDeriveFlags(PDEV* ppdev) {
    if (!(ppdev->flStatus & STAT_DMA)) ppdev->flDisable |= DIS_NO_RING_SET;
    if (ppdev->flAsicCaps & ASIC_NO_TILING) ppdev->flDisable |= DIS_TILING;
    if (!(ppdev->flDisable & DIS_AGP)) ppdev->flStatus |= STAT_AGP;
    if (!(ppdev->flMiniportCaps2 & MPCAPS2_NO_OPENGL)) ppdev->flStatus |= STAT_OPENGL;
    if (ppdev->flDisable & DIS_RING) ppdev->flDisable2 |= DIS2_NO_DERIVED;
    if (ppdev->flAsicCaps & ASIC_DFB_LOCAL) {
        ppdev->flDisable2 |= DIS2_AGP_CAPS;
        ppdev->flDisable |= DIS_DFB_AGP;
    }
    if (ppdev->flDisable & DIS_DMA_MAPPING) ppdev->flDisable |= DIS_CHIPSET_CAPS;
}

}  // namespace

#define GASTREL_TABLE_ENTRY(name) {INDEX_##name, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(name))},
const DRVFN gadrvfn[kGastrelEntries] = {GASTREL_ENTRIES(GASTREL_TABLE_ENTRY)};
#undef GASTREL_TABLE_ENTRY

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    TRACE_ENTRY("DrvEnableDriver");
    if (cj >= 4) pded->iDriverVersion = kDriverVersion;
    // An engine older than the driver is refused, however little of the block it gave.
    if (kDriverVersion > iEngineVersion) {
        TRACE_EXIT("DrvEnableDriver");
        return FALSE;
    }
    vSetUpDriverGlobals();
    if (cj >= 12) pded->pdrvfn = const_cast<DRVFN*>(gadrvfn);
    if (cj >= 8) pded->c = kGastrelEntries;
    TRACE_EXIT("DrvEnableDriver");
    return TRUE;
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                              DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
    TRACE_ENTRY("DrvEnablePDEV");
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO) || !DetectAccelerator(hDriver, nullptr)) {
        TRACE_EXIT("DrvEnablePDEV");
        return nullptr;
    }
    auto* ppdev = static_cast<PDEV*>(DbgEngAllocMem(0x100, FL_ZERO_MEMORY, PDEV_SIZE, ALLOC_TAG));
    if (!ppdev) return nullptr;
    ppdev->pHw = ppdev->pHwSecondary = nullptr;
    ppdev->ulSize = PDEV_SIZE;
    ppdev->hDriver = hDriver;
    TorkLocalGetAllPools(ppdev);

    if (!ppdev->pHw) {
        ppdev->pHw = pAllocHw();
        if (!ppdev->pHw) {
            DbgEngFree(ppdev);
            return nullptr;
        }
        ppdev->pHwSecondary = pAllocHw();
        if (!ppdev->pHwSecondary) {
            DbgEngFree(ppdev->pHw);
            DbgEngFree(ppdev);
            return nullptr;
        }
    }
    ppdev->pHw->ppdev = ppdev->pHwSecondary->ppdev = ppdev;
    ppdev->WndHead = {};
    ppdev->WndHead.ppdev = ppdev;
    for (DMAPOOL& pool : ppdev->aDmaPool) pool.ppdev = ppdev;

    if (!bQueryDevice(ppdev, reinterpret_cast<GDIINFO*>(pdevcaps), pdi, pdm)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnablePDEV - failed, calling DrvDisablePDEV");
        DrvDisablePDEV(reinterpret_cast<DHPDEV>(ppdev));
        TRACE_EXIT("DrvEnablePDEV");
        return nullptr;
    }
    ppdev->ulSurfaceAlignMask = ppdev->ulMiniportInfo7 == 128 ? 255 : 127;
    ppdev->ulSurfaceAlignMask2 = 255;
    ppdev->ulEnableCount500 = 500;

    if (!(ppdev->flDisable & DIS_RING)) {
        ppdev->flStatus |= STAT_DMA;
        if (!AllocatePM4Ring(ppdev)) {
            vDebugPrint(DA_CORE | DL_DECISION, "DrvEnablePDEV - PDEV has DMA disabled");
            ppdev->flStatus &= ~STAT_DMA;
        }
    } else {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvEnablePDEV - PDEV has DMA disabled");
    }
    if (ppdev->rclScreen.right == 0) vDebugPrint(DL_FAIL, "DrvEnableSurface - ppdev->rclScreen.right is zero!");
    if (ppdev->rclScreen.bottom == 0) vDebugPrint(DL_FAIL, "DrvEnableSurface - ppdev->rclScreen.bottom is zero!");
    if ((ppdev->rclScreen.right | ppdev->rclScreen.bottom) & ~0x3FFF) ppdev->flStatus &= ~STAT_DMA;
    vDeriveFlags(ppdev);

    EngQueryPerformanceFrequency(&ppdev->liPerfFrequency);
    if (ppdev->liPerfFrequency == 0) vDebugPrint(DA_CORE, "Couldn't get valid EngQueryPerformanceFrequency() value");
    ULONG aulSave[2] = {};
    DWORD cjSave = 0;
    bMiniportRequest(hDriver, IOCTL_KEL_GET_CURSOR_SAVE, nullptr, 0, aulSave, sizeof aulSave, &cjSave);
    // The address is kept whatever the status, but a reply short of it is a fragment, not an area.
    ppdev->pvCursorSave =
        cjSave >= sizeof aulSave[0] ? reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(aulSave[0])) : nullptr;

    vDebugPrint(DA_CORE | DL_DECISION, "allocated ppdev = 0x%8lX", ulAddress(ppdev));
    vDebugPrint(DA_CORE | DL_DECISION, "mode %lix%li, %li bpp", static_cast<long>(ppdev->rclScreen.right),
                static_cast<long>(ppdev->rclScreen.bottom), static_cast<long>(8 * ppdev->cjPelSize));
    TRACE_EXIT("DrvEnablePDEV");
    return reinterpret_cast<DHPDEV>(ppdev);
}

VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<PDEV*>(dhpdev)->hdevEng = hdev; }

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (!ppdev) return;
    vUninitPalette(ppdev);
    vRemoveWndRecords(ppdev);
    vFreeQSClients(ppdev);
    FreePM4Ring(ppdev);
    vDebugPrint(DA_CORE | DL_DECISION, "freed ppdev = 0x%8lX", ulAddress(ppdev));
    DbgEngFree(ppdev->pHw);
    DbgEngFree(ppdev->pHwSecondary);
    DbgEngFree(ppdev);
}
