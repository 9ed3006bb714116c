// Handing drawing to the engine: video-memory surfaces shown to it as engine bitmaps.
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
