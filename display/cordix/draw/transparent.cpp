// DrvTransparentBlt: a same-size copy between surfaces in video memory that leaves the destination
// where the source holds the transparent colour, one colour-keyed blit per clip rectangle.
#include "cordix/draw/engine3d.h"

#include "cordix/core/entries.h"
#include "cordix/ring/pm4.h"

#include <cstdlib>

namespace {

#define TRANSPARENT_RECT_DWORDS 12
#define TRANSPARENT_MAX_RESERVE 600

BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvTransparentBlt - EXIT %s", b ? "" : "(fail)");
    return b;
}


}  // namespace

BOOL bTransparentSetup(PDEV* ppdev, CH*, CH*, RECTL* prclSrc, RECTL* prclDst, XLATEOBJ* pxlo) {
    CDX_ASSERT(prclSrc, "TransparentBlt - prclSrc cannot be NULL!");
    CDX_ASSERT(prclDst, "TransparentBlt - prclDst cannot be NULL!");
    if (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) return FALSE;
    if (std::labs(prclSrc->right - prclSrc->left) != std::labs(prclDst->right - prclDst->left) ||
        std::labs(prclSrc->bottom - prclSrc->top) != std::labs(prclDst->bottom - prclDst->top))
        return FALSE;
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, 2);
    *p++ = 0x00000573;
    *p++ = ppdev->ulSolidColorMask;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    return TRUE;
}

VOID vTransparentDrawRects(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL* prclSrc, RECTL* prclDst, ULONG ulTransColor,
                           LONG cReserve, ULONG* pulEnum) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, cReserve);
    ULONG ulSize = ulHiLo(std::labs(prclDst->right - prclDst->left), std::labs(prclDst->bottom - prclDst->top));
    auto* prcl = reinterpret_cast<RECTL*>(&pulEnum[1]);
    for (ULONG i = 0; i < pulEnum[0]; ++i, ++prcl) {
        CDX_ASSERT(pchSrc, "TransparentBlt - pCHSrc Cannot be NULL!");
        CDX_ASSERT(pchDst, "TransparentBlt - pCHDst Cannot be NULL!");
        *p++ = 0xC00A9C00;
        *p++ = (ppdev->ulGuiMasterDefault & 0xAFFFFFFF) | 0x02CC000B;
        *p++ = pchSrc->ulPitchOffset;
        *p++ = pchDst->ulPitchOffset;
        *p++ = ulHiLo(prcl->top, prcl->left);
        *p++ = ulHiLo(prcl->bottom, prcl->right);
        *p++ = 0x01000004;
        *p++ = ulTransColor;
        *p++ = 0;
        *p++ = ulHiLo(prclSrc->left, prclSrc->top);
        *p++ = ulHiLo(prclDst->left, prclDst->top);
        *p++ = ulSize;
    }
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}

VOID vTransparentFinish(PDEV* ppdev) {
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = PM4_RESERVE(pHw, 3);
    *p++ = 0xC0011E00;
    *p++ = 0;
    *p++ = 0x1FFF1FFF;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
}

BOOL APIENTRY DrvTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                                ULONG iTransColor, ULONG ulReserved) {
    TRACE_ENTRY("DrvTransparentBlt");
    CDX_ASSERT(psoDst || psoSrc, "DrvTransparentBlt - source and destination surfaces must exist!");
    auto* pdsurfDst = reinterpret_cast<DSURF*>(psoDst->dhsurf);
    auto* pdsurfSrc = reinterpret_cast<DSURF*>(psoSrc->dhsurf);
    CDX_ASSERT(pdsurfDst || pdsurfSrc, "DrvTransparentBlt - destination and source surfaces cannot both be DIBs!");
    PDEV* ppdev = pdsurfDst ? pdsurfDst->ppdev : pdsurfSrc ? pdsurfSrc->ppdev : nullptr;
    auto punt = [&] {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvTransparentBlt - punted to EngTransparentBlt");
        if (!ppdev) return bExit(EngTransparentBlt(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved));
        Punt p(ppdev);
        SURFOBJ* psoD = p.psoTarget(psoDst, prclDst, TRUE);
        SURFOBJ* psoS = p.psoSource(psoSrc, psoDst, prclSrc);
        if (!p.bVisible()) return bExit(TRUE);
        return bExit(EngTransparentBlt(psoD, psoS, pco, pxlo, prclDst, prclSrc, iTransColor, ulReserved));
    };
    if (!pdsurfDst || !pdsurfSrc || (ppdev->flCaps & CAPS_NO_TRANSPARENT) || !(pdsurfDst->flags & DS_VIDEO) ||
        !(pdsurfSrc->flags & DS_VIDEO) || (pdsurfDst->pch->flags & CH_PORTRAIT) || (pdsurfSrc->pch->flags & CH_PORTRAIT))
        return punt();
    ClipBatches batches(ppdev, pco, prclDst, TRANSPARENT_RECT_DWORDS, TRANSPARENT_MAX_RESERVE);
    if (batches.bEmpty()) return bExit(TRUE);
    CH* pchSrc = pdsurfSrc->pch;
    CH* pchDst = pdsurfDst->pch;
    if (!bTransparentSetup(ppdev, pchSrc, pchDst, prclSrc, prclDst, pxlo)) return punt();
    batches.vDraw([&](LONG cReserve, ULONG* pul) {
        vTransparentDrawRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, iTransColor, cReserve, pul);
    });
    vTransparentFinish(ppdev);
    return bExit(TRUE);
}
