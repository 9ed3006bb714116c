// Textures in non-local (AGP) memory: a block of the miniport's heap for the surface (for a mip
// chain's top, room for every level below it too), and user memory the process writes.
#include "fenwyr/d3d/d3d.h"

namespace {

// DXT2 to DXT5 pack a 4x4 block into 16 bytes, or 8 bits a pixel. Whatever else reaches here, DXT1
// included, is treated as 8-byte blocks, or 4 bits a pixel.
BOOL bWideBlocks(DWORD code) {
    return code == MAKEFOURCC('D', 'X', 'T', '2') || code == MAKEFOURCC('D', 'X', 'T', '3') ||
           code == MAKEFOURCC('D', 'X', 'T', '4') || code == MAKEFOURCC('D', 'X', 'T', '5');
}

// Gives null for a surface attached to nothing, such as a chain's top, so callers must test the
// result.
const DD_SURFACE_LOCAL* plclParent(const DD_SURFACE_LOCAL* plcl) {
    return plcl->lpAttachListFrom ? plcl->lpAttachListFrom->lpAttached : nullptr;
}

// The fixed pitch of a narrow uncompressed level (0: the pitch it arrived with), and where a tiny
// level sits inside its parent's rows.
LONG lNarrowPitch(ULONG w, ULONG h, ULONG b) {
    // At 32 bits (b = 4) a 16x4 level gets 128 bytes a row, twice its plain 64.
    if (w == 16 && h == 4) return static_cast<LONG>(32 * b);
    if (w == 8 && h == 4) return static_cast<LONG>(16 * b);
    if (w == 8 && h == 2) return static_cast<LONG>(32 * b);
    // A 4x4 level at 16 bits gets 64 * 2 = 128 bytes a row, while a 4x8 one gets 16.
    if (w == 4 || w == 2) return static_cast<LONG>((h < 5 ? 64 : 8) * b);
    if (w == 1) return static_cast<LONG>(64 * b);
    return 0;
}

// Expects the final pitch, so the caller applies lNarrowPitch first. A 2x2 level at 16 bits has
// pitch 128; under a parent 4 high it sits at 128 * 4 - 8 = 504.
ULONG ulSmallOffsetRgb(const DD_SURFACE_LOCAL* plcl, LONG lPitch, ULONG b) {
    const ULONG w = plcl->lpGbl->wWidth, h = plcl->lpGbl->wHeight;
    const DD_SURFACE_LOCAL* parent = plclParent(plcl);
    if (!parent) return 0;
    const ULONG ph = parent->lpGbl->wHeight;
    if ((w == 2 && h < 3) || (w == 1 && h == 2)) return static_cast<ULONG>(lPitch) * ph - 4 * b;
    const DD_SURFACE_LOCAL* grand = plclParent(parent);
    // The 1x1 level counts the rows of two levels above it: pitch 128, heights 2 and 4 at 16 bits
    // give 128 * 6 - 72 = 696. Without a grandparent the offset stays 0.
    if (w == 1 && h == 1 && grand) return static_cast<ULONG>(lPitch) * (ph + grand->lpGbl->wHeight) - 36 * b;
    return 0;
}

// Compressed levels: block rows of the width, and the narrow levels' fixed pitches.
LONG lCompressedPitch(ULONG w, ULONG h, BOOL bWide, ULONG* pulSmall, BOOL* pbNarrow) {
    const LONG k = bWide ? 2 : 1;
    *pbNarrow = TRUE;
    if (w == 16 && h == 4) return 16 * k;
    if (w == 8 && h == 4) return 8 * k;
    if (w == 8 && h == 2) return 16 * k;
    const LONG p = 4 * k;
    // With 8-byte blocks p is 4, so a 4x4 level gets pitch 8, and 8 * 4 rows cover 32 bytes.
    if (w == 4) return h == 4 ? 2 * p : h == 2 ? 4 * p : h == 1 ? 8 * p : p;
    if (w == 2 || w == 1) {
        if (h == 4) return 2 * p;
        // The comma stores the offset first and then returns the pitch: for p = 4 the offset is 30
        // and the pitch 16.
        if (h == 2) return *pulSmall = static_cast<ULONG>(8 * p - p / 2), 4 * p;
        if (h == 1) return *pulSmall = static_cast<ULONG>((w == 2 ? 8 : 12) * p - p / 2), 8 * p;
        return p;
    }
    *pbNarrow = FALSE;
    // This is bytes per pixel row, not per block row, so pitch times height is the level's size:
    // 64x64 in 8-byte blocks gives 32 * 64 = 2048 bytes.
    return static_cast<LONG>(bWide ? w : w / 2);
}

// Frees the private record and clears the surface's pointer to it, so nothing later follows a dead
// pointer. The AGP block and the user memory must already be released, because the record is what
// names them.
HRESULT hrFail(DD_SURFACE_GLOBAL* pgbl, SURFPRIV* psp) {
    EngFreeMem(psp);
    pgbl->dwReserved1 = 0;
    return DDERR_OUTOFVIDEOMEMORY;
}

}  // namespace

