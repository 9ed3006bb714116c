// The DMA pool over the miniport's indirect buffer: blocks, runs, their lists and the reclaim by
// time stamp, with lists the chip really fetches.
#include "fixture.h"

#include "cordix/ring/dmapool.h"

namespace cordix::testing {
namespace {

class DmaPool : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start());
    }
    void TearDown() override {
        vFreeDMAPool(pool());
        FreePM4Indirect(pdev());
        DeviceFixture::TearDown();
    }
    DMAPOOL* pool() { return &pdev()->aPools[0]; }
    bool build() {
        if (!AllocatePM4Indirect(pdev())) return false;
        ULONG* ib = pdev()->IndirectBuffer;
        return bAllocateDMAPool(pool(), ib[0], ib[2], reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ib[1])), 0);
    }
    // The free runs as (first block, blocks), in list order.
    std::vector<std::pair<int, int>> free_runs() {
        std::vector<std::pair<int, int>> v;
        DMABLOCK* h = pdmabFreeHead(pool());
        for (DMABLOCK* p = h->pNext; p != h; p = p->pNext) v.push_back({p->wBlockIndex, p->wRunBlocks});
        return v;
    }
    std::vector<int> submitted() {
        std::vector<int> v;
        DMABLOCK* h = pdmabSubmittedHead(pool());
        for (DMABLOCK* p = h->pNext; p != h; p = p->pNext) v.push_back(p->wBlockIndex);
        return v;
    }
    DMABLOCK* submit(ULONG blocks, ULONGLONG stamp, ULONG wait, bool sorted = false) {
        DMABLOCK* r = pdmabAllocateRun(pool(), blocks, FALSE, nullptr);
        if (!r) return nullptr;
        r->liTimeStamp = stamp;
        r->flags |= wait | (sorted ? DMAB_SORTED_INSERT : 0);
        vInsertSubmittedDMABlock(pool(), r);
        return r;
    }
    // The engine reads busy at the next poll, so the reclaim has to go by the stamps.
    void engine_busy() { chip_.registers(0).script_reads(REG_ENGINE_STATUS, {ENGINE_BUSY}); }
};

TEST_F(DmaPool, TheIndirectBufferIsCutIntoBlocksAndGivenBack) {
    ASSERT_TRUE(build());
    EXPECT_EQ(pdev()->IndirectBuffer[0], 0x80000u);
    EXPECT_EQ(pool()->dBlockCount, 16u);  // 512 KB in blocks of 32 KB
    EXPECT_EQ(pdev()->dTotalDMABlocks, 16u);
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{0, 16}}));
    EXPECT_TRUE(AllocatePM4Indirect(pdev()));  // already there: no second request
    EXPECT_EQ(mp_.count(0x232054), 1u);
    vFreeDMAPool(pool());
    EXPECT_EQ(pdev()->dTotalDMABlocks, 0u);
    EXPECT_EQ(pool()->dFlags, 0u);
    EXPECT_EQ(pool()->ppdev, pdev());
    FreePM4Indirect(pdev());
    EXPECT_EQ(mp_.count(0x232058), 1u);
    EXPECT_TRUE(mp_.indirect_words().empty());

    pdev()->dDMABlockSize = 0x30000;  // the tail of 0x20000 bytes belongs to no block
    ASSERT_TRUE(build());
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{0, 2}}));
}

TEST_F(DmaPool, FailuresLeaveNoPoolAndAreReported) {
    mp_.fail(0x232054);
    EXPECT_FALSE(AllocatePM4Indirect(pdev()));
    plat::gdi::ioctl_script(kDriver, 0x232054, std::vector<uint8_t>(8, 1));  // a short reply
    EXPECT_FALSE(AllocatePM4Indirect(pdev()));
    mp_.clear_failures();
    ASSERT_TRUE(AllocatePM4Indirect(pdev()));
    plat::nt::pool_fail_nth(1);
    ULONG* ib = pdev()->IndirectBuffer;
    EXPECT_FALSE(bAllocateDMAPool(pool(), ib[0], ib[2], reinterpret_cast<PVOID>(static_cast<ULONG_PTR>(ib[1])), 0));
    EXPECT_EQ(pool()->dBlockCount, 0u);
    EXPECT_EQ(pdev()->dTotalDMABlocks, 0u);
    mp_.fail(0x232058);
    verbose();
    FreePM4Indirect(pdev());
    EXPECT_TRUE(printed("FreePM4Indirect - failed to free buffer"));
    EXPECT_EQ(pdev()->IndirectBuffer[1], 0u);
}

