// What hollin's miniport targets share: the board they start, and a machine started once.
#pragma once

#include "bench.h"
#include "input.h"
#include "started.h"
#include "sim/hollin/z310.h"

namespace fuzz {

// A Z310 board without the add-on memory module: its start sizes memory but, with nothing added,
// calibrates no read delay, which would take most of every input.
inline sim::hollin::BoardConfig hollin_board() {
    sim::hollin::BoardConfig c = sim::hollin::z310_board();
    c.memory = 4u << 20;
    return c;
}

// Runs an input on a machine `start` made once for each `kind` (started.h): the start's slow I2C and
// memory work runs once instead of per input.
template <typename Fixture>
int started_input(unsigned kind, void (*start)(Fixture&, unsigned), void (*run)(Fixture&, Input&),
                  const uint8_t* data, size_t size) {
    return started_input(std::to_string(kind), data, size, [kind, start, run](Input& in) {
        Bench<Fixture> machine;
        start(machine, kind);
        started_here(in);
        run(machine, in);
    });
}

}  // namespace fuzz
