// The engine's default palette, the 8 bpp palette in the DAC, and the gamma ramp of the 16 and 32 bpp
// modes in both display pipes.
#include <cstring>

#include "jorvak/core/entries.h"
#include "jorvak/core/regs.h"
#include "video/ioctl.h"

namespace {
constexpr ULONG kClutBytes = 1032;
constexpr ULONG IOCTL_GAMMA_ENABLE = 0x232024;
constexpr ULONG IOCTL_GAMMA = 0x232060;

// The miniport's gamma load for one pipe.
struct GAMMAREQUEST {
    ULONG ulFunction, ulZero, ulAll, ulZero2, ulPipe;
    BYTE aj[256][4];  // blue, green, red, 0
};
static_assert(sizeof(GAMMAREQUEST) == 1044);

// The first ten go to palette entries 0-9, the last ten to 246-255.
const BYTE kStatic[20][3] = {{0, 0, 0},       {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
                             {128, 0, 128},   {0, 128, 128},   {192, 192, 192}, {192, 220, 192}, {166, 202, 240},
                             {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0},
                             {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};

// Four bytes of header, 256 entries of four and the tail make 1032 bytes, sent whole even when a
// single colour changes.
struct CLUT {
    USHORT NumEntries, FirstEntry;
    VIDEO_CLUTDATA a[256];
    ULONG ulTail;  // the request is always this long
};
static_assert(sizeof(CLUT) == kClutBytes);

// Waits out a retrace already under way, then waits for the next to begin, so the caller gets a
// full one. Each loop is capped at 100000 reads, so a stopped display can't hang it.
VOID vWaitForRetraceStart(PDEV* ppdev) {
    volatile UCHAR* pj = ppdev->pjMmio + 0x83DA;
    for (ULONG i = 0; i < 100000 && (READ_REGISTER_UCHAR(pj) & 8); ++i) {}
    for (ULONG i = 0; i < 100000 && !(READ_REGISTER_UCHAR(pj) & 8); ++i) {}
}
}  // namespace

// At 8 bpp the table stays in pPal because bLoadInitialPalette loads the DAC from it; deeper modes
// need only their colour masks. If the engine refuses the palette, pPal remains for
// vDisablePalette to free.
BOOL bInitializePalette(PDEV* ppdev, DEVINFO* pdi) {
    HPALETTE hpal;
    if (ppdev->iBitmapFormat == BMF_8BPP) {
        ppdev->pPal = static_cast<PALETTEENTRY*>(EngAllocMem(FL_ZERO_MEMORY, 256 * sizeof(PALETTEENTRY), ALLOC_TAG));
        if (!ppdev->pPal) return FALSE;
        // Spreads the index as three bits red, three green, two blue. Entry 181, binary 10 110
        // 101, becomes red 160, green 192, blue 128. The static colours then replace both ends.
        for (ULONG i = 0; i < 256; ++i)
            ppdev->pPal[i] = {static_cast<BYTE>((i & 7) << 5), static_cast<BYTE>(((i >> 3) & 7) << 5),
                              static_cast<BYTE>(((i >> 6) & 3) << 6), 0};
        for (ULONG k = 0; k < 20; ++k) {
            ULONG i = k < 10 ? k : 236 + k;
            ppdev->pPal[i] = {kStatic[k][0], kStatic[k][1], kStatic[k][2], 0};
        }
        hpal = EngCreatePalette(PAL_INDEXED, 256, reinterpret_cast<ULONG*>(ppdev->pPal), 0, 0, 0);
    } else {
        hpal = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, ppdev->flRed, ppdev->flGreen, ppdev->flBlue);
    }
    ppdev->hpalDefault = hpal;
    pdi->hpalDefault = hpal;
    return hpal != nullptr;
}

// Clears both fields after freeing, so a second call does nothing. At 8 bpp bLoadInitialPalette
// mustn't run after it.
VOID vDisablePalette(PDEV* ppdev) {
    if (ppdev->hpalDefault) EngDeletePalette(ppdev->hpalDefault);
    if (ppdev->pPal) EngFreeMem(ppdev->pPal);
    ppdev->hpalDefault = nullptr;
    ppdev->pPal = nullptr;
}

// Needs the table from bInitializePalette. Other depths have nothing to load and succeed at once.
BOOL bLoadInitialPalette(PDEV* ppdev) {
    if (ppdev->iBitmapFormat != BMF_8BPP) return TRUE;
    CLUT clut{};
    clut.NumEntries = 256;
    ULONG sh = ppdev->cPaletteShift;
    for (ULONG i = 0; i < 256; ++i)
        clut.a[i] = {static_cast<UCHAR>(ppdev->pPal[i].peRed >> sh), static_cast<UCHAR>(ppdev->pPal[i].peGreen >> sh),
                     static_cast<UCHAR>(ppdev->pPal[i].peBlue >> sh), 0};
    return bMiniportRequest(ppdev, IOCTL_VIDEO_SET_COLOR_REGISTERS, &clut, sizeof clut, nullptr, 0);
}

BOOL APIENTRY DrvSetPalette(DHPDEV dhpdev, PALOBJ* ppalo, FLONG, ULONG iStart, ULONG cColors) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    // Checking the start first keeps 256 - iStart from wrapping. A start of 250 allows at most 6
    // colours.
    if (iStart >= 256 || cColors == 0 || cColors > 256 - iStart) return FALSE;
    CLUT clut{};
    clut.NumEntries = static_cast<USHORT>(cColors);
    clut.FirstEntry = static_cast<USHORT>(iStart);
    // Colours land from a[0] on, whatever the start index; FirstEntry alone tells the miniport
    // where they belong.
    if (PALOBJ_cGetColors(ppalo, iStart, cColors, reinterpret_cast<ULONG*>(clut.a)) != cColors) return FALSE;
    ULONG sh = ppdev->cPaletteShift;
    for (ULONG i = 0; i < cColors; ++i) {
        // The engine's entries are red, green, blue, flags: the DAC's order.
        if (sh) clut.a[i] = {static_cast<UCHAR>(clut.a[i].Red >> sh), static_cast<UCHAR>(clut.a[i].Green >> sh),
                             static_cast<UCHAR>(clut.a[i].Blue >> sh), 0};
        clut.a[i].Unused = 0;
    }
    // The spare bytes of the first three entries carry extra values to the miniport. They must be
    // set after the loop, which clears them, and are sent even when fewer than three colours
    // change.
    clut.a[0].Unused = 0xCC;
    clut.a[1].Unused = static_cast<UCHAR>(ppdev->cjPelSize);
    clut.a[2].Unused = static_cast<UCHAR>(ppdev->bDualView);
    vWaitForRetraceStart(ppdev);
    return bMiniportRequest(ppdev, IOCTL_VIDEO_SET_COLOR_REGISTERS, &clut, sizeof clut, nullptr, 0);
}

