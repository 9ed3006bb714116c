// Paths as lists of straight figures in 28.4 fixed point, Bézier records flattened.
#pragma once

#include <gdi/ddi.h>

#include <vector>

namespace render {

struct Figure {
    std::vector<POINTFIX> points;
    std::vector<size_t> styleResets;  // indices of points where the style starts again
    bool closed = false;
};

std::vector<Figure> Figures(PATHOBJ* ppo);

// Calls plot(x, y, k) for the pixels of the cosmetic line from a to b (28.4) whose major coordinate
// lies inside `bound`, k counting pixels from the line's first; returns how many pixels the whole
// line has. A
// pixel is drawn when the line leaves its diamond (|dx| + |dy| < 1/2 around the pixel centre, with
// its left and bottom corners), so the pixel of the end point is never drawn; a line passing exactly
// between two pixels takes the upper one when x-major and the right one when y-major.
template <typename Plot>
long long CosmeticLine(POINTFIX a, POINTFIX b, const RECTL& bound, Plot&& plot);

}  // namespace render

#include "path_line.inl"
