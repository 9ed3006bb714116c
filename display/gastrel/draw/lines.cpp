// DrvLineTo and DrvStrokePath: cosmetic solid lines and polylines as line packets (0x95); square
// ellipses go to DrvCircle, everything else to the engine.
#include "gastrel/core/entries.h"
#include "gastrel/draw/draw.h"
#include "gastrel/ring/pm4.h"

namespace {

// The packet's length goes into the bits from 16 up and counts its dwords less two, so a 9-dword
// packet carries 7 there.
#define PM4_POLYLINE 0xC0009500u
#define POLYLINE_HEAD 6  // header, control, pitch-offset, two clip words, colour

// The complement keeps the negative side in step with the positive: -16384 gives 0x3FFF and 16383
// gives 0x3FFF, so one mask test accepts exactly -16384 to 16383.
ULONG ulMagnitude(LONG l) { return static_cast<ULONG>(l < 0 ? ~l : l); }
// Masking x keeps a negative one from spilling its sign bits into y: (-1, 2) packs to 0x0002FFFF.
ULONG ulPoint(LONG x, LONG y) { return static_cast<ULONG>(y) << 16 | (static_cast<ULONG>(x) & 0xFFFF); }
// Path points are 28.4 fixed point; the shift drops the fraction, so 80 becomes pixel 5.
ULONG ulVertex(POINTFIX ptfx) { return ulPoint(ptfx.x >> 4, ptfx.y >> 4); }

// Sixteen mixes fit in four bits: R2_WHITE is 16, wraps to index 0 and finds 0xFF there as it
// would at index 16.
ULONG ulLineControl(PDEV* ppdev, MIX mix) { return (ppdev->ulDefaultGmc & ~0x20u) | ULONG{gajMixToRop3[mix & 0xF]} << 16 | 0x2; }

// Taking the result as an argument lets a return statement finish the engine's drawing first and
// trace the exit after it.
BOOL bLineExit(BOOL b) {
    TRACE_EXIT("DrvLineTo");
    return b;
}
BOOL bStrokeExit(BOOL b) {
    TRACE_EXIT("DrvStrokePath");
    return b;
}

BOOL bStrokePunt(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                 LINEATTRS* pla, MIX mix) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvStrokePath - punted to EngStrokePath");
    RECTFX rcfx;
    // The bounds come back in 28.4 as well. A right bound of 80, pixel 5, gives (95 >> 4) + 1 = 6,
    // an exclusive edge that keeps column 5.
    PATHOBJ_vGetBounds(ppo, &rcfx);
    // A vertex on a whole pixel draws that pixel: the area takes one more column and row than the
    // bounds rounded up.
    RECTL rcl = {rcfx.xLeft >> 4, rcfx.yTop >> 4, ((rcfx.xRight + 15) >> 4) + 1, ((rcfx.yBottom + 15) >> 4) + 1};
    return bStrokeExit(
        bPuntedTo(ppdev, pso, rcl, [&](SURFOBJ* psoT) { return EngStrokePath(psoT, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix); }));
}

}  // namespace

