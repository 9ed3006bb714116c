// DirectDraw surfaces: whether a description can be made, the video memory of each surface of a
// creation request, and giving it back.
#include "gastrel/core/modes.h"
#include "gastrel/ddraw/overlay.h"
#include "gastrel/video/vl.h"
#include "gastrel/ring/pm4.h"

namespace {

// The private texture codes. CanCreate and Create treat them as textures once the descriptor has
// been converted.
BOOL bIsOGLT(const DDPIXELFORMAT& pf) { return bIsFourCC(pf, fcc('O', 'G', 'L', 'T')) || bIsFourCC(pf, fcc('O', 'G', 'N', 'T')); }
// The private depth codes, with and without stencil; they take the Z buffer path.
BOOL bIsOGLZ(const DDPIXELFORMAT& pf) {
    return bIsFourCC(pf, fcc('O', 'G', 'L', 'Z')) || bIsFourCC(pf, fcc('O', 'G', 'L', 'S')) || bIsFourCC(pf, fcc('O', 'G', 'N', 'Z')) ||
           bIsFourCC(pf, fcc('O', 'G', 'N', 'S'));
}
// These three codes ask for nonlocal memory by their name alone, without the caller setting the
// capability.
BOOL bIsAgpForm(DWORD dw) { return dw == fcc('O', 'G', 'N', 'T') || dw == fcc('O', 'G', 'N', 'Z') || dw == fcc('O', 'G', 'N', 'S'); }

// The private OpenGL FourCCs as the RGB or Z format they stand for, and back.
VOID vOGLFourCCToRGBDesc(DDPIXELFORMAT* pf, DDSCAPS* pCaps) {
    // Adding the capability here is what makes AllocateSurface choose the nonlocal heap.
    // vOGLRestoreFourCCDesc takes it off again, so the two calls have to bracket the work done on
    // the descriptor.
    if (bIsAgpForm(pf->dwFourCC)) pCaps->dwCaps |= DDSCAPS_NONLOCALVIDMEM;
    pf->dwFlags &= ~DWORD(DDPF_FOURCC | DDPF_YUV);
    // The codes are compared directly as well, because the FourCC flag has just been cleared.
    if (bIsOGLT(*pf) || pf->dwFourCC == fcc('O', 'G', 'L', 'T') || pf->dwFourCC == fcc('O', 'G', 'N', 'T')) {
        switch (pf->dwRGBBitCount) {
        case 8: pf->dwFlags |= DDPF_RGB; break;
        case 16: {
            BOOL b555 = pf->dwRBitMask == 0x7C00 && pf->dwGBitMask == 0x3E0 && pf->dwBBitMask == 0x1F;
            BOOL b565 = pf->dwRBitMask == 0xF800 && pf->dwGBitMask == 0x7E0 && pf->dwBBitMask == 0x1F;
            // A 16-bit format has to match the 555 or the 565 masks exactly to pass as RGB. Other
            // masks put the FourCC flags back, so the format is looked up as a FourCC again.
            pf->dwFlags |= b555 || b565 ? DWORD(DDPF_RGB) : DWORD(DDPF_YUV | DDPF_FOURCC);
            break;
        }
        case 24:
        case 32: pf->dwFlags |= DDPF_RGB | DDPF_ALPHAPIXELS; break;
        default: break;
        }
    } else {
        pf->dwFlags |= DDPF_ZBUFFER;
    }
}

VOID vOGLRestoreFourCCDesc(DDPIXELFORMAT* pf, DDSCAPS* pCaps) {
    // Only flags are changed back; the bit counts and masks were not altered by the conversion.
    pf->dwFlags = (pf->dwFlags & ~DWORD(0x460)) | 0x204;
    // The capability goes even if the caller had set it before the conversion.
    if (bIsAgpForm(pf->dwFourCC)) pCaps->dwCaps &= ~DWORD(DDSCAPS_NONLOCALVIDMEM);
}


// A power of two has a single bit set, so ANDing it with itself less one gives 0: 256 passes,
// while 640 & 639 leaves 512 and fails. Zero would pass that test too, hence the lower bound.
BOOL bIsTextureDimension(DWORD dw) { return dw >= 1 && dw <= 2048 && (dw & (dw - 1)) == 0; }

// Returns a reference either into the description or to the caller's pfPrimary, so that variable
// has to live as long as the result is used. Without a format in the description, the surface
// takes the primary's.
const DDPIXELFORMAT& pfOfDesc(const DDSURFACEDESC* d, PDEV* ppdev, DDPIXELFORMAT* pfPrimary) {
    if (d->dwFlags & DDSD_PIXELFORMAT) return d->ddpfPixelFormat;
    *pfPrimary = {};
    pfPrimary->dwFlags = DDPF_RGB | (ppdev->iBitmapFormat == BMF_8BPP ? DDPF_PALETTEINDEXED8 : 0);
    pfPrimary->dwRGBBitCount = ppdev->cjPelSize * 8;
    pfPrimary->dwRBitMask = ppdev->flRed;
    return *pfPrimary;
}

VOID CanCreateOffScreenPlainSurface(PDEV* ppdev, DD_CANCREATESURFACEDATA* lpData) {
    DDPIXELFORMAT pfPrimary;
    const DDSURFACEDESC* d = lpData->lpDDSurfaceDesc;
    // The pixel format becomes a datatype and the datatype a colour format; DT_NONE at the end
    // means the engine has no such format.
    ULONG ulFormat = ulDatatypeToColorFormat(ulDatatypeFromPixelFormat(&pfOfDesc(d, ppdev, &pfPrimary)));
    // A plain surface 32 pixels wide or less is refused as well, with the same error code as a bad
    // format but without the message.
    if (d->dwWidth > 32 && ulFormat != DT_NONE) return;
    if (ulFormat == DT_NONE) vDebugPrint(0x10000020, "Given Offscreen Plain Surface Not Supported!");
    lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
}

// The datatype of an overlay or texture: the requested format when it differs, else the primary's.
ULONG ulRequestedDatatype(PDEV* ppdev, DD_CANCREATESURFACEDATA* lpData) {
    const DDSURFACEDESC* d = lpData->lpDDSurfaceDesc;
    // The format in the description counts only when the runtime also says that it differs from
    // the primary's.
    if ((d->dwFlags & DDSD_PIXELFORMAT) && lpData->bIsDifferentPixelFormat) return ulDatatypeFromPixelFormat(&d->ddpfPixelFormat);
    CH* pch = pchPrimary(ppdev);
    // Without a valid primary block there is no format to inherit, and DT_NONE makes the callers
    // refuse the surface.
    return bValidCH(pch) ? pch->ulDatatype : DT_NONE;
}

VOID CanCreateTextureSurface(PDEV* ppdev, DD_CANCREATESURFACEDATA* lpData, BOOL bPrivate) {
    const DDSURFACEDESC* d = lpData->lpDDSurfaceDesc;
    if ((d->ddpfPixelFormat.dwFlags & DDPF_BUMPDUDV) && (ppdev->flAsicCaps & ASIC_NO_BUMPMAP)) {
        vDebugPrint(0x20, "Bumpmapped texture is disabled");
        lpData->ddRVal = DDERR_UNSUPPORTED;
        return;
    }
    // Ordinary textures need both sides to be powers of two up to 2048. bPrivate, passed for the
    // OpenGL codes, lifts that rule but not the check of the format.
    if ((!bPrivate && !(bIsTextureDimension(d->dwWidth) && bIsTextureDimension(d->dwHeight))) ||
        ulDatatypeToColorFormat(ulRequestedDatatype(ppdev, lpData)) == DT_NONE) {
        vDebugPrint(0x10000020, "Given Texture Surface Not Supported!");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
    }
}

VOID CanCreateZBufferSurface(DD_CANCREATESURFACEDATA* lpData) {
    // Z formats have their own table: a datatype good for colour may have no depth format.
    if (ulZBufferFormat(ulDatatypeFromPixelFormat(&lpData->lpDDSurfaceDesc->ddpfPixelFormat)) != DT_NONE) return;
    vDebugPrint(0x10000020, "Given ZBuffer Surface Format Not Supported!");
    lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
}

// The video port captures 8-bit VBI data and UYVY video.
ULONG ulCaptureDatatype(ULONG ulDatatype) { return ulDatatype == 7 || ulDatatype == 12 ? ulDatatype : DT_NONE; }

VOID CanCreateCaptureSurface(PDEV* ppdev, DD_CANCREATESURFACEDATA* lpData) {
    DDPIXELFORMAT pfPrimary;
    // A request without a pixel format is judged by the primary's format, which passes only if its
    // datatype is 7 or 12.
    if (ulCaptureDatatype(ulDatatypeFromPixelFormat(&pfOfDesc(lpData->lpDDSurfaceDesc, ppdev, &pfPrimary))) != DT_NONE) return;
    vDebugPrint(0x10000020, "Given CaptureSurface Not Supported!");
    lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
}

VOID CanCreateOverlaySurface(PDEV* ppdev, DD_CANCREATESURFACEDATA* lpData) {
    // Being drawable is not enough here; the datatype must have an overlay format, which is a
    // separate table from the colour formats.
    if (ulDatatypeToOverlayFormat(ulRequestedDatatype(ppdev, lpData)) != DT_NONE) return;
    vDebugPrint(0x10000020, "Given Overlay Surface Not Supported!");
    lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
}

// The engine's driver object that gives the overlay back when the process that touched it last dies.
BOOL bRenewOverlayOwner(PDEV* ppdev) {
    // The old object is deleted with its callback suppressed, so that changing owners does not run
    // the cleanup meant for a dying process. If the deletion fails, the old object stays in place.
    if (ppdev->pdoOverlay && !EngDeleteDriverObj(static_cast<HDRVOBJ>(ppdev->pdoOverlay), FALSE, FALSE)) return FALSE;
    ppdev->pdoOverlay = EngCreateDriverObj(ppdev, bCallback_OverlayCroaked, ppdev->hdevEng);
    return TRUE;
}

// Undoes what placing one surface did to the device: its counts, mode, mapping and block.
VOID vReleaseSurface(PDEV* ppdev, CH* pch) {
    if (pch->flCH & SURF_OVERLAY) {
        // The scaler must not go on reading a block that is given back.
        if (pch == ppdev->pchOverlay) {
            vOVShow(ppdev, pch, FALSE);
            vOVReleaseOverlay(ppdev);
        }
        // The count does not go below zero. When the last overlay goes its owner object goes too;
        // otherwise the object is made anew.
        if (ppdev->cOverlaySurfaces && --ppdev->cOverlaySurfaces == 0) {
            if (ppdev->pdoOverlay) EngDeleteDriverObj(static_cast<HDRVOBJ>(ppdev->pdoOverlay), FALSE, FALSE);
            ppdev->pdoOverlay = nullptr;
        } else {
            bRenewOverlayOwner(ppdev);
        }
    }
    // Counterpart of the flip count taken in AllocateSurface. The display leaves flip mode when
    // the count reaches zero, so other buffers of a chain can be released first without disturbing
    // it.
    if ((pch->flCH & CH_DISPLAY) && (pch->flCH & 0x800000) && ppdev->cFlipSurfaces && --ppdev->cFlipSurfaces == 0)
        vLeaveTiledFlipMode(ppdev);
    // The process mapping has to go before the memory behind it is given back.
    if ((pch->flCH & CH_NONLOCAL) && pch->pvUser && !bUnmapCHFromUserProcess(ppdev, pch))
        vDebugPrint(DL_FAIL, "DdDestroySurface: NONLOCAL Unmap memory Failed");
    // The size is read from the block, so this subtraction must come before FreeCH.
    ppdev->cjDdrawMemUsed -= pch->cjSize;
    FreeCH(pch);
}

}  // namespace

