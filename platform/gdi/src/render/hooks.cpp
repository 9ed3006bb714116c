#include "hooks.h"

#include "engine.h"

namespace render {

bool SurfaceBitfields(SURFOBJ* pso, ULONG* red, ULONG* green, ULONG* blue) {
    switch (pso->iBitmapFormat) {
    case BMF_16BPP:
        *red = 0x7C00;
        *green = 0x03E0;
        *blue = 0x001F;
        return true;
    case BMF_24BPP:
    case BMF_32BPP:
        *red = 0xFF0000;
        *green = 0x00FF00;
        *blue = 0x0000FF;
        return true;
    default:
        return false;
    }
}

bool BrushPattern(BRUSHOBJ* pbo, SURFOBJ** ppsoPattern, XLATEOBJ** ppxlo) {
    plat::gdi::detail::Brush* brush = plat::gdi::detail::brush_of(pbo);
    if (brush == nullptr || brush->pattern == nullptr) return false;
    *ppsoPattern = brush->pattern;
    *ppxlo = brush->pxlo;
    return true;
}

}  // namespace render
