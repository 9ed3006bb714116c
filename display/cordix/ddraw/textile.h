// Texture and Z-buffer layouts: the micro- and macro-tiling decisions, the sizes of textures and mip
// chains, the Z buffer with its compression mask, and the engine's conversions of a micro-tiled
// texture to and from its linear form through the bridge surface.
#pragma once

#include "cordix/ddraw/surface.h"

#define CAPS2_NO_BRIDGE 0x04000000           // no bridge surface: no texture is micro-tiled
#define OPT_ZMASK_OGLZ_ONLY 0x00100000       // Z compression only for "OGLZ" and "OGNZ" Z buffers
#define BRIDGE_BYTES 0x40000u
// Requested-flag bit that forbids every tiling (the AGP heap's bit: AGP textures stay linear).
#define TEX_NO_TILING CH_NONLOCAL

inline BOOL bIsDXTDatatype(ULONG ulDatatype) { return ulDatatype >= 36 && ulDatatype <= 40; }
// A pixel rectangle of a DXT surface as the rectangle of its block bytes, which the engines copy as
// 8-bit data: left and top rounded down to blocks, right and bottom up, x in bytes.
VOID vRectToDXTBlocks(RECTL* prcl, ULONG ulDatatype);
// The size the engines see of a handle: a DXT surface's block bytes and block rows, else its pixels.
VOID vEngineSize(const CH* pch, ULONG* pcx, ULONG* pcy);

// Plane k of a planar YUV handle (0 luma, 1 and 2 chroma, in memory order) and a luma coordinate on
// the chroma planes of a FourCC.
typedef struct _PLANE {
    ULONG ulAddress, lPitch, cx, cy;
} PLANE;
VOID vPlaneOf(const CH* pch, DWORD dwFourCC, ULONG k, PLANE* pPlane);
LONG lChromaCoord(LONG l, DWORD dwFourCC);
// The 59-dword textured copy from a planar YUV source's three planes (memory order: luma, the plane
// after it, the last) into an RGB destination, converting; the chroma coordinates follow the FourCC.
ULONG* pBuildYUVTexBltPacket(const PLANE (&aPlane)[3], const RECTL& s, const CH* pchD, const RECTL& d, ULONG fl,
                             ULONG ulValue, DWORD dwFourCC, ULONG* p);
#define YUVTEXBLT_PACKET_DWORDS 59

// Tile geometry of a datatype: index 0-4 of the micro tile and the linear unit, in pixels.
ULONG GetMicroTileSizeIndex(ULONG ulDatatype);
VOID vTileSize(ULONG ulIndex, BOOL bMicro, ULONG* pcx, ULONG* pcy);

BOOL bUseMicroTiling(PDEV* ppdev, ULONG cx, ULONG cy, ULONG fl, ULONG cjSize);
BOOL bUseMacroTiling(PDEV* ppdev, ULONG cxTiles, ULONG cyTiles, ULONG fl);
// A texture, or one level of a mip chain (cLevels of 2 or more, level 0 first). NULL when it cannot be had.
CH* AllocCHWithMips(PDEV* ppdev, TEXALLOC* pCtx, DD_SURFACE_LOCAL* lcl, ULONG cx, ULONG cy, ULONG cDepth, ULONG fl,
                    ULONG ulDatatype, ULONG cLevels, ULONG iLevel);
// A Z buffer padded to 64 x 16 pixels, always macro-tiled, with its Z mask (cleared) unless the
// device keeps compression for the OpenGL client's Z buffers.
CH* AllocZBufferCH(PDEV* ppdev, CHHEAP* pHeap, DD_SURFACE_LOCAL* lcl, ULONG cjPixel, ULONG fl);
VOID vUpdateTXOffset(PDEV* ppdev, CH* pch);

// The conversions in place, between the linear form the processor sees and the micro tiles.
VOID MicroTileSmallTexture(PDEV* ppdev, DD_SURFACE_LOCAL* lcl);
VOID UnMicroTileSmallTexture(PDEV* ppdev, DD_SURFACE_LOCAL* lcl);

// Clears a Z mask through the engine (nothing for a handle the Z-mask heap does not know).
VOID vClearZMask(PDEV* ppdev, ULONG hZMask);

// What the processor's access to a surface needs (DdLock and DdUnlock): apertures for macro-tiled
// memory, the linear form of a micro-tiled texture, a decompressed Z buffer, the packed rows of a
// DXT surface. FALSE fails the lock.
BOOL bPrepareSurfaceForLock(PDEV* ppdev, CH* pch, DD_SURFACE_LOCAL* lcl);
VOID vRestoreSurfaceAfterUnlock(PDEV* ppdev, CH* pch, DD_SURFACE_LOCAL* lcl);
VOID vPackDXTForLock(DD_SURFACE_LOCAL* lcl);
VOID vUnpackDXTAfterUnlock(DD_SURFACE_LOCAL* lcl);
// Expands a compressed Z buffer in place through the engine; an offset of -1 looks the mask up.
BOOL DeCompressZBuffer(PDEV* ppdev, CH* pch, ULONG ulZMaskOffset);
VOID vFlushDestCache(PDEV* ppdev, ULONG ulMode);
VOID vFlushZCache(PDEV* ppdev, ULONG ulMode);
// The processor's linear view of a macro-tiled handle for one piece of work: an aperture opened for
// it (TRUE in *pbOpened) unless it stands in one already. FALSE when none could be had.
BOOL bOpenAperture(PDEV* ppdev, CH* pch, BOOL* pbOpened);
VOID vCloseAperture(PDEV* ppdev, CH* pch, BOOL bOpened);
