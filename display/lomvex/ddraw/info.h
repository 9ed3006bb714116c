// GetDriverInfo and the NT callbacks it hands out.
#pragma once

#include "lomvex/core/pdev.h"

DWORD APIENTRY DdGetDriverInfo(DD_GETDRIVERINFODATA* lpData);
DWORD APIENTRY DdFreeDriverMemory(PDD_FREEDRIVERMEMORYDATA lpData);
DWORD APIENTRY DdSetExclusiveMode(PDD_SETEXCLUSIVEMODEDATA lpData);
DWORD APIENTRY DdFlipToGDISurface(PDD_FLIPTOGDISURFACEDATA lpData);
