// DdCreateSurface: the per-kind sizes and flags, placement in the local or AGP heap, and the roll-back
// of a multi-surface creation that fails part-way.
#include "cordix/d3d/d3d.h"
#include "cordix/core/modes.h"
#include "cordix/ddraw/blt.h"
#include "cordix/ddraw/textile.h"
#include "nt/status.h"

namespace {

// AllocateSurface adds these bits to the flags of each surface it places, including flipping
// surfaces, whose other flags it replaces.
constexpr ULONG kFixedPool = 0x00010010;
// 255 * 64 is 16320 bytes. The next pitch in 64-byte units, 16384, would need the count 256, which
// no longer fits in eight bits.
constexpr ULONG kMaxPitch = 255 * 64;
// The chip's coordinates have 14 bits.
constexpr DWORD kMaxExtent = 0x3FFF;

PDEV* ppdevOf(DD_CREATESURFACEDATA* lpData) { return static_cast<PDEV*>(lpData->lpDD->dhpdev); }

// Reports a refusal as handled, with the error in ddRVal. The loop in DdCreateSurface looks at
// ddRVal and not at the return value, so setting it here is what stops the creation and starts the
// roll-back.
ULONG ulRefuse(DD_CREATESURFACEDATA* lpData, HRESULT hr, PCSTR pszWhy) {
    vDebugPrint(DL_DECISION, "%s", pszWhy);
    lpData->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}

// The pointers lead into the live surface, while the four numbers are a copy taken when kindOf
// ran. Code that writes through pf has to call kindOf again if it wants the numbers to follow.
struct Kind {
    DD_SURFACE_LOCAL* lcl;
    DD_SURFACE_GLOBAL* gbl;
    DDPIXELFORMAT* pf;
    ULONG ulDatatype, cBpp, cx, cy;
};

// cBpp comes from the datatype code and not from the pixel format's own bit count, so a FourCC
// surface gets a size even where the caller left that count empty.
Kind kindOf(DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[i];
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    ULONG ulDatatype = ulDatatypeFromPixelFormat(&gbl->ddpfSurface);
    return {lcl, gbl, &gbl->ddpfSurface, ulDatatype, ulDatatypeToBpp(ulDatatype), gbl->wWidth, gbl->wHeight};
}

// The mask has all low bits set, so adding one gives the alignment in bytes: a mask of 63 means
// 64.
ULONG ulAlign(PDEV* ppdev) { return ppdev->ulPitchAlignMask + 1; }

// The overlay's planar layouts keep their chroma planes below the luma plane, at its pitch or half it.
ULONG CreateOverlaySurface(DD_CREATESURFACEDATA* lpData, ULONG i) {
    PDEV* ppdev = ppdevOf(lpData);
    Kind k = kindOf(lpData, i);
    // The bit count and masks are written into the surface's own pixel format, where they stay
    // after the creation. Kind is then read again to agree with it.
    if (k.pf->dwFlags & DDPF_FOURCC) {
        vFillFourCCPixelFormat(k.pf);
        k = kindOf(lpData, i);
    }
    const ULONG ulFormat = ulDatatypeToOverlayFormat(k.ulDatatype);
    if (ulFormat == DT_NONE) return ulRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given Format not Suported!");
    // This is the pitch for RGB and packed YUV. With a 64-byte alignment, 720 pixels of 16 bits
    // are 1440 bytes and round up to 1472. The planar branches below replace all four values.
    ULONG cjPitch = ulAlignUp(k.cx * k.cBpp / 8, ulAlign(ppdev)), cy = k.cy, cBpp = k.cBpp, fl = 0x01200400;
    if (k.pf->dwFlags & DDPF_FOURCC) {
        const DWORD dw = k.pf->dwFourCC;
        if (dw == fcc('Y', 'V', '1', '2') || dw == fcc('I', 'M', 'C', '4') || dw == fcc('M', '2', 'R', '4') ||
            dw == fcc('M', '2', 'A', 'M')) {
            // Adding 158 before rounding down to 128 leaves at least 31 spare bytes in a row: 352
            // gives 384, and 640 gives 768 rather than 640. The two quarter-size chroma planes
            // take half as many rows again, so 480 rows become 720. Pitch and rows now count
            // bytes, which is why cBpp is 8.
            cjPitch = (k.cx + 158) & ~127u, cy = k.cy * 12 / 8, cBpp = 8, fl = 0x09200400;
        } else if (dw == fcc('I', 'F', '0', '9') || dw == fcc('Y', 'V', 'U', '9')) {
            // At 320 by 240, YVU9 needs 270 rows and IF09, with one eighth more, needs 300. The
            // pitch stays 320, already a multiple of 64.
            cjPitch = (k.cx + 63) & ~63u, cy = k.cy * (dw == fcc('I', 'F', '0', '9') ? 10 : 9) / 8, cBpp = 8;
            fl = 0x09200400;
        } else if (dw == fcc('I', 'Y', 'U', 'V')) {
            cjPitch = (k.cx + 31) & ~31u, cy = k.cy * 12 / 8, cBpp = 8, fl = 0x09200400;
        }
    }
    // The test is on the rounded pitch, so the widest picture depends on the format. A YV12 width
    // of 3809 rounds to 3840 and passes, while 3810 rounds to 3968 and is refused.
    if (cjPitch >= 3841) return ulRefuse(lpData, DDERR_TOOBIGWIDTH, "Overlay surface too wide");
    // The owner watch follows the process that made the newest overlay surface.
    if (ppdev->cOverlaySurfaces && !bOVWatchOwner(ppdev)) return DDHAL_DRIVER_NOTHANDLED;
    if (!AllocateSurface(ppdev, lpData, fl, cjPitch, cy, cBpp, k.ulDatatype, ulFormat, i))
        return DDHAL_DRIVER_HANDLED;
    // The count is raised only after the allocation succeeded, so a refused overlay leaves it as
    // it was. The watch is started here only when the count goes from 0 to 1; for later overlays
    // the call above has already run.
    if (!ppdev->cOverlaySurfaces++) bOVWatchOwner(ppdev);
    return DDHAL_DRIVER_HANDLED;
}

ULONG CreateTextureSurface(DD_CREATESURFACEDATA* lpData, ULONG i) {
    PDEV* ppdev = ppdevOf(lpData);
    Kind k = kindOf(lpData, i);
    ULONG ulFormat = ulDatatypeToTextureFormat(k.ulDatatype);
    if (ulFormat == DT_NONE) return ulRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given Format not Suported!");
    // The pitch handed over is neither aligned nor final: for a surface with the texture cap,
    // AllocateSurface uses it just for the limit test and the texture allocator lays out the rows.
    // The return value can be dropped because a failure is already in ddRVal.
    AllocateSurface(ppdev, lpData, 0x01400400, k.cx * k.cBpp / 8, k.cy, k.cBpp, k.ulDatatype, ulFormat, i);
    return DDHAL_DRIVER_HANDLED;
}

ULONG CreateZBufferSurface(DD_CREATESURFACEDATA* lpData, ULONG i) {
    PDEV* ppdev = ppdevOf(lpData);
    Kind k = kindOf(lpData, i);
    ULONG ulFormat = ulDatatypeToZFormat(k.ulDatatype);
    if (ulFormat == DT_NONE) return ulRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given Format not Suported!");
    // The two flag words differ in bit 30 alone, which is added when the miniport reports
    // micro-tiling for Z buffers.
    const ULONG fl = (ppdev->flMiniportCaps2 & MPCAPS2_ZBUFFER_MICROTILE) ? 0x41100401 : 0x01100401;
    AllocateSurface(ppdev, lpData, fl, k.cx * k.cBpp / 8, k.cy, k.cBpp, k.ulDatatype, ulFormat, i);
    vDebugPrint(DL_DECISION, "CreateZSurface - EXIT");
    return DDHAL_DRIVER_HANDLED;
}

ULONG CreateCaptureSurface(DD_CREATESURFACEDATA* lpData, ULONG i) {
    PDEV* ppdev = ppdevOf(lpData);
    Kind k = kindOf(lpData, i);
    ULONG ulFormat = ulDatatypeToCaptureFormat(k.ulDatatype);
    if (ulFormat == DT_NONE) return ulRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given Format not Suported!");
    // VBID rows are packed more tightly than pictures: 1500 bytes become 1504, whatever alignment
    // the display needs.
    const ULONG ulRowAlign = bIsFourCC(*k.pf, fcc('V', 'B', 'I', 'D')) ? 16 : ulAlign(ppdev);
    AllocateSurface(ppdev, lpData, 0x09200400, ulAlignUp(k.cx * k.cBpp / 8, ulRowAlign), k.cy, k.cBpp, k.ulDatatype,
                    ulFormat, i);
    return DDHAL_DRIVER_HANDLED;
}

// bOGLB selects the 3D colour-buffer table in place of the 2D engine's. That call arrives through
// ulCreateMapped, so the pixel format seen here is the translated one and not the private code.
ULONG CreateOffScreenPlainSurface(DD_CREATESURFACEDATA* lpData, ULONG i, BOOL bOGLB) {
    PDEV* ppdev = ppdevOf(lpData);
    Kind k = kindOf(lpData, i);
    if (k.pf->dwFlags & DDPF_FOURCC) {
        vFillFourCCPixelFormat(k.pf);
        k = kindOf(lpData, i);
    }
    if (!(k.pf->dwFlags & (DDPF_RGB | DDPF_FOURCC)))
        return ulRefuse(lpData, E_FAIL, "Different pixel format from primary surface");
    ULONG ulFormat = bOGLB ? ulDatatypeToColorFormat(k.ulDatatype) : ulDatatypeTo2DClass(k.ulDatatype);
    if (k.ulDatatype == DT_NONE || ulFormat == DT_NONE)
        return ulRefuse(lpData, DDERR_INVALIDPIXELFORMAT, "Given Format not Suported!");
    // YUY2, UYVY and VBID keep this plain byte width as their pitch. RGB and the planar formats
    // replace it below.
    ULONG cjPitch = k.cx * k.cBpp / 8, cy = k.cy, cBpp = k.cBpp, fl = 0x00080000;
    if (k.pf->dwFlags & DDPF_RGB) {
        cjPitch = ulAlignUp(cjPitch, ulAlign(ppdev));
        fl = (bOGLB && (ppdev->flOptions & OPT_OGLB_UNTILED)) ? 0x1 : 0x10000001;
    } else {
        const DWORD dw = k.pf->dwFourCC;
        if (dw == fcc('Y', 'V', '1', '2') || dw == fcc('I', 'M', 'C', '4') || dw == fcc('I', 'Y', 'U', 'V')) {
            // Here a width that is already a multiple of 128 is left alone, unlike in the overlay
            // path: 640 stays 640, and 720 becomes 768. The rows grow by half for the chroma, from
            // 480 to 720.
            cjPitch = ulAlignUp(k.cx, 128), cy = k.cy * 12 / 8, cBpp = 8, fl = 0x08080000;
        } else if (dw == fcc('I', 'F', '0', '9') || dw == fcc('Y', 'V', 'U', '9')) {
            // The pitch rounds to 256 here against 64 for an overlay, so a width of 320 takes 512
            // bytes a row.
            cjPitch = ulAlignUp(k.cx, 256), cy = k.cy * (dw == fcc('I', 'F', '0', '9') ? 10 : 9) / 8, cBpp = 8;
            fl = 0x08080000;
        } else if (dw == fcc('V', 'B', 'I', 'D')) {
            fl = 0x08080000;
        } else if (dw != fcc('Y', 'U', 'Y', '2') && dw != fcc('U', 'Y', 'V', 'Y')) {
            // DXT codes also arrive here, since ulDatatypeTo2DClass accepts them as 8-bit data.
            // The message is a trace only, and the creation goes on with the pitch and flags set
            // before the branches.
            vDebugPrint(DL_DECISION, "Invalid FOURCC format encountered");
        }
    }
    AllocateSurface(ppdev, lpData, fl, cjPitch, cy, cBpp, k.ulDatatype, ulFormat, i);
    return DDHAL_DRIVER_HANDLED;
}

// Allocates nothing: the screen's CH already exists, and the DirectDraw surface and the CH are
// only pointed at each other. Size, pitch and offset are copied so that the surface describes the
// memory being displayed.
ULONG ulAttachPrimary(DD_CREATESURFACEDATA* lpData, ULONG i) {
    PDEV* ppdev = ppdevOf(lpData);
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[i];
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    CH* pch = ppdev->pdsurfScreen->pch;
    pch->flags |= CH_D3D;
    pch->ulDDSurface = ulAddress(lcl);
    gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(pch);
    gbl->xHint = static_cast<LONG>(gbl->wWidth);
    gbl->yHint = static_cast<LONG>(gbl->wHeight);
    // DirectDraw is given an offset from the start of video memory, not the linear address the CH
    // holds.
    gbl->fpVidMem = pch->pjLinear - ulAddress(ppdev->pHw->pjVideoMemory);
    gbl->lPitch = static_cast<LONG>(pch->lPitch);
    return DDHAL_DRIVER_HANDLED;
}

// A user-memory descriptor surface: the runtime gives it 64 bytes of the process.
ULONG ulDescriptorSurface(DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_GLOBAL* gbl = lpData->lplpSList[i]->lpGbl;
    // This value and the NOTHANDLED result belong together: they ask the runtime to allocate
    // dwUserMemSize bytes itself. No CH is made for such a surface.
    gbl->fpVidMem = DDHAL_PLEASEALLOC_USERMEM;
    gbl->dwUserMemSize = 64;
    gbl->lPitch = 64;
    gbl->ddpfSurface.dwRGBBitCount = 16;
    lpData->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
    lpData->lpDDSurfaceDesc->lPitch = 64;
    return DDHAL_DRIVER_NOTHANDLED;
}

template <typename F>
ULONG ulCreateMapped(DD_CREATESURFACEDATA* lpData, ULONG i, F create) {
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[i];
    DDPIXELFORMAT* pf = &lcl->lpGbl->ddpfSurface;
    const DWORD dwFourCC = pf->dwFourCC;
    vMapPrivateFourCC(pf, &lcl->ddsCaps);
    ULONG ul = create();
    vUnmapPrivateFourCC(pf, &lcl->ddsCaps, dwFourCC);
    return ul;
}

// The order of the cap tests is the rule for surfaces with several caps: an overlay that is also a
// video port target is made as an overlay, and an offscreen plain texture as a texture. The
// private codes are looked at only once those kinds are ruled out.
ULONG ulCreateOne(DD_CREATESURFACEDATA* lpData, ULONG i) {
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[i];
    const DWORD dwCaps = lcl->ddsCaps.dwCaps;
    const DDPIXELFORMAT& pf = lcl->lpGbl->ddpfSurface;
    // A side of 16383 passes and 16384 is refused. Testing this first also keeps the products of
    // width and bits per pixel in the creators far below 32-bit overflow.
    if (lcl->lpGbl->wWidth > kMaxExtent || lcl->lpGbl->wHeight > kMaxExtent)
        return ulRefuse(lpData, DDERR_TOOBIGSIZE, "DdCreateSurface - surface too large");
    // A green mask of 0x3E0 covers five bits and marks 555, where 565 has 0x7E0. The same layout
    // with an alpha bit is let through.
    if ((dwCaps & DDSCAPS_3DDEVICE) && pf.dwRGBBitCount == 16 && pf.dwGBitMask == 0x3E0 &&
        !(pf.dwFlags & DDPF_ALPHAPIXELS) && (dwCaps == 0x7000 || (dwCaps & DDSCAPS_OFFSCREENPLAIN)))
        return ulRefuse(lpData, E_NOTIMPL, "Failing 555 Pixel Format for 3D Dest.");
    if (dwCaps & DDSCAPS_OVERLAY) return CreateOverlaySurface(lpData, i);
    if (dwCaps & DDSCAPS_PRIMARYSURFACE) return ulAttachPrimary(lpData, i);
    if (dwCaps & DDSCAPS_TEXTURE) return CreateTextureSurface(lpData, i);
    if (dwCaps & DDSCAPS_ZBUFFER) return CreateZBufferSurface(lpData, i);
    if (dwCaps & DDSCAPS_VIDEOPORT) return CreateCaptureSurface(lpData, i);
    if ((dwCaps & DDSCAPS_OFFSCREENPLAIN) && (pf.dwFlags & DDPF_FOURCC)) {
        if (bIsFourCC(pf, fcc('O', 'G', 'L', 'B')))
            return ulCreateMapped(lpData, i, [&] { return CreateOffScreenPlainSurface(lpData, i, TRUE); });
        if (bIsFourCC(pf, fcc('D', 'D', 'E', 'S'))) return ulDescriptorSurface(lpData, i);
        if (bIsOGLZ(pf)) return ulCreateMapped(lpData, i, [&] { return CreateZBufferSurface(lpData, i); });
        if (bIsOGLT(pf)) return ulCreateMapped(lpData, i, [&] { return CreateTextureSurface(lpData, i); });
    }
    return CreateOffScreenPlainSurface(lpData, i, FALSE);
}

// A texture, a level of its mip chain or a slice of a volume, with the layout the tiling rules choose.
CH* pchAllocTexture(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG iSurface, ULONG fl, ULONG ulDatatype) {
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[iSurface];
    const DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    // Only a set of several surfaces created with the mip-map cap is a chain. Nine surfaces for a
    // 256 by 256 texture pass a count of 9 and indices 0 to 8, while anything else passes 0 for
    // both.
    const BOOL bMips = (lpData->lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_MIPMAP) && lpData->dwSCnt > 1;
    const BOOL bVolume = lcl->lpSurfMore && (lcl->lpSurfMore->ddsCapsEx.dwCaps2 & DDSCAPS2_VOLUME);
    const ULONG cDepth = bVolume ? lcl->lpSurfMore->ddsCapsEx.dwCaps4 & 0xFFFF : 1;
    TEXALLOC* pCtx = &ppdev->pDirectDraw->texAlloc;
    // The context lives in the device and carries the layout from one surface of a creation to the
    // next. It is cleared at index 0, so the surfaces must be created in ascending order, and two
    // creations must not be interleaved.
    if (iSurface == 0) *pCtx = TEXALLOC{};
    return AllocCHWithMips(ppdev, pCtx, lcl, gbl->wWidth, gbl->wHeight, cDepth, fl, ulDatatype, bMips ? lpData->dwSCnt : 0,
                           bMips ? iSurface : 0);
}

// A caller that asked for local memory by name must not be moved to AGP when the local heap is
// full.
BOOL bLocalOnly(DD_SURFACE_LOCAL* lcl) { return (lcl->ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM) != 0; }

}  // namespace

