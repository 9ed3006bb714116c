// The hardware pointer of the two display controllers and the panning of a view smaller than the
// desktop after it.
#pragma once

#include "gastrel/core/pdev.h"

#define CURSOR_IMAGE_BYTES 16384
#define CURSOR_IMAGE_FLAGS 0x09000411

BOOL bEnablePointer(PDEV* ppdev);
VOID vDisablePointer(PDEV* ppdev);
VOID vAssertPointer(PDEV* ppdev, BOOL bOn);
VOID vEnableHWCursor(PDEV* ppdev, ULONG i);
VOID vDisableHWCursor(PDEV* ppdev, ULONG i);
VOID vPositionHWCursor(PDEV* ppdev, LONG x, LONG y, ULONG i);
VOID vClearCursorImage(PDEV* ppdev, ULONG i);
VOID vSaveCursorImage(PDEV* ppdev, ULONG i);
VOID vRestoreCursorImage(PDEV* ppdev, ULONG i);

// Writes a shape into a 64 x 64 image in the format flStatus and flAsicCaps select: the shape's
// columns at the right of the image, its rows from the top. lMaskDelta and lColorDelta are the
// rows' strides in bytes.
BOOL bUploadCursorData(PDEV* ppdev, SURFOBJ* psoColor, SURFOBJ* psoMask, XLATEOBJ* pxlo, LONG cx, LONG cy, BYTE* pjImage,
                       const BYTE* pjColor, LONG lColorDelta, const BYTE* pjAnd, const BYTE* pjXor, LONG lMaskDelta);

// The view helpers the pointer and the display start share.
VOID vSetViewOnSurface(RECTL* prclView, const RECTL* prclScreen, const RECTL* prclBounds, POINTL ptl);
VOID vMidView(RECTL* prclView, const RECTL* prclScreen);
VOID vSetCursorOffset(HWCONTEXT* pHw, ULONG i, ULONG ulOffset);
VOID vEnableHWCursorsInPanLock(PDEV* ppdev, POINTL ptl);
// The display start of controller i for its view origin over a surface at `ulBase` in video memory,
// and its offset-control word.
VOID vCalcCrtcStartAddress(PDEV* ppdev, ULONG ulBase, ULONG* pulStart, ULONG* pulOffsetCntl, ULONG i);
