// DirectDraw Blt and GetBltStatus: colour and depth fills and same-size copies, keyed or not, on the
// 2D engine; texture and compressed copies the engine cannot make go to the texture blits. What else
// the engine cannot do (stretching, format conversion, destination keys, other surfaces outside
// local video memory) goes back to the runtime.
#include "fenwyr/d3d/d3d.h"

#include <initializer_list>

namespace {
// Turns DirectDraw blits into short command sequences for the 2D engine. Blt first checks for a
// pending flip and for queue room, then sends fills to hrEngineFill, same-size copies to
// hrEngineCopy, and texture copies that the engine cannot take to vTextureBlt; what remains is
// returned as not handled. bsOf describes a surface as address, format and pitch for both engine
// paths. GetBltStatus uses the same flip and queue tests, so its answer agrees with what an
// asynchronous Blt would meet.
constexpr ULONG kFill = 0x4BCC8C00, kCopy = 0x4BCC0D40, kKeyedCopy = 0x4BCC8F40;
// Only the top byte differs between the directions; hrEngineCopy joins it to the low 24 bits of
// the copy command.
constexpr ULONG kBackward = 0x48000000, kForward = 0x4B000000;
constexpr ULONG kFillReserve = 0x38000;
constexpr ULONG kFreeForAsync = 13;
constexpr ULONG kPresentationsBeforeIdle = 3;
constexpr DWORD kPresentation = DDBLT_PRESENTATION | DDBLT_LAST_PRESENTATION;


// How the engine sees one surface of a blit.
struct BLTSURF {
    ULONG ulAddress, ulDesc, cBpp;
};

BOOL bSlot(const SURFPRIV* psp) { return psp && psp->ulLockSlot != SLOT_NONE; }

// The engine draws whole bytes a pixel: a 4-bit surface that is not compressed (an overlay of no
// FourCC keeps the application's count) it cannot address.
BOOL bEngineDepth(const DD_SURFACE_GLOBAL* pgbl) {
    const DWORD c = pgbl->ddpfSurface.dwRGBBitCount;
    return c == 8 || c == 16 || c == 24 || c == 32;
}

BLTSURF bsOf(PDEV* ppdev, const DD_SURFACE_GLOBAL* pgbl) {
    SURFPRIV* psp = psurfpriv(pgbl);
    BOOL bPrimary = pgbl->fpVidMem == ppdev->fpPrimary;
    BOOL bShadow = psp && (psp->flPriv & SP_SHADOW);
    ULONG cBpp = pgbl->ddpfSurface.dwRGBBitCount;
    ULONG ulAddress = static_cast<ULONG>(pgbl->fpVidMem);
    // The node's aligned offset replaces fpVidMem for surfaces with a lock slot or a shadow, since
    // their fpVidMem need not be where the pixels lie in the frame buffer.
    if (!bPrimary && (bSlot(psp) || bShadow) && psp->pnode) ulAddress = psp->pnode->ulAlignedOffset;
    // The pitch must belong to the address chosen above: the screen's for the primary, the node's
    // for a surface with a slot, otherwise the surface's own.
    ULONG cjPitch = bPrimary ? static_cast<ULONG>(ppdev->lDelta)
                    : bSlot(psp) && psp->pnode ? static_cast<ULONG>(psp->pnode->cjWidth)
                                               : static_cast<ULONG>(pgbl->lPitch);
    // Bytes to pixels: the shift is 0 at 8 bits, 1 at 16 and 2 at 32, so 2560 bytes at 32 bits are
    // 640 pixels. The descriptor then drops the low three bits.
    ULONG ulPitch = (cjPitch & 0xFFFF) >> (cBpp >> 4);
    BOOL bTiled = (bPrimary && ppdev->bTiled) || bSlot(psp) || bShadow;
    ULONG ulDesc = 0x10000000 | cBpp << 16 | (ulPitch & 0xFFF8);
    // Only 16 and 32 bits have a tiled form; a tiled surface of another depth keeps the plain
    // descriptor.
    if (bTiled && cBpp == 16) ulDesc = 0x12000000 | 16 << 16 | (ulPitch & 0xFFF8);
    if (bTiled && cBpp == 32) ulDesc = 0x13000000 | 32 << 16 | (ulPitch & 0xFFF8);
    return {ulAddress, ulDesc, cBpp};
}

// The mask keeps the sign bits of a negative x out of y. Sizes are packed the same way, height in
// the upper half.
ULONG ulXY(LONG x, LONG y) { return static_cast<ULONG>(y) << 16 | (static_cast<ULONG>(x) & 0xFFFF); }

ULONG cFreeEntries(PDEV* ppdev) { return FIFO_ENTRIES - (ulReadReg(ppdev, REG_STATUS) & STATUS_COUNT); }

HRESULT hrEngineFill(PDEV* ppdev, PDD_BLTDATA pd) {
    BLTSURF d = bsOf(ppdev, pd->lpDDDestSurface->lpGbl);
    const RECTL& r = pd->rDest;
    SEQUENCE s(ppdev, kFillReserve, 6);
    // Nothing has been put yet, so the caller can simply repeat the call.
    if (!s.bReady) return DDERR_WASSTILLDRAWING;
    // The engine takes the words by position, and their number must match the 6 given to SEQUENCE.
    for (ULONG ul : {kFill, d.ulAddress, d.ulDesc, pd->bltFX.dwFillColor, ulXY(r.left, r.top),
                     ulXY(r.right - r.left, r.bottom - r.top)})
        s.put(ul);
    return DD_OK;
}

HRESULT hrEngineCopy(PDEV* ppdev, PDD_BLTDATA pd, BOOL bKeyed, const BLTSURF& src, const BLTSURF& dst) {
    RECTL rs = pd->rSrc, rd = pd->rDest;
    BOOL bBackward = FALSE;
    if (pd->lpDDSrcSurface->lpGbl == pd->lpDDDestSurface->lpGbl) {
        // Right and bottom edges are exclusive, so rectangles that merely touch do not overlap.
        BOOL bOverlap = rs.left < rd.right && rd.left < rs.right && rs.top < rd.bottom && rd.top < rs.bottom;
        // Moving rows 0 to 9 down by one in forward order would overwrite row 1 before it was
        // read. A destination further down, or to the right on the same rows, is therefore copied
        // from the end.
        bBackward = bOverlap && ((rd.top == rs.top && rd.left > rs.left) || rd.top > rs.top);
    }
    ULONG ulCmd = (bKeyed ? kKeyedCopy : kCopy) & 0x00FFFFFF;
    ulCmd |= bBackward ? kBackward : kForward;
    LONG xs = rs.left, ys = rs.top, xd = rd.left, yd = rd.top;
    // A backward copy starts at the last pixel inside each rectangle, hence the minus one.
    if (bBackward) xs = rs.right - 1, ys = rs.bottom - 1, xd = rd.right - 1, yd = rd.bottom - 1;
    // Eight words follow, or nine with the key; adding or dropping a put means changing both
    // counts.
    SEQUENCE s(ppdev, bKeyed ? 10 : 9, bKeyed ? 9 : 8);
    if (!s.bReady) return DDERR_WASSTILLDRAWING;
    s.put(ulCmd);
    s.put(src.ulAddress);
    s.put(src.ulDesc);
    s.put(dst.ulAddress);
    s.put(dst.ulDesc);
    if (bKeyed) {
        ULONG ulKey = pd->bltFX.ddckSrcColorkey.dwColorSpaceLowValue;
        const DD_SURFACE_GLOBAL* pgbl = pd->lpDDSrcSurface->lpGbl;
        SURFPRIV* psp = psurfpriv(pgbl);
        // A 32-bit source with an alpha channel keys its first pixel with the alpha it has.
        if (src.cBpp == 32 && pgbl->ddpfSurface.dwRGBAlphaBitMask != 0xFF && psp && psp->pnode) {
            ULONG ulFirst = *reinterpret_cast<const ULONG*>(ppdev->pjFrameBuffer + psp->pnode->ulAlignedOffset);
            // Only the colour is compared. A key of 0x00FF00FF and a first pixel of 0xFFFF00FF
            // make the key 0xFFFF00FF; if the colours differ, the key stays as given.
            if ((ulFirst & 0xFFFFFF) == (ulKey & 0xFFFFFF)) ulKey = ulFirst;
        }
        s.put(ulKey);
    }
    s.put(ulXY(xs, ys));
    s.put(ulXY(xd, yd));
    // One size serves both rectangles, which is why Blt turns away unequal ones before coming
    // here.
    s.put(ulXY(rd.right - rd.left, rd.bottom - rd.top));
    return DD_OK;
}

BOOL bLocalOrPrimary(PDEV* ppdev, const DD_SURFACE_LOCAL* plcl) {
    // The primary is recognised by its address, so it passes even without the local memory flag.
    return (plcl->ddsCaps.dwCaps & DDSCAPS_LOCALVIDMEM) || plcl->lpGbl->fpVidMem == ppdev->fpPrimary;
}

VOID vAfterEngineCopy(const DD_SURFACE_LOCAL* plcl) {
    SURFPRIV* psp = psurfpriv(plcl);
    if (bSlot(psp)) psp->flPriv |= SP_HW_CURRENT;
}
}  // namespace

