// The modules the lifecycle calls that this build does not carry yet: hardware pointer, bridge
// surface, the stretch, alpha-blend and gradient workers, queue server and the Direct3D library. Each
// answers as a device without that module: the pointer reports that it cannot be enabled (so the
// engine draws it), and the rest have nothing to prepare or undo because nothing of theirs exists.
#include "cordix/core/modules.h"

BOOL bEnablePointer(PDEV*) { return FALSE; }
VOID vDisablePointer(PDEV*) {}
VOID vAssertPointer(PDEV*, BOOL) {}
VOID CreateBridgeSurfaceForMicrotileOnlyTextures(PDEV*) {}
VOID DestroyBridgeSurfaceForMicrotileOnlyTextures(PDEV*) {}
BOOL bInstallAlphaBlend(PDEV*) { return TRUE; }
BOOL bInstallGradientFill(PDEV*) { return TRUE; }
BOOL bInstallStretch(PDEV*) { return TRUE; }
VOID vRemoveDrawingWorkers(PDEV*) {}
VOID vDisableQS(PDEV*) {}
VOID vResetQS(PDEV*, PDEV*) {}
VOID vD3DDestroyDevice(PVOID) {}
VOID vD3DSuspend(PVOID) {}
BOOL bD3DResume(PVOID) { return FALSE; }
