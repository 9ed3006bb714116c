#include <gtest/gtest.h>

#include "nt/kernel.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"

namespace {
class DebugTest : public plat::testing::Machine {};

TEST_F(DebugTest, FormatsThePlatformsConversions) {
    UNICODE_STRING u;
    RtlInitUnicodeString(&u, u"counted");
    ANSI_STRING a;
    RtlInitAnsiString(&a, "ansi");
    DbgPrint("%s|%5d|%-4x|%08lX|%I64x|%ws|%S|%wZ|%Z|%c|%%|%.3s\n", "str", 42, 0xab, 0xBEEFUL, 0x123456789ULL,
             u"wide", u"big", &u, &a, 'q', "abcdef");
    EXPECT_EQ(plat::nt::debug_output(), "str|   42|ab  |0000BEEF|123456789|wide|big|counted|ansi|q|%|abc\n");
}

TEST_F(DebugTest, BreakpointsAndAssertionsAreCountedAndExecutionGoesOn) {
    DbgBreakPoint();
    ASSERT(1 + 1 == 3);
    EXPECT_EQ(plat::nt::breakpoints(), 1u);
    ASSERT_EQ(plat::nt::kernel_errors().size(), 2u);
    EXPECT_NE(plat::nt::kernel_errors()[1].find("1 + 1 == 3"), std::string::npos);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(DebugTest, OutputIsAlsoKeptPerSourceWithDeferredWorkAsItsInitialiser) {
    static KDPC dpc;
    {
        plat::nt::SourceScope as("orvane");
        DbgPrint("find %d\n", 1);
        KeInitializeDpc(&dpc, [](PKDPC, PVOID, PVOID, PVOID) { DbgPrint("dpc\n"); }, nullptr);
        {
            plat::nt::SourceScope inner("cordix");
            DbgPrint("enable\n");
        }
        DbgPrintEx(DPFLTR_IHVVIDEO_ID, DPFLTR_ERROR_LEVEL, "start\n");
    }
    DbgPrint("host\n");
    {
        plat::nt::SourceScope as("cordix");
        KeInsertQueueDpc(&dpc, nullptr, nullptr);
    }
    EXPECT_EQ(plat::nt::debug_output("orvane"), "find 1\nstart\ndpc\n");
    EXPECT_EQ(plat::nt::debug_output("cordix"), "enable\n");
    EXPECT_EQ(plat::nt::debug_output(""), "host\n");
    EXPECT_EQ(plat::nt::debug_output(), "find 1\nenable\nstart\nhost\ndpc\n");
    plat::nt::clear_debug_output();
    EXPECT_EQ(plat::nt::debug_output("orvane"), "");
}

TEST_F(DebugTest, ProcessorAnswersWhatTheTestConfigured) {
    plat::nt::cpu_set_leaf(1, 0x6F0, 0, 0, 0x00800011);
    ULONG r[4];
    PlatCpuid(1, 0, r);
    EXPECT_EQ(r[3], 0x00800011u);
    PlatCpuid(0x80000000, 0, r);
    EXPECT_EQ(r[0], 0u);
    plat::nt::cpu_set_mhz(500);
    ULONGLONG t0 = PlatReadTimeStampCounter();
    KeStallExecutionProcessor(10);
    EXPECT_EQ(PlatReadTimeStampCounter() - t0, 5000u);
}
}  // namespace
