// The DirectDraw modules this build does not carry: the Direct3D library and the video port. Each answers as a device without the feature, so DirectDraw offers none of it.
#include "gastrel/ddraw/ddraw.h"

// A non-zero answer switches Direct3D off for the device.
ULONG ulD3DGetHalInfo(PDEV*, DD_HALINFO*, ULONG, PVOID*, ULONG) { return 1; }
BOOL bD3DEnableDirectDraw(PVOID) { return FALSE; }
BOOL bVPInitializeCaps(PDEV*) { return FALSE; }
