// The process-wide resolution and pixel-width lists the mode lists are built from.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/settings.h"
#include "hollin/miniport/src/vga.h"

namespace {

// Keeps two process-wide tables in static storage, display sizes and colour depths, from which
// candidate modes are formed. Each table takes the valid items of its registry value, or the
// built-in items when none is valid. The tables have to be read before a list capacity is computed
// or a mode list is built, since both work from the current counts.
constexpr USHORT kBuiltin[30][2] = {
    {640, 480},   {720, 480},   {720, 576},   {768, 576},   {800, 600},   {848, 480},   {856, 480},   {1024, 768},
    {1024, 1280}, {1152, 864},  {1200, 1600}, {1280, 720},  {1280, 800},  {1280, 1024}, {1360, 766}, {1600, 1024},
    {1600, 1200}, {1600, 1280}, {1792, 1344}, {1800, 1440}, {1856, 1392}, {1920, 1034}, {1920, 1080}, {1920, 1200},
    {1920, 1440}, {2048, 1536}, {320, 200},   {320, 240},   {512, 384},   {640, 400},
};
constexpr UCHAR kBuiltinWidths[] = {8, 15, 16, 24, 32};
constexpr ULONG kMaxValue = 4096;
// A pair takes four bytes, so a full 4096-byte value fills exactly 1024 slots and the store loop
// needs no bound of its own.
constexpr ULONG kMaxPairs = kMaxValue / 4, kMaxWidths = 32;

USHORT g_widths[kMaxPairs], g_heights[kMaxPairs];
UCHAR g_depths[kMaxWidths];

void builtin_resolutions() {
    for (ULONG i = 0; i < 30; ++i) {
        g_widths[i] = kBuiltin[i][0];
        g_heights[i] = kBuiltin[i][1];
    }
    ZanResolutionCount = 30;
}

void builtin_widths() {
    memcpy(g_depths, kBuiltinWidths, sizeof kBuiltinWidths);
    ZanPixelWidthCount = sizeof kBuiltinWidths;
}

}  // namespace

USHORT* ZanResolutionWidths = g_widths;
USHORT* ZanResolutionHeights = g_heights;
ULONG ZanResolutionCount;
UCHAR* ZanPixelWidths = g_depths;
ULONG ZanPixelWidthCount;

VOID ZanReadResolutionLists(PZAN_DEVICE_EXTENSION pExt) {
    static UCHAR value[kMaxValue];
    ULONG copied = 0;
    ZanResolutionCount = 0;
    if (ZanGetRegistryValue(pExt, "Zan.SingleResolutions", value, sizeof value, &copied)) {
        for (ULONG at = 0; at + 4 <= copied && at + 4 <= sizeof value; at += 4) {
            USHORT w = static_cast<USHORT>(value[at] | value[at + 1] << 8);
            USHORT h = static_cast<USHORT>(value[at + 2] | value[at + 3] << 8);
            // The width has to be a multiple of 8: 1360x768 is kept, 1366x768 is dropped.
            if (w % 8 == 0 && w >= 320 && h >= 200) {
                g_widths[ZanResolutionCount] = w;
                g_heights[ZanResolutionCount] = h;
                ++ZanResolutionCount;
            }
        }
    }
    // One valid pair is enough to replace the whole built-in table.
    if (ZanResolutionCount == 0) {
        builtin_resolutions();
    }
    ZanPixelWidthCount = 0;
    UCHAR depths[kMaxWidths];
    if (ZanGetRegistryValue(pExt, "Zan.PixelWidths", depths, sizeof depths, &copied)) {
        for (ULONG i = 0; i < copied && i < sizeof depths; ++i) {
            UCHAR d = depths[i];
            if (d == 8 || d == 15 || d == 16 || d == 24 || d == 32) {
                g_depths[ZanPixelWidthCount++] = d;
            }
        }
    }
    if (ZanPixelWidthCount == 0) {
        builtin_widths();
    }
}

// Nothing was allocated, so the tables go back to the built-in items and the exported pointers
// stay usable.
VOID ZanFreeResolutionLists(VOID) {
    builtin_resolutions();
    builtin_widths();
}

// Packs the table in place, keeping the order; duplicates of the width go too.
VOID ZanRemovePixelWidth(UCHAR width) {
    ULONG kept = 0;
    for (ULONG i = 0; i < ZanPixelWidthCount; ++i) {
        if (g_depths[i] != width) {
            g_depths[kept++] = g_depths[i];
        }
    }
    ZanPixelWidthCount = kept;
}

// The built-in tables give 3 * 5 * 30 = 450 entries, plus the VGA entries and one for the end
// marker.
ULONG ZanModeListCapacity(VOID) { return 3 * ZanPixelWidthCount * ZanResolutionCount + ZAN_VGA_ENTRIES + 1; }
