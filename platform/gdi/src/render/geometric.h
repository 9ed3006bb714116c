// Wide (geometric) pens: each figure becomes polygons (segment bodies, joins, end caps) filled
// together with the winding rule, so overlaps paint once.
#pragma once

#include "path.h"

#include <vector>

namespace render {

// The outline polygons of stroking `figures` with the pen; the width is in device units. Style
// dashes (pstyle lengths in the same units, from elStyleState.e on) cut open figures into pieces
// that each get the end caps. False for a width that is not positive or a style of no length.
bool WidenFigures(const std::vector<Figure>& figures, const LINEATTRS& la, std::vector<Figure>* out);

}  // namespace render