// Adds bit counts and masks to a FourCC format in place, for the runtime to read. Formats without
// the FourCC flag and unknown codes are left as they are.
VOID vFillFourCCPixelFormat(DDPIXELFORMAT* pf) {
    if (!(pf->dwFlags & DDPF_FOURCC)) return;
    switch (pf->dwFourCC) {
    case fcc('V', 'B', 'I', 'D'): pf->dwYUVBitCount = 8; break;
    case fcc('Y', 'V', 'U', '9'):
    case fcc('I', 'F', '0', '9'): pf->dwYUVBitCount = 9; break;
    case fcc('Y', 'V', '1', '2'):
    case fcc('I', 'M', 'C', '4'):
        pf->dwYUVBitCount = 12;
        // In these planar formats a sample fills a whole byte of its plane, so the masks do not
        // separate components within a pixel.
        pf->dwYBitMask = pf->dwUBitMask = pf->dwVBitMask = 0xFFFFFFFF;
        break;
    case fcc('Y', 'U', 'Y', '2'):
        // The bytes in memory run Y, U, Y, V. Read as a little-endian dword, the Y samples are
        // bytes 0 and 2, U is byte 1 and V is byte 3.
        pf->dwYUVBitCount = 16, pf->dwYBitMask = 0x00FF00FF, pf->dwUBitMask = 0x0000FF00, pf->dwVBitMask = 0xFF000000;
        break;
    case fcc('U', 'Y', 'V', 'Y'):
        // Here the bytes run U, Y, V, Y, so U is byte 0, V is byte 2 and the Y samples take the
        // odd bytes.
        pf->dwYUVBitCount = 16, pf->dwYBitMask = 0xFF00FF00, pf->dwUBitMask = 0x000000FF, pf->dwVBitMask = 0x00FF0000;
        break;
    default: break;
    }
}

