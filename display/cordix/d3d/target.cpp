// Render targets and clears: the colour and Z buffers bound into the context's register images, and
// clears of the target and the Z buffer as rectangles of the 3D engine.
#include <algorithm>

#include "cordix/d3d/d3d.h"

ULONG ulZFormatCode(const D3DSURFOBJ* z) {
    const ULONG bits = z->ddpf.dwZBufferBitDepth;
    return bits == 24 ? 2 : bits == 32 ? (z->ddpf.dwZBitMask == 0xFFFFFFFF ? 4 : 2) : 0;
}

namespace {

VOID vBindColorBuffer(D3DCONTEXTDATA* ctx, D3DSURFOBJ* o) {
    const D3DHAL_DP2VIEWPORTINFO& v = ctx->viewport;
    REG(ctx, 0x711) = ((v.dwHeight + v.dwY - 1) & 0x7FF) << 16 | ((v.dwWidth + v.dwX - 1) & 0x7FF);
    const ULONG ulAddress = o->pch ? o->pch->ulChipAddress : 0;
    REG(ctx, 0x710) = ulAddress;
    const ULONG pitch8 = o->cjPixel ? ULONG(o->lPitch) / o->cjPixel / 8 : 0;
    REG(ctx, 0x712) = (pitch8 & 0x3FF) << 3 | ((o->pch && (o->pch->flags & CH_TILED)) ? 0x10000 : 0);
    REG(ctx, 0x70F) = (REG(ctx, 0x70F) & ~(0xFu << 10)) | (o->ulTargetFormat & 0xF) << 10;
    if (o->dwCaps & DDSCAPS_TEXTURE) o->flState |= 2;
    ctx->flDirty |= D3DDIRTY_COLOR | D3DDIRTY_CONTROL;
}

VOID vBindZBuffer(D3DCONTEXTDATA* ctx, D3DSURFOBJ* z) {
    if (!z) {
        REG(ctx, 0x709) = REG(ctx, 0x70A) = 0;
        return;
    }
    REG(ctx, 0x709) = z->pch ? z->pch->ulChipAddress : 0;
    REG(ctx, 0x70A) = z->ddpf.dwZBufferBitDepth ? ULONG(z->lPitch) / (z->ddpf.dwZBufferBitDepth == 16 ? 2 : 4) : 0;
    REG(ctx, 0x70B) = (REG(ctx, 0x70B) & ~0x9000000Fu) | ulZFormatCode(z) | 0x80000000u;
    ctx->flDirty |= D3DDIRTY_ZSTENCIL;
}

}  // namespace

HRESULT hrSetRenderTarget(D3DCONTEXTDATA* ctx, DWORD hTarget, DWORD hZ) {
    D3DSURFOBJ* t = hTarget ? pD3DSurface(ctx, hTarget) : nullptr;
    D3DSURFOBJ* z = hZ ? pD3DSurface(ctx, hZ) : nullptr;
    if (!t || (hZ && !z) || (t->dwCaps & DDSCAPS_SYSTEMMEMORY) || (z && (z->dwCaps & DDSCAPS_SYSTEMMEMORY)))
        return E_INVALIDARG;
    if (!ctx->bViewportSet) ctx->viewport = {0, 0, t->cx, t->cy};
    ctx->hTarget = hTarget;
    ctx->hZ = z ? hZ : 0;
    ctx->bTargetFlag = (t->dwCaps >> 4) & 1;
    vBindColorBuffer(ctx, t);
    vBindZBuffer(ctx, z);
    // The plane mask and the Z format follow the new pair's formats.
    vApplyRenderState(ctx, D3DRS_COLORWRITEENABLE);
    vApplyRenderState(ctx, D3DRS_ZENABLE);
    if (ctx->tcl.bBuilt) vD3DTclViewport(ctx);
    return D3D_OK;
}

