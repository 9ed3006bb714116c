/*
 * Exercises the allocator that hands out blocks of local video memory and AGP memory, on a device
 * record built by hand instead of a started display. The fixture sets up both heaps before each
 * test and frees them afterwards, then checks that no block record is left. Tests allocate in a
 * fixed order to get a known layout, then check addresses, sizes and the heap's byte counters.
 * Evictions come back through a callback that frees the block and records which bitmap had to
 * move. AGP blocks also involve the miniport, whose committed pages and user mappings are compared
 * with what the heap believes.
 */
#include "fixture.h"

#include <cstring>

namespace cordix::testing {
namespace {

constexpr ULONG kLocalBase = 0x10000000;  // the heap never touches the memory it manages
constexpr ULONG KB = 1024;

// A device record with just what the heaps need: 1 MB of local memory and the miniport's AGP heap.
class Heaps : public CordixFixture {
protected:
    void SetUp() override {
        std::memset(&pdev_, 0, sizeof pdev_);
        std::memset(&hw_, 0, sizeof hw_);
        // The two records point at each other, so code given either one can reach the other.
        pdev_.pHw = &hw_;
        hw_.ppdev = &pdev_;
        hw_.pjVideoMemory = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(kLocalBase));
        hw_.cjVideoMemory = 1024 * KB;
        pdev_.hDriver = kDriver;
        pdev_.ulPitchAlignMask = 127;
        pdev_.ulPageSize = 4096;
        pdev_.cjPixel = 4;
        // Chip addresses start from these bases: index 0 for local blocks and index 2 for AGP
        // blocks, as the ulChipAddress checks below show.
        pdev_.AddressSpace[0] = 0x01000000;
        pdev_.AddressSpace[2] = 0x80000000;
        pdev_.pjAgpChipBase = static_cast<ULONG>(reinterpret_cast<ULONG_PTR>(mp_.agp_base()));
        // The heap begins agp_offset bytes into the aperture, so that offset also comes off its
        // size.
        pdev_.pjAgpHeapBase = pdev_.pjAgpChipBase + mp_.config().agp_offset;
        pdev_.cjAgpHeap = mp_.config().agp_bytes - mp_.config().agp_offset;
        pdev_.pfnDFB2DIB = &Heaps::bEvict;
        // bEvict is called through a plain function pointer and has no test object, so it finds
        // the current test's list through this static pointer.
        gpEvicted = &evicted_;
        ASSERT_TRUE(bInitCHHeaps(&pdev_));
    }
    void TearDown() override {
        // The heaps go first, because their own records are counted in the total checked next.
        vFreeCHHeaps(&pdev_);
        EXPECT_EQ(alAllocCounters[3], 0);  // every cache-handle record freed
    }

    CHHEAP* local() { return &pdev_.heapLocal; }
    CHHEAP* agp() { return &pdev_.heapAgp; }
    // Each byte of a heap is counted once, as fixed, discardable or free. A split, merge or
    // eviction may move bytes between the three but must keep their sum.
    static bool invariant(CHHEAP* h) { return h->cjFixed + h->cjDiscardable + h->cjFree == h->cjTotal; }
    // Passes the size twice, with room for the worst alignment and bare: 5 KB at 1 KB alignment is
    // 6143 and 5120. The extra room is not a strict need, as tests below get a block for exactly
    // all of cjFree.
    CH* alloc(CHHEAP* h, ULONG fl, ULONG cj, ULONG mask = 1023) { return AllocCH(h, fl, 0, mask, cj + mask, cj); }
    // A discardable device bitmap with its surface record.
    CH* bitmap(CHHEAP* h, ULONG cj, ULONG fl = CH_BOTTOMUP) {
        CH* pch = alloc(h, fl | CH_DEVBITMAP, cj);
        if (pch) {
            // surfs_ owns the surface records, so pOwner stays valid after an eviction and until
            // the test object goes. Holding them by pointer keeps their addresses when the vector
            // grows.
            surfs_.push_back(std::make_unique<DSURF>());
            surfs_.back()->pch = pch;
            pch->pOwner = surfs_.back().get();
        }
        return pch;
    }
    // Moving a device bitmap to system memory frees its block, as the device-bitmap module does.
    static BOOL bEvict(PDEV*, DSURF* pdsurf) {
        gpEvicted->push_back(pdsurf);
        // The block is freed before the link is cleared, because the link is how it is found. TRUE
        // reports that the bitmap has moved.
        FreeCH(pdsurf->pch);
        pdsurf->pch = nullptr;
        return TRUE;
    }
    static inline std::vector<DSURF*>* gpEvicted;

