// DirectDraw surfaces: which descriptions the device takes, where each surface's memory comes from
// (the offscreen heap; tiled in 16- and 32-bit modes, where the processor reaches it through aperture
// slots), and the record the driver keeps on each.
#include "fenwyr/d3d/d3d.h"

#include <cstring>

namespace {
constexpr DWORD kD3DCaps = DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER;
constexpr DWORD kNoFourCC1 = 0xFFFFFFFF, kNoFourCC2 = 0xFFFFFFFE;
constexpr ULONG kTileSlotAddress = 0x3000000;  // where lock slot 3 shows a surface
constexpr ULONG kTiledLockSlot = 3, kTiledCopySlot = 2;
constexpr ULONG kLinearSlotInUse = 0x40;  // lock slot 6, the linear levels'
constexpr ULONG kDecoderRoomSmall = 0x4F0000, kDecoderRoomLarge = 0x5F0000;
constexpr ULONG kTextureGone = 0xC0010000;

constexpr DWORD fcc(char a, char b, char c, char d) { return MAKEFOURCC(a, b, c, d); }
constexpr ULONG kAnyMasks3D = 0x2000;  // flAppCompat2: 16-bit 3D-device textures of any masks
constexpr ULONG kMaxTexture32 = 2048;
constexpr ULONG kKeepLocal = 0x200, kFallBack = 0x10000;  // flAppCompat2

BOOL bRgb(const DDPIXELFORMAT& pf) { return (pf.dwFlags & DDPF_RGB) != 0; }
BOOL bFourCC(const DDPIXELFORMAT& pf) { return (pf.dwFlags & DDPF_FOURCC) != 0; }
BOOL b555(const DDPIXELFORMAT& pf) {
    return pf.dwRGBBitCount == 16 && pf.dwRBitMask == 0x7C00 && pf.dwGBitMask == 0x3E0 && pf.dwBBitMask == 0x1F;
}
BOOL b565(const DDPIXELFORMAT& pf) {
    return pf.dwRGBBitCount == 16 && pf.dwRBitMask == 0xF800 && pf.dwGBitMask == 0x7E0 && pf.dwBBitMask == 0x1F;
}
BOOL bRealFourCC(const DDPIXELFORMAT& pf) {
    return bFourCC(pf) && pf.dwFourCC != kNoFourCC1 && pf.dwFourCC != kNoFourCC2;
}
// The bit count a FourCC surface takes, 0 for a code the device does not know.
DWORD dwFourCCBits(DWORD code) {
    if (code == fcc('Y', 'U', 'Y', '2')) return 16;
    if (code == fcc('Q', '7', 'T', 'C') || code == fcc('D', 'X', 'T', '1')) return 4;
    if (code == fcc('D', 'X', 'T', '2') || code == fcc('D', 'X', 'T', '3') || code == fcc('D', 'X', 'T', '4') ||
        code == fcc('D', 'X', 'T', '5'))
        return 8;
    return 0;
}
// Video memory beside the visible primary that decoder buffers need.
BOOL bRoomForDecoder(PDEV* ppdev, DWORD dwHeight) {
    ULONG cjLeft = ppdev->cjVideoMemory - static_cast<ULONG>(ppdev->cjPel * ppdev->cxScreen * ppdev->cyScreen);
    return cjLeft > (dwHeight <= 480 ? kDecoderRoomSmall : kDecoderRoomLarge);
}

SURFPRIV* pspNew(DD_SURFACE_GLOBAL* pgbl) {
    auto* psp = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    if (!psp) return nullptr;
    psp->ulLockSlot = psp->ulCopySlot = SLOT_NONE;
    psp->ulLockRegister = psp->ulCopyRegister = REG_SLOT0 + 4 * SLOT_NONE;
    pgbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(psp);
    return psp;
}

// 8 x 8 tiles of a level.
ULONG ulTiles(ULONG w, ULONG h) { return ((w + 7) / 8) * ((h + 7) / 8); }

DD_SURFACE_LOCAL* plclNextLevel(const DD_SURFACE_LOCAL* plcl) {
    return plcl->lpAttachList ? plcl->lpAttachList->lpAttached : nullptr;
}
DWORD dwLevelCount(const DD_SURFACE_LOCAL* plcl) { return plcl->lpSurfMore ? plcl->lpSurfMore->dwMipMapCount : 0; }
BOOL bTopOfChain(const DD_SURFACE_LOCAL* plcl) {
    return (plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) && dwLevelCount(plcl) > 1 && plclNextLevel(plcl);
}

// A chain's levels lie in its top's block: the tiles of every level with a side above 7, and one more
// for the levels of side 4 and under, which share it.
ULONG ulChainTiles(ULONG w, ULONG h) {
    ULONG n = 0;
    for (; w > 7 || h > 7; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) n += ulTiles(w, h);
    return n + 1;
}

// Bytes the level after one of w x h moves on by once both its sides are 4 or less: the small levels
// sit beside one another in the same tile.
ULONG ulTailStep(ULONG w, ULONG h, ULONG l) {
    const ULONG cj = l / 8;
    if (w == 4 || h == 4) return l >= 16 ? 4 * cj : l == 8 ? 32 : 16;
    if (w == 2 || h == 2) return l >= 16 ? 32 * cj : l == 8 ? 16 : 8;
    return 0;
}

// The pitch of a compressed level's rows (four to a row of blocks): a level narrower than a block
// still holds a whole one.
LONG lCompressedPitch(ULONG l, ULONG w) {
    const ULONG cx = w > 4 ? w : 4;
    return static_cast<LONG>(l == 4 ? cx / 2 : cx);
}

// Every level below the top gets its record and a private node that holds its offset from the top.
BOOL bLayOutLowerLevels(DD_SURFACE_LOCAL* ptop, ULONG l, DWORD code) {
    const BOOL bWideBlocks = code == fcc('D', 'X', 'T', '2') || code == fcc('D', 'X', 'T', '3') ||
                             code == fcc('D', 'X', 'T', '4') || code == fcc('D', 'X', 'T', '5');
    const ULONG ulTileShift = l == 32 ? 8 : (l + (bWideBlocks ? 4 : 0)) / 8 + 5;
    ULONG w = ptop->lpGbl->wWidth, h = ptop->lpGbl->wHeight, T = 0, ulOffset = 0;
    DD_SURFACE_LOCAL* plcl = ptop;
    for (DWORD i = 1; i < dwLevelCount(ptop) && (plcl = plclNextLevel(plcl)); ++i) {
        T += ulTiles(w, h);
        ulOffset = (w > 4 || h > 4) ? T << ulTileShift : ulOffset + ulTailStep(w, h, l);
        w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1;
        DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
        if (psurfpriv(pgbl)) continue;  // a surface already placed keeps its own record
        // A compressed level takes the top's bit count, else it would be placed as tiled texels.
        if (code && !pgbl->ddpfSurface.dwRGBBitCount) pgbl->ddpfSurface.dwRGBBitCount = l;
        SURFPRIV* psp = pspNew(pgbl);
        if (!psp) return FALSE;
        auto* pnode = static_cast<HEAPNODE*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(HEAPNODE), ALLOC_TAG));
        if (!pnode) return FALSE;
        psp->pnode = pnode;
        pnode->cx = static_cast<LONG>(pgbl->wWidth);
        pnode->cy = pgbl->wHeight;
        pnode->ulOffset = pnode->ulAlignedOffset = ulOffset;  // from the top until it is placed
        pnode->cjWidth = static_cast<LONG>((pgbl->wWidth * l / 8 + l - 1) / l * l);
        if (l == 4 || (code && l == 8)) pgbl->lPitch = lCompressedPitch(l, pgbl->wWidth);
    }
    return TRUE;
}

