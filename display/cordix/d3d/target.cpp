// Render targets and clears: the colour and Z buffers bound into the context's register images, and
// clears of the target and the Z buffer as rectangles of the 3D engine.
#include <algorithm>
#include <cmath>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"
#include "cordix/ddraw/surface.h"

ULONG ulZFormatCode(const D3DSURFOBJ* z) {
    const ULONG bits = z->ddpf.dwZBufferBitDepth;
    return bits == 24 ? 2 : bits == 32 ? (z->ddpf.dwZBitMask == 0xFFFFFFFF ? 4 : 2) : 0;
}

BOOL bD3DSecondZRegisters(const D3DDEVICEDATA* pDev) {
    return pDev->ulChipFamily == 6 || pDev->ulChipFamily == 7 || pDev->ulChipFamily == 22;
}

namespace {

// The Z-mask entry the Z unit uses: the private Z buffer's while drawing into it.
ULONG ulZMaskOf(const D3DCONTEXTDATA* ctx, D3DSURFOBJ* z) {
    if (ctx->ss.flState & D3DSS_DRAWING) return ctx->ss.z.hZMask;
    return z && z->pch ? ulZMaskHandle(z->pch) : DZMEM_NO_HANDLE;
}

// The Z buffer's tier-0 Z-mask entry: its offset and size, FALSE when it has none.
BOOL bZMaskEntry(D3DCONTEXTDATA* ctx, D3DSURFOBJ* z, ULONG* pulBase, ULONG* pcj) {
    const ULONG h = ulZMaskOf(ctx, z);
    if (!z || h == DZMEM_NO_HANDLE) return FALSE;
    PDEV* ppdev = ctx->pDevice->ppdev;
    *pulBase = ulDdHslZMaskOffset(ppdev, h, 0);
    *pcj = ulDdHslZMaskSize(ppdev, h, 0);
    return *pulBase != DZMEM_NO_HANDLE && *pulBase != DZMEM_BAD_TIER;
}

// Whether "ZCompressionMode" lets the chip compress a Z format code.
BOOL bCompressible(ULONG ulMode, ULONG ulCode) {
    switch (ulCode) {
    case 0: case 7: return ulMode != 0;
    case 2: case 3: case 9: return ulMode > 1;
    case 4: case 5: case 11: return ulMode > 2;
    default: return FALSE;
    }
}

// A right or bottom edge of the viewport in the buffer drawn into.
ULONG ulWindowEdge(const D3DCONTEXTDATA* ctx, ULONG v) {
    if (!(ctx->ss.flState & D3DSS_DRAWING)) return v;
    const double d = double(v) * ctx->fAAScale;
    return d >= 2048 ? 2048 : ulRoundNearest(d);
}

VOID vBindColorBuffer(D3DCONTEXTDATA* ctx, D3DSURFOBJ* o) {
    const D3DSSBUFFER& b = ctx->ss.color;
    const BOOL bPrivate = ctx->ss.flState & D3DSS_DRAWING;
    REG(ctx, 0x710) = bPrivate ? b.ulAddress : o->pch ? o->pch->ulChipAddress : 0;
    const ULONG pitch8 = bPrivate ? b.ulPitch / 8 : o->cjPixel ? ULONG(o->lPitch) / o->cjPixel / 8 : 0;
    const BOOL bTiled = !bPrivate && o->pch && (o->pch->flags & CH_TILED);
    REG(ctx, 0x712) = (pitch8 & 0x3FF) << 3 | (bTiled ? 0x10000 : 0);
    REG(ctx, 0x70F) = (REG(ctx, 0x70F) & ~(0xFu << 10)) | (o->ulTargetFormat & 0xF) << 10;
    if (o->dwCaps & DDSCAPS_TEXTURE) o->flState |= 2;
    ctx->flDirty |= D3DDIRTY_COLOR | D3DDIRTY_CONTROL;
}

VOID vBindZBuffer(D3DCONTEXTDATA* ctx, D3DSURFOBJ* z) {
    if (!z) {
        REG(ctx, 0x709) = REG(ctx, 0x70A) = 0;
        return;
    }
    const D3DDEVICEDATA* pDev = ctx->pDevice;
    const D3DSSBUFFER& b = ctx->ss.z;
    if ((ctx->ss.flState & D3DSS_DRAWING) && b.mem.pch) {
        REG(ctx, 0x709) = b.ulAddress;
        REG(ctx, 0x70A) = b.ulPitch;
    } else {
        REG(ctx, 0x709) = z->pch ? z->pch->ulChipAddress : 0;
        REG(ctx, 0x70A) = z->ddpf.dwZBufferBitDepth ? ULONG(z->lPitch) / (z->ddpf.dwZBufferBitDepth == 16 ? 2 : 4) : 0;
    }
    if (bD3DSecondZRegisters(pDev) && pDev->s.FastZClearEnabled) REG(ctx, 0x70A) += 0x30000;
    const ULONG code = ulZFormatCode(z);
    ULONG ulBase = 0, cj = 0;
    const BOOL bMask = bZMaskEntry(ctx, z, &ulBase, &cj);
    REG(ctx, 0x70D) = bMask ? ulBase : 0;
    REG(ctx, 0x70B) = (REG(ctx, 0x70B) & ~0x9000000Fu) | code | (bMask ? 0x80000000u : 0) |
                      (bMask && bCompressible(pDev->s.ZCompressionMode, code) ? 0x10000000u : 0);
    ctx->flDirty |= D3DDIRTY_ZSTENCIL;
}

}  // namespace

