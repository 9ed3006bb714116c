/*
 * Clips rectangles whose right and bottom edges are exclusive, singly or as a list compacted in
 * place.
 */
#include "sharedcore/rect.h"

#include <algorithm>

BOOL bIntersect(const RECTL* a, const RECTL* b, RECTL* out) {
    out->left = std::max(a->left, b->left);
    out->right = std::min(a->right, b->right);
    // Rectangles that merely touch do not intersect: 0..10 and 10..20 give left = right = 10. On
    // this exit top and bottom of out are not written.
    if (out->left >= out->right) return FALSE;
    out->top = std::max(a->top, b->top);
    out->bottom = std::min(a->bottom, b->bottom);
    return out->top < out->bottom;
}

LONG cIntersect(RECTL* prcl, const RECTL* prclBound, LONG c) {
    LONG cKept = 0;
    for (LONG i = 0; i < c; ++i) {
        RECTL rcl;
        // cKept never exceeds i, so storing a result cannot overwrite a rectangle still to be
        // read.
        if (bIntersect(&prcl[i], prclBound, &rcl)) prcl[cKept++] = rcl;
    }
    return cKept;
}
