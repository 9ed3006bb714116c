// Solid cosmetic lines through the line unit, and filled paths: an axis-aligned rectangle through the
// blit workers, any other path scan-converted on the CPU into one-line spans that the engine fills.
#include "lomvex/core/entries.h"
#include "lomvex/draw/blt.h"

namespace {
// Indexed by mix & 0xF, giving the ROP3 code of a binary mix. Mix 16, white, wraps to entry 0,
// which is why 0xFF stands first; mix 13, copy pen, gives 0xF0.
const BYTE kMixRop[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                          0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

BOOL bInLineRange(LONG v) { return v >= -32768 && v <= 32752; }

// Takes its destination from fields of ppdev, so callers run vSetDstState first. The trigger
// register is written last, after the complete set-up.
VOID vLineDraw(PDEV* ppdev, POINTL ptStart, POINTL ptEnd, ULONG count, const RECTL* prclClip, ULONG rop, ULONG ulColor) {
    BYTE** r = ppdev->pRegLine;
    ULONG clip = 0;
    if (prclClip) {
        vQueueReserve(ppdev, 2);
        // The USHORT cast keeps a negative left from sign-extending over the top coordinate in the
        // upper half.
        vReg32(r[LINE_CLIP_LT], static_cast<ULONG>(prclClip->top) << 16 | static_cast<USHORT>(prclClip->left));
        vReg32(r[LINE_CLIP_RB], static_cast<ULONG>(prclClip->bottom) << 16 | static_cast<USHORT>(prclClip->right));
        clip = CMD_CLIP;
    }
    vQueueReserve(ppdev, 9);
    vReg8(r[BLT_COLOR_DEPTH], ppdev->jColorDepth);
    vReg32(r[LINE_START], static_cast<ULONG>(ptStart.y) << 16 | static_cast<USHORT>(ptStart.x));
    vReg32(r[BLT_DST_ADDR], ppdev->ulDstOffset);
    vReg32(r[BLT_DST_PITCH], ppdev->cyDstLimit << 16 | ppdev->lDstPitch);
    vReg16(r[LINE_COUNT], count);
    vReg32(r[LINE_COLOR], ulColor);
    vReg32(r[LINE_END], static_cast<ULONG>(ptEnd.y) << 16 | static_cast<USHORT>(ptEnd.x));
    vReg32(r[LINE_COMMAND], rop << 8 | 0x280004 | clip);
    vReg32(r[LINE_TRIGGER], 0);
}

// The pixel rectangle of a path that is one axis-aligned rectangle, in 28.4 corners; FALSE otherwise.
BOOL bRectanglePath(PATHOBJ* ppo, RECTL* prcl) {
    PATHDATA pd;
    PATHOBJ_vEnumStart(ppo);
    // TRUE here means that more records follow, so the path is not one simple figure.
    if (PATHOBJ_bEnum(ppo, &pd)) return FALSE;  // more than one record
    ULONG c = pd.count;
    if (c == 5 && (pd.pptfx[4].x != pd.pptfx[0].x || pd.pptfx[4].y != pd.pptfx[0].y)) return FALSE;
    if (c != 4 && c != 5) return FALSE;
    // In 64 bits: the rounding steps below the most negative 28.4 coordinate.
    LONGLONG x[4], y[4];
    // Together with the >> 4 and + 1 below this rounds up to whole pixels: 16 gives 1, 17 gives 2,
    // 0 gives 0. Right and bottom are therefore exclusive.
    for (ULONG i = 0; i < 4; ++i) x[i] = (LONGLONG{pd.pptfx[i].x} - 1) & ~15LL, y[i] = (LONGLONG{pd.pptfx[i].y} - 1) & ~15LL;
    // The first side may be vertical (bA) or horizontal (bB). The comparison uses rounded values,
    // so a side that leans without reaching another pixel column or row still counts as straight.
    BOOL bA = x[0] == x[1] && y[1] == y[2] && x[2] == x[3] && y[3] == y[0];
    BOOL bB = y[0] == y[1] && x[1] == x[2] && y[2] == y[3] && x[3] == x[0];
    if (!bA && !bB) return FALSE;
    // Points 0 and 2 are opposite corners in both cases; ordering them makes the result
    // independent of the drawing direction.
    LONGLONG x0 = x[0] < x[2] ? x[0] : x[2], x1 = x[0] < x[2] ? x[2] : x[0];
    LONGLONG y0 = y[0] < y[2] ? y[0] : y[2], y1 = y[0] < y[2] ? y[2] : y[0];
    *prcl = {LONG((x0 >> 4) + 1), LONG((y0 >> 4) + 1), LONG((x1 >> 4) + 1), LONG((y1 >> 4) + 1)};
    return TRUE;
}

// An edge of the scan converter, stepping one pixel row at a time: x is the first pixel column at or
// right of the edge at the row's top, kept exact by the error term (error in (-limit, 0]).
struct EDGE {
    EDGE* next;
    // Rows left, the current one included; vAdvanceEdges unlinks the edge when this reaches 0.
    LONG cRows;
    LONG x;
    LONG yFirst;
    // All three are in units of 1/llLimit pixel. llIncrement is what lStep leaves of the slope per
    // row, from 0 up to llLimit - 1.
    LONGLONG llError, llIncrement, llLimit;
    LONG lStep;
    LONG lDirection;
    // 1 for a line given downwards, -1 for one given upwards; bScanFill sums these for the winding
    // rule.
    LONG lWinding;
};

// Half-open bounds in pixels: row bottom and column right are already outside.
struct SCANCLIP {
    LONG top, bottom, left, right;
};

// Rounds towards minus infinity where plain division rounds towards zero: -1 by 16 gives -1, not
// 0. The divisor must be positive.
LONGLONG llFloorDiv(LONGLONG a, LONGLONG b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Fills the slot at pFree, links it into the global list and returns the next unused slot. A
// horizontal line, or one that crosses no row top inside the clip, returns pFree itself and so
// uses no storage.
EDGE* pAddEdge(EDGE** ppGlobal, EDGE* pFree, POINTFIX a, POINTFIX b, const SCANCLIP& clip) {
    LONGLONG dy = static_cast<LONGLONG>(b.y) - a.y;
    if (dy == 0) return pFree;
    LONG winding = 1;
    if (dy < 0) {
        POINTFIX t = a;
        a = b;
        b = t;
        dy = -dy;
        winding = -1;
    }
    LONGLONG dx = static_cast<LONGLONG>(b.x) - a.x;
    // A row belongs to the edge when its top lies in a.y up to but not including b.y, so edges
    // that meet at a point never both claim a row. From 8 to 40 in 28.4 units gives rows 1 and 2.
    LONG yFirst = static_cast<LONG>(llFloorDiv(static_cast<LONGLONG>(a.y) + 15, 16));
    if (yFirst < clip.top) yFirst = clip.top;
    LONG yEnd = static_cast<LONG>(llFloorDiv(static_cast<LONGLONG>(b.y) + 15, 16));
    if (yEnd > clip.bottom) yEnd = clip.bottom;
    if (yEnd - yFirst < 1) return pFree;
    // x at the first row's top in units of 1/(16 dy) pixel, rounded up to a whole pixel.
    LONGLONG llDen = 16 * dy;
    // Evaluated directly at yFirst, so an edge that begins above clip.top needs no stepping down
    // to it.
    LONGLONG llNum = static_cast<LONGLONG>(a.x) * dy + (16LL * yFirst - a.y) * dx;
    LONGLONG q = -llFloorDiv(-llNum, llDen);
    EDGE* e = pFree;
    e->cRows = yEnd - yFirst;
    e->x = static_cast<LONG>(q);
    e->yFirst = yFirst;
    e->llError = llNum - q * llDen;
    // The floor keeps the remainder non-negative for left-leaning edges too, so the error only has
    // to be corrected one way. From (0, 0) to (16, 48) the step is 0 and the increment 256 of 768:
    // x runs 0, 1, 1.
    e->lStep = static_cast<LONG>(llFloorDiv(16 * dx, llDen));
    e->llIncrement = 16 * dx - e->lStep * llDen;
    e->llLimit = llDen;
    e->lDirection = dx < 0 ? -1 : 1;
    e->lWinding = winding;
    // Sorted by first row, then by x. bScanFill relies on this when it takes the next row to draw
    // from the head of the list.
    EDGE** pp = ppGlobal;
    while (*pp && ((*pp)->yFirst < e->yFirst || ((*pp)->yFirst == e->yFirst && (*pp)->x <= e->x))) pp = &(*pp)->next;
    e->next = *pp;
    *pp = e;
    return pFree + 1;
}

// Counts the points of the path: an upper bound of its edges.
ULONG cPathPoints(PATHOBJ* ppo) {
    // Each point adds at most one edge: the point that opens a subpath adds none, which leaves
    // room for the closing edge.
    ULONG c = 0;
    PATHDATA pd;
    PATHOBJ_vEnumStart(ppo);
    BOOL bMore;
    do {
        bMore = PATHOBJ_bEnum(ppo, &pd);
        c += pd.count;
    } while (bMore);
    return c;
}

BOOL bBuildEdgeTable(EDGE** ppGlobal, EDGE* pEdges, PATHOBJ* ppo, const SCANCLIP& clip) {
    EDGE* pFree = pEdges;
    PATHDATA pd;
    POINTFIX ptStart = {0, 0}, ptLast = {0, 0};
    BOOL bOpen = FALSE;
    PATHOBJ_vEnumStart(ppo);
    BOOL bMore;
    do {
        bMore = PATHOBJ_bEnum(ppo, &pd);
        for (ULONG i = 0; i < pd.count; ++i) {
            // A subpath may continue over several records, so only a record flagged as its
            // beginning resets the start point; otherwise the first point connects to ptLast.
            if (i == 0 && (pd.flags & PD_BEGINSUBPATH)) {
                ptStart = ptLast = pd.pptfx[0];
                bOpen = TRUE;
                continue;
            }
            pFree = pAddEdge(ppGlobal, pFree, ptLast, pd.pptfx[i], clip);
            ptLast = pd.pptfx[i];
        }
        if ((pd.flags & PD_ENDSUBPATH) && bOpen) {
            // Closes the figure even if its last point is not its first; if they coincide, the
            // line has no height and is dropped.
            pFree = pAddEdge(ppGlobal, pFree, ptLast, ptStart, clip);
            bOpen = FALSE;
        }
    } while (bMore);
    return TRUE;
}

VOID vAdvanceEdges(EDGE** ppActive) {
    for (EDGE** pp = ppActive; *pp;) {
        EDGE* e = *pp;
        if (--e->cRows == 0) {
            *pp = e->next;
            continue;
        }
        // Takes the whole-pixel step, then one extra pixel once the error passes 0, which brings
        // the error back into its range.
        e->x += e->lStep;
        e->llError += e->llIncrement;
        if (e->llError > 0) {
            e->llError -= e->llLimit;
            e->x += 1;
        }
        pp = &e->next;
    }
}

// Edges may cross between two rows, and the spans are formed from neighbours in x order. The list
// is usually almost in order, so few passes of the bubble sort are needed.
VOID vSortActiveEdges(EDGE** ppActive) {
    BOOL bSwapped;
    do {
        bSwapped = FALSE;
        for (EDGE** pp = ppActive; *pp && (*pp)->next; pp = &(*pp)->next) {
            EDGE* a = *pp;
            EDGE* b = a->next;
            if (b->x < a->x) {
                a->next = b->next;
                b->next = a;
                *pp = b;
                bSwapped = TRUE;
            }
        }
    } while (bSwapped);
}

// Expects y to be no later than the first row of the head edge; an edge whose row had been passed
// would never be taken and would block those behind it.
VOID vMergeNewEdges(EDGE** ppGlobal, EDGE** ppActive, LONG y) {
    while (*ppGlobal && (*ppGlobal)->yFirst == y) {
        EDGE* e = *ppGlobal;
        *ppGlobal = e->next;
        EDGE** pp = ppActive;
        while (*pp && (*pp)->x < e->x) pp = &(*pp)->next;
        e->next = *pp;
        *pp = e;
    }
}

// Draws one row with the pattern registers and command that DrvFillPath prepared, so the pattern
// is not loaded again per span. The width must be positive, which the caller checks.
VOID vFillSpan(PDEV* ppdev, const RECTL* prcl, ULONG ulCommand) {
    BYTE** r = ppdev->pRegBlt;
    vQueueReserve(ppdev, 7);
    vReg8(r[BLT_COLOR_DEPTH], ppdev->jColorDepth);
    vReg32(r[BLT_DST_ADDR], ppdev->ulDstOffset);
    vReg32(r[BLT_DST_PITCH], ppdev->cyDstLimit << 16 | ppdev->lDstPitch);
    vReg32(r[BLT_DST_XY], static_cast<ULONG>(prcl->left) << 16 | static_cast<USHORT>(prcl->top));
    vReg32(r[BLT_SIZE], 1u << 16 | static_cast<ULONG>(prcl->right - prcl->left));
    vReg32(r[BLT_COMMAND], ulCommand);
    vReg32(r[BLT_TRIGGER], 0);
}

BOOL bScanFill(PDEV* ppdev, PATHOBJ* ppo, const SCANCLIP& clip, BOOL bWinding, ULONG ulCommand) {
    EDGE aStack[64];
    ULONG cMax = cPathPoints(ppo) + 1;
    if (ppo->cCurves + 1 > cMax) cMax = ppo->cCurves + 1;
    EDGE* pEdges = aStack;
    // Small paths use the stack array. A failed allocation returns before anything is drawn.
    if (cMax > 64) {
        pEdges = static_cast<EDGE*>(EngAllocMem(0, cMax * sizeof(EDGE), ALLOC_TAG));
        if (!pEdges) return FALSE;
    }
    EDGE* pGlobal = nullptr;
    EDGE* pActive = nullptr;
    bBuildEdgeTable(&pGlobal, pEdges, ppo, clip);
    LONG y = pGlobal ? pGlobal->yFirst : 0;
    for (BOOL bFirst = TRUE;; ++y, bFirst = FALSE) {
        if (pActive && !bFirst) {
            vAdvanceEdges(&pActive);
            if (pActive && pActive->next) vSortActiveEdges(&pActive);
        }
        // With no edge active, y jumps to the next edge's first row, so empty rows between
        // separate figures cost nothing.
        if (!pActive) {
            if (!pGlobal) break;
            y = pGlobal->yFirst;
        }
        vMergeNewEdges(&pGlobal, &pActive, y);
        for (EDGE* e = pActive; e && e->next;) {
            EDGE* eEnd = e->next;
            if (bWinding) {
                // The span runs until the windings add up to 0. For 1, 1, -1, -1 it reaches from
                // the first edge to the fourth, where the alternate rule would give two spans.
                LONG sum = e->lWinding;
                while (eEnd && sum + eEnd->lWinding != 0) sum += eEnd->lWinding, eEnd = eEnd->next;
                if (!eEnd) break;
            }
            // Clipping sideways happens only here: edges outside the clip have to stay in the
            // list, because they still decide what is inside. The end column is exclusive, so
            // adjoining figures do not overlap.
            LONG x0 = e->x < clip.left ? clip.left : e->x, x1 = eEnd->x > clip.right ? clip.right : eEnd->x;
            if (x0 < x1) {
                RECTL rcl = {x0, y, x1, y + 1};
                vFillSpan(ppdev, &rcl, ulCommand);
            }
            e = eEnd->next;
        }
    }
    if (pEdges != aStack) EngFreeMem(pEdges);
    return TRUE;
}
}  // namespace

BOOL APIENTRY DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                        RECTL* prclBounds, MIX mix) {
    vDebugPrint(1, "DrvLineTo is called.\n");
    if (!pohInVideo(pso) || !pbo || pbo->iSolidColor == 0xFFFFFFFF || (pco && pco->iDComplexity == DC_COMPLEX) ||
        !bInLineRange(x1) || !bInLineRange(y1) || !bInLineRange(x2) || !bInLineRange(y2))
        return EngLineTo(pso, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
    PDEV* ppdev = ppdevOf(pso->dhpdev);
    vSetDstState(ppdev, pso);
    // A trivial or absent clip leaves this null, and the line is then drawn without the clip
    // registers.
    const RECTL* prclClip = pco && pco->iDComplexity == DC_RECT ? &pco->rclBounds : nullptr;
    vLineDraw(ppdev, {x1 * 16, y1 * 16}, {x2 * 16, y2 * 16}, 1, prclClip, kMixRop[mix & 0xF], pbo->iSolidColor);
    return TRUE;
}

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    vDebugPrint(1, "DrvFillPath is called.\n");
    if (ppo->cCurves <= 2) return TRUE;
    // Separate foreground and background mixes are not handled; FALSE hands the fill back to GDI.
    if ((mix & 0xFF) != ((mix >> 8) & 0xFF)) return FALSE;
    auto punt = [&] { return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions); };
    if (!pohInVideo(pso)) return punt();
    if (pco && pco->iDComplexity == DC_COMPLEX) return FALSE;
    PDEV* ppdev = ppdevOf(pso->dhpdev);
    vSetDstState(ppdev, pso);
    ULONG rop = kMixRop[mix & 0xF];
    BRUSHINFO bi{0, nullptr, pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0}};
    // These three results, black, inverted destination and white, do not depend on the brush, so
    // pbo is not read for them.
    BOOL bNoPattern = rop == 0x00 || rop == 0x55 || rop == 0xFF;
    // The order of the tests matters: the brush is realized only if the rop uses a pattern and
    // there is no solid colour. bi.prb stays null otherwise, which later selects the solid path.
    if (!bNoPattern && pbo->iSolidColor == 0xFFFFFFFF && !(bi.prb = prbGetBrush(pbo))) return FALSE;
    BOOL bRect = pco && pco->iDComplexity == DC_RECT;
    RECTL rcl;
    if (bRectanglePath(ppo, &rcl)) {
        // 0xAA leaves the destination as it is, so there is nothing to draw.
        if (rcl.left >= rcl.right || rcl.top >= rcl.bottom || rop == 0xAA) return TRUE;
        if (bRect) {
            const RECTL& b = pco->rclBounds;
            rcl = {rcl.left > b.left ? rcl.left : b.left, rcl.top > b.top ? rcl.top : b.top,
                   rcl.right < b.right ? rcl.right : b.right, rcl.bottom < b.bottom ? rcl.bottom : b.bottom};
            if (rcl.left >= rcl.right || rcl.top >= rcl.bottom) return TRUE;
        }
        if (bNoPattern) vBitBlt_NoPat(ppdev, &rcl, rop);
        else if (!bi.prb) vBitBlt_PatSolid(ppdev, &rcl, rop, pbo->iSolidColor);
        else vBitBlt_Pattern(ppdev, &rcl, rop, &bi);
        return TRUE;
    }
    if (rop == 0xAA) return TRUE;
    if (!bi.prb) bi.ulSolid = bNoPattern ? 0 : pbo->iSolidColor;
    // Built once and used for each span; the pattern set-up has to be complete before the first
    // span is sent.
    ULONG ulCommand = rop << 8 | CMD_X_INC | CMD_Y_INC | ulSetupPattern(ppdev, rop, bNoPattern ? nullptr : &bi);
    if (bNoPattern) {
        vQueueReserve(ppdev, 1);
        vReg32(ppdev->pRegBlt[BLT_PAT_FORE], 0);
    }
    // The surface bounds the spans too, so that no span reaches outside it.
    SCANCLIP clip = {0, pso->sizlBitmap.cy, 0, pso->sizlBitmap.cx};
    if (bRect) {
        const RECTL& b = pco->rclBounds;
        clip = {b.top > 0 ? b.top : 0, b.bottom < clip.bottom ? b.bottom : clip.bottom, b.left > 0 ? b.left : 0,
                b.right < clip.right ? b.right : clip.right};
    }
    return bScanFill(ppdev, ppo, clip, (flOptions & FP_WINDINGMODE) != 0, ulCommand);
}