struct SIZEREQUEST {
    LONG cx;
    ULONG cy, cjAlign, cjRound;
};

HRESULT hrPlain(PDEV* ppdev, DWORD caps, const DDPIXELFORMAT& pf, DDPIXELFORMAT* ppfOut) {
    if (!(caps & DDSCAPS_3DDEVICE)) {
        if (bRgb(pf) && ((pf.dwRGBBitCount == 8 && ppdev->bTiled) || b555(pf) || pf.dwRGBBitCount == 24))
            return DDERR_INVALIDPIXELFORMAT;
        if (bFourCC(pf)) {
            DWORD bits = dwFourCCBits(pf.dwFourCC);
            if (!bits) return DDERR_INVALIDPIXELFORMAT;
            ppfOut->dwRGBBitCount = bits;
        }
        return (pf.dwFlags & DDPF_PALETTEINDEXED8) ? DDERR_INVALIDPIXELFORMAT : DD_OK;
    }
    if (bFourCC(pf) || (bRgb(pf) && pf.dwRGBBitCount == 8)) return DDERR_INVALIDPIXELFORMAT;
    if (bRgb(pf) && pf.dwRGBBitCount == 16 && !b565(pf)) return DDERR_INVALIDPIXELFORMAT;
    return DD_OK;
}

