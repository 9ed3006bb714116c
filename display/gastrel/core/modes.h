// The chip's identification and switches from the miniport, its memory pools and watermarks, the mode
// list and the mode check that fills the engine's GDIINFO and DEVINFO; the hardware mode set.
#pragma once

#include "gastrel/core/pdev.h"
#include "sharedcore/modelist.h"

BOOL DetectAccelerator(HANDLE hDriver, PDEV* ppdev);
BOOL bInitDisableFlags(PDEV* ppdev);
BOOL TorkLocalGetAllPools(PDEV* ppdev);
BOOL bInitMemPool(PDEV* ppdev, ULONG* pPool);
BOOL bRetrieveWaterMarks(PDEV* ppdev);
BOOL bValidateAcceleratorMode(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm);

// Portrait rotation.
BOOL bInitRotationFunctions(HANDLE hDriver, ROTATIONINFO* prot, ULONG cjPel);

// The palette and the gamma ramp.
BOOL bInitPalette(PDEV* ppdev, DEVINFO* pdi);
VOID vUninitPalette(PDEV* ppdev);
BOOL bEnablePalette(PDEV* ppdev);

// The hardware: register and memory mapping, the mode set, the views of the controllers.
BOOL bEnableHardware(PDEV* ppdev);
VOID vDisableHardware(PDEV* ppdev);
BOOL bAssertHardwareMode(PDEV* ppdev, BOOL bEnable);
VOID vQueryControllerViews(PDEV* ppdev);
VOID vClearSurface(HWCONTEXT* pHw, CH* pch);
// Tiled flip mode, for DirectDraw's first and last tiled flipping surface.
BOOL bEnterTiledFlipMode(PDEV* ppdev);
VOID vLeaveTiledFlipMode(PDEV* ppdev);
