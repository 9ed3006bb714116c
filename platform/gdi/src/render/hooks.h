// What the renderer takes from the rest of the engine.
#pragma once

#include <gdi/ddi.h>
#include "plat/gdi.h"
#include "engine.h"

#include <cstddef>
#include <string>

namespace plat::gdi::detail {
struct Palette;
}

namespace render {

// Red, green and blue masks of a surface's pixels; false for an indexed surface.
bool SurfaceBitfields(SURFOBJ* pso, ULONG* red, ULONG* green, ULONG* blue);
// Changes whenever a surface is made or deleted or its masks change.
inline ULONG SurfacesGeneration() { return plat::gdi::detail::surfaces_generation(); }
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
// Whether pso is an engine surface's own SURFOBJ (what Drawn changes); true while SurfacesGeneration()
// and the SURFOBJ's handle stay the same.
bool OwnSurface(SURFOBJ* pso);
// The same for a surface whose view says whether it is the engine's own.
inline void Drawn(SURFOBJ* pso, bool own) {
    if (own) plat::gdi::detail::touch_own(pso);
}
// A driver called the engine's `routine`; its answer is recorded once it returns. Noted in place,
// the name by its literal: a small call's record costs a few stores.
template <size_t N>
inline void Called(const char (&routine)[N], SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   RECTL* prclTrg, POINTL* pptlSrc, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    plat::gdi::detail::CallNote& c = plat::gdi::detail::g_call_notes.add();
    c.routine = routine;
    c.length = N - 1;
    c.target = psoTrg;
    c.source = psoSrc;
    if (psoTrg) c.target_state = *psoTrg;
    if (psoSrc) c.source_state = *psoSrc;
    c.clip = pco;
    c.xlate = pxlo;
    c.brush = pbo;
    c.rect = prclTrg ? *prclTrg : RECTL{};
    // Points field by field: a caller has mostly just stored them so, and one 8-byte load of both
    // would wait for those stores to retire.
    c.has_source_point = pptlSrc != nullptr;
    if (pptlSrc) c.source_point = POINTL{pptlSrc->x, pptlSrc->y};
    c.has_brush_origin = pptlBrush != nullptr;
    if (pptlBrush) c.brush_origin = POINTL{pptlBrush->x, pptlBrush->y};
    c.rop4 = rop4;
    c.result = FALSE;
    c.mask = nullptr;
    c.blend = nullptr;
    c.has_source_rect = false;
    c.mode = 0;
}
// The call just noted, for a routine to add its mask, blend, source rectangle or mode (before it
// draws: an engine call made while drawing notes after it).
inline plat::gdi::detail::CallNote& Noted() {
    return plat::gdi::detail::g_call_notes.room[plat::gdi::detail::g_call_notes.used - 1];
}
// Notes a source rectangle the caller may leave out.
inline void NoteSourceRect(plat::gdi::detail::CallNote& c, const RECTL* prclSrc) {
    c.has_source_rect = prclSrc != nullptr;
    if (prclSrc) c.source_rect = *prclSrc;
}
BOOL Answered(BOOL result);
// The same for a routine with more arguments: the call just recorded, for the caller to complete.
plat::gdi::EngineCall& Recorded();

}  // namespace render