TEST_F(DmaPool, RunsSplitOnAllocationAndMergeWhenFreedInAnyOrder) {
    ASSERT_TRUE(build());
    DMABLOCK* a = pdmabAllocateRun(pool(), 3, FALSE, nullptr);
    DMABLOCK* b = pdmabAllocateRun(pool(), 2, FALSE, nullptr);
    DMABLOCK* c = pdmabAllocateRun(pool(), 4, FALSE, nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->wBlockIndex, 3);
    EXPECT_EQ(c->wBlockIndex, 5);
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{9, 7}}));
    vInsertFreeDMABlock(pool(), b);
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{3, 2}, {9, 7}}));
    vInsertFreeDMABlock(pool(), c);  // between two free runs: one run covers all three
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{3, 13}}));
    vInsertFreeDMABlock(pool(), a);
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{0, 16}}));

    DMABLOCK* d = pdmabAllocateRun(pool(), 6, FALSE, nullptr);
    vTrimDMARun(pool(), d, 0x8001);  // two blocks used: the other four go back
    EXPECT_EQ(d->wRunBlocks, 2);
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{2, 14}}));
    vTrimDMARun(pool(), d, 0);
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{0, 16}}));
    EXPECT_FALSE(printed("vInsert"));
}

TEST_F(DmaPool, SortedSubmissionsKeepStampOrderWithTheLaterOfEqualStampsFirst) {
    ASSERT_TRUE(build());
    submit(1, 10, DMAB_WAIT_RETIRED);
    submit(1, 30, DMAB_WAIT_RETIRED);
    submit(1, 20, DMAB_WAIT_RETIRED, true);
    submit(1, 20, DMAB_WAIT_RETIRED, true);
    submit(1, 5, DMAB_WAIT_RETIRED);  // unsorted: at the tail
    EXPECT_EQ(submitted(), (std::vector<int>{0, 3, 2, 1, 4}));
    EXPECT_FALSE(pool()->pDMABlocks[3].flags & DMAB_SORTED_INSERT);
}

TEST_F(DmaPool, ReclaimFreesByStampWhileBusyAndEverythingWhenIdle) {
    ASSERT_TRUE(build());
    ULONGLONG retired = hw()->liLastReadRetired;
    submit(4, retired, DMAB_WAIT_RETIRED);      // done
    submit(4, retired + 5, DMAB_WAIT_RETIRED);  // still read: ends the walk
    submit(4, retired, DMAB_WAIT_RETIRED);      // done, but behind the busy one
    submit(3, retired, DMAB_WAIT_CONSUMED);
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{15, 1}}));
    engine_busy();
    EXPECT_EQ(pdmabAllocateRun(pool(), 5, FALSE, nullptr), nullptr);  // four blocks freed are not enough
    EXPECT_EQ(submitted(), (std::vector<int>{4, 8, 12}));
    EXPECT_EQ(free_runs(), (std::vector<std::pair<int, int>>{{0, 4}, {15, 1}}));

    engine_busy();
    DMABLOCK* largest = pdmabAllocateRun(pool(), 6, TRUE, nullptr);  // fewer blocks rather than none
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(largest->wRunBlocks, 4);
    vInsertFreeDMABlock(pool(), largest);

    DMABLOCK* all = pdmabAllocateRun(pool(), 16, FALSE, nullptr);  // idle engines: every run comes back
    ASSERT_NE(all, nullptr);
    EXPECT_TRUE(submitted().empty());
    EXPECT_EQ(all->flags & (DMAB_ALLOCATED | DMAB_RUN_START), DMAB_ALLOCATED | DMAB_RUN_START);
}

TEST_F(DmaPool, AListInARunRunsOnTheChipAndItsBlocksReturnWhenItsStampRetires) {
    ASSERT_TRUE(build());
    CH* pch = pdev()->pdsurfScreen->pch;
    DMABLOCK* run = pdmabAllocateRun(pool(), 1, FALSE, nullptr);
    auto* list = reinterpret_cast<ULONG*>(pjDMARunBuffer(pool(), run));
    ULONG words[] = {0xC0049A00, (pdev()->ulGuiMasterDefault & ~0x20u) | 0xF00002, pch->ulPitchOffset, 0x00123456,
                     (2u << 16) | 1, (1u << 16) | 1};
    std::copy(std::begin(words), std::end(words), list);

    // What the queue server's submission puts in the ring: the list, then a retire stamp.
    vQSNextTimeStamp(&pdev()->liTimeStamp);
    ULONGLONG stamp = pdev()->liTimeStamp;
    ULONG* p = PM4_RESERVE(hw(), 8);
    *p++ = 0x000101CE;
    *p++ = ulDMARunBusAddress(pool(), run);
    *p++ = 6;
    for (ULONG w : std::initializer_list<ULONG>{0xC0002600, 0, 0x00010578, ULONG(stamp), ULONG(stamp >> 32)}) *p++ = w;
    PM4_COMMIT(hw(), p, PM4_OWNER_DISP);
    run->liTimeStamp = stamp;
    run->flags |= DMAB_WAIT_RETIRED;
    vInsertSubmittedDMABlock(pool(), run);

    auto frame = chip_.read_surface(pch->ulChipAddress, pch->lPitch, tiling_of(pch), 4, 2, 4);
    EXPECT_EQ(frame[(1 * 4 + 2) * 4], 0x56);  // the list's paint reached video memory
    EXPECT_EQ(chip_.retired_stamp(0), stamp);
    engine_busy();
    ASSERT_NE(pdmabAllocateRun(pool(), 16, FALSE, nullptr), nullptr);  // retired: reclaimed by its stamp
    EXPECT_EQ(hw()->liLastReadRetired, stamp);  // read from the registers without write-back
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

}  // namespace
}  // namespace cordix::testing
