// The edge table of a polygon fill: the edges of a path (28.4 points) cut to a clip's rows, sorted by
// their first row and x, and the active-edge steps of the scan-line walk. Every edge steps its x by
// a whole part and an error term, in 64-bit arithmetic where it skips many rows.
#pragma once

#include "gdi/ddi.h"

typedef struct _FILLEDGE {
    struct _FILLEDGE* pNext;
    LONG cScans;  // rows left
    LONG x;       // pixels
    LONG yStart;  // first row
    LONG lError;
    LONG lErrorUp;
    LONG lErrorDown;
    LONG dxWhole;
    LONG iXDir;     // +1 or -1
    LONG iWinding;  // +1 downward, -1 upward
} FILLEDGE;
static_assert(sizeof(FILLEDGE) == 40);

// No limit on the x of an edge's points.
constexpr FIX kAnyX = 0x7FFFFFFF;
// The limit for chips whose span packets take 16-bit x coordinates.
constexpr FIX kSpanX = 0x7FFF;

// Advances an edge by `cSteps` rows at once.
VOID vAdjustErrorTerm(LONG* plError, LONG lErrorUp, LONG lErrorDown, LONG cSteps, LONG* px, LONG iXDir);
// Adds the edge from `a` to `b` to the list at `pHead` in `pFree`: the next free record (`pFree` again
// for an edge with no row to fill), NULL when its numbers overflow or a point's x lies outside
// -fxLimit - 1 .. fxLimit.
FILLEDGE* pAddEdge(FILLEDGE* pHead, FILLEDGE* pFree, POINTFIX a, POINTFIX b, const RECTL* prclClip, FIX fxLimit);
// Every edge of the path from the batch in `ppd` on (the further batches when `bMore`), each
// sub-path closed; FALSE on overflow.
BOOL bBuildEdgeList(FILLEDGE* pHead, FILLEDGE* pStore, PATHOBJ* ppo, PATHDATA* ppd, BOOL bMore, const RECTL* prclClip,
                    FIX fxLimit);
// One row down for every active edge; finished ones leave the list.
VOID vAdvanceEdges(FILLEDGE* pActive);
// Neighbours exchanged until the active list runs by x.
VOID vSortActiveEdges(FILLEDGE* pActive);
// The edges at the head of the list that start on row y join the x-sorted active list.
VOID vMoveNewEdges(FILLEDGE* pActive, FILLEDGE* pHead, LONG y);
// The number of edges a path can make: one per point after a sub-path's first, one closing each.
ULONG cEdgesOf(PATHOBJ* ppo);

// Walks the rows of the edge list from its first edge down, calling span(left, right, y) for every
// covered run (right exclusive, left < right): alternate mode pairs neighbouring edges, winding mode
// an edge with the one that brings the winding sum back to 0.
template <typename Span>
VOID vWalkEdges(FILLEDGE* pHead, BOOL bWinding, Span span) {
    FILLEDGE active;
    active.pNext = &active;
    active.x = 0x7FFFFFFF;
    LONG y = 0;
    for (;;) {
        if (active.pNext != &active) vAdvanceEdges(&active);
        if (active.pNext == &active) {
            if (pHead->pNext == pHead) return;
            y = pHead->pNext->yStart;
        }
        if (active.pNext != &active && active.pNext->pNext != &active) vSortActiveEdges(&active);
        if (pHead->pNext != pHead && pHead->pNext->yStart == y) vMoveNewEdges(&active, pHead, y);
        for (FILLEDGE* pLeft = active.pNext; pLeft != &active;) {
            FILLEDGE* pRight = pLeft->pNext;
            if (bWinding) {
                LONG lWinding = pLeft->iWinding;
                while (pRight != &active && (lWinding += pRight->iWinding) != 0) pRight = pRight->pNext;
            }
            if (pRight == &active) break;
            if (pLeft->x < pRight->x) span(pLeft->x, pRight->x, y);
            pLeft = pRight->pNext;
        }
        ++y;
    }
}

// vWalkEdges for chips whose span packets take 16-bit x: each run cut to the clip rectangle's left
// and right goes to span(y, left, right) when, as 16-bit values, left < right.
template <typename Span>
VOID vWalkSpans(FILLEDGE* pHead, BOOL bWinding, const RECTL* prclClip, Span span) {
    vWalkEdges(pHead, bWinding, [&](LONG lLeft, LONG lRight, LONG y) {
        LONG left = lLeft > prclClip->left ? lLeft : prclClip->left;
        LONG right = lRight < prclClip->right ? lRight : prclClip->right;
        if (static_cast<SHORT>(left) < static_cast<SHORT>(right)) span(y, left, right);
    });
}
