// The texture commands of the command stream: level-by-level texture blits and the palettes bound to
// textures.
#include <algorithm>
#include <cstring>

#include "lomvex/d3d/d3d.h"
#include "lomvex/ddraw/dd.h"

namespace {
constexpr ULONG kPalAlphaFlag = 0x2000;

BYTE* pjLevel(PDEV* ppdev, const DD_SURFACE_LOCAL* s) {
    FLATPTR fp = s->lpGbl->fpVidMem;
    return (s->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY) ? reinterpret_cast<BYTE*>(fp) : ppdev->pjVideoRam + fp;
}

ULONG ulBitsOf(PDEV* ppdev, const DD_SURFACE_LOCAL* s) {
    ULONG bits = s->lpGbl->ddpfSurface.dwRGBBitCount;
    return (s->dwFlags & DDRAWISURF_HASPIXELFORMAT) && bits ? bits : ppdev->cBitsPerPel;
}

// The part of the copy both levels hold: FALSE when nothing of it is left.
BOOL bClipLevel(const DD_SURFACE_LOCAL* src, const DD_SURFACE_LOCAL* dst, ULONG bytes, RECTL* rs, RECTL* rd) {
    const DD_SURFACE_GLOBAL *gs = src->lpGbl, *gd = dst->lpGbl;
    if (rs->left < 0 || rs->top < 0 || rd->left < 0 || rd->top < 0) return FALSE;
    LONG w = std::min<LONG>(rs->right, static_cast<LONG>(gs->wWidth)) - rs->left;
    LONG h = std::min<LONG>(rs->bottom, static_cast<LONG>(gs->wHeight)) - rs->top;
    w = std::min<LONG>(w, static_cast<LONG>(gd->lPitch / static_cast<LONG>(bytes)) - rd->left);
    w = std::min<LONG>(w, static_cast<LONG>(gd->wWidth) - rd->left);
    h = std::min<LONG>(h, static_cast<LONG>(gd->wHeight) - rd->top);
    if (w <= 0 || h <= 0) return FALSE;
    *rs = {rs->left, rs->top, rs->left + w, rs->top + h};
    *rd = {rd->left, rd->top, rd->left + w, rd->top + h};
    return TRUE;
}

VOID vHalve(RECTL* r) {
    r->left >>= 1;
    r->top >>= 1;
    r->right = (r->right + 1) >> 1;
    r->bottom = (r->bottom + 1) >> 1;
}
}  // namespace

HRESULT hrD3dTexBlt(D3DCONTEXT* ctx, const D3DHAL_DP2TEXBLT* pBlt) {
    PDEV* ppdev = ctx->ppdev;
    gppdevD3D = ppdev;
    if (!pBlt->dwDDDestSurface || !pBlt->dwDDSrcSurface) return E_INVALIDARG;
    SURFREC* src = pSurfRec(pBlt->dwDDSrcSurface, ctx);
    SURFREC* dst = pSurfRec(pBlt->dwDDDestSurface, ctx);
    if (!src || !dst) return DD_OK;
    ULONG bump = src->ulTexFormat >> 24;
    if (src->bBumpMap && (bump == 0x01 || bump == 0x03)) dst->bConverted = src->bConverted;
    vWaitEngineIdle(ppdev);
    RECTL rs = pBlt->rSrc;
    RECTL rd = {pBlt->pDest.x, pBlt->pDest.y, pBlt->pDest.x + (rs.right - rs.left), pBlt->pDest.y + (rs.bottom - rs.top)};
    LONG skip = static_cast<LONG>(src->cLevels) - static_cast<LONG>(dst->cLevels);
    for (LONG i = 0; i < static_cast<LONG>(src->cLevels); ++i) {
        if (i >= skip && i - skip < static_cast<LONG>(dst->cLevels)) {
            const DD_SURFACE_LOCAL *ls = src->pLcl[i], *ld = dst->pLcl[i - skip];
            ULONG bits = ls ? ulBitsOf(ppdev, ls) : 0;
            RECTL cs = rs, cd = rd;
            if (ld && bits && bClipLevel(ls, ld, (bits + 7) / 8, &cs, &cd))
                vBltFromSystemMemory(ppdev, pjLevel(ppdev, ls), ls->lpGbl->lPitch, bits, pjLevel(ppdev, ld),
                                     ld->lpGbl->lPitch, cs, cd);
        }
        vHalve(&rs);
        vHalve(&rd);
    }
    dst->hPalette = src->hPalette;
    return DD_OK;
}

HRESULT hrD3dSetPalette(D3DCONTEXT* ctx, ULONG hSurface, ULONG hPalette, ULONG flPal) {
    SURFREC* rec = pSurfRec(hSurface, ctx);
    if (!rec) return E_INVALIDARG;
    rec->hPalette = hPalette;
    rec->bPalAlpha = (flPal & kPalAlphaFlag) ? 1 : 0;
    if (hSurface == ctx->hTexture0) vFlushTextureCache();
    if (!hPalette) return DD_OK;
    LOCALENTRY* e = ctx->pLocalEntry;
    if (!bGrowTable(&e->pPalTable, hPalette)) return E_OUTOFMEMORY;
    auto* pal = reinterpret_cast<PALREC*>(e->pPalTable[hPalette]);
    if (!pal) {
        pal = static_cast<PALREC*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(PALREC), ALLOC_TAG));
        if (!pal) return E_OUTOFMEMORY;
        e->pPalTable[hPalette] = ulAddr(pal);
    }
    pal->flPal = flPal;
    return DD_OK;
}

HRESULT hrD3dUpdatePalette(D3DCONTEXT* ctx, ULONG hPalette, ULONG first, ULONG count, const ULONG* pEntries) {
    PALREC* pal = pPalRec(hPalette, ctx);
    if (!pal) return E_INVALIDARG;
    pal->usFirst = static_cast<USHORT>(first);
    pal->usCount = static_cast<USHORT>(count);
    if (first < 256) std::memcpy(&pal->aulEntries[first], pEntries, std::min<ULONG>(count, 256 - first) * sizeof(ULONG));
    SURFREC* tex = ctx->hTexture0 ? pSurfRec(ctx->hTexture0, ctx) : nullptr;
    if (tex && tex->hPalette == hPalette) vFlushTextureCache();
    return DD_OK;
}
