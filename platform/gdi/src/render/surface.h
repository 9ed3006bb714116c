// Pixel access to engine bitmaps: one view per surface, rows read and written as 32-bit pixel values.
#pragma once

#include <gdi/ddi.h>

#include <cstdint>

namespace render {

// How a pixel value is laid out: indexed formats (1, 4, 8 bpp) hold palette indices, the others
// red, green and blue bit fields.
struct Layout {
    ULONG bpp = 0;
    bool indexed = true;
    ULONG mask[3] = {};   // red, green, blue
    int shift[3] = {};    // lowest bit of each field
    int bits[3] = {};     // width of each field
    ULONG valueMask = 0;  // all bits a pixel holds
};

// Coordinates a caller hands in must lie within this, so that sums and differences of them cannot
// overflow; calls refuse anything beyond.
constexpr LONG kCoordLimit = 1 << 27;
inline bool Sane(LONG v) {
    return v > -kCoordLimit && v < kCoordLimit;
}
inline bool Sane(const POINTL& p) {
    return Sane(p.x) && Sane(p.y);
}
inline bool Sane(const RECTL& r) {
    return Sane(r.left) && Sane(r.top) && Sane(r.right) && Sane(r.bottom);
}

inline bool SameLayout(const Layout& a, const Layout& b) {
    return a.bpp == b.bpp && a.mask[0] == b.mask[0] && a.mask[1] == b.mask[1] && a.mask[2] == b.mask[2];
}

Layout LayoutForFormat(ULONG iBitmapFormat, ULONG red, ULONG green, ULONG blue);

// A drawable view of a surface; every access stays inside (0, 0, cx, cy).
struct Surf {
    BYTE* scan0 = nullptr;
    LONG delta = 0;
    LONG cx = 0;
    LONG cy = 0;
    Layout fmt;
    BYTE* Row(LONG y) const { return scan0 + static_cast<ptrdiff_t>(y) * delta; }
};

// False for a surface the renderer cannot draw on (no bits, unknown format).
bool SurfFromSurfobj(SURFOBJ* pso, Surf* out);
// The same view where it is kept, valid until the next view is asked for (to copy from without
// clearing a view of one's own first); nullptr where SurfFromSurfobj would refuse.
const Surf* SurfView(SURFOBJ* pso);

void ReadRow(const Surf& s, LONG x, LONG y, LONG n, ULONG* out);
void WriteRow(const Surf& s, LONG x, LONG y, LONG n, const ULONG* in);
ULONG ReadPixel(const Surf& s, LONG x, LONG y);
void WritePixel(const Surf& s, LONG x, LONG y, ULONG v);

// 0xAARRGGBB with alpha 0xFF <-> a pixel value of a bit-field layout. Widening repeats a field's top
// bits in its new low bits, so full intensity stays full.
ULONG ToArgb(const Layout& l, ULONG v);
ULONG FromArgb(const Layout& l, ULONG argb);

}  // namespace render
