// The surface commands of DrawPrimitives2: texture blits between surfaces named by handle, a new
// render target and Z-buffer for the context, and clears of the target, the Z-buffer and the
// stencil bits by the 2D engine's fill.
#include <algorithm>
#include <cstring>
#include <optional>

#include "fenwyr/d3d/d3d.h"

namespace {

constexpr ULONG kFill = 0x4BCC8C00;
constexpr ULONG kRegWriteMask = 0xD7;
constexpr ULONG kDepthTenth = 0x3DCCCCCD;  // 0.1, whose product the engine takes as 0x199980
constexpr ULONG kFloatOne = 0x3F800000;
constexpr DWORD kLocalRefused = 0x800;  // a local flag that bars a surface from rendering

struct ClearTarget {
    ULONG ulAddress, ulDescriptor;
};

// The engine's fill descriptors are defined at 16 and 32 bits a pixel only.
BOOL bFillable(const SURFHANDLE* psh) { return psh->ddpf.dwRGBBitCount == 16 || psh->ddpf.dwRGBBitCount == 32; }

ClearTarget clearTarget(const D3DCONTEXT* pctx, const SURFHANDLE* psh) {
    const ULONG bpp = psh->ddpf.dwRGBBitCount;
    const ULONG cjRow = ((psh->ulWidth * bpp) / 8 + 127) & ~127u;
    const ULONG tile = (pctx->ppdev->flDriver & DRV_TILE_FORMAT1) ? 0x1000000 : ((bpp >> 4) + 1) << 24;
    return {ulHandleOffset(psh), (cjRow * 8 / bpp) + (bpp << 16) + 0x10000000 + tile};
}

VOID vClearRect(D3DCONTEXT* pctx, const RECTL* prc, ULONG value, const ClearTarget& t, ULONG mask) {
    PDEV* ppdev = pctx->ppdev;
    FIFOPACKET pkt;
    if (!bFifoBegin(&pkt, ppdev, 10)) return;
    volatile ULONG* pul = ppdev->pulFifo;
    if (mask != 0xFFFFFFFF) vFifoWriteDword(pul, 0, CMD_LOAD(kRegWriteMask, 1)), vFifoWriteDword(pul, 0, mask);
    for (ULONG ul : {kFill, t.ulAddress, t.ulDescriptor, value,
                     (static_cast<ULONG>(prc->top) << 16) | (static_cast<ULONG>(prc->left) & 0xFFFF),
                     (static_cast<ULONG>(prc->bottom - prc->top) << 16) | (static_cast<ULONG>(prc->right - prc->left) & 0xFFFF)})
        vFifoPut(&pkt, ul);
    if (mask != 0xFFFFFFFF) vFifoWriteDword(pul, 0, CMD_LOAD(kRegWriteMask, 1)), vFifoWriteDword(pul, 0, 0xFFFFFFFF);
}

// The rectangle within the surface; an empty one is not cleared.
bool bClipped(const SURFHANDLE* psh, const D3DRECT& in, RECTL* out) {
    out->left = std::max<LONG>(in.x1, 0), out->top = std::max<LONG>(in.y1, 0);
    out->right = std::min<LONG>(in.x2, static_cast<LONG>(psh->ulWidth));
    out->bottom = std::min<LONG>(in.y2, static_cast<LONG>(psh->ulHeight));
    return out->left < out->right && out->top < out->bottom;
}

// A surface named by handle as the texture blits see it, with its next level attached when asked.
struct StandAlone {
    DD_SURFACE_LOCAL lcl{};
    DD_SURFACE_GLOBAL gbl{};
    RECTL rc{};
    explicit StandAlone(const SURFHANDLE* psh) {
        lcl.lpGbl = &gbl;
        vSurfHandleToLocal(psh, &lcl, &rc);
    }
};

}  // namespace

