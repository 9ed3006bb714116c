// DirectDraw's entry points answer as a device without DirectDraw: no heaps or surfaces are handed out.
#include "lomvex/core/entries.h"
#include "lomvex/core/pdev.h"

BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV, DD_HALINFO*, DWORD*, VIDEOMEMORY*, DWORD*, DWORD*) { return FALSE; }

BOOL APIENTRY DrvEnableDirectDraw(DHPDEV, DD_CALLBACKS*, DD_SURFACECALLBACKS*, DD_PALETTECALLBACKS*) { return FALSE; }

VOID APIENTRY DrvDisableDirectDraw(DHPDEV) {}

HBITMAP APIENTRY DrvDeriveSurface(DD_DIRECTDRAW_GLOBAL*, DD_SURFACE_LOCAL*) { return nullptr; }
