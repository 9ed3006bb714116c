// Copies into textures for TEXBLT: whole levels, each from the source's texels in its own layout
// into the destination's tiled layout, clipped to the smaller of the two.
#include "jorvak/texture/tiling.h"

#include "jorvak/fifo/fifo.h"

#include <cstring>

namespace {

enum Place { PLACE_SYSTEM, PLACE_LOCAL, PLACE_AGP };

Place place(const SURFHANDLE* p) {
    if (p->pPriv && (p->pPriv->flState & SURF_AGP)) return PLACE_AGP;
    if (bTiledTexture(p->pPriv, p->flCaps) || !p->fpVidMem) return PLACE_LOCAL;
    if (p->flCaps & DDSCAPS_LOCALVIDMEM) return PLACE_LOCAL;
    if (p->flCaps & DDSCAPS_NONLOCALVIDMEM) return PLACE_AGP;
    return PLACE_SYSTEM;
}

// The texel reader of one surface: tiled texels, or rows at a pitch.
struct Texels {
    const BYTE* pj;
    LONG lPitch;  // 0: tiled
    ULONG cx, cy;
    const BYTE* at(ULONG x, ULONG y, ULONG cj) const {
        return lPitch ? pj + y * static_cast<ULONG>(lPitch) + x * cj : pj + ulTiledOffset(x, y, cx, cy, cj * 8);
    }
};

ULONG cLevels(const SURFHANDLE* p) {
    ULONG n = 0;
    for (; p; p = p->pNextLevel) ++n;
    return n;
}

}  // namespace

HRESULT hrSurfaceToTexture(PDEV* ppdev, const SURFHANDLE* pSrc, SURFHANDLE* pDst) {
    SURFPRIV* pd = pDst->pPriv;
    if (!bTiledTexture(pd, pDst->flCaps) || pDst->cBits != pSrc->cBits) return DD_OK;  // nothing this device copies
    ULONG cj = pSrc->cBits / 8;
    if (!cjTiledSize(pDst->cx, pDst->cy, pDst->cBits)) return E_NOTIMPL;
    Texels src{};
    src.cx = pSrc->cx;
    src.cy = pSrc->cy;
    Place where = place(pSrc);
    if (where == PLACE_LOCAL && bTiledTexture(pSrc->pPriv, pSrc->flCaps)) {
        src.pj = pjTexels(ppdev, pSrc->pPriv);
    } else if (where == PLACE_SYSTEM) {
        // The runtime's description of a system-memory surface: rows at its pitch from fpVidMem.
        if (pSrc->lPitch < static_cast<LONG>(pSrc->cx * cj)) return DDERR_INVALIDPARAMS;
        src.pj = pFromAddr<const BYTE>(pSrc->fpVidMem);
        src.lPitch = pSrc->lPitch;
    } else {
        return DD_OK;  // linear video surfaces and AGP memory hold no texture of this device
    }
    ULONG cx = pSrc->cx < pDst->cx ? pSrc->cx : pDst->cx, cy = pSrc->cy < pDst->cy ? pSrc->cy : pDst->cy;
    vWaitForIdle(ppdev);
    BYTE* pjDst = pjTexels(ppdev, pd);
    for (ULONG y = 0; y < cy; ++y)
        for (ULONG x = 0; x < cx; ++x)
            std::memcpy(pjDst + ulTiledOffset(x, y, pDst->cx, pDst->cy, pDst->cBits), src.at(x, y, cj), cj);
    pd->flState |= SURF_UPLOADED | SURF_CONTENTS_CHANGED;
    // Whether the application's levels are box-filtered decides if trilinear drawing needs its second pass.
    BOOL bTestable = !(ppdev->flOptions & (OPT_NO_BOX_TEST | OPT_NO_BOX_TEST2)) && !(pd->flState & SURF_NO_BOX_TEST);
    if (where == PLACE_SYSTEM && (pDst->flCaps & DDSCAPS_MIPMAP) && pDst->cBits > 8 && bTestable) vBoxFilterTest(pSrc, pd);
    return DD_OK;
}

HRESULT hrTexBlt(D3DCTX* ctx, const D3DHAL_DP2TEXBLT* pEntry) {
    if (!pEntry->dwDDDestSurface || !pEntry->dwDDSrcSurface) return E_INVALIDARG;
    SURFHANDLE* pDst = pD3DHandleRecord(ctx->pHandles, pEntry->dwDDDestSurface);
    const SURFHANDLE* pSrc = pD3DHandleRecord(ctx->pHandles, pEntry->dwDDSrcSurface);
    if (!pDst || !pSrc) return E_INVALIDARG;
    // The longer chain gives up its top levels so both end at their smallest level together.
    SURFHANDLE* pTop = pDst;
    ULONG nDst = cLevels(pDst), nSrc = cLevels(pSrc);
    for (; nDst > nSrc; --nDst) pDst = pDst->pNextLevel;
    for (; nSrc > nDst; --nSrc) pSrc = pSrc->pNextLevel;
    for (; pDst && pSrc; pDst = pDst->pNextLevel, pSrc = pSrc->pNextLevel) {
        HRESULT hr = hrSurfaceToTexture(ctx->ppdev, pSrc, pDst);
        if (hr != DD_OK) return hr;
    }
    // Only a chain has memory for the levels it lacks.
    ULONG cFull = pTop->ulLog2Max + 1;
    if ((pTop->flCaps & DDSCAPS_MIPMAP) && pTop->cx == pTop->cy && pTop->cx > 1 && cLevels(pTop) < cFull)
        vGenerateMipChain(pTop, ctx->ppdev);
    return DD_OK;
}