VOID vSurfHandleToLocal(const SURFHANDLE* psh, DD_SURFACE_LOCAL* plcl, RECTL* prc) {
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    pgbl->lPitch = psh->lPitch;
    pgbl->wWidth = psh->ulWidth, pgbl->wHeight = psh->ulHeight;
    pgbl->ddpfSurface = psh->ddpf;
    // The blits read a system-memory compressed level at its own size, not its record's texel count,
    // which would read twice its blocks.
    if (const ULONG div = ulSystemBlockDivisor(psh->ulCaps, psh->ddpf))
        pgbl->wWidth = psh->ulWidth * div, pgbl->wHeight = psh->ulHeight / 4;
    pgbl->fpVidMem = psh->fpVidMem;
    pgbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(psh->psp);
    plcl->ddckCKSrcBlt.dwColorSpaceLowValue = psh->ulKeyLow;
    plcl->ddckCKSrcBlt.dwColorSpaceHighValue = psh->ulKeyHigh;
    plcl->dwFlags = psh->ulLocalFlags;
    plcl->ddsCaps.dwCaps = psh->ulCaps;
    *prc = {0, 0, static_cast<LONG>(pgbl->wWidth), static_cast<LONG>(pgbl->wHeight)};
}

HRESULT hrTexBlt(D3DCONTEXT* pctx, const D3DHAL_DP2TEXBLT* ptb) {
    if (!ptb->dwDDDestSurface || !ptb->dwDDSrcSurface) return E_INVALIDARG;
    const SURFHANDLE* pd = pSurfHandleLookup(ptb->dwDDDestSurface, pctx);
    const SURFHANDLE* ps = pSurfHandleLookup(ptb->dwDDSrcSurface, pctx);
    if (!pd || !ps) return S_OK;
    // The whole source goes onto the whole destination, whatever rectangle the command names.
    if (!(ps->ulCaps & DDSCAPS_MIPMAP)) {
        StandAlone s(ps), d(pd);
        vTextureBlt(&s.lcl, &d.lcl, &s.rc, &d.rc, pctx->ppdev);
        return S_OK;
    }
    // Levels pair up by the number of levels from each down.
    while (ps && pd && pd->cLevelMipMaps < ps->cLevelMipMaps) ps = ps->pNextLevel;
    while (ps && pd && ps->cLevelMipMaps < pd->cLevelMipMaps) pd = pd->pNextLevel;
    if (!ps || !pd) return S_OK;
    for (ULONG n = ps->cLevelMipMaps; ps && pd && n; --n, ps = ps->pNextLevel, pd = pd->pNextLevel) {
        StandAlone s(ps), d(pd);
        std::optional<StandAlone> sn, dn;
        DD_ATTACHLIST as{}, ad{};
        if (ps->pNextLevel) as.lpAttached = &sn.emplace(ps->pNextLevel).lcl, s.lcl.lpAttachList = &as;
        if (pd->pNextLevel) ad.lpAttached = &dn.emplace(pd->pNextLevel).lcl, d.lcl.lpAttachList = &ad;
        vTextureBlt(&s.lcl, &d.lcl, &s.rc, &d.rc, pctx->ppdev);
    }
    return S_OK;
}

HRESULT hrSetRenderTarget(D3DCONTEXT* pctx, ULONG hTarget, ULONG hZ) {
    SURFHANDLE* pt = hTarget ? pSurfHandleLookup(hTarget, pctx) : nullptr;
    if (!pt || (pt->ulLocalFlags & kLocalRefused)) return E_INVALIDARG;
    pctx->dwDirty |= DIRTY_TARGET;
    pctx->ppdev->flRenderTargetLost &= ~1u;
    if (!pctx->pTarget) pctx->pTarget = pt;
    SURFHANDLE* pz = nullptr;
    if (hZ) {
        pz = pSurfHandleLookup(hZ, pctx);
        if (!pz || (pz->ulLocalFlags & kLocalRefused)) return E_INVALIDARG;
    }
    pctx->dwDirty |= DIRTY_ZADDR;
    pctx->pTarget = pt, pctx->pZBuffer = pz;
    pctx->dwTargetHandle = hTarget, pctx->dwZHandle = hZ;
    return S_OK;
}