HRESULT hrClear(D3DCONTEXTDATA* ctx, DWORD dwFlags, DWORD dwColor, float fDepth, DWORD dwStencil, const D3DRECT* pRects,
                ULONG cRects) {
    D3DRECT rcView;
    constexpr DWORD kComputeRects = 8;
    if ((dwFlags & kComputeRects) && !cRects) {
        const D3DHAL_DP2VIEWPORTINFO& v = ctx->viewport;
        rcView = {LONG(v.dwX), LONG(v.dwY), LONG(v.dwX + v.dwWidth), LONG(v.dwY + v.dwHeight)};
        pRects = &rcView;
        cRects = 1;
    }
    if (!(dwFlags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || !cRects) return D3D_OK;
    const BOOL bZ = (dwFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && ctx->hZ;
    vEmitDirtyState(ctx);
    // Colour, Z and stencil in one pass of rectangles: Z written without its test, the stencil replaced
    // by the clear value, colour through the plane mask.
    const BOOL bStencil = bZ && (dwFlags & D3DCLEAR_STENCIL);
    ULONG* p = pReserveWordsRaw(20, ctx->pcb);
    // The rectangles are in screen space: the transform unit stands aside for them.
    const BOOL bTcl = ctx->ulTclMode == 1;
    if (bTcl) {
        *p++ = 0x714;
        *p++ = (REG(ctx, 0x714) & 0x1000) | 3;
    }
    *p++ = 0x70B;
    *p++ = (REG(ctx, 0x70B) & ~0x40777070u) | (bZ && (dwFlags & D3DCLEAR_ZBUFFER) ? 0x40000070u : 0x70u) |
           (bStencil ? 0x7000 | 2u << 20 : 0);
    *p++ = 0x75F;
    *p++ = 0xFFFF0000 | (dwStencil & 0xFF);
    *p++ = 0x70F;
    *p++ = (REG(ctx, 0x70F) & ~0x181u) | (bStencil ? 0x80 : 0);
    // The fill colour goes to the pixels as it is: no texture unit, combiner, specular or alpha test.
    *p++ = 0x70E;
    *p++ = REG(ctx, 0x70E) & ~0xA07070u;
    *p++ = 0x713;
    *p++ = (REG(ctx, 0x713) & ~0x31Fu) | 0x11E;
    *p++ = 0x761;
    *p++ = (dwFlags & D3DCLEAR_TARGET) ? 0xFFFFFFFF : 0;
    uCommitWords(p, 0, ctx->pcb);
    const float z = std::clamp(fDepth, 0.0f, 1.0f);
    const ULONG cMax = 32;
    for (ULONG i = 0; i < cRects; i += cMax) {
        const ULONG c = std::min(cMax, cRects - i);
        p = pReserveWordsRaw(3 + 15 * c, ctx->pcb);
        *p++ = 0xC0002900 | (15 * c + 1) << 16;
        *p++ = 0x80000009;  // x, y, z, rhw, diffuse
        *p++ = (3 * c) << 16 | 0x1B8;
        for (ULONG k = 0; k < c; ++k) {
            const D3DRECT& r = pRects[i + k];
            const float xs[3] = {float(r.x1), float(r.x2), float(r.x1)}, ys[3] = {float(r.y1), float(r.y1), float(r.y2)};
            for (int v = 0; v < 3; ++v) {
                *p++ = ulBitsOf(xs[v]);
                *p++ = ulBitsOf(ys[v]);
                *p++ = ulBitsOf(z);
                *p++ = ulBitsOf(1.0f);
                *p++ = dwColor;
            }
        }
        ctx->apRef[0] = pD3DSurface(ctx, ctx->hTarget);
        ctx->apRef[1] = pD3DSurface(ctx, ctx->hZ);
        uCommitWords(p, 2, ctx->pcb);
    }
    ctx->flDirty |= D3DDIRTY_STENCIL | D3DDIRTY_ZSTENCIL | D3DDIRTY_CONTROL | D3DDIRTY_PIPELINE | D3DDIRTY_SETUP | D3DDIRTY_PLANEMASK |
                    (bTcl ? D3DDIRTY_714 : 0);
    vFlushEngineCache(ctx, 3);
    uFlushCommandBuffer(ctx->pcb);
    return D3D_OK;
}
