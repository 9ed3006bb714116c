// DrvFillPath: an axis-aligned rectangle as one fill, a polygon monotone in y as trapezoids walked
// down its two sides, any other polygon through the edge table one row at a time; every kind ends in
// rectangles for the fill workers of the blits.
#include <climits>

#include "fenwyr/core/entries.h"
#include "fenwyr/draw/blt.h"
#include "sharedcore/edges.h"

namespace {
// Fills a path by reducing it to rectangles that collect in a RECTBATCH and go out through one
// fill routine, chosen once per call. bFillPath sets the target and brush in the shared device
// state, then tries bFastFill and bRectangle on a path that arrives as one closed figure, and
// falls back to bFillGeneral. The rectangles and the edge table share the device's scratch buffer,
// rectangles first. Whoever adds to the batch must have it flushed at the end, or the last
// rectangles are lost.
constexpr LONG kFastLow = -8192, kFastHigh = 24560;  // 28.4 bounds of the fast paths under a clip
constexpr ULONG kScratchEdges = 184;
constexpr ULONG kRectBytes = MAX_RECTS * sizeof(RECTL);
static_assert(kRectBytes + kScratchEdges * sizeof(FILLEDGE) <= SCRATCH_BYTES);

// Has the signature of bFillRects, so that a batch can call either routine without knowing which.
typedef BOOL (*PFNFILL)(PDEV*, BRUSHREC*, RECTL*, ULONG, ULONG, ULONG);

// For operations whose result does not depend on a brush: the brush and colour arguments are
// ignored and no colour is put. Each rectangle opens its own packet of 3 dwords: command,
// position, size.
BOOL bFillRectsNoBrush(PDEV* ppdev, BRUSHREC*, RECTL* prcl, ULONG c, ULONG ulRop, ULONG) {
    ULONG ulCmd = ulRop << 16 | kRect;
    for (ULONG i = 0; i < c; ++i) {
        if (bEmpty(prcl[i])) continue;
        FIFOPACKET pkt;
        if (!bBeginTarget(&pkt, ppdev, ulCmd, ulCmd | kNewPrimary, 3)) return FALSE;
        vFifoPut(&pkt, ulXY(prcl[i].left, prcl[i].top));
        vFifoPut(&pkt, ulSize(prcl[i]));
    }
    return TRUE;
}

// Rectangles collected for the fill routine, drawn 50 at a time.
struct RECTBATCH {
    PDEV* ppdev;
    PFNFILL pfnFill;
    BRUSHREC* prb;
    ULONG ulRop, ulColor;
    // Borrowed storage with room for MAX_RECTS entries; the batch does not free it.
    RECTL* prcl;
    ULONG c;
    // Once FALSE it stays FALSE, so a failed flush in the middle of a path still shows at the end.
    BOOL bOk;
    // Drops empty spans, which lets callers clip without checking whether anything is left. A full
    // batch is flushed before the new entry is stored, so c never passes MAX_RECTS.
    VOID vAdd(LONG left, LONG top, LONG right, LONG bottom) {
        if (left >= right || top >= bottom) return;
        if (c == MAX_RECTS) vFlush();
        prcl[c++] = {left, top, right, bottom};
    }
    // Empties the batch even when the fill fails, so that collecting can go on within bounds.
    VOID vFlush() {
        if (c && !pfnFill(ppdev, prb, prcl, c, ulRop, ulColor)) bOk = FALSE;
        c = 0;
    }
};

// ---- trapezoids: a polygon monotone in y, walked down both sides at once

struct TRAPEDGE {
    // dxWhole is the slope rounded down and lErrorUp / lErrorDown the fraction left over. Between
    // steps lError stays below zero and not under -lErrorDown, so one step carries at most one
    // extra pixel.
    LONG x, dxWhole, lError, lErrorUp, lErrorDown, dxRaw;
    ULONG iVertex;
    LONG iStep;  // one point forward or back
    // Rows still to be walked on this edge; zero or less makes bFastFill fetch the next one.
    LONG cScans;
};

struct TRAPSTATE {
    RECTBATCH* pbatch;
    TRAPEDGE ae[2];
    const RECTL* prclClip;
};

// Moves the edge down one row. With dxWhole 0, lErrorUp 32, lErrorDown 64 and lError -45, the
// first step gives -13 and x stays; the second gives 19, so x grows by 1 and lError returns to
// -45.
VOID vStepEdge(TRAPEDGE* pe) {
    pe->x += pe->dxWhole;
    pe->lError += pe->lErrorUp;
    if (pe->lError >= 0) {
        pe->lError -= pe->lErrorDown;
        pe->x += 1;
    }
}

// The edge from `a` to `b` stepped to its first scan line: x in pixels, rounded up, with its error.
VOID vSetUpEdge(TRAPEDGE* pe, POINTFIX a, POINTFIX b) {
    // dy must be above zero, as it is the divisor; bFastFill calls this only for an edge that
    // reaches a further row.
    LONG dy = b.y - a.y, dx = b.x - a.x;
    pe->dxRaw = dx;
    if (dx < 0) {
        LONG adx = -dx;
        if (adx < dy) {
            pe->dxWhole = -1;
            pe->lErrorUp = dy - adx;
        } else {
            pe->dxWhole = -(adx / dy);
            pe->lErrorUp = adx % dy;
            // Rounds a negative slope down so that the fraction is positive: dx -5 over dy 3
            // starts as -1 with 2 left and becomes -2 with 1, that is -2 + 1/3.
            if (pe->lErrorUp > 0) {
                pe->dxWhole -= 1;
                pe->lErrorUp = dy - pe->lErrorUp;
            }
        }
    } else if (dx < dy) {
        pe->dxWhole = 0;
        pe->lErrorUp = dx;
    } else {
        pe->dxWhole = dx / dy;
        pe->lErrorUp = dx % dy;
    }
    pe->lErrorDown = dy;
    pe->lError = -1;
    pe->x = a.x;
    // The start lies between rows, so the edge advances by sixteenths to the next one. With dy 10,
    // lErrorUp 7 and 4 steps, s is 27, the carry 3 and lError -3, just as four single steps give.
    if (a.y & 15) {
        LONGLONG cSteps = 16 - (a.y & 15);
        // Many sub-steps at once, as the one-by-one walk would end.
        LONGLONG s = pe->lError + static_cast<LONGLONG>(pe->lErrorUp) * cSteps;
        LONGLONG cCarry = s >= 0 ? s / dy + 1 : 0;
        pe->x += static_cast<LONG>(pe->dxWhole * cSteps + cCarry);
        pe->lError = static_cast<LONG>(s - cCarry * dy);
    }
    // Rounds x up and charges the distance to the error term. For x 5, dy 64 and lError -1, lError
    // becomes -705 and x 20; the shifts below leave x 1 and lError -45.
    if (pe->x & 15) {
        pe->lError += pe->lErrorDown * ((pe->x & 15) - 16);
        pe->x += 15;
    }
    pe->x >>= 4;
    pe->lError >>= 4;
}

// Lines y to y + c - 1 between the two edges (cut to the clip, when there is one).
VOID vFillTrapezoid(TRAPSTATE* pts, LONG y, LONG c) {
    TRAPEDGE* a = &pts->ae[0];
    TRAPEDGE* b = &pts->ae[1];
    const RECTL* prc = pts->prclClip;
    LONG yEnd = y + c;
    if (prc) {
        if (yEnd <= prc->top || y >= prc->bottom) {
            // Rows outside the clip are still stepped, because an edge may go on into the next
            // trapezoid and must arrive there at the right x.
            for (LONG i = 0; i < c; ++i) vStepEdge(a), vStepEdge(b);
            return;
        }
        for (; y < prc->top; ++y) vStepEdge(a), vStepEdge(b);
    }
    LONG yStop = prc && prc->bottom < yEnd ? prc->bottom : yEnd;
    LONG left = prc ? prc->left : LONG_MIN, right = prc ? prc->right : LONG_MAX;
    auto vSpan = [&](LONG x0, LONG x1, LONG top, LONG bottom) {
        pts->pbatch->vAdd(x0 > left ? x0 : left, top, x1 < right ? x1 : right, bottom);
    };
    // Two vertical edges give one rectangle for the whole height. They need no stepping, since a
    // step would change nothing.
    if (!a->dxWhole && !a->lErrorUp && !b->dxWhole && !b->lErrorUp) {
        if (a->x != b->x) vSpan(a->x < b->x ? a->x : b->x, a->x < b->x ? b->x : a->x, y, yStop);
    } else {
        for (LONG yy = y; yy < yStop; ++yy) {
            // The sides may cross or start in either order, so the smaller x is taken as the left
            // on each row; equal x covers no pixel.
            if (b->x < a->x) vSpan(b->x, a->x, yy, yy + 1);
            else if (b->x > a->x) vSpan(a->x, b->x, yy, yy + 1);
            vStepEdge(a), vStepEdge(b);
        }
    }
    for (LONG yy = yStop; yy < yEnd; ++yy) vStepEdge(a), vStepEdge(b);
}

// FALSE when the polygon is not monotone in y: more than one run down and one run up.
BOOL bFastFill(RECTBATCH* pbatch, ULONG cptfx, const POINTFIX* pptfx, const RECTL* prclClip) {
    if (cptfx < 3) return TRUE;
    ULONG cChanges = 0;
    LONG iLast = 0, iFirst = 0;
    for (ULONG i = 0; i < cptfx; ++i) {
        // The modulo adds the side that closes the figure, from the last point to the first.
        LONG dy = pptfx[(i + 1) % cptfx].y - pptfx[i].y;
        LONG iSign = dy > 0 ? 1 : dy < 0 ? -1 : 0;
        if (!iSign) continue;
        if (!iFirst) iFirst = iSign;
        if (iLast && iSign != iLast) ++cChanges;
        iLast = iSign;
    }
    // Counts the turn across the wrap. Heights 0, 10, 20, 5 run down, down, up, up: one change in
    // the loop and one here, which is the permitted 2.
    if (iLast && iLast != iFirst) ++cChanges;
    if (cChanges > 2) return FALSE;
    ULONG iTop = 0;
    for (ULONG i = 1; i < cptfx; ++i)
        if (pptfx[i].y < pptfx[iTop].y) iTop = i;
    TRAPSTATE ts;
    ts.pbatch = pbatch;
    ts.prclClip = prclClip;
    for (ULONG k = 0; k < 2; ++k) {
        ts.ae[k].iVertex = iTop;
        // Both sides start at the top point; side 0 walks the points forward and side 1 backward.
        ts.ae[k].iStep = k ? -1 : 1;
        ts.ae[k].cScans = 0;
    }
    // The first row at or below the top point: a y of 16 gives row 1, 17 gives row 2.
    LONG y = (pptfx[iTop].y + 15) >> 4;
    // Edges not yet taken by either side. The sides share this count, so the walk ends when they
    // have used up the outline between them.
    ULONG cLeft = cptfx;
    for (;;) {
        for (TRAPEDGE& e : ts.ae) {
            while (e.cScans <= 0) {
                if (cLeft == 0) return TRUE;
                --cLeft;
                // Adding cptfx keeps the index from going below zero: from point 0 of 4, a step
                // back gives 3.
                ULONG iNext = (e.iVertex + cptfx + e.iStep) % cptfx;
                POINTFIX a = pptfx[e.iVertex], b = pptfx[iNext];
                e.iVertex = iNext;
                // An edge that ends before reaching a further row gets zero or less here and is
                // skipped by the loop, horizontal edges included.
                e.cScans = ((b.y + 15) >> 4) - y;
                if (e.cScans > 0) vSetUpEdge(&e, a, b);
            }
        }
        // The trapezoid ends where the nearer side ends, so at least one side drops to zero and
        // fetches its next edge.
        LONG n = ts.ae[0].cScans < ts.ae[1].cScans ? ts.ae[0].cScans : ts.ae[1].cScans;
        ts.ae[0].cScans -= n, ts.ae[1].cScans -= n;
        vFillTrapezoid(&ts, y, n);
        y += n;
    }
}

// ---- a rectangle path
LONG lCell(LONG v) { return ((v - 1) & ~15) / 16 + 1; }
// Two coordinates give the same value exactly when lCell rounds them to the same pixel: 1 to 16
// give 0, 17 gives 16.
LONG lTrunc(LONG v) { return (v - 1) & ~15; }

// Takes four points, or five when the last repeats the first. Sides must alternate between
// vertical and horizontal after rounding to pixels, and the opposite corners p[0] and p[2] then
// give the result in sorted order, whichever way the path runs.
BOOL bRectangle(const PATHDATA& pd, RECTL* prcl) {
    ULONG c = pd.count;
    const POINTFIX* p = pd.pptfx;
    if (c == 5 && (p[4].x != p[0].x || p[4].y != p[0].y)) return FALSE;
    if (c != 4 && c != 5) return FALSE;
    BOOL bVertical = lTrunc(p[0].x) == lTrunc(p[1].x);
    if (!bVertical && lTrunc(p[0].y) != lTrunc(p[1].y)) return FALSE;
    for (ULONG i = 1; i < 4; ++i) {
        const POINTFIX &a = p[i], &b = p[(i + 1) % 4];
        BOOL bThisVertical = (i % 2 == 0) == bVertical;
        if (bThisVertical ? lTrunc(a.x) != lTrunc(b.x) : lTrunc(a.y) != lTrunc(b.y)) return FALSE;
    }
    LONG x0 = lCell(p[0].x), x1 = lCell(p[2].x), y0 = lCell(p[0].y), y1 = lCell(p[2].y);
    *prcl = {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0};
    return TRUE;
}

// ---- any other polygon: the edge table, one row at a time
BOOL bFillGeneral(PDEV* ppdev, RECTBATCH* pbatch, PATHOBJ* ppo, PATHDATA* ppd, BOOL bMore, const RECTL* prclEdges,
                  const RECTL* prclClip, FLONG flOptions) {
    ULONG cEdges = cEdgesOf(ppo);
    if (ppo->cCurves > cEdges) cEdges = ppo->cCurves;
    // The edges start behind the area reserved for the batch, which is in use at the same time.
    FILLEDGE* pStore = reinterpret_cast<FILLEDGE*>(ppdev->pjScratch + kRectBytes);
    PVOID pvAllocated = nullptr;
    if (cEdges > kScratchEdges) {
        pvAllocated = EngAllocMem(0, cEdges * sizeof(FILLEDGE), ALLOC_TAG);
        if (!pvAllocated) return FALSE;
        pStore = static_cast<FILLEDGE*>(pvAllocated);
    }
    // cEdgesOf restarted the enumeration: the first batch again.
    bMore = PATHOBJ_bEnum(ppo, ppd);
    FILLEDGE head;
    BOOL bOk = bBuildEdgeList(&head, pStore, ppo, ppd, bMore, prclEdges, kAnyX);
    if (bOk) {
        vWalkEdges(&head, (flOptions & FP_WINDINGMODE) != 0, [&](LONG left, LONG right, LONG y) {
            // Only x is cut here; for the rows this relies on the edge list, which was built with
            // the clip rectangle when there is one.
            if (prclClip) {
                if (left < prclClip->left) left = prclClip->left;
                if (right > prclClip->right) right = prclClip->right;
            }
            pbatch->vAdd(left, y, right, y + 1);
        });
        pbatch->vFlush();
        bOk = pbatch->bOk;
    }
    if (pvAllocated) EngFreeMem(pvAllocated);
    return bOk;
}

BOOL bInFastRange(const RECTFX& r) {
    // In pixels the bounds are -512 and 1535, both included.
    return r.xLeft >= kFastLow && r.yTop >= kFastLow && r.xRight <= kFastHigh && r.yBottom <= kFastHigh;
}

BOOL bFillPath(PDEV* ppdev, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
               FLONG flOptions) {
    BYTE iDComplexity = pco ? pco->iDComplexity : DC_TRIVIAL;
    // The refusals in this function come before any drawing, so the engine can take over the whole
    // path.
    if (iDComplexity == DC_COMPLEX) return FALSE;
    const RECTL* prclClip = iDComplexity == DC_RECT ? &pco->rclBounds : nullptr;
    // Only top and bottom carry a range, -134217727 to 134217727.
    const RECTL rclNoClip = {0, static_cast<LONG>(0xF8000001), 0, 0x7FFFFFF};
    // Two edges enclose nothing. The engine's count leaves out the lines that close the figures,
    // which a fill always has: a triangle counts 2.
    if (cEdgesOf(ppo) <= 2) return TRUE;
    // The foreground and background mixes must agree in their low four bits: 0x0D0D goes on,
    // 0x0B0D is refused.
    if ((mix & 0xF) != ((mix >> 8) & 0xF)) return FALSE;
    ULONG ulRop = ulMixRop3(mix);
    // These four results depend on neither brush nor source: all zeros, inverted target, unchanged
    // target, all ones. For them pbo may be null.
    BOOL bNoBrush = ulRop == 0x00 || ulRop == 0x55 || ulRop == 0xAA || ulRop == 0xFF;
    HEAPNODE* pnode = pdsurfOf(pso)->pnode;
    // The fill routines receive only the device, so the target must be set here before the first
    // flush.
    ppdev->ulDstOffset = pnode->ulOffset;
    ppdev->ulDstDesc = pnode->ulDesc;
    RECTBATCH batch{ppdev, bNoBrush ? bFillRectsNoBrush : bFillRects, nullptr, ulRop, 0, reinterpret_cast<RECTL*>(ppdev->pjScratch), 0, TRUE};
    if (!bNoBrush) {
        if (!pbo) return FALSE;
        // 0xFFFFFFFF marks a brush that is not a solid colour and has to be realized.
        if (pbo->iSolidColor != 0xFFFFFFFF) {
            batch.ulColor = pbo->iSolidColor;
        } else {
            BRUSHREC* prb = static_cast<BRUSHREC*>(BRUSHOBJ_pvGetRbrush(pbo));
            if (!prb) return FALSE;
            POINTL ptl = pptlBrushOrg ? *pptlBrushOrg : POINTL{0, 0};
            // The origin moves with the surface's place in video memory, and the pattern is
            // realigned only when that differs from its last alignment.
            ptl.x += pnode->xOrigin;
            ptl.y += pnode->yOrigin;
            if (ptl.x != prb->xOrg || ptl.y != prb->yOrg) vAlignBrush(ppdev, pso, prb, &ptl, 0);
            batch.prb = prb;
            batch.ulColor = 0xFFFFFFFF;
        }
    }
    PATHOBJ_vEnumStart(ppo);
    PATHDATA pd;
    BOOL bMore = PATHOBJ_bEnum(ppo, &pd);
    RECTFX rcfx;
    PATHOBJ_vGetBounds(ppo, &rcfx);
    // The range test applies only under a rectangular clip.
    BOOL bFast = !prclClip || bInFastRange(rcfx);
    if (bFast && !bMore && (pd.flags & PD_ENDSUBPATH)) {
        if (bFastFill(&batch, pd.count, pd.pptfx, prclClip)) {
            batch.vFlush();
            return batch.bOk;
        }
        RECTL rcl;
        if (bRectangle(pd, &rcl)) {
            if (prclClip && !bIntersectRect(&rcl, prclClip, &rcl)) return TRUE;
            if (bEmpty(rcl)) return TRUE;
            return batch.pfnFill(ppdev, batch.prb, &rcl, 1, ulRop, batch.ulColor);
        }
    }
    if (ppdev->cjPel == 1) return FALSE;
    return bFillGeneral(ppdev, &batch, ppo, &pd, bMore, prclClip ? prclClip : &rclNoClip, prclClip, flOptions);
}
}  // namespace

BOOL APIENTRY DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                          FLONG flOptions) {
    DEVSURF* pdsurf = pdsurfOf(pso);
    if (!pdsurf) return EngFillPath(pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    // The surface's bits are in a system-memory bitmap, so the engine is given that bitmap instead
    // of pso.
    if (pdsurf->iKind == DS_SYSTEM) return EngFillPath(pdsurf->pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    PDEV* ppdev = ppdevOf(pso);
    BOOL b = bFillPath(ppdev, pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
    if (bFillCmdBufferMode(ppdev)) vNoOp1(ppdev);
    return b;
}
