// The memory the family's Direct3D library (HSL) and video library (HIL) take from the driver's
// tracked allocator, each in its own category.
#pragma once

#include "gdi/ddi.h"

// Zeroed, category 1; NULL when the allocator has none.
PVOID pDdHslSharedMemCalloc(ULONG cj);
BOOL bDdHslSharedMemFree(PVOID pv);
// Not zeroed, category 2; NULL when the allocator has none.
PVOID pDdHILSharedMemCalloc(ULONG cj);
BOOL bDdHILSharedMemFree(PVOID pv);
