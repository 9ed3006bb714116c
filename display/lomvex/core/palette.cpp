// The default palette, the colour registers at 8 bits per pixel and the gamma ramp at 16 and 32.
#include <cstring>

#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"

namespace {
// Always the whole block: the VIDEO_CLUT header with its one entry, then 256 entries more (1,032 bytes).
constexpr ULONG kClutBytes = sizeof(VIDEO_CLUT) + 256 * 4;

// Red, green, blue. The first ten land in palette entries 0 to 9, the last ten in 246 to 255.
const BYTE kBasic[20][3] = {
    {0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},     {128, 0, 128},   {0, 128, 128},
    {192, 192, 192}, {192, 220, 192}, {166, 202, 240}, {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},
    {0, 255, 0},     {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

struct CLUTBLOCK {
    USHORT NumEntries;
    USHORT FirstEntry;
    VIDEO_CLUTDATA aEntry[257];
};
static_assert(sizeof(CLUTBLOCK) == kClutBytes);

// Returns a zeroed block that the caller frees, or null. Entries beyond those the caller fills go
// to the miniport as zeros.
CLUTBLOCK* pClut(USHORT count, USHORT first) {
    auto* p = static_cast<CLUTBLOCK*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(CLUTBLOCK), ALLOC_TAG));
    if (p) p->NumEntries = count, p->FirstEntry = first;
    return p;
}
}  // namespace

BOOL bInitDefaultPalette(PDEV* ppdev, DEVINFO* pdi) {
    auto* pPal = static_cast<PALETTEENTRY*>(EngAllocMem(0, 256 * sizeof(PALETTEENTRY), ALLOC_TAG));
    if (!pPal) return FALSE;
    // The index splits into 3 bits of red, 3 of green and 2 of blue: 181 (10 110 101 in binary)
    // gives red 5 * 32 = 160, green 6 * 32 = 192, blue 2 * 64 = 128.
    for (ULONG i = 0; i < 256; ++i)
        pPal[i] = {static_cast<BYTE>((i & 7) * 32), static_cast<BYTE>(((i >> 3) & 7) * 32),
                   static_cast<BYTE>((i >> 6) * 64), 0};
    for (ULONG i = 0; i < 20; ++i) {
        // i = 10 maps to 246 and i = 19 to 255.
        PALETTEENTRY& e = pPal[i < 10 ? i : 236 + i];
        e = {kBasic[i][0], kBasic[i][1], kBasic[i][2], 0};
    }
    HPALETTE hpal;
    if (ppdev->cBitsPerPel == 8) {
        hpal = EngCreatePalette(PAL_INDEXED, 256, reinterpret_cast<ULONG*>(pPal), 0, 0, 0);
        if (!hpal) {
            EngFreeMem(pPal);
            return FALSE;
        }
    } else {
        // Deeper modes describe colours by masks, yet pPal is still kept, because
        // bCopyColorPointer looks up 8-bit shapes in it.
        hpal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, ppdev->flRed, ppdev->flGreen, ppdev->flBlue);
    }
    // Stored before the handle is checked, so if the bitfields palette fails the table stays with
    // the PDEV for vDisablePalette to free. The indexed failure above frees it on the spot
    // instead.
    ppdev->pPal = pPal;
    if (!hpal) return FALSE;
    pdi->hpalDefault = ppdev->hpalDefault = hpal;
    return TRUE;
}

// Clearing both fields makes a second call harmless.
VOID vDisablePalette(PDEV* ppdev) {
    if (ppdev->hpalDefault) EngDeletePalette(ppdev->hpalDefault);
    ppdev->hpalDefault = nullptr;
    if (ppdev->pPal) EngFreeMem(ppdev->pPal);
    ppdev->pPal = nullptr;
}

// Needs pPal from bInitDefaultPalette at 8 bits per pixel; at other depths it succeeds without
// touching the hardware.
BOOL bEnablePalette(PDEV* ppdev) {
    if (ppdev->cBitsPerPel == 8) {
        CLUTBLOCK* p = pClut(256, 0);
        if (!p) return FALSE;
        for (ULONG i = 0; i < 256; ++i)
            p->aEntry[i] = {ppdev->pPal[i].peRed, ppdev->pPal[i].peGreen, ppdev->pPal[i].peBlue, 0};
        BOOL b = bIoctl(ppdev, IOCTL_VIDEO_SET_COLOR_REGISTERS, p, kClutBytes, nullptr, 0);
        EngFreeMem(p);
        if (!b) {
            vDebugPrint(0, "Failed bEnablePalette");
            return FALSE;
        }
    }
    vDebugPrint(5, "Passed bEnablePalette");
    return TRUE;
}

BOOL APIENTRY DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG, ULONG iStart, ULONG cColors) {
    PDEV* ppdev = ppdevOf(dhpdev);
    // The block holds 256 entries.
    if (cColors > 256 || iStart > 256 - cColors) return FALSE;
    CLUTBLOCK* p = pClut(static_cast<USHORT>(cColors), static_cast<USHORT>(iStart));
    if (!p) return FALSE;
    BOOL b = FALSE;
    // Colour iStart goes to aEntry[0]; FirstEntry tells the miniport where the run begins. A short
    // count from GDI fails the call before the registers are touched.
    if (PALOBJ_cGetColors(ppalo, iStart, cColors, reinterpret_cast<ULONG*>(p->aEntry)) != cColors) {
        vDebugPrint(1, "DrvSetPalette failed PALOBJ_cGetColors\n");
    } else {
        // PALETTEENTRY keeps its flags in the fourth byte, which is Unused in a CLUT entry, so
        // they are cleared before sending.
        for (ULONG i = 0; i < cColors; ++i) p->aEntry[i].Unused = 0;
        b = bIoctl(ppdev, IOCTL_VIDEO_SET_COLOR_REGISTERS, p, kClutBytes, nullptr, 0);
        if (!b) vDebugPrint(1, "DrvSetPalette failed EngDeviceIoControl\n");
    }
    EngFreeMem(p);
    // Runs only once the new colours have been accepted; its own result does not change the return
    // value.
    if (b) bMoveAllDFBsOut(ppdev);
    return b;
}

// Other ramp formats are refused. lpRamp must hold 768 words, 256 per colour.
BOOL APIENTRY DrvIcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG iFormat, LPVOID lpRamp) {
    PDEV* ppdev = ppdevOf(dhpdev);
    vDebugPrint(0, "DrvIcmSetDeviceGammaRamp\n");
    if (iFormat != IGRF_RGB_256WORDS || !lpRamp) return FALSE;
    const auto* pw = static_cast<const USHORT*>(lpRamp);  // Red[256], Green[256], Blue[256]
    CLUTBLOCK* p = pClut(256, 0);
    if (!p) return FALSE;
    // The high byte of each 16-bit level is used, so 0x80FF becomes 0x80.
    for (ULONG i = 0; i < 256; ++i)
        p->aEntry[i] = {static_cast<UCHAR>(pw[i] >> 8), static_cast<UCHAR>(pw[256 + i] >> 8),
                        static_cast<UCHAR>(pw[512 + i] >> 8), 0};
    BOOL b = bIoctl(ppdev, IOCTL_VIDEO_SET_COLOR_REGISTERS, p, kClutBytes, nullptr, 0);
    EngFreeMem(p);
    if (!b) vDebugPrint(1, "DrvIcmSetDeviceGammaRamp failed SET_COLOR_REGISTERS");
    return b;
}
