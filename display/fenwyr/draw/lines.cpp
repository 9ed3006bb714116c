// DrvStrokePath and the segment walker: whole-pixel horizontal and vertical segments become
// one-pixel rectangles; every other segment is normalised into the first octant, its first and last
// pixels chosen by the diamond rule, clipped, and cut into strips in 64-bit arithmetic.
#include "fenwyr/draw/lines.h"

#include "fenwyr/core/entries.h"

namespace {
// Rounding choices by flag bits 2-4 (exchanged, negated, slope one).
const ULONG kRounding[8] = {0x8080, 0x8080, 0x80, 0x8000, 0x8000, 0, 0x80, 0};

LONGLONG llFloorDiv(LONGLONG a, LONGLONG b) {
    LONGLONG q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
LONGLONG llAbs(LONGLONG l) { return l < 0 ? -l : l; }

// Sets the style walk to the pixel at `lPosition` (in pixels from the style's start), walking the
// entries in order or, for a line drawn from its far end, reversed.
VOID vStyleAt(STYLESTATE* pls, LONG lPosition, BOOL bReversed) {
    LONG* pl = bReversed ? pls->plReversed : pls->plInOrder;
    ULONG ulMask = bReversed ? ~pls->ulStartMask : pls->ulStartMask;
    LONG p = lPosition % pls->lTwicePeriod;
    if (p < 0) p += pls->lTwicePeriod;
    if (bReversed) p = pls->lTwicePeriod - 1 - p;
    if (p >= pls->lPeriod) {
        p -= pls->lPeriod;
        if (pls->cEntries & 1) ulMask = ~ulMask;
    }
    ULONG i = 0;
    while (p >= pl[i]) {
        p -= pl[i];
        i = (i + 1) % pls->cEntries;
        ulMask = ~ulMask;
    }
    pls->plFirst = pl;
    pls->plLast = pl + pls->cEntries - 1;
    pls->plCurrent = pl + i;
    pls->lRemaining = pl[i] - p;
    pls->ulMask = ulMask;
}

struct SEGMENT {
    ULONG fl;
    LONG x, y;  // integer start in the normalised frame
    LONGLONG dM, dN, gamma, beta;
};

// Step 10: the pixels xs to xl of the segment, from its row ys.
VOID vDrawPixels(PDEV* ppdev, const SEGMENT& sg, LONGLONG xs, LONGLONG xl, LONGLONG ys, STYLESTATE* pls,
                 LONG lStyleFirst, const PFNSTRIP* apfn, ULONG ulRop) {
    LONGLONG n = xl - xs + 1;
    if (n <= 0) return;
    ULONG fl = sg.fl;
    STRIPREC sr;
    LONG x = static_cast<LONG>(sg.x + xs), y = static_cast<LONG>(sg.y + ys);
    if (fl & FL_FLIP_XY) {
        LONG t = x;
        x = y, y = t;
    }
    if (fl & FL_FLIP_V) y = -y;
    sr.x = x, sr.y = y;
    if (fl & FL_STYLED) vStyleAt(pls, lStyleFirst, (fl & FL_FLIP_H) != 0);
    LONGLONG dM = sg.dM, dN = sg.dN, beta = sg.beta;
    if (!(fl & FL_STYLED) && dM < 2 * dN) {
        // Runs along the diagonal: the horizontal steps made so far play the minor axis's part.
        fl |= FL_FLIP_DIAGONAL;
        beta = ~beta - dM;
        dN = dM - dN;
        ys = xs - ys;
    }
    sr.flFlips = fl;
    PFNSTRIP pfn = apfn[fl & FL_STRIP_MASK];
    LONGLONG cLeft = n;
    sr.cStrips = 0;
    auto vAdd = [&](LONGLONG c) {
        if (c > cLeft) c = cLeft;
        sr.alStrips[sr.cStrips++] = static_cast<LONG>(c);
        cLeft -= c;
        if (sr.cStrips == kStripBatch) {
            pfn(ppdev, &sr, ulRop, pls);
            sr.cStrips = 0;
        }
    };
    if (dN == 0) {
        vAdd(cLeft);
    } else {
        LONGLONG q = dM / dN, r = dM % dN;
        LONGLONG t = (ys + 1) * dM + beta;
        LONGLONG e = t - llFloorDiv(t, dN) * dN;
        vAdd(llFloorDiv(t, dN) - xs + 1);
        while (cLeft > 0) {
            LONGLONG c = q;
            if (e + r >= dN) {
                ++c;
                e += r - dN;
            } else {
                e += r;
            }
            vAdd(c);
        }
    }
    if (sr.cStrips) pfn(ppdev, &sr, ulRop, pls);
}
}  // namespace

BOOL bStrokeLines(PDEV* ppdev, POINTFIX ptfxFirst, const POINTFIX* pptfxBuf, const CLIPLINE* pcl, ULONG cptfx,
                  STYLESTATE* pls, const RECTL* prclClip, const PFNSTRIP* apfn, ULONG flStart, ULONG ulRop) {
    POINTFIX A = ptfxFirst;
    for (ULONG iPoint = 0; iPoint < cptfx; A = pptfxBuf[iPoint++]) {
        POINTFIX B = pptfxBuf[iPoint];
        ULONG fl = flStart;
        // Whole pixels on one row or column: a one-pixel rectangle.
        if (!(fl & (FL_STYLED | FL_SIMPLE_CLIP | FL_COMPLEX_CLIP)) && (A.x == B.x || A.y == B.y) &&
            !((A.x | A.y | B.x | B.y) & 15)) {
            if (A.x != B.x || A.y != B.y) vIntegerLine(ppdev, A.x >> 4, A.y >> 4, B.x >> 4, B.y >> 4, ulRop);
            continue;
        }
        LONGLONG M0 = A.x, N0 = A.y, M1 = B.x, N1 = B.y;
        if (M1 < M0) {
            LONGLONG t = M0;
            M0 = M1, M1 = t;
            t = N0, N0 = N1, N1 = t;
            fl |= FL_FLIP_H;
        }
        LONGLONG dM = M1 - M0;
        if (N1 < N0) {
            N0 = -N0, N1 = -N1;
            fl |= FL_FLIP_V;
        }
        LONGLONG dN = N1 - N0;
        if (dN == dM) fl |= FL_FLIP_SLOPE_ONE;
        if (dN > dM) {
            LONGLONG t = dM;
            dM = dN, dN = t;
            t = M0, M0 = N0, N0 = t;
            fl |= FL_FLIP_XY;
        }
        fl |= kRounding[(fl & 0x1C) >> 2];

        SEGMENT sg;
        sg.x = static_cast<LONG>(M0 >> 4), sg.y = static_cast<LONG>(N0 >> 4);
        M0 &= 15, N0 &= 15;
        LONGLONG gamma = dM * (N0 + 8) - M0 * dN;
        if (fl & FL_ROUND_8000) gamma -= 1;
        gamma >>= 4;
        LONGLONG beta = ~gamma;
        LONGLONG N1f = (N0 + dN) & 15, M1f = (M0 + dM) & 15;
        LONGLONG xl = (M0 + dM) >> 4, xs, ys;
        LONGLONG b = (fl & FL_ROUND_80) ? 1 : 0;

        // The diamond rule: which pixels the end points' diamonds give the segment.
        if (fl & FL_FLIP_H) {
            if ((N1f != 0 && llAbs(N1f - 8) + M1f > 16) || (N1f == 0 && M1f + 8 - b >= 16)) ++xl;
            LONGLONG lOffset = 0;
            BOOL bDone = FALSE;
            xs = 1;
            if ((fl & 0x90) == FL_FLIP_SLOPE_ONE) {
                if (N1f != 0 && M1f == N1f + 8) ++xl;
                if (N0 != 0 && M0 == N0 + 8) xs = 2, lOffset = dN, bDone = TRUE;
            }
            if (!bDone && ((N0 != 0 && llAbs(N0 - 8) + M0 > 16) || (N0 == 0 && M0 + 8 - b >= 16))) xs = 2, lOffset = dN;
            LONGLONG g = lOffset + gamma;
            ys = g >= 2 * dM - dN ? 2 : g >= dM - dN ? 1 : 0;
        } else {
            --xl;
            if (M1f != 0 && ((N1f != 0 && M1f >= llAbs(N1f - 8)) || (N1f == 0 && M1f + 8 - b >= 16))) ++xl;
            BOOL bDone = FALSE;
            xs = 0;
            if ((fl & 0x90) == 0x90) {
                if (M1f != 0 && N1f == M1f + 8) --xl;
                if (M0 != 0 && N0 == M0 + 8) bDone = TRUE;
            }
            if (!bDone && M0 != 0 && ((N0 != 0 && M0 >= llAbs(N0 - 8)) || (N0 == 0 && M0 + 8 - b >= 16))) xs = 1;
            ys = gamma >= dM - (xs == 1 ? dN : 0) ? 1 : 0;
        }
        LONGLONG n = xl - xs + 1;
        if (n <= 0) continue;
        sg.fl = fl, sg.dM = dM, sg.dN = dN, sg.gamma = gamma, sg.beta = beta;
        LONG lStyle = pls ? pls->lPosition : 0;
        if (pls) pls->lPosition = static_cast<LONG>((pls->lPosition + n) % pls->lTwicePeriod);
        // The style position of pixel xp from the style position of the segment's first point: the
        // pixels count from the other end when the points were exchanged.
        const LONGLONG xs0 = xs;
        auto lStyleOf = [&](LONG lBase, LONGLONG xp) {
            return static_cast<LONG>(lBase + ((fl & FL_FLIP_H) ? xs0 + n - 1 - xp : xp - xs0));
        };

        if (fl & FL_COMPLEX_CLIP) {
            // Runs count pixels from the line's first point: from the far end when exchanged.
            for (ULONG i = 0; i < pcl->c; ++i) {
                LONGLONG a, z;
                if (fl & FL_FLIP_H) {
                    a = xs0 + n - pcl->arun[i].iStop - 1, z = xs0 + n - pcl->arun[i].iStart - 1;
                } else {
                    a = xs0 + pcl->arun[i].iStart, z = xs0 + pcl->arun[i].iStop;
                }
                if (a < xs0) a = xs0;
                if (z > xs0 + n - 1) z = xs0 + n - 1;
                if (z < a) continue;
                LONGLONG ya = llFloorDiv(a * dN + gamma, dM);
                LONG lRunStyle = pls ? lStyleOf(pls->lClipPosition, a) : 0;
                vDrawPixels(ppdev, sg, a, z, ya, pls, lRunStyle, apfn, ulRop);
            }
            continue;
        }

        if (fl & FL_SIMPLE_CLIP) {
            const RECTL& rc = prclClip[(fl & 0xC) >> 2];
            LONGLONG cl = rc.left - sg.x, ct = rc.top - sg.y, cr = rc.right - sg.x, cb = rc.bottom - sg.y;
            if (!(ys < cb && xs < cr && xl >= cl)) continue;
            if (xl > cr - 1) xl = cr - 1;
            LONGLONG yl = llFloorDiv(xl * dN + gamma, dM);
            if (yl < ct) continue;
            if (yl >= cb) xl = llFloorDiv(cb * dM + beta, dN);
            if (xs < cl) {
                xs = cl;
                ys = llFloorDiv(xs * dN + gamma, dM);
                if (ys >= cb) continue;
            }
            if (ys < ct) {
                ys = ct;
                xs = llFloorDiv(ys * dM + beta, dN) + 1;
                if (xs >= cr) continue;
            }
            if (xl < xs) continue;
            vDrawPixels(ppdev, sg, xs, xl, ys, pls, lStyleOf(lStyle, xs), apfn, ulRop);
            continue;
        }
        vDrawPixels(ppdev, sg, xs, xl, ys, pls, lStyleOf(lStyle, xs), apfn, ulRop);
    }
    return TRUE;
}
