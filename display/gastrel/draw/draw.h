// The blit engine: rectangles, the DMA copy buffer, and the hand-over of a call to the engine with its
// video-memory surfaces wrapped as engine bitmaps.
#pragma once

#include "gastrel/core/pdev.h"
#include "gastrel/ring/pm4.h"
#include "sharedcore/rect.h"

BOOL bEnableBitBlt(PDEV* ppdev);
VOID vDisableBitBlt(PDEV* ppdev);
// Copies a rectangle of a video-memory block into the DMA copy buffer at the given pitch, from (0, 0),
// through the drawing engine, and waits for it; FALSE when there is no buffer to copy into.
BOOL bDMACopy(PDEV* ppdev, CH* pch, LONG lPitch, const RECTL* prclSrc, BOOL bWait);

// What one accelerated request writes before its rectangles.
struct BLIT {
    PDEV* ppdev;
    BYTE jOp;
    ULONG ulControl;
    ULONG aulHead[4 + 64 + 1];  // pitch-offsets and brush dwords after the control word
    ULONG cHead;
    BOOL bSource;
};
// The control word, pitch-offsets and brush of a request of rop3 (the source block only when it
// reads one); FALSE when its brush cannot be had.
BOOL bPrepareBlit(BLIT* pb, PDEV* ppdev, ULONG rop3, CH* pchSrc, CH* pchDst, BRUSHOBJ* pbo, POINTL* pptlBrush);

// The 8 x 8 dither of the colour in the low 24 bits of ulColor into a realised brush's pattern.
VOID vRealizeDitherBrush(PDEV* ppdev, ULONG* prb, ULONG ulColor);

// One paint packet of rop3 (a brush and the target, no source) over a rectangle of a landscape
// block; FALSE when the brush cannot be realised.
BOOL bPaintRect(PDEV* ppdev, ULONG rop3, CH* pchDst, BRUSHOBJ* pbo, POINTL* pptlBrush, const RECTL& rcl);
// The raster operation of each mix 1 to 16 (entry 0 for mix 16 by its low four bits).
extern const BYTE gajMixToRop3[17];
// The two-mix word as a rop4: the foreground (bits 8-15) and background (bits 0-7) mixes by their low
// four bits.
inline ROP4 rop4FromMix(MIX mix) {
    return static_cast<ROP4>(gajMixToRop3[(mix >> 8) & 0xF]) << 8 | gajMixToRop3[mix & 0xF];
}

// A batch of clip rectangles as CLIPOBJ_bEnum fills it.
constexpr ULONG kEnumRects = 50;
struct ENUMRECTS50 {
    ULONG c;
    RECTL arcl[kEnumRects];
};
static_assert(sizeof(ENUMRECTS50) == 804);

// The rectangles of a complex clip kept to prclBound, fetched as many at a time as fit in
// min(largest allocation, cjMax) ring dwords at cjRect a rectangle (at most 50); each batch (its count,
// then the rectangles) goes to draw(budget, batch).
template <typename Draw>
VOID vEnumClipBatches(PDEV* ppdev, CLIPOBJ* pco, RECTL* prclBound, LONG cjRect, LONG cjMax, Draw&& draw) {
    ENUMRECTS50 batch;
    LONG n = ppdev->pHw->lMaxAlloc < cjMax ? ppdev->pHw->lMaxAlloc : cjMax;
    ULONG cjBatch = static_cast<ULONG>(n / cjRect) * sizeof(RECTL) + sizeof(ULONG);
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL bMore;
    do {
        bMore = CLIPOBJ_bEnum(pco, cjBatch, &batch.c);
        if (batch.c > kEnumRects) batch.c = kEnumRects;
        // A packet draws its whole rectangle: a rectangle outside the bound draws nothing.
        ULONG k = 0;
        for (ULONG i = 0; i < batch.c; ++i)
            if (bIntersect(&batch.arcl[i], prclBound, &batch.arcl[k])) ++k;
        batch.c = k;
        draw(n, &batch.c);
    } while (bMore);
}

// The stroke code's small circles: a circle path whose bounds (28.4) are left, top, right, bottom.
BOOL DrvCircle(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, LINEATTRS* pla, MIX mix,
               FIX left, FIX top, FIX right, FIX bottom);
VOID vDrawCircle(CH* pch, PDEV* ppdev, const RECTL* prclClip, ULONG ulColor, ULONG d, FIX left, FIX top, FIX right, FIX bottom,
                 const ULONG* pulMask);

// One path record as line packets: the polyline through its points, from the previous point when
// it continues a figure, and back to the figure's start when it closes it.
VOID vPM4Polyline(PDEV* ppdev, CH* pch, const PATHDATA* ppd, POINTFIX ptfxFigure, POINTFIX ptfxPrevious, ULONG ulControl,
                  const RECTL* prclClip, ULONG ulColor);

// The scissors back to the whole drawing space, after the operations that clip with them.
VOID vResetScissors(PDEV* ppdev);
BOOL bTransparentSetup(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, XLATEOBJ* pxlo);
// One transparent-blit packet per rectangle of the batch (its count, then the rectangles).
VOID vTransparentRects(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, ULONG iTransColor, LONG cDwords,
                       const ULONG* pulBatch);

