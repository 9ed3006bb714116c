// Records the chip-layer tests hand to the hardware layer: modes on the usual 60 Hz timings and
// system-clock sets.
#pragma once

#include "hollin/hal/hal.h"

namespace hollin_test {

// A 60 Hz timing: the size it was made for, its pixel clock, porches and sync widths.
struct Timing {
    ULONG w, h, clock, hfp, hs, hbp, vfp, vs, vbp;
};
constexpr Timing k640 = {640, 480, 25175, 16, 96, 48, 10, 2, 33};
constexpr Timing k800 = {800, 600, 40000, 40, 128, 88, 1, 4, 23};
constexpr Timing k1024 = {1024, 768, 65000, 24, 136, 160, 3, 6, 29};
constexpr Timing k1280 = {1280, 1024, 108000, 48, 112, 248, 1, 3, 38};

// The timing's clock and porches on another size.
constexpr Timing sized(Timing t, ULONG w, ULONG h) {
    t.w = w;
    t.h = h;
    return t;
}

// A mode of the timing's size at `bpp`, zoom 1, on the route `type`; a refresh rate of 0 leaves it
// unset.
inline HALMODEINFO timed_mode(const Timing& t, ULONG bpp, ULONG type, ULONG refresh = 60) {
    HALMODEINFO m{};
    m.ulDispWidth = m.ulDeskWidth = t.w;
    m.ulDispHeight = m.ulDeskHeight = t.h;
    m.ulBpp = bpp;
    m.flModeType = type;
    m.ulZoom = 1;
    m.ulRefreshRate = refresh;
    m.ulPixClock = t.clock;
    m.ulHFPorch = t.hfp;
    m.ulHSync = t.hs;
    m.ulHBPorch = t.hbp;
    m.ulVFPorch = t.vfp;
    m.ulVSync = t.vs;
    m.ulVBPorch = t.vbp;
    return m;
}

// A system-clock set: the PLL frequency and the graphics, memory and warp dividers.
inline HALSCLKINFO clock(ULONG freq, UCHAR graphics, UCHAR memory, UCHAR warp) {
    HALSCLKINFO c{};
    c.ulSystemPllFreq = freq;
    c.ucGraphicClockDiv = graphics;
    c.ucMemoryClockDiv = memory;
    c.ucWarpClockDiv = warp;
    return c;
}

// Whether `got` lies within `per_mille` thousandths of `want`.
inline bool near(ULONG got, ULONG want, ULONG per_mille) {
    ULONG d = got > want ? got - want : want - got;
    return d * 1000 <= want * per_mille;
}

}  // namespace hollin_test
