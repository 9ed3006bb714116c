// EngAlphaBlend: source over target with a constant alpha, a per-pixel alpha (premultiplied 32 bpp
// source, AC_SRC_ALPHA) or both, stretching to the nearest pixel. Each product a * b / 255 is rounded
// to nearest; a 32 bpp target keeps its own alpha channel blended the same way.
#include "stretch.h"
#include "xlate.h"

namespace render {
namespace {

inline ULONG Mul(ULONG a, ULONG b) {
    ULONG t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// s and d as 0xAARRGGBB; sa the source alpha after the constant alpha.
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

}  // namespace
}  // namespace render

using namespace render;

BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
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
    LONG sw = st.x.srcHi - st.x.srcLo;
    std::vector<ULONG> srow(static_cast<size_t>(sw)), line;
    LONG cached = -1;
    ForEachStretchRow(st, pco, [&](const RECTL& piece, LONG sy, const LONG* sx) {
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
        LONG n = piece.right - piece.left;
        line.resize(static_cast<size_t>(n));
        ReadRow(st.dst, piece.left, piece.top, n, line.data());
        for (LONG i = 0; i < n; ++i) {
            ULONG d = dstAlpha ? line[i] : ToArgb(st.dst.fmt, line[i]);
            ULONG r = Over(srow[sx[i] - st.x.srcLo], d, constant);
            line[i] = dstAlpha ? r : FromArgb(st.dst.fmt, r);
        }
        WriteRow(st.dst, piece.left, piece.top, n, line.data());
    });
    return TRUE;
}
