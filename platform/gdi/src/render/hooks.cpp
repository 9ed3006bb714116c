/*
 * Gives the render code a narrow way into the engine's internals: surface bit fields, brush
 * contents, the device's default palette and the record of the last call. It keeps no state of its
 * own and forwards to plat::gdi::detail, checking for a missing brush or device where it looks
 * inside one.
 */
#include "hooks.h"

#include "engine.h"
#include "plat/gdi.h"

namespace render {

bool SurfaceBitfields(SURFOBJ* pso, ULONG* red, ULONG* green, ULONG* blue) {
    return plat::gdi::detail::surface_bitfields(pso, red, green, blue);
}

bool BrushPattern(BRUSHOBJ* pbo, SURFOBJ** ppsoPattern, XLATEOBJ** ppxlo) {
    plat::gdi::detail::Brush* brush = plat::gdi::detail::brush_of(pbo);
    // On false the outputs are left untouched, so callers must test the result first.
    if (brush == nullptr || brush->pattern == nullptr) return false;
    *ppsoPattern = brush->pattern;
    *ppxlo = brush->pxlo;
    return true;
}

bool BrushDither(BRUSHOBJ* pbo, ULONG* rgb) {
    plat::gdi::detail::Brush* brush = plat::gdi::detail::brush_of(pbo);
    // RB_DITHERCOLOR marks a hatch value whose low 24 bits are a colour.
    if (brush == nullptr || (brush->hatch & RB_DITHERCOLOR) == 0) return false;
    *rgb = brush->hatch & 0x00FFFFFF;
    return true;
}

const plat::gdi::detail::Palette* SurfacePalette(SURFOBJ* pso) {
    // Null for a null surface or one without a device.
    const plat::gdi::detail::Device* device = pso ? plat::gdi::detail::device_from(pso->hdev) : nullptr;
    return device ? plat::gdi::detail::palette_from(device->devinfo.hpalDefault) : nullptr;
}

ULONG NearestEntry(const plat::gdi::detail::Palette& pal, ULONG rgb) {
    return plat::gdi::detail::palette_from_rgb(pal, rgb);
}

bool OwnSurface(SURFOBJ* pso) { return plat::gdi::detail::surface_of(pso) != nullptr; }

void Drawn(SURFOBJ* pso) {
    plat::gdi::detail::touch(pso);
}

BOOL Answered(BOOL result) { return plat::gdi::detail::answer_call(result); }

// Returned by reference, so callers such as EngFillPath write further fields straight into the
// record.
plat::gdi::EngineCall& Recorded() { return plat::gdi::detail::last_call(); }

}  // namespace render