VOID vD3DViewportState(D3DCONTEXTDATA* ctx) {
    const D3DHAL_DP2VIEWPORTINFO& v = ctx->viewport;
    // The window never reaches past the target or its Z buffer (the stream's viewport or a smaller Z
    // buffer would have the engine write beyond their memory), nor is it empty.
    const D3DSURFOBJ* t = pD3DSurface(ctx, ctx->hTarget);
    const D3DSURFOBJ* z = ctx->hZ ? pD3DSurface(ctx, ctx->hZ) : nullptr;
    ULONGLONG cxMax = t ? t->cx : 1, cyMax = t ? t->cy : 1;
    if (z) cxMax = std::min<ULONGLONG>(cxMax, z->cx), cyMax = std::min<ULONGLONG>(cyMax, z->cy);
    const auto edge = [](ULONGLONG v, ULONGLONG m) { return ULONG(std::clamp<ULONGLONG>(v, 1, std::max<ULONGLONG>(m, 1))); };
    const ULONG right = ulWindowEdge(ctx, edge(ULONGLONG(v.dwX) + v.dwWidth, cxMax)),
                bottom = ulWindowEdge(ctx, edge(ULONGLONG(v.dwY) + v.dwHeight, cyMax));
    REG(ctx, 0x711) = ((bottom - 1) & 0x7FF) << 16 | ((right - 1) & 0x7FF);
    ctx->flDirty |= D3DDIRTY_COLOR;
    vD3DTclViewport(ctx);
}

VOID vBindRenderTargets(D3DCONTEXTDATA* ctx) {
    D3DSURFOBJ* t = pD3DSurface(ctx, ctx->hTarget);
    if (!t) return;
    vBindColorBuffer(ctx, t);
    vBindZBuffer(ctx, ctx->hZ ? pD3DSurface(ctx, ctx->hZ) : nullptr);
    // The plane mask and the Z format follow the new pair's formats.
    vApplyRenderState(ctx, D3DRS_COLORWRITEENABLE);
    vApplyRenderState(ctx, D3DRS_ZENABLE);
    vD3DViewportState(ctx);
}

