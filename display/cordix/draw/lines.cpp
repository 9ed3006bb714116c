// DrvLineTo and DrvStrokePath: cosmetic solid lines whose segments are all horizontal or vertical,
// drawn as line packets; everything else goes to the engine.
#include "cordix/draw/draw.h"

#include "cordix/core/entries.h"
#include "cordix/ring/pm4.h"

namespace {

#define PM4_POLYLINE 0xC0009500u
#define GMC_CLIPPING 0x8
#define POLYLINE_HEADER 6  // header, control, pitch-offset, two clip words, colour

// Coordinates the line packets take: every value, negative ones complemented, inside the mask.
BOOL bInRange(ULONG ulOred, ULONG ulMask) { return (ulOred & ulMask) == 0; }
// Complementing folds negative values onto the positive range, so one mask tests both ends: -1
// becomes 0 and -16384 becomes 16383, while -16385 becomes 16384 and fails the 0x3FFF limit.
ULONG ulMagnitude(LONG l) { return static_cast<ULONG>(l < 0 ? ~l : l); }

// Path points are 28.4 fixed point; the shift drops the fraction and leaves whole pixels, with y
// passed ahead of x.
ULONG ulVertex(POINTFIX ptfx) {
    return ulHiLo(ptfx.y >> 4, ptfx.x >> 4);
}

BOOL bLineExit(BOOL b) {
    TRACE_EXIT("DrvLineTo");
    return b;
}

// The engine draws the line; a surface in video memory is handed over by the punt procedure.
BOOL bLineToEngine(PDEV* ppdev, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                   RECTL* prclBounds, MIX mix) {
    vDebugPrint(DA_CORE | DL_DECISION, "DrvLineTo - punted to EngLineTo");
    // Declared before the engine call so that its destructor runs after the line is drawn.
    Punt punt(ppdev);
    RECTL rcl = *prclBounds;
    SURFOBJ* psoPunt = punt.psoTarget(pso, &rcl, TRUE);
    if (!punt.bVisible()) return bLineExit(TRUE);
    return bLineExit(EngLineTo(psoPunt, pco, pbo, x1, y1, x2, y2, prclBounds, mix));
}

BOOL bStrokeExit(BOOL b) {
    TRACE_EXIT("DrvStrokePath");
    return b;
}

}  // namespace

// The result is returned bare and DrvStrokePath wraps it in bStrokeExit. A null ppdev means there
// is no hand-over to make, and the engine gets the surface as it is.
BOOL bStrokeToEngine(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                     POINTL* pptlBrushOrg, LINEATTRS* pla, MIX mix, PCSTR pszPunted) {
    vDebugPrint(DA_CORE | DL_DECISION, "%s", pszPunted);
    if (!ppdev) return EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
    // The engine sees a tiled off-screen surface through an aperture, as every other hand-over does.
    Punt punt(ppdev);
    RECTL rcl = rclPathBounds(ppo);
    SURFOBJ* psoPunt = punt.psoTarget(pso, &rcl, TRUE);
    if (!punt.bVisible()) return TRUE;
    return EngStrokePath(psoPunt, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix);
}

