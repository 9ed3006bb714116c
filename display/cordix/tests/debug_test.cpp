#include "fixture.h"

namespace cordix::testing {
namespace {

using Debug = CordixFixture;

TEST_F(Debug, LevelAndMaskDecideWhatIsPrinted) {
    struct Case {
        LONG level;
        ULONG mask, message;
        bool printed;
    } cases[] = {
        {0, 0, 0x10010, false},           // an entry trace with the controls at 0
        {0, 0, 0x10000, true},            // a failure of any area
        {0, 0, 0x80000000, true},
        {0x20, 0x10000000, 0x10000010, false},  // DirectDraw entry masked
        {0x20, 0x10000000, 0x10010, true},      // core entry printed
        {0x20, 0, 0x40, false},                 // too verbose
        {-1, 0, 0, false},                      // a negative level drops even failures
    };
    for (const Case& c : cases) {
        plat::nt::clear_debug_output();
        lDebugLevel = c.level;
        ulDebugMask = c.mask;
        vDebugPrint(c.message, "value %d", 7);
        EXPECT_EQ(debug(), c.printed ? "cordix: value 7\n" : "") << std::hex << c.message;
    }
}

TEST_F(Debug, AllocationsCarryAHeaderAndCountByTheLowestCategoryBit) {
    struct Case {
        ULONG category;
        int counter;  // index into the counters
    } cases[] = {{0x3, 1}, {0x100, 9}, {0x20000, 18}, {0x40000, 19}, {0x80000000, 19}, {0, 19}};
    for (const Case& c : cases) {
        auto* pv = static_cast<ULONG*>(DbgEngAllocMem(c.category, FL_ZERO_MEMORY, 40, ALLOC_TAG));
        ASSERT_NE(pv, nullptr);
        EXPECT_EQ(pv[-4], ALLOC_SIGNATURE);
        EXPECT_EQ(pv[-3], 56u);
        EXPECT_EQ(pv[-2], c.category);
        EXPECT_EQ(alAllocCounters[c.counter], 56) << std::hex << c.category;
        EXPECT_EQ(alAllocCounters[0], 56);
        EXPECT_EQ(plat::nt::pool_live_bytes(ALLOC_TAG), 56u);
        DbgEngFree(pv);
        EXPECT_EQ(alAllocCounters[c.counter], 0);
        EXPECT_EQ(alAllocCounters[0], 0);
    }
}

TEST_F(Debug, FreeingForeignMemoryIsReportedAndNullIsIgnored) {
    auto* pul = static_cast<ULONG*>(EngAllocMem(FL_ZERO_MEMORY, 64, ALLOC_TAG));
    DbgEngFree(nullptr);
    EXPECT_EQ(debug(), "");
    DbgEngFree(pul + 8);  // 16 bytes before it hold no signature
    EXPECT_TRUE(printed("DbgEngFree - We are freeing memory we did not allocate!!!!!"));
    EXPECT_EQ(alAllocCounters[0], 0);
    EXPECT_FALSE(plat::nt::pool_errors().empty());  // it went to the engine as given
    EngFreeMem(pul);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(Debug, AFailedAllocationChangesNoCounter) {
    plat::nt::pool_fail_nth(1);
    EXPECT_EQ(DbgEngAllocMem(0x4, 0, 16, ALLOC_TAG), nullptr);
    EXPECT_EQ(alAllocCounters[0], 0);
    EXPECT_EQ(alAllocCounters[3], 0);
}

}  // namespace
}  // namespace cordix::testing
