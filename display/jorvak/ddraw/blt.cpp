// DirectDraw Blt on the 2D engine: colour fills, and copies between surfaces in video memory, with or
// without a source colour key. What the engine cannot do as asked goes back to the runtime.
#include "jorvak/core/entries.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/fifo/fifo.h"
#include "jorvak/texture/tiling.h"

namespace {

constexpr ULONG kFill = 0x4BCC8C00;
constexpr ULONG kCopy = 0x4BCC0D40, kCopyBackwards = 0x48CC0D40;
constexpr ULONG kKeyedCopy = 0x4BCC8F40, kKeyedCopyBackwards = 0x48CC8F40;
constexpr ULONG kRopSrcCopy = 0xCC;

struct ENGINESURF {
    ULONG ulAddress;
    ULONG ulFormat;
};

ULONG ulBits(const DD_SURFACE_GLOBAL* pGbl) { return pGbl->ddpfSurface.dwRGBBitCount; }

// The engine's address and format words of a surface in video memory.
ENGINESURF esOf(PDEV* ppdev, const DD_SURFACE_LOCAL* pLcl) {
    const DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    SURFPRIV* p = pPriv(pLcl);
    ULONG bits = ulBits(pGbl);
    BOOL bPrimary = bScreenMemory(ppdev, pLcl);
    BOOL bTiled = bIsTiled(ppdev, pLcl);
    ULONG ulPitch = bTiled && p ? p->lTiledPitch : static_cast<ULONG>(pGbl->lPitch);
    ULONG px = (ulPitch >> (bits / 16)) & 0xFFF8;
    ENGINESURF es;
    es.ulAddress = (!bPrimary && bTiled && p && p->poh) ? p->poh->ulAlignedOffset : static_cast<ULONG>(pGbl->fpVidMem);
    // A FourCC surface may give no depth, or one the engine does not draw: no format word for it.
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) es.ulFormat = 0;
    else if (!bTiled) es.ulFormat = ((0x1000 + bits) << 16) | px;
    else es.ulFormat = bits == 16 ? 0x12100000 + px : bits == 32 ? 0x13200000 + px : 0;
    return es;
}

ULONG ulPoint(LONG x, LONG y) { return static_cast<ULONG>(x & 0xFFFF) | static_cast<ULONG>(y) << 16; }

BOOL bInVideoMemory(const DD_SURFACE_LOCAL* pLcl) {
    return pPriv(pLcl) && !(pLcl->ddsCaps.dwCaps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_NONLOCALVIDMEM));
}

VOID vEngineFill(PDEV* ppdev, const ENGINESURF& dst, const RECTL& r, ULONG ulColor) {
    vFifoReserve(ppdev, 6);
    vFifoWrite(ppdev, kFill);
    vFifoWrite(ppdev, dst.ulAddress);
    vFifoWrite(ppdev, dst.ulFormat);
    vFifoWrite(ppdev, ulColor);
    vFifoWrite(ppdev, ulPoint(r.left, r.top));
    vFifoWrite(ppdev, ulPoint(r.right - r.left, r.bottom - r.top));
}

// A copy inside one surface whose source lies above, or level and to the left, runs from the
// bottom-right corner so that it reads every source pixel before writing over it.
VOID vEngineCopy(PDEV* ppdev, const ENGINESURF& src, const RECTL& rs, const ENGINESURF& dst, const RECTL& rd,
                 const ULONG* pulKey) {
    BOOL bSame = src.ulAddress == dst.ulAddress && src.ulFormat == dst.ulFormat;
    BOOL bOverlap = bSame && rs.left < rd.right && rd.left < rs.right && rs.top < rd.bottom && rd.top < rs.bottom;
    BOOL bBackwards = bOverlap && (rs.top < rd.top || (rs.top == rd.top && rs.left < rd.left));
    LONG cx = rd.right - rd.left, cy = rd.bottom - rd.top;
    LONG dx = bBackwards ? cx - 1 : 0, dy = bBackwards ? cy - 1 : 0;
    vFifoReserve(ppdev, pulKey ? 9 : 8);
    vFifoWrite(ppdev, pulKey ? (bBackwards ? kKeyedCopyBackwards : kKeyedCopy) : (bBackwards ? kCopyBackwards : kCopy));
    vFifoWrite(ppdev, src.ulAddress);
    vFifoWrite(ppdev, src.ulFormat);
    vFifoWrite(ppdev, dst.ulAddress);
    vFifoWrite(ppdev, dst.ulFormat);
    if (pulKey) vFifoWrite(ppdev, *pulKey);
    vFifoWrite(ppdev, ulPoint(rs.left + dx, rs.top + dy));
    vFifoWrite(ppdev, ulPoint(rd.left + dx, rd.top + dy));
    vFifoWrite(ppdev, ulPoint(cx, cy));
}