// Turns one enumerated record into one or more packets. ptfxFigure is the start of the current
// figure, used for closing it; ptfxCurrent is where the previous record ended and is read only
// when the record does not begin a subpath.
VOID vPM4Polyline(PDEV* ppdev, CH* pch, FLONG flFlags, ULONG cPoints, POINTFIX* pptfx, POINTFIX ptfxFigure,
                  POINTFIX ptfxCurrent, ULONG ulControl, const RECTL* prclClip, ULONG ulColor) {
    HWCONTEXT* pHw = ppdev->pHw;
    if (!cPoints) return;
    // Both flags are needed to close the figure, and a last point already on the start needs no
    // closing segment.
    BOOL bClosing = (flFlags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) == (PD_ENDSUBPATH | PD_CLOSEFIGURE) &&
                    (pptfx[cPoints - 1].x != ptfxFigure.x || pptfx[cPoints - 1].y != ptfxFigure.y);
    // Six header dwords, the record's points, one more for the carried start point when a subpath
    // continues, and one for the closing point. A new closed figure of four points needs 4 + 0 + 7
    // = 11.
    LONG lLeft = static_cast<LONG>(cPoints) + ((flFlags & PD_BEGINSUBPATH) ? 0 : 1) + (bClosing ? 7 : 6);
    if (lLeft < POLYLINE_HEADER + 2) return;  // a lone point: no segment to draw
    ULONG iPoint = 0;
    ULONG ulLast = ulVertex(ptfxCurrent);
    BOOL bFirst = TRUE;
    for (;;) {
        // A record longer than iMaxAlloc is split; the packet's count is taken from t before its
        // vertices are written.
        LONG t = lLeft < pHw->iMaxAlloc ? lLeft : pHw->iMaxAlloc;
        ULONG* p = PM4_RESERVE(pHw, t);
        ULONG* pEnd = p + t;
        *p++ = PM4_POLYLINE | PM4_COUNT(t);
        *p++ = (ulControl & ~GMC_BRUSH_NONE_BIT) | GMC_CLIPPING | GMC_DST_PITCH_OFFSET;
        *p++ = pch->ulPitchOffset;
        *p++ = ulHiLo(prclClip->top, prclClip->left);
        *p++ = ulHiLo(prclClip->bottom, prclClip->right);
        *p++ = ulColor;
        // A continued subpath starts from the previous record's end, and a follow-up packet
        // repeats the last vertex sent. Without that vertex the segment between the two pieces
        // would be missing.
        if (!bFirst || !(flFlags & PD_BEGINSUBPATH)) *p++ = ulLast;
        bFirst = FALSE;
        while (p < pEnd && iPoint < cPoints) *p++ = ulLast = ulVertex(pptfx[iPoint++]);
        if (iPoint == cPoints) {
            if (bClosing && p < pEnd) *p++ = ulVertex(ptfxFigure);
            PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
            return;
        }
        PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
        // What is left needs a new header and the repeated vertex, 6 + 1 dwords. With 300 to send
        // and a limit of 256, the first packet carries 250 vertices and the next is 300 - 256 + 7
        // = 51 dwords for the other 44.
        lLeft = lLeft - t + 7;
    }
}

