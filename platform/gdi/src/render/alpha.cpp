// EngAlphaBlend: source over target with a constant alpha, a per-pixel alpha (premultiplied 32 bpp
// source, AC_SRC_ALPHA) or both, stretching to the nearest pixel. Each product a * b / 255 is rounded
// to nearest; a 32 bpp target keeps its own alpha channel blended the same way.
#include "hooks.h"
#include "stretch.h"
#include "xlate.h"

#include <emmintrin.h>

#include <cstdint>

namespace render {
namespace {

inline ULONG Mul(ULONG a, ULONG b) {
    ULONG t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// s and d with their alpha in the top byte; the constant alpha scales the whole source first.
inline ULONG Over(ULONG s, ULONG d, ULONG constant) {
    ULONG out = 0;
    ULONG sa = Mul(s >> 24, constant);
    for (int shift = 0; shift < 32; shift += 8) {
        ULONG sc = Mul((s >> shift) & 0xFF, constant);
        ULONG dc = Mul((d >> shift) & 0xFF, 255 - sa);
        ULONG c = sc + dc;
        out |= (c > 255 ? 255 : c) << shift;
    }
    return out;
}

// x * y / 255 rounded, on eight 16-bit lanes holding bytes: as Mul(), since for t below 2^16
// ((t >> 8) + t) >> 8 is (t * 257) >> 16, the high half of one multiply.
inline __m128i Mul16(__m128i x, __m128i y) {
    __m128i t = _mm_add_epi16(_mm_mullo_epi16(x, y), _mm_set1_epi16(0x80));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(0x0101));
}

inline __m128i Alpha16(__m128i x) {
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
}

// The same blend as Over, four pixels at a time; `Opaque` forces the source alpha to 0xFF, `Scaled`
// says the constant alpha is below 255 (x * 255 / 255 is x: nothing to scale otherwise).
template <bool Opaque, bool Scaled>
inline void OverRow32(ULONG* d, const ULONG* s, LONG n, ULONG constant) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i k = _mm_set1_epi16(static_cast<short>(constant));
    const __m128i ff = _mm_set1_epi16(0xFF);
    const __m128i forced = _mm_set1_epi32(Opaque ? static_cast<int>(0xFF000000u) : 0);
    // An opaque source's alpha is the constant once scaled: the target's weight is the same for all.
    const __m128i opaqueWeight = _mm_sub_epi16(ff, k);
    LONG i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i sv = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), forced);
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i slo = _mm_unpacklo_epi8(sv, zero), shi = _mm_unpackhi_epi8(sv, zero);
        if (Scaled) {
            slo = Mul16(slo, k);
            shi = Mul16(shi, k);
        }
        __m128i wlo = Opaque ? opaqueWeight : _mm_sub_epi16(ff, Alpha16(slo));
        __m128i whi = Opaque ? opaqueWeight : _mm_sub_epi16(ff, Alpha16(shi));
        __m128i dlo = Mul16(_mm_unpacklo_epi8(dv, zero), wlo);
        __m128i dhi = Mul16(_mm_unpackhi_epi8(dv, zero), whi);
        __m128i out = _mm_adds_epu8(_mm_packus_epi16(slo, shi), _mm_packus_epi16(dlo, dhi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    for (; i < n; ++i) d[i] = Over(Opaque ? s[i] | 0xFF000000u : s[i], d[i], constant);
}

// `rows` rows of `n` pixels blended as OverRow32 (rows deltas apart), the kind of blend chosen once.
void OverRows32(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows, LONG n, ULONG constant, bool opaque) {
    auto run = [&]<bool Opaque, bool Scaled>() {
        for (LONG y = 0; y < rows; ++y, d += dDelta, s += sDelta)
            OverRow32<Opaque, Scaled>(reinterpret_cast<ULONG*>(d), reinterpret_cast<const ULONG*>(s), n, constant);
    };
    bool scaled = constant != 255;
    if (opaque)
        scaled ? run.template operator()<true, true>() : run.template operator()<true, false>();
    else
        scaled ? run.template operator()<false, true>() : run.template operator()<false, false>();
}

// The same blend onto a 5-6-5 (or 5-5-5) target from a 32 bpp 8-8-8 source, eight pixels at a time:
// the target widened to 8 bits a channel as ToArgb() does, blended as Over(), cut back as FromArgb().
void OverRow16(USHORT* d, const ULONG* s, LONG n, ULONG constant, bool perPixel, bool green6, const Layout& dst) {
    const __m128i k = _mm_set1_epi16(static_cast<short>(constant));
    const __m128i ff = _mm_set1_epi16(0xFF), low8 = _mm_set1_epi32(0xFF);
    const int redShift = green6 ? 11 : 10, greenBits = green6 ? 6 : 5;
    const __m128i five = _mm_set1_epi16(0x1F), green = _mm_set1_epi16(static_cast<short>((1 << greenBits) - 1));
    // One 8-bit channel of eight source pixels, from bit `shift` of each, as 16-bit lanes.
    auto channel = [&](__m128i lo, __m128i hi, int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, shift), low8), _mm_and_si128(_mm_srli_epi32(hi, shift), low8));
    };
    // A field of `bits` widened to 8 by repeating its top bits.
    auto widen = [](__m128i f, int bits) {
        return _mm_or_si128(_mm_slli_epi16(f, 8 - bits), _mm_srli_epi16(f, 2 * bits - 8));
    };
    LONG i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 4));
        __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        __m128i sr = channel(lo, hi, 16), sg = channel(lo, hi, 8), sb = channel(lo, hi, 0);
        __m128i sa = perPixel ? channel(lo, hi, 24) : ff;
        if (constant != 255) {  // x * 255 / 255 is x: nothing to scale
            sr = Mul16(sr, k), sg = Mul16(sg, k), sb = Mul16(sb, k), sa = Mul16(sa, k);
        }
        __m128i inv = _mm_sub_epi16(ff, sa);
        __m128i dr = widen(_mm_and_si128(_mm_srli_epi16(dv, redShift), five), 5);
        __m128i dg = widen(_mm_and_si128(_mm_srli_epi16(dv, 5), green), greenBits);
        __m128i db = widen(_mm_and_si128(dv, five), 5);
        __m128i r = _mm_min_epi16(_mm_add_epi16(sr, Mul16(dr, inv)), ff);
        __m128i g = _mm_min_epi16(_mm_add_epi16(sg, Mul16(dg, inv)), ff);
        __m128i b = _mm_min_epi16(_mm_add_epi16(sb, Mul16(db, inv)), ff);
        __m128i out = _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(r, 3), redShift),
                                   _mm_or_si128(_mm_slli_epi16(_mm_srli_epi16(g, 8 - greenBits), 5), _mm_srli_epi16(b, 3)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
    }
    for (; i < n; ++i) {
        ULONG sv = (s[i] & 0x00FFFFFFu) | (perPixel ? s[i] & 0xFF000000u : 0xFF000000u);
        d[i] = static_cast<USHORT>(FromArgb(dst, Over(sv, ToArgb(dst, d[i]), constant)));
    }
}

