// The levels a square mip chain lacks: its memory holds a full chain down to 1 x 1 (the engine
// reads every level), and the levels the application did not give are box-filtered from the top.
#include "jorvak/texture/tiling.h"

#include "jorvak/fifo/fifo.h"

namespace {

ULONG cLevelsOf(const SURFHANDLE* p) {
    ULONG n = 0;
    for (; p; p = p->pNextLevel) ++n;
    return n;
}

}  // namespace

VOID vGenerateMipChain(SURFHANDLE* pDst, PDEV* ppdev) {
    SURFPRIV* pp = pDst->pPriv;
    ULONG cBits = pDst->cBits, cx = pDst->cx;
    ULONG ulFormat = ulBoxFilterFormat(pDst->ddpf);
    if (!bTiledTexture(pp, pDst->flCaps) || !ulFormat || (cBits != 8 && cBits != 16 && cBits != 32) || cx != pDst->cy || cx < 2)
        return;
    ULONG cj = cBits / 8, cGiven = cLevelsOf(pDst);
    auto* pjCur = static_cast<BYTE*>(EngAllocMem(0, cx * cx * cj, ALLOC_TAG));
    auto* pjNext = static_cast<BYTE*>(EngAllocMem(0, (cx / 2) * (cx / 2) * cj, ALLOC_TAG));
    if (pjCur && pjNext) {
        vWaitForIdle(ppdev);
        BYTE* pjLevel = pjTexels(ppdev, pp);  // in video memory or AGP pages alike
        for (ULONG y = 0; y < cx; ++y)
            for (ULONG x = 0; x < cx; ++x)
                for (ULONG k = 0; k < cj; ++k) pjCur[(y * cx + x) * cj + k] = pjLevel[ulTiledOffset(x, y, cx, cx, cBits) + k];
        for (ULONG i = 1, w = cx; w > 1; ++i, w /= 2) {
            pjLevel += cjTiledSize(w, w, cBits);  // past the level above
            vBoxFilterLevel(pjCur, pjNext, w, w, cBits, ulFormat, ppdev);
            if (i >= cGiven) vTileRows(pjLevel, pjNext, static_cast<LONG>(w / 2 * cj), w / 2, w / 2, w / 2, cBits);
            BYTE* pj = pjCur;
            pjCur = pjNext;
            pjNext = pj;
        }
        pp->flState |= SURF_CONTENTS_CHANGED;
    }
    if (pjCur) EngFreeMem(pjCur);
    if (pjNext) EngFreeMem(pjNext);
}
