// Fast whole-row stores of one 32-bit value (SSE2, aligned stores), and rectangles of rows filled or
// copied 16 bytes at a time.
#pragma once

#include <gdi/ddi.h>

#include <cstddef>

namespace render {

void Fill32(ULONG* d, LONG n, ULONG c);

// `rows` rows of `bytes` each from d on, `delta` bytes apart, filled with the four bytes of `value`
// repeated from d on (a pixel value of 8 or 16 bpp repeated to 32 bits, or a 32 bpp value).
void FillRows(BYTE* d, LONG delta, LONG rows, size_t bytes, ULONG value);

// Copies `rows` rows of `bytes` from s to d (deltas apart); a row may overlap its source, as when a
// surface scrolls onto itself, and is then moved as a whole.
void CopyRows(BYTE* d, LONG dDelta, const BYTE* s, LONG sDelta, LONG rows, size_t bytes);

}  // namespace render
