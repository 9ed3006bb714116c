// The chip's tiled texture layout and the copies into and out of it.
#pragma once

#include "jorvak/d3d/d3d.h"

#define TILE_BYTES 2048

// SURFPRIV.flState bits of textures.
#define SURF_NO_BOX_TEST 0x10000
#define SURF_AGP 0x20000
#define SURF_SHADOW_VALID 0x1000000
#define SURF_HAS_SHADOW 0x8000000
#define SURF_CONTENTS_CHANGED 0x10000000
#define SURF_BOX_TESTED 0x40000000
#define SURF_NOT_BOX_FILTERED 0x80000000

ULONG ulTileWidth(ULONG cBits);   // texels; 0 for a texel size without tiled layout
ULONG ulTileHeight(ULONG cBits);
ULONG cTilesPerRow(ULONG cx, ULONG cBits);
ULONG cjTiledSize(ULONG cx, ULONG cy, ULONG cBits);  // 0 for a texel size without tiled layout
// Where texel (x, y) of a texture cx x cy lies among the texels of its rows of tiles: a texture at
// most half a tile wide keeps groups of 8 rows side by side, one wider than a tile but at most 8
// rows high alternates its tile-wide segments between rows y and y + 8; others stay where they are.
VOID vFoldTexel(ULONG* px, ULONG* py, ULONG cx, ULONG cy, ULONG cBits);
// The byte offset of texel (x, y) of a surface cTiles tiles a row, nothing folded.
ULONG ulTileOffset(ULONG x, ULONG y, ULONG cTiles, ULONG cBits);
// The byte offset of texel (x, y) of a texture cx wide, folded as narrow and short textures are.
ULONG ulTiledOffset(ULONG x, ULONG y, ULONG cx, ULONG cy, ULONG cBits);
ULONG ulTilingDescriptor(ULONG cx, ULONG cBits, ULONG ulOffset);  // 0 for another texel size
BOOL bTextureBelowTileSize(ULONG cx, ULONG cy, ULONG cBits);

// Where a texture's texels are: the linear frame-buffer view at its offset, or the processor's view
// of its AGP pages.
BYTE* pjTexels(PDEV* ppdev, const SURFPRIV* p);
// A texture of this driver's, kept in the chip's layout, in local video memory or in AGP pages.
inline BOOL bTiledTexture(const SURFPRIV* p, DWORD dwCaps) {
    return p && (dwCaps & DDSCAPS_TEXTURE) && (p->flState & (SURF_PLACED | SURF_AGP));
}

// Linear rows (pitch lPitch, cx x cy texels) into tiled texels at pjDst of a texture cxTex wide.
VOID vTileRows(BYTE* pjDst, const BYTE* pjSrc, LONG lPitch, ULONG cxTex, ULONG cx, ULONG cy, ULONG cBits);
// The processor's view of a copy window: a line of the window for a row of texels.
#define APERTURE_LINE 8192
// Linear rows (pitch lPitch, cx x cy texels) of a texture cxTex wide through a copy window aimed at
// it with cAcross tiles a row: the chip tiles the window's lines, so each run of a row that stays in
// one tile is written at the window's place for its folded texel.
VOID vApertureRows(BYTE* pjWindow, ULONG cAcross, const BYTE* pjSrc, LONG lPitch, ULONG cxTex, ULONG cx, ULONG cy,
                   ULONG cBits);
// Linear rows (pitch lPitch, cx x cy texels) into the tiled texture `p` of width cxTex: through a
// copy window unless option bit 0x2 forbids them (none free: DDERR_WASSTILLDRAWING), else by
// software through the linear view.
HRESULT hrUploadTiledTexture(const BYTE* pjSrc, LONG lPitch, SURFPRIV* p, ULONG cxTex, ULONG cx, ULONG cy,
                             ULONG cBits, PDEV* ppdev);
// A texture below the tile size keeps its texels in a system-memory shadow too (rows at the
// texture's pitch), from which Lock reads them: after the processor wrote its tiled texels, the
// shadow is read back from them.
VOID vRefreshShadow(PDEV* ppdev, SURFPRIV* p, ULONG cx, ULONG cy, ULONG cBits);
// The tiled texture `p` (cx x cy) into linear rows at lPitch.
HRESULT hrUntileTexture(BYTE* pjDst, LONG lPitch, const SURFPRIV* p, ULONG cx, ULONG cy, ULONG cBits, PDEV* ppdev);
// Unlock's upload of what the process wrote into the lock buffer.
VOID vTextureLoad(DD_SURFACE_LOCAL* pLcl, PDEV* ppdev);
HRESULT hrSurfaceToTexture(PDEV* ppdev, const SURFHANDLE* pSrc, SURFHANDLE* pDst);
HRESULT hrTexBlt(D3DCTX* ctx, const D3DHAL_DP2TEXBLT* pEntry);
// A blit into the tiled texture pDst: a fill with *pdwFill, or a copy of rSrc (of rDst's size) from
// system memory or another tiled texture. E_NOTIMPL for what the processor does not copy this way.
HRESULT hrBltTexture(PDEV* ppdev, DD_SURFACE_LOCAL* pDst, const RECTL& rDst, const DD_SURFACE_LOCAL* pSrc,
                     const RECTL& rSrc, const DWORD* pdwFill);
// The levels a square mip chain lacks, box-filtered from its top level into the memory after its
// last level (mipgen.cpp).
VOID vGenerateMipChain(SURFHANDLE* pDst, PDEV* ppdev);
VOID vD3DPrepareTexture(D3DCTX* ctx, SURFHANDLE* pTex);
// The texture address word of a level: its video offset, or its AGP address with bits 0 and 1 set.
ULONG ulD3DTextureAddress(const SURFHANDLE* p);

// Compressed textures (compressed.cpp): rows of 4 x 4 blocks, a level below a block's size filling
// its blocks by repetition.
ULONG cjTextureBlock(const DDPIXELFORMAT& pf);  // bytes of a block; 0 for an uncompressed format
ULONG cjBlockRow(ULONG cx, ULONG cjBlock);
ULONG cBlockRows(ULONG cy);
// Rows of blocks (pitch lPitch) of a level cx x cy into the compressed texture `p` of width cxTex.
HRESULT hrUploadBlocks(const BYTE* pjSrc, LONG lPitch, SURFPRIV* p, const DDPIXELFORMAT& pf, ULONG cxTex, ULONG cx,
                       ULONG cy, PDEV* ppdev);
VOID vReadBlocks(BYTE* pjDst, LONG lPitch, const SURFPRIV* p, const DDPIXELFORMAT& pf, ULONG cx, ULONG cy, PDEV* ppdev);