HRESULT hrClear(D3DCONTEXT* pctx, ULONG fl, ULONG color, FLOAT depth, ULONG stencil, const D3DRECT* prc, ULONG c) {
    PDEV* ppdev = pctx->ppdev;
    ULONG& zc = reg3d(pctx, R_ZCTRL);
    ULONG depthBits;
    std::memcpy(&depthBits, &depth, 4);
    const ULONG fn = zc & 7;
    if ((pctx->flZClearSkip & 1) && fl == D3DCLEAR_ZBUFFER && (fn == 1 || fn == 3) && depthBits == kFloatOne) {
        // The sense of the Z test flips instead of a clear to the far plane.
        if (!vFifoReserve(ppdev, 3)) return S_OK;
        zc = (zc | 0x1000000) ^ 0x2000000;
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_LOAD(R_ZCTRL, 1));
        vFifoWriteDword(ppdev->pulFifo, 0, zc);
        return S_OK;
    }
    if (fl & D3DCLEAR_TARGET) {
        SURFHANDLE* pt = pSurfHandleLookup(pctx->dwTargetHandle, pctx);
        if (!pt) return DDERR_SURFACELOST;
        if (!bFillable(pt)) return DDERR_INVALIDPIXELFORMAT;
        const ClearTarget t = clearTarget(pctx, pt);
        ULONG value = color, mask = 0xFFFFFFFF;
        if (pt->ddpf.dwRGBBitCount == 16) {
            value = ((color & 0xFF) >> 3) + ((color & 0xFC00) >> 5) + ((color & 0xF80000) >> 8);
        } else {
            mask = pt->ddpf.dwRBitMask | pt->ddpf.dwGBitMask | pt->ddpf.dwBBitMask | pt->ddpf.dwRGBAlphaBitMask;
        }
        RECTL rc;
        for (ULONG i = 0; i < c; ++i)
            if (bClipped(pt, prc[i], &rc)) vClearRect(pctx, &rc, value, t, mask);
    }
    if ((fl & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && pctx->dwZHandle) {
        SURFHANDLE* pz = pSurfHandleLookup(pctx->dwZHandle, pctx);
        if (!pz) return DDERR_SURFACELOST;
        if (!bFillable(pz)) return DDERR_INVALIDPIXELFORMAT;
        const ClearTarget t = clearTarget(pctx, pz);
        const DDPIXELFORMAT& pf = pz->ddpf;
        ULONG value, mask = 0xFFFFFFFF;
        const double z = depth;
        if (pf.dwZBufferBitDepth == 16) {
            value = static_cast<ULONG>(std::min(static_cast<double>(pf.dwZBitMask) * z, 65535.0));
        } else {
            const ULONG sMask = (fl & D3DCLEAR_STENCIL) ? pf.dwStencilBitMask : 0;
            mask = ((fl & D3DCLEAR_ZBUFFER) ? pf.dwZBitMask : 0) | sMask;
            const ULONG sMax = pf.dwStencilBitDepth >= 32 ? 0xFFFFFFFF : (1u << pf.dwStencilBitDepth) - 1;
            const ULONG s = std::min(stencil, sMax);
            value = depthBits == kDepthTenth ? 0x199980 : static_cast<ULONG>(std::max(0.0, pf.dwZBitMask * z));
            value = std::min<ULONG>(value, 0xFFFFFF);
            if (!(sMask & 0xFFFFFF)) value |= (s << 24) & sMask;
        }
        RECTL rc;
        for (ULONG i = 0; i < c; ++i)
            if (bClipped(pz, prc[i], &rc)) vClearRect(pctx, &rc, value, t, mask);
    }
    if (fl & D3DCLEAR_STENCIL) pctx->dwStateFlags |= SF_STENCIL_PROGRAMMED;
    return S_OK;
}