HRESULT hrPlaceNonLocal(PDEV* ppdev, DDSURFACEDESC* pdesc, DD_SURFACE_LOCAL* plcl) {
    if (ppdev->flDriver & DRV_NO_NONLOCAL) return E_NOTIMPL;
    DD_SURFACE_GLOBAL* pgbl = plcl->lpGbl;
    auto* psp = static_cast<SURFPRIV*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(SURFPRIV), ALLOC_TAG));
    if (!psp) return DDERR_OUTOFVIDEOMEMORY;
    pgbl->dwReserved1 = reinterpret_cast<ULONG_PTR>(psp);
    psp->flPriv = SP_NONLOCAL_START;
    psp->ulLockSlot = psp->ulCopySlot = SLOT_NONE;
    psp->ulLockRegister = psp->ulCopyRegister = REG_SLOT0 + 4 * SLOT_NONE;
    psp->ulMarker = 1;

    const ULONG w = pgbl->wWidth, h = pgbl->wHeight;
    DDPIXELFORMAT& pf = pgbl->ddpfSurface;
    const BOOL bFormat = (pdesc->dwFlags & DDSD_PIXELFORMAT) != 0;
    const BOOL bFourCC = bFormat && (pf.dwFlags & DDPF_FOURCC);
    // Without a pixel format in the description the surface takes the display's depth.
    ULONG cBits = bFormat ? pf.dwRGBBitCount : static_cast<ULONG>(ppdev->cBitsPerPel);
    ULONG ulSmall = 0, ulRound = 0;
    if (bFourCC) {
        const BOOL bWide = bWideBlocks(pf.dwFourCC);
        cBits = bWide ? 8 : 4;
        BOOL bNarrow = FALSE;
        pgbl->lPitch = lCompressedPitch(w, h, bWide, &ulSmall, &bNarrow);
        if (bNarrow) psp->flPriv |= SP_SHADOW;
    } else {
        const ULONG b = cBits / 8;
        // The pitch is DirectDraw's; one below a row would leave the user memory short of the level.
        if (pgbl->lPitch < static_cast<LONG>(w * b)) pgbl->lPitch = static_cast<LONG>(w * b);
        if (bFormat && (pf.dwFlags & DDPF_RGB)) {
            if (const LONG l = lNarrowPitch(w, h, b)) pgbl->lPitch = l;
            ulSmall = ulSmallOffsetRgb(plcl, pgbl->lPitch, b);
        }
        if (bIsSmallTexture(w, h, cBits, &ulRound)) psp->flPriv |= SP_SHADOW;
    }
    pdesc->lPitch = pgbl->lPitch;
    pdesc->dwFlags |= DDSD_PITCH;
    // The offset is kept for mipmap levels alone; a plain small texture starts at 0.
    psp->ulSmallOffset = (plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) ? ulSmall : 0;
    ULONG bNarrow = 0;
    psp->ulHwPitch = ulComputeTiledStride(ppdev, w, cBits, &bNarrow);
    plcl->ddsCaps.dwCaps = (plcl->ddsCaps.dwCaps & ~DDSCAPS_LOCALVIDMEM) | DDSCAPS_NONLOCALVIDMEM;
    // Must follow the pitch changes above: the block, the user memory and the next level's
    // position are all sized from it.
    psp->cjLevel = static_cast<ULONG>(pgbl->lPitch) * h;

    const DD_SURFACE_LOCAL* parent = (plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) ? plclParent(plcl) : nullptr;
    const SURFPRIV* pspParent = parent ? psurfpriv(parent) : nullptr;
    const BOOL bLower = pdesc->dwMipMapCount > 1 && plcl->lpSurfMore && pdesc->dwMipMapCount != plcl->lpSurfMore->dwMipMapCount;
    // The record was zeroed, so agp.ulHeld stays 0 here and vFreeNonLocal won't release the block
    // that belongs to the top.
    if (bLower && pspParent && (pspParent->flPriv & SP_NONLOCAL)) {
        // A lower level follows its parent inside the top's block.
        psp->ulNonLocal = pspParent->ulNonLocal + pspParent->cjLevel;
        psp->agp.ulDeviceAddress = pspParent->agp.ulDeviceAddress + pspParent->cjLevel;
    } else {
        const BOOL bTop = (plcl->ddsCaps.dwCaps & DDSCAPS_MIPMAP) && pdesc->dwMipMapCount > 1;
        // A square chain adds up to about 4/3 of its top, and the rest is room for the wider fixed
        // pitches of small levels. A top of 8192 bytes asks for 12288.
        const ULONG cjBytes = bTop ? static_cast<ULONG>(1.5 * psp->cjLevel) : psp->cjLevel;
        // Rounds up to whole pages and then to a multiple of 16 pages, so 20 pages become 32.
        const ULONG cPages = ((cjBytes + NONLOCAL_PAGE - 1) / NONLOCAL_PAGE + 15) & ~15u;
        psp->agp = AGPREQUEST{};
        psp->agp.cPages = cPages;
        if (!bNonLocalRequest(ppdev, IOCTL_NONLOCAL_ALLOC, &psp->agp, TRUE) || !psp->agp.ulHeld) return hrFail(pgbl, psp);
        // The request was handed this structure, so the count is set again; vFreeNonLocal must
        // subtract the number added to the total below.
        psp->agp.cPages = cPages;
        psp->ulNonLocal = psp->agp.ulCpuAddress;
        ppdev->cNonLocalPagesUsed += cPages;
    }
    psp->pvUser = EngAllocUserMem(psp->cjLevel, ALLOC_TAG);
    if (!psp->pvUser) {
        // Has to come before hrFail, which frees the record holding the block's handle.
        vFreeNonLocal(ppdev, psp);
        return hrFail(pgbl, psp);
    }
    std::memset(psp->pvUser, 0, psp->cjLevel);
    pgbl->fpVidMem = reinterpret_cast<FLATPTR>(psp->pvUser);
    if (psp->flPriv & SP_SHADOW) psp->pvShadow = psp->pvUser;
    return DD_OK;
}

// Releases what the record holds but not the record itself. Clearing pvUser and ulHeld as it goes
// means a second call finds nothing to release.
VOID vFreeNonLocal(PDEV* ppdev, SURFPRIV* psp) {
    if (psp->pvUser) EngFreeUserMem(psp->pvUser);
    psp->pvUser = nullptr;
    if (psp->agp.ulHeld) {
        // Subtracts no more than the total, since the unsigned count would otherwise wrap to a
        // huge value.
        ppdev->cNonLocalPagesUsed -= psp->agp.cPages <= ppdev->cNonLocalPagesUsed ? psp->agp.cPages : ppdev->cNonLocalPagesUsed;
        bNonLocalRequest(ppdev, IOCTL_NONLOCAL_FREE, &psp->agp, FALSE);
        psp->agp.ulHeld = 0;
    }
}
