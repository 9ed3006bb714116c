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
VOID vAssertTiling(PDEV* ppdev, BOOL bTile);
BOOL bEnableTiling(PDEV* ppdev);
VOID vDisableTiling(PDEV* ppdev);
