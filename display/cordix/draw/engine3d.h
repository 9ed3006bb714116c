// What the drawing calls on the 3D engine share: the clip rectangles in batches that fill one
// reservation, the idle words that start every setup, the destination and texture setup words, the
// rectangles' packets, and the floating-point state around floats.
#pragma once

#include "cordix/draw/draw.h"
#include "cordix/ring/pm4.h"

#define RECTS_PER_BATCH 50
#define FLOAT_BITS(f) ulFloatBits(static_cast<float>(f))

ULONG ulFloatBits(float f);
// The six idle words (registers 0x1714, 0x15F4, 0x1720) at p.
ULONG* pPutIdleWords(ULONG* p);
// The destination pitch word of the 3D engine: pitch in pixels, bit 16 for a tiled surface.
inline ULONG ulPitch3D(CH* pch) { return pch->lPitchPixels | ((pch->flags & CH_TILED) ? 0x10000 : 0); }
BOOL bSaveFloat();
VOID vRestoreFloat();

// The destination words of a 3D setup: colour format with `ulFormatBits`, offset, size, pitch.
ULONG* pPutDestination3D(ULONG* p, CH* pchDst, ULONG ulFormatBits);
// FALSE when the 3D engine takes pchSrc as no texture or pchDst as no target.
BOOL bTextureFormats(CH* pchSrc, CH* pchDst);
// The setup of textured rectangles from pchSrc onto pchDst, after its idle words: the destination,
// the source as a texture, the blend words (ulBlend, ulBlendColor) and the texture's size.
ULONG* pPutTextureSetup(ULONG* p, CH* pchSrc, CH* pchDst, ULONG ulDstFormatBits, ULONG ulBlend, ULONG ulBlendColor);

// The rectangles of an enumeration buffer (count, then rectangles) in one reservation of cReserve:
// each its scissor, the primitive `ulPrimitive` with vertex format `ulFormat`, and the vertex words
// vertices(p) puts; nothing when the floating-point state cannot be saved.
template <typename F>
VOID vDrawRects3D(PDEV* ppdev, LONG cReserve, ULONG* pulEnum, ULONG ulPrimitive, ULONG ulFormat, F vertices) {
    if (!bSaveFloat()) return;
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, cReserve);
    auto* prcl = reinterpret_cast<RECTL*>(&pulEnum[1]);
    for (ULONG i = 0; i < pulEnum[0]; ++i, ++prcl) {
        *p++ = 0x000009BC;
        *p++ = 0x10000000;
        *p++ = 0x00010736;
        *p++ = ulHiLo(prcl->top, prcl->left);
        *p++ = ulHiLo(prcl->bottom - 1, prcl->right - 1);
        *p++ = ulPrimitive;
        *p++ = ulFormat;
        *p++ = 0x30138;
        p = vertices(p);
    }
    vRestoreFloat();
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}

// The clip rectangles of a call on prclDst as enumeration buffers (count, then rectangles), each
// handed to draw(cReserve, pul) with the reservation its rectangles of cdwRect dwords need. FALSE
// when a rectangular clip leaves nothing (nothing is drawn); `setup` runs first and may refuse.
class ClipBatches {
public:
    ClipBatches(PDEV* ppdev, CLIPOBJ* pco, RECTL* prclDst, LONG cdwRect, LONG cMaxReserve);
    BOOL bEmpty() const { return bEmpty_; }
    template <typename F>
    VOID vDraw(F draw) {
        if (!pco_ || pco_->iDComplexity != DC_COMPLEX) {
            draw(cReserve_, aul_);
            return;
        }
        CLIPOBJ_cEnumStart(pco_, FALSE, CT_RECTANGLES, CD_ANY, 0);
        BOOL bMore;
        do {
            bMore = CLIPOBJ_bEnum(pco_, cjEnum_, aul_);
            if (aul_[0] > cMaxRects_) aul_[0] = cMaxRects_;
            if (aul_[0]) draw(cReserve_, aul_);
        } while (bMore);
    }

private:
    CLIPOBJ* pco_;
    LONG cReserve_;
    ULONG cjEnum_ = 0, cMaxRects_ = 1;
    BOOL bEmpty_ = FALSE;
    ULONG aul_[1 + 4 * RECTS_PER_BATCH];
};

// The stretch blit's drawer and finisher, shared by the alpha blend and the gradient fill.
VOID vStretchDrawRects(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, LONG cReserve, ULONG* pulEnum);
VOID vStretchFinish(PDEV* ppdev);
