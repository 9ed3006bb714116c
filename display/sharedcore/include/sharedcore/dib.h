// A device bitmap's system-memory form: an engine bitmap over bits of the driver's own, associated with
// the device and locked while the bitmap lives.
#pragma once

#include "gdi/ddi.h"

// The bitmap of cx x cy pixels at the display format, its rows padded to dwords and its bits from the
// tracked allocator in `ulCategory`; on success its locked surface object in `*ppso` and the record's
// flags `*pfl` turned from video memory (0x1) to system memory with its own bits (0x90).
BOOL bCreateDIBSurface(HDEV hdev, ULONG iBitmapFormat, ULONG cjPel, ULONG ulCategory, LONG cx, LONG cy, ULONG* pfl,
                       SURFOBJ** ppso);
// The bitmap unlocked and deleted, and its bits freed when the record owns them.
VOID vDeleteDIBSurface(SURFOBJ* pso, BOOL bOwnBits);
