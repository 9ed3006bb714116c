// DirectDraw surfaces: what may be made, where each goes in video memory, the aperture slots through
// which the processor reaches tiled surfaces, and taking surfaces down again.
#include "jorvak/core/entries.h"
#include "jorvak/core/regs.h"
#include "jorvak/ddraw/ddraw.h"
#include "jorvak/ddraw/mocomp.h"
#include "jorvak/ddraw/streams.h"
#include "jorvak/memory/heap.h"
#include "jorvak/texture/tiling.h"

namespace {

constexpr DWORD kFourCCYUY2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr DWORD kFourCCQ7TC = MAKEFOURCC('Q', '7', 'T', 'C'), kFourCCDXT1 = MAKEFOURCC('D', 'X', 'T', '1');
constexpr DWORD kFourCCWide16 = 0xFFFFFFFF, kFourCCWide32 = 0xFFFFFFFE;
constexpr ULONG kOverlayMaxWidth = 800;
constexpr ULONG kStreamsNo32 = 0x2000;
constexpr ULONG kLockSlotRegister = SLOT_REGISTER(SLOT_LOCK_FIRST_GUESS);
constexpr ULONG kSmallBoard = 0x800000, kNarrowOverlay = 640;
constexpr ULONG kKindNonLocalPlaced = KIND_NONLOCAL | 0x20;

BOOL bMasks(const DDPIXELFORMAT& pf, DWORD r, DWORD g, DWORD b) {
    return pf.dwRBitMask == r && pf.dwGBitMask == g && pf.dwBBitMask == b;
}
BOOL b565(const DDPIXELFORMAT& pf) { return bMasks(pf, 0xF800, 0x7E0, 0x1F); }
BOOL b555(const DDPIXELFORMAT& pf) { return bMasks(pf, 0x7C00, 0x3E0, 0x1F); }

// Answers for a surface that is neither overlay nor texture; FALSE when the runtime is to decide.
BOOL bCanCreatePlain(PDEV* ppdev, const DDSURFACEDESC* pDesc, HRESULT* phr) {
    DWORD caps = pDesc->ddsCaps.dwCaps;
    const DDPIXELFORMAT* pf = (pDesc->dwFlags & DDSD_PIXELFORMAT) ? &pDesc->ddpfPixelFormat : nullptr;
    *phr = DD_OK;
    if (caps & DDSCAPS_ALPHA) {
        if (!pf || !(pf->dwFlags & DDPF_RGB) || pf->dwRGBBitCount != 16 || !b555(*pf)) *phr = DDERR_INVALIDPIXELFORMAT;
        return TRUE;
    }
    if (caps & DDSCAPS_ZBUFFER) {
        if (!pf || !(pf->dwFlags & DDPF_ZBUFFER) || (pf->dwZBufferBitDepth != 16 && pf->dwZBufferBitDepth != 32))
            *phr = DDERR_INVALIDPIXELFORMAT;
        return TRUE;
    }
    if (!(caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY))) return FALSE;
    if (!pf) return TRUE;
    BOOL bRgb = (pf->dwFlags & DDPF_RGB) != 0, bFourCC = (pf->dwFlags & DDPF_FOURCC) != 0;
    DWORD bits = pf->dwRGBBitCount;
    if (caps & DDSCAPS_3DDEVICE) {
        if (bFourCC || (bRgb && bits == 8)) *phr = DDERR_INVALIDPIXELFORMAT;
    } else if (bRgb && (bits == 24 || (bits == 8 && ppdev->bTrueColor))) {
        *phr = DDERR_INVALIDPIXELFORMAT;
    } else if (bFourCC) {
        if (pf->dwFourCC != kFourCCYUY2) *phr = DDERR_INVALIDPIXELFORMAT;
    }
    if (*phr == DD_OK && bRgb && ((bits == 16 && !b565(*pf)) || (bits == 32 && pf->dwRGBAlphaBitMask)))
        *phr = DDERR_INVALIDPIXELFORMAT;
    return TRUE;
}