// Sends one path record as one or more polyline packets. ptfxFigure is the start of the current
// subpath, needed to close it; ptfxPrevious is the last point of the record before, needed when
// this record carries on a subpath. The caller keeps both, as a record knows neither.
VOID vPM4Polyline(PDEV* ppdev, CH* pch, const PATHDATA* ppd, POINTFIX ptfxFigure, POINTFIX ptfxPrevious, ULONG ulControl,
                  const RECTL* prclClip, ULONG ulColor) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG cPoints = ppd->count;
    // A continued packet spends one vertex on repeating the last point, so it needs room for two
    // to make progress; with less, the loop below would not end.
    if (!cPoints || pHw->lMaxAlloc < POLYLINE_HEAD + 2) return;
    const POINTFIX* pptfx = ppd->pptfx;
    // A closing vertex is added when the record both ends and closes the subpath, and not when its
    // last point already lies on the start.
    BOOL bClosing = (ppd->flags & (PD_ENDSUBPATH | PD_CLOSEFIGURE)) == (PD_ENDSUBPATH | PD_CLOSEFIGURE) &&
                    (pptfx[cPoints - 1].x != ptfxFigure.x || pptfx[cPoints - 1].y != ptfxFigure.y);
    // A record that does not begin a subpath has to start from the previous record's last point,
    // or the segment joining the two would be missing.
    BOOL bContinues = !(ppd->flags & PD_BEGINSUBPATH);
    // Exact size if it all went in one packet: 10 points of a fresh, closing subpath need 6 + 10 +
    // 1 = 17 dwords.
    LONG lNeed = POLYLINE_HEAD + static_cast<LONG>(cPoints) + (bClosing ? 1 : 0) + (bContinues ? 1 : 0);
    ULONG iPoint = 0;
    // With nothing to close, the closing step counts as done from the start.
    BOOL bClosed = !bClosing;
    ULONG ulLast = ulVertex(ptfxPrevious);
    BOOL bFirst = TRUE;
    for (;;) {
        // The reservation is capped at the ring's limit, and the loop fills each one exactly, so
        // the length written in the header matches the vertices that follow.
        LONG r = lNeed < pHw->lMaxAlloc ? lNeed : pHw->lMaxAlloc;
        ULONG* p = pulPM4Reserve(pHw, r);
        // The clip words hold inclusive corners, hence the minus one on right and bottom: a 640
        // wide area goes as 0 to 639.
        ULONG* pEnd = p + r;
        *p++ = static_cast<ULONG>(r - 2) << 16 | PM4_POLYLINE;
        *p++ = (ulControl & ~0x20u) | 0xA;
        *p++ = pch->ulPitchOffset;
        *p++ = ulPoint(prclClip->left, prclClip->top);
        *p++ = ulPoint(prclClip->right - 1, prclClip->bottom - 1);
        *p++ = ulColor;
        // Each packet after the first reopens at the last vertex sent, which keeps the line
        // unbroken across the split.
        if (!bFirst || bContinues) *p++ = ulLast;
        bFirst = FALSE;
        while (p < pEnd && iPoint < cPoints) *p++ = ulLast = ulVertex(pptfx[iPoint++]);
        // When the record's last point takes the final free dword, the closing vertex waits for
        // another packet, which then holds just the repeated point and the start.
        if (p < pEnd && iPoint == cPoints && !bClosed) {
            *p++ = ulVertex(ptfxFigure);
            bClosed = TRUE;
        }
        vPM4Submit(pHw, p);
        if (iPoint == cPoints && bClosed) return;
        // What is left needs a new head and the repeated vertex. With 14 vertices and a limit of
        // 12, lNeed runs 20, 20 - 12 + 7 = 15, then 10, and the packets carry 6, 5 and 3 new
        // vertices.
        lNeed = lNeed - r + POLYLINE_HEAD + 1;
    }
}

BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
                        MIX mix) {
    TRACE_ENTRY("DrvLineTo");
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    // A surface without a DSURF goes to the engine as it is; one whose DSURF is not on the device
    // is drawn through the engine bitmap the DSURF holds.
    if (!pdsurf) return bLineExit(EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix));
    if (!(pdsurf->flags & DS_DEVICE)) return bLineExit(EngLineTo(pdsurf->pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix));
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    // prclBounds tells the punt which pixels the line can touch.
    auto punt = [&] {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvLineTo - punted to EngLineTo");
        return bLineExit(bPuntedTo(ppdev, pso, *prclBounds,
                                 [&](SURFOBJ* psoT) { return EngLineTo(psoT, pco, pbo, x1, y1, x2, y2, prclBounds, mix); }));
    };
    // ORing the four magnitudes tests them at once: a single coordinate of 16384 (0x4000) or
    // -16385 sets a bit in the mask.
    ULONG ulOred = ulMagnitude(x1) | ulMagnitude(y1) | ulMagnitude(x2) | ulMagnitude(y2);
    // The packet has one clip rectangle and one colour, so a complex clip or a brush without a
    // solid colour (0xFFFFFFFF) cannot be expressed.
    if ((pch->flCH & CH_PORTRAIT) || (ulOred & 0xFFFFC000) || (pco && pco->iDComplexity == DC_COMPLEX) ||
        (ppdev->flDisable & DIS_LINE) || !pbo || pbo->iSolidColor == 0xFFFFFFFF)
        return punt();

    ULONG ulControl = ulLineControl(ppdev, mix);
    HWCONTEXT* pHw = ppdev->pHw;
    // Without a clip, a line reaching past the surface is held to it: the packet would draw on
    // whatever lies beside the surface in video memory.
    RECTL rclClip = {0, 0, pdsurf->cx, pdsurf->cy};
    // The sign bit of the OR is set when at least one coordinate is negative, so a single
    // comparison covers the lower edge for all four.
    BOOL bInside = x1 < pdsurf->cx && x2 < pdsurf->cx && y1 < pdsurf->cy && y2 < pdsurf->cy && ((x1 | y1 | x2 | y2) >= 0);
    BOOL bClipped = pco && pco->iDComplexity == DC_RECT;
    // A rectangular clip replaces the surface's own rectangle.
    if (bClipped) rclClip = pco->rclBounds;
    ULONG* p;
    // The short form leaves out the clip words; the long form sets 0x8 in the control word and
    // adds two dwords. The lengths in the headers follow: 6 - 2 = 4 and 8 - 2 = 6.
    if (!bClipped && bInside) {
        p = pulPM4Reserve(pHw, 6);
        *p++ = 0xC0049500;
        *p++ = ulControl;
        *p++ = pch->ulPitchOffset;
    } else {
        p = pulPM4Reserve(pHw, 8);
        *p++ = 0xC0069500;
        *p++ = ulControl | 0x8;
        *p++ = pch->ulPitchOffset;
        *p++ = ulPoint(rclClip.left, rclClip.top);
        *p++ = ulPoint(rclClip.right - 1, rclClip.bottom - 1);
    }
    *p++ = pbo->iSolidColor;
    *p++ = ulPoint(x1, y1);
    *p++ = ulPoint(x2, y2);
    vPM4Submit(pHw, p);
    return bLineExit(TRUE);
}