    PDEV pdev_;
    HWCONTEXT hw_;
    std::vector<std::unique_ptr<DSURF>> surfs_;
    std::vector<DSURF*> evicted_;
};

TEST_F(Heaps, PlacesBottomUpAtTheBaseAndTopDownAtTheHighestAlignedStart) {
    CH* reserved = AllocCHWithPitch(local(), 0x8000, 1, 0x8000011);
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved->pjLinear, kLocalBase);
    EXPECT_EQ(reserved->cjSize, 0x8000u);
    EXPECT_EQ(reserved->lPitch, 0x8000u);
    EXPECT_EQ(reserved->ulChipAddress, 0x01000000u);
    EXPECT_TRUE(reserved->flags & CH_FIXED);
    EXPECT_EQ(local()->cjFixed, 0x8000u);

    CH* top = alloc(local(), 0, 5 * KB);  // top-down, 1 KB alignment
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->pjLinear, kLocalBase + 1024 * KB - 5 * KB);
    CH* next = alloc(local(), 0, 3 * KB + 100);
    // The first block starts at 1019 KB. Taking 3 KB + 100 off that gives 1016 KB less 100 bytes,
    // which aligns down to 1015 KB.
    EXPECT_EQ(next->pjLinear, kLocalBase + 1024 * KB - 5 * KB - 4 * KB);  // aligned down below the first
    // The counter takes the sizes asked for, 5 KB and 3 KB + 100. The 924 bytes lost to alignment
    // become a free gap of their own.
    EXPECT_EQ(local()->cjDiscardable, 8 * KB + 100);
    EXPECT_TRUE(invariant(local()));
    EXPECT_EQ(local()->cBlocks, 5u);  // three blocks and the two free gaps
}

TEST_F(Heaps, FreeingMergesNeighboursWhateverTheOrder) {
    CH* a = alloc(local(), CH_BOTTOMUP | CH_FIXED, 8 * KB);
    CH* b = alloc(local(), CH_BOTTOMUP | CH_FIXED, 8 * KB);
    CH* c = alloc(local(), CH_BOTTOMUP | CH_FIXED, 8 * KB);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(local()->cBlocks, 4u);
    LONG records = alAllocCounters[3];
    // Freeing b first leaves it alone between two used blocks. Freeing a then merges with the
    // block above, and freeing c must join free memory on both sides.
    FreeCH(b);
    FreeCH(a);
    FreeCH(c);
    EXPECT_EQ(local()->cBlocks, 1u);
    EXPECT_EQ(alAllocCounters[3], records - 3 * static_cast<LONG>(sizeof(CH) + ALLOC_HEADER));
    // The free list is a ring whose head is not a block itself, so a single free block links
    // straight back to the head.
    CH* only = local()->pFreeList->pPoolNext;
    EXPECT_EQ(only->pjLinear, kLocalBase);
    EXPECT_EQ(only->cjSize, 1024 * KB);
    EXPECT_EQ(only->pPoolNext, local()->pFreeList);
    EXPECT_EQ(local()->cjFree, local()->cjTotal);
}

TEST_F(Heaps, ADoubleFreeIsReportedAndChangesNothing) {
    verbose();
    CH* a = alloc(local(), CH_BOTTOMUP, 8 * KB);
    CH* b = alloc(local(), CH_BOTTOMUP, 8 * KB);
    // A merge would give up a's record, and the second FreeCH would then be handed a pointer to
    // freed memory.
    FreeCH(a);  // b keeps it from merging away
    ULONG cjFree = local()->cjFree;
    FreeCH(a);
    EXPECT_TRUE(printed("FreeCH - block is already free"));
    EXPECT_EQ(local()->cjFree, cjFree);
    EXPECT_TRUE(invariant(local()));
    FreeCH(b);
}

TEST_F(Heaps, PitchAndAlignmentFollowTheRequest) {
    struct Case {
        ULONG fl, cjWidth, cy, pitch, size;
    } cases[] = {
        {CH_EXACTPITCH | CH_BOTTOMUP, 1000, 2, 1000, 2 * KB},                   // pitch as given, 1 KB rounding
        {CH_DEVBITMAP | CH_BOTTOMUP, 1000, 2, 1024, 2 * KB},                    // 128-byte pitch alignment
        {CH_DISPLAY | CH_BOTTOMUP, 4000, 3, 4096, 32 * KB},                     // tile pitch, height to 8, 4 KB
        {CH_ALIGN8K | CH_BOTTOMUP, 100, 1, 128, 8 * KB},
        {CH_TILE | CH_BOTTOMUP, 1000, 3, 1024, 8 * KB},                         // tiled: height to 8, 4 KB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.fl);
        CH* pch = AllocCHWithPitch(local(), c.cjWidth, c.cy, c.fl);
        ASSERT_NE(pch, nullptr);
        EXPECT_EQ(pch->lPitch, c.pitch);
        EXPECT_EQ(pch->cjSize, c.size);
        // Freed within the loop, so each case starts from an empty heap.
        FreeCH(pch);
    }
    pdev_.flCaps |= CAPS_NO_TILING;
    CH* pch = AllocCHWithPitch(local(), 1000, 3, CH_TILE | CH_BOTTOMUP);
    EXPECT_FALSE(pch->flags & CH_TILED);
    // Without tiling the height is not rounded up: 3 rows of 1024 bytes, where the tiled case took
    // 8 rows.
    EXPECT_EQ(pch->cjSize, 3 * KB);
    FreeCH(pch);
}

