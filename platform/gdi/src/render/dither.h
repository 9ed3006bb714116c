// Ordered 8x8 dithers of an RGB colour, shared by EngDitherColor and the engine's own dithered brushes.
#pragma once

#include "surface.h"

namespace plat::gdi::detail {
struct Palette;
}

namespace render {

// 64 pixel values, row by row, approximating rgb (0x00BBGGRR) in layout `l`: bit-field layouts dither
// each channel between its two nearest levels; indexed layouts need the palette and take the entry
// nearest to the colour moved by each pixel's threshold. False for an indexed layout without one.
bool DitherTile(ULONG rgb, const Layout& l, const plat::gdi::detail::Palette* pal, ULONG out[64]);

}  // namespace render
