// The pieces the 3D-engine drawing calls share.
#include "cordix/draw/engine3d.h"

#include "cordix/core/modules.h"
#include "cordix/ring/pm4.h"

#include <cstring>
#include <initializer_list>

ULONG ulFloatBits(float f) {
    ULONG ul;
    std::memcpy(&ul, &f, sizeof ul);
    return ul;
}

ULONG* pPutIdleWords(ULONG* p) {
    for (ULONG w : {0x000005C5u, 0xFu, 0x0000057Du, 0u, 0x000005C8u, 0x40000u}) *p++ = w;
    return p;
}

BOOL bSaveFloat() { return gpvFloatSave && EngSaveFloatingPointState(gpvFloatSave, gcjFloatSave); }
VOID vRestoreFloat() { EngRestoreFloatingPointState(gpvFloatSave); }

ClipBatches::ClipBatches(PDEV* ppdev, CLIPOBJ* pco, RECTL* prclDst, LONG cdwRect, LONG cMaxReserve)
    : pco_(pco), cReserve_(cdwRect) {
    aul_[0] = 1;
    auto* prcl = reinterpret_cast<RECTL*>(&aul_[1]);
    if (!pco || pco->iDComplexity == DC_TRIVIAL) {
        *prcl = *prclDst;
    } else if (pco->iDComplexity == DC_RECT) {
        bEmpty_ = !bIntersectRect(prclDst, &pco->rclBounds, prcl);
    } else {
        LONG lMax = ppdev->pHw->iMaxAlloc;
        cReserve_ = lMax < cMaxReserve ? lMax : cMaxReserve;
        cjEnum_ = static_cast<ULONG>(cReserve_ / cdwRect) * 16;
        if (cjEnum_ > sizeof aul_) cjEnum_ = sizeof aul_;
        cMaxRects_ = (cjEnum_ - 4) / sizeof(RECTL);
    }
}

VOID vStretchDrawRects(PDEV* ppdev, CH*, CH*, RECTL* prclSrc, RECTL* prclDst, LONG cReserve, ULONG* pulEnum) {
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
        *p++ = 0xC00D2500;
        *p++ = 0x80;
        *p++ = 0x30138;
        for (ULONG w : {FLOAT_BITS(prclDst->right), FLOAT_BITS(prclDst->top), FLOAT_BITS(prclSrc->right), FLOAT_BITS(prclSrc->top),
                        FLOAT_BITS(prclDst->left), FLOAT_BITS(prclDst->top), FLOAT_BITS(prclSrc->left), FLOAT_BITS(prclSrc->top),
                        FLOAT_BITS(prclDst->left), FLOAT_BITS(prclDst->bottom), FLOAT_BITS(prclSrc->left),
                        FLOAT_BITS(prclSrc->bottom)})
            *p++ = w;
    }
    vRestoreFloat();
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}

VOID vRemoveDrawingWorkers(PDEV* ppdev) {
    vClearGradientWorkers(ppdev);
    vClearAlphaWorkers(ppdev);
    vClearStretchWorkers(ppdev);
}

VOID vStretchFinish(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, 2);
    *p++ = 0x000009BC;
    *p++ = 0;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}