// Places one surface and ties it to its block. cjWidth is the row length in bytes, and cy the rows
// to allocate, which for planar formats exceeds the surface's height. Returns 0 when no block is
// kept, with the reason in ddRVal. A return of 1 does not mean success by itself, so callers check
// ddRVal too.
ULONG AllocateSurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG fl, ULONG cjWidth, ULONG cy, ULONG cBpp, ULONG ulDatatype,
                      ULONG ulFormat, ULONG iSurface) {
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[iSurface];
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    // Planar overlays pass 8 bits here, so their pitch is counted in bytes of the Y plane.
    const ULONG cjPel = cBpp / 8;
    if (cjPel == 0) {
        // A format of under a byte a pixel has no pitch in pixels to derive.
        vDebugPrint(DL_FAIL, "AllocateSurface invalid dBpp");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return 0;
    }
    // The flip capability is read from the description of the whole request, not from this
    // surface. YUV and overlay surfaces in such a request do not switch the display mode.
    BOOL bFlip = (lpData->lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_FLIP) && !bIsYuvDatatype(ulDatatype) && !(fl & SURF_OVERLAY);
    if (bFlip) fl |= SURF_TILED_FLIP;
    fl |= SURF_DDRAW;
    const DWORD caps = lcl->ddsCaps.dwCaps;
    // An overlay is tried in local memory even when nonlocal memory was requested for it.
    if ((caps & DDSCAPS_NONLOCALVIDMEM) && !(caps & DDSCAPS_OVERLAY)) fl |= CH_NONLOCAL;
    CH* pch = nullptr;
    if (!(fl & CH_NONLOCAL)) {
        pch = AllocCHWithPitch(&ppdev->LocalHeap, cjWidth, cy, fl);
        // When local memory is full, a surface may move to the nonlocal heap if its flags permit
        // it and that heap exists. A demand for local memory prevents the move, except for
        // mipmaps.
        if (!pch && (fl & SURF_FALLBACK_AGP) && (!(caps & DDSCAPS_LOCALVIDMEM) || (caps & DDSCAPS_MIPMAP)) && ppdev->NonLocalHeap.cjTotal) {
            fl |= CH_NONLOCAL;
            pch = AllocCHWithPitch(&ppdev->NonLocalHeap, cjWidth, cy, fl);
            // The surface's capabilities are corrected so that they say where the memory really
            // is.
            if (pch) lcl->ddsCaps.dwCaps |= DDSCAPS_NONLOCALVIDMEM;
        }
    } else if (ppdev->NonLocalHeap.cjTotal) {
        pch = AllocCHWithPitch(&ppdev->NonLocalHeap, cjWidth, cy, fl);
    }
    if (!bValidCH(pch)) {
        lpData->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        vDebugPrint(0x10000020, "Out of memory");
        vDebugPrint(0x10000020, "Total DdrawMem Used %lx", ppdev->cjDdrawMemUsed);
        return 0;
    }
    // Counts and mode change only after a valid block is in hand, so the failure return above has
    // nothing to undo.
    if (bFlip) {
        // The first buffer of a flipping chain puts the display in flip mode; the last one out ends it.
        if (ppdev->cFlipSurfaces == 0) bEnterTiledFlipMode(ppdev);
        ++ppdev->cFlipSurfaces;
        if (!(ppdev->flDisable2 & DIS2_NO_WATERMARK3)) ppdev->ulWatermark3 = ppdev->cFlipSurfaces;
    }
    ppdev->cjDdrawMemUsed += pch->cjSize;
    vDebugPrint(0x10000020, "Total DdawMem Used %lx", ppdev->cjDdrawMemUsed);
    vDebugPrint(0x10000020, "Available AGPMem %lx", ppdev->NonLocalHeap.cjFree);
    vDebugPrint(0x10000020, "Available VidMem %lx", ppdev->LocalHeap.cjFree);
    lpData->ddRVal = DD_OK;
    // The block takes the surface's own size, not the allocated one. DdBlt tests rectangles
    // against these two values, so the extra chroma rows of a planar surface lie outside what it
    // accepts.
    pch->cx = gbl->wWidth;
    pch->cy = gbl->wHeight;
    pch->cjPel = cjPel;
    // With CH_EXACTPITCH the requested row length replaces the allocator's pitch. This has to
    // precede the pitch in pixels, which is computed from it.
    if (fl & CH_EXACTPITCH) pch->lPitch = static_cast<LONG>(cjWidth);
    pch->lPitchPels = static_cast<ULONG>(pch->lPitch) / cjPel;
    pch->ulDatatype = ulDatatype;
    pch->ulColorFormat = ulFormat;
    pch->pSurfaceLocal = lcl;
    PROGRAM_CH_PITCHOFFSET(pch);
    // This field is the link from the surface to its block. It must be cleared whenever the block
    // is released.
    gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(pch);
    gbl->xHint = static_cast<LONG>(gbl->wWidth);
    gbl->yHint = static_cast<LONG>(gbl->wHeight);
    gbl->lPitch = pch->lPitch;
    // A nonlocal block is moved from the heap's base address to the engine's: one lying 0x10000
    // into the heap gets the engine base plus 0x10000. A local block gets its offset from the
    // start of video memory.
    gbl->fpVidMem = (pch->flCH & CH_NONLOCAL) ? pch->ulAddress - ppdev->NonLocalHeap.ulBase + ppdev->NonLocalHeap.ulEngineBase
                                              : pch->ulAddress - ulAddress(ppdev->pHw->pjVideoMemory);
    lpData->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
    lpData->lpDDSurfaceDesc->lPitch = pch->lPitch;
    vDebugPrint(0x10000020, "Allocated Surface Offset=%lx Size=%lx", static_cast<ULONG>(gbl->fpVidMem), pch->cjSize);
    if (pch->flCH & CH_NONLOCAL) {
        if (bDdMapToProcess(ppdev, pch)) {
            // The application reaches nonlocal memory through its own mapping, so the engine
            // address stored above gives way to the process's pointer.
            gbl->fpVidMem = pch->pvUser;
        } else {
            // A surface the process cannot reach is not handed out.
            vDebugPrint(DL_FAIL, "AllocateSurface: Map NONLOCAL memory Failed");
            // The link is cut before the block is released, so that the surface does not point at
            // freed memory.
            gbl->dwReserved1 = 0;
            vReleaseSurface(ppdev, pch);
            lpData->ddRVal = DDERR_OUTOFVIDEOMEMORY;
            return 0;
        }
    }
    // Without its Direct3D record the surface is refused, its block staying attached.
    if ((ppdev->flStatus & STAT_D3D) && !bD3DCreateSurface(ppdev->pD3DDevice, lcl)) lpData->ddRVal = E_OUTOFMEMORY;
    return 1;
}