// Merges the tiling bits into the low end of the chip address, which only works while the address
// has those bits clear. Tiled and micro-tiled at 0x00100000 gives 0x0010000C. The word is kept
// with the CH, so it has to be rebuilt when the address or the tiling changes.
VOID UpdateTXOffsetRegister(CH* pch) {
    ULONG ul = pch->ulChipAddress;
    if (pch->flags & CH_TILED) ul |= 4;
    if (pch->flags & CH_MICROTILED) ul |= 8;
    ulTXOffset(pch) = ul;
    vDebugPrint(DL_DECISION, "UpdateTXOffsetRegister: pCH->pTXOffset = %08lX", ul);
}

// Places one surface and publishes it to DirectDraw. It returns 1, or 0 with the reason in ddRVal.
// A failing call must leave nothing of its own surface behind, because the roll-back in
// DdCreateSurface starts at the surface before it.
ULONG AllocateSurface(PDEV* ppdev, DD_CREATESURFACEDATA* lpData, ULONG fl, ULONG cjPitch, ULONG cy, ULONG cBpp,
                      ULONG ulDatatype, ULONG ulFormat, ULONG iSurface) {
    DDPDEV* pdd = ppdev->pDirectDraw;
    DD_SURFACE_LOCAL* lcl = lpData->lplpSList[iSurface];
    DD_SURFACE_GLOBAL* gbl = lcl->lpGbl;
    const DWORD dwCaps = lcl->ddsCaps.dwCaps;
    // Below 8 bits, cBpp / 8 would be 0, and the division that yields lPitchPixels further down
    // would divide by zero.
    if (cBpp < 8) {
        vDebugPrint(DL_DECISION, "AllocateSurface invalid dBpp");
        lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
        return 0;
    }
    // The pitch-offset word holds the pitch in 64-byte units in eight bits.
    if (cjPitch > kMaxPitch) {
        vDebugPrint(DL_DECISION, "AllocateSurface - pitch %lu too large", cjPitch);
        lpData->ddRVal = DDERR_TOOBIGWIDTH;
        return 0;
    }
    // The flip cap is read from the description of the whole creation, so it holds for each
    // surface in the set.
    const BOOL bFlip = (lpData->lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_FLIP) && !bIsPlanarDatatype(ulDatatype) &&
                       !(fl & SURF_NOT_FLIPPABLE);
    // This replaces the creator's flags instead of adding to them, so the later tests on fl see
    // the flipping set and not the per-kind one.
    if (bFlip) fl = SURF_TILED_FLIP;
    // Surface tiling comes with the surface engine: until then only flipping surfaces follow the display's.
    else fl |= CH_NEVERTILE;
    fl |= kFixedPool;
    // An overlay stays in the local heap even when its caps ask for non-local memory.
    if ((dwCaps & DDSCAPS_NONLOCALVIDMEM) && !(dwCaps & DDSCAPS_OVERLAY)) fl |= CH_NONLOCAL;

    CH* pch;
    auto heap = [&]() { return (fl & CH_NONLOCAL) ? &ppdev->heapAgp : &ppdev->heapLocal; };
    if (fl & SURF_ZBUFFER) {
        pch = AllocZBufferCH(ppdev, heap(), lcl, cBpp / 8, fl & ~CH_NEVERTILE);
    } else if (dwCaps & DDSCAPS_TEXTURE) {
        // A texture the 3D engine does not draw into may be micro-tiled.
        if (!(dwCaps & DDSCAPS_3DDEVICE)) fl |= CH_MICROTILED;
        // The flag was added above for everything that does not flip. A texture drops it again so
        // that the tiling rules can choose its layout.
        fl &= ~CH_NEVERTILE;
        pch = pchAllocTexture(ppdev, lpData, iSurface, fl, ulDatatype);
        if (!pch && !(fl & CH_NONLOCAL) && (fl & SURF_FALLBACK_AGP) && !bLocalOnly(lcl) && (ppdev->flStatus & STAT_AGP_HEAP)) {
            // The whole set is marked, not just this surface. The surfaces still to come then take
            // CH_NONLOCAL from their own caps and go to AGP directly.
            for (DWORD j = 0; j < lpData->dwSCnt; ++j) lpData->lplpSList[j]->ddsCaps.dwCaps |= DDSCAPS_NONLOCALVIDMEM;
            fl |= CH_NONLOCAL;
            pch = pchAllocTexture(ppdev, lpData, iSurface, fl, ulDatatype);
        }
    } else {
        pch = AllocCHWithPitch(heap(), cjPitch, cy, fl);
    }
    // No counter has changed and no CH is linked to the surface yet, so there is nothing to undo
    // here.
    if (!pch) {
        vDebugPrint(DL_DECISION, "Out of memory");
        vDebugPrint(DL_DECISION, "Total DdrawMem Used %lx", pdd->cjDdrawMemory);
        lpData->ddRVal = DDERR_OUTOFVIDEOMEMORY;
        return 0;
    }
    // A Z buffer keeps the mask handle its allocator left in the CH; other kinds are marked as
    // having none. The offset starts out as none for both and is filled in only for an OGLZ
    // surface that did get a handle.
    if (!(fl & SURF_ZBUFFER)) ulZMaskHandle(pch) = DZMEM_NO_HANDLE;
    ulZMaskOffset(pch) = DZMEM_NO_HANDLE;
    if (bIsOGLZ(lpData->lpDDSurfaceDesc->ddpfPixelFormat) && ulZMaskHandle(pch) != DZMEM_NO_HANDLE) {
        ulZMaskOffset(pch) = ulDzmemOffset(&pdd->zmask, ulZMaskHandle(pch), 0);
        vDebugPrint(DL_DECISION, "Locked the OGxZ surface, dwZMaskOffset = %08lX", ulZMaskOffset(pch));
    }
    // Surfaces with the fallback flag are charged to the total once, at index 0. cjCounted records
    // with the CH how much was added.
    if (!(fl & SURF_FALLBACK_AGP) || iSurface == 0) {
        cjCounted(pch) = pch->cjSize;
        pdd->cjDdrawMemory += pch->cjSize;
    }
    vDebugPrint(DL_DECISION, "Total DdawMem Used %lx", pdd->cjDdrawMemory);
    vDebugPrint(DL_DECISION, "Available AGPMem %lx", ppdev->heapAgp.cjFree);
    vDebugPrint(DL_DECISION, "Available VidMem %lx", ppdev->heapLocal.cjFree);

    pch->cx = gbl->wWidth;
    pch->cy = gbl->wHeight;
    pch->cjPixel = cBpp / 8;
    pch->lPitchPixels = pch->lPitch / pch->cjPixel;
    pch->ulDatatype = ulDatatype;
    pch->ulColorFormat = ulFormat;
    vProgramCHPitchOffset(pch);
    pch->ulDDSurface = ulAddress(lcl);
    // dwCaps was read on entry, so a texture moved to AGP above is recorded with the caps it was
    // requested with.
    ulSurfaceKind(pch) = dwCaps;
    // The placement is read from the CH that was really allocated, not from the requested flags.
    const BOOL bNonLocal = (pch->flags & CH_NONLOCAL) != 0;
    gbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(pch);
    // The offset is relative to the heap the surface lies in. For AGP it is provisional: once the
    // mapping below succeeds, the creating process's own address replaces it.
    gbl->fpVidMem = pch->pjLinear - (bNonLocal ? ppdev->heapAgp.pjBase : ulAddress(ppdev->pHw->pjVideoMemory));
    gbl->lPitch = static_cast<LONG>(pch->lPitch);
    gbl->xHint = static_cast<LONG>(gbl->wWidth);
    gbl->yHint = static_cast<LONG>(gbl->wHeight);
    lpData->lpDDSurfaceDesc->dwFlags |= DDSD_PITCH;
    lpData->lpDDSurfaceDesc->lPitch = static_cast<LONG>(pch->lPitch);
    vDebugPrint(DL_DECISION, "Allocated Surface Offset=%lx Size=%lx", gbl->fpVidMem, pch->cjSize);
    vUpdateTXOffset(ppdev, pch);

    if (bFlip) {
        // The first tiled flipping surface switches the mode on, and later ones only raise the
        // count.
        if (pdd->cTiledFlipSurfaces++ == 0) bEnterTiledFlipMode(ppdev);
        if (!(ppdev->flCaps2 & CAPS2_NO_TILED_FLIP_COPY)) pdd->cTiledFlipSurfacesCopy = pdd->cTiledFlipSurfaces;
    }
    if (bNonLocal) {
        const ULONG hProcess = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(gbl->hCreatorProcess));
        if (!bMapCHToUserProcess(ppdev, hProcess, pch)) {
            CDX_ASSERT(FALSE, "AllocateSurface: Map NONLOCAL memory Failed");
            // The surface is already counted and linked at this point, so it has to be released
            // here. DdCreateSurface will not reach it.
            bReleaseSurface(ppdev, lcl);
            lpData->ddRVal = DDERR_OUTOFVIDEOMEMORY;
            return 0;
        }
        gbl->fpVidMem = pch->pvUser;
    }
    return 1;
}