TEST_F(Heaps, BestFitEvictsOnlyASmallBitmapWhoseNeighboursMakeRoom) {
    // [A fixed 16K][D1 8K][free 8K][D2 24K][rest]
    CH* a = alloc(local(), CH_BOTTOMUP | CH_FIXED, 16 * KB);
    CH* d1 = bitmap(local(), 8 * KB);
    CH* gap = alloc(local(), CH_BOTTOMUP, 8 * KB);
    CH* d2 = bitmap(local(), 24 * KB);
    // Takes all remaining memory as a fixed block, so that the gap freed next is the only free
    // space.
    CH* rest = alloc(local(), CH_BOTTOMUP | CH_FIXED, local()->cjFree);
    ASSERT_TRUE(a && d1 && gap && d2 && rest);
    FreeCH(gap);
    // Read before the allocation, since evicting d1 frees its record.
    DSURF* s1 = d1->pOwner;
    DSURF* s2 = d2->pOwner;

    CH* got = alloc(local(), CH_BESTFIT | CH_BOTTOMUP, 12 * KB);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(evicted_, std::vector<DSURF*>{s1});  // the 24K bitmap is larger than the request: left alone
    // D1 and the gap join into 16 KB at offset 16 KB, enough for the 12 KB request, which starts
    // where D1 was.
    EXPECT_EQ(got->pjLinear, kLocalBase + 16 * KB);
    EXPECT_EQ(local()->pLastEvicted, got);
    EXPECT_EQ(s2->pch, d2);
    EXPECT_TRUE(invariant(local()));

    // Never-evict requests do not move anything.
    EXPECT_EQ(alloc(local(), CH_BESTFIT | CH_NOEVICT, 20 * KB), nullptr);
    EXPECT_EQ(evicted_.size(), 1u);
}

TEST_F(Heaps, AFailedMoveEndsTheSearch) {
    pdev_.pfnDFB2DIB = nullptr;  // no device-bitmap module: nothing can be moved
    CH* a = alloc(local(), CH_BOTTOMUP | CH_FIXED, 16 * KB);
    CH* d1 = bitmap(local(), 8 * KB);
    CH* gap = alloc(local(), CH_BOTTOMUP, 8 * KB);
    CH* rest = alloc(local(), CH_BOTTOMUP | CH_FIXED, local()->cjFree);
    ASSERT_TRUE(a && d1 && gap && rest);
    FreeCH(gap);
    // Moving D1 would make room, but the move cannot be done. The request must then fail and leave
    // D1 allocated.
    EXPECT_EQ(alloc(local(), CH_BESTFIT | CH_BOTTOMUP, 12 * KB), nullptr);
    EXPECT_EQ(d1->flags & CH_FREE, 0u);
    EXPECT_TRUE(invariant(local()));
}

TEST_F(Heaps, SwitchingAwayEvictsTheBitmapsOfBothHeaps) {
    CH* fixed = alloc(local(), CH_FIXED, 4 * KB);
    bitmap(local(), 8 * KB);
    bitmap(local(), 4 * KB, 0);
    CH* plain = alloc(local(), 0, 4 * KB);  // discardable, but no device bitmap
    bitmap(agp(), 8 * KB, CH_NONLOCAL);
    EXPECT_TRUE(bAssertVideoMemory(&pdev_, FALSE));
    EXPECT_EQ(evicted_.size(), 3u);
    // Being discardable is not enough to be evicted: this block has no owning bitmap to move, so
    // it stays.
    EXPECT_EQ(local()->cjDiscardable, plain->cjSize);
    EXPECT_EQ(local()->cjFixed, fixed->cjSize);
    EXPECT_EQ(agp()->cjDiscardable, 0u);
    EXPECT_TRUE(invariant(local()) && invariant(agp()));
    // The evicted AGP bitmap was the last block on its pages, so they were given back as well.
    EXPECT_TRUE(mp_.committed_pages().empty());
}

