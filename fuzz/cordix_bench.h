// What every cordix fuzz target does with an input: a fresh machine and driver, the target's run,
// then a stop on any problem the machine saw.
#pragma once

#include "bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"

namespace fuzz {

inline int cordix_input(const uint8_t* data, size_t size, void (*run)(Input&)) {
    return machine_input(data, size, run, cordix::testing::vFreshDriver);
}

}  // namespace fuzz
