// The bus-master unit: a write of its end fetches the words from the pointer up to the end, 4 KB at
// most, and leaves the pointer there.
#include <gtest/gtest.h>

#include <vector>

#include "plat/testing/machine.h"
#include "sim/hollin/board.h"

namespace {

constexpr uint32_t kFetchPointer = 0x1E58, kFetchEnd = 0x1E5C;

class HollinBusMaster : public plat::testing::Machine {};

// A fetch of the whole 4 KB runs; one a word longer, or one whose end lies far past its pointer (the
// run an interrupt routine's stale state can ask for), is not run and leaves the pointer.
TEST_F(HollinBusMaster, AFetchOfAtMost4KBRunsAndALongerOneIsLeft) {
    sim::hollin::Board b(sim::hollin::BoardConfig{});
    std::vector<uint8_t> words(8192, 0x5A);
    const sim::PhysAddr at = sim::bus().allocate_ram(words.data(), static_cast<uint32_t>(words.size()));
    const uint32_t start = static_cast<uint32_t>(at);
    struct Case {
        uint32_t end;
        bool fetched;
    } cases[] = {{start + 4096, true}, {start + 4100, false}, {start - 4, false}, {0xFFFFFFF0u, false}};
    unsigned fetches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        b.regs().poke(kFetchPointer, start);
        sim::bus().mem_write(b.regs().data() + kFetchEnd, c.end, 4);
        fetches += c.fetched;
        EXPECT_EQ(b.bus_master_fetches(), fetches);
        EXPECT_EQ(b.regs().peek(kFetchPointer), c.fetched ? c.end : start);
    }
}

}  // namespace
