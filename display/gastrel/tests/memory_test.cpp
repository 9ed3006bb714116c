// Video memory: placement, merging with the later of the last-use stamps, and AGP page commits.
#include "fixture.h"

namespace gastrel::testing {
namespace {

// Exercises the driver's heap allocator on a started device: a test takes blocks from the local or
// AGP heap, frees them, and checks addresses, block counts and byte totals against values noted
// beforehand. The AGP tests also ask the simulated miniport which pages are committed. Blocks go
// to the top of a heap unless CH_LOWEND is given, and several tests rely on this to know which
// blocks are neighbours.
class MemoryTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start());
    }
    CHHEAP* local() { return &pdev()->LocalHeap; }
    CHHEAP* agp() { return &pdev()->NonLocalHeap; }
    static void expect_totals(CHHEAP* h) { EXPECT_EQ(h->cjFree + h->cjDiscardable + h->cjFixed, h->cjTotal); }
};

TEST_F(MemoryTest, HighEndTakesTheLastBytes) {
    ULONG cBefore = local()->cCH;
    CH* pch = AllocCH(local(), CH_FIXED, 128, 127, 255, 128);
    ASSERT_TRUE(bValidCH(pch));
    EXPECT_EQ(ulCHEnd(pch), local()->ulBase + local()->cjTotal);
    EXPECT_EQ(pch->cjSize, 128u);
    EXPECT_EQ(local()->cCH, cBefore + 1);  // one free block stays below it
    expect_totals(local());
    FreeCH(pch);
    EXPECT_EQ(local()->cCH, cBefore);
    expect_totals(local());
}

TEST_F(MemoryTest, FreeingInAnyOrderMergesBack) {
    ULONG cBefore = local()->cCH, cjFree = local()->cjFree;
    // Index 0 is the topmost block. Freeing 1 first leaves it between two fixed neighbours, so it
    // can merge later only, when 0 or 2 is freed; 0, 1, 2 instead grows one free block downwards.
    const int orders[][3] = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {1, 2, 0}};
    for (const auto& order : orders) {
        CH* apch[3];
        for (CH*& p : apch) ASSERT_TRUE(bValidCH(p = AllocCHWithPitch(local(), 4096, 4, CH_FIXED)));
        for (int i : order) {
            FreeCH(apch[i]);
            expect_totals(local());
        }
        EXPECT_EQ(local()->cCH, cBefore);
        EXPECT_EQ(local()->cjFree, cjFree);
    }
}

TEST_F(MemoryTest, MergedBlockKeepsTheLaterUse) {
    struct Case {
        // In the first two rows the low 32 bits order the stamps the wrong way round (0 against
        // 0xFFFFFFFF, 5 against 1), so a compare of low halves fails. The last two share a high
        // half and differ below it.
        ULONGLONG a, b, merged;
    } cases[] = {{0x100000000ull, 0x0FFFFFFFFull, 0x100000000ull},
                 {0x000000005ull, 0x100000001ull, 0x100000001ull},
                 {0x200000009ull, 0x200000003ull, 0x200000009ull},
                 {0x200000001ull, 0x200000003ull, 0x200000003ull}};
    for (const Case& k : cases) {
        CH* pchA = AllocCHWithPitch(local(), 4096, 1, CH_FIXED);  // the top of the heap
        CH* pchB = AllocCHWithPitch(local(), 4096, 1, CH_FIXED);  // right below it
        ASSERT_EQ(ulCHEnd(pchB), pchA->ulAddress);
        pchA->liLastUse = k.a;
        pchB->liLastUse = k.b;
        FreeCH(pchA);
        FreeCH(pchB);  // B survives, merged with A and the free space below
        EXPECT_EQ(pchB->liLastUse, k.merged) << std::hex << k.a << " " << k.b;
        // Clears the survivor's stamp for the next round: the third row leaves 0x200000009, which
        // would beat the 0x200000003 expected by the fourth.
        pchB->liLastUse = 0;
    }
}

TEST_F(MemoryTest, AgpBlocksCommitTheirPagesAndShareNeighbours) {
    ULONG base = agp()->ulBase;
    ULONG ulPage0 = (base - ulAddress(mp_->agp_base())) / 4096;
    // With no alignment, A covers bytes 0 to 5999 of the heap and so touches two pages; B then
    // fits at 6000 to 6999, inside the second.
    CH* pchA = AllocCH(agp(), CH_FIXED | CH_NONLOCAL | CH_LOWEND, 6000, 0, 6000, 6000);
    ASSERT_TRUE(bValidCH(pchA));
    EXPECT_TRUE(pchA->flCH & CH_COMMITTED);
    EXPECT_TRUE(pchA->flCH & CH_AGP);
    EXPECT_EQ(mp_->committed_pages(), (std::set<uint32_t>{ulPage0, ulPage0 + 1}));
    CH* pchB = AllocCH(agp(), CH_FIXED | CH_NONLOCAL | CH_LOWEND, 1000, 0, 1000, 1000);  // inside A's last page
    ASSERT_TRUE(bValidCH(pchB));
    EXPECT_EQ(mp_->committed_pages().size(), 2u);
    FreeCH(pchA);  // its last page stays: B still uses it
    EXPECT_EQ(mp_->committed_pages(), (std::set<uint32_t>{ulPage0 + 1}));
    FreeCH(pchB);
    EXPECT_TRUE(mp_->committed_pages().empty());
    expect_totals(agp());
}

TEST_F(MemoryTest, FailedCommitFreesTheBlock) {
    ULONG cjFree = agp()->cjFree;
    mp_->fail(0x232078, sim::miniport::kInvalidParameter, 0, 1);
    EXPECT_EQ(AllocCH(agp(), CH_FIXED | CH_NONLOCAL, 4096, 4095, 8191, 4096), nullptr);
    // The block was already carved from the heap when the commit failed, so its bytes must be free
    // again.
    EXPECT_EQ(agp()->cjFree, cjFree);
    EXPECT_TRUE(printed("AllocCH - failed to commit AGP memory"));
}

TEST_F(MemoryTest, PitchOffsetWord) {
    CH* pch = AllocCHWithPitch(local(), 256 * 4, 16, CH_FIXED);
    pch->cjPel = 4;
    PROGRAM_CH_PITCHOFFSET(pch);
    // The low 21 bits hold the offset in 32-byte units and the bits above them the pitch: 256
    // pixels / 8 = 32 here.
    EXPECT_EQ(pch->ulPitchOffset & 0x1FFFFF, (pch->ulAddress - local()->ulBase) / 32);
    EXPECT_EQ(pch->ulPitchOffset >> 21, 256u / 8);
    CH* pchAgp = AllocCHWithPitch(agp(), 384 * 3, 4, CH_FIXED | CH_NONLOCAL);
    pchAgp->cjPel = 3;
    PROGRAM_CH_PITCHOFFSET(pchAgp);
    EXPECT_EQ(pchAgp->ulPitchOffset & 0x1FFFFF, (pchAgp->ulAddress - agp()->ulEngineBase + 0x2000000) / 32);
    EXPECT_EQ(pchAgp->ulPitchOffset >> 21, static_cast<ULONG>(pchAgp->lPitch) / 8);  // bytes at 24 bpp
    FreeCH(pch);
    FreeCH(pchAgp);
}

}  // namespace
}  // namespace gastrel::testing