// Answers for an overlay in local video memory; FALSE when no rule decides and the runtime is to.
BOOL bCanCreateOverlay(PDEV* ppdev, const DDSURFACEDESC* pDesc, const DDPIXELFORMAT* pf, HRESULT* phr) {
    BOOL bFourCC = pf && (pf->dwFlags & DDPF_FOURCC);
    DWORD fourcc = bFourCC ? pf->dwFourCC : 0;
    ULONG depth = pf ? pf->dwRGBBitCount : ppdev->ulBitCount;
    if (fourcc != kFourCCWide16 && fourcc != kFourCCWide32) ppdev->cLinearPlacements = 0;
    // The decoder's buffers are not shown: whatever the overlay can do, CreateSurface decides.
    if (bIsMoCompFourCC(fourcc) && fourcc != DECSURF_MCUN) {
        *phr = DD_OK;
        return TRUE;
    }
    BOOL bDecoderOutput = fourcc == DECSURF_MCUN || (fourcc == kFourCCYUY2 && ppdev->mc.bActive);
    if (fourcc == kFourCCYUY2 || bDecoderOutput) depth = 16;
    if ((!bOverlayOffered(ppdev) || ppdev->ulMinOverlayStretch > 1000) || (bFourCC && !bDecoderOutput && gMoComp.bObject)) {
        *phr = DDERR_NOOVERLAYHW;
        return TRUE;
    }
    *phr = DD_OK;
    if (bOverlayExceedsBandwidth(ppdev, pDesc->dwWidth, pDesc->dwHeight, depth)) *phr = E_OUTOFMEMORY;
    if (bFourCC) {
        if (bDecoderOutput) {
            BOOL bLowRes = ppdev->cxScreen == 1600 && ppdev->cyScreen == 1200 && ppdev->cjPelSize == 1;
            if ((ppdev->flModeAttributes & MODE_NO_AGP) || bLowRes || !bMoCompFitsMode(ppdev)) *phr = E_NOTIMPL;
        } else if (fourcc == kFourCCYUY2) {
            if (pDesc->dwWidth > kOverlayMaxWidth) *phr = E_OUTOFMEMORY;
        } else if (fourcc != kFourCCWide16 && fourcc != kFourCCWide32 && fourcc != kFourCCQ7TC && fourcc != kFourCCDXT1) {
            *phr = DDERR_INVALIDPIXELFORMAT;
        }
        return TRUE;
    }
    if (!pf) {
        if (!ppdev->bTrueColor) *phr = DDERR_INVALIDPIXELFORMAT;
        return !ppdev->bTrueColor;
    }
    if ((pf->dwFlags & DDPF_PALETTEINDEXED8) || !(pf->dwFlags & DDPF_RGB)) {
        *phr = DDERR_INVALIDPIXELFORMAT;
    } else if (depth == 16) {
        if (!b555(*pf) && !b565(*pf)) *phr = DDERR_INVALIDPIXELFORMAT;
        else if (pDesc->dwWidth > kOverlayMaxWidth) *phr = E_OUTOFMEMORY;
    } else if (depth != 32 || (ulBw(ppdev, BW_INTERLACE) & kStreamsNo32)) {
        *phr = DDERR_INVALIDPIXELFORMAT;
    }
    return TRUE;
}

ULONG ulDepthCode(ULONG bits) { return bits == 8 ? 0x40000000 : bits == 16 ? 0x80000000 : bits == 32 ? 0xC0000000 : 0; }

ULONG ulSizeCode(ULONG cx, ULONG bits) {
    if (bits == 8 || bits == 16) return ((cx + 63) << 18) & 0xFF000000;
    if (bits == 32) return ((cx + 31) << 19) & 0xFF000000;
    switch (cx) {
    case 64: return 0x100000;
    case 128: return 0x4200000;
    case 256: return 0x8400000;
    case 512: return 0xC800000;
    case 1024: return 0x11000000;
    case 2048: return 0x16000000;
    default: return 0;
    }
}

