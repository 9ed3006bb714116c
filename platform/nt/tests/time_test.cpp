/*
 * Checks time as a driver sees it: stalls, system time, the performance counter, timers with their
 * DPCs, and work items. The virtual clock moves only when a test stalls, delays or advances it, so
 * due times can be compared exactly. DPC callbacks write a label, the time and the IRQL into a
 * shared trace, and the tests compare that with the expected order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nt/kernel.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"

namespace {
class TimeTest : public plat::testing::Machine {};

// Outlives each test, so tests that use it clear it first.
std::vector<std::string> g_trace;

// Adds an entry such as "tick@50000/irql2". The context has to be a NUL-terminated string.
VOID NTAPI Record(PKDPC, PVOID context, PVOID, PVOID) {
    g_trace.push_back(static_cast<const char*>(context) + std::string("@") + std::to_string(plat::nt::now_100ns()) +
                      "/irql" + std::to_string(KeGetCurrentIrql()));
}

// A negative value means "from now", in units of 100 ns: 5 ms becomes -50000.
LARGE_INTEGER relative_ms(LONGLONG ms) {
    LARGE_INTEGER t;
    t.QuadPart = -ms * 10000;
    return t;
}

TEST_F(TimeTest, StallAdvancesTheClockAndEveryTimeSource) {
    LARGE_INTEGER t0, f, t1;
    KeQuerySystemTime(&t0);
    LARGE_INTEGER c0 = KeQueryPerformanceCounter(&f);
    // The argument is in microseconds: 1500 µs are 15000 units of 100 ns.
    KeStallExecutionProcessor(1500);
    KeQuerySystemTime(&t1);
    LARGE_INTEGER c1 = KeQueryPerformanceCounter(nullptr);
    EXPECT_EQ(t1.QuadPart - t0.QuadPart, 15000);
    EXPECT_EQ(plat::nt::now_100ns(), 15000u);
    // f holds counts per second; multiplying before dividing keeps the integer result from losing
    // the fraction too early.
    EXPECT_EQ(c1.QuadPart - c0.QuadPart, 1500 * f.QuadPart / 1000000);
}

TEST_F(TimeTest, TimersFireTheirDpcsInClockOrderAtDispatchLevel) {
    g_trace.clear();
    KTIMER late, early, periodic;
    KDPC d_late, d_early, d_periodic;
    KeInitializeTimer(&late);
    KeInitializeTimer(&early);
    KeInitializeTimer(&periodic);
    KeInitializeDpc(&d_late, Record, (PVOID) "late");
    KeInitializeDpc(&d_early, Record, (PVOID) "early");
    KeInitializeDpc(&d_periodic, Record, (PVOID) "tick");
    // The timers are set out of due order on purpose, so the trace shows that the due time decides
    // and not the order of the calls.
    KeSetTimer(&late, relative_ms(30), &d_late);
    KeSetTimer(&early, relative_ms(10), &d_early);
    // First due after 5 ms, then every 10 ms: 5, 15 and 25. The next would be at 35, after the 31
    // ms delay below has ended.
    KeSetTimerEx(&periodic, relative_ms(5), 10, &d_periodic);
    LARGE_INTEGER wait = relative_ms(31);
    KeDelayExecutionThread(KernelMode, FALSE, &wait);
    // The periodic timer would go on being due, and it and its DPC are locals, so it has to be
    // cancelled before they go out of scope.
    KeCancelTimer(&periodic);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"tick@50000/irql2", "early@100000/irql2", "tick@150000/irql2",
                                                  "tick@250000/irql2", "late@300000/irql2"}));
    EXPECT_TRUE(KeReadStateTimer(&late));
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(TimeTest, CancelledTimerNeverFires) {
    g_trace.clear();
    KTIMER t;
    KDPC d;
    KeInitializeTimer(&t);
    KeInitializeDpc(&d, Record, (PVOID) "x");
    KeSetTimer(&t, relative_ms(1), &d);
    // True because the timer was still pending. The 5 ms that follow go well past its due time of
    // 1 ms.
    EXPECT_TRUE(KeCancelTimer(&t));
    plat::nt::advance_us(5000);
    EXPECT_TRUE(g_trace.empty());
    EXPECT_FALSE(KeReadStateTimer(&t));
}

TEST_F(TimeTest, DpcQueuedAtDeviceLevelRunsWhenTheLevelDrops) {
    g_trace.clear();
    KDPC d;
    KeInitializeDpc(&d, Record, (PVOID) "dpc");
    KIRQL old;
    // Level 5 is above dispatch level 2, so a queued DPC has to wait.
    KeRaiseIrql(5, &old);
    EXPECT_TRUE(KeInsertQueueDpc(&d, nullptr, nullptr));
    EXPECT_FALSE(KeInsertQueueDpc(&d, nullptr, nullptr));  // already queued
    EXPECT_TRUE(g_trace.empty());
    // The DPC runs on the way down, at level 2, before this call returns. The clock has not moved,
    // hence the time 0.
    KeLowerIrql(old);
    EXPECT_EQ(g_trace, (std::vector<std::string>{"dpc@0/irql2"}));
}

int g_work_runs = 0;
// The test passes the device as the context too, so comparing the two arguments shows that both
// arrive intact.
VOID NTAPI Work(PDEVICE_OBJECT device, PVOID context) {
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_EQ(device, static_cast<PDEVICE_OBJECT>(context));
    ++g_work_runs;
}

TEST_F(TimeTest, WorkItemsRunAtPassiveLevelWhenDeferredWorkIsRun) {
    g_work_runs = 0;
    DEVICE_OBJECT device{};
    PIO_WORKITEM item = IoAllocateWorkItem(&device);
    // Queueing only records the item; it runs when run_deferred is called, and must not be freed
    // before that.
    IoQueueWorkItem(item, Work, DelayedWorkQueue, &device);
    EXPECT_EQ(g_work_runs, 0);
    plat::nt::run_deferred();
    EXPECT_EQ(g_work_runs, 1);
    IoFreeWorkItem(item);
    EXPECT_EQ(plat::nt::pool_live_blocks(), 0u);
}
}  // namespace
