// Clip rectangles gathered once, for callers that test many small pieces against them.
#pragma once

#include "engine.h"

#include <vector>

namespace render {

using plat::gdi::detail::bounds_of;
using plat::gdi::detail::clip_rects;

inline bool Inside(const std::vector<RECTL>& rects, LONG x, LONG y) {
    for (const RECTL& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
    return false;
}

}  // namespace render
