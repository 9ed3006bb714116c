// Fast whole-row stores of one 32-bit value (SSE2, aligned stores).
#pragma once

#include <gdi/ddi.h>

namespace render {

void Fill32(ULONG* d, LONG n, ULONG c);

}  // namespace render
