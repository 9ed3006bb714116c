// EngStretchBlt: COLORONCOLOR takes the nearest source pixel; when shrinking, BLACKONWHITE ANDs and
// WHITEONBLACK ORs the source pixels a target pixel covers, and HALFTONE averages them.
#include "stretch.h"
#include "hooks.h"

#include "rows.h"
#include "xlate.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace render {

// Target and source are both put in ascending order here, a reversal surviving only as the axis's
// mirror flag. On failure *out may be partly filled and must not be used.
bool MakeStretch(SURFOBJ* psoDst, SURFOBJ* psoSrc, const RECTL* prclDst, const RECTL* prclSrc, Stretch* out) {
    if (prclDst == nullptr || prclSrc == nullptr || !Sane(*prclDst) || !Sane(*prclSrc) ||
        !SurfFromSurfobj(psoDst, &out->dst) || !SurfFromSurfobj(psoSrc, &out->src))
        return false;
    if (!MakeAxis(prclDst->left, prclDst->right, prclSrc->left, prclSrc->right, &out->x) ||
        !MakeAxis(prclDst->top, prclDst->bottom, prclSrc->top, prclSrc->bottom, &out->y))
        return false;
    // The ranges are ordered by now, so testing the low and high ends is enough. The target may
    // hang over its surface, because ForEachStretchRow cuts it to size.
    return out->x.srcLo >= 0 && out->y.srcLo >= 0 && out->x.srcHi <= out->src.cx &&
           out->y.srcHi <= out->src.cy;
}

namespace {

// Target pixels of one row from the source row's values (`src` indexed by source x).
template <typename Pixel>
void NearestRow(Pixel* d, const ULONG* src, LONG srcLo, const LONG* sx, LONG n) {
    // The map holds absolute source columns while src starts at column srcLo, hence the
    // subtraction.
    for (LONG i = 0; i < n; ++i) d[i] = static_cast<Pixel>(src[sx[i] - srcLo]);
}

// The same for a 32 bpp row enlarged exactly twice across (`sx` takes each source pixel for two
// target pixels in a row): eight target pixels from four source values at a time.
void DoubledRow(ULONG* d, const ULONG* src, LONG srcLo, const LONG* sx, LONG n) {
    // A clipped piece can start in the middle of a pair: with sx = 5, 6, 6, 7, 7 the first pixel
    // is written alone, so that the loop below starts on a whole pair.
    LONG i = n > 1 && sx[0] != sx[1] ? 1 : 0;  // the row starts on the second pixel of a pair
    if (i == 1) d[0] = src[sx[0] - srcLo];
    for (; i + 8 <= n; i += 8) {
        // Eight target pixels take exactly the four source values from sx[i] on, so the load stays
        // within the columns that the map names.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (sx[i] - srcLo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_unpacklo_epi32(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 4), _mm_unpackhi_epi32(v, v));
    }
    // Up to seven pixels are left over; they go one at a time through the map.
    NearestRow(d + i, src, srcLo, sx + i, n - i);
}

// Works out one target pixel from the block of source pixels behind it. An axis that does not
// shrink contributes just its nearest pixel, so a stretch that shrinks only one way combines along
// that way alone.
ULONG Combine(const Stretch& st, ULONG iMode, LONG tx, LONG ty, Xlate& xl) {
    LONG x0, x1, y0, y1;
    if (st.x.Shrinks()) {
        st.x.Footprint(tx, &x0, &x1);
    } else {
        x0 = st.x.Nearest(tx);
        x1 = x0 + 1;
    }
    if (st.y.Shrinks()) {
        st.y.Footprint(ty, &y0, &y1);
    } else {
        y0 = st.y.Nearest(ty);
        y1 = y0 + 1;
    }
    if (iMode == HALFTONE) {
        ULONG sum[3] = {0, 0, 0}, n = 0;
        for (LONG sy = y0; sy < y1; ++sy)
            for (LONG sx = x0; sx < x1; ++sx, ++n) {
                // Each pixel is translated to the target's format before it is split into
                // channels, because the average is taken of target colours and not of raw source
                // values.
                ULONG c = ToArgb(st.dst.fmt, xl.Map(ReadPixel(st.src, sx, sy)));
                for (int i = 0; i < 3; ++i) sum[i] += (c >> (16 - 8 * i)) & 0xFF;
            }
        ULONG argb = 0xFF000000u;
        // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) / 4 = 3. The
        // divisor is at least 1, since a footprint holds at least one pixel on each axis.
        for (int i = 0; i < 3; ++i) argb |= ((sum[i] + n / 2) / n) << (16 - 8 * i);
        return FromArgb(st.dst.fmt, argb);
    }
    // The start value must not affect the result: all ones for AND, zero for OR.
    ULONG v = iMode == BLACKONWHITE ? 0xFFFFFFFFu : 0;
    for (LONG sy = y0; sy < y1; ++sy)
        for (LONG sx = x0; sx < x1; ++sx) {
            ULONG s = ReadPixel(st.src, sx, sy);
            v = iMode == BLACKONWHITE ? v & s : v | s;
        }
    // AND and OR work on untranslated source values, so the translation comes once, at the end.
    return xl.Map(v);
}

}  // namespace
}  // namespace render