BOOL APIENTRY DrvIcmSetDeviceGammaRamp(DHPDEV dhpdev, ULONG iFormat, LPVOID lpRamp) {
    auto* ppdev = reinterpret_cast<PDEV*>(dhpdev);
    if (ppdev->cjPelSize <= 1 || iFormat != IGRF_RGB_256WORDS || !lpRamp) return FALSE;
    if (!(ppdev->flModeAttributes & MODE_GAMMA)) {
        // Sent only while MODE_GAMMA is clear. If it fails the flag stays clear and the next ramp
        // tries again.
        if (!bMiniportRequest(ppdev, IOCTL_GAMMA_ENABLE, nullptr, 0, nullptr, 0)) return FALSE;
        ppdev->flModeAttributes |= MODE_GAMMA;
    }
    // The engine's ramp: 256 red words, then 256 green, then 256 blue.
    const auto* pus = static_cast<const USHORT*>(lpRamp);
    GAMMAREQUEST req{4, 0, 0xFFFFFFFF, 0, 1, {}};
    // Keeps the high byte of each word, so 0x8000 becomes 128, and reverses the order to blue,
    // green, red.
    for (ULONG i = 0; i < 256; ++i) {
        req.aj[i][0] = static_cast<BYTE>(pus[512 + i] >> 8);
        req.aj[i][1] = static_cast<BYTE>(pus[256 + i] >> 8);
        req.aj[i][2] = static_cast<BYTE>(pus[i] >> 8);
    }
    if (!bMiniportRequest(ppdev, IOCTL_GAMMA, &req, sizeof req, nullptr, 0)) return FALSE;
    // The same table goes to the second pipe. If that request fails, the first pipe already shows
    // the new ramp although the result is FALSE.
    req.ulPipe = 2;
    return bMiniportRequest(ppdev, IOCTL_GAMMA, &req, sizeof req, nullptr, 0);
}
