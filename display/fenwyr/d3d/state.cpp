// The state update: the dirty words turned into the images of the engine's 3D registers, in a fixed
// order, and the changed register groups sent through the FIFO in one or two blocks.
#include <cmath>

#include "fenwyr/d3d/d3d.h"

namespace {

constexpr ULONG kFamily7F02 = 0x7F02;

bool bTargetHasAlpha(const SURFHANDLE* pt) { return pt->ddpf.dwRGBBitCount == 32 && pt->ddpf.dwRGBAlphaBitMask != 0; }

// The W range carries depth: W buffering, or table fog with a usable shift.
bool bWRangeInUse(const D3DCONTEXT* pctx) {
    if (pctx->dwStateFlags & SF_WBUFFER) return true;
    return (pctx->dwStateFlags & SF_FOG) && pctx->dwFogTableMode != D3DFOG_NONE && pctx->dwWShift >= 1 &&
           pctx->dwWShift <= 15 && !(pctx->ppdev->flAppCompat1 & AC1_NO_W);
}

VOID vDestination(D3DCONTEXT* pctx, ULONG& M) {
    SURFHANDLE* pt = pctx->pTarget;
    pctx->dwDirty &= ~DIRTY_TARGET;
    pctx->dwDirty |= DIRTY_BLEND;
    M |= RD_CLIP0 | RD_CLIP1 | RD_DEST;
    pctx->dwTargetId = pt->fpVidMem;
    const bool b32 = pt->ddpf.dwRGBBitCount == 32;
    const SURFPRIV* psp = pt->psp;
    if (!(psp && (psp->flPriv & SP_NONLOCAL) && !(psp->flPriv & 0x2000000))) {
        const ULONG pitch = b32 ? (pt->ulWidth + 31) / 32 : (pt->ulWidth + 63) / 64;
        reg3d(pctx, R_DEST) = (((ulHandleOffset(pt) / 2048) & 0x3FFF) << 8) | (pitch & 0x7F) | (b32 ? 0x80000000 : 0);
    }
    ULONG left = (pctx->ppdev->flAppCompat1 & AC1_CLIP_LEFT) ? 1 : 0, top = (pctx->ppdev->flAppCompat1 & AC1_CLIP_TOP) ? 1 : 0;
    ULONG right = pt->ulWidth - 1, bottom = pt->ulHeight - 1;
    if (!(pctx->dwViewportX == 0 && pctx->dwViewportY == 0 && pctx->dwViewportWidth == pt->ulWidth &&
          pctx->dwViewportHeight == pt->ulHeight)) {
        left = pctx->dwViewportX, top = pctx->dwViewportY;
        right = pctx->dwViewportX + pctx->dwViewportWidth - 1, bottom = pctx->dwViewportY + pctx->dwViewportHeight - 1;
    }
    ULONG& c0 = reg3d(pctx, R_CLIP0);
    ULONG& c1 = reg3d(pctx, R_CLIP1);
    c0 = (c0 & ~0xFFF7FFu) | (left & 0x7FF) | ((top & 0xFFF) << 12);
    c1 = (c1 & ~0xFFF7FFu) | (right & 0x7FF) | ((bottom & 0xFFF) << 12);
}

VOID vBlend(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_BLEND;
    M |= RD_PIXEL;
    ULONG& px = reg3d(pctx, R_PIXEL);
    ULONG src, dst, ext = 0;
    const ULONG s = pctx->dwSrcBlend, d = pctx->dwDestBlend;
    const ULONG dev = pctx->ppdev->ulDeviceId;
    if (!(pctx->dwStateFlags & SF_BLEND)) {
        src = 1, dst = 0;
    } else if (s == D3DBLEND_BOTHSRCALPHA || d == D3DBLEND_BOTHSRCALPHA) {
        src = 4, dst = 5;
    } else if (s == D3DBLEND_BOTHINVSRCALPHA || d == D3DBLEND_BOTHINVSRCALPHA) {
        src = 5, dst = 4;
    } else {
        dst = d - 1;
        if (pctx->ppdev->ulFamilyId == kFamily7F02) {
            src = (s == 9 || s == 10) ? s - 7 : (s == 3 || s == 4) ? s - 2 : s - 1;
            ext = px & 0x300;
        } else {
            if (d == 9 || d == 10 || (d == 11 && dev == DEVICE_7F09)) ext |= 0x100;
            switch (s) {
            case 9: src = 2; break;
            case 10: src = 3; break;
            case 3: src = 0, ext |= 0x200; break;
            case 4: src = 1, ext |= 0x200; break;
            default: src = s - 1; if (s == 11 && dev == DEVICE_7F09) ext |= 0x200; break;
            }
        }
        if (!bTargetHasAlpha(pctx->pTarget)) {
            if (s == D3DBLEND_DESTALPHA) src = 1;
            else if (s == D3DBLEND_INVDESTALPHA) src = 0;
            else if (s == D3DBLEND_SRCALPHASAT) src = 0, ext &= ~0x200u;
            if (d == D3DBLEND_DESTALPHA) dst = 1;
            else if (d == D3DBLEND_INVDESTALPHA) dst = 0;
            else if (d == D3DBLEND_SRCALPHASAT) dst = 0, ext &= ~0x100u;
        }
    }
    px = (px & ~0x377u) | (dst & 7) | ((src & 7) << 4) | ext | 0x40000000;
}

VOID vAlphaTest(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~(DIRTY_ALPHATEST | DIRTY_ALPHAREF | DIRTY_COLORKEY);
    M |= RD_CLIP0 | RD_CLIP1 | RD_TEXCTRL0 | (RD_TEXCTRL0 << 1) | RD_KEYS | RD_PIXEL;
    // No unit is keyed while no texture is bound: the application's test stands.
    reg3d(pctx, R_TEXCTRL0) &= ~0x100000u;
    reg3d(pctx, R_TEXCTRL0 + 1) &= ~0x100000u;
    ULONG& c0 = reg3d(pctx, R_CLIP0);
    ULONG& c1 = reg3d(pctx, R_CLIP1);
    c0 = (c0 & 0x00FFFFFF) | ((pctx->dwAlphaRef & 0xFF) << 24);
    c1 = (c1 & ~0xF0000000u) | ((pctx->dwStateFlags & SF_ALPHATEST) ? 0x80000000 : 0) | (((pctx->dwAlphaFunc - 1) & 7) << 28);
}

VOID vFogControl(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_FOGCTRL;
    M |= RD_FOGCTRL;
    ULONG& f = reg3d(pctx, R_FOGCTRL);
    f &= ~0x30FFFFFFu;
    if (pctx->dwStateFlags & SF_FOG) f |= 0x10000000 | (pctx->dwFogTableMode == D3DFOG_NONE ? 0x20000000 : 0);
    f |= pctx->dwFogColor & 0xFFFFFF;
}

VOID vZAddress(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_ZADDR;
    pctx->dwDirty |= DIRTY_ZCTRL;
    M |= RD_ZADDR;
    if (SURFHANDLE* pz = pctx->pZBuffer) {
        const bool b16 = pz->ddpf.dwZBufferBitDepth == 16;
        const ULONG pitch = b16 ? (pz->ulWidth + 63) / 64 : (pz->ulWidth + 31) / 32;
        reg3d(pctx, R_ZADDR) = ((ulHandleOffset(pz) / 2048) & 0x3FFF) | ((pitch & 0x3F) << 25) | (b16 ? 0 : 0x80000000);
        if (b16) pctx->dwStateFlags &= ~SF_STENCIL_PROGRAMMED;
    }
}

VOID vZControl(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_ZCTRL;
    ULONG& z = reg3d(pctx, R_ZCTRL);
    ULONG& px = reg3d(pctx, R_PIXEL);
    if (!pctx->pZBuffer) {
        z &= ~0x1000020u;
        px &= ~0x8000000u;
    } else {
        const ULONG fn = z & 7;
        if ((pctx->flZClearSkip & 1) && (fn == 1 || fn == 3)) z |= 0x1000000;
        else z &= ~0x1000000u;
        if (pctx->dwStateFlags & (SF_ZBUFFER | SF_WBUFFER)) z |= 0x20;
        else z &= ~0x20u;
        if (pctx->dwStateFlags & SF_ZWRITE) px |= 0x8000000;
        else px &= ~0x8000000u;
    }
    px |= 0x80000000;
    pctx->dwDirty |= DIRTY_FOGTABLE;
    z &= ~(0x7F80u | 0xC0000000u);
    if (bWRangeInUse(pctx)) z |= ((pctx->dwWShift & 0xFF) << 7) | ((pctx->dwStateFlags & SF_WRANGE) ? 0 : 0x40000000);
    else z |= 0x80000000;
    M |= RD_ZCTRL | RD_PIXEL;
}

VOID vStencil(D3DCONTEXT* pctx, ULONG& M) {
    pctx->dwDirty &= ~DIRTY_STENCIL;
    M |= RD_STENCIL | RD_ZCTRL;
    ULONG& z = reg3d(pctx, R_ZCTRL);
    z = (z & ~0xFF0000u) | ((pctx->dwStencilRef & 0xFF) << 16);
    ULONG& s = reg3d(pctx, R_STENCIL);
    const ULONG image = ((pctx->dwStencilFunc - 1) & 7) | ((pctx->dwStencilMask & 0xFF) << 4) |
                        ((pctx->dwStencilWriteMask & 0xFF) << 12) | (((pctx->dwStencilFail - 1) & 7) << 20) |
                        (((pctx->dwStencilZFail - 1) & 7) << 23) | (((pctx->dwStencilPass - 1) & 7) << 26);
    if (pctx->dwStateFlags & SF_STENCIL) {
        s = image | 0x8;
        pctx->dwStateFlags |= SF_STENCIL_PROGRAMMED;
    } else if (pctx->dwStateFlags & SF_STENCIL_PROGRAMMED) {
        s = 0xFFFFF;
    } else {
        s = image;
    }
}

VOID vSend(D3DCONTEXT* pctx) {
    PDEV* ppdev = pctx->ppdev;
    auto words = [&](ULONG reg, ULONG n) {
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_LOAD(reg, n));
        for (ULONG r = reg; r < reg + n; ++r) vFifoWriteDword(ppdev->pulFifo, 0, reg3d(pctx, r));
    };
    if (pctx->dwRegDirty == RD_SHORT_BLOCK) {
        if (!vFifoReserve(ppdev, 12)) return;
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
        words(R_PIXEL, 10);
    } else {
        if (!vFifoReserve(ppdev, 24)) return;
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
        vFifoWriteDword(ppdev->pulFifo, 0, CMD_WAIT_3D);
        words(R_PIXEL, 10);
        words(R_FOGCTRL, 7);
        if (pctx->dwRegDirty & RD_TEXFACTOR) words(R_TEXFACTOR, 1);
    }
    pctx->dwRegDirty = 0;
}

}  // namespace

