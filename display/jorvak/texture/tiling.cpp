// The tiled texture layout: 2 KB tiles row by row, texels inside a tile in 4 x 8 groups; textures
// narrower than half a tile, or wider than a tile but only 8 rows high, are folded so they waste
// fewer tiles. Uploads write through a copy window, which the chip tiles, or tile by software
// through the linear frame-buffer view.
#include "jorvak/texture/tiling.h"

#include "jorvak/fifo/fifo.h"

#include <cstring>

// Turns texel coordinates into byte offsets in the tiled layout and moves texels between linear
// rows and that layout. An offset is made in two steps: the coordinates are folded, then split
// into a tile number and a place in the tile; the window path does the same but leaves the place
// in the tile to the chip. Uploads, reads and shadow refreshes share the SURFPRIV flags, and
// SURF_SHADOW_VALID says whether the system-memory copy may stand in for the tiled texels. Before
// the processor touches tiled texels here, it waits for the chip to be idle.
ULONG ulTileWidth(ULONG cBits) { return cBits == 8 || cBits == 16 ? 64 : cBits == 32 ? 32 : 0; }
ULONG ulTileHeight(ULONG cBits) { return cBits == 8 ? 32 : cBits == 16 || cBits == 32 ? 16 : 0; }

ULONG cTilesPerRow(ULONG cx, ULONG cBits) {
    ULONG t = ulTileWidth(cBits);
    return t ? (cx + t - 1) / t : 0;
}

// Both sides round up to whole tiles: 100 x 20 at 16 bits is 2 x 2 tiles, 8192 bytes. Folding is
// not deducted, so a 16 x 64 texture counts 4 tiles though its folded texels fit in one.
ULONG cjTiledSize(ULONG cx, ULONG cy, ULONG cBits) {
    ULONG h = ulTileHeight(cBits);
    if (!h || !cx || !cy) return 0;
    return cTilesPerRow(cx, cBits) * ((cy + h - 1) / h) * TILE_BYTES;
}

namespace {

// Low bits address a texel in its 4 x 8 group, higher bits the group in the tile. At 16 bits (5,
// 9) gives 2 + 8 + 64 + 1024 = 1098. The masks drop the tile part, so whole-surface coordinates
// may be passed.
ULONG ulInTile(ULONG x, ULONG y, ULONG cBits) {
    switch (cBits) {
    case 8: return (x & 3) | (y & 7) << 2 | ((x >> 2) & 15) << 5 | ((y >> 3) & 3) << 9;
    case 16: return (x & 3) << 1 | (y & 7) << 3 | ((x >> 2) & 15) << 6 | ((y >> 3) & 1) << 10;
    default: return (x & 3) << 2 | (y & 7) << 4 | ((x >> 2) & 7) << 7 | ((y >> 3) & 1) << 10;
    }
}

}  // namespace

// At 16 bits, texel (3, 40) of a 16-wide texture moves to (19, 8), and (70, 3) of a 256 x 8 one to
// (6, 11). In the narrow case texels keep separate places because w divides the tile width, as
// powers of two do.
VOID vFoldTexel(ULONG* px, ULONG* py, ULONG cx, ULONG cy, ULONG cBits) {
    ULONG t = ulTileWidth(cBits), x = *px, y = *py;
    if (!t) return;
    ULONG w = cx < 8 ? 8 : cx;
    if (w <= t / 2) {
        *px = (w * (y / 8)) % t + x;
        *py = 8 * (y / (8 * t / w)) + (y % 8);
    } else if (cx > t && cy <= 8) {
        *px = (x % t) + t * (x / (2 * t));
        *py = y + 8 * ((x / t) % 2);
    }
}

ULONG ulTileOffset(ULONG x, ULONG y, ULONG cTiles, ULONG cBits) {
    ULONG t = ulTileWidth(cBits), h = ulTileHeight(cBits);
    // Also keeps the divisions below from dividing by zero.
    if (!t) return 0;
    return ((y / h) * cTiles + x / t) * TILE_BYTES + ulInTile(x, y, cBits);
}

ULONG ulTiledOffset(ULONG x, ULONG y, ULONG cx, ULONG cy, ULONG cBits) {
    vFoldTexel(&x, &y, cx, cy, cBits);
    return ulTileOffset(x, y, cTilesPerRow(cx, cBits), cBits);
}

