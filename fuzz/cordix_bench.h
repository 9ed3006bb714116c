// What every cordix fuzz target does with an input: a fresh machine and driver, the target's run,
// then a stop on any problem the machine saw.
#pragma once

#include "bench.h"
#include "display/cordix/tests/fixture.h"
#include "input.h"

namespace fuzz {

inline int cordix_input(const uint8_t* data, size_t size, void (*run)(Input&)) {
    Input in(data, size);
    plat::testing::reset_machine();
    cordix::testing::vFreshDriver();
    run(in);
    abort_on_machine_problems();
    return 0;
}

}  // namespace fuzz