BOOL bDdMapToProcess(PDEV* ppdev, CH* pch) {
    USERMAPPING um = {UM_AGP, pch->ulAddress, 0, 0, 0, pch->cjSize};
    // On failure the block's mapping fields are not touched. vReleaseSurface unmaps a nonlocal
    // block only if pvUser is set, so these fields must be written after a mapping that succeeded.
    if (!bMapCHToUserProcess(ppdev, ulCurrentProcess(ppdev), &um)) return FALSE;
    pch->hProcess = um.hProcess, pch->pvUser = um.pvUser, pch->hUserMapping = um.hUserMapping;
    return TRUE;
}

namespace {

// The primary is the visible screen: it is given the desktop's block, never one of its own, so
// that what is drawn on it is what the display shows.
ULONG CreatePrimarySurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[i];
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    // No block is allocated and no count is raised here, which is why both rollback and
    // destruction leave pchPrimary unreleased.
    CH* pch = pchPrimary(ppdev);
    if (!bValidCH(pch)) {
        lpData->ddRVal = DDERR_GENERIC;
        return 1;
    }
    gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(pch);
    gbl->xHint = static_cast<LONG>(gbl->wWidth);
    gbl->yHint = static_cast<LONG>(gbl->wHeight);
    gbl->lPitch = pch->lPitch;
    // The desktop lies in local memory, so its offset from the start of video memory is enough.
    gbl->fpVidMem = pch->ulAddress - ulAddress(ppdev->pHw->pjVideoMemory);
    lpData->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
    lpData->lpDDSurfaceDesc->lPitch = pch->lPitch;
    if ((ppdev->flStatus & STAT_D3D) && !bD3DCreateSurface(ppdev->pD3DDevice, lcl)) lpData->ddRVal = E_OUTOFMEMORY;
    return 1;
}

