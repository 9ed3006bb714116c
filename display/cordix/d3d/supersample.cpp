// Supersampling: the context draws into a private colour and Z buffer the anti-alias scale larger
// than its target, and filters the colour buffer down into the target when the picture is wanted
// (a lock, a flip, a new target, the context's end).
#include <algorithm>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/hsl.h"
#include "cordix/ddraw/surface.h"
#include "cordix/ddraw/zmask.h"

namespace {

constexpr ULONG kLargest = 2048;

ULONG ulRoundUp(ULONG v, ULONG to) { return (v + to - 1) / to * to; }

// A side of the target times the scale, 0 when it is past the largest buffer.
ULONG ulScaled(const D3DCONTEXTDATA* ctx, ULONG v) {
    const double d = double(v) * ctx->fAAScale;
    return d > kLargest ? 0 : ulRoundUpward(d);
}

BOOL bAllocBuffer(PDEV* ppdev, D3DSSBUFFER* b, ULONG cx, ULONG cy, ULONG cjPixel, ULONG cjSlack) {
    pDdHslVideoMemoryAlloc(ppdev, 0, cx * cy * cjPixel + cjSlack, &b->mem, FALSE);
    if (!b->mem.pch) return FALSE;
    b->ulAddress = ulRoundUp(b->mem.ulCardAddress, 0x4000);
    b->ulPitch = cx, b->cyRoom = cy, b->cjPixel = cjPixel;
    return TRUE;
}

VOID vFreeBuffer(PDEV* ppdev, D3DSSBUFFER* b) {
    if (b->mem.pch) bDdHslVideoMemoryFree(ppdev, 0, &b->mem);
    if (b->hZMask != DZMEM_NO_HANDLE) bDdHslZMaskFree(ppdev, b->hZMask);
    *b = {};
    b->hZMask = DZMEM_NO_HANDLE;
}

ULONG ulZBytes(const D3DSURFOBJ* z) { return z->ddpf.dwZBufferBitDepth == 16 ? 2 : 4; }

// The texel code that reads a colour buffer as the engine writes it. A target's texture code can name
// another layout (16 bits of 4-4-4-4 masks without alpha are drawn as 5-6-5, a Z buffer named as the
// target has no colour masks at all); copied by that code its pixels would change on the way.
ULONG ulTexelFormatOfTarget(ULONG ulTarget) {
    switch (ulTarget) {
    case 7: return 2;
    case 15: return 5;
    default: return ulTarget;
    }
}

// One textured copy between the target and the private colour buffer, filtered: up into the buffer
// (bUp; the rectangle `prcl` of the target, all of it when null) or down into the target. The engine's
// state is the copy's afterwards: every group is sent again.
VOID vScaledCopy(D3DCONTEXTDATA* ctx, D3DSURFOBJ* t, BOOL bUp, const RECTL* prcl = nullptr) {
    const D3DSUPERSAMPLE& ss = ctx->ss;
    // A flip since the last draw gave the target the memory of another surface of its chain.
    bD3DFollowSurface(ctx->pDevice, t);
    if (!t->pch) return;
    const ULONG ulTiled = (t->pch->flags & CH_TILED) ? 1 : 0;
    const ULONG ulTexFormat = ulTexelFormatOfTarget(t->ulTargetFormat), ulColor = t->ulTargetFormat << 10;
    const ULONG cxT = std::min(t->cx, kLargest - 1), cyT = std::min(t->cy, kLargest - 1);
    const ULONG cxS = std::min(ss.cx, kLargest), cyS = std::min(ss.cy, kLargest - 1);
    const ULONG cjBuffer = ss.color.ulPitch * ss.color.cjPixel;
    // Both ways the linear filter: the texel pairs a pixel centre falls between are averaged.
    ULONG P[20] = {};
    if (bUp) {
        const RECTL r = prcl ? *prcl : RECTL{0, 0, LONG(t->cx), LONG(t->cy)};
        const ULONG aul[20] = {t->pch->ulChipAddress, ULONG(t->lPitch), t->cx, t->cy, ulTexFormat, ULONG(r.left), ULONG(r.top),
                               ULONG(r.right), ULONG(r.bottom), ss.color.ulAddress, ss.color.ulPitch, ss.cx, ss.cy, ulColor,
                               std::min(ulScaled(ctx, ULONG(r.left)), cxS), std::min(ulScaled(ctx, ULONG(r.top)), cyS),
                               prcl ? std::min(ulScaled(ctx, ULONG(r.right)), cxS) : cxS,
                               prcl ? std::min(ulScaled(ctx, ULONG(r.bottom)), cyS) : cyS, 0x80 | ulTiled, 0};
        std::copy(aul, aul + 20, P);
    } else {
        const ULONG aul[20] = {ss.color.ulAddress, cjBuffer, ss.cx, ss.cy, ulTexFormat, 0, 0, ss.cx, ss.cy,
                               t->pch->ulChipAddress, ULONG(t->lPitch) / t->cjPixel, t->cx, t->cy, ulColor, 0, 0, cxT, cyT,
                               0x80 | ulTiled << 1, 0};
        std::copy(aul, aul + 20, P);
    }
    const RECTL rcl = {LONG(P[14]), LONG(P[15]), LONG(P[16]), LONG(P[17])};
    ULONG* p = pReserveWordsRaw(TEXSCISSOR_DWORDS + 37, ctx->pcb);
    p = pBuildTexCopyPacket(P, pWriteTexScissor(rcl, p));
    ctx->apRef[0] = t;
    uCommitWords(p, 1, ctx->pcb);
    uFlushCommandBuffer(ctx->pcb);
}

// The multisample state on over a target that carries a sample count; the scale from the count.
BOOL bMultisampled(D3DCONTEXTDATA* ctx) {
    const D3DSURFOBJ* t = pD3DSurface(ctx, ctx->hTarget);
    const ULONG cSamples = t ? t->dwCaps3 & 0x1F : 0;
    if (!cSamples || !ctx->aulRS[D3DRS_MULTISAMPLEANTIALIAS]) return FALSE;
    ctx->fAAScale = cSamples == 2 ? 1.25f : float(cSamples) / 2;
    return TRUE;
}

}  // namespace