TEST_F(Heaps, SplitTakesTheTailAndKeepsTheCounters) {
    CH* a = alloc(local(), CH_BOTTOMUP | CH_FIXED, 16 * KB);
    ULONG fixed = local()->cjFixed;
    CH* tail = SplitCH(local(), a, 4 * KB, 256);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(a->cjSize, 12 * KB);
    EXPECT_EQ(tail->pjLinear, a->pjLinear + 12 * KB);
    EXPECT_EQ(tail->lPitch, 256u);
    EXPECT_EQ(tail->pAddrPrev, a);
    EXPECT_EQ(tail->ulChipAddress, 0x01000000u + 12 * KB);
    // The split only divides bytes that were already fixed, so the counter must not change.
    EXPECT_EQ(local()->cjFixed, fixed);
    EXPECT_EQ(SplitCH(local(), a, a->cjSize, 0), nullptr);  // nothing would be left
    FreeCH(tail);
    FreeCH(a);
    EXPECT_EQ(local()->cBlocks, 1u);
}

TEST_F(Heaps, AgpPagesStayCommittedWhileABlockUsesThem) {
    // Pages are numbered from the start of the aperture, not of the heap.
    ULONG page0 = (pdev_.pjAgpHeapBase - pdev_.pjAgpChipBase) / 4096;
    CH* a = alloc(agp(), CH_NONLOCAL | CH_BOTTOMUP | CH_FIXED, 2 * KB);
    CH* b = alloc(agp(), CH_NONLOCAL | CH_BOTTOMUP | CH_FIXED, 2 * KB);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b->pjLinear, a->pjLinear + 2 * KB);  // both on the first page
    EXPECT_TRUE(a->flags & CH_AGP);
    EXPECT_TRUE(b->flags & CH_COMMITTED);
    EXPECT_EQ(a->ulChipAddress, 0x80000000u + mp_.config().agp_offset);
    EXPECT_EQ(mp_.committed_pages(), std::set<uint32_t>{page0});
    EXPECT_EQ(mp_.count(0x232078), 1u);  // the second block found its page committed
    FreeCH(a);
    // The page is shared, so it has to stay committed until b is freed too.
    EXPECT_EQ(mp_.committed_pages(), std::set<uint32_t>{page0});
    FreeCH(b);
    EXPECT_TRUE(mp_.committed_pages().empty());

    mp_.fail(0x232078);
    // With no pages behind it the block cannot be kept: the allocation is undone and the heap is
    // one free block again.
    EXPECT_EQ(alloc(agp(), CH_NONLOCAL | CH_FIXED, 8 * KB), nullptr);
    EXPECT_TRUE(invariant(agp()));
    EXPECT_EQ(agp()->cBlocks, 1u);
}

TEST_F(Heaps, MappingIsPerProcessAndUnmappingClearsIt) {
    verbose();
    CH* pch = alloc(local(), CH_FIXED, 16 * KB);
    pch->flags |= CH_FRAMEBUFFER;
    EXPECT_TRUE(bMapCHToUserProcess(&pdev_, 0x100, pch));
    EXPECT_NE(pch->pvUser, 0u);
    EXPECT_TRUE(bMapCHToUserProcess(&pdev_, 0x100, pch));
    // The second call for the same process succeeds on the existing mapping and sends no new
    // request.
    EXPECT_EQ(mp_.count(0x230474), 1u);
    EXPECT_FALSE(bMapCHToUserProcess(&pdev_, 0x200, pch));
    EXPECT_TRUE(printed("Memory map failed (already mapped)!"));
    EXPECT_TRUE(bUnmapCHFromUserProcess(&pdev_, pch));
    EXPECT_EQ(pch->pvUser, 0u);
    EXPECT_EQ(pch->hProcess, 0u);
    EXPECT_EQ(mp_.user_mappings(), 0u);
    // Unmapping a block that is not mapped succeeds and just prints a message.
    EXPECT_TRUE(bUnmapCHFromUserProcess(&pdev_, pch));
    EXPECT_TRUE(printed("Tried to unmap NULL pointer!"));

    CH* agpch = alloc(agp(), CH_NONLOCAL | CH_FIXED, 8 * KB);
    EXPECT_TRUE(bMapCHToUserProcess(&pdev_, 0x100, agpch));
    EXPECT_NE(agpch->ulUserWord, 0u);
    EXPECT_EQ(mp_.count(0x2320A0), 1u);
    // The failure applies to one request, so the second unmap below goes through. That works
    // because a refused unmap keeps the user address for the next try.
    mp_.fail(0x2320A4, sim::cordix::kInvalidParameter, 0, 1);
    EXPECT_FALSE(bUnmapCHFromUserProcess(&pdev_, agpch));
    EXPECT_TRUE(printed("AGP memory unmap from user process failed!"));
    EXPECT_NE(agpch->pvUser, 0u);  // still mapped
    EXPECT_TRUE(bUnmapCHFromUserProcess(&pdev_, agpch));
}

}  // namespace
}  // namespace cordix::testing
