// DrvAlphaBlend: a constant-alpha blend on the 3D engine with its own setup and the stretch blit's
// textured rectangles, so that the blend may stretch as well.
#include "cordix/draw/engine3d.h"

#include "cordix/core/entries.h"
#include "cordix/core/modules.h"
#include "cordix/ring/pm4.h"

namespace {

#define ALPHA_RECT_DWORDS 20

VOID vExit() { TRACE_EXIT("DrvAlphaBlend"); }

BOOL bVideo(DSURF* pdsurf) { return pdsurf && (pdsurf->flags & DS_VIDEO); }

}  // namespace

BOOL bAlphaSetup(PDEV* ppdev, CH* pchSrc, CH* pchDst, ULONG ulAlpha) {
    if (!bTextureFormats(pchSrc, pchDst)) return FALSE;
    HWCONTEXT* pHw = ppdev->pHw;
    ULONG* p = pPutTextureSetup(pPutIdleWords(PM4_RESERVE(pHw, 29)), pchSrc, pchDst, 0x1, 0x400, ulAlpha << 24);
    *p++ = 0x00000708;
    *p++ = 0x27260000;
    *p++ = 0x000009B0;
    *p++ = 0;
    PM4_COMMIT(pHw, p, PM4_OWNER_DISP);
    return TRUE;
}

BOOL bInstallAlphaBlend(PDEV* ppdev) {
    if (!bAsicT900(ppdev->ulChipFamily)) {
        CDX_ASSERT(FALSE, "Not a valid asic for AlphaBlend support?");
        return FALSE;
    }
    ppdev->bAlphaSetup = bAlphaSetup;
    ppdev->vAlphaDrawRects = vStretchDrawRects;
    ppdev->vAlphaFinish = vStretchFinish;
    ppdev->cdwAlphaRect = ALPHA_RECT_DWORDS;
    return TRUE;
}

VOID vClearAlphaWorkers(PDEV* ppdev) {
    ppdev->bAlphaSetup = nullptr;
    ppdev->vAlphaDrawRects = nullptr;
    ppdev->vAlphaFinish = nullptr;
    ppdev->cdwAlphaRect = 0;
}

BOOL APIENTRY DrvAlphaBlend(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDst, RECTL* prclSrc,
                            BLENDOBJ* pBlendObj) {
    TRACE_ENTRY("DrvAlphaBlend");
    auto* pdsurfDst = reinterpret_cast<DSURF*>(psoDst->dhsurf);
    auto* pdsurfSrc = reinterpret_cast<DSURF*>(psoSrc->dhsurf);
    const PCSTR pszPunted = "DrvAlphaBlend - punted to EngAlphaBlend";
    if (!pdsurfDst && !pdsurfSrc) {
        vDebugPrint(DA_CORE | DL_DECISION, "%s", pszPunted);
        BOOL b = EngAlphaBlend(psoDst, psoSrc, pco, pxlo, prclDst, prclSrc, pBlendObj);
        vExit();
        return b;
    }
    PDEV* ppdev = pdsurfDst ? pdsurfDst->ppdev : pdsurfSrc->ppdev;
    auto punt = [&] {
        vDebugPrint(DA_CORE | DL_DECISION, "%s", pszPunted);
        Punt p(ppdev);
        SURFOBJ* psoD = p.psoTarget(psoDst, prclDst, TRUE);
        SURFOBJ* psoS = p.psoSource(psoSrc, psoDst, prclSrc);
        BOOL b = !p.bVisible() || EngAlphaBlend(psoD, psoS, pco, pxlo, prclDst, prclSrc, pBlendObj);
        vExit();
        return b;
    };
    if (!bVideo(pdsurfDst) || !bVideo(pdsurfSrc)) return punt();
    if (ppdev->flCaps & CAPS_NO_ALPHA) {
        vDebugPrint(DA_CORE | DL_DECISION, "DrvAlphaBlend - Punt because DrvAlphaBlend disabled");
        return punt();
    }
    const BLENDFUNCTION& bf = pBlendObj->BlendFunction;
    CDX_ASSERT(bf.BlendOp == AC_SRC_OVER, "DrvAlphaBlend - the blend function must be AC_SRC_OVER 0x00");
    // Per-pixel alpha: the engine blends, and it reads video memory through the punt surfaces.
    if (bf.AlphaFormat == AC_SRC_ALPHA) return punt();
    CH* pchDst = pdsurfDst->pch;
    CH* pchSrc = pdsurfSrc->pch;
    if ((pchDst->flags & CH_PORTRAIT) || (pchSrc->flags & CH_PORTRAIT)) return punt();
    ClipBatches batches(ppdev, pco, prclDst, static_cast<LONG>(ppdev->cdwAlphaRect),
                        RECTS_PER_BATCH * static_cast<LONG>(ppdev->cdwAlphaRect));
    if (batches.bEmpty()) {
        vExit();
        return TRUE;
    }
    if (!ppdev->bAlphaSetup(ppdev, pchSrc, pchDst, bf.SourceConstantAlpha)) return punt();
    batches.vDraw([&](LONG cReserve, ULONG* pul) { ppdev->vAlphaDrawRects(ppdev, pchSrc, pchDst, prclSrc, prclDst, cReserve, pul); });
    ppdev->vAlphaFinish(ppdev);
    vExit();
    return TRUE;
}
