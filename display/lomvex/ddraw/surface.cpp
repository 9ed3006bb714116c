// Which surfaces DirectDraw may create, the pitch and size each gets in video memory, colour keys,
// locks that must not tear what is shown, and the mapping of video memory into a process.
#include <algorithm>

#include "lomvex/d3d/d3d.h"
#include "lomvex/ddraw/dd.h"
#include "lomvex/video/mocomp.h"

namespace {
// In pixels and inclusive: an overlay 768 wide passes and one 769 wide is refused, both when the
// format is queried and again when the surface is created.
constexpr DWORD kMaxOverlayWidth = 768;
// How many beam lines past the bottom edge of the overlay DdLock still accepts.
constexpr ULONG kLockLinesUnderOverlay = 160;

// Filled by bLayout. Pitch and size are in bytes and are range-checked there before being narrowed
// to 32 bits.
struct LAYOUT {
    DWORD pitch, size, bits;  // bits: 0 when the bit count is not written back
};

BOOL bOverlayOrSubpicture(DWORD caps, DWORD fourcc) { return (caps & DDSCAPS_OVERLAY) || fourcc == FOURCC_SUBF; }

// Pitch and size of a surface w x h of the given format; FALSE for a width its format refuses.
BOOL bLayout(const DDPIXELFORMAT& pf, DWORD caps, DWORD w, DWORD h, LAYOUT* p, DWORD* pwWidth) {
    // Kept in 64 bits so that the size of a very large surface reaches the range check at the end
    // instead of wrapping to a small value.
    ULONGLONG pitch, size;
    p->bits = 0;
    if (pf.dwFlags & DDPF_FOURCC) {
        switch (pf.dwFourCC) {
        case FOURCC_YUY2: case FOURCC_Y411: case FOURCC_YVYU: case FOURCC_UYVY:
            // Two bytes per pixel, rounded up to 8 bytes: a width of 101 needs 202 bytes and gets
            // a pitch of 208.
            pitch = (2ull * w + 7) & ~7ull;
            size = pitch * h;
            p->bits = 16;
            break;
        case FOURCC_YV12:
            // A width divisible by 8 is its own pitch; another goes up to a multiple of 16, so 100
            // becomes 112. The rounded value is also handed back as the new width, which
            // DdCreateSurface stores in the surface.
            pitch = (w % 8 == 0) ? w : (w + 15) & ~15u;
            *pwWidth = static_cast<DWORD>(pitch);
            // Twelve bits per pixel. The pitch is a multiple of 8 here, so the division is exact:
            // pitch 112 and height 100 give 168 * 100 = 16800 bytes.
            size = (pitch * 12 / 8) * h;
            p->bits = 12;
            break;
        case FOURCC_MPEG:
            if (w % 8) return FALSE;
            // The pitch goes up to a multiple of 32 while the width stays as asked: 720 pixels
            // give a pitch of 736.
            pitch = (w + 31) & ~31u;
            size = pitch * h * 12 / 8;
            p->bits = 12;
            break;
        case FOURCC_SUBF:
            if (w % 8) return FALSE;
            pitch = w;
            size = pitch * h;
            p->bits = 8;
            break;
        case FOURCC_AGPM:
            pitch = (w + 7ull) & ~7ull;
            size = pitch * h;
            p->bits = 8;
            break;
        default: return FALSE;
        }
    } else if (pf.dwFlags & DDPF_ZBUFFER) {
        // Four bytes per pixel whatever depth the format names, rounded up to 16 bytes.
        pitch = (4ull * w + 15) & ~15ull;
        size = pitch * h;
    } else if (pf.dwFlags & DDPF_LUMINANCE) {
        DWORD n = pf.dwLuminanceBitCount;
        pitch = n == 1 ? w / 8 + 7 : n == 2 ? w / 4 + 7 : n == 4 ? w / 2 + 7 : n == 8 ? w + 7ull : 2ull * w + 7;
        pitch &= ~7ull;
        size = pitch * h;
    } else {
        // Bits are rounded up to whole bytes, so a 15-bit format takes two bytes per pixel like a
        // 16-bit one.
        ULONGLONG bpp = (pf.dwRGBBitCount + 7) / 8;
        // Overlays and plain offscreen surfaces align to 8 bytes, the rest to 16. At 16 bits and
        // width 98 the row is 196 bytes, which makes a pitch of 200 or 208.
        ULONGLONG align = (caps & (DDSCAPS_OVERLAY | DDSCAPS_OFFSCREENPLAIN)) ? 7 : 15;
        pitch = (bpp * w + align) & ~align;
        size = pitch * h;
    }
    // Past this test both casts below are lossless. On FALSE the pitch and size in p are not set,
    // so a caller must not use them.
    if (pitch > 0xFFFF || size > 0xFFFFFFFFull) return FALSE;
    p->pitch = static_cast<DWORD>(pitch);
    p->size = static_cast<DWORD>(size);
    return TRUE;
}

// Asks DirectDraw to take the memory from its heap as a block of whole screen rows. The height is
// the size in rows rounded up, plus one spare row: with lDelta 4096, 16800 bytes need 5 rows and 6
// are requested. lDelta must be positive, since it is the divisor. The surface pitch is
// independent of the block width and is reported both in the surface and in the caller's
// description.
VOID vAllocate(PDEV* ppdev, DD_SURFACE_GLOBAL* g, DDSURFACEDESC* pd, DWORD pitch, DWORD size) {
    DWORD delta = static_cast<DWORD>(ppdev->lDelta);
    g->dwBlockSizeX = delta;
    g->dwBlockSizeY = (size + delta - 1) / delta + 1;
    g->fpVidMem = DDHAL_PLEASEALLOC_BLOCKSIZE;
    g->lPitch = static_cast<LONG>(pitch);
    pd->dwFlags |= DDSD_PITCH;
    pd->lPitch = static_cast<LONG>(pitch);
}

HRESULT hrRefuse() { return DDERR_INVALIDPIXELFORMAT; }

// Step 7 of the checks: what is left of textures, 3D targets and plain surfaces.
DWORD dwOtherSurface(PDEV* ppdev, PDD_CANCREATESURFACEDATA lpData) {
    const DDSURFACEDESC* d = lpData->lpDDSurfaceDesc;
    DWORD caps = d->ddsCaps.dwCaps;
    const DDPIXELFORMAT& pf = d->ddpfPixelFormat;
    // The refusal is stored first, so a path below that returns DDHAL_DRIVER_HANDLED without
    // storing DD_OK rejects the surface.
    lpData->ddRVal = hrRefuse();
    if (bOverlayOrSubpicture(caps, pf.dwFourCC) && !(pf.dwFlags & (DDPF_FOURCC | DDPF_RGB))) return DDHAL_DRIVER_HANDLED;
    // For these chips the decision is left to DirectDraw instead of being made here.
    if (ppdev->ulChipCode < 9) return DDHAL_DRIVER_NOTHANDLED;
    if (!(caps & DDSCAPS_TEXTURE)) {
        if (caps & (DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY | DDSCAPS_ZBUFFER)) lpData->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    // Without DDSD_PIXELFORMAT the description holds no format of its own to test, so the texture
    // is accepted as it is.
    if (!(d->dwFlags & DDSD_PIXELFORMAT)) {
        lpData->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    // The bit count shares its storage with the luminance and bump counts in DDPIXELFORMAT, so
    // this one read serves the tests on those formats too.
    DWORD n = pf.dwRGBBitCount;
    // Accepted are RGB of 16 or 32 bits, 16-bit bump maps, 16-bit luminance with alpha and 8-bit
    // luminance without it. The luminance tests compare both flags, so 8-bit luminance that
    // carries alpha is refused.
    BOOL ok = ((pf.dwFlags & DDPF_RGB) && (n == 16 || n == 32)) || ((pf.dwFlags & DDPF_BUMPDUDV) && n == 16) ||
              ((pf.dwFlags & (DDPF_LUMINANCE | DDPF_ALPHAPIXELS)) == (DDPF_LUMINANCE | DDPF_ALPHAPIXELS) && n == 16) ||
              ((pf.dwFlags & (DDPF_LUMINANCE | DDPF_ALPHAPIXELS)) == DDPF_LUMINANCE && n == 8);
    if (ok) lpData->ddRVal = DD_OK;
    else vDebugPrint(0, "DdCanCreateSurface fail : texture invalid pixel format.\n");
    return DDHAL_DRIVER_HANDLED;
}

// Whether the memory bandwidth carries one more overlay of width w (the overlays in use are added).
BOOL bOverlayFits(PDEV* ppdev, DWORD w, DWORD fourcc) {
    // Bits 1 and 2 stand for the two overlays. With just one in use, m - 1 is the index of that
    // overlay.
    ULONG m = ppdev->pGlobal->flOverlayInUse & 3;
    ULONG r;
    if (bCrt1Only(ppdev)) {
        // With both overlays in use there is no single width to add, so no bandwidth is computed.
        // Otherwise the widths are summed: one overlay shown 320 wide and a new one of 400 are
        // weighed as 720.
        if (m == 3) r = fourcc;
        else r = ulOverlayBandwidth(ppdev, w + (m ? ppdev->aOverlay[m - 1].ulDstWidth : 0), fourcc);
    } else if (bSingleOrDual(ppdev)) {
        r = ulOverlayBandwidth(ppdev, w, fourcc);
    } else {
        // With no overlay in use the width counts twice; for 400 pixels the bandwidth of 800 is
        // asked for.
        r = m ? fourcc : ulOverlayBandwidth(ppdev, 2 * w, fourcc);
    }
    // Without a test the format code itself is weighed: YUV formats pass, an RGB overlay does not.
    return r >= 10;
}
}  // namespace

// The tests run from general to special: same format as the display, overlay limits, listed FOURCC
// and 16-bit RGB formats, then dwOtherSurface for the remainder. An overlay that passes its limits
// is not yet accepted; its format still has to pass the later tests.
DWORD APIENTRY DdCanCreateSurface(PDD_CANCREATESURFACEDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    const DDSURFACEDESC* d = lpData->lpDDSurfaceDesc;
    const DDPIXELFORMAT& pf = d->ddpfPixelFormat;
    DWORD caps = d->ddsCaps.dwCaps;
    BOOL bFourCC = (pf.dwFlags & DDPF_FOURCC) != 0;
    // A surface in the display's own format needs no further test, and FOURCC_AGPM is accepted
    // before the format list is consulted.
    if (!lpData->bIsDifferentPixelFormat || (bFourCC && pf.dwFourCC == FOURCC_AGPM)) {
        lpData->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    vDebugPrint(3, "DdCanCreateSurface Different Pixel Format \n");
    // dwFourCC has a meaning only with DDPF_FOURCC, so 0 is passed without it and a stale code
    // cannot match FOURCC_SUBF.
    if (bOverlayOrSubpicture(caps, bFourCC ? pf.dwFourCC : 0)) {
        lpData->ddRVal = hrRefuse();
        if (d->dwWidth > kMaxOverlayWidth) return DDHAL_DRIVER_HANDLED;
        // On an 8-bit desktop with such a bridge, these chip revisions get no overlay at all,
        // whatever its width or format.
        if (ppdev->cBitsPerPel == 8 && ppdev->ulBridgeKind >= 2) {
            ULONG rev = ppdev->ulRevision;
            if (ppdev->ulChipCode == 14 && (rev <= 2 || rev == 0x10)) return DDHAL_DRIVER_HANDLED;
            if (ppdev->ulChipCode == 15 && rev <= 1) return DDHAL_DRIVER_HANDLED;
        }
        if (!bOverlayFits(ppdev, d->dwWidth, bFourCC ? pf.dwFourCC : 0)) return DDHAL_DRIVER_HANDLED;
        vDebugPrint(3, "DdCanCreateSurface: Overlay \n");
    }
    if (!(caps & DDSCAPS_TEXTURE)) {
        if (bFourCC) {
            vDebugPrint(3, "DdCanCreateSurface:  0x%lx YUV 0x%lx surface \n", pf.dwFlags, pf.dwFourCC);
            // gaFourCC is searched up to the count this device offers, and the walk stops at 8
            // entries even if cFourCC is larger.
            for (ULONG i = 0; i < ppdev->cFourCC && i < 8; ++i) {
                if (gaFourCC[i] != pf.dwFourCC) continue;
                DWORD bits = pf.dwFourCC == FOURCC_YV12 || pf.dwFourCC == FOURCC_MPEG ? 12
                             : pf.dwFourCC == FOURCC_SUBF                          ? 8
                                                                                   : 16;
                // Tests the bit count the caller passed in, so it has to come before the
                // assignment below that overwrites it.
                if (pf.dwFourCC == FOURCC_YV12 && pf.dwYUVBitCount == 0x403) {
                    vDebugPrint(0, "dwFrameBufferNo is not assigned yet!!!\n");
                    lpData->ddRVal = hrRefuse();
                    return DDHAL_DRIVER_HANDLED;
                }
                // The bit count goes back to the caller through the same description that pf
                // refers to.
                lpData->lpDDSurfaceDesc->ddpfPixelFormat.dwYUVBitCount = bits;
                lpData->ddRVal = DD_OK;
                return DDHAL_DRIVER_HANDLED;
            }
        } else if (pf.dwFlags & DDPF_RGB) {
            vDebugPrint(3, "DdCanCreateSurface: %libpp RGB surface %lx %lx %lx \n", pf.dwRGBBitCount, pf.dwRBitMask,
                        pf.dwGBitMask, pf.dwBBitMask);
            // Other RGB depths are not refused here; they fall through to dwOtherSurface.
            if (pf.dwRGBBitCount == 16) {
                lpData->ddRVal = DD_OK;
                return DDHAL_DRIVER_HANDLED;
            }
        }
    }
    return dwOtherSurface(ppdev, lpData);
}

// Prepares pitch and block size and then returns DDHAL_DRIVER_NOTHANDLED, which leaves the
// allocation itself to DirectDraw. DDHAL_DRIVER_HANDLED is returned just for failures, with the
// error in ddRVal.
DWORD APIENTRY DdCreateSurface(PDD_CREATESURFACEDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    DDSURFACEDESC* d = lpData->lpDDSurfaceDesc;
    vDebugPrint(3, "DdCreateSurface lpDDSurfaceDesc = %lx \n", ulAddr(d));
    vDebugPrint(3, "DdCreateSurface lplpSList = %lx, dwSCnt = %d \n", ulAddr(lpData->lplpSList), lpData->dwSCnt);
    if (!lpData->dwSCnt || !lpData->lplpSList) return DDHAL_DRIVER_NOTHANDLED;
    PDD_SURFACE_LOCAL l = lpData->lplpSList[0];
    DD_SURFACE_GLOBAL* g = l->lpGbl;
    DWORD caps = l->ddsCaps.dwCaps;
    const DDPIXELFORMAT& pf = g->ddpfSurface;
    BOOL bFourCC = (pf.dwFlags & DDPF_FOURCC) != 0;
    if ((caps & DDSCAPS_OVERLAY) && g->wWidth > kMaxOverlayWidth) {
        lpData->ddRVal = E_INVALIDARG;
        return DDHAL_DRIVER_HANDLED;
    }
    // The bit is cleared in caps as well as in the surface, so the later tests in this function
    // see the same flags.
    if ((caps & DDSCAPS_TEXTURE) && (caps & DDSCAPS_LOCALVIDMEM)) l->ddsCaps.dwCaps = caps &= ~DDSCAPS_LOCALVIDMEM;
    LAYOUT lay{};
    DWORD wWidth = g->wWidth;
    // Textures, 3D targets and Z-buffers come this way. FOURCC_AGPM is kept out so that it reaches
    // the FOURCC branch, where the bit count is written back.
    if (!(caps & (DDSCAPS_OVERLAY | DDSCAPS_OFFSCREENPLAIN)) && !(bFourCC && pf.dwFourCC == FOURCC_AGPM)) {
        if (!bLayout(pf, caps, g->wWidth, g->wHeight, &lay, &wWidth)) {
            lpData->ddRVal = E_INVALIDARG;
            return DDHAL_DRIVER_HANDLED;
        }
        vAllocate(ppdev, g, d, lay.pitch, lay.size);
    } else if (bFourCC) {
        if (!bLayout(pf, caps, g->wWidth, g->wHeight, &lay, &wWidth)) {
            lpData->ddRVal = E_INVALIDARG;
            return DDHAL_DRIVER_HANDLED;
        }
        // Differs from the requested width just for FOURCC_YV12, where 100 becomes 112 to match
        // the pitch.
        g->wWidth = wWidth;
        g->ddpfSurface.dwYUVBitCount = lay.bits;
        vDebugPrint(3, "DdCreateSurface FOURCC %lx allocation: size=%lx \n", pf.dwFourCC, lay.size);
        vAllocate(ppdev, g, d, lay.pitch, lay.size);
    } else if (pf.dwFlags & DDPF_RGB) {
        vDebugPrint(3, "DdCreateSurface RGB Format: %lx, %lx, %lx \n", pf.dwRBitMask, pf.dwGBitMask, pf.dwBBitMask);
        if (!bLayout(pf, caps, g->wWidth, g->wHeight, &lay, &wWidth)) {
            lpData->ddRVal = E_INVALIDARG;
            return DDHAL_DRIVER_HANDLED;
        }
        vDebugPrint(3, "DdCreateSurface RGB %lu bpp  allocation: size=%lu \n", pf.dwRGBBitCount, lay.size);
        if (caps & DDSCAPS_OVERLAY) {
            // The test precedes vAllocate, so a refused overlay leaves with no block size or pitch
            // set.
            if (pf.dwRGBBitCount != 16) {
                lpData->ddRVal = DDERR_INVALIDPIXELFORMAT;
                return DDHAL_DRIVER_HANDLED;
            }
            // An offscreen surface below is laid out here if its pixels are as many bytes as the
            // screen's. For another depth neither block size nor pitch is set, and DirectDraw is
            // left to deal with it.
            vAllocate(ppdev, g, d, lay.pitch, lay.size);
        } else if ((pf.dwRGBBitCount + 7) / 8 == ppdev->cjPixel) {
            vAllocate(ppdev, g, d, lay.pitch, lay.size);
        }
    }
    if (caps & DDSCAPS_OVERLAY) {
        // The caller can ask for a particular overlay through dwReserved. The result, 1 or 2,
        // doubles as the bit in flOverlayInUse; 0 means no preference.
        ULONG want = d->dwReserved == 0x10000 ? 1 : d->dwReserved == 0x20000 ? 2 : 0;
        if (want) {
            // The bit is tested but not taken here.
            if (ppdev->pGlobal->flOverlayInUse & want) {
                lpData->ddRVal = E_INVALIDARG;
                return DDHAL_DRIVER_HANDLED;
            }
            // Remembers the overlay number for DdDestroySurface, DdSetColorKey and DdLock, which
            // pick the overlay by it.
            g->dwReserved1 = want;
        }
    }
    // The two flags exclude each other, so setting one clears the other in the description
    // returned to the caller.
    if (caps & DDSCAPS_NONLOCALVIDMEM) {
        d->ddsCaps.dwCaps = (d->ddsCaps.dwCaps | DDSCAPS_NONLOCALVIDMEM) & ~DDSCAPS_LOCALVIDMEM;
    } else {
        d->ddsCaps.dwCaps = (d->ddsCaps.dwCaps | DDSCAPS_LOCALVIDMEM) & ~DDSCAPS_NONLOCALVIDMEM;
    }
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY DdDestroySurface(PDD_DESTROYSURFACEDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    PDD_SURFACE_LOCAL l = lpData->lpDDSurface;
    DD_SURFACE_GLOBAL* g = l->lpGbl;
    if (l->ddsCaps.dwCaps & DDSCAPS_OVERLAY) {
        ULONG n = static_cast<ULONG>(g->dwReserved1);
        // In clone mode both overlay bits are given back together, whichever number the surface
        // carries.
        if (bClone(ppdev)) {
            ppdev->pGlobal->flOverlayInUse &= ~3u;
            g->dwReserved1 = 1;
        } else if (n == 1 || n == 2) {
            // The number is its own bit: with both in use (3), destroying number 2 leaves 1.
            ppdev->pGlobal->flOverlayInUse &= ~n;
        }
        // An overlay still showing the surface stops before its memory goes, or it would stay taken.
        for (ULONG i = 0; i < 2; ++i)
            if (g->fpVidMem && ppdev->aOverlay[i].fpShown == g->fpVidMem) {
                // The bank is selected first because the enable call is not told which overlay is
                // meant. The test above skips a zero address, which would otherwise match an
                // overlay that shows nothing.
                vSelectOverlayBank(ppdev, i);
                vSetOverlayEnable(ppdev, 0);
                ppdev->aOverlay[i].fpShown = 0;
            }
    }
    // DirectDraw frees the surface after this call, so a pointer left in the table would dangle.
    // The walk does not stop at the first match, as the surface may be entered more than once.
    for (PDD_SURFACE_LOCAL& p : ppdev->apOverlaySurface)
        if (p == l) p = nullptr;
    if ((l->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (g->ddpfSurface.dwFlags & DDPF_FOURCC) && dwFourCC(g) == FOURCC_AGPM)
        vRestoreBitstreamSurface(l);
    // The engine may still be reading the texture, and its memory can be handed out again once
    // this returns.
    if (l->ddsCaps.dwCaps & DDSCAPS_TEXTURE) vWaitEngineIdle(ppdev);
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY DdSetColorKey(PDD_SETCOLORKEYDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    PDD_SURFACE_LOCAL l = lpData->lpDDSurface;
    // Number 2 selects bank 1; other values, including that of a surface without a number, select
    // bank 0.
    vSelectOverlayBank(ppdev, l->lpGbl->dwReserved1 == 2);
    if ((l->ddsCaps.dwCaps & (DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY)) == (DDSCAPS_TEXTURE | DDSCAPS_VIDEOMEMORY)) {
        DWORD h = l->lpSurfMore ? l->lpSurfMore->dwSurfaceHandle : 0;
        vDebugPrint(0, "Entering DdSetColorKey dwSurfaceHandle=%d\n", h);
        // This dwReserved1 belongs to the local surface and is not the overlay number, which is in
        // the global part. Without a handle there is no record to look up, and the call fails.
        SURFREC* rec = h ? pSurfRecOfEntry(static_cast<ULONG>(l->dwReserved1), h) : nullptr;
        if (!rec) {
            lpData->ddRVal = E_INVALIDARG;
            return DDHAL_DRIVER_HANDLED;
        }
        vDebugPrint(0, "DdSetColorKey surface=%x KeyLow=%x\n", h, lpData->ckNew.dwColorSpaceLowValue);
        // For a texture the key range is kept in its record, and no register is written here.
        rec->dwLclFlags |= DDRAWISURF_HASCKEYSRCBLT;
        rec->ulSrcKeyLow = lpData->ckNew.dwColorSpaceLowValue;
        rec->ulSrcKeyHigh = lpData->ckNew.dwColorSpaceHighValue;
        lpData->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    lpData->ddRVal = DD_OK;
    return (lpData->dwFlags & (DDCKEY_DESTBLT | DDCKEY_SRCBLT)) ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED;
}

// The tests go from the surface's format to the beam, a pending flip and the engine.
// DDERR_WASSTILLDRAWING asks the caller to try again; DDHAL_DRIVER_NOTHANDLED with DD_OK lets
// DirectDraw complete the lock.
DWORD APIENTRY DdLock(PDD_LOCKDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    PDD_SURFACE_LOCAL l = lpData->lpDDSurface;
    DD_SURFACE_GLOBAL* g = l->lpGbl;
    // ddpfSurface is filled in just when this flag is set, so the format is not looked at without
    // it.
    if (l->dwFlags & DDRAWISURF_HASPIXELFORMAT) {
        DWORD f = (g->ddpfSurface.dwFlags & DDPF_FOURCC) ? g->ddpfSurface.dwFourCC : 0;
        // These two formats skip the beam, flip and engine waits below.
        if (f == FOURCC_MPEG || f == FOURCC_SUBF) {
            lpData->ddRVal = DD_OK;
            return DDHAL_DRIVER_NOTHANDLED;
        }
        if (f == FOURCC_AGPM) {
            // A result other than zero ends the lock with that code; on success the common waits
            // below still apply.
            if (HRESULT hr = hrLockBitstreamSlot(ppdev, lpData)) {
                lpData->ddRVal = hr;
                return DDHAL_DRIVER_HANDLED;
            }
        }
    }
    // Concerns just the buffer last flipped to, which the overlay may be scanning out.
    if ((l->ddsCaps.dwCaps & DDSCAPS_OVERLAY) && g->fpVidMem == ppdev->fpFlipTo) {
        ULONG n = g->dwReserved1 == 2 ? 1 : 0;
        // The beam's lines under an overlay reaching past the screen are those of the blank: a window
        // below the last line the beam counts would keep every Lock waiting for ever.
        LONG lBottom = std::clamp(ppdev->aOverlay[n].rcDst.bottom, 0L, static_cast<LONG>(ppdev->cyScreen));
        ULONG bottom = static_cast<ULONG>(lBottom);
        ULONG line = ppdev->pfnGetScanLine(ppdev);
        if (line == 0 || line < bottom || line > bottom + kLockLinesUnderOverlay) {
            lpData->ddRVal = DDERR_WASSTILLDRAWING;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    if (hrFlipStatus(ppdev, g->fpVidMem) != DD_OK) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // DDLOCK_WAIT makes the call spin for the engine alone; the beam and flip tests above return
    // at once even with it.
    if (lpData->dwFlags & DDLOCK_WAIT) {
        vSpinWhileBusy(ppdev);
    } else if (bEngineBusy(ppdev)) {
        lpData->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    // A recognised benchmark scene is reported here, where its frame would have been replaced.
    if (gulSceneState > 0xFF) ulReportBenchmarkFrame();
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY DdMapMemory(PDD_MAPMEMORYDATA lpData) {
    PDEV* ppdev = ppdevOfDD(lpData->lpDD);
    if (lpData->bMap) {
        VIDEO_SHARE_MEMORY share{};
        share.ProcessHandle = lpData->hProcess;
        share.ViewOffset = 0;
        // All rows of video memory, rounded up to 64 KB: 3200 bytes by 1200 rows is 3840000 and
        // becomes 3866624.
        share.ViewSize = (static_cast<ULONG>(ppdev->lDelta) * ppdev->cyMemory + 0xFFFF) & ~0xFFFFu;
        // Null lets the system choose the address in the process. That address goes out in
        // fpProcess and has to come back unchanged for unmapping.
        share.RequestedVirtualAddress = nullptr;
        VIDEO_SHARE_MEMORY_INFORMATION info{};
        if (!bIoctl(ppdev, IOCTL_VIDEO_SHARE_VIDEO_MEMORY, &share, sizeof share, &info, sizeof info)) {
            vDebugPrint(0, "Failed IOCTL_VIDEO_SHARE_MEMORY \n");
            lpData->ddRVal = E_FAIL;
            return DDHAL_DRIVER_HANDLED;
        }
        lpData->fpProcess = reinterpret_cast<FLATPTR>(info.VirtualAddress);
    } else {
        VIDEO_SHARE_MEMORY share{};
        share.ProcessHandle = lpData->hProcess;
        share.RequestedVirtualAddress = reinterpret_cast<PVOID>(lpData->fpProcess);
        // A failed unmap is logged but still reported as DD_OK.
        if (!bIoctl(ppdev, IOCTL_VIDEO_UNSHARE_VIDEO_MEMORY, &share, sizeof share, nullptr, 0))
            vDebugPrint(0, "Failed IOCTL_VIDEO_UNSHARE_MEMORY \n");
    }
    lpData->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
