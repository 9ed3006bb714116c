// The ordered 8x8 dither of an RGB colour that both drivers of the family answer DrvDitherColor with
// and realise dithered brushes from: at most four of the sixteen VGA colours, as indices into the
// default palette, mixed in the proportions that approximate the colour.
#pragma once

#include "gdi/ddi.h"

// The dither's vertices as (pixel count, colour 0..15) pairs; returns one past the last pair written
// (at most four pairs; the counts add up to 64).
ULONG* vComputeDitherVertices(ULONG rgb, ULONG* pulVertex);
// 64 palette indices, row by row: the largest vertex fills the pattern, the others take their
// places in the order of the dither matrix.
VOID vDitherPattern(BYTE* pj, const ULONG* pulVertex, const ULONG* pulEnd, ULONG cVertices);
// Both steps for the colour in the low 24 bits of rgb.
VOID vDitherColor(ULONG rgb, BYTE* pj);

FN_DrvDitherColor DrvDitherColor;
