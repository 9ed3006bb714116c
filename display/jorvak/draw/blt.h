// GDI blits, fills and brushes on the drawing engine, and what they hand to the engine.
#pragma once

#include "jorvak/core/pdev.h"
#include "jorvak/fifo/fifo.h"

#define ROP_CLASS_NONE 0
#define ROP_CLASS_DEST 1
#define ROP_CLASS_PATTERN 2
#define ROP_CLASS_SOURCE 3
#define ROP_CLASS_B8 4
#define ROP_CLASS_E2 5

#define BLT_TOP_DOWN 0x4B000000u  // left to right, top to bottom
#define BLT_OFFSCREEN 0x0C00u     // the destination pair follows

// The realized brush.
struct REALBRUSH {
    ULONG flBrush;  // bit 0: mono
    ULONG bTransparent;
    ULONG ulForeColor, ulBackColor;
    LONG xOrg, yOrg;
    ULONG ulReserved;
    BYTE* pjAligned;
    BYTE ajPattern[1];  // cjPelSize x 64 bytes, then the aligned copy
};
#define BRUSH_MONO 0x1
#define BRUSH_NEVER_ALIGNED static_cast<LONG>(0x80000000)

ULONG ulRopClass(ULONG rop);
// The blit's destination, and no source yet.
VOID vSetBltDst(PDEV* ppdev, HEAPNODE* poh);

// One blit's rectangles: prcl[0..c) already clipped.
struct BLTRECTS {
    const RECTL* prcl;
    ULONG c;
};

BOOL bIntersect(const RECTL* a, const RECTL* b, RECTL* out);
ULONG cIntersect(const RECTL* bound, RECTL* prcl, ULONG c);
// Calls `bDraw` for each batch of clip rectangles cut to prclDst; FALSE when a batch could not be drawn.
template <typename F>
BOOL bEnumClip(CLIPOBJ* pco, const RECTL* prclDst, ULONG iDirection, F bDraw);

VOID vCpuCopyRect(PDEV* ppdev, BYTE* pjDst, LONG lDstDelta, const BYTE* pjSrc, LONG lSrcDelta, ULONG cjRow, ULONG cRows,
                  BOOL bAlignDst);
VOID vPutBits(PDEV* ppdev, BLTRECTS r, SURFOBJ* psoSrc, const POINTL* pptlSrc, const RECTL* prclDst);
BOOL bFillPattern(PDEV* ppdev, BLTRECTS r, REALBRUSH* prb, ULONG rop, ULONG ulSolid);
VOID vAlignBrush(PDEV* ppdev, REALBRUSH* prb, const POINTL* pptl, ULONG bTransparent);
BOOL bBltGeneric(PDEV* ppdev, ULONG ulTop, BOOL bMono, BLTRECTS r, const POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG rop,
                 XLATEOBJ* pxlo, const RECTL* prclDst);
BOOL bBlt8bpp(PDEV* ppdev, BLTRECTS r, const POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo,
              const RECTL* prclDst);
BOOL bBlt4bpp(PDEV* ppdev, BLTRECTS r, const POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo,
              const RECTL* prclDst);
BOOL bBlt24bpp(PDEV* ppdev, BLTRECTS r, const POINTL* pptlSrc, SURFOBJ* psoSrc, ULONG rop, const RECTL* prclDst);
BOOL bBltRle8(PDEV* ppdev, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo, const RECTL* prclDst);
BOOL bBltRle4(PDEV* ppdev, SURFOBJ* psoSrc, ULONG rop, XLATEOBJ* pxlo, const RECTL* prclDst);
BOOL bBltTransparentMono(PDEV* ppdev, const RECTL* prcl, const POINTL* pptlSrc, SURFOBJ* psoSrc, XLATEOBJ* pxlo,
                         ULONG ulColor, BOOL bSecondFill);
BOOL bBltMaskedMono(PDEV* ppdev, const RECTL* prcl, const POINTL* pptlSrc, SURFOBJ* psoSrc, XLATEOBJ* pxlo,
                    ULONG ulColor);
ULONG cDitherVertices(ULONG rgb, ULONG* pulCounts, BYTE* pjVertices);
VOID vDitherColorPattern(const ULONG* pulCounts, const BYTE* pjVertices, ULONG c, BYTE* pjPattern);
VOID vDitherBrush(ULONG rgb, BYTE* pjPattern);

// Header words: the destination pair goes with every command off the screen.
inline BOOL bDstIsScreen(PDEV* ppdev) { return ppdev->ulBltDstOffset == ppdev->ulPrimaryOffset; }
inline VOID vWriteDstPair(PDEV* ppdev) {
    vFifoWrite(ppdev, ppdev->ulBltDstOffset);
    vFifoWrite(ppdev, ppdev->ulBltDstDesc);
}
inline ULONG ulPoint(LONG x, LONG y) { return static_cast<ULONG>(x & 0xFFFF) | static_cast<ULONG>(y) << 16; }
inline ULONG ulSize(const RECTL& r) { return ulPoint(r.right - r.left, r.bottom - r.top); }
inline ULONG ulXlate(XLATEOBJ* pxlo, ULONG i) {
    if (!pxlo || (pxlo->flXlate & XO_TRIVIAL)) return i;
    return XLATEOBJ_iXlate(pxlo, i);
}
inline BOOL bTrivialXlate(XLATEOBJ* pxlo) { return !pxlo || (pxlo->flXlate & XO_TRIVIAL); }

#include "jorvak/draw/clip.inl"
