// The modules the lifecycle calls that this build does not carry yet: bridge surface and the Direct3D
// library. Each answers as a device without that module: nothing of theirs exists, so there is
// nothing to prepare or undo.
#include "cordix/core/modules.h"

VOID CreateBridgeSurfaceForMicrotileOnlyTextures(PDEV*) {}
VOID DestroyBridgeSurfaceForMicrotileOnlyTextures(PDEV*) {}
VOID vD3DDestroyDevice(PVOID) {}
VOID vD3DSuspend(PVOID) {}
BOOL bD3DResume(PVOID) { return FALSE; }