HRESULT hrTexture(PDEV* ppdev, const DDSURFACEDESC* pdesc, DWORD caps, DDPIXELFORMAT* ppf) {
    if (!(pdesc->dwFlags & DDSD_PIXELFORMAT)) return DD_OK;
    const DDPIXELFORMAT& pf = *ppf;
    if (!bIsSupportedTextureFormat(ppdev, &pf)) return DDERR_INVALIDPIXELFORMAT;
    if ((caps & DDSCAPS_3DDEVICE) &&
        (!bRgb(pf) || (pf.dwRGBBitCount == 16 && !b565(pf) && !(ppdev->flAppCompat2 & kAnyMasks3D))))
        return DDERR_INVALIDPIXELFORMAT;
    if (bFourCC(pf) && dwFourCCBits(pf.dwFourCC) != 16 && dwFourCCBits(pf.dwFourCC))
        ppf->dwRGBBitCount = dwFourCCBits(pf.dwFourCC);
    return DD_OK;
}

HRESULT hrOverlay(PDEV* ppdev, const DDSURFACEDESC* pdesc, DDPIXELFORMAT* ppf, BOOL* pbHandled) {
    *pbHandled = TRUE;
    if ((ppdev->ulFamilyId == FAMILY_7F03 || ppdev->ulFamilyId == DEVICE_7F07) && ppdev->cxScreen < 640)
        return E_NOTIMPL;
    const DDPIXELFORMAT& pf = *ppf;
    BOOL bReal = !(bFourCC(pf) && (pf.dwFourCC == kNoFourCC1 || pf.dwFourCC == kNoFourCC2));
    if (bFourCC(pf)) {
        if (pf.dwFourCC == fcc('Y', 'U', 'Y', '2')) {
            ppf->dwRGBBitCount = 16;
        } else if (bIsDecoderFourCC(pf.dwFourCC)) {
            if ((ppdev->flDriver & DRV_NO_NONLOCAL) || !bRoomForDecoder(ppdev, pdesc->dwHeight)) return E_NOTIMPL;
            ppf->dwRGBBitCount = 16;
        } else if (pf.dwFourCC == fcc('Q', '7', 'T', 'C')) {
            ppf->dwRGBBitCount = 4;
        } else if (bReal) {
            return DDERR_INVALIDPIXELFORMAT;
        }
    } else if (bRgb(pf) || (pf.dwFlags & DDPF_PALETTEINDEXED8) || (pf.dwFlags == 0 && ppdev->cBitsPerPel == 8)) {
        return DDERR_INVALIDPIXELFORMAT;
    }
    if (bReal && bOverlayBandwidthExceeded(ppdev, pdesc->dwWidth, pdesc->dwHeight, ppf->dwRGBBitCount)) return E_NOTIMPL;
    return DD_OK;
}


