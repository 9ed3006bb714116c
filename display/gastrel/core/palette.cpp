// The colour lookup: the device palette (indexed with the static colours at 8 bpp, bit fields
// above), its entries and the gamma ramp loaded through the miniport.
#include "gastrel/core/entries.h"
#include "gastrel/core/modes.h"
#include "sharedcore/miniport.h"

#include <cstring>

namespace {
constexpr ULONG kColorBlockBytes = 1032;  // count, first entry, 256 entries of 4 bytes, a spare word
const ULONG kStaticLow[10] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                              0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6};
const ULONG kStaticHigh[10] = {0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00,
                               0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
}  // namespace

BOOL bInitPalette(PDEV* ppdev, DEVINFO* pdi) {
    ppdev->pPal = nullptr;
    HPALETTE hpal;
    if (ppdev->iBitmapFormat == BMF_8BPP) {
        auto* pPal = static_cast<PALETTEENTRY*>(DbgEngAllocMem(0x8, FL_ZERO_MEMORY, 256 * sizeof(PALETTEENTRY), ALLOC_TAG));
        if (!pPal) return FALSE;
        std::memcpy(pPal, kStaticLow, sizeof kStaticLow);
        std::memcpy(pPal + 246, kStaticHigh, sizeof kStaticHigh);
        hpal = EngCreatePalette(PAL_INDEXED, 256, reinterpret_cast<ULONG*>(pPal), 0, 0, 0);
        if (!hpal) {
            DbgEngFree(pPal);
            return FALSE;
        }
        ppdev->pPal = pPal;
    } else {
        hpal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, ppdev->flRed, ppdev->flGreen, ppdev->flBlue);
    }
    ppdev->hpalDefault = pdi->hpalDefault = hpal;
    return hpal != nullptr;
}

VOID vUninitPalette(PDEV* ppdev) {
    if (ppdev->hpalDefault) EngDeletePalette(ppdev->hpalDefault);
    DbgEngFree(ppdev->pPal);
    ppdev->hpalDefault = nullptr;
    ppdev->pPal = nullptr;
}

BOOL bEnablePalette(PDEV* ppdev) {
    vDebugPrint(DL_ENTRY, "bEnablePalette - ENTRY");
    BOOL b = TRUE;
    if (ppdev->iBitmapFormat == BMF_8BPP) {
        // Header (entries, first entry), then the entries with their flags byte cleared.
        BYTE aj[kColorBlockBytes] = {};
        USHORT aus[2] = {256, 0};
        std::memcpy(aj, aus, sizeof aus);
        for (int i = 0; i < 256; ++i) {
            PALETTEENTRY pe = ppdev->pPal[i];
            pe.peFlags = 0;
            std::memcpy(aj + 4 + 4 * i, &pe, 4);
        }
        b = bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_SET_COLOR_REGISTERS, aj, sizeof aj, nullptr, 0);
    }
    vDebugPrint(DL_ENTRY, "bEnablePalette - EXIT");
    return b;
}

BOOL APIENTRY DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG, ULONG iStart, ULONG cColors) {
    vDebugPrint(DL_ENTRY, "DrvSetPalette - ENTRY");
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    BYTE aj[kColorBlockBytes] = {};
    // The block holds 256 entries; a range beyond them is refused rather than written past it.
    BOOL b = iStart < 256 && cColors <= 256 - iStart;
    if (b) {
        USHORT aus[2] = {static_cast<USHORT>(cColors), static_cast<USHORT>(iStart)};
        std::memcpy(aj, aus, sizeof aus);
        auto* pul = reinterpret_cast<ULONG*>(aj + 4);
        b = PALOBJ_cGetColors(ppalo, iStart, cColors, pul) == cColors;
        for (ULONG i = 0; b && i < cColors; ++i) pul[i] &= 0x00FFFFFF;
        b = b && bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_SET_COLOR_REGISTERS, aj, sizeof aj, nullptr, 0);
    }
    vDebugPrint(DL_ENTRY, "DrvSetPalette - EXIT");
    return b;
}

BOOL APIENTRY DrvIcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG, LPVOID lpRamp) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
        const auto* pus = static_cast<const USHORT*>(lpRamp);
    BYTE aj[1024];
    for (ULONG i = 0; i < 256; ++i) {
        aj[4 * i] = static_cast<BYTE>(pus[i] >> 8);
        aj[4 * i + 1] = static_cast<BYTE>(pus[256 + i] >> 8);
        aj[4 * i + 2] = static_cast<BYTE>(pus[512 + i] >> 8);
        aj[4 * i + 3] = 0;
    }
    return bMiniportRequest(ppdev->hDriver, IOCTL_KEL_SET_GAMMA, aj, sizeof aj, nullptr, 0);
}

