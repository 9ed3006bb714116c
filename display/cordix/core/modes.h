// Modes, the miniport's identification of the chip and its switches, and the hardware mode set.
#pragma once

#include "cordix/core/pdev.h"
#include "sharedcore/modelist.h"

BOOL DetectAccelerator(HANDLE hDriver, PDEV* ppdev);
BOOL bGetDisableFlags(PDEV* ppdev);
BOOL bRetrieveWaterMarks(PDEV* ppdev);
BOOL bValidateAcceleratorMode(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm);

BOOL bEnableHardware(PDEV* ppdev);
VOID vDisableHardware(PDEV* ppdev);
BOOL bAssertHardwareMode(PDEV* ppdev, BOOL bEnable);
VOID vGetControllerViews(PDEV* ppdev);
VOID vResetAndInitializeGUI(HWCONTEXT* pHw);
VOID vT900_ResetAndInitializeGUI(HWCONTEXT* pHw);
VOID vClearSurface(HWCONTEXT* pHw, CH* pch);

// Portrait rotation.
BOOL bInitRotationFunctions(HANDLE hDriver, ROTATION* prot, ULONG cjPixel);
VOID vRotateSurface(PDEV* ppdev, POINTL* pptl, RECTL* prcl, DSURF* pdsurf, BYTE* pjShadow, LONG lShadow);
VOID vUnrotateSurface(PDEV* ppdev, POINTL* pptl, RECTL* prcl, DSURF* pdsurf, BYTE* pjShadow, LONG lShadow);

// Performance-counter frequency and the miniport's MEMHEAP pools.
VOID vInitTimers(PDEV* ppdev);
BOOL TorkLocalGetAllPools(PDEV* ppdev);
BOOL bInitMemHeapPool(PDEV* ppdev, ULONG* pDesc);
BOOL bMemHeapFree(PDEV* ppdev, ULONG ulAddress);
VOID vFreeMemHeapPools(PDEV* ppdev);

// Palette set-up of device enable.
BOOL bInitPaletteDevInfo(PDEV* ppdev, DEVINFO* pdi);
BOOL bEnablePalette(PDEV* ppdev);
VOID vDisablePalette(PDEV* ppdev);
BOOL bEnterTiledFlipMode(PDEV* ppdev);
VOID vLeaveTiledFlipMode(PDEV* ppdev);
