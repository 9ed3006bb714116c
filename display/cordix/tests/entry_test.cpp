/*
 * Drives DrvEnableDriver against the simulated machine and checks both what it returns in
 * DRVENABLEDATA and what it leaves in driver-wide globals: the processor feature word, the
 * floating-point save area and the allocation counters. Those globals outlive a call, so repeated
 * calls within one test see the state of the earlier ones. A test that needs load-time state again
 * has to reset the machine and then the driver's globals.
 */
#include "fixture.h"

namespace cordix::testing {
namespace {

using Entry = CordixFixture;

// cj limits how much is written: 4 bytes reach the version, 8 the count, 12 the table pointer. The
// refused 0x300FF row still gets 0x30100 written, so the version is filled in before the engine is
// judged.
TEST_F(Entry, VersionAndBlockSizeDecideWhatIsFilled) {
    struct Case {
        ULONG engine, cj, preset;
        BOOL result;
        ULONG version, count;
        bool table;
    } cases[] = {
        {0x30100, 12, 0, TRUE, 0x30100, 34, true},
        {0x30101, 12, 0, TRUE, 0x30100, 34, true},
        {0x30100, 8, 0, TRUE, 0x30100, 34, false},   // the table pointer is left alone
        {0x30100, 4, 0, TRUE, 0x30100, 0, false},
        {0x300FF, 12, 0, FALSE, 0x30100, 0, false},  // an older engine
        {0x30000, 0, 0x30000, TRUE, 0x30000, 0, false},  // with no room the caller's version is compared
        {0x30000, 0, 0x40000, FALSE, 0x40000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.engine << " cj " << c.cj);
        // The preset matters in the cj 0 rows, where the field is read, not written: engine
        // 0x30000 passes against 0x30000 and fails against 0x40000.
        DRVENABLEDATA ded = {c.preset, 0, nullptr};
        EXPECT_EQ(DrvEnableDriver(c.engine, c.cj, &ded), c.result);
        EXPECT_EQ(ded.iDriverVersion, c.version);
        EXPECT_EQ(ded.c, c.count);
        EXPECT_EQ(ded.pdrvfn != nullptr, c.table);
    }
}

TEST_F(Entry, TableListsTheEntryPointsInTheirOrder) {
    // These are the engine's function numbers, not positions: position 5 holds 41. Positions 0 and
    // 4 happen to equal their numbers.
    const ULONG kIndexes[34] = {0,  1,  2,  3,  4,  41, 5,  30, 29, 13, 22, 19, 18, 23, 14, 15, 17,
                                20, 12, 10, 11, 43, 24, 38, 74, 67, 85, 68, 71, 31, 7,  59, 60, 61};
    DRVENABLEDATA ded = {};
    ASSERT_TRUE(DrvEnableDriver(0x30100, sizeof ded, &ded));
    ASSERT_EQ(ded.c, 34u);
    for (ULONG i = 0; i < 34; ++i) {
        EXPECT_EQ(ded.pdrvfn[i].iFunc, kIndexes[i]) << i;
        EXPECT_NE(ded.pdrvfn[i].pfn, nullptr);
    }
    EXPECT_EQ(ded.pdrvfn[0].pfn, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(DrvEnablePDEV)));
    EXPECT_EQ(ded.pdrvfn[4].pfn, reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(DrvDisableSurface)));
}

TEST_F(Entry, EntryPointsTraceTheirEntryAndEveryExit) {
    lDebugLevel = 0x10;
    DRVENABLEDATA ded = {};
    EXPECT_FALSE(DrvEnableDriver(0x20000, sizeof ded, &ded));
    // The whole output is compared, so it must be cleared before each further call.
    EXPECT_EQ(debug(), "cordix: DrvEnableDriver - ENTRY\ncordix: DrvEnableDriver - EXIT\n");
    plat::nt::clear_debug_output();
    EXPECT_TRUE(DrvEnableDriver(0x30100, sizeof ded, &ded));
    EXPECT_EQ(debug(), "cordix: DrvEnableDriver - ENTRY\ncordix: DrvEnableDriver - EXIT\n");
    plat::nt::clear_debug_output();
    DrvDisableSurface(nullptr);
    EXPECT_EQ(debug(), "cordix: DrvDisableSurface - ENTRY\ncordix: DrvDisableSurface - EXIT\n");
}

