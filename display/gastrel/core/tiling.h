// Surface tiling: the memory controller's four tiled address ranges, the cache handles tiled in
// them, and the primary surface converted between its linear and tiled layouts.
#pragma once

#include "gastrel/core/pdev.h"

#define TILE_SLOTS 4
#define CH_TILE_SPECIAL 0x100000  // at most one such handle tiled at a time

ULONG ulTilePitchCode(ULONG cjPitch);
ULONG ulTiledPitch(ULONG cjPitch);
BOOL bTilingAllowed(PDEV* ppdev, ULONG cjPitch, FLONG fl);
VOID vProgramSurfaceTiling(PDEV* ppdev, ULONG i);
BOOL bTileCH(PDEV* ppdev, CH* pch);
VOID vUntileCH(PDEV* ppdev, CH* pch);
BOOL bRetileSurface(PDEV* ppdev, CH* pch, BOOL bTile);
BOOL bRetileSurfaceInStrips(PDEV* ppdev, CH* pch, BOOL bTile);
VOID vEnableSurfaceTiling(PDEV* ppdev);
VOID vDisableSurfaceTiling(PDEV* ppdev);
// The display start of controller i for a view over a block of the given layout.
VOID vCalcCrtcStartIn(PDEV* ppdev, ULONG ulBase, BOOL bTiled, ULONG* pulStart, ULONG* pulCntl, ULONG i);
// Whether the block at this offset of video memory lies in a tiled range.
BOOL bTiledAt(PDEV* ppdev, ULONG ulOffset);
// An offset-control word with the scan-out layout of a tiled or a linear block.
ULONG ulScanOutControl(ULONG ulCntl, BOOL bTiled);
VOID vAssertTiling(PDEV* ppdev, BOOL bTile);
BOOL bEnableTiling(PDEV* ppdev);
VOID vDisableTiling(PDEV* ppdev);
