// What the engine guarantees a display driver's drawing entries (platform/gdi/CONTRACT.md): before
// DisplayDevice::call enters the driver, the rule of that entry checks the call and hands the driver
// normalised copies of its rectangles, points and clip object; a call that breaks the contract is
// refused and reported, one with nothing left to draw succeeds without the driver.
#pragma once

#include <memory>
#include <tuple>

#include "gdi/ddi.h"

namespace plat::gdi::contract {

// The device space of this engine generation: 27-bit coordinates, so that a coordinate in 28.4
// fixed point and the difference of two coordinates both fit in 32 bits.
constexpr LONG kDeviceMin = -(1L << 27);
constexpr LONG kDeviceMax = (1L << 27) - 1;

enum class Verdict {
    Call,     // enter the driver with the (normalised) arguments
    Nothing,  // nothing to draw: the engine answers TRUE without the driver
    Refuse,   // the engine never makes this call: reported, answered FALSE
};

// The engine's own copies of what it hands the driver in place of the caller's.
struct Scratch {
    RECTL rect[2]{};
    POINTL point[2]{};
    std::shared_ptr<CLIPOBJ> clip;  // a clip object kept inside the surface
};

Verdict admit(Scratch& s, SURFOBJ*& psoTrg, SURFOBJ*& psoSrc, SURFOBJ*& psoMask, CLIPOBJ*& pco, XLATEOBJ*& pxlo,
              RECTL*& prclTrg, POINTL*& pptlSrc, POINTL*& pptlMask, BRUSHOBJ*& pbo, POINTL*& pptlBrush, ROP4& rop4);
Verdict admit(Scratch& s, SURFOBJ*& psoDst, SURFOBJ*& psoSrc, CLIPOBJ*& pco, XLATEOBJ*& pxlo, RECTL*& prclDst,
              POINTL*& pptlSrc);
Verdict admit(Scratch& s, SURFOBJ*& psoDst, SURFOBJ*& psoSrc, SURFOBJ*& psoMask, CLIPOBJ*& pco, XLATEOBJ*& pxlo,
              COLORADJUSTMENT*& pca, POINTL*& pptlHTOrg, RECTL*& prclDst, RECTL*& prclSrc, POINTL*& pptlMask,
              ULONG& iMode);
Verdict admit(Scratch& s, SURFOBJ*& psoDst, SURFOBJ*& psoSrc, CLIPOBJ*& pco, XLATEOBJ*& pxlo, RECTL*& prclDst,
              RECTL*& prclSrc, ULONG& iTransColor, ULONG& ulReserved);
Verdict admit(Scratch& s, SURFOBJ*& psoDst, SURFOBJ*& psoSrc, CLIPOBJ*& pco, XLATEOBJ*& pxlo, RECTL*& prclDst,
              RECTL*& prclSrc, BLENDOBJ*& pBlendObj);
Verdict admit(Scratch& s, SURFOBJ*& psoDst, CLIPOBJ*& pco, XLATEOBJ*& pxlo, TRIVERTEX*& pVertex, ULONG& nVertex,
              PVOID& pMesh, ULONG& nMesh, RECTL*& prclExtents, POINTL*& pptlDitherOrg, ULONG& ulMode);
Verdict admit(Scratch& s, SURFOBJ*& pso, CLIPOBJ*& pco, BRUSHOBJ*& pbo, POINTL*& pptlBrushOrg, MIX& mix);
Verdict admit(Scratch& s, SURFOBJ*& pso, PATHOBJ*& ppo, CLIPOBJ*& pco, BRUSHOBJ*& pbo, POINTL*& pptlBrushOrg, MIX& mix,
              FLONG& flOptions);
Verdict admit(Scratch& s, SURFOBJ*& pso, PATHOBJ*& ppo, CLIPOBJ*& pco, XFORMOBJ*& pxo, BRUSHOBJ*& pbo,
              POINTL*& pptlBrushOrg, LINEATTRS*& plineattrs, MIX& mix);
Verdict admit(Scratch& s, SURFOBJ*& pso, CLIPOBJ*& pco, BRUSHOBJ*& pbo, LONG& x1, LONG& y1, LONG& x2, LONG& y2,
              RECTL*& prclBounds, MIX& mix);
Verdict admit(Scratch& s, SURFOBJ*& pso, STROBJ*& pstro, FONTOBJ*& pfo, CLIPOBJ*& pco, RECTL*& prclExtra,
              RECTL*& prclOpaque, BRUSHOBJ*& pboFore, BRUSHOBJ*& pboOpaque, POINTL*& pptlOrg, MIX& mix);

// Entries without a rule reach the driver as they are.
template <typename... A>
Verdict admit(Scratch&, A&...) {
    return Verdict::Call;
}

// The parameters of an entry point, so that a call's arguments take the entry's own types first.
template <typename F>
struct Parameters;
template <typename R, typename... P>
struct Parameters<R (*)(P...)> {
    using Tuple = std::tuple<P...>;
};

}  // namespace plat::gdi::contract