ULONG ulHandleOffset(const SURFHANDLE* psh) { return psh->psp ? psh->ulNodeOffset : 0; }

VOID vD3DRebuildState(D3DCONTEXT* pctx) {
    ULONG M = 0;
    // Bindings that cannot be used are dropped on every call.
    for (ULONG s = 0; s < 2; ++s) {
        ULONG& h = pctx->dwTss[s][D3DTSS_TEXTUREMAP];
        if (h) {
            SURFHANDLE* pt = pSurfHandleLookup(h, pctx);
            if (!pt || !pt->fpVidMem) h = 0;
        }
    }
    for (ULONG s = 0; s < 2; ++s) {
        if (!(pctx->dwTexDirty[s] & TD_HANDLE) || bStageTextured(pctx, s)) continue;
        pctx->dwTexDirty[s] &= ~TD_HANDLE;
        pctx->dwDirty |= DIRTY_COLORKEY;
        ULONG& desc = reg3d(pctx, R_TEXDESC);
        if (s == 0) {
            desc &= ~0x2000000u;
            // Unit 0 selects the diffuse colour and alpha.
            ULONG& b = reg3d(pctx, R_TEXBLEND0);
            b = (b & ~(0x1FFFu | 0x1FF0000u)) | 1 | (1 << 2) | (2 << 9) | (1 << 16) | (1 << 18) | (2 << 22);
            M |= RD_TEXBLEND0;
        } else {
            desc &= ~0x4000000u;
        }
        M |= RD_TEXDESC;
        if (!bStageTextured(pctx, 0) && !bStageTextured(pctx, 1)) desc &= ~0x80000000u;
    }
    const ULONG D0 = pctx->dwDirty;
    if (pctx->dwDirty) {
        pctx->pTarget = pSurfHandleLookup(pctx->dwTargetHandle, pctx);
        if ((pctx->dwDirty & DIRTY_TARGET) && pctx->pTarget) vDestination(pctx, M);
        if ((pctx->dwDirty & DIRTY_BLEND) && pctx->pTarget) vBlend(pctx, M);
        if (pctx->dwDirty & (DIRTY_ALPHATEST | DIRTY_ALPHAREF | DIRTY_COLORKEY)) vAlphaTest(pctx, M);
        if (pctx->dwDirty & DIRTY_FOGCTRL) vFogControl(pctx, M);
        pctx->pZBuffer = pSurfHandleLookup(pctx->dwZHandle, pctx);
        if (pctx->dwDirty & DIRTY_ZADDR) vZAddress(pctx, M);
        if (pctx->dwDirty & DIRTY_ZFUNC) {
            pctx->dwDirty &= ~DIRTY_ZFUNC;
            M |= RD_ZCTRL;
            reg3d(pctx, R_ZCTRL) = (reg3d(pctx, R_ZCTRL) & ~7u) | ((pctx->dwZFunc - 1) & 7);
        }
        if (pctx->dwDirty & DIRTY_ZCTRL) vZControl(pctx, M);
        if (pctx->dwDirty & DIRTY_FOGTABLE) {
            pctx->dwDirty &= ~DIRTY_FOGTABLE;
            vFogTable(pctx, bWRangeInUse(pctx));
        }
        ULONG& c1 = reg3d(pctx, R_CLIP1);
        ULONG& px = reg3d(pctx, R_PIXEL);
        if (pctx->dwDirty & DIRTY_CULL) M |= RD_CLIP1, c1 = (c1 & ~0xC000000u) | 0x4000000;
        if (pctx->dwDirty & DIRTY_DITHER) {
            M |= RD_CLIP1;
            c1 = (pctx->dwStateFlags & SF_DITHER) ? c1 | 0x1000000 : c1 & ~0x1000000u;
        }
        if (pctx->dwDirty & DIRTY_SHADE) {
            M |= RD_PIXEL;
            px = (pctx->dwShadeMode & 1) ? px | 0x10000000 : px & ~0x10000000u;
        }
        if (pctx->dwDirty & DIRTY_SPECULAR) {
            M |= RD_PIXEL;
            const bool bOn = (pctx->dwStateFlags & SF_SPECULAR) && !(pctx->ppdev->flAppCompat1 & AC1_NO_SPECULAR);
            px = bOn ? px | 0x20000000 : px & ~0x20000000u;
        }
        if (pctx->dwDirty & DIRTY_TEXDESC) M |= RD_TEXDESC;
        if (pctx->dwDirty & DIRTY_ANTIALIAS) M |= RD_DEST;
        if (pctx->dwDirty & DIRTY_STENCIL) vStencil(pctx, M);
        if (pctx->dwDirty & DIRTY_TEXFACTOR) {
            M |= RD_TEXFACTOR;
            reg3d(pctx, R_TEXFACTOR) = pctx->dwTextureFactor;
        }
        pctx->dwDirty &= ~(DIRTY_CULL | DIRTY_DITHER | DIRTY_SHADE | DIRTY_SPECULAR | DIRTY_TEXDESC | DIRTY_ANTIALIAS |
                           DIRTY_TEXFACTOR);
        if (!pctx->pTarget) pctx->dwDirty &= ~(DIRTY_TARGET | DIRTY_BLEND);
    }
    ULONG& px = reg3d(pctx, R_PIXEL);
    if (D0 & (DIRTY_ALPHATEST | DIRTY_BLEND | DIRTY_COLORKEY)) {
        const ULONG was = px;
        px = (pctx->dwStateFlags & (SF_ALPHATEST | SF_COLORKEY)) ? px | 0x2000000 : px & ~0x2000000u;
        if (px != was) M |= RD_PIXEL;
    }
    if (M & (RD_ZCTRL | RD_PIXEL | RD_TEXCTRL0)) {
        ULONG& c1 = reg3d(pctx, R_CLIP1);
        const bool bDepth = (reg3d(pctx, R_ZCTRL) & 0x20) != 0;
        const ULONG* t0 = pctx->dwTss[0];
        bool bHint = (!bDepth && !bStageTextured(pctx, 0) && !bStageTextured(pctx, 1)) ||
                     (bDepth && t0[D3DTSS_MAGFILTER] < 2 && t0[D3DTSS_MINFILTER] < 2 &&
                      !(t0[D3DTSS_MINFILTER] == 1 && t0[D3DTSS_MIPFILTER] == 3) && !(reg3d(pctx, R_ZCTRL) & 0x80000000) &&
                      (reg3d(pctx, R_ZCTRL) & 7) == 6);
        if (pctx->ppdev->flAppCompat1 & AC1_NO_FILTER_HINT) bHint = false;
        c1 = bHint ? c1 | 0x800 : c1 & ~0x800u;
        M |= RD_CLIP1;
    }
    pctx->dwTexDirty[0] = pctx->dwTexDirty[1] = 0;
    pctx->dwRegDirty |= M;
    if (pctx->dwRegDirty) vSend(pctx);
}
