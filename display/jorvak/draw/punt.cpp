// Text has no hardware path yet: the engine draws it on the video memory it is shown.
#include "jorvak/core/entries.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/memory/heap.h"

namespace {
SURFOBJ* psoForEngine(SURFOBJ* pso) {
    if (!pso->dhsurf) return pso;
    auto* pdbm = reinterpret_cast<DEVBITMAP*>(pso->dhsurf);
    if (pdbm->bInSystemMemory) return psoDibOf(pdbm);
    vWaitForIdle(pdbm->ppdev);
    return psoAimAt(pdbm->ppdev->psoFallback, pohOf(pdbm));
}
}  // namespace

BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                         BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
    return EngTextOut(psoForEngine(pso), pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
}