// Renews the owner object, then sorts out decode surfaces, and sizes the block by layout: planar
// formats need room for chroma below the Y plane, packed ones just an aligned row.
ULONG CreateOverlaySurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_GLOBAL* gbl = lpData->lplpSList[i]->lpGbl;
    DDPIXELFORMAT& pf = gbl->ddpfSurface;
    if (!bRenewOverlayOwner(ppdev)) return 0;
    const ULONG ulDatatype = ulDatatypeFromPixelFormat(&pf);
    const ULONG ulFormat = ulDatatypeToOverlayFormat(ulDatatype);
    // Decode surfaces belong to the video library, unless the miniport says the chip has no decoder.
    if (bIsMcFourCC(pf) && !(ppdev->flMiniportCaps & MPCAPS_NO_DECODER)) return bVLCreateMcSurface(lpData, i);
    // A decode format arriving here found no decoder on the chip, so it is refused like an unknown
    // format.
    if (ulFormat == DT_NONE || bIsMcFourCC(pf)) {
        vDebugPrint(0x10000020, "Given Format not Suported!");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return 1;
    }
    vFillFourCCPixelFormat(&pf);
    ULONG cjWidth, cy = gbl->wHeight, cBpp = ulDatatypeToBpp(ulDatatype);
    if (ulDatatype == 16 || ulDatatype == 17) {
        // Rows are sized by the Y plane, one byte a pixel; the chroma is paid for with extra rows
        // instead.
        cBpp = 8;
        if (ulDatatype == 17) {
            // For a width of 352 this gives 510 & ~127 = 384 bytes. The height grows by half to
            // hold the chroma, so 288 rows become 432.
            cjWidth = (gbl->wWidth + 158) & ~127u;
            cy = gbl->wHeight * 12 / 8;
        } else {
            cjWidth = (gbl->wWidth + 63) & ~63u;
            // At a width of 160 the row above is 192 bytes. A height of 120 becomes 135 rows, or
            // 150 for IF09, which gets one more eighth of the height.
            cy = gbl->wHeight * (pf.dwFourCC == fcc('I', 'F', '0', '9') ? 10 : 9) / 8;
        }
    } else {
        // The row in bytes is rounded up to the device's alignment: 330 pixels at 16 bits are 660
        // bytes, and with a mask of 63 that becomes 704.
        cjWidth = ulAlignUp(cBpp * gbl->wWidth / 8, ppdev->ulSurfaceAlignMask + 1);
    }
    // The limit is on bytes after alignment, not on pixels, so a 16-bit overlay stops at 1536
    // pixels.
    if (static_cast<LONG>(cjWidth) > 3072) {
        lpData->ddRVal = DDERR_TOOBIGWIDTH;
        return 1;
    }
    const ULONG fl = (pf.dwFlags & DDPF_FOURCC) ? 0x9200400 : 0x1200400;
    ULONG ul = AllocateSurface(ppdev, lpData, fl, cjWidth, cy, cBpp, ulDatatype, ulFormat, i);
    // Counted only when the surface was fully made; vReleaseSurface uses this count to decide when
    // the owner object can go.
    if (ul && lpData->ddRVal == DD_OK) ++ppdev->cOverlaySurfaces;
    return ul;
}

// Accepts just the two datatypes the video port delivers, with VBI rows aligned to 16 bytes and
// video rows to the device's alignment.
ULONG CreateCaptureSurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_GLOBAL* gbl = lpData->lplpSList[i]->lpGbl;
    DDPIXELFORMAT& pf = gbl->ddpfSurface;
    const ULONG ulDatatype = ulCaptureDatatype(ulDatatypeFromPixelFormat(&pf));
    if (ulDatatype == DT_NONE) {
        vDebugPrint(0x10000020, "Given Format not Suported!");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return 1;
    }
    vFillFourCCPixelFormat(&pf);
    const ULONG cBpp = ulDatatypeToBpp(ulDatatype);
    const ULONG ulRowAlign = bIsFourCC(pf, fcc('V', 'B', 'I', 'D')) ? 16 : ppdev->ulSurfaceAlignMask + 1;
    // A video surface is shown by the overlay the port flips: it takes the overlay's format word.
    const ULONG ulOverlay = ulDatatypeToOverlayFormat(ulDatatype);
    // If the datatype has no overlay format, the datatype itself is stored as the format word.
    return AllocateSurface(ppdev, lpData, 0x9200400, ulAlignUp(cBpp * gbl->wWidth / 8, ulRowAlign), gbl->wHeight, cBpp,
                           ulDatatype, ulOverlay != DT_NONE ? ulOverlay : ulDatatype, i);
}

