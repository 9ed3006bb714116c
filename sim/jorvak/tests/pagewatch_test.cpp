// The write watch the chip model keeps over its memories: what it marks, what it lets through, and
// that faults it does not own still end the process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/bus.h"
#include "sim/jorvak/pagewatch.h"

namespace sim::jorvak {
namespace {

constexpr size_t kBlock = 0x10000;

std::vector<size_t> written_blocks(const PageWatch& w) {
    std::vector<size_t> out;
    for (size_t b = 0; b < w.blocks(); ++b)
        if (w.written(b * kBlock, 1)) out.push_back(b);
    return out;
}

TEST(PageWatch, StoresGoThroughAndMarkTheirBlockOnlyReadsAndOpensDoNot) {
    Store memory(32 * kBlock);  // a store of its own pages, as the model's memories are
    PageWatch watch(memory.data(), memory.size(), kBlock);
    volatile uint8_t* p = memory.data();
    EXPECT_EQ(p[3 * kBlock + 7], 0);  // a read
    EXPECT_TRUE(written_blocks(watch).empty());

    p[3 * kBlock + 7] = 0x5A;
    p[3 * kBlock + 8] = 0x5B;                                 // the block is open now
    const uint32_t word = 0x11223344;
    std::memcpy(memory.data() + 6 * kBlock - 2, &word, 4);  // across two blocks
    EXPECT_EQ(p[3 * kBlock + 7], 0x5A);
    EXPECT_EQ(p[6 * kBlock + 1], 0x11);
    EXPECT_EQ(written_blocks(watch), (std::vector<size_t>{3, 5, 6}));
    EXPECT_TRUE(watch.written(3 * kBlock - 1, 2));
    EXPECT_FALSE(watch.written(4 * kBlock, kBlock));

    std::vector<size_t> seen;
    watch.rearm([&](size_t b) { seen.push_back(b); });
    EXPECT_EQ(seen, (std::vector<size_t>{3, 5, 6}));
    EXPECT_TRUE(written_blocks(watch).empty());
    p[3 * kBlock] = 1;  // armed again: marked again
    EXPECT_EQ(written_blocks(watch), (std::vector<size_t>{3}));

    watch.open(kBlock, 1);  // the owner's own stores: writable at once, counted as written
    EXPECT_EQ(written_blocks(watch), (std::vector<size_t>{1, 3}));
    p[kBlock + 9] = 2;
    EXPECT_EQ(p[kBlock + 9], 2);
}

TEST(PageWatch, APartBlockAtTheEndCountsAsWrittenAndTheMemoryIsWritableAfterwards) {
    Store memory(20 * kBlock + 4096);
    {
        PageWatch watch(memory.data(), memory.size(), kBlock);
        EXPECT_EQ(watch.blocks(), 20u);
        EXPECT_TRUE(watch.written(20 * kBlock, 1));
        EXPECT_FALSE(watch.written(0, 20 * kBlock));
        memory[20 * kBlock + 5] = 9;  // never armed
    }
    memory[0] = 1;  // no watch left: a plain store
    memory[5 * kBlock] = 1;
    EXPECT_EQ(memory[0], 1);
}

TEST(PageWatchDeathTest, AFaultOutsideEveryWatchedRangeStillEndsTheProcess) {
    Store memory(16 * kBlock);
    PageWatch watch(memory.data(), memory.size(), kBlock);
    Reservation nothing(4096);
    EXPECT_DEATH(*reinterpret_cast<volatile uint8_t*>(nothing.base()) = 1, "");
}

}  // namespace
}  // namespace sim::jorvak
