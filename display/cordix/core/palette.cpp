// The device palette as enable sets it up: indexed with the static colours at 8 bpp, bit fields above.
#include "cordix/core/miniport.h"
#include "cordix/core/modes.h"

#include <cstring>

namespace {
const ULONG kStaticLow[10] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                              0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6};
const ULONG kStaticHigh[10] = {0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00,
                               0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
}  // namespace

BOOL bInitPaletteDevInfo(PDEV* ppdev, DEVINFO* pdi) {
    ppdev->pPalette = nullptr;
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
        ppdev->pPalette = pPal;
    } else {
        hpal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, ppdev->flRed, ppdev->flGreen, ppdev->flBlue);
    }
    ppdev->hpalDefault = pdi->hpalDefault = hpal;
    return hpal != nullptr;
}

VOID vDisablePalette(PDEV* ppdev) {
    if (ppdev->hpalDefault) EngDeletePalette(ppdev->hpalDefault);
    DbgEngFree(ppdev->pPalette);
    ppdev->hpalDefault = nullptr;
    ppdev->pPalette = nullptr;
}

BOOL bEnablePalette(PDEV* ppdev) {
    vDebugPrint(DL_ENTRY, "bEnablePalette - ENTRY");
    BOOL b = TRUE;
    if (ppdev->iBitmapFormat == BMF_8BPP) {
        // Header (entries, first entry), then the entries with their flags byte cleared.
        BYTE aj[4 + 256 * 4 + 4] = {};
        USHORT aus[2] = {256, 0};
        std::memcpy(aj, aus, sizeof aus);
        for (int i = 0; i < 256; ++i) {
            PALETTEENTRY pe = ppdev->pPalette[i];
            pe.peFlags = 0;
            std::memcpy(aj + 4 + 4 * i, &pe, 4);
        }
        b = bMiniportRequest(ppdev->hDriver, IOCTL_VIDEO_SET_COLOR_REGISTERS, aj, sizeof aj, nullptr, 0);
    }
    vDebugPrint(DL_ENTRY, "bEnablePalette - EXIT");
    return b;
}
