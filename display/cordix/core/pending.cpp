// Entry points of the table whose derived-surface and DirectDraw modules this build does not
// carry yet. Each declines in the way the engine understands: the call
// fails (the engine falls back or reports it), nothing is created, and no work is claimed as done.
#include "cordix/core/entries.h"
#include "cordix/core/debug.h"

namespace {
BOOL bDecline(PCSTR pszName) {
    vDebugPrint(DA_CORE | DL_DECISION, "%s - not available", pszName);
    return FALSE;
}
}  // namespace

HBITMAP APIENTRY DrvDeriveSurface(DD_DIRECTDRAW_GLOBAL*, DD_SURFACE_LOCAL*) {
    bDecline("DrvDeriveSurface");
    return nullptr;
}
BOOL APIENTRY DrvGetDirectDrawInfo(DHPDEV, DD_HALINFO*, DWORD*, VIDEOMEMORY*, DWORD*, DWORD*) {
    return bDecline("DrvGetDirectDrawInfo");
}
BOOL APIENTRY DrvEnableDirectDraw(DHPDEV, DD_CALLBACKS*, DD_SURFACECALLBACKS*, DD_PALETTECALLBACKS*) {
    return bDecline("DrvEnableDirectDraw");
}
VOID APIENTRY DrvDisableDirectDraw(DHPDEV) {}