BOOL bSupersampleWanted(D3DCONTEXTDATA* ctx) {
    const ULONG mode = D3DAA_MODE(ctx);
    return mode == 2 || (mode == 1 && (ctx->aulRS[D3DRS_ANTIALIAS] || bMultisampled(ctx)));
}

float fSupersampled(const D3DCONTEXTDATA* ctx, float f) {
    if (!(ctx->ss.flState & D3DSS_DRAWING)) return f;
    return std::min(f * ctx->fAAScale, 2047.0f);
}

BOOL bAllocSupersampleBuffers(D3DCONTEXTDATA* ctx) {
    D3DSURFOBJ* t = pD3DSurface(ctx, ctx->hTarget);
    D3DSURFOBJ* z = ctx->hZ ? pD3DSurface(ctx, ctx->hZ) : nullptr;
    PDEV* ppdev = ctx->pDevice->ppdev;
    D3DSUPERSAMPLE& ss = ctx->ss;
    vFreeSupersampleBuffers(ctx);
    if (!t || !t->cjPixel) return FALSE;
    const ULONG cx = ulScaled(ctx, t->cx), cy = ulScaled(ctx, t->cy);
    if (!cx || !cy || !bAllocBuffer(ppdev, &ss.color, ulRoundUp(cx, 256), ulRoundUp(cy, 8), t->cjPixel, 0x8000)) return FALSE;
    if (z) {
        const ULONG cxZ = ulRoundUp(cx, 64), cyZ = ulRoundUp(cy, 16);
        if (!bAllocBuffer(ppdev, &ss.z, cxZ, cyZ, ulZBytes(z), 0x4000)) {
            vFreeSupersampleBuffers(ctx);
            return FALSE;
        }
        // The target's Z mask gives way to one of the buffer's size.
        if (z->pch && ulZMaskHandle(z->pch) != DZMEM_NO_HANDLE) {
            bDdHslZMaskFree(ppdev, ulZMaskHandle(z->pch));
            ulZMaskHandle(z->pch) = DZMEM_NO_HANDLE;
            ss.z.hZMask = ulDdHslZMaskAlloc(ppdev, cxZ, cyZ);
        }
    }
    ss.cx = cx, ss.cy = cy;
    ss.flState = D3DSS_ALLOCATED;
    return TRUE;
}