// Fills and plain copies of one size; keyed copies are refused, stretches and other operations are
// the runtime's.
DWORD dwBltIntoTexture(PDEV* ppdev, PDD_BLTDATA pd) {
    DWORD fl = pd->dwFlags;
    const DD_SURFACE_LOCAL* pSrc = nullptr;
    if (!(fl & DDBLT_COLORFILL)) {
        if (fl & (DDBLT_KEYDESTOVERRIDE | DDBLT_KEYSRCOVERRIDE)) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
        pSrc = pd->lpDDSrcSurface;
        if (!pSrc || (fl & (DDBLT_DEPTHFILL | DDBLT_DDFX)) || ((fl & DDBLT_ROP) && (pd->bltFX.dwROP >> 16) != kRopSrcCopy))
            return DDHAL_DRIVER_NOTHANDLED;
        if (!bRectInside(pd->rSrc, pSrc->lpGbl)) {
            pd->ddRVal = DDERR_INVALIDRECT;
            return DDHAL_DRIVER_HANDLED;
        }
        if (pd->rSrc.right - pd->rSrc.left != pd->rDest.right - pd->rDest.left ||
            pd->rSrc.bottom - pd->rSrc.top != pd->rDest.bottom - pd->rDest.top)
            return DDHAL_DRIVER_NOTHANDLED;
    }
    HRESULT hr = hrBltTexture(ppdev, pd->lpDDDestSurface, pd->rDest, pSrc, pd->rSrc,
                              (fl & DDBLT_COLORFILL) ? &pd->bltFX.dwFillColor : nullptr);
    if (hr == E_NOTIMPL) return DDHAL_DRIVER_NOTHANDLED;
    pd->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}

}  // namespace

DWORD APIENTRY Blt(PDD_BLTDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_LOCAL* pDst = pd->lpDDDestSurface;
    DD_SURFACE_LOCAL* pSrc = pd->lpDDSrcSurface;
    DWORD fl = pd->dwFlags;
    if (!pDst) return DDHAL_DRIVER_NOTHANDLED;
    HRESULT hr = hrFlipStatus(ppdev, pDst);
    if (hr == DD_OK && (fl & DDBLT_ASYNC) && cFifoFree(ppdev) < FIFO_FREE_FOR_BLT) hr = DDERR_WASSTILLDRAWING;
    if (hr != DD_OK) {
        pd->ddRVal = hr;
        return DDHAL_DRIVER_HANDLED;
    }
    if (fl & (DDBLT_PRESENTATION | DDBLT_LAST_PRESENTATION)) {
        if (ppdev->cPendingBlts >= 3) vWaitForIdle(ppdev);
        if (fl & DDBLT_LAST_PRESENTATION) ++ppdev->cPendingBlts;
    }
    BOOL bTexture = bTiledTexture(pPriv(pDst), pDst->ddsCaps.dwCaps);  // in video memory or AGP pages
    if (!bInVideoMemory(pDst) && !bTexture) return DDHAL_DRIVER_NOTHANDLED;
    if (!bRectInside(pd->rDest, pDst->lpGbl)) {
        pd->ddRVal = DDERR_INVALIDRECT;
        return DDHAL_DRIVER_HANDLED;
    }
    // The blitter knows linear and aperture layouts only: textures are written by the processor, and
    // read back through Lock.
    if (bTexture) return dwBltIntoTexture(ppdev, pd);
    if (pSrc && bTiledTexture(pPriv(pSrc), pSrc->ddsCaps.dwCaps)) {
        pd->ddRVal = DDERR_UNSUPPORTED;
        return DDHAL_DRIVER_HANDLED;
    }
    ENGINESURF dst = esOf(ppdev, pDst);
    if (fl & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        if (!dst.ulFormat) return DDHAL_DRIVER_NOTHANDLED;
        vEngineFill(ppdev, dst, pd->rDest, pd->bltFX.dwFillColor);
        pd->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    // The engine copies with a source key only: destination keys, other raster operations, effects
    // and stretches are the runtime's.
    if (!pSrc || !bInVideoMemory(pSrc) || (fl & (DDBLT_KEYDESTOVERRIDE | DDBLT_DDFX)) ||
        ((fl & DDBLT_ROP) && (pd->bltFX.dwROP >> 16) != kRopSrcCopy))
        return DDHAL_DRIVER_NOTHANDLED;
    if (!bRectInside(pd->rSrc, pSrc->lpGbl)) {
        pd->ddRVal = DDERR_INVALIDRECT;
        return DDHAL_DRIVER_HANDLED;
    }
    const DD_SURFACE_GLOBAL *pgs = pSrc->lpGbl, *pgd = pDst->lpGbl;
    BOOL bStretch = pd->rSrc.right - pd->rSrc.left != pd->rDest.right - pd->rDest.left ||
                    pd->rSrc.bottom - pd->rSrc.top != pd->rDest.bottom - pd->rDest.top;
    BOOL bSameKind = ulBits(pgs) == ulBits(pgd) && ((pgs->ddpfSurface.dwFlags ^ pgd->ddpfSurface.dwFlags) & DDPF_RGB) == 0;
    ENGINESURF src = esOf(ppdev, pSrc);
    if (bStretch || !bSameKind || ulBits(pgd) == 24 || !src.ulFormat || !dst.ulFormat) return DDHAL_DRIVER_NOTHANDLED;
    const DDCOLORKEY& key = pd->bltFX.ddckSrcColorkey;
    if ((fl & DDBLT_KEYSRCOVERRIDE) && key.dwColorSpaceLowValue != key.dwColorSpaceHighValue)
        return DDHAL_DRIVER_NOTHANDLED;  // the engine keys one value, not a range
    ULONG ulKey = key.dwColorSpaceLowValue;
    vEngineCopy(ppdev, src, pd->rSrc, dst, pd->rDest, (fl & DDBLT_KEYSRCOVERRIDE) ? &ulKey : nullptr);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