// Sizes one surface for the heap; the record is made and hung on the surface here.
HRESULT hrSizeLocalSurface(PDEV* ppdev, DDSURFACEDESC* pdesc, DD_SURFACE_LOCAL* plcl, SIZEREQUEST* preq) {
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    SURFPRIV* psp = pspNew(pgbl);
    if (!psp) return E_OUTOFMEMORY;
    DWORD caps = plcl->ddsCaps.dwCaps;
    LONG w = static_cast<LONG>(pgbl->wWidth);
    ULONG h = pgbl->wHeight;
    if (caps & DDSCAPS_VIDEOPORT) h = (h + 8) & ~7u;
    DDPIXELFORMAT& pf = pgbl->ddpfSurface;
    ULONG l = (pdesc->dwFlags & DDSD_PIXELFORMAT) ? pf.dwRGBBitCount : static_cast<ULONG>(ppdev->cBitsPerPel);
    if (l == 0) l = pf.dwRGBBitCount = bFourCC(pf) && dwFourCCBits(pf.dwFourCC) != 16 && dwFourCCBits(pf.dwFourCC)
                                           ? dwFourCCBits(pf.dwFourCC)
                                           : 16;
    // A description's bit count is the application's: only the depths the engine stores are placed.
    if (l != 4 && l != 8 && l != 16 && l != 24 && l != 32) return DDERR_INVALIDPIXELFORMAT;
    LONG cjTexel = static_cast<LONG>((l + 7) / 8), cjDisplay = ppdev->cjPel;
    if (!ppdev->bTiled) {
        *preq = {w * cjTexel / cjDisplay, h, 0, (ppdev->flDriver & DRV_WIDE_ROUNDING) ? 64u : 32u};
        return DD_OK;
    }
    if (caps & DDSCAPS_TEXTURE) {
        // Rows enough for the 8 x 8 tiles of the level, or of a chain's levels, at the top's row bytes.
        const BOOL bChain = bTopOfChain(plcl);
        const ULONG n = bChain ? ulChainTiles(static_cast<ULONG>(w), h) : ulTiles(static_cast<ULONG>(w), h);
        const DWORD code = bFourCC(pf) ? pf.dwFourCC : 0;
        if (bChain && !bLayOutLowerLevels(plcl, l, code)) return E_OUTOFMEMORY;
        if (l == 4 || (code && l == 8)) {
            const ULONG R = l == 4 ? (4 * static_cast<ULONG>(w) + 7) / 8 : static_cast<ULONG>(w);
            h = ((l == 4 ? 32 : 64) * n + R - 1) / R;
            // The block rows' pitch is the application's to read back from the description.
            pgbl->lPitch = pdesc->lPitch = lCompressedPitch(l, static_cast<ULONG>(w));
            pdesc->dwFlags |= DDSD_PITCH;
        } else {
            ULONG R = (l * static_cast<ULONG>(w) + 7) / 8;
            h = (8 * l * n + R - 1) / R;
        }
    }
    BOOL bDepth = (caps & (DDSCAPS_3DDEVICE | DDSCAPS_ZBUFFER)) != 0;
    BOOL bOverlayFourCC = (caps & DDSCAPS_OVERLAY) && bRealFourCC(pf);
    LONG lRound = bDepth && cjTexel ? 128 / cjTexel - 1 : 31;
    if (!bOverlayFourCC) {
        w = (w + lRound) & ~lRound;
        h = (h + 15) & ~15u;
    }
    ULONG cjAlign, cjRound;
    if ((bFourCC(pf) && !bRealFourCC(pf)) || bDepth) cjAlign = 2048, cjRound = 128;
    else if (caps & DDSCAPS_TEXTURE)
        cjAlign = (ppdev->flDriver & DRV_NEW_LAYOUT) || (caps & DDSCAPS_3DDEVICE) ? 2048 : 32, cjRound = 128;
    else if (caps & DDSCAPS_OVERLAY) cjAlign = ppdev->ulDeviceId == DEVICE_7F09 ? 16 : 8, cjRound = 32;
    else cjAlign = (ppdev->flDriver & DRV_NEW_LAYOUT) ? 2048 : 32, cjRound = 128;
    *preq = {w * cjTexel / cjDisplay, h, cjAlign, cjRound};
    return DD_OK;
}

// A texture level that is small or compressed lies linear, with a shadow the upload lays out from;
// any other surface is tiled and shown through lock slot 3.
VOID vPlaceLevel(PDEV* ppdev, DD_SURFACE_LOCAL* plcl, ULONG ulOffset) {
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    SURFPRIV* psp = psurfpriv(pgbl);
    const ULONG cBpp = pgbl->ddpfSurface.dwRGBBitCount;
    const BOOL bTexture = (plcl->ddsCaps.dwCaps & DDSCAPS_TEXTURE) != 0;
    const BOOL bMipmap = bTexture && (plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP);
    const BOOL bCompressed = bFourCC(pgbl->ddpfSurface) && (cBpp == 4 || cBpp == 8);
    ULONG bNarrow = 0, ulRound = 0;
    const BOOL bSmall = bIsSmallTexture(pgbl->wWidth, pgbl->wHeight, cBpp, &ulRound);
    psp->ulCopySlot = kTiledCopySlot;
    psp->ulCopyRegister = REG_SLOT0 + 4 * kTiledCopySlot;
    if (bTexture && (bCompressed || bSmall)) {
        // Marks the linear slot taken in the block the miniport shares.
        ppdev->pShared->flInUse |= kLinearSlotInUse;
        psp->flPriv |= SP_SHADOW;
        pgbl->fpVidMem = ulOffset;
        ULONG cjRow = bCompressed ? static_cast<ULONG>(pgbl->lPitch) : pgbl->wWidth * cBpp / 8;
        pgbl->lPitch = static_cast<LONG>((cjRow + ulRound) & ~ulRound);
    } else {
        psp->ulLockSlot = kTiledLockSlot;
        psp->ulLockRegister = REG_SLOT0 + 4 * kTiledLockSlot;
        pgbl->fpVidMem = kTileSlotAddress;
        pgbl->lPitch = static_cast<LONG>(ulComputeTiledStride(ppdev, pgbl->wWidth, cBpp, &bNarrow));
    }
    psp->ulHwPitch = bTexture && (bCompressed || bSmall) ? ulComputeTiledStride(ppdev, pgbl->wWidth, cBpp, &bNarrow)
                                                          : static_cast<ULONG>(pgbl->lPitch);
    psp->ulDescriptor = ulSurfaceDescriptor(ppdev, pgbl->wWidth, pgbl->wHeight, cBpp, ulOffset, bMipmap);
    psp->fpSaved = static_cast<ULONG>(pgbl->fpVidMem);
    psp->lPitchSaved = pgbl->lPitch;
    if (psp->flPriv & SP_SHADOW) {
        // Whole rows of blocks: a level lower than a block still holds one.
        const ULONG cy = bCompressed ? (pgbl->wHeight + 3) & ~3u : pgbl->wHeight;
        const ULONG cjShadow = static_cast<ULONG>(pgbl->lPitch) * cy;
        if ((psp->pvShadow = EngAllocUserMem(cjShadow, ALLOC_TAG))) {
            std::memset(psp->pvShadow, 0, cjShadow);
            psp->flPriv |= SP_SHADOW_OWNED;
        }
    }
}