// Allocates like the other kinds, then tightens the pitch: the block is described as packed rows
// even where the allocator rounded them up.
ULONG CreateTextureSurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_GLOBAL* gbl = lpData->lplpSList[i]->lpGbl;
    ULONG ulDatatype = ulDatatypeFromPixelFormat(&gbl->ddpfSurface);
    ULONG ulFormat = ulDatatypeToColorFormat(ulDatatype);
    if (ulFormat == DT_NONE) {
        vDebugPrint(0x10000020, "Given Format not Suported!");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return 1;
    }
    vFillFourCCPixelFormat(&gbl->ddpfSurface);
    ULONG cBpp = ulDatatypeToBpp(ulDatatype);
    ULONG cjWidth = gbl->wWidth * cBpp / 8;
    ULONG ul = AllocateSurface(ppdev, lpData, 0x1400400, cjWidth, gbl->wHeight, cBpp, ulDatatype, ulFormat, i);
    // The corrections below need the block, so they are skipped unless the allocation succeeded
    // completely.
    CH* pch = ul && lpData->ddRVal == DD_OK ? reinterpret_cast<CH*>(gbl->dwReserved1) : nullptr;
    if (pch && cBpp != 24) {
        // At 16 pixels of 16 bits a row is 32 bytes. If the allocator's pitch were 64, block,
        // surface and description would all be set back to 32, and they have to agree.
        if (cjWidth < static_cast<ULONG>(pch->lPitch)) {
            pch->lPitchPels = gbl->wWidth;
            pch->lPitch = static_cast<LONG>(cjWidth);
            gbl->lPitch = pch->lPitch;
            lpData->lpDDSurfaceDesc->lPitch = pch->lPitch;
        }
        // The pitch field counts units of 8 pixels, so a width of 256 gives 32. Widths under 8
        // would give 0 and use 8 units, 64 pixels, instead; vDdBitBlt has a matching case for
        // them.
        ULONG ulPitch = gbl->wWidth < 8 ? 8 : gbl->wWidth / 8;
        pch->ulPitchOffset = (pch->ulPitchOffset & ~(0x3FFu << 21)) | (ulPitch & 0x3FF) << 21;
    }
    return ul;
}

ULONG CreateZBufferSurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_GLOBAL* gbl = lpData->lplpSList[i]->lpGbl;
    ULONG ulDatatype = ulDatatypeFromPixelFormat(&gbl->ddpfSurface);
    ULONG ulFormat = ulZBufferFormat(ulDatatype);
    if (ulFormat == DT_NONE) {
        vDebugPrint(0x10000020, "Given Format not Suported!");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return 1;
    }
    ULONG cBpp = ulDatatypeToBpp(ulDatatype);
    // Chips with ASIC2_Z_MICROTILE get the same flags plus 0x40000000.
    ULONG fl = (ppdev->flAsicCaps2 & ASIC2_Z_MICROTILE) ? 0x41100401 : 0x1100401;
    return AllocateSurface(ppdev, lpData, fl, gbl->wWidth * cBpp / 8, gbl->wHeight, cBpp, ulDatatype, ulFormat, i);
}

ULONG CreateOffScreenPlainSurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_GLOBAL* gbl = lpData->lplpSList[i]->lpGbl;
    DDPIXELFORMAT& pf = gbl->ddpfSurface;
    ULONG ulDatatype = ulDatatypeFromPixelFormat(&pf);
    ULONG ulFormat = ulDatatypeToColorFormat(ulDatatype);
    if (ulFormat == DT_NONE) {
        vDebugPrint(0x10000020, "Given Format not Suported!");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return 1;
    }
    vFillFourCCPixelFormat(&pf);
    ULONG cBpp = ulDatatypeToBpp(ulDatatype);
    ULONG cjWidth = cBpp * gbl->wWidth / 8;
    ULONG fl;
    // The format's flags decide the layout: RGB rows are aligned to the device's rule, while
    // FourCC rows are passed on at their plain length. A format with neither flag is refused.
    if (pf.dwFlags & DDPF_RGB) {
        cjWidth = ulAlignUp(cjWidth, ppdev->ulSurfaceAlignMask + 1);
        fl = 0x10000001;
    } else if (pf.dwFlags & DDPF_FOURCC) {
        fl = pf.dwFourCC == fcc('V', 'B', 'I', 'D') ? 0x8080000 : 0x80000;
    } else {
        vDebugPrint(0x10000020, "Different pixel format from primary surface");
        lpData->ddRVal = DDERR_GENERIC;
        return 1;
    }
    return AllocateSurface(ppdev, lpData, fl, cjWidth, gbl->wHeight, cBpp, ulDatatype, ulFormat, i);
}

}  // namespace

