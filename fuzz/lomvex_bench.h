// What lomvex's fuzz targets share: only the first display's monitor answers, so that a start does not
// read the other two bit by bit on every input.
#pragma once

#include "sim/orvane/adapter.h"

namespace fuzz {

inline void unplug_second_displays(sim::orvane::Adapter& a) {
    for (unsigned display : {4u, 2u}) a.monitor(display).set_present(false);
}

}  // namespace fuzz
