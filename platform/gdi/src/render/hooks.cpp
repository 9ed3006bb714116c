#include "hooks.h"

#include "engine.h"

namespace render {

bool SurfaceBitfields(SURFOBJ* pso, ULONG* red, ULONG* green, ULONG* blue) {
    return plat::gdi::detail::surface_bitfields(pso, red, green, blue);
}

bool BrushPattern(BRUSHOBJ* pbo, SURFOBJ** ppsoPattern, XLATEOBJ** ppxlo) {
    plat::gdi::detail::Brush* brush = plat::gdi::detail::brush_of(pbo);
    if (brush == nullptr || brush->pattern == nullptr) return false;
    *ppsoPattern = brush->pattern;
    *ppxlo = brush->pxlo;
    return true;
}

void Drawn(SURFOBJ* pso) {
    plat::gdi::detail::touch(pso);
}

}  // namespace render
