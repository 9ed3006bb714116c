// Rectangles of rows filled or copied 16 bytes at a time (SSE2).
#pragma once

#include <gdi/ddi.h>

#include <cstddef>

namespace render {

// `rows` rows of `bytes` each from d on, `delta` bytes apart, filled with the four bytes of `value`
// repeated from d on (a pixel value of 8 or 16 bpp repeated to 32 bits, or a 32 bpp value); `large`
// as LargeTarget() says.
void FillRows(BYTE* d, LONG delta, LONG rows, size_t bytes, ULONG value, bool large = false);

// Copies `rows` rows of `bytes` from s to d (deltas apart); a row may overlap its source, as when a
// surface scrolls onto itself, and is then moved as a whole.
void CopyRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows, size_t bytes, bool large = false);

// Whether a rectangle of `bytes` in all is `large` for FillRows and CopyRows: more than a core's
// own cache holds, so that its lines are read from further out before they are stored, which the
// processor's string instructions spare for whole lines. A target the cache holds is stored faster
// by the vector stores.
inline bool LargeTarget(ULONGLONG bytes) { return bytes > (2u << 20); }

}  // namespace render