// Surfaces outside video memory go straight to the engine; a video one is drawn here or handed
// over through bLineToEngine. The tests all come before the first reservation, so a refused line
// leaves the ring untouched.
BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
                        MIX mix) {
    TRACE_ENTRY("DrvLineTo");
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return bLineExit(EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix));
    if (!(pdsurf->flags & DS_VIDEO)) return bLineExit(EngLineTo(pdsurf->pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix));
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    // Any bit above the limit in one coordinate survives the OR, so a single test covers all four.
    ULONG ulOred = ulMagnitude(x1) | ulMagnitude(y1) | ulMagnitude(x2) | ulMagnitude(y2);
    if ((pch->flags & CH_PORTRAIT) || (x1 != x2 && y1 != y2) || !bInRange(ulOred, ~0x3FFFu) ||
        (pco && pco->iDComplexity == DC_COMPLEX) || (ppdev->flCaps & CAPS_NO_LINETO))
        return bLineToEngine(ppdev, pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);

    ULONG u = (ppdev->ulGuiMasterDefault & ~GMC_BRUSH_NONE_BIT) | ulMixToRop3(mix) << 16 | GMC_DST_PITCH_OFFSET;
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG ulStart = ulHiLo(y1, x1);
    ULONG ulEnd = ulHiLo(y2, x2);
    ULONG* p;
    // Without a clip the packet has 6 dwords, with one 8. The count in the header is the number of
    // dwords after it less one, so 4 and 6; the clipping bit and the two clip words have to go
    // together.
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        p = PM4_RESERVE(pHw, 6);
        *p++ = 0xC0049500;
        *p++ = u;
        *p++ = pch->ulPitchOffset;
    } else {
        const RECTL& rcl = pco->rclBounds;
        p = PM4_RESERVE(pHw, 8);
        *p++ = 0xC0069500;
        *p++ = u | GMC_CLIPPING;
        *p++ = pch->ulPitchOffset;
        *p++ = ulHiLo(rcl.top, rcl.left);
        *p++ = ulHiLo(rcl.bottom, rcl.right);
    }
    *p++ = pbo->iSolidColor;
    *p++ = ulStart;
    *p++ = ulEnd;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    return bLineExit(TRUE);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                            LINEATTRS* pla, MIX mix) {
    TRACE_ENTRY("DrvStrokePath");
    const PCSTR pszPunted = "DrvStrokePath - punted to EngStrokePath";
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return bStrokeExit(EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix));
    if (!(pdsurf->flags & DS_VIDEO))
        return bStrokeExit(EngStrokePath(pdsurf->pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix));
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    // Hands the untouched arguments to the engine; usable only while nothing of the path has been
    // sent.
    auto punt = [&] { return bStrokeExit(bStrokeToEngine(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix, pszPunted)); };
    if ((pch->flags & CH_PORTRAIT) || (mix & 0xFF) != ((mix >> 8) & 0xFF)) return punt();
    // Equal width and height of the fixed-point bounds mark a circle, which DrvCircle takes; other
    // ellipses go to the engine. This comes before the curve test below, which would otherwise
    // punt a circle made of Beziers.
    if (ppo->fl & PO_ELLIPSE) {
        RECTFX rcfx;
        PATHOBJ_vGetBounds(ppo, &rcfx);
        if (rcfx.xRight - rcfx.xLeft == rcfx.yBottom - rcfx.yTop)
            return bStrokeExit(DrvCircle(pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix, &rcfx));
        return punt();
    }
    // An alternating style is a style too: drawn solid it would be wrong.
    if ((ppo->fl & PO_BEZIERS) || (pla->fl & (LA_GEOMETRIC | LA_ALTERNATE)) || pla->pstyle || (ppdev->flCaps & CAPS_NO_STROKE) ||
        (pco && pco->iDComplexity == DC_COMPLEX) || pbo->iSolidColor == 0xFFFFFFFF)
        return punt();
    BOOL bIntegers = (ppo->fl & PO_ALL_INTEGERS) != 0;
    if (bIntegers) vDebugPrint(DA_CORE | DL_DECISION, "DrvStrokePath - all integer coordinate");

    // Every record is checked before anything is drawn.
    PATHDATA pd;
    // This pass only inspects. It leaves pd holding the last record, which the single-record case
    // below draws from without enumerating again.
    BOOL bMore;
    ULONG cRecords = 0;
    ULONG ulOred = 0;
    PATHOBJ_vEnumStart(ppo);
    do {
        bMore = PATHOBJ_bEnum(ppo, &pd);
        ++cRecords;
        for (ULONG i = 0; i < pd.count; ++i) {
            ulOred |= ulMagnitude(pd.pptfx[i].x) | ulMagnitude(pd.pptfx[i].y);
            // Adjacent points of a record must share x or y. The fixed-point values are compared,
            // so even a difference in the fraction counts.
            if (i && pd.pptfx[i].x != pd.pptfx[i - 1].x && pd.pptfx[i].y != pd.pptfx[i - 1].y) return punt();
        }
    } while (bMore);
    // The mask for paths not flagged as all integers includes the low four bits, so a fraction
    // punts: 2.5 is 0x28 and leaves bit 3 set.
    if (!bInRange(ulOred, bIntegers ? ~0x3FFFu : 0xFFC0000Fu)) return punt();

    ULONG ulControl = ppdev->ulGuiMasterDefault | ulMixToRop3(mix) << 16;
    // The polyline packets carry a clip rectangle in any case, so the whole surface is used when
    // the clip is absent or trivial.
    RECTL rclClip = {0, 0, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
    if (pco && pco->iDComplexity == DC_RECT) rclClip = pco->rclBounds;
    if (cRecords == 1) {
        if (!pd.count) return bStrokeExit(TRUE);
        POINTFIX ptfxFirst = pd.pptfx[0], ptfxLast = pd.pptfx[pd.count - 1];
        // With this option bit set, an unclipped record whose ends share x or y goes to the
        // engine. That includes a single straight segment and a lone point.
        if ((ppdev->flOptions2 & 0x8000) && (!pco || pco->iDComplexity == DC_TRIVIAL) &&
            (ptfxLast.x == ptfxFirst.x || ptfxLast.y == ptfxFirst.y)) {
            return bStrokeExit(bStrokeToEngine(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix,
                                               "DrvStrokePath - punt to eng since coordinates are equal"));
        }
        vPM4Polyline(ppdev, pch, pd.flags, pd.count, pd.pptfx, ptfxFirst, POINTFIX{0, 0}, ulControl, &rclClip, pbo->iSolidColor);
    } else {
        // A subpath may extend over several records, so its first point and the last point drawn
        // are carried from one to the next.
        POINTFIX ptfxFigure = {0, 0}, ptfxCurrent = {0, 0};
        // The checking pass used the enumeration up, so it has to start again.
        PATHOBJ_vEnumStart(ppo);
        do {
            bMore = PATHOBJ_bEnum(ppo, &pd);
            // In a do-while loop, continue goes on to the bMore test, so an empty record does not
            // end the walk and leaves the carried points as they were.
            if (!pd.count) continue;
            if (pd.flags & PD_BEGINSUBPATH) ptfxFigure = pd.pptfx[0];
            vPM4Polyline(ppdev, pch, pd.flags, pd.count, pd.pptfx, ptfxFigure, ptfxCurrent, ulControl, &rclClip,
                         pbo->iSolidColor);
            // Updated after the call, which needs the end of the previous record.
            ptfxCurrent = pd.pptfx[pd.count - 1];
        } while (bMore);
    }
    return bStrokeExit(TRUE);
}