VOID vTakeNode(DD_SURFACE_LOCAL* plcl, HEAPNODE* pnode) {
    SURFPRIV* psp = psurfpriv(plcl);
    psp->pnode = pnode;
    psp->cjRow = static_cast<ULONG>(pnode->cjWidth);
    psp->flPriv |= SP_LOCAL;
    plcl->ddsCaps.dwCaps = (plcl->ddsCaps.dwCaps & ~DDSCAPS_NONLOCALVIDMEM) | DDSCAPS_LOCALVIDMEM;
}

VOID vPlaceLocalSurface(PDEV* ppdev, DD_SURFACE_LOCAL* plcl, HEAPNODE* pnode) {
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    vTakeNode(plcl, pnode);
    if (!ppdev->bTiled || ((plcl->ddsCaps.dwCaps & DDSCAPS_OVERLAY) && bRealFourCC(pgbl->ddpfSurface))) {
        pgbl->fpVidMem = pnode->ulAlignedOffset;
        pgbl->lPitch = pnode->cjWidth;
        return;
    }
    vPlaceLevel(ppdev, plcl, pnode->ulAlignedOffset);
    if (!bTopOfChain(plcl)) return;
    // The lower levels' private nodes turn from offsets within the top into offsets in memory.
    DD_SURFACE_LOCAL* plclLevel = plcl;
    for (DWORD i = 1; i < dwLevelCount(plcl) && (plclLevel = plclNextLevel(plclLevel)); ++i) {
        SURFPRIV* psp = psurfpriv(plclLevel);
        if (!psp || !psp->pnode || psp->pnode->pnodePrev || (psp->flPriv & SP_LOCAL)) continue;
        HEAPNODE* pnodeLevel = psp->pnode;
        pnodeLevel->ulOffset = pnodeLevel->ulAlignedOffset = pnode->ulAlignedOffset + pnodeLevel->ulAlignedOffset;
        pnodeLevel->pjCpu = pnode->pjCpu + (pnodeLevel->ulOffset - pnode->ulOffset);  // a lock copies its shadow here
        vTakeNode(plclLevel, pnodeLevel);
        vPlaceLevel(ppdev, plclLevel, pnodeLevel->ulAlignedOffset);
    }
}

// The visible primary and its chain head: the record carries the back-buffer count.
HRESULT hrPlacePrimary(PDEV* ppdev, const DDSURFACEDESC* pdesc, DD_SURFACE_LOCAL* plcl) {
    SURFPRIV* psp = pspNew(plcl->lpGbl);
    if (!psp) return E_OUTOFMEMORY;
    psp->flip.cBackBuffers = (pdesc->dwFlags & DDSD_BACKBUFFERCOUNT) ? pdesc->dwBackBufferCount : 0;
    plcl->lpGbl->fpVidMem = ppdev->fpPrimary;
    plcl->lpGbl->lPitch = ppdev->bTiled ? static_cast<LONG>(ppdev->ulTiledStride) : ppdev->lDelta;
    plcl->ddsCaps.dwCaps |= DDSCAPS_LOCALVIDMEM;
    return DD_OK;
}

// The records of the request's surfaces and of every level hanging below them.
VOID vFreeRequestSurfaces(PDEV* ppdev, PDD_CREATESURFACEDATA pd) {
    for (DWORD i = 0; i < pd->dwSCnt; ++i) {
        DD_SURFACE_LOCAL* plcl = pd->lplpSList[i];
        for (DWORD n = 0; plcl && n < 16; ++n, plcl = (plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) ? plclNextLevel(plcl) : nullptr)
            vFreeSurfPriv(ppdev, plcl);
    }
}

