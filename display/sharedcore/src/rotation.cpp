/*
 * Maps rectangles into rotated coordinates. Turning swaps which edge is smaller, so vOrder
 * restores left <= right and top <= bottom.
 */
#include "sharedcore/rotation.h"

#include <utility>

namespace {
void vOrder(RECTL* prcl) {
    if (prcl->left > prcl->right) std::swap(prcl->left, prcl->right);
    if (prcl->top > prcl->bottom) std::swap(prcl->top, prcl->bottom);
}
}  // namespace

// With cy = 100, {10, 20, 30, 40} becomes {80, 10, 60, 30}, ordered to {60, 10, 80, 30}.
VOID vRectRotateA(LONG, LONG cy, RECTL* p) {
    *p = {cy - p->top, p->left, cy - p->bottom, p->right};
    vOrder(p);
}

VOID vRectRotateB(LONG cx, LONG, RECTL* p) {
    *p = {p->top, cx - p->left, p->bottom, cx - p->right};
    vOrder(p);
}

VOID vRectRotateHalf(LONG cx, LONG cy, RECTL* p) {
    *p = {cx - p->left, cy - p->top, cx - p->right, cy - p->bottom};
    vOrder(p);
}