// The two FourCCs that only ask for room at 16 or 32 bits a pixel.
BOOL bWideFourCC(const DD_SURFACE_LOCAL* pLcl) {
    const DDPIXELFORMAT& pf = pLcl->lpGbl->ddpfSurface;
    return (pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (pf.dwFlags & DDPF_FOURCC) &&
           (pf.dwFourCC == kFourCCWide16 || pf.dwFourCC == kFourCCWide32);
}

BOOL bAgp(PDEV* ppdev) { return !(ppdev->flModeAttributes & MODE_NO_AGP); }

// Whether the overlay's chain (the first surface of it sized since the last overlay question) leaves
// room for a copy of every buffer in video memory.
VOID vSizeOverlayChain(PDEV* ppdev, ULONG d, ULONG cx, ULONG cy, ULONG cBackBuffers) {
    if (ppdev->cLinearPlacements) return;
    ULONG factor = !bAgp(ppdev) || ppdev->cjVideoMemory > kSmallBoard || cx <= kNarrowOverlay ? 2 : 1;
    ULONGLONG need = ULONGLONG{factor} * (cBackBuffers + 1) * d * cy * cx;
    ULONGLONG have = ULONGLONG{ppdev->cxMemory} * ppdev->cyMemory * ppdev->cjPelSize;
    if (have < need) ppdev->usStreamState &= ~STREAMS_OVERLAY_CHAIN;
    else ppdev->usStreamState |= STREAMS_OVERLAY_CHAIN;
}

// A wide overlay on a small board lies in AGP pages; the stream shows its video copy.
HRESULT hrPlaceNonLocalOverlay(PDEV* ppdev, SURFPRIV* p, ULONG d, ULONG cx, ULONG cy) {
    if (!(ppdev->usStreamState & STREAMS_OVERLAY_CHAIN)) return DDERR_OUTOFVIDEOMEMORY;
    ULONG lPitch = (d * cx + 31) & ~31u;
    if (!bAllocAgpBlock(ppdev, p, (lPitch * cy + 4095) / 4096)) return DDERR_OUTOFVIDEOMEMORY;
    p->flKind |= kKindNonLocalPlaced;
    p->ulAgpLinearCopy = p->aulAgpBlock[AGP_BLOCK_LINEAR];
    p->ulAgpDeviceCopy = p->aulAgpBlock[AGP_BLOCK_DEVICE];
    p->flState |= SURF_PLACED;
    p->ulLockSlot = p->ulCopySlot = SLOT_NONE;
    p->fpAperture = p->ulAgpLinearCopy;
    p->lPitch = lPitch;
    ++ppdev->cLinearPlacements;
    return DD_OK;
}

VOID vFreePriv(DD_SURFACE_GLOBAL* pGbl) {
    auto* p = reinterpret_cast<SURFPRIV*>(pGbl->dwReserved1);
    if (!p) return;
    if (p->pjSystemCopy) EngFreeMem(p->pjSystemCopy);
    if (p->pjLockBuffer) EngFreeMem(p->pjLockBuffer);
    EngFreeMem(p);
    pGbl->dwReserved1 = 0;
}

// Where the overlay's chain has room, each buffer gets a copy in video memory that the stream can
// show shrunk; a chain without room goes without, and then a buffer that must have one fails.
HRESULT hrVideoCopy(PDEV* ppdev, SURFPRIV* p, ULONG cx, ULONG cy, ULONG ulAlign, ULONG ulRound) {
    p->flKind &= ~KIND_VIDEO_COPY;
    if (!(ppdev->usStreamState & STREAMS_OVERLAY_CHAIN)) return (p->flKind & KIND_NONLOCAL) ? DDERR_OUTOFVIDEOMEMORY : DD_OK;
    HEAPNODE* poh = pOffscreenAlloc(ppdev, cx, cy, HEAP_VIDEO_ANY_SIZE, ppdev->pjScreen, ulAlign, ulRound, TRUE);
    if (!poh) poh = pOffscreenAlloc(ppdev, cx, cy, HEAP_VIDEO, ppdev->pjScreen, ulAlign, ulRound, TRUE);
    if (!poh) return DDERR_OUTOFVIDEOMEMORY;
    p->pohVideoCopy = poh;
    p->ulVideoCopyOffset = poh->ulAlignedOffset;
    p->flKind |= KIND_VIDEO_COPY;
    return DD_OK;
}

// The screen itself is the primary: the pipes show it, GDI draws it.
HRESULT hrCreatePrimary(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl) {
    DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    auto* p = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    if (!p) return E_OUTOFMEMORY;
    p->poh = ppdev->pnodeScreen;
    p->flState = SURF_CREATED | SURF_PLACED;
    p->ulLockSlot = p->ulCopySlot = SLOT_NONE;
    p->lTiledPitch = static_cast<ULONG>(ppdev->lDelta);
    p->lPrimaryPitch = static_cast<ULONG>(ppdev->lDeltaView);
    p->fpAperture = ppdev->ulPrimaryOffset;
    p->lPitch = static_cast<ULONG>(ppdev->bTrueColor ? ppdev->lDeltaView : ppdev->lDelta);
    pGbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(p);
    pGbl->fpVidMem = p->fpAperture;
    pGbl->lPitch = static_cast<LONG>(p->lPitch);
    return DD_OK;
}

// Places one surface of the given bytes per pixel in the offscreen heap. The buffers of the
// primary's chain take the screen's pitch, so that any of them can be shown.
HRESULT hrCreateLocal(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl, ULONG d, BOOL bPrimaryChain, ULONG cBackBuffers) {
    DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    DWORD caps = pLcl->ddsCaps.dwCaps;
    BOOL b3D = (caps & (DDSCAPS_ZBUFFER | DDSCAPS_3DDEVICE)) != 0;
    BOOL bOverlay = (caps & DDSCAPS_OVERLAY) != 0;
    ULONG mask = b3D ? 128 / d - 1 : 31;
    ULONG cx = bOverlay ? pGbl->wWidth : (pGbl->wWidth + mask) & ~mask;
    ULONG cy = bOverlay ? pGbl->wHeight : (pGbl->wHeight + 15) & ~15u;
    if (bPrimaryChain) cx = static_cast<ULONG>(ppdev->lDelta) / d;
    ULONG ulAlign = b3D ? 2048 : bOverlay ? 8 : 0, ulRound = b3D ? 0 : bOverlay ? 32 : 128;
    if (!ppdev->bTrueColor) {
        ulAlign = bOverlay ? 8 : 0;
        ulRound = (ppdev->flModeAttributes & MODE_LINEAR_64) ? 64 : 32;
    }
    auto* p = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    if (!p) return E_OUTOFMEMORY;
    pGbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(p);
    p->flState = SURF_CREATED;
    if (bOverlay) vSizeOverlayChain(ppdev, d, pGbl->wWidth, pGbl->wHeight, cBackBuffers);
    bMoveAllToSystemMemory(ppdev);
    pLcl->ddsCaps.dwCaps = (caps & ~DWORD{DDSCAPS_NONLOCALVIDMEM}) | DDSCAPS_LOCALVIDMEM;
    p->lPrimaryPitch = static_cast<ULONG>(ppdev->lDeltaView);
    ULONG cxAlloc = d * cx / ppdev->cjPelSize;
    if (bOverlay && bAgp(ppdev) && ppdev->cjVideoMemory <= kSmallBoard && pGbl->wWidth > kNarrowOverlay) {
        HRESULT hr = hrPlaceNonLocalOverlay(ppdev, p, d, pGbl->wWidth, pGbl->wHeight);
        if (hr == DD_OK) hr = hrVideoCopy(ppdev, p, cxAlloc, cy, ulAlign, ulRound);
        if (hr != DD_OK) {
            vReleaseAgpBlock(ppdev, p);
            vFreePriv(pGbl);
            return hr;
        }
        pGbl->fpVidMem = p->ulVideoCopyOffset;
        pGbl->lPitch = static_cast<LONG>(p->lPitch);
        if (bOverlayOffered(ppdev) && !(ppdev->flStatus & STAT_STREAMS_ON)) vStreamsOn(ppdev);
        return DD_OK;
    }
    ULONG kind = b3D ? HEAP_VIDEO : HEAP_PERMANENT_ANY_SIZE;
    HEAPNODE* poh = pOffscreenAlloc(ppdev, cxAlloc, cy, kind, ppdev->pjScreen, ulAlign, ulRound, TRUE);
    if (!poh) {
        vFreePriv(pGbl);
        return DDERR_OUTOFVIDEOMEMORY;
    }
    p->poh = poh;
    p->flState |= SURF_PLACED;
    p->lTiledPitch = poh->lDelta;
    // The streams fetch an overlay from its frame-buffer offset, so every overlay is placed linear.
    if (!ppdev->bTrueColor || bOverlay) {
        p->ulLockSlot = p->ulCopySlot = SLOT_NONE;
        p->fpAperture = poh->ulAlignedOffset;
        p->lPitch = poh->lDelta;
        ++ppdev->cLinearPlacements;
    } else {
        p->ulLockSlot = SLOT_LOCK_FIRST_GUESS;
        p->ulCopySlot = SLOT_COPY_FIRST_GUESS;
        p->ulLockRegister = kLockSlotRegister;
        p->ulCopyRegister = SLOT_REGISTER(SLOT_COPY_FIRST_GUESS);
        p->fpAperture = SLOT_LOCK_FIRST_GUESS * 0x1000000;
        p->lPitch = static_cast<ULONG>(ppdev->lDeltaView);
        ULONG bits = d * 8;
        p->ulApertureDesc = poh->ulAlignedOffset | ulDepthCode(bits) | ulSizeCode(poh->lDelta / d, bits);
    }
    pGbl->fpVidMem = p->fpAperture;
    pGbl->lPitch = static_cast<LONG>(p->lPitch);
    if (bOverlay && !bWideFourCC(pLcl) && hrVideoCopy(ppdev, p, cxAlloc, cy, ulAlign, ulRound) != DD_OK) {
        pOffscreenFree(ppdev, poh);
        vFreePriv(pGbl);
        return DDERR_OUTOFVIDEOMEMORY;
    }
    if (bOverlay && bOverlayOffered(ppdev) && !(ppdev->flStatus & STAT_STREAMS_ON)) vStreamsOn(ppdev);
    return DD_OK;
}

// The bytes of one texture level in video memory: whole tiles, or rows of 4 x 4 blocks.
ULONG cjTextureLevel(const DD_SURFACE_GLOBAL* pGbl, ULONG cBits) {
    ULONG cjBlock = cjTextureBlock(pGbl->ddpfSurface);
    return cjBlock ? cjBlockRow(pGbl->wWidth, cjBlock) * cBlockRows(pGbl->wHeight)
                   : cjTiledSize(pGbl->wWidth, pGbl->wHeight, cBits);
}

// A texture in AGP pages: the top level of a chain asks the miniport for the pages of every level,
// which then follow it at their sizes. The processor reaches the pages through their linear address.
HRESULT hrPlaceAgpTexture(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl, SURFPRIV* p, ULONG cj, ULONG cjChain, const SURFPRIV* pUpper) {
    DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    p->flState |= SURF_AGP;
    p->ulTextureMarker = 1;
    p->ulLockSlot = p->ulCopySlot = SLOT_NONE;
    if (pUpper) {
        p->ulAgpAddress = pUpper->ulAgpAddress + pUpper->cjSize;
    } else if (!bAllocAgpBlock(ppdev, p, ((cjChain > cj ? cjChain : cj) + 4095) / 4096)) {
        vFreePriv(pGbl);
        return DDERR_OUTOFVIDEOMEMORY;
    } else {
        p->ulAgpAddress = p->aulAgpBlock[AGP_BLOCK_LINEAR];
    }
    p->cjSize = cj;
    ULONG cjBlock = cjTextureBlock(pGbl->ddpfSurface);
    p->lPitch = cjBlock ? cjBlockRow(pGbl->wWidth, cjBlock) : pGbl->wWidth * (pGbl->ddpfSurface.dwRGBBitCount / 8);
    p->fpAperture = p->ulAgpAddress;
    pGbl->fpVidMem = p->fpAperture;
    pGbl->lPitch = static_cast<LONG>(p->lPitch);
    return DD_OK;
}

// A texture is a run of whole tiles, or of 4 x 4 blocks when compressed, reached by the processor
// through its lock buffer only. The levels of a mip chain follow one another in one block of video
// memory (`cjChain` bytes, taken by the top level), where the engine finds each after the one above;
// a lower level (`pAbove` the level above it) carries its place in a node of its own, in no heap list.
HRESULT hrCreateTexture(PDEV* ppdev, DD_SURFACE_LOCAL* pLcl, ULONG cBits, ULONG cjChain, const DD_SURFACE_LOCAL* pAbove) {
    DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    if (!(pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT)) return DDERR_INVALIDPIXELFORMAT;
    ULONG cjBlock = cjTextureBlock(pGbl->ddpfSurface);
    if ((pGbl->ddpfSurface.dwFlags & DDPF_FOURCC) && !cjBlock) return DDERR_INVALIDPIXELFORMAT;
    if (!cjBlock && !ulTileWidth(cBits)) return DDERR_INVALIDPIXELFORMAT;
    ULONG cj = cjTextureLevel(pGbl, cBits);
    if (!cj || pGbl->wWidth > 2048 || pGbl->wHeight > 2048) return DDERR_INVALIDPARAMS;
    const SURFPRIV* pUpper = pAbove ? pPriv(pAbove) : nullptr;
    if (pAbove && (!pUpper || !(pUpper->poh || (pUpper->flState & SURF_AGP)))) return DDERR_INVALIDPARAMS;
    auto* p = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    if (!p) return E_OUTOFMEMORY;
    pGbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(p);
    p->flState = SURF_CREATED;
    if (pLcl->ddsCaps.dwCaps & DDSCAPS_NONLOCALVIDMEM) return hrPlaceAgpTexture(ppdev, pLcl, p, cj, cjChain, pUpper);
    HEAPNODE* poh;
    if (pUpper) {
        poh = static_cast<HEAPNODE*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(HEAPNODE), ALLOC_TAG));
        if (poh) {
            poh->ulAlignedOffset = poh->ulOffset = pUpper->poh->ulAlignedOffset + cjTextureLevel(pAbove->lpGbl, cBits);
            poh->cjSize = cj;
        }
    } else {
        ULONG cjAll = cjChain > cj ? cjChain : cj;
        poh = pOffscreenAlloc(ppdev, TILE_BYTES, (cjAll + TILE_BYTES - 1) / TILE_BYTES, HEAP_VIDEO, ppdev->pjScreen,
                              TILE_BYTES, 0, FALSE);
    }
    if (!poh) {
        vFreePriv(pGbl);
        return pUpper ? E_OUTOFMEMORY : DDERR_OUTOFVIDEOMEMORY;
    }
    p->poh = poh;
    p->flState |= SURF_PLACED;
    p->ulLockSlot = p->ulCopySlot = SLOT_NONE;
    p->fpAperture = poh->ulAlignedOffset;
    // A compressed texture's rows are rows of blocks.
    p->lPitch = cjBlock ? cjBlockRow(pGbl->wWidth, cjBlock) : pGbl->wWidth * (cBits / 8);
    if (!cjBlock) p->ulApertureDesc = ulTilingDescriptor(pGbl->wWidth, cBits, poh->ulAlignedOffset);
    // A texture below the tile size keeps a shadow in system memory, described as one tile a row.
    if (!cjBlock && bTextureBelowTileSize(pGbl->wWidth, pGbl->wHeight, cBits)) {
        p->pjSystemCopy = static_cast<BYTE*>(EngAllocMem(FL_ZERO_MEMORY, p->lPitch * pGbl->wHeight, ALLOC_TAG));
        if (p->pjSystemCopy) {
            p->flState |= SURF_HAS_SHADOW;
            p->ulApertureDesc = (p->ulApertureDesc & 0xC0FFFFFF) | 0x1000000;
        }
    }
    pLcl->ddsCaps.dwCaps = (pLcl->ddsCaps.dwCaps & ~DWORD{DDSCAPS_NONLOCALVIDMEM}) | DDSCAPS_LOCALVIDMEM;
    pGbl->fpVidMem = p->fpAperture;
    pGbl->lPitch = static_cast<LONG>(p->lPitch);
    return DD_OK;
}

