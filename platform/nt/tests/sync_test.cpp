/*
 * Checks waits, events, semaphores, mutexes, spin locks and the IRQL rules on a virtual clock.
 * Nothing here uses a second thread: a wait moves the clock forward, and callbacks scheduled on it
 * signal the object. That makes the end time of a wait exact, so tests compare it as a number.
 * Misuse is collected as kernel errors, which the tests read before take_reports.
 */
#include <gtest/gtest.h>

#include "nt/kernel.h"
#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "sim/clock.h"

namespace {
class SyncTest : public plat::testing::Machine {};

TEST_F(SyncTest, WaitEndsWhenADeviceEventSignalsTheObject) {
    KEVENT e;
    KeInitializeEvent(&e, SynchronizationEvent, FALSE);
    // The clock counts in 100 ns units, so 2000 is 200 µs. With no timeout given, the wait can end
    // only through this callback.
    sim::clock().schedule_in(2000, [&] { KeSetEvent(&e, 0, FALSE); });
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(plat::nt::now_100ns(), 2000u);
    EXPECT_EQ(KeReadStateEvent(&e), 0);  // a synchronisation event resets itself
}

TEST_F(SyncTest, WaitTimesOutOnTheVirtualClock) {
    KEVENT e;
    KeInitializeEvent(&e, NotificationEvent, FALSE);
    // Due at 5 ms, well after the 1 ms timeout, so the wait must give up at 10000 and not run on
    // to the signal.
    sim::clock().schedule_in(50000, [&] { KeSetEvent(&e, 0, FALSE); });
    LARGE_INTEGER timeout;
    timeout.QuadPart = -10000;  // 1 ms
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
    EXPECT_EQ(plat::nt::now_100ns(), 10000u);
    // A timeout of zero tests the object and returns at once.
    timeout.QuadPart = 0;
    EXPECT_EQ(KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, &timeout), STATUS_TIMEOUT);
}

TEST_F(SyncTest, AWaitNothingCanSatisfyIsReportedNotHung) {
    KSEMAPHORE s;
    // The count is 0 and nothing is scheduled to release it, so a wait without a timeout could not
    // end. It comes back as a timeout and is counted as hung.
    KeInitializeSemaphore(&s, 0, 2);
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, nullptr), STATUS_TIMEOUT);
    EXPECT_EQ(plat::nt::hung_waits(), 1u);
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(SyncTest, SemaphoreAndMutexCounting) {
    KSEMAPHORE s;
    KeInitializeSemaphore(&s, 0, 2);
    KeReleaseSemaphore(&s, 0, 2, FALSE);
    EXPECT_EQ(KeWaitForSingleObject(&s, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeReadStateSemaphore(&s), 1);
    // The count is 1 and the limit 2, so adding 5 is refused as a whole: the count stays 1 and is
    // not raised to the limit.
    KeReleaseSemaphore(&s, 0, 5, FALSE);  // beyond the limit
    EXPECT_EQ(KeReadStateSemaphore(&s), 1);

    KMUTEX m;
    KeInitializeMutex(&m, 0);
    EXPECT_EQ(KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&m, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);  // recursive
    KeReleaseMutex(&m, FALSE);
    // The state is 1 when free and drops by one with each acquisition: two waits bring it to -1.
    // One release gives 0, still owned; the second gives 1, free again.
    EXPECT_EQ(KeReadStateMutex(&m), 0);
    KeReleaseMutex(&m, FALSE);
    EXPECT_EQ(KeReadStateMutex(&m), 1);
    EXPECT_EQ(plat::nt::kernel_errors().size(), 1u);  // only the semaphore over-release
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(SyncTest, SpinLockRaisesToDispatchAndCatchesMisuse) {
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    // The lock was already given back above, so this release has no matching acquire. This form
    // leaves the IRQL alone.
    KeReleaseSpinLockFromDpcLevel(&lock);
    ASSERT_EQ(plat::nt::kernel_errors().size(), 1u);
    EXPECT_EQ(plat::nt::kernel_errors()[0], "spin lock released while not held");
    plat::testing::take_reports();  // provoked on purpose, checked above
}

TEST_F(SyncTest, PageableCodeAboveApcLevelIsReported) {
    PAGED_CODE();
    EXPECT_TRUE(plat::nt::kernel_errors().empty());
    KIRQL old = KeRaiseIrqlToDpcLevel();
    // The level is now 2 (dispatch), above APC level 1. The check prints a message and records an
    // error, and the code carries on.
    PAGED_CODE();
    KeLowerIrql(old);
    EXPECT_EQ(plat::nt::debug_output(), "EX: Pageable code called at IRQL 2\n");
    EXPECT_EQ(plat::nt::kernel_errors().size(), 1u);
    plat::testing::take_reports();  // provoked on purpose, checked above
}
}  // namespace
