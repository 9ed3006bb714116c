// What the renderer takes from the rest of the engine.
#pragma once

#include <gdi/ddi.h>
#include "plat/gdi.h"

#include <string_view>

namespace plat::gdi::detail {
struct Palette;
}

namespace render {

// Red, green and blue masks of a surface's pixels; false for an indexed surface.
bool SurfaceBitfields(SURFOBJ* pso, ULONG* red, ULONG* green, ULONG* blue);
// Changes whenever a surface is made or deleted or its masks change.
ULONG SurfacesGeneration();
// The logical pattern of a brush that has no solid colour, and its translation to the target.
bool BrushPattern(BRUSHOBJ* pbo, SURFOBJ** ppsoPattern, XLATEOBJ** ppxlo);
// The colour (0x00BBGGRR) of a brush the engine is to dither itself.
bool BrushDither(BRUSHOBJ* pbo, ULONG* rgb);
// The palette of an indexed surface's device, or nullptr.
const plat::gdi::detail::Palette* SurfacePalette(SURFOBJ* pso);
// The entry of an indexed palette nearest to an 0x00BBGGRR colour.
ULONG NearestEntry(const plat::gdi::detail::Palette& pal, ULONG rgb);
// The surface's bits changed: caches keyed on its iUniq must miss.
void Drawn(SURFOBJ* pso);
// A driver called the engine's `routine` (a name whose length the caller's literal gives, so that
// recording it counts no characters); its answer is recorded once it returns.
void Called(std::string_view routine, SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
            POINTL* pptlSrc, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL Answered(BOOL result);
// The same for a routine with more arguments: the call just recorded, for the caller to complete.
plat::gdi::EngineCall& Recorded();

}  // namespace render
