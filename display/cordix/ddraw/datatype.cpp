// The datatype tables of DirectDraw surfaces.
#include "cordix/ddraw/datatype.h"

namespace {
constexpr DWORD fcc(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }

struct Map {
    ULONG ulFrom, ulTo;
};
// A code that is not in the table gives DT_NONE, which the creators in createsurf.cpp turn into a
// refusal.
template <size_t N>
ULONG ulLookup(const Map (&aMap)[N], ULONG ul) {
    for (const Map& m : aMap)
        if (m.ulFrom == ul) return m.ulTo;
    return DT_NONE;
}
}  // namespace

// The FourCC flag is tested first, so a format that carries it is never judged by its RGB masks.
ULONG ulDatatypeFromPixelFormat(const DDPIXELFORMAT* pddpf) {
    const DWORD fl = pddpf->dwFlags;
    if (fl & DDPF_FOURCC) {
        switch (pddpf->dwFourCC) {
        case fcc('D', 'X', 'T', '1'): return 36;
        case fcc('D', 'X', 'T', '2'): return 37;
        case fcc('D', 'X', 'T', '3'): return 38;
        case fcc('D', 'X', 'T', '4'): return 39;
        case fcc('D', 'X', 'T', '5'): return 40;
        default: return ulVideoFourCCDatatype(pddpf->dwFourCC);
        }
    }
    return ulRgbBumpOrZDatatype(pddpf);
}


// The formats the 2D engine reads and writes: the RGB codes, 8-bit data, the packed and planar YUV.
ULONG ulDatatypeTo2DClass(ULONG ulDatatype) {
    switch (ulDatatype) {
    // Codes pass through unchanged. The planar codes 32 and 33 are missing here though the overlay
    // table has them, so such a surface can be an overlay but not a 2D one.
    case 2: case 3: case 4: case 5: case 6: case 7: case 11: case 12: case 16: case 17: return ulDatatype;
    case 36: case 37: case 38: case 39: case 40: return 2;  // DXT blocks are copied as 8-bit data
    default: return DT_NONE;
    }
}

ULONG ulDatatypeToCaptureFormat(ULONG ulDatatype) {
    static const Map k[] = {{7, 0x1C00}, {12, 0x3000}};
    return ulLookup(k, ulDatatype);
}

ULONG ulDatatypeToOverlayFormat(ULONG ulDatatype) {
    static const Map k[] = {{3, 0x300},  {4, 0x400},  {6, 0x600},  {16, 0x900}, {17, 0xA00},
                            {11, 0xB00}, {12, 0xC00}, {32, 0xD00}, {33, 0xE00}};
    return ulLookup(k, ulDatatype);
}

ULONG ulDatatypeToZFormat(ULONG ulDatatype) {
    // Datatypes 20 and 21 share one Z format, so the datatype cannot be recovered from the result.
    static const Map k[] = {{18, 4}, {20, 6}, {21, 6}};
    return ulLookup(k, ulDatatype);
}

// Only bits 10 to 13 choose the entry: 0x1005 is looked up as 0x1000 and gives 0xFFFF. An unlisted
// format gives DT_NONE, which is not a mask.
ULONG ulColorFormatToPixelMask(ULONG ulColorFormat) {
    static const Map k[] = {{0xC00, 0x7FFF},  {0x1000, 0xFFFF}, {0x1800, 0xFFFFFF}, {0x1C00, 0xFF}, {0x2000, 0xFF},
                            {0x2400, 0xFF},   {0x2C00, 0xFF},   {0x3000, 0xFF},     {0x3800, 0xFFF}, {0x3C00, 0xFFF}};
    return ulLookup(k, ulColorFormat & 0x3C00);
}

// AllocateSurface uses this to keep planar surfaces out of the tiled flipping layout.
BOOL bIsPlanarDatatype(ULONG ulDatatype) { return ulDatatype == 16 || ulDatatype == 17 || ulDatatype == 32 || ulDatatype == 33; }

// A code that is not in the table leaves the pixel format untouched.
VOID vFillFourCCPixelFormat(DDPIXELFORMAT* pddpf) {
    struct Fill {
        DWORD dwFourCC, dwBits, dwR, dwG, dwB;
    };
    // The packed masks follow byte order in memory: YUY2 is Y, U, Y, V, so luma is bytes 0 and 2,
    // and UYVY is the same shifted by one byte. Planar formats share no such word and get full
    // masks.
    static const Fill k[] = {
        {fcc('Y', 'V', '1', '2'), 12, ~0u, ~0u, ~0u}, {fcc('I', 'M', 'C', '4'), 12, ~0u, ~0u, ~0u},
        {fcc('I', 'Y', 'U', 'V'), 12, ~0u, ~0u, ~0u}, {fcc('I', 'F', '0', '9'), 9, ~0u, ~0u, ~0u},
        {fcc('Y', 'V', 'U', '9'), 9, ~0u, ~0u, ~0u},  {fcc('V', 'B', 'I', 'D'), 8, ~0u, ~0u, ~0u},
        {fcc('Y', 'U', 'Y', '2'), 16, 0x00FF00FF, 0x0000FF00, 0xFF000000},
        {fcc('U', 'Y', 'V', 'Y'), 16, 0xFF00FF00, 0x000000FF, 0x00FF0000},
    };
    for (const Fill& f : k)
        if (pddpf->dwFourCC == f.dwFourCC) {
            // The YUV fields share a union with the RGB ones, so dwRGBBitCount reads the same
            // value afterwards.
            pddpf->dwYUVBitCount = f.dwBits;
            pddpf->dwYBitMask = f.dwR;
            pddpf->dwUBitMask = f.dwG;
            pddpf->dwVBitMask = f.dwB;
            return;
        }
}
