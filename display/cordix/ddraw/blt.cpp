// DdBlt, DdGetBltStatus, DdSetColorKey and the surface descriptor: a blit is checked, its rectangles
// kept inside their surfaces, and handed to the chip's copy or fill worker.
#include <algorithm>
#include <cstring>

#include "cordix/d3d/d3d.h"
#include "cordix/ddraw/blt.h"
#include "cordix/ring/pm4.h"

namespace {

// A surface's rectangle, cut to the block the driver draws it in.
RECTL rclBounds(const DD_SURFACE_LOCAL* lcl, const CH* pch) {
    LONG cx = static_cast<LONG>(lcl->lpGbl->wWidth), cy = static_cast<LONG>(lcl->lpGbl->wHeight);
    if (pch) cx = std::min(cx, static_cast<LONG>(pch->cx)), cy = std::min(cy, static_cast<LONG>(pch->cy));
    return RECTL{0, 0, cx, cy};
}

BOOL bInside(const RECTL& r, const RECTL& b) {
    return r.left >= b.left && r.top >= b.top && r.right <= b.right && r.bottom <= b.bottom;
}

BOOL bEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Every rectangle is cut to its surface before an address is formed from it. A copy of equal size is
// cut on both sides alike; a stretch that reaches outside a surface is refused, since cutting it would
// change its scale. FALSE: nothing is left to draw (ddRVal says whether that is an error).
BOOL bClipBlt(DD_BLTDATA* lpBlt, BOOL bCopy, const CH* pchDst, const CH* pchSrc) {
    RECTL& d = lpBlt->rDest;
    const RECTL bd = rclBounds(lpBlt->lpDDDestSurface, pchDst);
    if (!bCopy) {
        d = {std::max(d.left, bd.left), std::max(d.top, bd.top), std::min(d.right, bd.right), std::min(d.bottom, bd.bottom)};
        return !bEmpty(d);
    }
    RECTL& s = lpBlt->rSrc;
    const RECTL bs = rclBounds(lpBlt->lpDDSrcSurface, pchSrc);
    if (bEmpty(d) || bEmpty(s)) return FALSE;
    if (d.right - d.left != s.right - s.left || d.bottom - d.top != s.bottom - s.top) {
        if (bInside(d, bd) && bInside(s, bs)) return TRUE;
        lpBlt->ddRVal = DDERR_INVALIDRECT;
        return FALSE;
    }
    const LONG dx = s.left - d.left, dy = s.top - d.top;
    d.left = std::max({d.left, bd.left, bs.left - dx});
    d.top = std::max({d.top, bd.top, bs.top - dy});
    d.right = std::min({d.right, bd.right, bs.right - dx});
    d.bottom = std::min({d.bottom, bd.bottom, bs.bottom - dy});
    s = {d.left + dx, d.top + dy, d.right + dx, d.bottom + dy};
    return !bEmpty(d);
}

DWORD dwExit(DD_BLTDATA* lpBlt, HRESULT hr, DWORD dw) {
    lpBlt->ddRVal = hr;
    vDebugPrint(DL_ENTRY, "DdBlt -  EXIT");
    return dw;
}

}  // namespace

