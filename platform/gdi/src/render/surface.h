// Pixel access to engine bitmaps: one view per surface, rows read and written as 32-bit pixel values.
#pragma once

#include <gdi/ddi.h>
#include "hooks.h"

#include <emmintrin.h>
#include <cstddef>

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
    // -kCoordLimit < v < kCoordLimit in one unsigned comparison.
    return static_cast<ULONG>(v) + (kCoordLimit - 1) < 2 * static_cast<ULONG>(kCoordLimit) - 1;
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
    // Worked out once for a view of a surface (SurfFromSurfobj): the bytes its rows span, from the
    // lowest row's start to past the highest row's end (nullptr for a view of other bits), and
    // whether the SURFOBJ is an engine surface's own (Drawn gives it a new iUniq).
    const BYTE* lo = nullptr;
    const BYTE* hi = nullptr;
    bool own = false;
    BYTE* Row(LONG y) const { return scan0 + static_cast<ptrdiff_t>(y) * delta; }
};

// The bytes the rows of s span: from its lowest row's start to past its highest row's end.
inline void RowSpan(const Surf& s, const BYTE** lo, const BYTE** hi) {
    ptrdiff_t last = static_cast<ptrdiff_t>(s.cy > 0 ? s.cy - 1 : 0) * s.delta;
    *lo = s.scan0 + (last < 0 ? last : 0);
    *hi = s.scan0 + (last < 0 ? 0 : last) + (s.delta < 0 ? -s.delta : s.delta);
}

// False for a surface the renderer cannot draw on (no bits, unknown format).
bool SurfFromSurfobj(SURFOBJ* pso, Surf* out);

namespace views {
// The last views made and what each was made from: a driver's calls draw the same few surfaces again
// and again, and a view costs a look-up of the engine's object and of its layout. A view fits while
// the engine's surfaces are as they were and the SURFOBJ's fields (but iUniq) are.
struct View {
    __m128i fields[3];  // the SURFOBJ's bytes 4 to 52: hsurf to fjBitmap
    const SURFOBJ* pso = nullptr;
    ULONG generation = 0;
    ULONG used = 0;  // g_clock when last handed out
    Surf surf;
    bool Fits(const SURFOBJ* p, ULONG gen) const {
        if (pso != p || generation != gen) return false;
        const BYTE* b = reinterpret_cast<const BYTE*>(p) + 4;
        __m128i same = _mm_and_si128(
            _mm_and_si128(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), fields[0]),
                          _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16)), fields[1])),
            _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 32)), fields[2]));
        return (_mm_movemask_epi8(same) | kUniqBytes) == 0xFFFF;
    }
    // iUniq (bytes 40 to 44) changes with every drawing call.
    static constexpr int kUniqBytes = 0x00F0;
};
static_assert(offsetof(SURFOBJ, hsurf) == 4 && offsetof(SURFOBJ, iUniq) == 40 && sizeof(SURFOBJ) == 52);
constexpr size_t kViews = 4;
extern View g_views[kViews];
extern ULONG g_clock;
// The view of a SURFOBJ no kept view fits.
const Surf* Made(SURFOBJ* pso, ULONG gen);
}  // namespace views
// The same view where it is kept, valid while no more than three other views are asked for (a
// call's target stays put while it asks for its source, mask and brush); nullptr where
// SurfFromSurfobj would refuse.
[[gnu::always_inline]] inline const Surf* SurfView(SURFOBJ* pso) {
    if (pso == nullptr) return nullptr;
    ULONG gen = SurfacesGeneration();
    for (views::View& v : views::g_views)
        if (v.Fits(pso, gen)) {
            v.used = ++views::g_clock;
            return &v.surf;
        }
    return views::Made(pso, gen);
}

void ReadRow(const Surf& s, LONG x, LONG y, LONG n, ULONG* out);
void WriteRow(const Surf& s, LONG x, LONG y, LONG n, const ULONG* in);
ULONG ReadPixel(const Surf& s, LONG x, LONG y);
void WritePixel(const Surf& s, LONG x, LONG y, ULONG v);

// 0xAARRGGBB with alpha 0xFF <-> a pixel value of a bit-field layout. Widening repeats a field's top
// bits in its new low bits, so full intensity stays full.
ULONG ToArgb(const Layout& l, ULONG v);
ULONG FromArgb(const Layout& l, ULONG argb);

}  // namespace render