// A level below the top of its chain, which the top's creation laid out.
BOOL bLowerLevel(const DDSURFACEDESC* pdesc, const DD_SURFACE_LOCAL* plcl) {
    return (plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) && pdesc->dwMipMapCount > 1 &&
           pdesc->dwMipMapCount != dwLevelCount(plcl);
}
}  // namespace

BOOL bIsDecoderFourCC(DWORD code) {
    return code == fcc('M', 'C', 'S', 'P') || code == fcc('M', 'C', 'Q', '7') || code == fcc('M', 'C', 'B', 'B') ||
           code == fcc('M', 'C', 'B', '2') || code == fcc('M', 'C', 'U', 'N');
}

BOOL bIsSmallTexture(ULONG cx, ULONG cy, ULONG cBpp, ULONG* pulRoundMask) {
    switch (cBpp) {
    case 4: *pulRoundMask = 7; return cx < 64 && cy < 64;
    case 8: *pulRoundMask = 7; return cx < 64 || cy < 32;
    case 16: *pulRoundMask = 15; return cx < 64 || cy < 16;
    case 32: *pulRoundMask = 31; return cx < 32 || cy < 16;
    default: return FALSE;
    }
}

ULONG ulSurfaceDescriptor(PDEV* ppdev, ULONG cx, ULONG cy, ULONG cBpp, ULONG ulOffset, BOOL bMipmap) {
    ULONG ulSize = cBpp == 4 ? 0 : cBpp == 8 ? 1 : cBpp == 16 ? 2 : 3;
    ULONG bNarrow = 0;
    if (cBpp == 16 || cBpp == 32) ulComputeTiledStride(ppdev, cx, cBpp, &bNarrow);
    ULONG ul = ulSize << 30;
    if (ppdev->flDriver & DRV_NEW_LAYOUT) {
        ULONG W = cBpp == 32 ? (cx + 31) & 0xFFE0 : (cx + 63) & 0xFFC0;
        if (cBpp == 32 && W == 32) return ul | ((1u << 14) + 0x3FF00000) | (ulOffset / 2048);
        float f = 1.0f / static_cast<float>(W);
        ULONG ulBits;
        std::memcpy(&ulBits, &f, 4);
        return ul | ((W / 32) << 14) | (((ulBits >> 13) & 0x3FF) << 20) | ((ulOffset / 2048) & 0x3FFF);
    }
    ULONG ulWidth;
    if (cBpp == 4) {
        ulWidth = cx >= 2048 ? 0x16000000 : cx >= 1024 ? 0x11000000 : cx >= 512 ? 0x0C800000 : cx >= 256 ? 0x08400000
                  : cx >= 128 ? 0x04200000 : 0x00100000;
    } else {
        ulWidth = (cBpp == 32 ? ((cx + 31) & 0xFFE0) / 32 : ((cx + 63) & 0xFFC0) / 64) << 20;
        ULONG ulRound = 0;
        if (!bMipmap && bIsSmallTexture(cx, cy, cBpp, &ulRound)) ulWidth = 0x00100000;
        if (bNarrow) ul |= 0x20000000;
    }
    return ul | (ulWidth & 0x1FF00000) | ((ulOffset / 32) & 0xFFFFF);
}

VOID vFreeSurfPriv(PDEV* ppdev, DD_SURFACE_LOCAL* plcl) {
    SURFPRIV* psp = psurfpriv(plcl);
    if (!psp) return;
    vFreeNonLocal(ppdev, psp);
    if (psp->pnode) {
        if (psp->pnode->pnodePrev) pOffscreenFree(ppdev, psp->pnode);
        else EngFreeMem(psp->pnode);
    }
    vReleaseLockAperture(ppdev, psp);
    vReleaseCopyAperture(ppdev, plcl->lpGbl);
    if (psp->flPriv & SP_SHADOW_OWNED) EngFreeUserMem(psp->pvShadow);
    EngFreeMem(psp);
    plcl->lpGbl->dwReserved1 = 0;
}