ULONG ulTilingDescriptor(ULONG cx, ULONG cBits, ULONG ulOffset) {
    ULONG ulLayout = cBits == 8 ? 0x40000000 : cBits == 16 ? 0x80000000 : cBits == 32 ? 0xC0000000 : 0;
    if (!ulLayout) return 0;
    // A 256-wide 16-bit texture at offset 0x10000 gives 0x84010000. The masks cut silently, so
    // callers check the ranges first.
    return ulLayout + ((cTilesPerRow(cx, cBits) & 0x3F) << 24) + (ulOffset & 0xFFFFFF);
}

BOOL bTextureBelowTileSize(ULONG cx, ULONG cy, ULONG cBits) {
    switch (cBits) {
    case 8: return cx < 64 || cy < 32;
    case 16: return cx < 64 || cy <= 15;
    case 32: return cx < 32 || cy <= 15;
    default: return TRUE;
    }
}

BYTE* pjTexels(PDEV* ppdev, const SURFPRIV* p) {
    return (p->flState & SURF_AGP) ? pFromAddr<BYTE>(p->ulAgpAddress) : ppdev->pjScreen + p->poh->ulAlignedOffset;
}

// cy is both the row count and the height given to the fold, so it must be the texture's full
// height; cx may be less than cxTex.
VOID vTileRows(BYTE* pjDst, const BYTE* pjSrc, LONG lPitch, ULONG cxTex, ULONG cx, ULONG cy, ULONG cBits) {
    ULONG cj = cBits / 8;
    for (ULONG y = 0; y < cy; ++y, pjSrc += lPitch)
        for (ULONG x = 0; x < cx; ++x) std::memcpy(pjDst + ulTiledOffset(x, y, cxTex, cy, cBits), pjSrc + x * cj, cj);
}

VOID vApertureRows(BYTE* pjWindow, ULONG cAcross, const BYTE* pjSrc, LONG lPitch, ULONG cxTex, ULONG cx, ULONG cy,
                   ULONG cBits) {
    ULONG cj = cBits / 8, t = ulTileWidth(cBits), h = ulTileHeight(cBits), cTiles = cTilesPerRow(cxTex, cBits);
    for (ULONG y = 0; y < cy; ++y, pjSrc += lPitch)
        for (ULONG x = 0, n = 0; x < cx; x += n) {
            ULONG xf = x, yf = y;
            vFoldTexel(&xf, &yf, cxTex, cy, cBits);
            // The run ends at the tile's edge or the row's end: 100 texels at 16 bits go as 64 and
            // 36.
            n = t - xf % t < cx - x ? t - xf % t : cx - x;
            // The window may be wider or narrower than the texture, so the tile is numbered in the
            // texture and wrapped again at cAcross: tile 5 with 4 across lands in column 1, row 1.
            ULONG ulTile = (yf / h) * cTiles + xf / t;
            ULONG xw = (ulTile % cAcross) * t + xf % t, yw = (ulTile / cAcross) * h + yf % h;
            std::memcpy(pjWindow + yw * APERTURE_LINE + xw * cj, pjSrc + x * cj, n * cj);
        }
}

namespace {

// The copy window the upload writes through, or none: the option word can forbid the windows, a
// texture in AGP pages has none, and a descriptor names only offsets below 16 MB and at most 63
// tiles a row (a 2,048-wide 32-bit texture has 64).
BOOL bUploadsThroughWindow(PDEV* ppdev, const SURFPRIV* p, ULONG cxTex, ULONG cBits) {
    // The last test also keeps cAcross, a divisor in vApertureRows, from being zero.
    return !(ppdev->flOptions & OPT_NO_COPY_APERTURES) && !(p->flState & SURF_AGP) && p->poh &&
           p->poh->ulAlignedOffset <= 0xFFFFFF && cTilesPerRow(cxTex, cBits) <= 0x3F && ((p->ulApertureDesc >> 24) & 0x3F);
}

}  // namespace

