// DrvStrokePath: cosmetic solid and styled lines. Each segment is normalised to the first octant,
// the pixels of the engine's cosmetic-line rule are found with 64-bit error terms, clipped, and cut
// into strips for the strip routines.
#include "jorvak/core/entries.h"
#include "jorvak/draw/lines.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/memory/heap.h"

namespace {

// Turns a path into strips of pixels and hands them to the routines in gapfnStrip. DrvStrokePath
// loads destination, colour and style, then feeds bDrawLineRuns either batches of path points or
// single clipped lines with their visible runs. Each segment passes through bNormalise, for a
// rectangular clip through bClipSegment, and then through vDrawSegment, which undoes the
// normalisation for the start pixel. STYLESTATE lives for the whole call: iStyleNext carries the
// dash position from segment to segment and is finally written back to the line attributes.
constexpr ULONG kClipLineBytes = 184;  // a CLIPLINE with room for 20 runs

// Ties between two pixels: x-major lines take the upper one, y-major lines (exchanged axes, entries 1
// and 3) the right one, as the engine's cosmetic-line rule does.
const FLONG gaflRound[8] = {0x8080, 0x80, 0x80, 0, 0x8000, 0, 0x80, 0};

LONG lAbs(LONG l) { return l < 0 ? -l : l; }

// The style position at the start of a segment of n pixels, and where the strip routines start.
VOID vPlaceStyle(STYLESTATE* pls, FLONG fl, LONG n, LONG first, LONG x0) {
    LONG s0 = pls->iStyleNext;
    pls->iStyleNext += n;
    if (pls->iStyleNext >= pls->cStyleTotal2) pls->iStyleNext %= pls->cStyleTotal2;
    // s is the style position of the first pixel drawn. A flipped segment is drawn from its path
    // end backwards, so its position is counted from the end and then mirrored within the double
    // period: with a double period of 12, a start at 0 and 5 pixels, s = 5 becomes 7 in the
    // reversed steps.
    LONG s = (fl & FL_FLIP_H) ? pls->iStyleNext + first - x0 : s0 + x0 - first;
    if (s < 0 || s >= pls->cStyleTotal2) {
        s %= pls->cStyleTotal2;
        if (s < 0) s += pls->cStyleTotal2;
    }
    LONG* pl;
    if (fl & FL_FLIP_H) {
        s = -s;
        if (s < 0) s += pls->cStyleTotal2;
        // The double period has an even number of steps, so read backwards it begins with the
        // opposite of the start state.
        pls->flStyleMask = ~pls->flStyleStartMask;
        pl = pls->alStyleReverse;
    } else {
        pls->flStyleMask = pls->flStyleStartMask;
        pl = pls->alStyleForward;
    }
    pls->pStyleFirst = pl;
    pls->pStyleLast = pl + pls->cStyleSteps - 1;
    if (s >= pls->cStyleTotal) {
        s -= pls->cStyleTotal;
        // After an odd number of steps the second pass has dashes and gaps exchanged. The
        // alternate style has one step of 1: position 1 falls in the second pass and is a gap.
        if (pls->cStyleSteps & 1) pls->flStyleMask = ~pls->flStyleMask;
    }
    ULONG i = 0;
    while (s >= pl[i]) s -= pl[i++];
    pls->pStyleCur = pl + i;
    pls->cStyleLeft = pl[i] - s;
    if (i & 1) pls->flStyleMask = ~pls->flStyleMask;
}

// Advances the style exactly as vPlaceStyle would, for a segment that is clipped away, so that
// later dashes stay in phase.
VOID vStyleSkip(STYLESTATE* pls, LONG n) {
    pls->iStyleNext += n;
    if (pls->iStyleNext >= pls->cStyleTotal2) pls->iStyleNext %= pls->cStyleTotal2;
}

// The normalised segment: origin pixel, error terms and the columns of its first and last pixels.
struct SEGMENT {
    FLONG fl;
    LONG x, y;
    // In 28.4 units, dM is the major and dN the minor extent, with dN <= dM. Column x lies in row
    // (x * dN + G) / dM, and row y ends at column ((y + 1) * dM + B) / dN, where B = -G - 1.
    LONGLONG dM, dN, G, B;
    // Columns and rows here count from the origin pixel. first and n keep the unclipped extent,
    // which the style and the clip runs are measured against.
    LONG x0, y0, x1, first, n;
};

// Step 8: the pixels x0..x1 of the segment, from row y0, as strips.
VOID vDrawSegment(PDEV* ppdev, SEGMENT sg, LONG x0, LONG y0, LONG x1, STYLESTATE* pls, const PFNSTRIP* apfnStrip,
                  ULONG rop) {
    STRIPRUN strip;
    LONG a = sg.x + x0, b = sg.y + y0;
    // Undoes bNormalise in reverse order: first the exchange of axes, then the negated y.
    if (sg.fl & FL_FLIP_D) {
        LONG t = a;
        a = b;
        b = t;
    }
    if (sg.fl & FL_FLIP_V) b = -b;
    LONGLONG c = LONGLONG(x1) - x0 + 1;
    FLONG fl = sg.fl;
    if (fl & FL_STYLED) vPlaceStyle(pls, fl, sg.n, sg.first, x0);
    LONGLONG dM = sg.dM, dN = sg.dN, B = sg.B, yy = y0;
    // Above half slope, the runs along the diagonal are longer than those along the axis, so the
    // line is recast with x - y as its row. Styled lines stay out because their diagonal table
    // entries are null.
    if (2 * dN > dM && !(fl & FL_STYLED)) {
        fl |= FL_DIAGONAL;
        B = sg.G - dM;
        dN = dM - dN;
        yy = x0 - yy;
    }
    strip.flStrips = fl;
    strip.x = a;
    strip.y = b;
    strip.cStrips = 0;
    PFNSTRIP pfn = apfnStrip[fl & FL_STRIP_MASK];
    LONGLONG len, rho = 0, q = 0, rho1 = 0;
    if (dN == 0) {
        // A level or exactly diagonal line is a single run; the huge length is trimmed at the end
        // and the division by zero avoided.
        len = 0x7FFFFFFF;
    } else {
        // From (0,0) to (10,4) in pixels, dM = 160, dN = 64 and B = -80. E is 80, so the first
        // strip is 80 / 64 + 1 = 2 long with rho = 16; q = 2 and rho1 = 32 then give 2, 3, 2 and
        // 1, ten pixels in all.
        LONGLONG E = B + dM * (yy + 1);
        len = E / dN - x0 + 1;
        rho = E % dN;
        q = dM / dN;
        rho1 = dM % dN;
    }
    c -= len;
    while (c > 0) {
        strip.alStrips[strip.cStrips++] = static_cast<LONG>(len);
        // The strip routine leaves x and y behind the last strip, so the next batch carries on
        // from there.
        if (strip.cStrips == STRIP_MAX) {
            pfn(ppdev, &strip, rop, pls);
            strip.cStrips = 0;
        }
        rho += rho1;
        if (rho >= dN) {
            len = q + 1;
            rho -= dN;
        } else {
            len = q;
        }
        c -= len;
    }
    // c is zero or negative here and cuts the last strip to the end of the segment.
    strip.alStrips[strip.cStrips++] = static_cast<LONG>(len + c);
    pfn(ppdev, &strip, rop, pls);
}

// Steps 1 to 5: FALSE when the segment lights no pixel.
BOOL bNormalise(POINTFIX P, POINTFIX Q, FLONG flStart, SEGMENT* psg) {
    FLONG fl = flStart;
    if (Q.x < P.x) {
        POINTFIX t = P;
        P = Q;
        Q = t;
        fl |= FL_FLIP_H;
    }
    // The subtraction is unsigned to avoid signed overflow; an extent too large for a LONG shows
    // up as negative and the segment is dropped.
    LONG dM = static_cast<LONG>(static_cast<ULONG>(Q.x) - static_cast<ULONG>(P.x));
    if (dM < 0) return FALSE;
    if (Q.y < P.y) {
        P.y = -P.y;
        Q.y = -Q.y;
        fl |= FL_FLIP_V;
    }
    LONG dN = static_cast<LONG>(static_cast<ULONG>(Q.y) - static_cast<ULONG>(P.y));
    if (dN < 0) return FALSE;
    if (static_cast<ULONG>(dN) >= static_cast<ULONG>(dM)) {
        if (dN == dM) {
            fl |= FL_FLIP_SLOPE_ONE;
        } else {
            LONG t = dM;
            dM = dN;
            dN = t;
            t = P.x;
            P.x = P.y;
            P.y = t;
            fl |= FL_Y_MAJOR | FL_FLIP_D;
        }
    }
    if (dM == 0) return FALSE;  // a point
    // The index is built from the exchanged-axes, flipped-y and slope-one bits, so all three must
    // be settled before this line.
    fl |= gaflRound[(fl >> 2) & 7];
    LONG fx0 = P.x & 15, fy0 = P.y & 15;
    // The 8 is half a pixel, which rounds to the nearest row. Taking 1 off before the shift sends
    // exact ties to the lower row number: for a level line with dM = 160 and fy0 = 8, G drops from
    // 160 to 159 and the row from 1 to 0.
    LONGLONG G = LONGLONG(dM) * (fy0 + 8) - LONGLONG(dN) * fx0;
    if (fl & FL_Y_ROUND_DOWN) G -= 1;
    G >>= 4;
    LONG x1 = static_cast<LONG>((LONGLONG(fx0) + dM) >> 4);
    LONG fx1 = static_cast<LONG>((fx0 + LONGLONG(dM)) & 15), fy1 = static_cast<LONG>((fy0 + LONGLONG(dN)) & 15);
    LONG down = (fl & FL_X_ROUND_DOWN) ? 1 : 0;
    // Rounds a fraction to column 0 or 1; down decides the tie, so 8 gives 0 when it is set and 1
    // otherwise.
    auto r = [down](LONG v) { return (v + 8 - down) >> 4; };
    LONG x0, y0;
    // A pixel is lit when the path leaves the diamond around its centre. Here the path runs right
    // to left, so x1 is its first pixel, and the pixel whose diamond holds the left end point is
    // left out.
    if (fl & FL_FLIP_H) {
        if (fy1 == 0) x1 += r(fx1);
        else if (lAbs(fy1 - 8) + fx1 > 16) x1 += 1;
        LONGLONG delta = 0;
        BOOL bSettled = FALSE;
        // Lines of slope one can run along a diamond's edge, where the general test cannot settle
        // the tie. The mask 0x90 combines the slope-one and x-round-down flags.
        if ((fl & 0x90) == 0x10) {
            if (fy1 > 0 && fx1 == fy1 + 8) x1 += 1;
            if (fy0 > 0 && fx0 == fy0 + 8) {
                x0 = 2;
                delta = dN;
                bSettled = TRUE;
            }
        }
        if (!bSettled) {
            x0 = 1;
            if ((fy0 == 0 && r(fx0) == 1) || (fy0 != 0 && lAbs(fy0 - 8) + fx0 > 16)) {
                x0 = 2;
                delta = dN;
            }
        }
        // Finds the row of column x0 by comparison instead of division; delta adds the extra dN
        // when x0 is 2.
        LONGLONG e = G + delta;
        y0 = e >= 2 * LONGLONG(dM) - dN ? 2 : e >= LONGLONG(dM) - dN ? 1 : 0;
    } else {
        // Going left to right the end is exclusive: the column at the end point counts only if the
        // line has already left its diamond. The same test on the start point moves x0 to 1 when
        // the line begins past the first diamond.
        x1 -= 1;
        if (fx1 > 0 && (fy1 == 0 ? r(fx1) == 1 : lAbs(fy1 - 8) <= fx1)) x1 += 1;
        BOOL bSettled = FALSE;
        if ((fl & 0x90) == 0x90) {
            if (fx1 > 0 && fy1 == fx1 + 8) x1 -= 1;
            if (fx0 > 0 && fy0 == fx0 + 8) {
                x0 = 0;
                bSettled = TRUE;
            }
        }
        if (!bSettled) {
            x0 = 0;
            if (fx0 > 0 && (fy0 == 0 ? r(fx0) == 1 : lAbs(fy0 - 8) <= fx0)) x0 = 1;
        }
        y0 = G >= LONGLONG(dM) - (x0 == 1 ? dN : 0) ? 1 : 0;
    }
    *psg = {fl, P.x >> 4, P.y >> 4, dM, dN, G, -G - 1, x0, y0, x1, x0, x1 - x0 + 1};
    // A short segment that never leaves a diamond ends up with n = 0: a level one from 0 to 4/16
    // gets x0 = 0 and x1 = -1.
    return psg->n > 0;
}

// Step 7: the part of the segment inside the clip rectangle (in the segment's own orientation).
BOOL bClipSegment(const SEGMENT& sg, const RECTL* prclClip, LONG* px0, LONG* py0, LONG* px1) {
    // Picks the rectangle already transformed like the segment, by the exchanged-axes and
    // flipped-y bits. Right and bottom are exclusive.
    const RECTL& rc = prclClip[(sg.fl >> 2) & 3];
    LONGLONG l = LONGLONG(rc.left) - sg.x, t = LONGLONG(rc.top) - sg.y;
    LONGLONG r = LONGLONG(rc.right) - sg.x, b = LONGLONG(rc.bottom) - sg.y;
    LONGLONG x0 = *px0, y0 = *py0, x1 = *px1;
    if (b <= y0 || r <= x0 || l > x1) return FALSE;
    if (x1 >= r) x1 = r - 1;
    LONGLONG y1 = (x1 * sg.dN + sg.G) / sg.dM;
    if (t > y1) return FALSE;
    // The last column of row b - 1. With dM = 160, dN = 64, B = -80 and b = 3 this is 400 / 64 =
    // 6.
    if (y1 >= b && sg.dN) x1 = (b * sg.dM + sg.B) / sg.dN;
    if (x0 < l) {
        y0 = (l * sg.dN + sg.G) / sg.dM;
        if (y0 >= b) return FALSE;
        x0 = l;
    }
    if (y0 < t && sg.dN) {
        // One past the last column of row t - 1: with the same numbers and t = 2, 240 / 64 + 1 =
        // 4.
        x0 = (t * sg.dM + sg.B) / sg.dN + 1;
        y0 = t;
        if (x0 >= r) return FALSE;
    }
    *px0 = static_cast<LONG>(x0);
    *py0 = static_cast<LONG>(y0);
    *px1 = static_cast<LONG>(x1);
    return TRUE;
}

}  // namespace

