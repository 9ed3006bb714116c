// The records the display driver sends with the private requests, as the tests build them.
#pragma once

#include "hollin/miniport/src/extension.h"

namespace zantest {

constexpr ULONG private_code(ULONG function) { return 0x230000u | function << 2; }

// The layout request: sizes, depth, recipe case and the layout's head.
struct LayoutRequest {
    ULONG desk_width, desk_height, disp_width, disp_height, bpp, kase;
    uint8_t layout[32];
};
static_assert(sizeof(LayoutRequest) == 56);

// Layout requests every layout check refuses.
struct RefusedLayout {
    const char* what;
    ULONG in_length;
    void (*change)(LayoutRequest&);
};
inline constexpr RefusedLayout kRefusedLayouts[] = {
    {"one byte short", 55, [](LayoutRequest&) {}},
    {"size not listed", 56, [](LayoutRequest& r) { r.desk_width = 801; }},
    {"depth not listed", 56, [](LayoutRequest& r) { r.bpp = 12; }},
    {"no kind bit", 56, [](LayoutRequest& r) { r.layout[0] = r.layout[1] = 0; }},
};

// The 84-byte timing record of the timing requests.
struct TimingRecord {
    ULONG marker, width, height, bpp, type;
    ULONG refresh, horiz, clock, hfp, hsync, hbp, hov, vfp, vsync, vbp, vov, signal;
    LONG left_right, up_down, narrow_wide, short_tall;
};
static_assert(sizeof(TimingRecord) == 84);

}  // namespace zantest
