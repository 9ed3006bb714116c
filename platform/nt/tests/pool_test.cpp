#include <gtest/gtest.h>

#include "nt/kernel.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "sim/bus.h"

namespace {
constexpr ULONG kTagA = MakePoolTag("TstA");
constexpr ULONG kTagB = MakePoolTag("TstB");

class PoolTest : public plat::testing::Machine {};

TEST_F(PoolTest, AccountsPerTagAndReportsLeaks) {
    void* a1 = ExAllocatePoolWithTag(NonPagedPool, 100, kTagA);
    void* a2 = ExAllocatePoolWithTag(PagedPool, 28, kTagA);
    void* b = ExAllocatePoolWithTag(NonPagedPool, 7, kTagB);
    ASSERT_TRUE(a1 && a2 && b);
    // Both pool types count towards the same tag: 100 + 28 = 128.
    EXPECT_EQ(plat::nt::pool_live_bytes(kTagA), 128u);
    EXPECT_EQ(plat::nt::pool_live_bytes(kTagB), 7u);
    // One free names the tag and the other does not; both must be taken off the tag the block was
    // allocated with.
    ExFreePoolWithTag(a1, kTagA);
    ExFreePool(a2);
    EXPECT_EQ(plat::nt::pool_live_bytes(kTagA), 0u);
    EXPECT_EQ(plat::nt::pool_live_blocks(), 1u);
    // The allocation number runs across tags: b was the third allocation, though the first with
    // its tag.
    EXPECT_EQ(plat::nt::pool_leak_report(), "leak: tag 'TstB' 7 bytes, allocation #3\n");
    ExFreePool(b);
    EXPECT_EQ(plat::nt::pool_leak_report(), "");
    EXPECT_TRUE(plat::nt::pool_errors().empty());
}

TEST_F(PoolTest, DetectsWrongFrees) {
    int on_stack = 0;
    void* p = ExAllocatePoolWithTag(NonPagedPool, 16, kTagA);
    ExFreePool(&on_stack);          // never handed out
    ExFreePoolWithTag(p, kTagB);    // wrong tag, but it is freed
    ExFreePool(p);                  // double free
    // Errors stand in the order of the calls. The free with the wrong tag still released p, so the
    // second free of p is reported just like the stack address: neither is a live block.
    const auto& errors = plat::nt::pool_errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[0].find("did not hand out"), std::string::npos);
    EXPECT_NE(errors[1].find("tag 'TstB' of a block tagged 'TstA'"), std::string::npos);
    EXPECT_NE(errors[2].find("did not hand out"), std::string::npos);
    EXPECT_EQ(plat::nt::pool_live_blocks(), 0u);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(PoolTest, FailsTheNthAllocation) {
    // Counting starts here, so 3 means p3. The failure is used up by that one allocation, and p4
    // succeeds.
    plat::nt::pool_fail_nth(3);
    void* p1 = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    void* p2 = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    void* p3 = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    void* p4 = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    EXPECT_TRUE(p1 && p2 && p4);
    EXPECT_EQ(p3, nullptr);
    ExFreePool(p1);
    ExFreePool(p2);
    ExFreePool(p4);
}

TEST_F(PoolTest, FailsEveryAllocationOfATagUntilCleared) {
    plat::nt::pool_fail_tag(kTagB);
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagB), nullptr);
    // Unlike the nth-allocation failure, a tag failure is not used up by the first hit.
    EXPECT_EQ(ExAllocatePoolWithTag(NonPagedPool, 8, kTagB), nullptr);
    void* a = ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    EXPECT_NE(a, nullptr);
    plat::nt::pool_fail_tag(kTagB, false);
    void* b = ExAllocatePoolWithTag(NonPagedPool, 8, kTagB);
    EXPECT_NE(b, nullptr);
    ExFreePool(a);
    ExFreePool(b);
}

// Two devices with the same driver, and so the same tags: a failure meant for one leaves the other.
TEST_F(PoolTest, AFailureLimitedToOneSourceLeavesTheOthers) {
    // The scope object names the source of the allocations made while it lives, so the allocation
    // has to happen inside this lambda.
    auto allocate = [](const char* source) {
        plat::nt::SourceScope as(source);
        return ExAllocatePoolWithTag(NonPagedPool, 8, kTagA);
    };
    // Only allocations from card1 move the counter: b is its first, d its second and e its third,
    // while a and c do not count.
    plat::nt::pool_fail_nth(2, "card1");
    void* a = allocate("card0");
    void* b = allocate("card1");
    void* c = allocate("card0");
    void* d = allocate("card1");  // card1's second
    void* e = allocate("card1");
    EXPECT_TRUE(a && b && c && e);
    EXPECT_EQ(d, nullptr);

    plat::nt::pool_fail_tag(kTagA, true, "card0");
    void* f = allocate("card0");
    void* g = allocate("card1");
    EXPECT_EQ(f, nullptr);
    EXPECT_NE(g, nullptr);
    // d and f are null by design and are left out.
    for (void* p : {a, b, c, e, g}) ExFreePool(p);
}

TEST_F(PoolTest, NonPagedBlocksHavePhysicalAddressesDevicesCanReach) {
    auto* p = static_cast<UCHAR*>(ExAllocatePoolWithTag(NonPagedPool, 64, kTagA));
    PHYSICAL_ADDRESS pa = MmGetPhysicalAddress(p + 10);
    ASSERT_NE(pa.QuadPart, 0);
    // Pages are 4 KB, so the low 12 bits must agree between the virtual and the physical address.
    EXPECT_EQ(pa.QuadPart & 0xFFF, reinterpret_cast<uintptr_t>(p + 10) & 0xFFF);  // offset in page kept
    // Below 4 GB, so a device with 32-bit addressing can reach it.
    EXPECT_LT(pa.QuadPart, 0x100000000LL);
    p[10] = 0x5A;
    UCHAR seen = 0;
    EXPECT_TRUE(sim::bus().dma_read(pa.QuadPart, &seen, 1));
    EXPECT_EQ(seen, 0x5A);
    ExFreePool(p);
    EXPECT_FALSE(sim::bus().dma_read(pa.QuadPart, &seen, 1));  // freed memory is off the bus
    plat::testing::take_reports();  // provoked on purpose, checked above
}
}  // namespace
