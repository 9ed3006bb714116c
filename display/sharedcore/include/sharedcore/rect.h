// Clipping of drawing requests to a clip or surface rectangle.
#pragma once

#include "gdi/ddi.h"

// The overlap of two rectangles into `out`; FALSE when it is empty (top and bottom are then not
// written when the columns already miss).
BOOL bIntersect(const RECTL* a, const RECTL* b, RECTL* out);
// Each of `c` rectangles clipped to the bound in place, the empty ones dropped; the number kept.
LONG cIntersect(RECTL* prcl, const RECTL* prclBound, LONG c);