// Level `i` of the creation list: the top of a mip chain takes the memory of every level below it.
HRESULT hrCreateTextureLevel(PDEV* ppdev, PDD_CREATESURFACEDATA pd, DWORD i, ULONG cBits) {
    DD_SURFACE_LOCAL* pLcl = pd->lplpSList[i];
    if (!(pLcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP)) return hrCreateTexture(ppdev, pLcl, cBits, 0, nullptr);
    if (i) return hrCreateTexture(ppdev, pLcl, cBits, 0, pd->lplpSList[i - 1]);
    // Memory for the full chain down to 1 x 1, whatever the levels given: the engine reads them all.
    DD_SURFACE_GLOBAL level = *pLcl->lpGbl;
    ULONG cjChain = 0;
    for (;; level.wWidth = level.wWidth > 1 ? level.wWidth / 2 : 1, level.wHeight = level.wHeight > 1 ? level.wHeight / 2 : 1) {
        cjChain += cjTextureLevel(&level, cBits);
        if (level.wWidth == 1 && level.wHeight == 1) break;
    }
    return hrCreateTexture(ppdev, pLcl, cBits, cjChain, nullptr);
}

}  // namespace

ULONG ulLowestBit(ULONG fl) { return fl ? static_cast<ULONG>(__builtin_ctz(fl)) : 255; }

