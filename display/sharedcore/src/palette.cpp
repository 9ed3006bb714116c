/*
 * Creates the default palette and sends colours and gamma ramps to the miniport. A PALETTEMAP
 * points at the device's own palette handle and colour table: bInitPaletteOf fills them,
 * bEnablePaletteOf loads the table into the hardware, and vUninitPaletteOf releases both. The
 * table exists for 8bpp alone; other formats describe their colours by masks. DrvSetPalette and
 * DrvIcmSetDeviceGammaRamp serve later changes by building a fresh block and sending it.
 */
#include "sharedcore/palette.h"

#include <cstring>

#include "sharedcore/debug.h"
#include "sharedcore/miniport.h"

namespace {
constexpr ULONG kColorBlockBytes = 1032;  // count, first entry, 256 entries of 4 bytes, a spare word
// Stored as little-endian words over PALETTEENTRY, so the lowest byte is red: 0x000080 is dark
// red, and 0x0000FF in the high table is full red.
const ULONG kStaticLow[10] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                              0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xF0CAA6};
const ULONG kStaticHigh[10] = {0xF0FBFF, 0xA4A0A0, 0x808080, 0x0000FF, 0x00FF00,
                               0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
}  // namespace

// For 8bpp the caller receives the table through ppPal and must free it. For other formats *ppPal
// stays null.
HPALETTE hpalCreateDefault(ULONG iBitmapFormat, FLONG flRed, FLONG flGreen, FLONG flBlue, PALETTEENTRY** ppPal) {
    *ppPal = nullptr;
    if (iBitmapFormat != BMF_8BPP) return EngCreatePalette(PAL_BITFIELDS, 0, nullptr, flRed, flGreen, flBlue);
    auto* pPal = static_cast<PALETTEENTRY*>(DbgEngAllocMem(0x8, FL_ZERO_MEMORY, 256 * sizeof(PALETTEENTRY), ALLOC_TAG));
    if (!pPal) return nullptr;
    std::memcpy(pPal, kStaticLow, sizeof kStaticLow);
    // The ten high colours fill entries 246 to 255. Entries 10 to 245 remain black from the zeroed
    // allocation.
    std::memcpy(pPal + 246, kStaticHigh, sizeof kStaticHigh);
    HPALETTE hpal = EngCreatePalette(PAL_INDEXED, 256, reinterpret_cast<ULONG*>(pPal), 0, 0, 0);
    if (!hpal) {
        DbgEngFree(pPal);
        return nullptr;
    }
    *ppPal = pPal;
    return hpal;
}

// pPal must point at 256 entries. Entry i lands at offset 4 + 4 * i, so the last ends at byte 1028
// and the spare word stays zero.
BOOL bLoadColorRegisters(HANDLE hDriver, const PALETTEENTRY* pPal) {
    // Header (entries, first entry), then the entries with their flags byte cleared.
    BYTE aj[kColorBlockBytes] = {};
    USHORT aus[2] = {256, 0};
    std::memcpy(aj, aus, sizeof aus);
    for (int i = 0; i < 256; ++i) {
        PALETTEENTRY pe = pPal[i];
        pe.peFlags = 0;
        std::memcpy(aj + 4 + 4 * i, &pe, 4);
    }
    return bMiniportRequest(hDriver, IOCTL_VIDEO_SET_COLOR_REGISTERS, aj, sizeof aj, nullptr, 0);
}

BOOL bSetColorRegisters(HANDLE hDriver, PALOBJ* ppalo, ULONG iStart, ULONG cColors) {
    BYTE aj[kColorBlockBytes] = {};
    // The block holds 256 entries; a range beyond them is refused rather than written past it.
    if (iStart >= 256 || cColors > 256 - iStart) return FALSE;
    USHORT aus[2] = {static_cast<USHORT>(cColors), static_cast<USHORT>(iStart)};
    std::memcpy(aj, aus, sizeof aus);
    // The colours start right after the header whatever iStart is; the header's second word tells
    // where they belong.
    auto* pul = reinterpret_cast<ULONG*>(aj + 4);
    if (PALOBJ_cGetColors(ppalo, iStart, cColors, pul) != cColors) return FALSE;
    // Clears the flags byte, the top byte of the little-endian word, as bLoadColorRegisters does
    // with peFlags.
    for (ULONG i = 0; i < cColors; ++i) pul[i] &= 0x00FFFFFF;
    return bMiniportRequest(hDriver, IOCTL_VIDEO_SET_COLOR_REGISTERS, aj, sizeof aj, nullptr, 0);
}

// pus must hold 768 words: 256 red, then 256 green, then 256 blue. The block interleaves them and
// keeps the high byte of each, so 0x80FF becomes 0x80.
BOOL bSetGammaRamp(HANDLE hDriver, const USHORT* pus) {
    BYTE aj[1024];
    for (ULONG i = 0; i < 256; ++i) {
        aj[4 * i] = static_cast<BYTE>(pus[i] >> 8);
        aj[4 * i + 1] = static_cast<BYTE>(pus[256 + i] >> 8);
        aj[4 * i + 2] = static_cast<BYTE>(pus[512 + i] >> 8);
        aj[4 * i + 3] = 0;
    }
    return bMiniportRequest(hDriver, IOCTL_KEL_SET_GAMMA, aj, sizeof aj, nullptr, 0);
}

// A failed creation stores null in both handles, which vUninitPaletteOf accepts.
BOOL bInitPaletteOf(const PALETTEMAP& map, DEVINFO* pdi) {
    HPALETTE hpal = hpalCreateDefault(map.iBitmapFormat, map.flRed, map.flGreen, map.flBlue, map.ppPal);
    *map.phpalDefault = pdi->hpalDefault = hpal;
    return hpal != nullptr;
}

VOID vUninitPaletteOf(const PALETTEMAP& map) {
    // The palette goes before its table, and clearing both pointers afterwards keeps a repeated
    // call from deleting them twice.
    if (*map.phpalDefault) EngDeletePalette(*map.phpalDefault);
    DbgEngFree(*map.ppPal);
    *map.phpalDefault = nullptr;
    *map.ppPal = nullptr;
}

BOOL bEnablePaletteOf(const PALETTEMAP& map) {
    vDebugPrint(DL_ENTRY, "bEnablePalette - ENTRY");
    // Other formats have no table to load and succeed at once; 8bpp needs bInitPaletteOf to have
    // run.
    BOOL b = map.iBitmapFormat != BMF_8BPP || bLoadColorRegisters(map.hDriver, *map.ppPal);
    vDebugPrint(DL_ENTRY, "bEnablePalette - EXIT");
    return b;
}

BOOL APIENTRY DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG, ULONG iStart, ULONG cColors) {
    vDebugPrint(DL_ENTRY, "DrvSetPalette - ENTRY");
    BOOL b = bSetColorRegisters(hDriverOf(dhpdev), ppalo, iStart, cColors);
    vDebugPrint(DL_ENTRY, "DrvSetPalette - EXIT");
    return b;
}

BOOL APIENTRY DrvIcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG iFormat, LPVOID lpRamp) {
    CDX_ASSERT(iFormat == IGRF_RGB_256WORDS, "DrvIcmSetDeviceGammaRamp - iFormat not equal to IGRF_RGB_256WORDS");
    if (!bSetGammaRamp(hDriverOf(dhpdev), static_cast<const USHORT*>(lpRamp))) {
        vDebugPrint(DA_CORE | DL_ENTRY, "DrvIcmSetDeviceGammaRamp - EXIT (error)");
        return FALSE;
    }
    return TRUE;
}