DWORD APIENTRY CanCreateSurface(PDD_CANCREATESURFACEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DDSURFACEDESC* pdesc = pd->lpDDSurfaceDesc;
    DWORD caps = pdesc->ddsCaps.dwCaps;
    DDPIXELFORMAT& pf = pdesc->ddpfPixelFormat;
    pd->ddRVal = DD_OK;
    const BOOL bTexture = (caps & DDSCAPS_TEXTURE) != 0;
    if ((bTexture && pf.dwRGBBitCount == 32 && (pdesc->dwWidth >= kMaxTexture32 || pdesc->dwHeight >= kMaxTexture32)) ||
        (!ppdev->bTiled && (caps & kD3DCaps))) {
        pd->ddRVal = E_NOTIMPL;
        return DDHAL_DRIVER_HANDLED;
    }
    if (caps & DDSCAPS_NONLOCALVIDMEM) {
        if ((ppdev->flDriver & DRV_NO_NONLOCAL) || (caps & DDSCAPS_OVERLAY)) {
            pd->ddRVal = E_NOTIMPL;
            return DDHAL_DRIVER_HANDLED;
        }
        if (!bTexture || (caps & DDSCAPS_3DDEVICE)) return DDHAL_DRIVER_NOTHANDLED;
    }
    if ((caps & DDSCAPS_OVERLAY) && (caps & kD3DCaps) && bRgb(pf)) {
        pd->ddRVal = E_NOTIMPL;
        return DDHAL_DRIVER_HANDLED;
    }
    if (!(caps & DDSCAPS_OVERLAY)) {
        if (caps & DDSCAPS_ALPHA) {
            pd->ddRVal = bRgb(pf) && b555(pf) ? DD_OK : DDERR_INVALIDPIXELFORMAT;
        } else if (caps & DDSCAPS_ZBUFFER) {
            BOOL bOk = ((pf.dwFlags & DDPF_ZBUFFER) && (pf.dwZBufferBitDepth == 16 || pf.dwZBufferBitDepth == 32)) ||
                       ((pf.dwFlags & DDPF_STENCILBUFFER) && pf.dwZBufferBitDepth == 32);
            pd->ddRVal = bOk ? DD_OK : DDERR_INVALIDPIXELFORMAT;
        } else if (bTexture) {
            pd->ddRVal = hrTexture(ppdev, pdesc, caps, &pf);
        } else if (caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_OFFSCREENPLAIN)) {
            pd->ddRVal = hrPlain(ppdev, caps, pf, &pf);
        } else {
            return DDHAL_DRIVER_NOTHANDLED;
        }
        return DDHAL_DRIVER_HANDLED;
    }
    BOOL bHandled = TRUE;
    if (bRealFourCC(pf) && ppdev->bDecoderActive && !bIsDecoderFourCC(pf.dwFourCC)) {
        pd->ddRVal = DDERR_NOOVERLAYHW;
        return DDHAL_DRIVER_HANDLED;
    }
    pd->ddRVal = hrOverlay(ppdev, pdesc, &pf, &bHandled);
    return bHandled ? DDHAL_DRIVER_HANDLED : DDHAL_DRIVER_NOTHANDLED;
}