TEST_F(Entry, ProcessorFeatureWordFollowsTheEngineAndTheSaveArea) {
    struct Case {
        ULONG edx, ext_edx, save;
        bool fail;
        ULONG word;
    } cases[] = {
        {0, 0, 512, true, 2},                             // the engine does not answer: the counter is not tested
        {1u << 4, 0, 512, false, 0x4},                    // time-stamp counter
        {1u << 23, 0, 512, false, 0x10},                  // packed integer
        {1u << 23, 0, 0, false, 0},                       // ... but without a save area
        {1u << 25, 0, 512, false, 0x1140},                // streaming SIMD
        {0, 1u << 31, 512, false, 0x10020},               // TRX
        {(1u << 23) | (1u << 25) | (1u << 4), 0, 512, false, 0x1154},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word);
        restart();  // a freshly loaded driver
        // A save area already recorded is kept, so without this the row with size 0 would start
        // with the area of an earlier row.
        vFreshDriver();
        plat::nt::cpu_set_leaf(1, 0, 0, 0, c.edx);
        // Leaf 0x80000000 reports the highest extended leaf, which makes 0x80000001 available.
        plat::nt::cpu_set_leaf(0x80000000u, 0x80000001u, 0, 0, 0);
        plat::nt::cpu_set_leaf(0x80000001u, 0, 0, 0, c.ext_edx);
        plat::gdi::fp_set_save_size(c.save);
        plat::gdi::fail_system_attribute(c.fail);
        DRVENABLEDATA ded = {};
        ASSERT_TRUE(DrvEnableDriver(0x30100, sizeof ded, &ded));
        EXPECT_EQ(gulProcessorFeatures, c.word);
    }
}

TEST_F(Entry, SaveAreaAndBannerAreMadeOnceAndKept) {
    plat::gdi::fp_set_save_size(300);
    DRVENABLEDATA ded = {};
    ASSERT_TRUE(DrvEnableDriver(0x30100, sizeof ded, &ded));
    PVOID pv = gpvFloatSave;
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(gcjFloatSave, 300u);
    // 300 bytes plus a 16-byte header; the total in counter 0 must still read 316 after the second
    // call.
    EXPECT_EQ(alAllocCounters[ALLOC_COUNTERS - 1], 316);  // the "other" category
    EXPECT_EQ(static_cast<ULONG*>(pv)[-2], 0x80000000u);
    EXPECT_EQ(plat::gdi::live_secured(), 1u);
    ASSERT_TRUE(DrvEnableDriver(0x30100, sizeof ded, &ded));
    EXPECT_EQ(gpvFloatSave, pv);
    EXPECT_EQ(alAllocCounters[0], 316);
    EXPECT_EQ(plat::gdi::live_secured(), 1u);
}

TEST_F(Entry, AFailedSaveAreaIsNoErrorButClearsThePackedIntegerBit) {
    plat::nt::cpu_set_leaf(1, 0, 0, 0, 1u << 23);
    plat::gdi::fp_set_save_size(512);
    // The next pool allocation fails, which here is the save area.
    plat::nt::pool_fail_nth(1);
    DRVENABLEDATA ded = {};
    EXPECT_TRUE(DrvEnableDriver(0x30100, sizeof ded, &ded));
    EXPECT_EQ(gpvFloatSave, nullptr);
    EXPECT_EQ(gulProcessorFeatures & 0x10, 0u);
}

}  // namespace
}  // namespace cordix::testing
