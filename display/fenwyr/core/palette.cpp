// The default palette, the colour table of the 8 bpp mode and DrvSetPalette between two retraces.
#include <cstring>

#include "fenwyr/core/entries.h"
#include "fenwyr/core/pdev.h"

namespace {
// Builds the palette GDI gets at start and sends colours to the miniport as COLORREQUEST blocks.
// bInitPalette fills ppdev->pulPalette in the 8 bpp mode only, bLoadPalette sends that table, and
// vDestroyPalette releases it. DrvSetPalette sends the caller's colours without storing them, so a
// later bLoadPalette brings back the defaults.
constexpr ULONG kEntries = 256;
constexpr ULONG kRequestBytes = 1032;
constexpr ULONG kRetraceWaitMs = 100;

struct COLORREQUEST {
    USHORT cEntries;
    USHORT iFirst;
    // Two words and 257 dwords make 4 + 1028 = 1032 bytes. Only 256 entries are used; the last
    // stays zero.
    ULONG aul[257];
};
static_assert(sizeof(COLORREQUEST) == kRequestBytes);

const BYTE kLow[10][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                          {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
const BYTE kHigh[10][3] = {{255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
                           {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};

ULONG ulEntry(ULONG r, ULONG g, ULONG b) { return r | g << 8 | b << 16; }

VOID vDefaultPalette(ULONG* pul) {
    // Three bits of red, three of green, two of blue, red lowest: n = 100 gives 4 * 32, 4 * 32, 1
    // * 64, that is (128, 128, 64).
    for (ULONG n = 0; n < kEntries; ++n) pul[n] = ulEntry((n % 8) * 32, ((n / 8) % 8) * 32, (n / 64) * 64);
    // Runs after the colour cube, since it overwrites entries 0 to 9 and 246 to 255.
    for (ULONG i = 0; i < 10; ++i) {
        pul[i] = ulEntry(kLow[i][0], kLow[i][1], kLow[i][2]);
        pul[246 + i] = ulEntry(kHigh[i][0], kHigh[i][1], kHigh[i][2]);
    }
}

ULONG ulShifted(ULONG ul, ULONG c) {
    // Shifts each byte by itself so that no bits fall into its neighbour: 0x00FF8040 by 2 gives
    // 0x003F2010.
    return ((ul & 0xFF) >> c) | (((ul >> 8) & 0xFF) >> c) << 8 | (((ul >> 16) & 0xFF) >> c) << 16;
}

BOOL bSendColors(PDEV* ppdev, COLORREQUEST* preq) {
    // The full block is sent even for a few colours; cEntries says how many count.
    return bMiniportRequest(ppdev, IOCTL_VIDEO_SET_COLOR_REGISTERS, preq, kRequestBytes, nullptr, 0);
}
}  // namespace

BOOL bInitPalette(PDEV* ppdev, DEVINFO* pdi) {
    HPALETTE hpal;
    if (ppdev->iBitmapFormat == BMF_8BPP) {
        ppdev->pulPalette = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, kEntries * 4, ALLOC_TAG));
        if (!ppdev->pulPalette) return FALSE;
        vDefaultPalette(ppdev->pulPalette);
        hpal = EngCreatePalette(PAL_INDEXED, kEntries, ppdev->pulPalette, 0, 0, 0);
    } else {
        hpal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, ppdev->flRed, ppdev->flGreen, ppdev->flBlue);
    }
    // A table allocated above stays in ppdev, where vDestroyPalette frees it.
    if (!hpal) return FALSE;
    ppdev->hpalDefault = hpal;
    pdi->hpalDefault = hpal;
    return TRUE;
}

VOID vDestroyPalette(PDEV* ppdev) {
    if (ppdev->hpalDefault) EngDeletePalette(ppdev->hpalDefault);
    if (ppdev->pulPalette) EngFreeMem(ppdev->pulPalette);
    // Cleared so that a second call finds nothing to free.
    ppdev->hpalDefault = nullptr;
    ppdev->pulPalette = nullptr;
}

BOOL bLoadPalette(PDEV* ppdev) {
    if (ppdev->iBitmapFormat != BMF_8BPP) return TRUE;
    COLORREQUEST req{};
    req.cEntries = kEntries;
    req.iFirst = 0;
    // Shifts into the request, leaving the stored table at full eight bits.
    for (ULONG i = 0; i < kEntries; ++i) req.aul[i] = ulShifted(ppdev->pulPalette[i], ppdev->cPaletteShift);
    return bSendColors(ppdev, &req);
}

BOOL APIENTRY DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG, ULONG iStart, ULONG cColors) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // The request holds the 256 colour registers and no more.
    if (cColors == 0 || iStart >= kEntries || cColors > kEntries - iStart) return FALSE;
    COLORREQUEST req{};
    req.cEntries = static_cast<USHORT>(cColors);
    req.iFirst = static_cast<USHORT>(iStart);
    // A short count fails, as the remaining entries would be sent as black.
    if (PALOBJ_cGetColors(ppalo, iStart, cColors, req.aul) != cColors) return FALSE;
    for (ULONG i = 0; i < cColors; ++i) req.aul[i] = ulShifted(req.aul[i], ppdev->cPaletteShift);

    // Out of the current retrace, then to the start of the next; a display that never retraces
    // does not take the colours.
    LONGLONG llDeadline = 0;
    while (bInVerticalRetrace(ppdev))
        if (bWaitExpired(&llDeadline, kRetraceWaitMs)) return FALSE;
    while (!bInVerticalRetrace(ppdev))
        if (bWaitExpired(&llDeadline, kRetraceWaitMs)) return FALSE;
    return bSendColors(ppdev, &req);
}
