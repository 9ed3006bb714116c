// Handing drawing to the engine, and text, which has no hardware path yet and goes to the engine
// with video memory exposed.
#include "fenwyr/core/entries.h"
#include "fenwyr/draw/punt.h"

PDEV* ppdevOf(SURFOBJ* pso) { return reinterpret_cast<PDEV*>(pso->dhpdev); }

SURFOBJ* psoPuntSurface(SURFOBJ* pso, SURFOBJ* psoPunt) {
    DEVSURF* pdsurf = pdsurfOf(pso);
    if (!pdsurf) return pso;
    if (pdsurf->iKind == DS_SYSTEM) return pdsurf->pso;
    HEAPNODE* pnode = pdsurf->pnode;
    psoPunt->pvScan0 = pnode->pjCpu;
    psoPunt->lDelta = pnode->cjWidth;
    psoPunt->sizlBitmap = {pdsurf->cx, pdsurf->cy};
    return psoPunt;
}

VOID vSyncForEngine(PDEV* ppdev) {
    if (ppdev && ppdev->bEnabled) vWaitForIdle(ppdev);
}

namespace {
SURFOBJ* psoTarget(SURFOBJ* pso) {
    PDEV* ppdev = ppdevOf(pso);
    if (!pdsurfOf(pso)) return pso;
    vSyncForEngine(ppdev);
    return psoPuntSurface(pso, ppdev->psoPunt);
}
}  // namespace

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    return EngTextOut(psoTarget(pso), pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}
