/*
 * Reports one fixed 640x480, 32 bpp device to the engine and does no drawing. enable_driver joins
 * the device entries here with the two DirectDraw entries its caller passes, and the engine
 * reaches both through that table. EnablePDEV and describe_display state the same geometry
 * separately, so a change to one needs the other.
 */
#include "fake_display.h"

namespace fakedisplay {
namespace {

struct PDEV {
    int unused;
} g_pdev;

DHPDEV APIENTRY EnablePDEV(DEVMODEW* pdm, LPWSTR, ULONG, HSURF*, ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo,
                           DEVINFO* pdi, HDEV, LPWSTR, HANDLE) {
    if (cjCaps < sizeof(GDIINFO) || cjDevInfo < sizeof(DEVINFO)) return nullptr;
    auto* gdi = reinterpret_cast<GDIINFO*>(pdevcaps);
    gdi->ulVersion = GDI_DRIVER_VERSION;
    gdi->ulTechnology = DT_RASDISPLAY;
    gdi->ulHorzRes = 640;
    gdi->ulVertRes = 480;
    gdi->cBitsPixel = 32;
    gdi->cPlanes = 1;
    pdi->iDitherFormat = BMF_32BPP;
    pdm->dmPelsWidth = 640;
    pdm->dmPelsHeight = 480;
    // A null return would mean failure, so a static's address serves as the handle.
    return reinterpret_cast<DHPDEV>(&g_pdev);
}

VOID APIENTRY CompletePDEV(DHPDEV, HDEV) {}
VOID APIENTRY DisablePDEV(DHPDEV) {}
VOID APIENTRY DisableDirectDraw(DHPDEV) {}

}  // namespace

void describe_display(DD_HALINFO* info) {
    info->dwSize = sizeof *info;
    info->vmiData.dwDisplayWidth = 640;
    info->vmiData.dwDisplayHeight = 480;
    // 640 pixels of 4 bytes each, with no padding.
    info->vmiData.lDisplayPitch = 2560;
    info->vmiData.ddpfDisplay = {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, {32}, {0xFF0000}, {0xFF00}, {0xFF}, {0}};
    info->vmiData.dwOffscreenAlign = 64;
}

BOOL enable_driver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded, EntryTable& table, PFN get_directdraw_info,
                   PFN enable_directdraw) {
    if (cj < sizeof *pded || iEngineVersion < DDI_DRIVER_VERSION_NT5) return FALSE;
    table = {{
        {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(EnablePDEV)},
        {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(CompletePDEV)},
        {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(DisablePDEV)},
        {INDEX_DrvGetDirectDrawInfo, get_directdraw_info},
        {INDEX_DrvEnableDirectDraw, enable_directdraw},
        {INDEX_DrvDisableDirectDraw, reinterpret_cast<PFN>(DisableDirectDraw)},
    }};
    pded->iDriverVersion = DDI_DRIVER_VERSION_NT5_01;
    pded->c = sizeof table.entries / sizeof table.entries[0];
    // The engine gets a pointer into the caller's table, not a copy, so the table must outlive the
    // enabled driver.
    pded->pdrvfn = table.entries;
    return TRUE;
}

}  // namespace fakedisplay
