// Ternary raster operations as drawing engines apply them, shared by the chip models.
#pragma once

#include <cstdint>

namespace sim {

// Each of the eight minterms of (pattern, source, destination) selected by a bit of the rop.
inline uint32_t rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (rop >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

}  // namespace sim