HRESULT hrUploadTiledTexture(const BYTE* pjSrc, LONG lPitch, SURFPRIV* p, ULONG cxTex, ULONG cx, ULONG cy,
                             ULONG cBits, PDEV* ppdev) {
    p->flState |= SURF_UPLOADED;
    if (!ulTilingDescriptor(cxTex, cBits, 0)) return E_NOTIMPL;
    BOOL bWindow = bUploadsThroughWindow(ppdev, p, cxTex, cBits);
    // Taken before the shadow or the texels change, so a busy return leaves both as they were.
    if (bWindow && !bTakeCopySlot(ppdev, p)) return DDERR_WASSTILLDRAWING;
    if ((p->flState & SURF_HAS_SHADOW) && p->pjSystemCopy) {
        for (ULONG y = 0; y < cy; ++y) std::memcpy(p->pjSystemCopy + y * p->lPitch, pjSrc + y * lPitch, cx * (cBits / 8));
        p->flState |= SURF_SHADOW_VALID;
    }
    vWaitForIdle(ppdev);
    if (!bWindow) {
        vTileRows(pjTexels(ppdev, p), pjSrc, lPitch, cxTex, cx, cy, cBits);
        return DD_OK;
    }
    vApertureRows(ppdev->apjAperture[p->ulCopySlot], (p->ulApertureDesc >> 24) & 0x3F, pjSrc, lPitch, cxTex, cx, cy, cBits);
    vDropCopySlot(ppdev, p);
    return DD_OK;
}

VOID vRefreshShadow(PDEV* ppdev, SURFPRIV* p, ULONG cx, ULONG cy, ULONG cBits) {
    if (!(p->flState & SURF_HAS_SHADOW) || !p->pjSystemCopy) return;
    // Cleared first, so a failed read leaves later reads to the tiled texels instead of a stale
    // shadow.
    p->flState &= ~SURF_SHADOW_VALID;
    if (hrUntileTexture(p->pjSystemCopy, static_cast<LONG>(p->lPitch), p, cx, cy, cBits, ppdev) == DD_OK)
        p->flState |= SURF_SHADOW_VALID;
}

HRESULT hrUntileTexture(BYTE* pjDst, LONG lPitch, const SURFPRIV* p, ULONG cx, ULONG cy, ULONG cBits, PDEV* ppdev) {
    if (!ulTilingDescriptor(cx, cBits, 0)) return E_NOTIMPL;
    ULONG cj = cBits / 8;
    // A texture below the tile size is read from its shadow while that holds its texels.
    if ((p->flState & (SURF_HAS_SHADOW | SURF_SHADOW_VALID)) == (SURF_HAS_SHADOW | SURF_SHADOW_VALID) && p->pjSystemCopy &&
        pjDst != p->pjSystemCopy) {
        // No wait for the chip is needed here, since only system memory is read. vRefreshShadow
        // passes the shadow itself as pjDst and so never takes this path.
        for (ULONG y = 0; y < cy; ++y) std::memcpy(pjDst + y * lPitch, p->pjSystemCopy + y * p->lPitch, cx * cj);
        return DD_OK;
    }
    vWaitForIdle(ppdev);
    const BYTE* pjSrc = pjTexels(ppdev, p);
    for (ULONG y = 0; y < cy; ++y, pjDst += lPitch)
        for (ULONG x = 0; x < cx; ++x) std::memcpy(pjDst + x * cj, pjSrc + ulTiledOffset(x, y, cx, cy, cBits), cj);
    return DD_OK;
}

namespace {

BOOL bPowerOfTwoSide(ULONG n) { return n && n <= 2048 && (n & (n - 1)) == 0; }

}  // namespace

VOID vTextureLoad(DD_SURFACE_LOCAL* pLcl, PDEV* ppdev) {
    DD_SURFACE_GLOBAL* pGbl = pLcl->lpGbl;
    SURFPRIV* p = pPriv(pLcl);
    p->flState |= SURF_UPLOADED;
    ULONG cx = pGbl->wWidth, cy = pGbl->wHeight;
    if (!p->pjLockBuffer || !bPowerOfTwoSide(cx) || !bPowerOfTwoSide(cy)) return;
    if (cjTextureBlock(pGbl->ddpfSurface)) {
        hrUploadBlocks(p->pjLockBuffer, pGbl->lPitch, p, pGbl->ddpfSurface, cx, cx, cy, ppdev);
        return;
    }
    hrUploadTiledTexture(p->pjLockBuffer, pGbl->lPitch, p, cx, cx, cy, pGbl->ddpfSurface.dwRGBBitCount, ppdev);
}
