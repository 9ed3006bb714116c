#include "surface.h"

#include "hooks.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

namespace render {
namespace {

int LowBit(ULONG m) {
    return m ? __builtin_ctz(m) : 0;
}
// Counted in place: without a popcount instruction in the SSE2 build the builtin is a library call,
// and every call of the renderer counts the fields of its surfaces.
int BitCount(ULONG m) {
    m = m - ((m >> 1) & 0x55555555u);
    m = (m & 0x33333333u) + ((m >> 2) & 0x33333333u);
    return static_cast<int>((((m + (m >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24);
}

ULONG BppOf(ULONG iBitmapFormat) {
    switch (iBitmapFormat) {
    case BMF_1BPP:
        return 1;
    case BMF_4BPP:
        return 4;
    case BMF_8BPP:
        return 8;
    case BMF_16BPP:
        return 16;
    case BMF_24BPP:
        return 24;
    case BMF_32BPP:
        return 32;
    default:
        return 0;
    }
}

// Widens a field of `bits` bits to 8 by repeating its top bits.
ULONG Widen(ULONG v, int bits) {
    if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
    if (bits == 0) return 0;
    ULONG r = v << (8 - bits);
    for (int have = bits; have < 8; have += bits) r |= r >> bits;
    return r & 0xFF;
}

// The layouts of the last formats seen: every call works out those of its surfaces, mostly the same
// few again and again.
const Layout& CachedLayout(ULONG iBitmapFormat, ULONG red, ULONG green, ULONG blue) {
    struct Entry {
        ULONG format = 0, red = 0, green = 0, blue = 0;
        Layout layout;
        bool used = false;
    };
    static Entry cache[4];
    static unsigned next = 0;
    static const Entry* last = nullptr;  // a call's surfaces are mostly of one format: asked first
    auto match = [&](const Entry& e) {
        return e.used && e.format == iBitmapFormat && e.red == red && e.green == green && e.blue == blue;
    };
    if (last != nullptr && match(*last)) return last->layout;
    for (const Entry& e : cache)
        if (match(e)) {
            last = &e;
            return e.layout;
        }
    Entry& e = cache[next++ % 4];
    e = Entry{iBitmapFormat, red, green, blue, LayoutForFormat(iBitmapFormat, red, green, blue), true};
    last = &e;
    return e.layout;
}

}  // namespace

Layout LayoutForFormat(ULONG iBitmapFormat, ULONG red, ULONG green, ULONG blue) {
    Layout l;
    l.bpp = BppOf(iBitmapFormat);
    l.valueMask = l.bpp == 32 ? 0xFFFFFFFFu : (1u << l.bpp) - 1;
    l.indexed = l.bpp <= 8;
    if (!l.indexed) {
        l.mask[0] = red;
        l.mask[1] = green;
        l.mask[2] = blue;
        for (int i = 0; i < 3; ++i) {
            l.shift[i] = LowBit(l.mask[i]);
            l.bits[i] = BitCount(l.mask[i]);
        }
    }
    return l;
}

namespace {

bool MakeSurf(SURFOBJ* pso, Surf* out);

// A kept view copied in 16-byte moves where its size allows: the engine's build (see its CMakeLists)
// otherwise copies it a word pair at a time.
inline void CopyView(const Surf& from, Surf* to) {
    if constexpr (sizeof(Surf) % 16 == 0 && std::is_trivially_copyable_v<Surf>) {
        const auto* s = reinterpret_cast<const __m128i*>(&from);
        auto* d = reinterpret_cast<__m128i*>(to);
        for (size_t i = 0; i < sizeof(Surf) / 16; ++i) _mm_storeu_si128(d + i, _mm_loadu_si128(s + i));
    } else {
        *to = from;
    }
}

}  // namespace

namespace views {

View g_views[kViews];
ULONG g_clock = 0;

// A miss replaces the view used longest ago, so that a call's own views (target, source, mask,
// brush) stay where they are while it draws from them.
const Surf* Made(SURFOBJ* pso, ULONG gen) {
    Surf made;
    if (!MakeSurf(pso, &made)) return nullptr;
    // Ages as differences, which stay right when the clock wraps.
    View* oldest = &g_views[0];
    for (View& v : g_views)
        if (g_clock - v.used > g_clock - oldest->used) oldest = &v;
    const BYTE* b = reinterpret_cast<const BYTE*>(pso) + 4;
    for (int i = 0; i < 3; ++i) oldest->fields[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i));
    oldest->pso = pso;
    oldest->generation = gen;
    oldest->used = ++g_clock;
    oldest->surf = made;
    return &oldest->surf;
}

}  // namespace views

bool SurfFromSurfobj(SURFOBJ* pso, Surf* out) {
    const Surf* v = SurfView(pso);
    if (v == nullptr) return false;
    CopyView(*v, out);
    return true;
}

namespace {

bool MakeSurf(SURFOBJ* pso, Surf* out) {
    if (pso->pvScan0 == nullptr || pso->sizlBitmap.cx < 0 || pso->sizlBitmap.cy < 0) return false;
    ULONG r = 0, g = 0, b = 0;
    bool fields = SurfaceBitfields(pso, &r, &g, &b);
    const Layout& l = CachedLayout(pso->iBitmapFormat, r, g, b);
    if (l.bpp == 0 || (!l.indexed && !fields)) return false;
    // A line must hold the bitmap's width.
    LONG need = static_cast<LONG>((static_cast<ULONGLONG>(pso->sizlBitmap.cx) * l.bpp + 7) / 8);
    LONG delta = pso->lDelta < 0 ? -pso->lDelta : pso->lDelta;
    if (pso->sizlBitmap.cy > 1 && delta < need) return false;
    out->scan0 = static_cast<BYTE*>(pso->pvScan0);
    out->delta = pso->lDelta;
    out->cx = pso->sizlBitmap.cx;
    out->cy = pso->sizlBitmap.cy;
    out->fmt = l;
    RowSpan(*out, &out->lo, &out->hi);
    out->own = OwnSurface(pso);
    return true;
}

}  // namespace

void ReadRow(const Surf& s, LONG x, LONG y, LONG n, ULONG* out) {
    const BYTE* row = s.Row(y);
    switch (s.fmt.bpp) {
    case 1:
        for (LONG i = 0; i < n; ++i) {
            LONG xx = x + i;
            out[i] = (row[xx >> 3] >> (7 - (xx & 7))) & 1;
        }
        break;
    case 4:
        for (LONG i = 0; i < n; ++i) {
            LONG xx = x + i;
            out[i] = (xx & 1) ? (row[xx >> 1] & 0xF) : (row[xx >> 1] >> 4);
        }
        break;
    case 8:
        for (LONG i = 0; i < n; ++i) out[i] = row[x + i];
        break;
    case 16:
        for (LONG i = 0; i < n; ++i) {
            USHORT v;
            std::memcpy(&v, row + 2 * (x + i), 2);
            out[i] = v;
        }
        break;
    case 24:
        for (LONG i = 0; i < n; ++i) {
            const BYTE* p = row + 3 * (x + i);
            out[i] = p[0] | (p[1] << 8) | (p[2] << 16);
        }
        break;
    default:
        std::memcpy(out, row + 4 * x, 4 * static_cast<size_t>(n));
        break;
    }
}

void WriteRow(const Surf& s, LONG x, LONG y, LONG n, const ULONG* in) {
    BYTE* row = s.Row(y);
    switch (s.fmt.bpp) {
    case 1:
        for (LONG i = 0; i < n; ++i) {
            LONG xx = x + i;
            BYTE bit = static_cast<BYTE>(0x80 >> (xx & 7));
            row[xx >> 3] = static_cast<BYTE>((in[i] & 1) ? (row[xx >> 3] | bit) : (row[xx >> 3] & ~bit));
        }
        break;
    case 4:
        for (LONG i = 0; i < n; ++i) {
            LONG xx = x + i;
            BYTE& b = row[xx >> 1];
            b = (xx & 1) ? static_cast<BYTE>((b & 0xF0) | (in[i] & 0xF))
                         : static_cast<BYTE>((b & 0x0F) | ((in[i] & 0xF) << 4));
        }
        break;
    case 8:
        for (LONG i = 0; i < n; ++i) row[x + i] = static_cast<BYTE>(in[i]);
        break;
    case 16:
        for (LONG i = 0; i < n; ++i) {
            USHORT v = static_cast<USHORT>(in[i]);
            std::memcpy(row + 2 * (x + i), &v, 2);
        }
        break;
    case 24:
        for (LONG i = 0; i < n; ++i) {
            BYTE* p = row + 3 * (x + i);
            p[0] = static_cast<BYTE>(in[i]);
            p[1] = static_cast<BYTE>(in[i] >> 8);
            p[2] = static_cast<BYTE>(in[i] >> 16);
        }
        break;
    default:
        std::memcpy(row + 4 * x, in, 4 * static_cast<size_t>(n));
        break;
    }
}

ULONG ReadPixel(const Surf& s, LONG x, LONG y) {
    ULONG v;
    ReadRow(s, x, y, 1, &v);
    return v;
}

void WritePixel(const Surf& s, LONG x, LONG y, ULONG v) {
    WriteRow(s, x, y, 1, &v);
}

ULONG ToArgb(const Layout& l, ULONG v) {
    ULONG c = 0xFF000000u;
    for (int i = 0; i < 3; ++i) c |= Widen((v & l.mask[i]) >> l.shift[i], l.bits[i]) << (16 - 8 * i);
    return c;
}

ULONG FromArgb(const Layout& l, ULONG argb) {
    ULONG v = 0;
    for (int i = 0; i < 3; ++i) {
        ULONG c = (argb >> (16 - 8 * i)) & 0xFF;
        ULONG f = l.bits[i] >= 8 ? c << (l.bits[i] - 8) : c >> (8 - l.bits[i]);
        v |= (f << l.shift[i]) & l.mask[i];
    }
    return v;
}

}  // namespace render