// The slot the surface holds, the slot it recorded when that is free, or the lowest free one.
BOOL bTakeLockSlot(PDEV* ppdev, DD_SURFACE_GLOBAL* pGbl) {
    auto* p = reinterpret_cast<SURFPRIV*>(pGbl->dwReserved1);
    SHAREDBLOCK* pShared = ppdev->pShared;
    if (!p || p->ulLockSlot >= SLOT_NONE) return FALSE;
    if (ulSharedRead(&pShared->flSlotsBusy) & (1u << p->ulLockSlot)) {
        if (pShared->apSlotOwner[p->ulLockSlot] == p) return TRUE;
        ULONG n = ulLowestBit(ulSharedRead(&pShared->flLockSlotsFree));
        if (n == 255) return FALSE;
        p->ulLockSlot = n;
        p->ulLockRegister = SLOT_REGISTER(n);
        p->fpAperture = n * 0x1000000;
        pGbl->fpVidMem = p->fpAperture;
    }
    ulSharedClearBits(&pShared->flLockSlotsFree, 1u << p->ulLockSlot);
    ulSharedSetBits(&pShared->flSlotsBusy, 1u << p->ulLockSlot);
    pShared->apSlotOwner[p->ulLockSlot] = p;
    vWriteReg(ppdev, p->ulLockRegister, p->ulApertureDesc);
    return TRUE;
}

