// The DirectDraw modules this build does not carry yet: the video-port engine and the Direct3D
// library's HAL information. Each answers as a device without that module, so DirectDraw is offered
// none of their callbacks or capabilities.
#include "cordix/ddraw/ddraw.h"

BOOL bDdVideoPortEngine(PDEV*) { return FALSE; }
// No Direct3D library: a non-zero answer disables Direct3D for the device.
ULONG ulD3DGetHalInfo(PDEV*, DD_HALINFO*, ULONG, PVOID*, ULONG) { return 1; }
