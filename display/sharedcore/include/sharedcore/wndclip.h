// The visible rectangles of a tracked window's client area, rebuilt at each change the engine reports.
#pragma once

#include "gdi/objects.h"

// pulBlock is laid out as the engine's rectangle enumeration writes it: a count, then room for cMax
// rectangles. Each rectangle kept lies inside the client rectangle. FALSE when the engine had more
// rectangles than fit (the first cMax are used); a complexity it does not know leaves the block as it was.
BOOL bRebuildWndRects(WNDOBJ* pwo, ULONG* pulBlock, ULONG cMax);
