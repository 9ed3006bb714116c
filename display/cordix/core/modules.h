// Hooks of the device lifecycle into the drawing, pointer, tiling and Direct3D modules.
#pragma once

#include "cordix/core/pdev.h"

// Declares the calls by which the device lifecycle starts, suspends and ends the pointer, drawing
// and Direct3D parts. The pointer calls share the cursor slots of the device record, so
// bEnablePointer has to allocate these before the cursor calls use them.
BOOL bEnablePointer(PDEV* ppdev);
VOID vDisablePointer(PDEV* ppdev);
VOID vAssertPointer(PDEV* ppdev, BOOL bEnable);
VOID vEnableHWCursor(PDEV* ppdev, ULONG n);
VOID vDisableHWCursor(PDEV* ppdev, ULONG n);
VOID vSetHWCursorPosition(PDEV* ppdev, LONG x, LONG y, ULONG n);
VOID CreateBridgeSurfaceForMicrotileOnlyTextures(PDEV* ppdev);
VOID DestroyBridgeSurfaceForMicrotileOnlyTextures(PDEV* ppdev);
BOOL bInstallAlphaBlend(PDEV* ppdev);
BOOL bInstallGradientFill(PDEV* ppdev);
BOOL bInstallStretch(PDEV* ppdev);
VOID vRemoveDrawingWorkers(PDEV* ppdev);
VOID vClearStretchWorkers(PDEV* ppdev);
VOID vClearAlphaWorkers(PDEV* ppdev);
VOID vClearGradientWorkers(PDEV* ppdev);
VOID vD3DDestroyDevice(PVOID pD3DDevice);
VOID vD3DSuspend(PVOID pD3DDevice);
BOOL bD3DResume(PVOID pD3DDevice);
