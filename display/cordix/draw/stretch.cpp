// DrvStretchBlt: a source rectangle copied to a destination rectangle of another size by the 3D
// engine, the source as a texture, one textured rectangle per clip rectangle.
#include "cordix/draw/engine3d.h"

#include "cordix/core/entries.h"
#include "cordix/core/modules.h"
#include "cordix/ring/pm4.h"

namespace {

// Dwords one textured rectangle takes; bInstallStretch stores it and DrvStretchBlt sizes its
// batches by it.
#define STRETCH_RECT_DWORDS 20

BOOL bExit(BOOL b) {
    vDebugPrint(DA_CORE | DL_ENTRY, "DrvStretchBlt - EXIT %s", b ? "" : "(fail)");
    return b;
}

// True for the driver's own surfaces outside video memory. A null surface or one without a dhsurf
// gives false, so callers test for those separately.
BOOL bSysmem(SURFOBJ* pso) {
    auto* pdsurf = pso ? reinterpret_cast<DSURF*>(pso->dhsurf) : nullptr;
    return pdsurf && !(pdsurf->flags & DS_VIDEO);
}

}  // namespace

// The formats are checked before anything is reserved, so FALSE leaves the ring untouched and the
// caller can punt. The two rectangles are not used.
BOOL bStretchSetup(PDEV* ppdev, CH* pchSrc, CH* pchDst, RECTL*, RECTL*) {
    if (!bTextureFormats(pchSrc, pchDst)) return FALSE;
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = pPutTextureSetup(pPutIdleWords(PM4_RESERVE(pHw, 27)), pchSrc, pchDst, 0, 0, 0);
    *p++ = 0x000009B0;
    *p++ = 0;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    return TRUE;
}

// DrvStretchBlt calls these workers without a null test, so they must be in place whenever
// CAPS_NO_STRETCH is clear. On another chip family the pointers are left unchanged.
BOOL bInstallStretch(PDEV* ppdev) {
    if (!bAsicT900(ppdev->ulChipFamily)) {
        CDX_ASSERT(FALSE, "Not a valid asic for ScaleBlt support?");
        return FALSE;
    }
    ppdev->bStretchSetup = bStretchSetup;
    ppdev->vStretchDrawRects = vStretchDrawRects;
    ppdev->vStretchFinish = vStretchFinish;
    ppdev->cdwStretchRect = STRETCH_RECT_DWORDS;
    return TRUE;
}

VOID vClearStretchWorkers(PDEV* ppdev) {
    ppdev->bStretchSetup = nullptr;
    ppdev->vStretchDrawRects = nullptr;
    ppdev->vStretchFinish = nullptr;
    ppdev->cdwStretchRect = 0;
}

BOOL APIENTRY DrvStretchBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca,
                            POINTL* pptlHTOrg, RECTL* prclDst, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
    TRACE_ENTRY("DrvStretchBlt");
    if (iMode == HALFTONE || psoMask) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - rejecting call, cannot handle");
        return bExit(EngStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode));
    }
    auto* pdsurfDst = reinterpret_cast<DSURF*>(psoDst->dhsurf);
    auto* pdsurfSrc = reinterpret_cast<DSURF*>(psoSrc->dhsurf);
    // Either surface can supply the device, since a blit may have only its source in the driver's
    // hands. It is null only when neither surface has a dhsurf.
    PDEV* ppdev = pdsurfDst ? pdsurfDst->ppdev : pdsurfSrc ? pdsurfSrc->ppdev : nullptr;
    // The target is prepared before the source, because psoSource hands back the target's punt
    // surface when both are the same video surface. Both stay valid until p is destroyed, after
    // the engine call.
    auto punt = [&] {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - punted to DrvStretchBlt");
        Punt p(ppdev);
        SURFOBJ* psoD = p.psoTarget(psoDst, prclDst, TRUE);
        SURFOBJ* psoS = p.psoSource(psoSrc, psoDst, prclSrc);
        if (!p.bVisible()) return bExit(TRUE);
        return bExit(EngStretchBlt(psoD, psoS, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode));
    };
    // Has to precede every use of the punt lambda, which needs a device.
    if (!ppdev) return bExit(EngStretchBlt(psoDst, psoSrc, psoMask, pco, pxlo, pca, pptlHTOrg, prclDst, prclSrc, pptlMask, iMode));
    if (!pdsurfDst) return punt();
    if (bSysmem(psoDst)) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - driver owned DIB is destination");
        return punt();
    }
    CH* pchDst = pdsurfDst->pch;
    if (pchDst->flags & CH_PORTRAIT) return punt();
    // An empty destination takes this way too, not just a mirrored one.
    if (prclDst->left >= prclDst->right || prclDst->top >= prclDst->bottom) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - stretch requires mirroring");
        return punt();
    }
    // Unsigned sizes make a reversed source look huge: right 0 and left 10 give 0xFFFFFFF6. It
    // then counts as shrinking and is punted unless the mode is COLORONCOLOR.
    ULONG cxSrc = static_cast<ULONG>(prclSrc->right - prclSrc->left), cySrc = static_cast<ULONG>(prclSrc->bottom - prclSrc->top);
    BOOL bShrink = cxSrc > static_cast<ULONG>(prclDst->right - prclDst->left) ||
                   cySrc > static_cast<ULONG>(prclDst->bottom - prclDst->top);
    // COLORONCOLOR simply drops the extra lines; the other modes combine lost pixels with the kept
    // ones, so they are left to the engine.
    if (bShrink && iMode != COLORONCOLOR) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvStretchBlt - GDI cares which pixels are lost in shrink");
        return punt();
    }
    // The null test comes before the source's pch is read.
    if ((ppdev->flCaps & CAPS_NO_STRETCH) || !pdsurfSrc || bSysmem(psoSrc) || (pdsurfSrc->pch->flags & CH_PORTRAIT)) return punt();
    ClipBatches batches(ppdev, pco, prclDst, static_cast<LONG>(ppdev->cdwStretchRect),
                        RECTS_PER_BATCH * static_cast<LONG>(ppdev->cdwStretchRect));
    // Nothing of the destination is inside the clip, so the call is done before any 3D state is
    // changed.
    if (batches.bEmpty()) return bExit(TRUE);
    CH* pchSrc = pdsurfSrc->pch;
    // Setup sends state but draws nothing, and a refusal comes before that, so punting here starts
    // from an unchanged destination.
    if (!ppdev->bStretchSetup(ppdev, pchSrc, pchDst, prclSrc, prclDst)) return punt();
    // Each batch gets the full source and destination rectangles along with its clip rectangles,
    // so the scale is the same for every piece.
    batches.vDraw([&](LONG cReserve, ULONG* pul) { ppdev->vStretchDrawRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, cReserve, pul); });
    // Runs only after a successful setup; the punt paths above never reach it.
    ppdev->vStretchFinish(ppdev);
    return bExit(TRUE);
}