HRESULT hrSetRenderTarget(D3DCONTEXTDATA* ctx, DWORD hTarget, DWORD hZ) {
    D3DSURFOBJ* t = hTarget ? pD3DSurface(ctx, hTarget) : nullptr;
    D3DSURFOBJ* z = hZ ? pD3DSurface(ctx, hZ) : nullptr;
    if (!t || (hZ && !z) || (t->dwCaps & DDSCAPS_SYSTEMMEMORY) || (z && (z->dwCaps & DDSCAPS_SYSTEMMEMORY)))
        return E_INVALIDARG;
    if (!ctx->bViewportSet) ctx->viewport = {0, 0, t->cx, t->cy};
    // Supersampling follows the target: the private buffers are filtered into the old one, and made
    // again unless they hold the new pair.
    const BOOL bAgain = D3DAA_MODE(ctx) == 2 || (ctx->ss.flState & D3DSS_DRAWING);
    if (bAgain) vResolveSupersample(ctx, nullptr, bSupersampleBuffersFit(ctx, t, z) ? 8 | 2 : 8 | 2 | 1);
    ctx->hTarget = hTarget;
    ctx->hZ = z ? hZ : 0;
    ctx->bTargetFlag = (t->dwCaps >> 4) & 1;
    vBindRenderTargets(ctx);
    if (bAgain) vBeginSupersample(ctx, 2);
    return D3D_OK;
}

namespace {

// Colour, and Z and stencil unless bNoZ, in one pass of rectangles: Z written without its test, the
// stencil replaced by the clear value, colour through the plane mask.
VOID vClearRects(D3DCONTEXTDATA* ctx, DWORD dwFlags, DWORD dwColor, float fDepth, DWORD dwStencil, const D3DRECT* pRects,
                 ULONG cRects, BOOL bZ) {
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
    // The fill colour goes to the pixels as it is: no texture unit, combiner, specular, alpha test or stipple.
    *p++ = 0x70E;
    *p++ = REG(ctx, 0x70E) & ~0xA07075u;
    // Already in the buffer's pixels: the set-up scales no screen-space vertex.
    *p++ = 0x713;
    *p++ = (REG(ctx, 0x713) & ~0x300031Fu) | 0x11E;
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
            const float x1 = fSupersampled(ctx, float(r.x1)), x2 = fSupersampled(ctx, float(r.x2));
            const float y1 = fSupersampled(ctx, float(r.y1)), y2 = fSupersampled(ctx, float(r.y2));
            const float xs[3] = {x1, x2, x1}, ys[3] = {y1, y1, y2};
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
    if (bZ) {
        // Drawn pixels leave no block of the Z mask at one value: hierarchical Z stays off.
        REG(ctx, 0x70B) &= ~0x100u;
        ctx->ulZFlags |= 1;
    }
    ctx->flDirty |= D3DDIRTY_STENCIL | D3DDIRTY_ZSTENCIL | D3DDIRTY_CONTROL | D3DDIRTY_PIPELINE | D3DDIRTY_SETUP | D3DDIRTY_PLANEMASK |
                    (bTcl ? D3DDIRTY_714 : 0);
}

// The whole Z buffer cleared through its Z mask: the chip reads every block as the value, no pixel is
// drawn. FALSE when the clear must draw.
BOOL bFastZClear(D3DCONTEXTDATA* ctx, DWORD dwFlags, float fDepth, DWORD dwStencil, const D3DRECT& r) {
    D3DDEVICEDATA* pDev = ctx->pDevice;
    D3DSURFOBJ* z = pD3DSurface(ctx, ctx->hZ);
    ULONG ulBase = 0, cj = 0;
    if (!z || r.x1 > 0 || r.y1 > 0 || r.x2 < LONG(z->cx) || r.y2 < LONG(z->cy) || !(dwFlags & D3DCLEAR_ZBUFFER) ||
        !pDev->s.FastZClearEnabled || !bZMaskEntry(ctx, z, &ulBase, &cj))
        return FALSE;
    const BOOL bStencilBits = (z->ddpf.dwFlags & DDPF_STENCILBUFFER) && z->ddpf.dwStencilBitDepth;
    if (bStencilBits && !(dwFlags & D3DCLEAR_STENCIL) && ctx->aulRS[D3DRS_STENCILENABLE]) return FALSE;
    const ULONG code = ulZFormatCode(z);
    const double dFull = code == 0 ? 65535.0 : code == 2 ? 16777215.0 : 4294967295.0;
    const float fZ = std::max(fDepth, 0.0f);
    ULONG ulValue = fZ < 1.0f ? ULONG(double(fZ) * dFull) : ULONG(dFull);
    if (code == 2 && (dwFlags & D3DCLEAR_STENCIL) && z->ddpf.dwStencilBitDepth == 8) ulValue |= (dwStencil & 0xFF) << 24;
    const BOOL bSecond = bD3DSecondZRegisters(pDev);
    // The mask's farthest-depth pattern: nearer for the "greater" tests, farther otherwise.
    const DWORD dwFunc = ctx->aulRS[D3DRS_ZFUNC];
    const LONG lScaled = LONG(std::min(fZ, 1.0f) * 256.0f);
    const LONG u = dwFunc == D3DCMP_GREATER || dwFunc == D3DCMP_GREATEREQUAL ? std::max(lScaled - 2, 0L) : std::min(lScaled + 2, 255L);
    ULONG* p = pReserveWordsRaw(10, ctx->pcb);
    *p++ = 0xC0002600;
    *p++ = 0x11111111;  // wait for the Z unit
    *p++ = bSecond ? 0xC8C : 0x70C;
    *p++ = ulValue;
    *p++ = bSecond ? 0xC8D : 0x70D;
    *p++ = ulBase;
    *p++ = 0xC0023200;
    *p++ = ulBase;
    *p++ = bSecond ? cj >> 5 : cj >> 1;
    *p++ = bSecond ? 0 : ULONG(u & 0xFF) * 0x00400040u;
    ctx->apRef[0] = z;
    uCommitWords(p, 1, ctx->pcb);
    REG(ctx, 0x70C) = ulValue;
    ctx->ulZFlags &= 0x7C;
    if (!ctx->ulZFlags && pDev->s.ulHierarchicalZ) {
        REG(ctx, 0x70B) |= 0x100;
        ctx->flDirty |= D3DDIRTY_ZSTENCIL;
    }
    return TRUE;
}

}  // namespace

