// The Z-mask heap: layouts per family, first-fit runs, the two-tier handle and its queries.
#include <gtest/gtest.h>

#include "cordix/ddraw/zmask.h"
#include "fixture.h"

namespace cordix::testing {
namespace {

// Checks the Z-mask heap through its public calls: each test builds heap_ with DZMEM_Init for a
// chip family, then compares handles, unit offsets, unit sizes and the tier maps with values
// worked out by hand. A handle carries the slot of tier 0 in its low 16 bits and that of tier 1 in
// its high 16 bits, with 0xFFFF for a tier that gave nothing. The fixture destroys the heap after
// each test and expects the driver's byte count to be back at zero, so a leak in Init, Alloc or
// Destroy fails the test that caused it.
class ZMaskHeap : public plat::testing::Machine, protected FreshDriver {
protected:
    // Runs also when the test destroyed the heap itself or never got one built, so DZMEM_Destroy
    // has to accept an empty DZMEMHEAP.
    ~ZMaskHeap() override {
        DZMEM_Destroy(&heap_);
        EXPECT_EQ(lDriverBytes(), 0);
    }
    DZMEMHEAP heap_{};
};

TEST_F(ZMaskHeap, LayoutsByFamily) {
    struct Case {
        ULONG family, dx, dy, tiers, map0, unit0, map1, unit1;
    } cases[] = {{5, 8, 8, 1, 2048, 16, 0, 0}, {42, 8, 8, 1, 2048, 16, 0, 0}, {6, 4, 2, 1, 5120, 32, 0, 0},
                 {22, 4, 2, 1, 5120, 32, 0, 0}, {8, 4, 4, 2, 8192, 16, 20480, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        ASSERT_EQ(DZMEM_Init(&heap_, c.family), 0u);
        EXPECT_EQ(heap_.ulDivisorX, c.dx);
        EXPECT_EQ(heap_.ulDivisorY, c.dy);
        EXPECT_EQ(heap_.cTiers, c.tiers);
        EXPECT_EQ(heap_.apTier[0]->cjMap, c.map0);
        EXPECT_EQ(heap_.apTier[0]->cjUnit, c.unit0);
        if (c.tiers == 2) {
            EXPECT_EQ(heap_.apTier[1]->cjMap, c.map1);
            EXPECT_EQ(heap_.apTier[1]->cjUnit, c.unit1);
        } else {
            EXPECT_EQ(heap_.apTier[1], nullptr);
        }
        // The same heap_ is built again for the next family, so each pass has to end with it
        // empty.
        EXPECT_EQ(DZMEM_Destroy(&heap_), 0u);
        EXPECT_EQ(heap_.cTiers, 0u);
    }
    EXPECT_EQ(DZMEM_Init(&heap_, 9), 1u);
    EXPECT_EQ(DZMEM_Init(nullptr, 5), 1u);
    EXPECT_EQ(DZMEM_Destroy(nullptr), 1u);
}

// Each of the first four pool allocations is made to fail in turn; Init has to give back what the
// earlier ones got, which the byte count shows at once.
TEST_F(ZMaskHeap, AFailedAllocationLeavesNothingBuilt) {
    for (unsigned nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        plat::nt::pool_fail_nth(nth);
        EXPECT_EQ(DZMEM_Init(&heap_, 8), 1u);
        EXPECT_EQ(heap_.cTiers, 0u);
        EXPECT_EQ(lDriverBytes(), 0);
    }
}

TEST_F(ZMaskHeap, RunsAreFirstFitAndFoundAgainAfterAFree) {
    ASSERT_EQ(DZMEM_Init(&heap_, 5), 0u);
    // 256 x 256: (256 / 8) x (256 / 8) = 1024 units, 64 map bytes of 16 units each.
    ULONG a = DZMEM_Alloc(&heap_, 256, 256), b = DZMEM_Alloc(&heap_, 256, 256);
    EXPECT_EQ(a, 0xFFFF0000u);
    EXPECT_EQ(b, 0xFFFF0001u);
    EXPECT_EQ(ulDzmemOffset(&heap_, a, 0), 0u);
    EXPECT_EQ(ulDzmemSize(&heap_, a, 0), 64u * 16);
    EXPECT_EQ(ulDzmemOffset(&heap_, b, 0), 64u * 16);
    EXPECT_EQ(DZMEM_Free(&heap_, a), 0u);
    EXPECT_EQ(heap_.apTier[0]->cUsed, 1u);
    // A second free of the same handle takes nothing more.
    EXPECT_EQ(DZMEM_Free(&heap_, a), 0u);
    EXPECT_EQ(heap_.apTier[0]->cUsed, 1u);
    // Map byte 64 is the first of b's run (1024 units / 16 per byte), so the repeated free of a
    // has not touched its neighbour.
    EXPECT_EQ(heap_.apTier[0]->pjMap[64], 1);
    ULONG c = DZMEM_Alloc(&heap_, 256, 256);
    EXPECT_EQ(ulDzmemOffset(&heap_, c, 0), 0u);  // the freed run again
    EXPECT_EQ(DZMEM_Free(&heap_, DZMEM_NO_HANDLE), 1u);
}

TEST_F(ZMaskHeap, TooLargeBuffersAndTheSecondTier) {
    ASSERT_EQ(DZMEM_Init(&heap_, 5), 0u);
    // 2048 x 2048 needs 65536 units: 4096 map bytes, more than the 2048 of the map.
    EXPECT_EQ(DZMEM_Alloc(&heap_, 2048, 2048), DZMEM_NO_HANDLE);
    EXPECT_EQ(ulDzmemOffset(&heap_, DZMEM_NO_HANDLE, 0), DZMEM_NO_HANDLE);
    ASSERT_EQ(DZMEM_Destroy(&heap_), 0u);

    ASSERT_EQ(DZMEM_Init(&heap_, 8), 0u);
    // 1024 x 1024: 65536 units; tier 0 takes 4096 of its 8192 bytes, tier 1 needs 16384 of 20480.
    ULONG h = DZMEM_Alloc(&heap_, 1024, 1024);
    EXPECT_EQ(h, 0x00000000u);
    // Tier 1 has 4 units to a map byte: 65536 / 4 = 16384 bytes.
    EXPECT_EQ(ulDzmemSize(&heap_, h, 1), 16384u * 4);
    ULONG h2 = DZMEM_Alloc(&heap_, 1024, 1024);  // tier 0 fits once more, tier 1 does not
    // Two runs of 4096 fill tier 0's 8192 bytes exactly, while 2 x 16384 = 32768 exceeds tier 1's
    // 20480; the handle is still good for tier 0 alone.
    EXPECT_EQ(h2, 0xFFFF0001u);
    EXPECT_EQ(ulDzmemOffset(&heap_, h2, 1), DZMEM_BAD_TIER);
    EXPECT_EQ(ulDzmemOffset(&heap_, h2, 2), DZMEM_BAD_TIER);
    EXPECT_EQ(DZMEM_Free(&heap_, h2), 0u);
    EXPECT_EQ(DZMEM_Free(&heap_, h), 0u);
    EXPECT_EQ(heap_.apTier[0]->cUsed + heap_.apTier[1]->cUsed, 0u);
}

TEST_F(ZMaskHeap, ATierWithEverySlotUsedIsSkipped) {
    ASSERT_EQ(DZMEM_Init(&heap_, 5), 0u);
    // 128 x 16 is 16 x 2 = 32 units, or 2 map bytes, so the slots run out long before the
    // 2048-byte map does.
    for (ULONG i = 0; i < DZMEM_SLOTS; ++i) ASSERT_EQ(DZMEM_Alloc(&heap_, 128, 16), 0xFFFF0000u | i);
    EXPECT_EQ(DZMEM_Alloc(&heap_, 128, 16), DZMEM_NO_HANDLE);
    EXPECT_EQ(DZMEM_Free(&heap_, 0xFFFF0100u), 1u);  // slot 256 does not exist
}

}  // namespace
}  // namespace cordix::testing
