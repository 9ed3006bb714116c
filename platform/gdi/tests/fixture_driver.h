// A small display driver for the engine's tests: one 32 bpp surface in an engine bitmap, mode query
// and mode set through its miniport, 8x8 brushes realised from a pattern, solid and brushed PATCOPY
// blits into the bitmap through the clip object.
#pragma once

#include "gdi/ddi.h"

namespace fixture {

constexpr ULONG kQueryMode = 0x232004;   // out: width, height (8 bytes)
constexpr ULONG kSetMode = 0x232008;     // in: width, height, bpp (12 bytes)
constexpr ULONG kResetDevice = 0x23000C; // no buffers
constexpr ULONG kTag = MakePoolTag("Fixt");

struct PDEV {
    HANDLE hDriver;
    HDEV hdev;
    LONG cx, cy;
    HPALETTE hpal;
    HSURF hsurf;
    bool owns_display;
    unsigned blits, realizations;
};

struct RBRUSH {
    ULONG pattern[64];  // 8x8 pixels in the display's format
};

BOOL APIENTRY EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

}  // namespace fixture
