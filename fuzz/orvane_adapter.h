// The orvane adapter as the targets that run it (orvane's and lomvex's) start it.
#pragma once

#include "bench.h"
#include "sim/orvane/adapter.h"

namespace fuzz {

// The adapter's retrace polls as the fuzzers time them (kRetracePoll).
inline sim::orvane::Config orvane_config(sim::orvane::Config c = {}) {
    c.status_poll_ticks = kRetracePoll;
    return c;
}

// Only the first display's monitor answers, so that a start does not read the other two bit by bit
// on every input.
inline void unplug_second_displays(sim::orvane::Adapter& a) {
    for (unsigned display : {4u, 2u}) a.monitor(display).set_present(false);
}

}  // namespace fuzz