VOID vDropLockSlot(PDEV* ppdev, DD_SURFACE_GLOBAL* pGbl) {
    auto* p = reinterpret_cast<SURFPRIV*>(pGbl->dwReserved1);
    if (!p || p->ulLockSlot >= SLOT_NONE || ppdev->pShared->apSlotOwner[p->ulLockSlot] != p) return;
    ulSharedSetBits(&ppdev->pShared->flLockSlotsFree, 1u << p->ulLockSlot);
    ulSharedClearBits(&ppdev->pShared->flSlotsBusy, 1u << p->ulLockSlot);
}

// A copy slot shares its window and register with the lock slot of its number: one in use for a
// lock is not free to copy through, whatever the copy mask says.
BOOL bTakeCopySlot(PDEV* ppdev, SURFPRIV* p) {
    SHAREDBLOCK* pShared = ppdev->pShared;
    if (!p) return FALSE;
    ULONG flBusy = ulSharedRead(&pShared->flSlotsBusy);
    if (p->ulCopySlot >= SLOT_NONE || (flBusy & (1u << p->ulCopySlot))) {
        if (p->ulCopySlot < SLOT_NONE && pShared->apSlotOwner[p->ulCopySlot + SLOT_NONE] == p) return TRUE;
        ULONG n = ulLowestBit(ulSharedRead(&pShared->flCopySlotsFree) & ~flBusy);
        if (n == 255) return FALSE;
        p->ulCopySlot = n;
    }
    ulSharedClearBits(&pShared->flCopySlotsFree, 1u << p->ulCopySlot);
    ulSharedSetBits(&pShared->flSlotsBusy, 1u << p->ulCopySlot);
    vSetCopySlot(ppdev, p);
    return TRUE;
}

