// The module the lifecycle calls that this build does not carry yet: the Direct3D library. Each answers as a device without that module: nothing of theirs exists, so there is
// nothing to prepare or undo.
#include "cordix/core/modules.h"

VOID vD3DDestroyDevice(PVOID) {}
VOID vD3DSuspend(PVOID) {}
BOOL bD3DResume(PVOID) { return FALSE; }
