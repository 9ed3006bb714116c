#include "hooks.h"

#include "engine.h"
#include "plat/gdi.h"

namespace render {

bool SurfaceBitfields(SURFOBJ* pso, ULONG* red, ULONG* green, ULONG* blue) {
    return plat::gdi::detail::surface_bitfields(pso, red, green, blue);
}

ULONG SurfacesGeneration() { return plat::gdi::detail::surfaces_generation(); }

bool BrushPattern(BRUSHOBJ* pbo, SURFOBJ** ppsoPattern, XLATEOBJ** ppxlo) {
    plat::gdi::detail::Brush* brush = plat::gdi::detail::brush_of(pbo);
    if (brush == nullptr || brush->pattern == nullptr) return false;
    *ppsoPattern = brush->pattern;
    *ppxlo = brush->pxlo;
    return true;
}

bool BrushDither(BRUSHOBJ* pbo, ULONG* rgb) {
    plat::gdi::detail::Brush* brush = plat::gdi::detail::brush_of(pbo);
    if (brush == nullptr || (brush->hatch & RB_DITHERCOLOR) == 0) return false;
    *rgb = brush->hatch & 0x00FFFFFF;
    return true;
}

const plat::gdi::detail::Palette* SurfacePalette(SURFOBJ* pso) {
    const plat::gdi::detail::Device* device = pso ? plat::gdi::detail::device_from(pso->hdev) : nullptr;
    return device ? plat::gdi::detail::palette_from(device->devinfo.hpalDefault) : nullptr;
}

ULONG NearestEntry(const plat::gdi::detail::Palette& pal, ULONG rgb) {
    return plat::gdi::detail::palette_from_rgb(pal, rgb);
}

void Drawn(SURFOBJ* pso) {
    plat::gdi::detail::touch(pso);
}

plat::gdi::EngineCall& NewCall(SURFOBJ* psoTrg, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                               POINTL* pptlSrc, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
    plat::gdi::EngineCall& c = plat::gdi::detail::new_call();
    c.target = psoTrg;
    c.source = psoSrc;
    if (psoTrg) c.target_state = *psoTrg;
    if (psoSrc) c.source_state = *psoSrc;
    c.clip = pco;
    c.xlate = pxlo;
    c.brush = pbo;
    if (prclTrg) c.rect = *prclTrg;
    // Points field by field: a caller has mostly just stored them so, and one 8-byte load of both
    // would wait for those stores to retire.
    if (pptlSrc) c.source_point = POINTL{pptlSrc->x, pptlSrc->y};
    if (pptlBrush) c.brush_origin = POINTL{pptlBrush->x, pptlBrush->y};
    c.rop4 = rop4;
    return c;
}

BOOL Answered(BOOL result) { return plat::gdi::detail::answer_call(result); }

plat::gdi::EngineCall& Recorded() { return plat::gdi::detail::last_call(); }

}  // namespace render