BOOL bCompressed(const DD_SURFACE_GLOBAL* pgbl) {
    const DDPIXELFORMAT& pf = pgbl->ddpfSurface;
    // dwFourCC is looked at only when the flag says it is in use. A FourCC outside the list below
    // counts as not compressed.
    if (!(pf.dwFlags & DDPF_FOURCC)) return FALSE;
    DWORD c = pf.dwFourCC;
    return c == MAKEFOURCC('Q', '7', 'T', 'C') || c == MAKEFOURCC('D', 'X', 'T', '1') ||
           c == MAKEFOURCC('D', 'X', 'T', '2') || c == MAKEFOURCC('D', 'X', 'T', '3') ||
           c == MAKEFOURCC('D', 'X', 'T', '4') || c == MAKEFOURCC('D', 'X', 'T', '5');
}

BOOL bDxCmdBufferMode(PDEV* ppdev) { return ppdev->pShared->ajSwitch[SW_DIRECTX] != 0; }

DWORD APIENTRY Blt(PDD_BLTDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_LOCAL* pdst = pd->lpDDDestSurface;
    // Comes before every other test, so that nothing is drawn while a flip involving the
    // destination is pending.
    HRESULT hr = hrFlipPending(ppdev, pdst);
    if (hr != DD_OK) {
        pd->ddRVal = hr;
        return DDHAL_DRIVER_HANDLED;
    }
    // An asynchronous caller prefers a refusal to a wait, so it is turned away when fewer than 13
    // entries are free.
    if ((pd->dwFlags & DDBLT_ASYNC) && cFreeEntries(ppdev) < kFreeForAsync) {
        pd->ddRVal = DDERR_WASSTILLDRAWING;
        return DDHAL_DRIVER_HANDLED;
    }
    if (pd->dwFlags & kPresentation) {
        // Keeps presentations from piling up: once three have been counted, the next waits for the
        // engine. Only the last blit of a presentation adds to the count, however many blits it is
        // made of.
        if (ppdev->jQueuedBlits >= kPresentationsBeforeIdle) vWaitForIdle(ppdev);
        if (pd->dwFlags & DDBLT_LAST_PRESENTATION) ++ppdev->jQueuedBlits;
    }
    SURFPRIV* pspDst = psurfpriv(pdst);
    if (pd->dwFlags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) {
        // Shadowed, compressed or re-tiling surfaces belong to the Direct3D code: the runtime fills them.
        if ((pspDst && (pspDst->flPriv & (SP_SHADOW | SP_NONLOCAL))) || bCompressed(pdst->lpGbl) ||
            !bLocalOrPrimary(ppdev, pdst) || !bEngineDepth(pdst->lpGbl)) {
            pd->ddRVal = DD_OK;
            return DDHAL_DRIVER_NOTHANDLED;
        }
        pd->ddRVal = hrEngineFill(ppdev, pd);
        return DDHAL_DRIVER_HANDLED;
    }
    DD_SURFACE_LOCAL* psrc = pd->lpDDSrcSurface;
    // A missing source has to be caught before lpGbl is read through it below.
    if (!psrc) return DDHAL_DRIVER_NOTHANDLED;
    const DD_SURFACE_GLOBAL *pgd = pdst->lpGbl, *pgs = psrc->lpGbl;
    LONG cxd = pd->rDest.right - pd->rDest.left, cyd = pd->rDest.bottom - pd->rDest.top;
    LONG cxs = pd->rSrc.right - pd->rSrc.left, cys = pd->rSrc.bottom - pd->rSrc.top;
    BOOL bSameSize = cxd == cxs && cyd == cys;
    // The exclusive or leaves the RGB flag set only when one surface has it and the other does
    // not.
    BOOL bSameKind = ((pgd->ddpfSurface.dwFlags ^ pgs->ddpfSurface.dwFlags) & DDPF_RGB) == 0 &&
                     pgd->ddpfSurface.dwRGBBitCount == pgs->ddpfSurface.dwRGBBitCount &&
                     bSameTexelSize(pgd->ddpfSurface, pgs->ddpfSurface);
    // Stretching and conversion are offered to one class of applications only, which this device
    // does not recognise; neither does the engine key on the destination.
    if (!bSameSize) return DDHAL_DRIVER_NOTHANDLED;
    const BOOL bTexture = ((pdst->ddsCaps.dwCaps | psrc->ddsCaps.dwCaps) & DDSCAPS_TEXTURE) != 0;
    // Textures may use the engine only when both pitches are multiples of 128 bytes; other
    // surfaces are not held to that.
    const BOOL bEngine = bLocalOrPrimary(ppdev, pdst) && bLocalOrPrimary(ppdev, psrc) && !bCompressed(pgd) &&
                         (!bTexture || (pgd->lPitch % 128 == 0 && pgs->lPitch % 128 == 0));
    if (!bEngine) {
        // The texture path takes no colour key, so a keyed request is answered with an error
        // instead of being copied without its key.
        if (pd->dwFlags & (DDBLT_KEYSRCOVERRIDE | DDBLT_KEYDESTOVERRIDE)) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
        // Textures and compressed levels are the texture code's; other surfaces outside local memory the runtime's.
        if (!bSameKind || !(bTexture || bCompressed(pgd))) return DDHAL_DRIVER_NOTHANDLED;
        vTextureBlt(psrc, pdst, &pd->rSrc, &pd->rDest, ppdev);
        pd->ddRVal = DD_OK;
        return DDHAL_DRIVER_HANDLED;
    }
    if ((pd->dwFlags & DDBLT_KEYDESTOVERRIDE) || !bEngineDepth(pgd) || !bEngineDepth(pgs)) return DDHAL_DRIVER_NOTHANDLED;
    BLTSURF src = bsOf(ppdev, pgs), dst = bsOf(ppdev, pgd);
    if (bSameKind) {
        BOOL bKeyed = (pd->dwFlags & DDBLT_KEYSRCOVERRIDE) != 0;
        // 24-bit surfaces pass bEngineDepth and can be filled, but copies between them go back to
        // the runtime.
        if (src.cBpp == 24) return DDHAL_DRIVER_NOTHANDLED;
        pd->ddRVal = hrEngineCopy(ppdev, pd, bKeyed, src, dst);
        vAfterEngineCopy(pdst);
        return DDHAL_DRIVER_HANDLED;
    }
    // The formats differ in kind here, but equal depth, pitch and FourCC let the pixels be moved
    // as raw bits, with no key.
    if ((pd->dwFlags & DDBLT_ROP) && pgd->lPitch == pgs->lPitch && pgd->ddpfSurface.dwFourCC == pgs->ddpfSurface.dwFourCC &&
        pgd->ddpfSurface.dwRGBBitCount == pgs->ddpfSurface.dwRGBBitCount) {
        pd->ddRVal = hrEngineCopy(ppdev, pd, FALSE, src, dst);
        vAfterEngineCopy(pdst);
        return DDHAL_DRIVER_HANDLED;
    }
    return DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY GetBltStatus(PDD_GETBLTSTATUSDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    // Two questions share this entry: whether another blit could be queued now, and, in the other
    // branch, whether the engine has finished those already given.
    if (pd->dwFlags & DDGBS_CANBLT) {
        pd->ddRVal = hrFlipPending(ppdev, pd->lpDDSurface);
        if (pd->ddRVal == DD_OK && cFreeEntries(ppdev) < kFreeForAsync) pd->ddRVal = DDERR_WASSTILLDRAWING;
    } else {
        pd->ddRVal = bEngineBusy(ppdev) ? DDERR_WASSTILLDRAWING : DD_OK;
    }
    return DDHAL_DRIVER_HANDLED;
}
