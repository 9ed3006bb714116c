// Ternary raster operations as drawing engines apply them, shared by the chip models.
#pragma once

#include <cstdint>

namespace sim {

// Each of the eight minterms of (pattern, source, destination) selected by a bit of the rop.
inline uint32_t rop3(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    // The copies and fills that make up most drawing, without the walk over minterms.
    switch (rop & 0xFF) {
    case 0x00: return 0;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0xFF: return ~0u;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0x55: return ~d;
    default: break;
    }
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (rop >> i & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return r;
}

}  // namespace sim