DWORD APIENTRY DdBlt(DD_BLTDATA* lpBlt) {
    auto* ppdev = static_cast<PDEV*>(lpBlt->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdBlt - ENTRY");
    vDdCheckEnabled(ppdev, "DdBlt - DDHAL is not enabled!");
    DDPDEV* pdd = ppdev->pDirectDraw;
    lpBlt->ddRVal = DD_OK;
    pdd->bFilled = FALSE;
    if (!(ppdev->flStatus & STAT_RING_FLIPS) && (ppdev->flStatus & STAT_FLIP_PENDING)) {
        if (!bDdFlipDone(ppdev)) {
            vDebugPrint(DL_DECISION, "DdBlt: Outstanding Flip");
            return dwExit(lpBlt, DDERR_WASSTILLDRAWING, DDHAL_DRIVER_HANDLED);
        }
        ppdev->flStatus &= ~STAT_FLIP_PENDING;
    }
    if (!lpBlt->lpDDDestSurface) {
        CDX_ASSERT(FALSE, "Destination NULL");
        return dwExit(lpBlt, DDERR_INVALIDPARAMS, DDHAL_DRIVER_HANDLED);
    }
    // What a Direct3D context still holds for either surface goes to the chip first; the destination
    // takes its filtered picture, a source drawn at the larger size is read where it was drawn.
    vD3DFlushSurface(ppdev->pD3DDevice, lpBlt->lpDDDestSurface);
    if (lpBlt->lpDDSrcSurface != lpBlt->lpDDDestSurface) vD3DFlushSurfaceCommands(ppdev->pD3DDevice, lpBlt->lpDDSrcSurface);
    const DWORD fl = lpBlt->dwFlags;
    const ULONG ulRop = (lpBlt->bltFX.dwROP >> 16) & 0xFF;
    const BOOL bCopy = (fl & DDBLT_ROP) && ulRop == 0xCC;
    if (bCopy && !lpBlt->lpDDSrcSurface) return dwExit(lpBlt, DDERR_INVALIDPARAMS, DDHAL_DRIVER_HANDLED);
    DDBLTFRAME frame{};
    frame.pDst = lpBlt->lpDDDestSurface;
    frame.pSrc = lpBlt->lpDDSrcSurface;
    frame.pchDst = pchOrPrimary(ppdev, frame.pDst);
    frame.pchSrc = frame.pSrc ? pchOrPrimary(ppdev, frame.pSrc) : nullptr;
    frame.dwFlags = fl;
    if (!frame.pchDst) return dwExit(lpBlt, E_FAIL, DDHAL_DRIVER_HANDLED);
    // A system-memory source is bounded by its own description only.
    const BOOL bSysSrc = frame.pSrc && (frame.pSrc->ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY);
    if (!bClipBlt(lpBlt, bCopy, frame.pchDst, bSysSrc ? nullptr : frame.pchSrc))
        return dwExit(lpBlt, lpBlt->ddRVal, DDHAL_DRIVER_HANDLED);
    frame.rclDest = lpBlt->rDest;
    const ULONG ulClass = (frame.pchDst->flags & CH_ALIGN8K) ? frame.pchDst->ulDatatype : ulDatatypeTo2DClass(frame.pchDst->ulDatatype);
    if (ulClass == DT_NONE && !(frame.pchDst->flags & CH_TILE)) {
        vDebugPrint(DL_DECISION, "Given Format Not Supported!");
        return dwExit(lpBlt, DDERR_INVALIDPIXELFORMAT, DDHAL_DRIVER_HANDLED);
    }
    frame.ulDatatype = (ppdev->ulGuiMasterDefault & ~0xF00u) | ((ulClass & 0xF) << 8);
    frame.ulWriteMask = lpBlt->bltFX.ddckSrcColorkey.dwColorSpaceLowValue;

    if (fl & DDBLT_ROP) {
        if (ulRop == 0x00 || ulRop == 0xFF) {
            pdd->bFilled = TRUE;
            frame.ulFillColor = ulRop ? 0xFFFFFFFF : 0;
            pdd->pfnColorFillBlt(ppdev, lpBlt, &frame);
        } else if (ulRop == 0xCC) {
            const BOOL bSrcDesc = bIsFourCC(frame.pSrc->lpGbl->ddpfSurface, fcc('D', 'D', 'E', 'S'));
            if (bSrcDesc) {
                vDebugPrint(DL_DECISION, "DdBlt: Given Format Not Supported!");
                return dwExit(lpBlt, DDERR_INVALIDPIXELFORMAT, DDHAL_DRIVER_HANDLED);
            }
            if (bIsFourCC(frame.pDst->lpGbl->ddpfSurface, fcc('D', 'D', 'E', 'S'))) pdd->pfnWriteDescriptor(ppdev, &frame);
            else {
                vDdCountCopy(ppdev, lpBlt);
                pdd->pfnSrcCopyBlt(ppdev, lpBlt, &frame);
            }
        } else {
            vDebugPrint(DL_DECISION, "Given ROP Not Supported!");
            return dwExit(lpBlt, E_NOTIMPL, DDHAL_DRIVER_NOTHANDLED);
        }
    } else if (fl & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        pdd->bFilled = TRUE;
        frame.ulFillColor = lpBlt->bltFX.dwFillColor;
        pdd->pfnColorFillBlt(ppdev, lpBlt, &frame);
    } else {
        vDebugPrint(DL_DECISION, "Unknown Request Not Handled");
        return dwExit(lpBlt, E_NOTIMPL, DDHAL_DRIVER_NOTHANDLED);
    }
    // What a worker could not do it reports as E_NOTIMPL: the runtime then draws it itself.
    return dwExit(lpBlt, lpBlt->ddRVal, lpBlt->ddRVal == E_NOTIMPL ? DDHAL_DRIVER_NOTHANDLED : DDHAL_DRIVER_HANDLED);
}

DWORD APIENTRY DdGetBltStatus(DD_GETBLTSTATUSDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdGetBltStatus - ENTRY");
    vDdCheckEnabled(ppdev, "DdGetBltStatus - DDHAL is not enabled!");
    lpData->ddRVal = DD_OK;
    if ((lpData->dwFlags & DDGBS_ISBLTDONE) && (ulReadRegister(ppdev->pHw, REG_ENGINE_STATUS) & ENGINE_BUSY)) {
        vDebugPrint(DL_DECISION, "DdGetBltStatus - Outstanding Flip");
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
    }
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdSetColorKey(DD_SETCOLORKEYDATA* lpData) {
    auto* ppdev = static_cast<PDEV*>(lpData->lpDD->dhpdev);
    vDebugPrint(DL_ENTRY, "DdSetColorKey - ENTRY");
    vDdCheckEnabled(ppdev, "DdSetColorKey - DDHAL is not enabled!");
    // Blit keys are the runtime's to keep and reach the workers with each blit; texture keys go to the
    // Direct3D library.
    bD3DSetColorKey(lpData);
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

VOID vDdWriteSurfaceDescriptor(PDEV* ppdev, DDBLTFRAME* pFrame) {
    CH* pch = pFrame->pchSrc;
    CH* pchDst = pFrame->pchDst;
    if (!pch || !pchDst || pchDst->cjSize < 64) return;
    ULONG aul[16] = {};
    aul[0] = 64;
    aul[1] = pch->ulPitchOffset << 10;
    aul[2] = ((pch->flags & CH_TILED) ? 1 : 0) | ((pch->flags & CH_MICROTILED) ? 2 : 0);
    aul[3] = (pch->flags & CH_NONLOCAL) ? 1 : 0;
    if ((pch->flags & SURF_ZBUFFER) && ulZMaskHandle(pch) != DZMEM_NO_HANDLE) {
        aul[4] = 1;
        aul[5] = ulZMaskOffset(pch);
        aul[6] = ulDzmemSize(&ppdev->pDirectDraw->zmask, ulZMaskHandle(pch), 0);
    }
    aul[7] = 0x10000;
    std::memcpy(reinterpret_cast<void*>(static_cast<ULONG_PTR>(pchDst->pjLinear)), aul, sizeof aul);
}