// The scaler's workers: a set-up per call (FALSE when the formats cannot be scaled), one packet per
// rectangle of a batch (its count, then the rectangles), and a finish.
BOOL bEnableStretchBlt(PDEV* ppdev);
VOID vDisableStretchBlt(PDEV* ppdev);
BOOL bStretchSetup(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst);
VOID vStretchRects(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, LONG cDwords, const ULONG* pulBatch);
VOID vStretchFinish(PDEV* ppdev);

// The blender's workers: a set-up with the constant alpha, one packet per rectangle of a batch; the
// scissors reset finishes.
BOOL bEnableAlphaBlend(PDEV* ppdev);
VOID vDisableAlphaBlend(PDEV* ppdev);
BOOL bAlphaSetup(PDEV* ppdev, CH* pchSrc, CH* pchDst, ULONG ulAlpha);
VOID vAlphaBlendRects(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, LONG cDwords, const ULONG* pulBatch);

// The gradient's workers: a set-up of the gradient registers from the upper-left and lower-right
// vertices (state out: left, top, height, width), one register group per rectangle of a batch (its
// count, then the rectangles); the scissors reset finishes.
BOOL bEnableGradientFill(PDEV* ppdev);
VOID vDisableGradientFill(PDEV* ppdev);
BOOL bGradientSetup(PDEV* ppdev, CH* pch, TRIVERTEX* ptvUpperLeft, TRIVERTEX* ptvLowerRight, ULONG* pulState, ULONG ulMode);
VOID vGradientFillRects(PDEV* ppdev, CH* pch, const ULONG* pulState, LONG cDwords, const ULONG* pulBatch);

// The scaler's view of a source block: its tiled address (only when tiled) and its size in
// register 0x1994 written from p, with the width counted in bytes at 3 bytes a pixel; and the pitch
// word of a scaling packet.
ULONG* pulPutScaleSource(ULONG* p, CH* pchSrc);
inline ULONG ulScalePitch(ULONG ulPitchOffset) {
    return (((ulPitchOffset >> 18) & 0x1FF8) | ((ulPitchOffset & 0x80000000) ? 0x180000 : 0)) >> 3;
}

// The block of a device surface held in video memory, else null.
inline CH* pchDevice(SURFOBJ* pso) {
    auto* pdsurf = pso ? reinterpret_cast<DSURF*>(pso->dhsurf) : nullptr;
    return pdsurf && (pdsurf->flags & DS_DEVICE) ? pdsurf->pch : nullptr;
}

// Rotation between a landscape buffer and a portrait block.
VOID vRotateSurface(PDEV* ppdev, POINTL* pptlSrc, RECTL* prcl, DSURF* pdsurf, LONG lSrcPitch, BYTE* pjSrc);
VOID vUnrotateSurface(PDEV* ppdev, POINTL* pptlDst, RECTL* prcl, DSURF* pdsurf, LONG lDstPitch, BYTE* pjDst);

// A call handed to the engine: the device surfaces it names become engine bitmaps over their pixels
// (portrait blocks through the rotation buffers), the engine is idle when it runs, and a portrait
// target is rotated back when the hand-over ends.
class Punt {
public:
    explicit Punt(PDEV* ppdev) : ppdev_(ppdev) {}
    ~Punt();
    Punt(const Punt&) = delete;
    Punt& operator=(const Punt&) = delete;
    // `prcl` is the target rectangle; `bFetch` brings a portrait target's old pixels into the buffer.
    SURFOBJ* psoTarget(SURFOBJ* pso, RECTL* prcl, BOOL bFetch);
    // `psoTrg` is the caller's target; `pptl` the source point of a rectangle the size of `prclTrg`.
    SURFOBJ* psoSource(SURFOBJ* pso, SURFOBJ* psoTrg, POINTL* pptl, RECTL* prclTrg);
    // Both surfaces of a call from *prclSrc to *prclTrg (each well ordered), the target's old pixels
    // fetched, and the engine idle after.
    VOID vWrap(SURFOBJ* psoTrg, SURFOBJ* psoSrc, RECTL* prclTrg, RECTL* prclSrc, SURFOBJ** ppsoTrg, SURFOBJ** ppsoSrc);

private:
    PDEV* ppdev_;
    DSURF* pdsurfRotated_ = nullptr;
    RECTL rclRotated_ = {};
    SURFOBJ* psoRotated_ = nullptr;
};

// A call on a device block handed to the engine with the engine idle: draw(surface) on the block's
// bits, a portrait block through the rotation buffer with rclArea fetched and rotated back after.
// An area that misses a portrait surface draws nothing and counts as done.
template <typename Draw>
BOOL bPuntedTo(PDEV* ppdev, SURFOBJ* pso, RECTL rclArea, Draw draw) {
    auto* pdsurf = reinterpret_cast<DSURF*>(pso->dhsurf);
    RECTL rclSurface = {0, 0, pdsurf->cx, pdsurf->cy}, rcl;
    BOOL bPortrait = (pdsurf->pch->flCH & CH_PORTRAIT) != 0;
    if (bPortrait && !bIntersect(&rclArea, &rclSurface, &rcl)) return TRUE;
    Punt punt(ppdev);
    SURFOBJ* psoT = punt.psoTarget(pso, bPortrait ? &rcl : &rclSurface, TRUE);
    vPM4Synchronize(ppdev->pHw);
    return draw(psoT);
}
