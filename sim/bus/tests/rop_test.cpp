#include <gtest/gtest.h>

#include "sim/rop.h"

namespace {

// Bit by bit: the rop's bit numbered by (pattern, source, destination) gives each result bit.
uint32_t by_bits(uint32_t rop, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (unsigned b = 0; b < 32; ++b) {
        unsigned i = (p >> b & 1) << 2 | (s >> b & 1) << 1 | (d >> b & 1);
        r |= (rop >> i & 1) << b;
    }
    return r;
}

TEST(Rop3, EveryRopMatchesItsTruthTable) {
    const uint32_t p = 0xF0F0CC33, s = 0xCCAA5501, d = 0xAA3C96FE;
    for (uint32_t rop = 0; rop < 256; ++rop) EXPECT_EQ(sim::rop3(rop, p, s, d), by_bits(rop, p, s, d)) << "rop " << rop;
}

}  // namespace
