// What hollin's miniport targets share: the board they start.
#pragma once

#include "sim/hollin/z310.h"

namespace fuzz {

// A Z310 board without the add-on memory module: its start sizes memory but, with nothing added,
// calibrates no read delay, which would take most of every input.
inline sim::hollin::BoardConfig hollin_board() {
    sim::hollin::BoardConfig c = sim::hollin::z310_board();
    c.memory = 4u << 20;
    return c;
}

}  // namespace fuzz