VOID vSetCopySlot(PDEV* ppdev, SURFPRIV* p) {
    p->ulCopyRegister = SLOT_REGISTER(p->ulCopySlot);
    ppdev->pShared->apSlotOwner[p->ulCopySlot + SLOT_NONE] = p;
    vWriteReg(ppdev, p->ulCopyRegister, p->ulApertureDesc);
}

VOID vDropCopySlot(PDEV* ppdev, SURFPRIV* p) {
    if (!p || p->ulCopySlot >= SLOT_NONE || ppdev->pShared->apSlotOwner[p->ulCopySlot + SLOT_NONE] != p) return;
    ulSharedSetBits(&ppdev->pShared->flCopySlotsFree, 1u << p->ulCopySlot);
    ulSharedClearBits(&ppdev->pShared->flSlotsBusy, 1u << p->ulCopySlot);
}

DWORD APIENTRY CanCreateSurface(PDD_CANCREATESURFACEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    const DDSURFACEDESC* pDesc = pd->lpDDSurfaceDesc;
    if (!pDesc) return DDHAL_DRIVER_NOTHANDLED;
    DWORD caps = pDesc->ddsCaps.dwCaps;
    const DDPIXELFORMAT* pf = (pDesc->dwFlags & DDSD_PIXELFORMAT) ? &pDesc->ddpfPixelFormat : nullptr;
    // Of the non-local surfaces only textures are the driver's.
    if (caps & DDSCAPS_NONLOCALVIDMEM) {
        if ((ppdev->flModeAttributes & MODE_NO_AGP) || (caps & DDSCAPS_OVERLAY) ||
            ((caps & DDSCAPS_TEXTURE) && !ppdev->bTrueColor)) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
        if (!(caps & DDSCAPS_TEXTURE)) return DDHAL_DRIVER_NOTHANDLED;
    }
    pd->ddRVal = DD_OK;
    if (caps & DDSCAPS_TEXTURE) {
        BOOL bOk = pf && bIsTextureFormat(pf);
        pd->ddRVal = bOk ? DD_OK : DDERR_INVALIDPIXELFORMAT;
        // The compressed format is recorded as 4 bits a texel.
        if (bOk && cjTextureBlock(*pf) == 8) const_cast<DDPIXELFORMAT*>(pf)->dwRGBBitCount = 4;
        return DDHAL_DRIVER_HANDLED;
    }
    HRESULT hr;
    if (caps & DDSCAPS_OVERLAY) {
        if (!bCanCreateOverlay(ppdev, pDesc, pf, &hr)) return DDHAL_DRIVER_NOTHANDLED;
        pd->ddRVal = hr;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!bCanCreatePlain(ppdev, pDesc, &hr)) return DDHAL_DRIVER_NOTHANDLED;
    pd->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY CreateSurface(PDD_CREATESURFACEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    if (!pd->lplpSList || !pd->dwSCnt || !pd->lpDDSurfaceDesc) return DDHAL_DRIVER_NOTHANDLED;
    for (DWORD i = 0; i < pd->dwSCnt; ++i) {
        const DD_SURFACE_LOCAL* pLcl = pd->lplpSList[i];
        const DDPIXELFORMAT& pf = pLcl->lpGbl->ddpfSurface;
        DWORD c = (pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (pf.dwFlags & DDPF_FOURCC) ? pf.dwFourCC : 0;
        if (!bIsMoCompFourCC(c) && !(c == kFourCCYUY2 && ppdev->mc.bActive)) continue;
        if ((ppdev->flModeAttributes & MODE_NO_AGP) || !bMoCompFitsMode(ppdev)) {
            pd->ddRVal = DDERR_OUTOFVIDEOMEMORY;
            return DDHAL_DRIVER_HANDLED;
        }
        return hrCreateMoCompSurface(pd, ppdev);
    }
    for (DWORD i = 0; i < pd->dwSCnt; ++i) {
        DD_SURFACE_LOCAL* pLcl = pd->lplpSList[i];
        DWORD caps = pLcl->ddsCaps.dwCaps;
        BOOL bAgpTexture = (caps & DDSCAPS_NONLOCALVIDMEM) && (caps & DDSCAPS_TEXTURE);
        if ((caps & (DDSCAPS_NONLOCALVIDMEM | DDSCAPS_SYSTEMMEMORY)) && !bAgpTexture) return DDHAL_DRIVER_NOTHANDLED;
    }
    HRESULT hr = DD_OK;
    DWORD made = 0;
    BOOL bPrimaryChain = pd->lpDDSurfaceDesc && (pd->lpDDSurfaceDesc->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE);
    const DDSURFACEDESC* pDesc = pd->lpDDSurfaceDesc;
    ULONG cBackBuffers = (pDesc->dwFlags & DDSD_BACKBUFFERCOUNT) ? pDesc->dwBackBufferCount : 0;
    for (; made < pd->dwSCnt && hr == DD_OK; ++made) {
        DD_SURFACE_LOCAL* pLcl = pd->lplpSList[made];
        DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
        const DDPIXELFORMAT& pf = pGbl->ddpfSurface;
        ULONG d = (pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) ? pf.dwRGBBitCount / 8 : ppdev->cjPelSize;
        if ((pLcl->dwFlags & DDRAWISURF_HASPIXELFORMAT) && (pf.dwFlags & DDPF_FOURCC)) d = 2;
        if (pLcl->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) hr = hrCreatePrimary(ppdev, pLcl);
        else if (d == 0 || d > 4) hr = DDERR_INVALIDPIXELFORMAT;
        else if (pLcl->ddsCaps.dwCaps & DDSCAPS_TEXTURE) hr = hrCreateTextureLevel(ppdev, pd, made, d * 8);
        else hr = hrCreateLocal(ppdev, pLcl, d, bPrimaryChain && d == ppdev->cjPelSize, cBackBuffers);
    }
    if (hr != DD_OK) {
        // A chain is made whole or not at all.
        for (DWORD i = 0; i + 1 < made; ++i) {
            DD_DESTROYSURFACEDATA dd{pd->lpDD, pd->lplpSList[i], DD_OK, nullptr};
            DestroySurface(&dd);
        }
    }
    pd->ddRVal = hr;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroySurface(PDD_DESTROYSURFACEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_GLOBAL* pGbl = pd->lpDDSurface->lpGbl;
    if (bIsMoCompSurface(pGbl)) return bDestroyMoCompSurface(pd, ppdev) ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED;
    SURFPRIV* p = pPriv(pd->lpDDSurface);
    if (p) {
        // A surface destroyed while locked gives its slot back; no slot keeps a freed owner.
        SHAREDBLOCK* pShared = ppdev->pShared;
        if (p->ulLockSlot < SLOT_NONE && (ulSharedRead(&pShared->flSlotsBusy) & (1u << p->ulLockSlot)))
            vDropLockSlot(ppdev, pGbl);
        for (PVOID& pOwner : pShared->apSlotOwner)
            if (pOwner == p) pOwner = nullptr;
        // A lower mip level's node lies in no heap list: its memory is the top level's.
        if (p->poh && p->poh != ppdev->pnodeScreen) {
            if (p->poh->pohNext) pOffscreenFree(ppdev, p->poh);
            else EngFreeMem(p->poh);
        }
        if (p->pohVideoCopy) pOffscreenFree(ppdev, p->pohVideoCopy);
        vReleaseAgpBlock(ppdev, p);
        vFreePriv(pGbl);
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}