DWORD APIENTRY CreateSurface(PDD_CREATESURFACEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DDSURFACEDESC* pdesc = pd->lpDDSurfaceDesc;
    if (!pd->dwSCnt || !pd->lplpSList) return DDHAL_DRIVER_NOTHANDLED;
    DWORD caps = pdesc->ddsCaps.dwCaps;
    const BOOL bTexture = (caps & DDSCAPS_TEXTURE) != 0;
    // System memory is the runtime's, and so are plain surfaces in non-local memory.
    if ((caps & DDSCAPS_SYSTEMMEMORY) || ((caps & DDSCAPS_NONLOCALVIDMEM) && !bTexture)) return DDHAL_DRIVER_NOTHANDLED;
    // Per application: textures go to non-local memory, or stay local whatever they asked.
    if (bTexture && (ppdev->flAppCompat2 & AC2_NONLOCAL_TEXTURES)) caps |= DDSCAPS_NONLOCALVIDMEM;
    if (ppdev->flAppCompat2 & kKeepLocal) caps = (caps & ~DDSCAPS_NONLOCALVIDMEM) | DDSCAPS_LOCALVIDMEM;
    const BOOL bAsked = (pdesc->ddsCaps.dwCaps & (DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM)) != 0;
    const BOOL bMayMove = bTexture && !(ppdev->flDriver & DRV_NO_NONLOCAL) &&
                          ((ppdev->flAppCompat2 & kFallBack) || (!(caps & DDSCAPS_3DDEVICE) && !bAsked));
    const DDPIXELFORMAT& pf = pd->lplpSList[0]->lpGbl->ddpfSurface;
    BOOL bTargetYuy2 = bFourCC(pf) && pf.dwFourCC == fcc('Y', 'U', 'Y', '2') && ppdev->dec.bTargetSwitch &&
                       ppdev->dec.cSurfaces;
    if (bRealFourCC(pf) && (bIsDecoderFourCC(pf.dwFourCC) || bTargetYuy2)) {
        if ((ppdev->flDriver & DRV_NO_NONLOCAL) || !bRoomForDecoder(ppdev, pd->lplpSList[0]->lpGbl->wHeight)) {
            pd->ddRVal = DDERR_OUTOFVIDEOMEMORY;
            return DDHAL_DRIVER_HANDLED;
        }
        return bCreateDecoderSurface(pd, ppdev);
    }
    // Every surface of the request is placed: a flip chain arrives as one request.
    for (DWORD i = 0; i < pd->dwSCnt; ++i) {
        DD_SURFACE_LOCAL* plcl = pd->lplpSList[i];
        HRESULT hr;
        SURFPRIV* pspLevel = bLowerLevel(pdesc, plcl) ? psurfpriv(plcl) : nullptr;
        const DD_SURFACE_LOCAL* plclFrom = plcl->lpAttachListFrom ? plcl->lpAttachListFrom->lpAttached : nullptr;
        const BOOL bBelowNonLocal = bLowerLevel(pdesc, plcl) && plclFrom && psurfpriv(plclFrom) &&
                                    (psurfpriv(plclFrom)->flPriv & SP_NONLOCAL);
        if (bBelowNonLocal && !bMayMove && !(caps & DDSCAPS_NONLOCALVIDMEM)) {
            vFreeRequestSurfaces(ppdev, pd);
            return DDHAL_DRIVER_NOTHANDLED;
        }
        if ((caps & DDSCAPS_NONLOCALVIDMEM) || bBelowNonLocal) {
            hr = hrPlaceNonLocal(ppdev, pdesc, plcl);
        } else if (pspLevel && (pspLevel->flPriv & SP_LOCAL)) {
            plcl->lpGbl->fpVidMem = pspLevel->fpSaved;
            plcl->lpGbl->lPitch = pspLevel->lPitchSaved;
            hr = DD_OK;
        } else if (plcl->ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE) {
            hr = hrPlacePrimary(ppdev, pdesc, plcl);
        } else {
            SIZEREQUEST req{};
            hr = hrSizeLocalSurface(ppdev, pdesc, plcl, &req);
            if (hr == DD_OK) {
                HEAPNODE* pnode =
                    pOffscreenAlloc(ppdev, req.cx, req.cy, (plcl->ddsCaps.dwCaps & DDSCAPS_TEXTURE) ? 16 : 2, ppdev->pjFrameBuffer, req.cjAlign, req.cjRound, TRUE);
                if (!pnode && bMayMove && (plcl->ddsCaps.dwCaps & DDSCAPS_TEXTURE)) {
                    // Out of local memory a texture moves to non-local memory, all its levels with it.
                    vFreeRequestSurfaces(ppdev, pd);
                    caps |= DDSCAPS_NONLOCALVIDMEM;
                    i = DWORD(-1);
                    continue;
                }
                if (!pnode) {
                    hr = DDERR_OUTOFVIDEOMEMORY;
                } else {
                    ppdev->bUpdateFlag = 0;
                    vPlaceLocalSurface(ppdev, plcl, pnode);
                }
            }
        }
        if (hr != DD_OK) {
            vFreeRequestSurfaces(ppdev, pd);
            pd->ddRVal = hr;
            return DDHAL_DRIVER_HANDLED;
        }
    }
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

DWORD APIENTRY DestroySurface(PDD_DESTROYSURFACEDATA pd) {
    PDEV* ppdev = ppdevOf(pd->lpDD);
    DD_SURFACE_LOCAL* plcl = pd->lpDDSurface;
    if (bIsDecoderSurface(plcl->lpGbl)) return vDestroyDecoderSurface(pd, ppdev);
    if (psurfpriv(plcl) && (plcl->ddsCaps.dwCaps & DDSCAPS_OVERLAY) && bRealFourCC(plcl->lpGbl->ddpfSurface))
        ppdev->ulForcedKey = ppdev->bUpdateFlag = 0;
    // The engine may still read a texture it was given: a wait word, then idle.
    if (psurfpriv(plcl) && (plcl->ddsCaps.dwCaps & DDSCAPS_TEXTURE)) {
        if (vFifoReserve(ppdev, 1)) vFifoWriteDword(ppdev->pulFifo, 0, kTextureGone);
        vWaitForIdle(ppdev);
    }
    vFreeSurfHandleOf(plcl);
    vFreeSurfPriv(ppdev, plcl);
    pd->ddRVal = DD_OK;
    return DDHAL_DRIVER_HANDLED;
}

FLIPRECORD* pflipOf(PDEV* ppdev, const DD_SURFACE_LOCAL* plcl) {
    SURFPRIV* psp = plcl ? psurfpriv(plcl) : nullptr;
    return psp ? &psp->flip : &ppdev->flip;
}