HRESULT hrClear(D3DCONTEXTDATA* ctx, DWORD dwFlags, DWORD dwColor, float fDepth, DWORD dwStencil, const D3DRECT* pRects,
                ULONG cRects) {
    D3DRECT rcView;
    constexpr DWORD kComputeRects = 8;
    const D3DHAL_DP2VIEWPORTINFO& v = ctx->viewport;
    if ((dwFlags & kComputeRects) && !cRects) {
        rcView = {LONG(v.dwX), LONG(v.dwY), LONG(v.dwX + v.dwWidth), LONG(v.dwY + v.dwHeight)};
        pRects = &rcView;
        cRects = 1;
    }
    if (!(dwFlags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || !cRects) return D3D_OK;
    const BOOL bPartial = (dwFlags & kComputeRects) && (v.dwX || v.dwY || LONG(v.dwWidth) != pRects[0].x2 - pRects[0].x1 ||
                                                        LONG(v.dwHeight) != pRects[0].y2 - pRects[0].y1);
    BOOL bZ = (dwFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && ctx->hZ;
    // Kept for a private Z buffer made later, which starts as the Z buffer was last cleared.
    if (dwFlags & D3DCLEAR_ZBUFFER) ctx->ss.fLastDepth = fDepth;
    if (dwFlags & D3DCLEAR_STENCIL) ctx->ss.dwLastStencil = dwStencil;
    if (dwFlags & D3DCLEAR_TARGET) ctx->ss.dwLastColor = dwColor;
    ctx->ss.flLastClear |= dwFlags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
    vD3DSupersampleDraw(ctx);
    vEmitDirtyState(ctx);
    if (dwFlags & D3DCLEAR_TARGET) {
        const BOOL bFast = bZ && !bPartial && bFastZClear(ctx, dwFlags, fDepth, dwStencil, pRects[0]);
        vClearRects(ctx, dwFlags, dwColor, fDepth, dwStencil, pRects, cRects, bZ && !bFast);
    } else if (bZ && (bPartial || !bFastZClear(ctx, dwFlags, fDepth, dwStencil, pRects[0]))) {
        vClearRects(ctx, dwFlags, dwColor, fDepth, dwStencil, pRects, cRects, TRUE);
    }
    vFlushEngineCache(ctx, 3);
    uFlushCommandBuffer(ctx->pcb);
    return D3D_OK;
}
