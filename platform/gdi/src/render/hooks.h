// What the renderer takes from the rest of the engine.
#pragma once

#include <gdi/ddi.h>
#include "plat/gdi.h"

#include <cstddef>
#include <string>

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
// The record of a drawing call, all but its routine's name.
plat::gdi::EngineCall& NewCall(SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                               POINTL* pptlSrc, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
// A driver called the engine's `routine`; its answer is recorded once it returns. The name is stored
// where the literal's length is known, so that it is copied by a few moves rather than a library call.
template <size_t N>
inline void Called(const char (&routine)[N], SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   RECTL* prclTrg, POINTL* pptlSrc, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    NewCall(psoTrg, psoSrc, pco, pxlo, prclTrg, pptlSrc, pbo, pptlBrush, rop4).routine = std::string(routine, N - 1);
}
BOOL Answered(BOOL result);
// The same for a routine with more arguments: the call just recorded, for the caller to complete.
plat::gdi::EngineCall& Recorded();

}  // namespace render
