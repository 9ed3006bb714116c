// Surface tiling: the eight aperture slots through which the processor sees tiled surfaces linear,
// the switch of the display between the linear and the tiled layout, and the display start address.
#pragma once

#include "cordix/core/pdev.h"

#define REG_SURFACE_CNTL 0xB00
#define SURFACE_APERTURES_OFF 0x100
#define REG_APERTURE_LOWER(i) (0xB04 + 16 * (i))
#define REG_APERTURE_UPPER(i) (0xB08 + 16 * (i))
#define REG_APERTURE_INFO(i) (0xB0C + 16 * (i))
#define TILE_SLOTS 8

BOOL bTileCH(PDEV* ppdev, CH* pch);
VOID vUntileCH(PDEV* ppdev, CH* pch);
BOOL bCanTileCH(PDEV* ppdev, ULONG lPitch, ULONG fl);
ULONG ulTiledPitch(ULONG lPitch);
ULONG ulPitchTileField(ULONG lPitch);
VOID vProgramSurfaceTiling(PDEV* ppdev, ULONG i);
VOID vAssertTiling(PDEV* ppdev, BOOL bEnable);
BOOL bEnableTiling(PDEV* ppdev);
VOID vDisableTiling(PDEV* ppdev);
VOID vCalcCrtcStartAddress(PDEV* ppdev, ULONG ulOffset, ULONG* pulStart, ULONG* pulControl, ULONG ulPipe);

// A drawing call that hands a tiled off-screen surface to the engine borrows aperture set n (1, then
// 2) for it; TRUE when it did. The restore puts back what the slots held, the highest first.
BOOL bBorrowAperture(PDEV* ppdev, CH* pch, ULONG n);
VOID vRestoreApertures(PDEV* ppdev, ULONG cBorrowed);
