// The DirectDraw module this build does not carry yet: the Direct3D library's HAL information. It
// answers as a device without it, so DirectDraw is offered none of its callbacks or capabilities.
#include "cordix/ddraw/ddraw.h"

// No Direct3D library: a non-zero answer disables Direct3D for the device.
ULONG ulD3DGetHalInfo(PDEV*, DD_HALINFO*, ULONG, PVOID*, ULONG) { return 1; }
