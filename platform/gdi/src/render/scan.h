// Scan conversion of closed figures with the alternate or winding rule. A pixel is inside when its
// centre is: rows y with top <= y < bottom, columns with left <= x < right of each span.
#pragma once

#include "blt.h"
#include "path.h"

#include <vector>

namespace render {

// Path coordinates (28.4) beyond this are refused: the edge arithmetic stays within 64 bits.
constexpr LONG kMaxFix = 1 << 27;
// |v| < lim, written so that the most negative value does not overflow on the way.
constexpr bool WithinMagnitude(LONG v, LONG lim) {
    return v > -lim && v < lim;
}
bool FixInRange(const std::vector<Figure>& figures);

// A job that paints with a brush under a mix's foreground rop, on the view of pso it stores in *dst;
// false when the brush is needed and cannot be drawn.
bool BrushJob(SURFOBJ* pso, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, Surf* dst, BltJob* job, Pattern* pattern);

// Fills the figures, each taken as closed, cut to the clip rectangles.
void FillFigures(const std::vector<Figure>& figures, bool winding, const BltJob& job,
                 const std::vector<RECTL>& rects);

}  // namespace render
