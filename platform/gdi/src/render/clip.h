// Rectangles of a clip object, each already cut to a bound.
#pragma once

#include <gdi/ddi.h>

#include <algorithm>

#include "engine.h"

namespace render {

using plat::gdi::detail::intersect;

// Calls fn(const RECTL&) for every clip rectangle that meets `bound`, cut to it, in direction iDir
// (CD_ANY when the order does not matter). No clip object or a trivial one gives `bound` itself.
template <typename Fn>
void ForEachClipRect(CLIPOBJ* pco, const RECTL& bound, ULONG iDir, Fn&& fn) {
    RECTL r;
    if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
        if (bound.left < bound.right && bound.top < bound.bottom) fn(bound);
        return;
    }
    if (pco->iDComplexity == DC_RECT) {
        if (intersect(pco->rclBounds, bound, &r)) fn(r);
        return;
    }
    struct {
        ULONG c;
        RECTL arcl[32];
    } batch;
    constexpr ULONG kMax = sizeof(batch.arcl) / sizeof(batch.arcl[0]);
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, iDir, 0);
    BOOL more;
    do {
        batch.c = 0;
        more = CLIPOBJ_bEnum(pco, sizeof(batch), reinterpret_cast<ULONG*>(&batch));
        ULONG c = std::min(batch.c, kMax);
        for (ULONG i = 0; i < c; ++i)
            if (intersect(batch.arcl[i], bound, &r)) fn(r);
    } while (more);
}

// The direction that copies a surface onto itself without reading what the copy already wrote.
inline ULONG OverlapDirection(LONG dx, LONG dy) {
    // dx, dy: how far the target lies right of and below its source.
    if (dy > 0) return dx > 0 ? CD_LEFTUP : CD_RIGHTUP;
    return dx > 0 ? CD_LEFTDOWN : CD_RIGHTDOWN;
}

}  // namespace render