// Answers whether a surface could be made, without allocating anything. ddRVal starts as DD_OK and
// the helpers change it only to refuse, so a kind that no helper checks is accepted.
DWORD APIENTRY DdCanCreateSurface(DD_CANCREATESURFACEDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    lpData->ddRVal = DD_OK;
    if (!bDdEnabled(ppdev, "DdCanCreateSurface")) {
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    DDSURFACEDESC* d = lpData->lpDDSurfaceDesc;
    const DWORD caps = d->ddsCaps.dwCaps;
    DDPIXELFORMAT& pf = d->ddpfPixelFormat;
    if ((d->dwFlags & DDSD_PIXELFORMAT) && (pf.dwFlags & DDPF_BUMPDUDV) && (ppdev->flAsicCaps & ASIC_NO_BUMPMAP)) {
        vDebugPrint(0x20, "Bumpmapped texture is disabled");
        lpData->ddRVal = DDERR_UNSUPPORTED;
        return DDHAL_DRIVER_HANDLED;
    }
    // The private OpenGL codes for nonlocal memory pass this test, because their capability is
    // added later, during conversion.
    if ((caps & DDSCAPS_NONLOCALVIDMEM) && !(caps & DDSCAPS_TEXTURE)) {
        vDebugPrint(0x10000020, "We only support Texutes in AGP now");
        return DDHAL_DRIVER_NOTHANDLED;
    }
    const BOOL bOverlay = (caps & DDSCAPS_OVERLAY) && !(ppdev->flDisable & DIS_OVERLAY);
    if ((caps & DDSCAPS_OVERLAY) && !bOverlay) lpData->ddRVal = DDERR_NOOVERLAYHW;
    // With the primary's own format, overlay and texture are the only kinds checked, and a surface
    // that is both goes through both checks.
    if (!lpData->bIsDifferentPixelFormat) {
        if (bOverlay) CanCreateOverlaySurface(ppdev, lpData);
        if (caps & DDSCAPS_TEXTURE)
            CanCreateTextureSurface(ppdev, lpData, FALSE);
        else
            vDebugPrint(0x10000020, "Same pixel format as primary display");
        return DDHAL_DRIVER_HANDLED;
    }
    // The OGN codes are matched below only when AGP is available. Without it they fall through to
    // the plain surface check.
    const BOOL bAgp = (ppdev->flStatus & STAT_AGP) != 0;
    if (caps & DDSCAPS_OVERLAY) {
        if (bOverlay) CanCreateOverlaySurface(ppdev, lpData);
    } else if (caps & DDSCAPS_VIDEOPORT) {
        CanCreateCaptureSurface(ppdev, lpData);
    } else if (caps & DDSCAPS_TEXTURE) {
        CanCreateTextureSurface(ppdev, lpData, FALSE);
    } else if (caps & DDSCAPS_ZBUFFER) {
        CanCreateZBufferSurface(lpData);
    } else if (bIsFourCC(pf, fcc('O', 'G', 'L', 'T')) || (bIsFourCC(pf, fcc('O', 'G', 'N', 'T')) && bAgp)) {
        // The conversion is made in the caller's own description, so it has to be reversed after
        // the check whatever the outcome.
        vOGLFourCCToRGBDesc(&pf, &d->ddsCaps);
        CanCreateTextureSurface(ppdev, lpData, TRUE);
        vOGLRestoreFourCCDesc(&pf, &d->ddsCaps);
    } else if (bIsFourCC(pf, fcc('O', 'G', 'L', 'Z')) || bIsFourCC(pf, fcc('O', 'G', 'L', 'S')) ||
               ((bIsFourCC(pf, fcc('O', 'G', 'N', 'Z')) || bIsFourCC(pf, fcc('O', 'G', 'N', 'S'))) && bAgp)) {
        vOGLFourCCToRGBDesc(&pf, &d->ddsCaps);
        CanCreateZBufferSurface(lpData);
        vOGLRestoreFourCCDesc(&pf, &d->ddsCaps);
    } else if (!bIsFourCC(pf, fcc('D', 'D', 'E', 'S'))) {
        CanCreateOffScreenPlainSurface(ppdev, lpData);
    }
    return DDHAL_DRIVER_HANDLED;
}

// Makes the surfaces of a request in order, choosing the kind by capability first and by FourCC
// second, and stops at the first failure. What was made before is then undone, so the request
// succeeds or fails as a whole.
DWORD APIENTRY DdCreateSurface(DD_CREATESURFACEDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    if (!bDdEnabled(ppdev, "DdCreateSurface") || !lpData->lplpSList) {
        lpData->ddRVal = DDERR_GENERIC;
        return DDHAL_DRIVER_HANDLED;
    }
    vDebugPrint(0x10000020, "Surface Count: %lu", lpData->dwSCnt);
    lpData->ddRVal = DD_OK;
    DWORD dwResult = DDHAL_DRIVER_HANDLED;
    DWORD i = 0;
    for (; i < lpData->dwSCnt && lpData->ddRVal == DD_OK; ++i) {
        DD_SURFACE_LOCAL* lcl = lpData->lplpSList[i];
        DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
        DDPIXELFORMAT& pf = gbl->ddpfSurface;
        const DWORD caps = lcl->ddsCaps.dwCaps;
        // The order of the tests decides for surfaces with several capabilities: an overlay that
        // is also a texture is made as an overlay.
        if (caps & DDSCAPS_PRIMARYSURFACE) {
            dwResult = CreatePrimarySurface(ppdev, lpData, i);
        } else if (caps & DDSCAPS_OVERLAY) {
            if (ppdev->flDisable & DIS_OVERLAY) {
                lpData->ddRVal = DDERR_NOOVERLAYHW;
                dwResult = DDHAL_DRIVER_HANDLED;
            } else {
                dwResult = CreateOverlaySurface(ppdev, lpData, i);
            }
        } else if (caps & DDSCAPS_VIDEOPORT) {
            dwResult = CreateCaptureSurface(ppdev, lpData, i);
        } else if (caps & DDSCAPS_TEXTURE) {
            dwResult = CreateTextureSurface(ppdev, lpData, i);
        } else if (caps & DDSCAPS_ZBUFFER) {
            dwResult = CreateZBufferSurface(ppdev, lpData, i);
        } else if (bIsOGLT(pf) || bIsOGLZ(pf)) {
            // The kind is noted before the conversion, which clears the FourCC flag the test may
            // depend on.
            BOOL bTexture = bIsOGLT(pf);
            vOGLFourCCToRGBDesc(&pf, &lcl->ddsCaps);
            dwResult = bTexture ? CreateTextureSurface(ppdev, lpData, i) : CreateZBufferSurface(ppdev, lpData, i);
            vOGLRestoreFourCCDesc(&pf, &lcl->ddsCaps);
        } else if (bIsFourCC(pf, fcc('D', 'D', 'E', 'S'))) {
            // The runtime is asked to supply 16 bytes of user memory, and returning not handled
            // lets it do so. vDdSurfaceInfoBlt later writes its four dwords there.
            gbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
            gbl->dwUserMemSize = 16;
            gbl->lPitch = 16;
            pf.dwRGBBitCount = 16;
            lpData->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
            lpData->lpDDSurfaceDesc->lPitch = 16;
            dwResult = DDHAL_DRIVER_NOTHANDLED;
        } else {
            dwResult = CreateOffScreenPlainSurface(ppdev, lpData, i);
        }
    }
    // The loop has already stepped i past the failing surface. If number 2 failed, i is 3, j
    // starts at 2 and the body runs for 1 and then 0. A failure implies at least one pass, so i -
    // 1 cannot wrap.
    if (lpData->ddRVal != DD_OK) {
        // Everything the request made before the failing surface goes, last first.
        for (DWORD j = i - 1; j-- > 0;) {
            DD_SURFACE_GLOBAL* gbl = lpData->lplpSList[j]->lpGbl;
            if (bIsMcFourCC(gbl->ddpfSurface) && !(ppdev->flMiniportCaps & MPCAPS_NO_DECODER)) {
                // A decode surface made here owns the library's context: it goes with the stores.
                DD_DESTROYSURFACEDATA d{};
                d.lpDD = lpData->lpDD;
                d.lpDDSurface = lpData->lplpSList[j];
                bVLDestroyMcSurface(&d);
                continue;
            }
            CH* pch = pchOfSurface(ppdev, lpData->lplpSList[j]);
            // A surface without a block, such as a DDES one, has nothing to release.
            if (!pch) continue;
            vDebugPrint(0x10000020, "Freeing Surface %lu memory with pCH=%08lX", j, ulAddress(pch));
            if (ppdev->flStatus & STAT_D3D) vD3DDestroySurface(ppdev->pD3DDevice, lpData->lplpSList[j]);
            // The primary's block belongs to the desktop, so just the link to it is cut.
            if (pch != pchPrimary(ppdev)) vReleaseSurface(ppdev, pch);
            gbl->dwReserved1 = 0;
        }
    }
    return dwResult;
}

// Removes the library's record, then decides by the kind of block whether its memory is released
// here. Not handled is returned where the driver keeps the block or has none.
DWORD APIENTRY DdDestroySurface(DD_DESTROYSURFACEDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    DD_SURFACE_LOCAL* lcl = lpData->lpDDSurface;
    if (!bDdEnabled(ppdev, "DdDestroySurface") || !lcl) return DDHAL_DRIVER_NOTHANDLED;
    if (lcl->ddsCaps.dwCaps & DDSCAPS_EXECUTEBUFFER) vDebugPrint(0x10000020, "Call to destroy Vertex buffer ");
    // Decode surfaces are the video library's, so they leave before any of the block handling
    // below. The condition matches the one used when they were made.
    if (bIsMcFourCC(lcl->lpGbl->ddpfSurface) && !(ppdev->flMiniportCaps & MPCAPS_NO_DECODER)) return bVLDestroyMcSurface(lpData);
    // Every surface the library keeps a record on loses it here, overlays too, and whatever block a
    // flip left it (a flip with a surface of no block leaves it none).
    if (ppdev->flStatus & STAT_D3D) vD3DDestroySurface(ppdev->pD3DDevice, lcl);
    CH* pch = pchOfSurface(ppdev, lcl);
    if (!pch) return DDHAL_DRIVER_NOTHANDLED;
    if (pch == pchPrimary(ppdev)) {
        // The desktop's block stays.
        lcl->lpGbl->dwReserved1 = 0;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    // Only a block marked CH_FIXED is released here.
    if (!(pch->flCH & CH_FIXED)) return DDHAL_DRIVER_NOTHANDLED;
    if (pch->flCH & CH_DEVBITMAP) {
        // A block that holds a device bitmap stays with it.
        pch->pSurfaceLocal = nullptr;
        pch->flCH &= ~0x10000u;
        return DDHAL_DRIVER_NOTHANDLED;
    }
    vPM4Synchronize(ppdev->pHw);
    if (ppdev->flStatus & STAT_DD_QS) FlushCB(ppdev->pHw);
    vReleaseSurface(ppdev, pch);
    // With the link cleared, the surface no longer leads to the block just freed.
    lcl->lpGbl->dwReserved1 = 0;
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DdSetColorKey(DD_SETCOLORKEYDATA* lpData) {
    // Blit keys are kept by the runtime; the keys of video-memory textures go to the Direct3D library.
    lpData->ddRVal = DD_OK;
    DD_SURFACE_LOCAL* lcl = lpData->lpDDSurface;
    PDEV* ppdev = ppdevOf(lpData->lpDD);
    // Both capabilities have to be present, hence the comparison with the whole mask and not a
    // test for nonzero.
    const DWORD flTexture = DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY;
    if (ppdev && lcl && ppdev->pD3DDevice && (ppdev->flStatus & STAT_D3D) && (lcl->ddsCaps.dwCaps & flTexture) == flTexture)
        vD3DSetColorKey(ppdev->pD3DDevice, lcl);
    return DDHAL_DRIVER_HANDLED;
}
