// The rectangle copy workers: rows from the destination's top line, the source from its own point.
#pragma once

#include "gdi/ddi.h"

// A rectangle copy or conversion worker; the table is read by the conversions only.
typedef VOID (*PFN_COPYRECT)(BYTE* pjDst, const BYTE* pjSrc, LONG lDstPitch, LONG lSrcPitch, LONG xSrc, LONG ySrc,
                             LONG left, LONG top, LONG right, LONG bottom, const ULONG* pulXlate);

VOID vCopyRect8(BYTE*, const BYTE*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, const ULONG*);
VOID vCopyRect16(BYTE*, const BYTE*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, const ULONG*);
VOID vCopyRect24(BYTE*, const BYTE*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, const ULONG*);
VOID vCopyRect32(BYTE*, const BYTE*, LONG, LONG, LONG, LONG, LONG, LONG, LONG, LONG, const ULONG*);
// The worker for a pixel size of 1 to 4 bytes.
PFN_COPYRECT pfnCopyRectFor(ULONG cjPel);
