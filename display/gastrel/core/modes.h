// The chip's identification and switches from the miniport, its memory pools and watermarks, the mode
// list and the mode check that fills the engine's GDIINFO and DEVINFO; the hardware mode set.
#pragma once

#include "gastrel/core/pdev.h"

typedef struct _MODE_ENTRY {
    ULONG ulMode, cx, cy, cBitsPerPixel, ulFrequency;
} MODE_ENTRY;
static_assert(sizeof(MODE_ENTRY) == 20);

// The miniport's version reply; TRUE for status 0 and interface version 1. A failed request leaves
// status ~0, so a caller can tell it from a wrong answer.
BOOL bQueryVersion(HANDLE hDriver, MINIPORT_VERSION* pmv);
BOOL DetectAccelerator(HANDLE hDriver, PDEV* ppdev);
BOOL bFetchDisableFlags(HANDLE hDriver, ULONG* pulFlags);
BOOL bInitDisableFlags(PDEV* ppdev);
ULONG ulQueryProcessorFeatures();
BOOL TorkLocalGetAllPools(PDEV* ppdev);
BOOL bInitMemPool(PDEV* ppdev, ULONG* pPool);
BOOL bRetrieveWaterMarks(PDEV* ppdev);
ULONG GetAcceleratorModes(HANDLE hDriver, MODE_ENTRY** ppModes, ULONG* pcjEntry);
BOOL bValidateAcceleratorMode(PDEV* ppdev, GDIINFO* pgdi, DEVINFO* pdi, DEVMODEW* pdm);

// Portrait rotation.
BOOL bInitRotationFunctions(HANDLE hDriver, ROTATIONINFO* prot, ULONG cjPel);
VOID vRectRotateA(LONG cx, LONG cy, RECTL* prcl);
VOID vRectRotateB(LONG cx, LONG cy, RECTL* prcl);
VOID vRectRotateHalf(LONG cx, LONG cy, RECTL* prcl);

// The palette and the gamma ramp.
BOOL bInitPalette(PDEV* ppdev, DEVINFO* pdi);
VOID vUninitPalette(PDEV* ppdev);
BOOL bEnablePalette(PDEV* ppdev);

// The hardware: register and memory mapping, the mode set, the views of the controllers.
BOOL bEnableHardware(PDEV* ppdev);
VOID vDisableHardware(PDEV* ppdev);
VOID vDefinePM4AddressSpace(PDEV* ppdev);
BOOL bAssertHardwareMode(PDEV* ppdev, BOOL bEnable);
VOID vQueryControllerViews(PDEV* ppdev);
VOID vClearSurface(HWCONTEXT* pHw, CH* pch);
