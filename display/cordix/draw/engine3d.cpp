// The pieces the 3D-engine drawing calls share.
#include "cordix/draw/engine3d.h"

#include "cordix/core/modules.h"
#include "cordix/memory/dfb.h"
#include "cordix/ring/pm4.h"

#include <cstring>
#include <initializer_list>

// Copies the representation instead of converting the value: 1.0f gives 0x3F800000, where a cast
// would give 1.
ULONG ulFloatBits(float f) {
    ULONG ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul;
}

ULONG* pPutIdleWords(ULONG* p) {
    for (ULONG w : {0x000005C5u, 0xFu, 0x0000057Du, 0u, 0x000005C8u, 0x40000u}) *p++ = w;
    return p;
}

// There is a single save buffer, so pairs must not nest: a second save would overwrite the first.
// Each TRUE needs one vRestoreFloat; after FALSE there is nothing to restore.
BOOL bSaveFloat() { return gpvFloatSave && EngSaveFloatingPointState(gpvFloatSave, gcjFloatSave); }
VOID vRestoreFloat() { EngRestoreFloatingPointState(gpvFloatSave); }

// Without a complex clip the one rectangle is stored here and vDraw hands it over as it is. For a
// complex clip only the limits are set, and vDraw fills the buffer.
ClipBatches::ClipBatches(PDEV* ppdev, CLIPOBJ* pco, RECTL* prclDst, LONG cdwRect, LONG cMaxReserve)
    : pco_(pco), cReserve_(cdwRect) {
    aul_[0] = 1;
    auto* prcl = reinterpret_cast<RECTL*>(&aul_[1]);
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        *prcl = *prclDst;
    } else if (pco->iDComplexity == DC_RECT) {
        // vDraw does not test this flag, so callers must ask bEmpty first.
        bEmpty_ = !bIntersectRect(prclDst, &pco->rclBounds, prcl);
    } else {
        LONG lMax = ppdev->pHw->iMaxAlloc;
        cReserve_ = lMax < cMaxReserve ? lMax : cMaxReserve;
        // Keeps each batch within its reservation. With 20 dwords a rectangle and 1000 reserved,
        // 50 * 16 = 800 bytes are enumerated; the count word takes 4, leaving 49 rectangles, or
        // 980 dwords.
        cjEnum_ = static_cast<ULONG>(cReserve_ / cdwRect) * 16;
        if (cjEnum_ > sizeof aul_) cjEnum_ = sizeof aul_;
        cMaxRects_ = (cjEnum_ - 4) / sizeof(RECTL);
    }
}

// Shifting ulPitchOffset left by 10 pushes out the pitch in its top bits and turns the 1 KB units
// into a byte offset. Sizes are sent minus one: 1024x768 becomes 0x02FF03FF.
ULONG* pPutDestination3D(ULONG* p, CH* pchDst, ULONG ulFormatBits) {
    *p++ = pchDst->ulColorFormat | ulFormatBits;
    *p++ = pchDst->ulPitchOffset << 10;
    *p++ = (pchDst->cy - 1) << 16 | (pchDst->cx - 1);
    *p++ = ulPitch3D(pchDst);
    return p;
}

// Must pass before pPutTextureSetup, which ORs bits into these formats without looking for the
// 0xFFFFFFFF marker.
BOOL bTextureFormats(CH* pchSrc, CH* pchDst) {
    return ulDatatypeToTextureFormat(pchSrc->ulDatatype) != 0xFFFFFFFF && pchDst->ulColorFormat != 0xFFFFFFFF;
}

// Puts 19 dwords, which the caller must have reserved. The texture pitch comes from the 64-byte
// units in ulPitchOffset, less 32: 4096 bytes are stored as 64 and sent as 4064.
ULONG* pPutTextureSetup(ULONG* p, CH* pchSrc, CH* pchDst, ULONG ulDstFormatBits, ULONG ulBlend, ULONG ulBlendColor) {
    *p++ = 0x000C070E;
    *p++ = 0x1012;
    p = pPutDestination3D(p, pchDst, ulDstFormatBits);
    *p++ = 0x1800001F;
    *p++ = 0x20101;
    *p++ = 0x91000000;
    *p++ = ulDatatypeToTextureFormat(pchSrc->ulDatatype) | 0x80;
    // A tiled source is read with the tiling flag in its offset.
    *p++ = pchSrc->ulPitchOffset << 10 | ((pchSrc->flags & CH_TILED) ? 0x4 : 0);
    *p++ = 0x2800;
    *p++ = ulBlend;
    *p++ = ulBlendColor;
    *p++ = 0x00010741;
    *p++ = (pchSrc->cy - 1) << 16 | (pchSrc->cx - 1);
    *p++ = ((pchSrc->ulPitchOffset >> 22) & 0xFF) * 64 - 32;
    *p++ = 0x00000705;
    *p++ = 0;
    return p;
}

// Each clip rectangle repeats the full, unclipped vertices and relies on its scissor to cut them.
// Three corners of destination and source pairs make 12 dwords, 20 with the words vDrawRects3D
// puts first. The float conversions sit in the lambda so that they run while the floating-point
// state is saved.
VOID vStretchDrawRects(PDEV* ppdev, CH*, CH*, RECTL* prclSrc, RECTL* prclDst, LONG cReserve, ULONG* pulEnum) {
    vDrawRects3D(ppdev, cReserve, pulEnum, 0xC00D2500, 0x80, [&](ULONG* p) {
        for (ULONG w : {FLOAT_BITS(prclDst->right), FLOAT_BITS(prclDst->top), FLOAT_BITS(prclSrc->right), FLOAT_BITS(prclSrc->top),
                        FLOAT_BITS(prclDst->left), FLOAT_BITS(prclDst->top), FLOAT_BITS(prclSrc->left), FLOAT_BITS(prclSrc->top),
                        FLOAT_BITS(prclDst->left), FLOAT_BITS(prclDst->bottom), FLOAT_BITS(prclSrc->left),
                        FLOAT_BITS(prclSrc->bottom)})
            *p++ = w;
        return p;
    });
}

VOID vRemoveDrawingWorkers(PDEV* ppdev) {
    vClearGradientWorkers(ppdev);
    vClearAlphaWorkers(ppdev);
    vClearStretchWorkers(ppdev);
}

// Writes 0 to the register that vDrawRects3D sets to 0x10000000 before each rectangle, so it
// belongs after the last batch.
VOID vStretchFinish(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, 2);
    *p++ = 0x000009BC;
    *p++ = 0;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}
