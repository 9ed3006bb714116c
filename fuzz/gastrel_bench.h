// What every gastrel fuzz target shares; and what the DirectDraw ones do after a run: the runtime's
// notes on a driver that stayed busy are not faults here, but the driver must have given back all it
// took from the pool.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "display/gastrel/tests/fixture.h"

namespace fuzz {

// No target reads the packets a chip ran: keeping each one for the tests would only slow the search.
inline const bool kGastrelPacketsOff = [] {
    sim::gastrel::Chip::set_packet_records(false);
    return true;
}();

inline void abort_on_gastrel_leak() {
    plat::testing::take_reports();
    if (gastrel::testing::lDriverBytes() != 0) {
        std::fprintf(stderr, "%s\n", plat::nt::pool_leak_report().c_str());
        std::abort();
    }
}

}  // namespace fuzz
