// What the gastrel DirectDraw fuzz targets do after a run: the runtime's notes on a driver that
// stayed busy are not faults here, but the driver must have given back all it took from the pool.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "bench.h"
#include "display/gastrel/tests/fixture.h"

namespace fuzz {

inline void abort_on_gastrel_leak() {
    plat::testing::take_reports();
    if (gastrel::testing::lDriverBytes() != 0) {
        std::fprintf(stderr, "%s\n", plat::nt::pool_leak_report().c_str());
        std::abort();
    }
}

}  // namespace fuzz