VOID vFreeSupersampleBuffers(D3DCONTEXTDATA* ctx) {
    PDEV* ppdev = ctx->pDevice->ppdev;
    vFreeBuffer(ppdev, &ctx->ss.color);
    vFreeBuffer(ppdev, &ctx->ss.z);
    ctx->ss.flState = 0;
}

BOOL bSupersampleBuffersFit(const D3DCONTEXTDATA* ctx, const D3DSURFOBJ* t, const D3DSURFOBJ* z) {
    const D3DSUPERSAMPLE& ss = ctx->ss;
    if (!(ss.flState & D3DSS_ALLOCATED) || !t || t->cjPixel != ss.color.cjPixel) return FALSE;
    const ULONG cx = ulScaled(ctx, t->cx), cy = ulScaled(ctx, t->cy);
    auto holds = [cx, cy](const D3DSSBUFFER& b) { return cx && cy && cx <= b.ulPitch && cy <= b.cyRoom; };
    return holds(ss.color) && (!z || (ss.z.mem.pch && ss.z.cjPixel == ulZBytes(z) && holds(ss.z)));
}

VOID vBeginSupersample(D3DCONTEXTDATA* ctx, ULONG fl) {
    D3DSUPERSAMPLE& ss = ctx->ss;
    D3DSURFOBJ* t = pD3DSurface(ctx, ctx->hTarget);
    D3DSURFOBJ* z = ctx->hZ ? pD3DSurface(ctx, ctx->hZ) : nullptr;
    if ((ss.flState & D3DSS_DRAWING) || !t) return;
    if (!bSupersampleBuffersFit(ctx, t, z) && !bAllocSupersampleBuffers(ctx)) return;
    ss.cx = ulScaled(ctx, t->cx), ss.cy = ulScaled(ctx, t->cy);
    if ((fl & 2) || (ss.flState & D3DSS_TARGET_NEWER)) vScaledCopy(ctx, t, TRUE);
    ss.flState = (ss.flState & ~D3DSS_TARGET_NEWER) | D3DSS_DRAWING;
    vBindRenderTargets(ctx);
}

VOID vResolveSupersample(D3DCONTEXTDATA* ctx, D3DSURFOBJ* pTarget, ULONG fl) {
    D3DSUPERSAMPLE& ss = ctx->ss;
    if (!(ss.flState & D3DSS_DRAWING)) return;
    D3DSURFOBJ* t = pTarget ? pTarget : pD3DSurface(ctx, ctx->hTarget);
    if ((fl & 2) && t) vScaledCopy(ctx, t, FALSE);
    ss.flState &= ~D3DSS_DRAWING;
    vBindRenderTargets(ctx);
    if (fl & 1) vFreeSupersampleBuffers(ctx);
}

VOID vD3DSupersampleDraw(D3DCONTEXTDATA* ctx) {
    if (ctx->ss.flState & D3DSS_DRAWING) return;
    // A lock or blit that took the picture ended drawing at the larger size; the next draw goes on
    // there, from the buffer's own picture unless the target was open to the processor since.
    if (bSupersampleWanted(ctx)) vBeginSupersample(ctx, (ctx->ss.flState & D3DSS_ALLOCATED) ? 0 : 2);
}

VOID vSupersampleAtPresent(D3DCONTEXTDATA* ctx) {
    D3DSUPERSAMPLE& ss = ctx->ss;
    if ((ss.flState & D3DSS_DRAWING) || !bSupersampleWanted(ctx)) return;
    vBeginSupersample(ctx, 0);
    const D3DSURFOBJ* t = pD3DSurface(ctx, ctx->hTarget);
    if (!(ss.flState & D3DSS_DRAWING) || !t || !ss.flLastClear) return;
    const D3DRECT r = {0, 0, LONG(t->cx), LONG(t->cy)};
    hrClear(ctx, ss.flLastClear, ss.dwLastColor, ss.fLastDepth, ss.dwLastStencil, &r, 1);
}

