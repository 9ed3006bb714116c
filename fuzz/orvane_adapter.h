// The orvane adapter as the targets that run it (orvane's and lomvex's) start it.
#pragma once

#include "bench.h"
#include "sim/orvane/adapter.h"

namespace fuzz {

// The adapter's retrace polls as the fuzzers time them (kRetracePoll), and its decoder engine's status
// reads as a command processor's (kEnginePoll): a wait on busy slots that never clear gives up after
// its 50 ms a slot in a hundred reads a slot instead of fifty thousand.
inline sim::orvane::Config orvane_config(sim::orvane::Config c = {}) {
    c.status_poll_ticks = kRetracePoll;
    c.decoder_poll_ticks = kEnginePoll;
    return c;
}

// Only the first display's monitor answers, so that a start does not read the other two bit by bit
// on every input.
inline void unplug_second_displays(sim::orvane::Adapter& a) {
    for (unsigned display : {4u, 2u}) a.monitor(display).set_present(false);
}

}  // namespace fuzz