bool Aligned(const void* p) {
    return (reinterpret_cast<uintptr_t>(p) & 3) == 0;
}

}  // namespace
}  // namespace render

using namespace render;

static BOOL AlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                   RECTL* prclSrc, BLENDOBJ* pBlendObj) {
    Stretch st;
    if (pBlendObj == nullptr || pBlendObj->BlendFunction.BlendOp != AC_SRC_OVER ||
        !MakeStretch(psoDest, psoSrc, prclDest, prclSrc, &st))
        return FALSE;
    const BLENDFUNCTION& bf = pBlendObj->BlendFunction;
    bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
    // Per-pixel alpha lives in the top byte of a 32 bpp source; other targets are blended as colours.
    if ((perPixel && st.src.fmt.bpp != 32) || st.dst.fmt.indexed) return FALSE;
    ULONG constant = bf.SourceConstantAlpha;
    bool dstAlpha = st.dst.fmt.bpp == 32;
    Xlate xl(pxlo, st.src.fmt, st.dst.fmt);
    if (st.src.fmt.indexed && !xl.Translates()) return FALSE;  // indices without colours
    // Two 32 bpp surfaces of one layout blend their pixels as they are.
    bool raw = dstAlpha && st.src.fmt.bpp == 32 && SameLayout(st.src.fmt, st.dst.fmt) && !xl.Translates();
    // A 5-6-5 or 5-5-5 target from a source of 8-8-8 blends in 16-bit lanes.
    const Layout& df = st.dst.fmt;
    bool green6 = df.mask[0] == 0xF800 && df.mask[1] == 0x07E0 && df.mask[2] == 0x001F;
    bool green5 = df.mask[0] == 0x7C00 && df.mask[1] == 0x03E0 && df.mask[2] == 0x001F;
    bool rgb16 = df.bpp == 16 && (green6 || green5) && st.src.fmt.bpp == 32 && st.src.fmt.mask[0] == 0xFF0000 &&
                 st.src.fmt.mask[1] == 0xFF00 && st.src.fmt.mask[2] == 0xFF && !xl.Translates();
    LONG sw = st.x.srcHi - st.x.srcLo;
    // The same size both ways and unmirrored, rows of 4-byte pixels blend where they lie, a clip
    // rectangle at a time, without mapping a pixel.
    if (raw && !st.x.mirror && !st.y.mirror && sw == st.x.hi - st.x.lo && st.y.srcHi - st.y.srcLo == st.y.hi - st.y.lo &&
        Aligned(st.dst.scan0) && Aligned(st.src.scan0) && (st.dst.delta & 3) == 0 && (st.src.delta & 3) == 0) {
        RECTL area;
        if (intersect(RECTL{st.x.lo, st.y.lo, st.x.hi, st.y.hi}, RECTL{0, 0, st.dst.cx, st.dst.cy}, &area))
            ForEachClipRect(pco, area, CD_ANY, [&](const RECTL& r) {
                LONG sx = st.x.srcLo + (r.left - st.x.lo), sy = st.y.srcLo + (r.top - st.y.lo);
                OverRows32(st.dst.Row(r.top) + 4 * static_cast<size_t>(r.left), st.dst.delta,
                           st.src.Row(sy) + 4 * static_cast<size_t>(sx), st.src.delta, r.bottom - r.top,
                           r.right - r.left, constant, !perPixel);
            });
        Drawn(psoDest);
        return TRUE;
    }
    // Sized when first needed: rows blended straight from the source need neither.
    std::vector<ULONG> srow, line;
    LONG cached = -1;
    ForEachStretchRow(st, pco, [&](const RECTL& piece, LONG sy, const LONG* sx) {
        LONG n = piece.right - piece.left;
        auto gathered = [&] {
            line.resize(static_cast<size_t>(n));
            for (LONG i = 0; i < n; ++i) line[i] = ReadPixel(st.src, sx[i], sy);
            return reinterpret_cast<const BYTE*>(line.data());
        };
        BYTE* drow = raw ? st.dst.Row(piece.top) + 4 * static_cast<size_t>(piece.left) : nullptr;
        if (raw && Aligned(drow)) {
            const BYTE* srcRow = st.src.Row(sy) + 4 * static_cast<size_t>(sx[0]);
            bool contiguous = sx[n - 1] - sx[0] == n - 1 && Aligned(srcRow);
            if (!contiguous) srcRow = gathered();
            OverRows32(drow, 0, srcRow, 0, 1, n, constant, !perPixel);
            return;
        }
        if (rgb16) {
            BYTE* d16 = st.dst.Row(piece.top) + 2 * static_cast<size_t>(piece.left);
            const BYTE* srcRow = st.src.Row(sy) + 4 * static_cast<size_t>(sx[0]);
            if ((reinterpret_cast<uintptr_t>(d16) & 1) == 0) {
                if (sx[n - 1] - sx[0] != n - 1 || !Aligned(srcRow)) srcRow = gathered();
                OverRow16(reinterpret_cast<USHORT*>(d16), reinterpret_cast<const ULONG*>(srcRow), n, constant, perPixel,
                          green6, df);
                return;
            }
        }
        line.resize(static_cast<size_t>(n));
        srow.resize(static_cast<size_t>(sw));
        if (sy != cached) {
            ReadRow(st.src, st.x.srcLo, sy, sw, srow.data());
            for (ULONG& s : srow) {
                ULONG a = perPixel ? s & 0xFF000000u : 0xFF000000u;
                ULONG rgb = perPixel ? s & 0x00FFFFFFu : s;
                // Without a translation the source keeps its full precision until the blend.
                ULONG argb = xl.Translates() ? ToArgb(st.dst.fmt, xl.Map(rgb)) : ToArgb(st.src.fmt, rgb);
                // A 32 bpp target blends in its own byte order; others through 8-8-8.
                s = ((dstAlpha ? FromArgb(st.dst.fmt, argb) : argb) & 0x00FFFFFFu) | a;
            }
            cached = sy;
        }
        ReadRow(st.dst, piece.left, piece.top, n, line.data());
        for (LONG i = 0; i < n; ++i) {
            ULONG d = dstAlpha ? line[i] : ToArgb(st.dst.fmt, line[i]);
            ULONG r = Over(srow[sx[i] - st.x.srcLo], d, constant);
            line[i] = dstAlpha ? r : FromArgb(st.dst.fmt, r);
        }
        WriteRow(st.dst, piece.left, piece.top, n, line.data());
    });
    Drawn(psoDest);
    return TRUE;
}

BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, RECTL* prclSrc,
                   BLENDOBJ* pBlendObj) {
    render::Called("EngAlphaBlend", psoDest, psoSrc, pco, pxlo, prclDest, nullptr, nullptr, nullptr, 0);
    plat::gdi::detail::CallNote& c = render::Noted();
    render::NoteSourceRect(c, prclSrc);
    c.blend = pBlendObj;
    return render::Answered(AlphaBlend(psoDest, psoSrc, pco, pxlo, prclDest, prclSrc, pBlendObj));
}