DWORD APIENTRY DdCreateSurface(DD_CREATESURFACEDATA* lpData) {
    PDEV* ppdev = ppdevOf(lpData);
    vDebugPrint(DL_DECISION, "Surface Count: %lu", lpData->dwSCnt);
    lpData->ddRVal = DD_OK;
    vDdArmCaptureTarget(ppdev, lpData);
    ULONG ulResult = DDHAL_DRIVER_NOTHANDLED;
    ULONG i = 0;
    // The step to the next index runs after a failure too, so i ends one past the failed surface.
    // The roll-back below depends on that.
    for (; i < lpData->dwSCnt && lpData->ddRVal == DD_OK; ++i) ulResult = ulCreateOne(lpData, i);
    // While Direct3D is active every surface carries a record of the library's; one that can have
    // none is refused with the rest.
    const BOOL bD3D = (ppdev->flStatus & STAT_D3D) && ppdev->pD3DDevice;
    // The records are made only after all the surfaces exist. If one fails, the records made
    // before it are destroyed first, and then the surfaces themselves are released.
    for (ULONG j = 0; bD3D && lpData->ddRVal == DD_OK && j < lpData->dwSCnt; ++j) {
        if (bD3DCreateSurface(ppdev->pD3DDevice, lpData->lplpSList[j])) continue;
        for (ULONG k = 0; k < j; ++k) vD3DDestroySurface(ppdev->pD3DDevice, lpData->lplpSList[k]);
        lpData->ddRVal = E_OUTOFMEMORY;
        ulResult = DDHAL_DRIVER_HANDLED;
        // Here every surface was created, so i is set as if the one after the last had failed, and
        // the roll-back covers the full set.
        i = lpData->dwSCnt + 1;
    }
    if (lpData->ddRVal != DD_OK) {
        // Everything the surfaces before the failed one changed is undone, last first.
        for (ULONG j = i - 1; j-- > 0;) {
            DD_SURFACE_LOCAL* lcl = lpData->lplpSList[j];
            vDebugPrint(DL_DECISION, "Freeing Surface %lu memory with pCH=%08lX", j,
                        static_cast<ULONG>(lcl->lpGbl->dwReserved1));
            bReleaseSurface(ppdev, lcl);
        }
    }
    return ulResult;
}
