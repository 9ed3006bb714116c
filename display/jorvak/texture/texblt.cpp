// Copies into textures for TEXBLT (whole levels, each from the source's texels in its own layout into
// the destination's tiled layout, clipped to the smaller of the two) and DirectDraw blits into
// textures (fills and copies of equal rectangles, by the processor in the tiled layout).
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

// A compressed level: its rows of blocks from system memory or from another compressed texture.
// The runtime describes a compressed surface in system memory by its linear size, its rows of blocks
// packed one after another; this driver records such a DXT1 level half as wide and four times as high.
HRESULT hrBlocksToTexture(PDEV* ppdev, const SURFHANDLE* pSrc, SURFHANDLE* pDst, ULONG cjBlock) {
    if (!(pSrc->ddpf.dwFlags & DDPF_FOURCC) || pSrc->ddpf.dwFourCC != pDst->ddpf.dwFourCC) return DD_OK;
    ULONG cx = pSrc->cx, cy = pSrc->cy;
    const BYTE* pj;
    Place where = place(pSrc);
    if (where == PLACE_SYSTEM) {
        if (pSrc->cBits == 4) {
            cx = cx ? 2 * cx : 1;
            cy /= 4;
        }
        if (!cx || !cy || static_cast<ULONG>(pSrc->lPitch) < cjBlockRow(cx, cjBlock) * cBlockRows(cy)) return DDERR_INVALIDPARAMS;
        pj = pFromAddr<const BYTE>(pSrc->fpVidMem);
    } else if (bTiledTexture(pSrc->pPriv, pSrc->flCaps)) {
        if (pSrc->pPriv == pDst->pPriv) return DD_OK;  // a level onto itself
        pj = pjTexels(ppdev, pSrc->pPriv);
    } else {
        return DD_OK;  // linear video and AGP surfaces hold no texture of this device
    }
    HRESULT hr = hrUploadBlocks(pj, static_cast<LONG>(cjBlockRow(cx, cjBlock)), pDst->pPriv, pDst->ddpf, pDst->cx,
                                cx < pDst->cx ? cx : pDst->cx, cy < pDst->cy ? cy : pDst->cy, ppdev);
    pDst->pPriv->flState |= SURF_CONTENTS_CHANGED;
    return hr;
}

}  // namespace

HRESULT hrSurfaceToTexture(PDEV* ppdev, const SURFHANDLE* pSrc, SURFHANDLE* pDst) {
    SURFPRIV* pd = pDst->pPriv;
    if (!bTiledTexture(pd, pDst->flCaps)) return DD_OK;  // nothing this device copies
    if (ULONG cjBlock = cjTextureBlock(pDst->ddpf)) return hrBlocksToTexture(ppdev, pSrc, pDst, cjBlock);
    if (pDst->cBits != pSrc->cBits) return DD_OK;
    ULONG cj = pSrc->cBits / 8;
    if (!cjTiledSize(pDst->cx, pDst->cy, pDst->cBits)) return E_NOTIMPL;
    Texels src{};
    src.cx = pSrc->cx;
    src.cy = pSrc->cy;
    Place where = place(pSrc);
    if (where != PLACE_SYSTEM && bTiledTexture(pSrc->pPriv, pSrc->flCaps)) {
        src.pj = pjTexels(ppdev, pSrc->pPriv);
    } else if (where == PLACE_SYSTEM) {
        // The runtime's description of a system-memory surface: rows at its pitch from fpVidMem.
        if (pSrc->lPitch < static_cast<LONG>(pSrc->cx * cj)) return DDERR_INVALIDPARAMS;
        src.pj = pFromAddr<const BYTE>(pSrc->fpVidMem);
        src.lPitch = pSrc->lPitch;
    } else {
        return DD_OK;  // linear video and AGP surfaces hold no texture of this device
    }
    ULONG cx = pSrc->cx < pDst->cx ? pSrc->cx : pDst->cx, cy = pSrc->cy < pDst->cy ? pSrc->cy : pDst->cy;
    vWaitForIdle(ppdev);
    BYTE* pjDst = pjTexels(ppdev, pd);
    for (ULONG y = 0; y < cy; ++y)
        for (ULONG x = 0; x < cx; ++x)
            std::memcpy(pjDst + ulTiledOffset(x, y, pDst->cx, pDst->cy, pDst->cBits), src.at(x, y, cj), cj);
    pd->flState |= SURF_UPLOADED | SURF_CONTENTS_CHANGED;
    vRefreshShadow(ppdev, pd, pDst->cx, pDst->cy, pDst->cBits);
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

HRESULT hrBltTexture(PDEV* ppdev, DD_SURFACE_LOCAL* pDst, const RECTL& rDst, const DD_SURFACE_LOCAL* pSrc,
                     const RECTL& rSrc, const DWORD* pdwFill) {
    const DD_SURFACE_GLOBAL* pgd = pDst->lpGbl;
    SURFPRIV* pd = pPriv(pDst);
    ULONG cBits = pgd->ddpfSurface.dwRGBBitCount, cj = cBits / 8;
    if (!bTiledTexture(pd, pDst->ddsCaps.dwCaps) || cjTextureBlock(pgd->ddpfSurface) || !ulTileWidth(cBits)) return E_NOTIMPL;
    Texels src{};
    if (pSrc) {
        const DD_SURFACE_GLOBAL* pgs = pSrc->lpGbl;
        if (pgs->ddpfSurface.dwRGBBitCount != cBits || cjTextureBlock(pgs->ddpfSurface)) return E_NOTIMPL;
        src.cx = pgs->wWidth;
        src.cy = pgs->wHeight;
        if (bTiledTexture(pPriv(pSrc), pSrc->ddsCaps.dwCaps)) {
            src.pj = pjTexels(ppdev, pPriv(pSrc));
        } else if ((pSrc->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) && pgs->lPitch >= static_cast<LONG>(src.cx * cj)) {
            src.pj = pFromAddr<const BYTE>(static_cast<ULONG>(pgs->fpVidMem));
            src.lPitch = pgs->lPitch;
        } else {
            return E_NOTIMPL;  // linear video surfaces are the engine's, not the processor's
        }
    }
    // Within one texture a copy whose source lies above, or level and to the left, runs from the
    // bottom-right corner, so that it reads every source texel before writing over it.
    BOOL bBackwards = pSrc == pDst && (rSrc.top < rDst.top || (rSrc.top == rDst.top && rSrc.left < rDst.left));
    LONG cx = rDst.right - rDst.left, cy = rDst.bottom - rDst.top;
    vWaitForIdle(ppdev);
    BYTE* pjDst = pjTexels(ppdev, pd);
    for (LONG i = 0; i < cy; ++i)
        for (LONG j = 0; j < cx; ++j) {
            LONG y = bBackwards ? cy - 1 - i : i, x = bBackwards ? cx - 1 - j : j;
            BYTE* pj = pjDst + ulTiledOffset(static_cast<ULONG>(rDst.left + x), static_cast<ULONG>(rDst.top + y), pgd->wWidth,
                                             pgd->wHeight, cBits);
            if (pdwFill) std::memcpy(pj, pdwFill, cj);
            else std::memcpy(pj, src.at(static_cast<ULONG>(rSrc.left + x), static_cast<ULONG>(rSrc.top + y), cj), cj);
        }
    pd->flState |= SURF_UPLOADED | SURF_CONTENTS_CHANGED;
    vRefreshShadow(ppdev, pd, pgd->wWidth, pgd->wHeight, cBits);
    return DD_OK;
}
