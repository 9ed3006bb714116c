// The entry point of the table whose derived-surface module this build does not carry yet. It
// declines in the way the engine understands: the call fails (the engine falls back or reports it),
// nothing is created, and no work is claimed as done.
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