BOOL bDrawLineRuns(PDEV* ppdev, const POINTFIX* pptfxFirst, const POINTFIX* pptfxBuf, const RUN* prun, ULONG cptfx,
                   STYLESTATE* pls, const RECTL* prclClip, const PFNSTRIP* apfnStrip, FLONG flStart, ULONG rop) {
    POINTFIX P = *pptfxFirst;
    // With runs given, cptfx counts the runs and the buffer holds one end point; without them it
    // counts points.
    const POINTFIX* pptfxEnd = pptfxBuf + (prun ? 1 : cptfx);
    for (const POINTFIX* pQ = pptfxBuf; pQ < pptfxEnd; P = *pQ++) {
        SEGMENT sg;
        if (!bNormalise(P, *pQ, flStart, &sg)) continue;
        if (sg.fl & FL_COMPLEX_CLIP) {
            for (ULONG i = 0; i < cptfx; ++i) {
                LONG x0 = sg.first + prun[i].iStart, x1 = sg.first + prun[i].iStop;
                // Runs are numbered in path order, so they are mirrored for a flipped segment:
                // with first = 1 and n = 10, run 0 to 2 covers columns 8 to 10.
                if (sg.fl & FL_FLIP_H) {
                    x0 = sg.first + sg.n - prun[i].iStop - 1;
                    x1 = sg.first + sg.n - prun[i].iStart - 1;
                }
                if (x1 < x0) continue;
                // vPlaceStyle advances iStyleNext by the whole segment, so each run has to start
                // again from the line's own style position.
                pls->iStyleNext = pls->iStyleClip;
                LONG y0 = static_cast<LONG>((sg.dN * x0 + sg.G) / sg.dM);
                vDrawSegment(ppdev, sg, x0, y0, x1, pls, apfnStrip, rop);
            }
            return TRUE;
        }
        LONG x0 = sg.x0, y0 = sg.y0, x1 = sg.x1;
        if ((sg.fl & FL_SIMPLE_CLIP) && !bClipSegment(sg, prclClip, &x0, &y0, &x1)) {
            if (sg.fl & FL_STYLED) vStyleSkip(pls, sg.n);
            continue;
        }
        vDrawSegment(ppdev, sg, x0, y0, x1, pls, apfnStrip, rop);
    }
    return TRUE;
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                            LINEATTRS* pla, MIX mix) {
    auto* pdbm = reinterpret_cast<DEVBITMAP*>(pso->dhsurf);
    if (pdbm->bInSystemMemory) return EngStrokePath(psoDibOf(pdbm), ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    PDEV* ppdev = pdbm->ppdev;
    HEAPNODE* poh = pohOf(pdbm);

    STYLESTATE ls{};
    LONG alForward[STYLE_MAX_STEPS], alReverse[STYLE_MAX_STEPS];
    LONG alAlternate[1] = {1};
    FLONG flStart = 0;
    if (pla->fl & LA_ALTERNATE) {
        ls.pStyleFirst = ls.pStyleLast = ls.pStyleCur = alAlternate;
        ls.alStyleForward = ls.alStyleReverse = alAlternate;
        ls.cStyleDensity = 1;
        ls.cStyleSteps = 1;
        ls.cStyleTotal = 1;
        ls.cStyleTotal2 = 2;
        ls.cStyleLeft = 1;
        // The high word is the position in style units, here single pixels.
        ls.iStyleNext = static_cast<LONG>(static_cast<ULONG>(pla->elStyleState.l) >> 16);
        flStart |= FL_STYLED;
    } else if (pla->pstyle) {
        // The step arrays hold 16 steps; a longer style, or one that never moves, is the engine's.
        LONGLONG sum = 0;
        BOOL bUsable = pla->cstyle > 0 && pla->cstyle <= STYLE_MAX_STEPS;
        for (ULONG i = 0; bUsable && i < pla->cstyle; ++i) {
            // The bounds keep the tripled and doubled sums well within a LONG.
            bUsable = pla->pstyle[i].l >= 0 && pla->pstyle[i].l < 0x10000;
            sum += pla->pstyle[i].l;
        }
        if (!bUsable || sum == 0) {
            // The engine draws on video memory itself, so queued chip work must finish first.
            vWaitForIdle(ppdev);
            return EngStrokePath(psoAimAt(ppdev->psoFallback, poh), ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
        }
        ls.cStyleDensity = 3;
        ls.cStyleSteps = pla->cstyle;
        for (ULONG i = 0; i < pla->cstyle; ++i) {
            alForward[i] = 3 * pla->pstyle[i].l;
            alReverse[i] = 3 * pla->pstyle[pla->cstyle - 1 - i].l;
        }
        ls.alStyleForward = alForward;
        ls.alStyleReverse = alReverse;
        ls.cStyleTotal = static_cast<LONG>(3 * sum);
        ls.cStyleTotal2 = 2 * ls.cStyleTotal;
        ULONG ulState = static_cast<ULONG>(pla->elStyleState.l);
        // Positions count pixels, three to a style unit: state 0x00020001 is 3 * 2 + 1 = 7, and
        // the code at the end packs 7 back into the same value.
        ls.iStyleNext = static_cast<LONG>(3 * (ulState >> 16) + (ulState & 0xFFFF));
        ls.flStyleStartMask = (pla->fl & LA_STARTGAP) ? ~0u : 0;
        flStart |= FL_STYLED;
    }

    ppdev->ulDstOffset = poh->ulOffset;
    ppdev->ulDstDesc = poh->ulDesc;
    ppdev->ulTextForeColor = ppdev->ulTextBackColor = pbo->iSolidColor;
    // Makes the first off-screen dash send the destination pair; later dashes refer to the loaded
    // one.
    ppdev->bDstLoaded = FALSE;
    ULONG rop = ((mix & 0xF) + 15) % 16 * 0x11;  // mixes 1 to 16: (mix - 1) x 0x11
    // This mix leaves the destination as it is.
    if (rop == 0xAA) return TRUE;
    const PFNSTRIP* apfn = gapfnStrip + ((flStart & FL_STYLED) ? 8 : 0);

    RECTL arclClip[4];
    if (pco && pco->iDComplexity == DC_RECT) {
        flStart |= FL_SIMPLE_CLIP;
        const RECTL& c = pco->rclBounds;
        arclClip[0] = c;
        arclClip[1] = {c.top, c.left, c.bottom, c.right};
        // Negating y turns the half-open range round: rows 10 to 19 (top 10, bottom 20) become -19
        // to -10, so top is 1 - 20 = -19 and bottom 1 - 10 = -9.
        arclClip[2] = {c.left, 1 - c.bottom, c.right, 1 - c.top};
        arclClip[3] = {1 - c.bottom, c.left, 1 - c.top, c.right};
    }

    if (pco && pco->iDComplexity == DC_COMPLEX) {
        flStart |= FL_COMPLEX_CLIP;
        union {
            CLIPLINE cl;
            BYTE aj[kClipLineBytes];
        } u;
        PATHOBJ_vEnumStartClipLines(ppo, pco, pso, pla);
        BOOL bMore;
        do {
            bMore = PATHOBJ_bEnumClipLines(ppo, kClipLineBytes, &u.cl);
            // A run count that would not fit the buffer is treated as zero, and the line is
            // skipped.
            ULONG cRuns = u.cl.c <= (kClipLineBytes - offsetof(CLIPLINE, arun)) / sizeof(RUN) ? u.cl.c : 0;
            if (!cRuns) continue;
            if (flStart & FL_STYLED) {
                ULONG ul = static_cast<ULONG>(u.cl.lStyleState);
                ls.iStyleClip = static_cast<LONG>((ul >> 16) * ls.cStyleDensity + (ul & 0xFFFF));
            }
            bDrawLineRuns(ppdev, &u.cl.ptfxA, &u.cl.ptfxB, u.cl.arun, cRuns, &ls, nullptr, apfn, flStart, rop);
        } while (bMore);
    } else {
        PATHDATA pd;
        POINTFIX ptfxStart = {0, 0}, ptfxLast = {0, 0};
        PATHOBJ_vEnumStart(ppo);
        BOOL bMore;
        do {
            bMore = PATHOBJ_bEnum(ppo, &pd);
            if (pd.count == 0) break;
            if (pd.flags & PD_RESETSTYLE) ls.iStyleNext = 0;
            if (pd.flags & PD_BEGINSUBPATH) {
                ptfxStart = pd.pptfx[0];
                bDrawLineRuns(ppdev, pd.pptfx, pd.pptfx + 1, nullptr, pd.count - 1, &ls, arclClip, apfn, flStart, rop);
            } else {
                // A batch that continues a subpath is joined to the last point of the batch
                // before.
                bDrawLineRuns(ppdev, &ptfxLast, pd.pptfx, nullptr, pd.count, &ls, arclClip, apfn, flStart, rop);
            }
            ptfxLast = pd.pptfx[pd.count - 1];
            // Needs ptfxLast from this batch, and ptfxStart may come from an earlier one.
            if (pd.flags & PD_CLOSEFIGURE)
                bDrawLineRuns(ppdev, &ptfxLast, &ptfxStart, nullptr, 1, &ls, arclClip, apfn, flStart, rop);
        } while (bMore);
    }

    if (flStart & FL_STYLED) {
        if (ls.iStyleNext >= ls.cStyleTotal2) ls.iStyleNext %= ls.cStyleTotal2;
        ULONG d = ls.cStyleDensity;
        pla->elStyleState.l = static_cast<LONG>((static_cast<ULONG>(ls.iStyleNext) / d) << 16 | static_cast<ULONG>(ls.iStyleNext) % d);
    }
    return TRUE;
}