using namespace render;

static BOOL StretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* /*pca*/, POINTL* /*pptlHTOrg*/, RECTL* prclDest, RECTL* prclSrc,
                   POINTL* pptlMask, ULONG iMode) {
    Stretch st;
    if (!MakeStretch(psoDest, psoSrc, prclDest, prclSrc, &st)) return FALSE;
    if (iMode < BLACKONWHITE || iMode > HALFTONE) return FALSE;
    Surf mask;
    bool masked = psoMask != nullptr;
    LONG mx = 0, my = 0;
    if (masked) {
        if (!SurfFromSurfobj(psoMask, &mask) || mask.fmt.bpp != 1 || (pptlMask && !Sane(*pptlMask)))
            return FALSE;
        // The mask covers the source rectangle from pptlMask on.
        mx = (pptlMask ? pptlMask->x : 0) - st.x.srcLo;
        my = (pptlMask ? pptlMask->y : 0) - st.y.srcLo;
        // Adding mx and my turns a source position into a mask position. With the mask origin at 3
        // and srcLo at 10, mx is -7 and source column 12 reads mask column 5. The whole shifted
        // source rectangle has to lie on the mask, as ReadPixel is called on it below without a
        // further check.
        if (st.x.srcLo + mx < 0 || st.y.srcLo + my < 0 || st.x.srcHi + mx > mask.cx ||
            st.y.srcHi + my > mask.cy)
            return FALSE;
    }
    // HALFTONE onto an indexed target takes the nearest pixel instead, because palette indices
    // have no channels to average.
    bool averaging =
        (iMode == HALFTONE && !st.dst.fmt.indexed) || iMode == BLACKONWHITE || iMode == WHITEONBLACK;
    bool combine = averaging && (st.x.Shrinks() || st.y.Shrinks());
    Xlate xl(pxlo, st.src.fmt, st.dst.fmt);
    Scratch<ULONG> lineRoom, srowRoom;
    // Source rows are read and translated once and reused while the target rows map onto them.
    LONG sw = st.x.srcHi - st.x.srcLo;
    ULONG* srow = srowRoom.Get(static_cast<size_t>(sw));
    // No source row is negative once MakeStretch has succeeded, so -1 forces the first read.
    LONG cached = -1;
    // Nearest of target pixel t is then srcLo + (t - lo) / 2.
    bool doubled = !st.x.mirror && st.x.hi - st.x.lo == 2 * (st.x.srcHi - st.x.srcLo);
    // The product is widened to 64 bits before multiplying, and it measures the whole target
    // rectangle in bytes, not the clipped part.
    bool large = LargeTarget(static_cast<ULONGLONG>(st.x.hi - st.x.lo) * (st.y.hi - st.y.lo) * st.dst.fmt.bpp / 8);
    // The last piece written straight into the target, kept so that the next one can be copied
    // from it.
    struct Previous {
        const BYTE* row;
        LONG sy, left, right, y;
    } prev{nullptr, 0, 0, 0, 0};
    ForEachStretchRow(st, pco, [&](const RECTL& piece, LONG sy, const LONG* sx) {
        LONG n = piece.right - piece.left;
        ULONG* line = lineRoom.Get(static_cast<size_t>(n));
        if (combine) {
            // The target's own pixels are loaded first, so that those the mask excludes are
            // written back unchanged.
            ReadRow(st.dst, piece.left, piece.top, n, line);
            for (LONG i = 0; i < n; ++i)
                if (!masked || ReadPixel(mask, sx[i] + mx, sy + my) != 0)
                    line[i] = Combine(st, iMode, piece.left + i, piece.top, xl);
        } else {
            // When a row is enlarged three times, three target rows in succession share one read
            // and one translation.
            if (sy != cached) {
                ReadRow(st.src, st.x.srcLo, sy, sw, srow);
                xl.MapRow(srow, sw);
                cached = sy;
            }
            ULONG bpp = st.dst.fmt.bpp, bytes = bpp / 8;
            BYTE* drow = bpp == 8 || bpp == 16 || bpp == 32
                             ? st.dst.Row(piece.top) + bytes * static_cast<size_t>(piece.left)
                             : nullptr;
            // The typed writes below need a row start aligned to the pixel size. Masked pieces,
            // misaligned rows and the 1, 4 and 24 bpp formats go through the line buffer and
            // WriteRow instead.
            if (!masked && drow != nullptr && (reinterpret_cast<uintptr_t>(drow) & (bytes - 1)) == 0) {
                // An enlarged row repeats the target row above it.
                if (prev.row != nullptr && prev.sy == sy && prev.left == piece.left &&
                    prev.right == piece.right && prev.y + 1 == piece.top) {
                    // Source row and column range both match those of the piece directly above, so
                    // its finished pixels are the ones wanted here.
                    CopyRows(drow, 0, prev.row, 0, 1, bytes * static_cast<size_t>(n), large);
                } else if (bpp == 32 && doubled) {
                    DoubledRow(reinterpret_cast<ULONG*>(drow), srow, st.x.srcLo, sx, n);
                } else if (bpp == 32) {
                    NearestRow(reinterpret_cast<ULONG*>(drow), srow, st.x.srcLo, sx, n);
                } else if (bpp == 16) {
                    NearestRow(reinterpret_cast<USHORT*>(drow), srow, st.x.srcLo, sx, n);
                } else {
                    NearestRow(drow, srow, st.x.srcLo, sx, n);
                }
                // Also set after a copy, so a run of equal rows keeps copying, each from the one
                // above.
                prev = Previous{drow, sy, piece.left, piece.right, piece.top};
                return;
            }
            // Without a mask every entry of line is overwritten, so the target need not be read.
            if (masked) ReadRow(st.dst, piece.left, piece.top, n, line);
            for (LONG i = 0; i < n; ++i)
                if (!masked || ReadPixel(mask, sx[i] + mx, sy + my) != 0) line[i] = srow[sx[i] - st.x.srcLo];
        }
        WriteRow(st.dst, piece.left, piece.top, n, line);
    });
    Drawn(psoDest);
    return TRUE;
}

// Notes the call's arguments before any drawing is tried, so they are set for a refused call as
// well, then hands the result back through Answered.
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                   POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
    render::Called("EngStretchBlt", psoDest, psoSrc, pco, pxlo, prclDest, nullptr, nullptr, nullptr, 0);
    plat::gdi::detail::CallNote& c = render::Noted();
    c.mask = psoMask;
    render::NoteSourceRect(c, prclSrc);
    c.mode = iMode;
    return render::Answered(StretchBlt(psoDest, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode));
}
