// Rounding of sizes and addresses.
#pragma once

#include "gdi/ddi.h"

// `value` rounded up to a multiple of `alignment`, a power of two.
inline ULONG ulAlignUp(ULONG value, ULONG alignment) { return (value + alignment - 1) & (0u - alignment); }
