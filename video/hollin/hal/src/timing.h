// Timing helpers shared by the VESA table, the GTF and the monitor layer.
#pragma once

#include "hollin/hal/records.h"

namespace hal {

// The built-in timing table; it ends with a row whose width is 0xFFFFFFFF.
const HALMODEINFO* vesa_table();
// Copies the twelve timing fields from ulRefreshRate to flSignalMode.
void copy_timings(PHALMODEINFO dst, const HALMODEINFO* src);
// Unsigned division rounded to nearest as the GTF wants it; 0 when b is 0.
ULONG rdiv(ULONG a, ULONG b);

}  // namespace hal
