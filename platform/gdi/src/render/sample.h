// Mapping of target pixels onto source pixels for the stretching calls.
#pragma once

#include <gdi/ddi.h>

#include <vector>

namespace render {

// One axis of a stretch: target span [lo, hi) onto source span [srcLo, srcHi), mirrored when exactly
// one of the two was given reversed.
struct Axis {
    LONG lo = 0, hi = 0;
    LONG srcLo = 0, srcHi = 0;
    bool mirror = false;
    // Source pixel of target pixel t: the one holding the target pixel's centre, an exact boundary
    // going to the lower one.
    LONG Nearest(LONG t) const;
    // Source pixels [*first, *last) that target pixel t covers when shrinking (at least one).
    void Footprint(LONG t, LONG* first, LONG* last) const;
    bool Shrinks() const { return srcHi - srcLo > hi - lo; }
};

// Orders a (possibly reversed) target and source range into an Axis; false when either is empty.
bool MakeAxis(LONG dstA, LONG dstB, LONG srcA, LONG srcB, Axis* out);

// Source pixel per target pixel of [from, to), into map[0 .. to - from).
void NearestMapInto(const Axis& a, LONG from, LONG to, LONG* map);
std::vector<LONG> NearestMap(const Axis& a, LONG from, LONG to);

}  // namespace render