BOOL APIENTRY DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                            LINEATTRS* pla, MIX mix) {
    TRACE_ENTRY("DrvStrokePath");
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    if (!pdsurf) return bStrokeExit(EngStrokePath(pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix));
    if (!(pdsurf->flags & DS_DEVICE)) return bStrokeExit(EngStrokePath(pdsurf->pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix));
    PDEV* ppdev = pdsurf->ppdev;
    CH* pch = pdsurf->pch;
    auto punt = [&] { return bStrokePunt(ppdev, pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix); };
    // The low byte of the mix is the foreground's and the next the background's; a line packet
    // carries one raster operation, so they must agree.
    if ((pch->flCH & CH_PORTRAIT) || ((mix >> 8) & 0xFF) != (mix & 0xFF)) return punt();
    // This comes before the PO_BEZIERS test, which would punt an ellipse carrying both flags.
    if (ppo->fl & PO_ELLIPSE) {
        RECTFX rcfx;
        PATHOBJ_vGetBounds(ppo, &rcfx);
        // Equal width and height of the bounds pick out circles; other ellipses go to the engine.
        if (rcfx.xRight - rcfx.xLeft != rcfx.yBottom - rcfx.yTop) return punt();
        return bStrokeExit(
            DrvCircle(pso, ppo, pco, pxo, pbo, pptlBrushOrg, pla, mix, rcfx.xLeft, rcfx.yTop, rcfx.xRight, rcfx.yBottom));
    }
    // Dashed and alternate-pixel lines are refused along with curves, as the polyline packet is
    // given no style.
    if ((ppo->fl & PO_BEZIERS) || (pla && ((pla->fl & LA_ALTERNATE) || pla->pstyle)) || (ppdev->flDisable & DIS_STROKE) ||
        (pco && pco->iDComplexity == DC_COMPLEX) || !pbo || pbo->iSolidColor == 0xFFFFFFFF)
        return punt();
    BOOL bIntegers = (ppo->fl & PO_ALL_INTEGERS) != 0;
    if (bIntegers) vDebugPrint(DA_CORE | DL_ENTRY, "DrvStrokePath - all integer coordinate");

    // The whole path is checked before anything is drawn.
    PATHDATA pd;
    BOOL bMore;
    ULONG cRecords = 0, ulOred = 0;
    // The path is enumerated twice at most: here to check it, and again below to draw it. Punting
    // halfway through drawing would have the engine draw part of the path a second time, wrong
    // under a mix such as XOR.
    PATHOBJ_vEnumStart(ppo);
    do {
        // The last record arrives together with FALSE, so it is examined before the loop condition
        // is.
        bMore = PATHOBJ_bEnum(ppo, &pd);
        ++cRecords;
        for (ULONG i = 0; i < pd.count; ++i) ulOred |= ulMagnitude(pd.pptfx[i].x) | ulMagnitude(pd.pptfx[i].y);
    } while (bMore);
    // For a path not flagged as all integers the mask includes the four fraction bits, so a point
    // at 2.5 pixels (40, 0x28) sends the whole path to the engine.
    if (ulOred & (bIntegers ? 0xFFFFC000u : 0xFFFC000Fu)) return punt();

    RECTL rclClip = {0, 0, static_cast<LONG>(pch->cx), static_cast<LONG>(pch->cy)};
    if (pco && pco->iDComplexity == DC_RECT) rclClip = pco->rclBounds;
    ULONG ulControl = ulLineControl(ppdev, mix);
    // With a single record, pd still holds it from the check, so it is drawn without enumerating
    // again.
    if (cRecords == 1) {
        if (!pd.count) return bStrokeExit(TRUE);
        POINTFIX ptfxFirst = pd.pptfx[0], ptfxLast = pd.pptfx[pd.count - 1];
        // Under this capability bit an unclipped path whose first and last points share a column
        // or a row is left to the engine: a plain horizontal line, but also a polyline that merely
        // ends level with its start.
        if ((ppdev->flMiniportCaps2 & 0x8000) && (!pco || pco->iDComplexity == DC_TRIVIAL) &&
            (ptfxLast.x == ptfxFirst.x || ptfxLast.y == ptfxFirst.y)) {
            vDebugPrint(DA_CORE | DL_ENTRY, "DrvStrokePath - punt to eng since coordinates are equal");
            return punt();
        }
        vPM4Polyline(ppdev, pch, &pd, ptfxFirst, ptfxFirst, ulControl, &rclClip, pbo->iSolidColor);
        return bStrokeExit(TRUE);
    }
    POINTFIX ptfxFigure = {0, 0}, ptfxPrevious = {0, 0};
    PATHOBJ_vEnumStart(ppo);
    do {
        bMore = PATHOBJ_bEnum(ppo, &pd);
        // In a do-while, continue jumps to the condition, so an empty record is skipped and the
        // enumeration still ends properly.
        if (!pd.count) continue;
        // The start is kept across records, since the one that closes the subpath may come several
        // records later.
        if (pd.flags & PD_BEGINSUBPATH) ptfxFigure = pd.pptfx[0];
        vPM4Polyline(ppdev, pch, &pd, ptfxFigure, ptfxPrevious, ulControl, &rclClip, pbo->iSolidColor);
        ptfxPrevious = pd.pptfx[pd.count - 1];
    } while (bMore);
    return bStrokeExit(TRUE);
}
