// The views of the display controllers: moved after the pointer in steps of 8 pixels, centred, and
// turned into the display start address of a controller.
#include "gastrel/core/pointer.h"
#include "gastrel/ring/pm4.h"

namespace {

LONG lDown8(LONG l) { return l & ~7; }
LONG lUp8(LONG l) { return (l + 7) & ~7; }

BOOL bInside(const RECTL& r, POINTL ptl) { return ptl.x >= r.left && ptl.x < r.right && ptl.y >= r.top && ptl.y < r.bottom; }

// Moves [*pl, *ph) by the least multiple-of-8 step that takes in v (v already inside the bounds),
// then back inside [lMin, lMax).
VOID vFollow(LONG* pl, LONG* ph, LONG v, LONG lMin, LONG lMax) {
    LONG d = 0;
    if (v < *pl) d = lDown8(v) - *pl;
    if (v >= *ph) d = lUp8(v + 1) - *ph;
    if (*ph + d > lMax) d = lMax - *ph;
    if (*pl + d < lMin) d = lMin - *pl;
    *pl += d;
    *ph += d;
}

}  // namespace

VOID vSetViewOnSurface(RECTL* prclView, const RECTL* prclScreen, const RECTL* prclBounds, POINTL ptl) {
    const RECTL& b = prclBounds ? *prclBounds : *prclScreen;
    LONG l = lUp8(b.left), t = lUp8(b.top), r = lDown8(b.right), bt = lDown8(b.bottom);
    // The point clamped into the bounds; the view keeps its size and stays on the screen.
    LONG x = ptl.x < l ? l : ptl.x >= r ? r - 1 : ptl.x;
    LONG y = ptl.y < t ? t : ptl.y >= bt ? bt - 1 : ptl.y;
    vFollow(&prclView->left, &prclView->right, x, prclScreen->left, prclScreen->right);
    vFollow(&prclView->top, &prclView->bottom, y, prclScreen->top, prclScreen->bottom);
}

VOID vMidView(RECTL* prclView, const RECTL* prclScreen) {
    LONG cx = prclView->right - prclView->left, cy = prclView->bottom - prclView->top;
    prclView->left = lUp8((prclScreen->right - prclScreen->left - cx) / 2 + prclScreen->left);
    prclView->top = lUp8((prclScreen->bottom - prclScreen->top - cy) / 2 + prclScreen->top);
    prclView->right = prclView->left + cx;
    prclView->bottom = prclView->top + cy;
}

VOID vSetCursorOffset(HWCONTEXT* pHw, ULONG i, ULONG ulOffset) {
    if (i < 2) vWriteRegister(pHw, 0x260 + 0x100 * i, ulOffset);
}

VOID vEnableHWCursorsInPanLock(PDEV* ppdev, POINTL ptl) {
    static const FLONG kOn[2] = {STAT_CURSOR0, STAT_CURSOR1};
    for (ULONG i = 0; i < 2; ++i) {
        if (i == 1 && !(ppdev->pHw->flHw & HW_CTRL1)) break;
        if (!(ppdev->flStatus & kOn[i]) && bInside(ppdev->arclPanLock[i], ptl)) vEnableHWCursor(ppdev, i);
    }
}

VOID vCalcCrtcStartAddress(PDEV* ppdev, ULONG ulBase, ULONG* pulStart, ULONG* pulOffsetCntl, ULONG i) {
    *pulOffsetCntl = ulReadRegister(ppdev->pHw, i == 0 ? 0x228 : 0x328) & ~0x1Fu;
    LONG x = ppdev->arclView[i & 1].left, y = ppdev->arclView[i & 1].top;
    if (bRotationOn(ppdev) && ppdev->RotationInfo.pfRotateRect) {
        RECTL rclScreen = {0, 0, ppdev->rclScreen.right, ppdev->rclScreen.bottom};
        ppdev->RotationInfo.pfRotateRect(ppdev->rclScreen.right, ppdev->rclScreen.bottom, &rclScreen);
        RECTL rclOrigin = {x, y, x, y};
        ppdev->RotationInfo.pfRotateRect(rclScreen.right, rclScreen.bottom, &rclOrigin);
        x = rclOrigin.left, y = rclOrigin.top;
    }
    ULONG P = ppdev->pdsurfScreen && ppdev->pdsurfScreen->pch ? ppdev->pdsurfScreen->pch->lPitchPels : 0;
    ULONG b = ppdev->cjPelSize, ux = static_cast<ULONG>(x), uy = static_cast<ULONG>(y);
    ULONG ulOffset;
    if (ppdev->flStatus & STAT_PRIMARY_TILED) {
        ulOffset = (16 * ((P - 64) * (uy >> 4) + 4 * (15 * (ux >> 6) + uy)) + ux) * b;
        *pulOffsetCntl |= uy % 32;
    } else {
        ulOffset = (P * uy + ux) * b;
    }
    if (b == 3) ulOffset = ulOffset / 24 * 24;
    *pulStart = ulOffset + ulBase;
}
