// DrvEnableDriver and the device record's life: DrvEnablePDEV, DrvCompletePDEV, DrvDisablePDEV.
#include <cstring>

#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

// Hands GDI the driver's function table and builds and releases the PDEV. DrvEnablePDEV works in
// stages: memory, the miniport's shared block, the configuration block, colour defaults, then
// mode, palette and memory layout. Later stages rely on earlier ones, since ulConfig reads from
// ajConfig and the device tests use words copied from it. A failed stage frees the record and
// returns null; DrvDisablePDEV releases a finished one.
#define FENWYR_TABLE_ENTRY(name) {INDEX_##name, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(name))},
const DRVFN gadrvfn[FENWYR_DDI_ENTRIES] = {FENWYR_ENTRIES(FENWYR_TABLE_ENTRY)};
#undef FENWYR_TABLE_ENTRY

namespace {
// Serves both as the lowest engine version accepted and as the version reported back.
constexpr ULONG kDriverVersion = 0x30000;

// Private requests of the device record.
constexpr ULONG IOCTL_SHARED_BLOCK = 0x23207C;
constexpr ULONG IOCTL_COLOR_DEFAULTS = 0x2327EC;

// Receives the miniport's reply directly, so the order and size of the fields must match it.
struct COLORDEFAULTS {
    LONG lBrightness, lContrast, lHue, lSaturation;
};
static_assert(sizeof(COLORDEFAULTS) == 16);


VOID vCopyConfigWords(PDEV* ppdev) {
    ppdev->ulDeviceId = ulConfig(ppdev, CFG_DEVICE_ID);
    ppdev->ulFamilyId = ulConfig(ppdev, CFG_FAMILY_ID);
    ppdev->ulRevisionCode = ulConfig(ppdev, CFG_REVISION);
    ppdev->aulConfigCB0[0] = ulConfig(ppdev, 0xCB0);
    ppdev->aulConfigCB0[1] = ulConfig(ppdev, 0xCB4);
    for (ULONG i = 0; i < 4; ++i) ppdev->aulConfigCB8[i] = ulConfig(ppdev, 0xCB8 + 4 * i);
    ppdev->ulPlatformCode = ulConfig(ppdev, CFG_PLATFORM);
    for (ULONG i = 0; i < 3; ++i) ppdev->aulConfigCD4[i] = ulConfig(ppdev, 0xCD4 + 4 * i);
    ppdev->ulPlatformFlag = ulConfig(ppdev, CFG_PLATFORM_FLAG);
    for (ULONG i = 0; i < 4; ++i) ppdev->aulDisplayDevice[i] = ulConfig(ppdev, CFG_DISPLAY_DEVICES + 4 * i);
    ppdev->ulSubsystemVendor = ulConfig(ppdev, CFG_SUBSYSTEM) & 0xFFFF;
    std::memcpy(&ppdev->pan, ppdev->ajConfig + CFG_PANNING, sizeof ppdev->pan);
}
}  // namespace

// The offset is not checked: four bytes from it must lie inside ajConfig, and the block must have
// been read before.
ULONG ulConfig(const PDEV* ppdev, ULONG offset) {
    ULONG ul;
    std::memcpy(&ul, ppdev->ajConfig + offset, 4);
    return ul;
}

BOOL bTopBlockReserved(const PDEV* ppdev) { return (ulConfig(ppdev, CFG_FLAGS) & 0xC) != 0; }
// Exactly 8 MB does not count as large.
BOOL bLargeMemory(const PDEV* ppdev) { return ppdev->cjVideoMemory > (8u << 20); }
BOOL bFamily7F07or7F09(const PDEV* ppdev) {
    return ppdev->ulFamilyId == DEVICE_7F07 || ppdev->ulDeviceId == DEVICE_7F09;
}

BOOL bMiniportRequest(HANDLE hDriver, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut) {
    DWORD cjReturned = 0;
    if (EngDeviceIoControl(hDriver, code, pvIn, cjIn, pvOut, cjOut, &cjReturned) != NO_ERROR) return FALSE;
    // A short answer would leave part of the block unwritten: the request failed.
    return cjReturned >= cjOut;
}

BOOL bMiniportRequest(PDEV* ppdev, ULONG code, PVOID pvIn, ULONG cjIn, PVOID pvOut, ULONG cjOut) {
    return bMiniportRequest(ppdev->hDriver, code, pvIn, cjIn, pvOut, cjOut);
}

BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
    // Each field is filled only if cj covers it, with three 4-byte fields making 12; the table and
    // count are filled even when the version is then refused.
    if (cj >= 12) pded->pdrvfn = const_cast<DRVFN*>(gadrvfn);
    if (cj >= 8) pded->c = FENWYR_DDI_ENTRIES;
    if (cj < 4 || iEngineVersion < kDriverVersion) return FALSE;
    pded->iDriverVersion = kDriverVersion;
    return TRUE;
}

VOID vFreePdev(PDEV* ppdev) {
    // The pointer is taken out first because the memset wipes it. The PDEV may start a few bytes
    // into the allocation, so its own address cannot be passed to EngFreeMem.
    PVOID pv = ppdev->pvAllocation;
    std::memset(ppdev, 0, sizeof(PDEV));
    EngFreeMem(pv);
}

DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                              DEVINFO* pdi, HDEV, LPWSTR, HANDLE hDriver) {
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO)) return nullptr;
    PVOID pv = EngAllocMem(FL_ZERO_MEMORY, sizeof(PDEV) + 8, ALLOC_TAG);
    if (!pv) return nullptr;
    // Rounds up to a multiple of 8 within the 8 spare bytes: 0x1004 becomes 0x1008.
    auto* ppdev = reinterpret_cast<PDEV*>((ulAddr(pv) + 7) & ~7u);
    // Set at once, since every failure path below frees through vFreePdev, which needs it.
    ppdev->pvAllocation = pv;
    ppdev->hDriver = hDriver;

    ULONG ulShared = 0;
    // A zero address counts as failure too, because the value becomes the pShared pointer.
    if (!bMiniportRequest(ppdev, IOCTL_SHARED_BLOCK, nullptr, 0, &ulShared, 4) || !ulShared) {
        vFreePdev(ppdev);
        return nullptr;
    }
    ppdev->pShared = reinterpret_cast<SHAREDBLOCK*>(static_cast<ULONG_PTR>(ulShared));
    ppdev->pCmdBuffer = &ppdev->cmdBuffer;
    vClearCmdBufferRequests(ppdev, 0xFFFFFFFF);

    if (!bMiniportRequest(ppdev, IOCTL_CONFIG, nullptr, 0, ppdev->ajConfig, CONFIG_BYTES)) {
        vFreePdev(ppdev);
        return nullptr;
    }
    vCopyConfigWords(ppdev);
    ppdev->bContinue = 1;

    COLORDEFAULTS cd{};
    if (!bMiniportRequest(ppdev, IOCTL_COLOR_DEFAULTS, nullptr, 0, &cd, sizeof cd)) {
        vFreePdev(ppdev);
        return nullptr;
    }
    ppdev->ulColorAdjust = ulColorAdjustWord(cd.lBrightness, cd.lContrast, cd.lHue, cd.lSaturation);

    ppdev->cPointerAlign = ppdev->ulDeviceId == DEVICE_7F09 ? 16 : 8;
    ppdev->ulHRatio = ppdev->ulVRatio = 0x10001;
    ppdev->cBurst = 8;
    if (ppdev->ulDeviceId == DEVICE_7F09) {
        ppdev->cBurst = 16;
        if (ppdev->ulRevisionCode == 0x10A) ppdev->bContinue = 0;
    }

    // The stages run in this order and stop at the first failure. vDestroyPalette therefore also
    // runs when bSelectMode failed and no palette was made.
    if (bSelectMode(ppdev, reinterpret_cast<GDIINFO*>(pdevcaps), pdi, pdm) && bInitPalette(ppdev, pdi) &&
        bInitMemoryLayout(ppdev))
        return reinterpret_cast<DHPDEV>(ppdev);
    vDestroyPalette(ppdev);
    vFreePdev(ppdev);
    return nullptr;
}

// The engine's handle is kept from this call; DrvEnablePDEV ignores its own HDEV argument.
VOID APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<PDEV*>(dhpdev)->hdevEng = hdev; }

VOID APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // The palette goes first, because vFreePdev clears the record that vDestroyPalette works from.
    vDestroyPalette(ppdev);
    vFreePdev(ppdev);
}

// Accepts the switch without carrying anything over from the old PDEV to the new one.
BOOL APIENTRY DrvResetPDEV(DHPDEV, DHPDEV) { return TRUE; }