BOOL bD3DQueryAntiAliasTarget(PVOID pDevice, DD_SURFACE_LOCAL* lcl, D3DAATARGET* pAnswer) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    const BOOL bZ = lcl && (lcl->ddsCaps.dwCaps & DDSCAPS_ZBUFFER);
    D3DCONTEXTDATA* ctx = pDev ? pD3DFindContextForSurface(pDev, lcl, !bZ) : nullptr;
    // Buffers kept after the render state switched supersampling off hold no picture of the target.
    if (!ctx || !(ctx->ss.flState & D3DSS_ALLOCATED) || !bSupersampleWanted(ctx)) return FALSE;
    const D3DSSBUFFER& b = bZ ? ctx->ss.z : ctx->ss.color;
    if (!b.mem.pch) return FALSE;
    // The blit's picture is the buffer's from now on: drawing goes on there without a copy up, and
    // the next lock or flip filters it down.
    if (!bZ) vBeginSupersample(ctx, 0);
    *pAnswer = {ctx->fAAScale, b.mem.pch, b.ulAddress, b.ulPitch, ctx->ss.cx, ctx->ss.cy};
    return TRUE;
}

BOOL bD3DBltToAntiAliasTarget(PVOID pDevice, DD_SURFACE_LOCAL* lcl, const RECTL* prcl) {
    D3DDEVICEDATA* pDev = pD3DDevice(pDevice);
    D3DCONTEXTDATA* ctx = pDev ? pD3DFindContextForSurface(pDev, lcl, TRUE) : nullptr;
    D3DSURFOBJ* t = ctx ? pD3DSurface(ctx, ctx->hTarget) : nullptr;
    if (!t || !t->pch || !(ctx->ss.flState & D3DSS_ALLOCATED)) return FALSE;
    const RECTL r = {std::max(prcl->left, 0L), std::max(prcl->top, 0L), std::min(prcl->right, LONG(t->cx)),
                     std::min(prcl->bottom, LONG(t->cy))};
    if (r.left >= r.right || r.top >= r.bottom) return FALSE;
    vScaledCopy(ctx, t, TRUE, &r);
    return TRUE;
}

VOID vD3DAntiAliasState(D3DCONTEXTDATA* ctx, ULONG n) {
    if (D3DAA_MODE(ctx) != 1) return;
    D3DSURFOBJ* t = pD3DSurface(ctx, ctx->hTarget);
    D3DSURFOBJ* z = ctx->hZ ? pD3DSurface(ctx, ctx->hZ) : nullptr;
    // The multisample state counts only over a target with samples.
    if (n == D3DRS_MULTISAMPLEANTIALIAS && !(t && (t->dwCaps3 & 0x1F))) return;
    const BOOL bOn = n == D3DRS_ANTIALIAS ? ctx->aulRS[n] != 0 : bMultisampled(ctx);
    const BOOL bWasDrawing = ctx->ss.flState & D3DSS_DRAWING;
    if (bOn) {
        if (t && !bWasDrawing) vBeginSupersample(ctx, 2);
    } else {
        vResolveSupersample(ctx, nullptr, 2);
    }
    // The Z buffer now drawn into holds nothing of the other's depths: it starts as last cleared.
    const BOOL bDrawing = ctx->ss.flState & D3DSS_DRAWING;
    if (z && bDrawing != bWasDrawing) {
        const D3DRECT r = {0, 0, LONG(z->cx), LONG(z->cy)};
        const DWORD fl = D3DCLEAR_ZBUFFER | ((z->ddpf.dwFlags & DDPF_STENCILBUFFER) ? DWORD(D3DCLEAR_STENCIL) : 0u);
        hrClear(ctx, fl, 0, ctx->ss.fLastDepth, ctx->ss.dwLastStencil, &r, 1);
    }
}
