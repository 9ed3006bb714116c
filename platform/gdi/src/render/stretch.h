// What the stretching calls (stretch, transparent and alpha blits) share: ordered target and source
// rectangles, clip, and the source pixels behind a target row.
#pragma once

#include "sample.h"
#include "scratch.h"
#include "surface.h"

#include <vector>

namespace render {

struct Stretch {
    Surf dst;
    Surf src;
    Axis x, y;
};

// False when a surface cannot be drawn, a rectangle is empty or the source rectangle leaves the
// source surface.
bool MakeStretch(SURFOBJ* psoDst, SURFOBJ* psoSrc, const RECTL* prclDst, const RECTL* prclSrc, Stretch* out);

// Calls row(const RECTL& piece, LONG sy, const LONG* sx) for every clipped row piece of the target
// rectangle: sx[i] is the source column of target pixel piece.left + i, sy the source row.
template <typename Row>
void ForEachStretchRow(const Stretch& st, CLIPOBJ* pco, Row&& row);

}  // namespace render

#include "clip.h"

namespace render {

template <typename Row>
void ForEachStretchRow(const Stretch& st, CLIPOBJ* pco, Row&& row) {
    RECTL area;
    if (!intersect(RECTL{st.x.lo, st.y.lo, st.x.hi, st.y.hi}, RECTL{0, 0, st.dst.cx, st.dst.cy}, &area))
        return;
    Scratch<LONG> xsRoom, ysRoom;
    LONG* xs = xsRoom.Get(static_cast<size_t>(area.right - area.left));
    LONG* ys = ysRoom.Get(static_cast<size_t>(area.bottom - area.top));
    NearestMapInto(st.x, area.left, area.right, xs);
    NearestMapInto(st.y, area.top, area.bottom, ys);
    ForEachClipRect(pco, area, CD_ANY, [&](const RECTL& r) {
        for (LONG ty = r.top; ty < r.bottom; ++ty)
            row(RECTL{r.left, ty, r.right, ty + 1}, ys[static_cast<size_t>(ty - area.top)], xs + (r.left - area.left));
    });
}

}  // namespace render
