// Private requests that check a layout the display driver proposes: whether it offers a size and
// depth, and the listed resolution nearest to the one wanted.
#include <cstring>

#include "hollin/miniport/src/miniport.h"
#include "hollin/miniport/src/request.h"

namespace {

// The layout request: desktop and display sizes, depth, recipe case, then the head of a layout
// record (kind, recipe, options).
struct LayoutRequest {
    ULONG ulDeskWidth, ulDeskHeight, ulDispWidth, ulDispHeight, ulBpp, ulCase;
    UCHAR aucLayout[32];
};
static_assert(sizeof(LayoutRequest) == 56);
static_assert(offsetof(ZAN_LAYOUT_RECORD, Criteria) == sizeof(LayoutRequest::aucLayout));

// The view's layout with the request's head and the recipe of its case.
ZAN_LAYOUT_RECORD working_layout(PZAN_DEVICE_EXTENSION x, const LayoutRequest& r) {
    ZAN_LAYOUT_RECORD l = ZanModeState(x)->Layout;
    memcpy(&l, r.aucLayout, sizeof r.aucLayout);
    ZanInitLayoutOutputs(x, &l, r.ulCase);
    l.ucOptions |= 2;
    return l;
}

bool listed(ULONG bpp, ULONG width, ULONG height) {
    bool depth = false, size = false;
    for (ULONG d = 0; d < ZanPixelWidthCount; ++d) depth = depth || ZanPixelWidths[d] == bpp;
    for (ULONG i = 0; i < ZanResolutionCount; ++i) {
        size = size || (ZanResolutionWidths[i] == width && ZanResolutionHeights[i] == height);
    }
    return depth && size;
}

VP_STATUS check_layout(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < sizeof(LayoutRequest)) return ERROR_INVALID_PARAMETER;
    auto r = ZanReadIn<LayoutRequest>(io);
    if (!listed(r.ulBpp, r.ulDeskWidth, r.ulDeskHeight)) return ERROR_INVALID_PARAMETER;
    ZAN_LAYOUT_RECORD l = working_layout(x, r);
    return ZanLayoutOffersMode(x, &l, r.ulBpp, r.ulDeskWidth, r.ulDeskHeight) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

ULONGLONG distance(ULONG a, ULONG b) { return a > b ? a - b : b - a; }

VP_STATUS nearest_resolution(PZAN_DEVICE_EXTENSION x, ZAN_IO& io) {
    if (io.in_length < sizeof(LayoutRequest) || io.out_length < sizeof(LayoutRequest)) return ERROR_INVALID_PARAMETER;
    auto r = ZanReadIn<LayoutRequest>(io);
    ZAN_LAYOUT_RECORD l = working_layout(x, r);
    bool found = false;
    ULONGLONG best = 0;
    ULONG width = 0, height = 0, bpp = 0;
    for (ULONG d = 0; d < ZanPixelWidthCount; ++d) {
        for (ULONG i = 0; i < ZanResolutionCount; ++i) {
            ULONG w = ZanResolutionWidths[i], h = ZanResolutionHeights[i], b = ZanPixelWidths[d];
            ULONGLONG cost = distance(w, r.ulDispWidth) + distance(h, r.ulDispHeight) + 4096 * distance(b, r.ulBpp);
            if ((found && cost >= best) || !ZanLayoutOffersMode(x, &l, b, w, h)) continue;
            found = true;
            best = cost;
            width = w;
            height = h;
            bpp = b;
        }
    }
    if (!found) return ERROR_INVALID_PARAMETER;
    r.ulDeskWidth = r.ulDispWidth = width;
    r.ulDeskHeight = r.ulDispHeight = height;
    r.ulBpp = bpp;
    return ZanAnswer(io, &r, sizeof r);
}

}  // namespace

VP_STATUS ZanLayoutRequest(PZAN_DEVICE_EXTENSION x, ULONG function, ZAN_IO& io) {
    switch (function) {
        case 0x850: return check_layout(x, io);
        case 0x856: return nearest_resolution(x, io);
        default: return ERROR_INVALID_FUNCTION;
    }
}
