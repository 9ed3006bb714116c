// Threads of the simulated process: the clock moves once for threads that wait at the same time,
// hangs end at once with a report, threads have ids, and reset joins them.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "sim/clock.h"

namespace {

// Adds a substring search for the hang and straggler reports. Their texts contain handles and
// thread ids that vary, so the tests look for the telling parts instead of comparing whole
// strings.
class ThreadTest : public plat::testing::Machine {
protected:
    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(ThreadTest, ThreadsSleepingTogetherMoveTheClockOnceToEachDeadline) {
    // Each thread writes only its own slot and the vector is never resized, so no lock is needed.
    // The values are read after the inner block, whose end destroys the Thread objects and so has
    // to wait for their bodies to finish.
    std::vector<DWORD> woke(3);
    {
        plat::win32::Thread a([&] {
            Sleep(100);
            woke[0] = GetTickCount();
        });
        plat::win32::Thread b([&] {
            Sleep(100);
            woke[1] = GetTickCount();
        });
        plat::win32::Thread c([&] {
            // Three sleeps of 30 end at 90, between the start and the others' shared deadline. The
            // clock passes 30, 60, 90 and 100; if sleeps were added up across threads it would
            // reach 290.
            for (int i = 0; i < 3; ++i) Sleep(30);
            woke[2] = GetTickCount();
        });
    }
    EXPECT_EQ(woke, (std::vector<DWORD>{100, 100, 90}));
    EXPECT_EQ(GetTickCount(), 100u);
}

// Threads take turns in the order they were started, so what they record at one virtual time comes
// out in the same order on every run: a started thread waits for its creator to wait, a sleep or a
// yield hands on the turn.
TEST_F(ThreadTest, ThreadsTakeTurnsInTheOrderTheyWereStarted) {
    std::string first;
    for (int run = 0; run < 20; ++run) {
        // Each run begins on a fresh machine with the clock at 0; otherwise the tick count checked
        // at the end would grow from run to run.
        restart();
        std::string order;
        {
            auto body = [&](char name) {
                // The name is captured by value because body's parameter is gone once body
                // returns. The order string is captured by reference, as all threads append to the
                // same one.
                return [&order, name] {
                    for (int i = 0; i < 3; ++i) {
                        order += name;
                        // The middle round yields without moving time, and the others sleep 10 ms.
                        // That covers both ways of handing on the turn and ends each thread at 20
                        // ms.
                        i == 1 ? Sleep(0) : Sleep(10);
                    }
                };
            };
            plat::win32::Thread a(body('a')), b(body('b')), c(body('c'));
            // Recorded after all three threads are started and yet first in the result: the
            // creator keeps its turn until it waits, which here happens when the block ends.
            order += 'm';
        }
        ASSERT_EQ(order.substr(0, 4), "mabc") << "run " << run;
        // One letter from the creator and three from each of the three threads.
        ASSERT_EQ(order.size(), 10u);
        if (run == 0) first = order;
        ASSERT_EQ(order, first) << "run " << run;
        EXPECT_EQ(GetTickCount(), 20u);
    }
}

TEST_F(ThreadTest, DeadlockFailsAtOnceNamingWhatEachThreadWaitsFor) {
    // Created with initial ownership, so this thread holds a from the start. The other thread will
    // hold b and wait for a, and the wait for b below closes the circle.
    HANDLE a = CreateMutexA(nullptr, TRUE, "a");
    // Signals that the other thread owns b. Without this wait, b might not exist yet when it is
    // opened by name, and there would be no circle to detect.
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> other_result{0}, other_error{0};
    plat::win32::Thread other([&] {
        HANDLE b = CreateMutexA(nullptr, TRUE, "b");
        SetEvent(taken);
        other_result = WaitForSingleObject(a, INFINITE);
        // The last error belongs to the thread, so it has to be copied out here; the main thread
        // reads its own further up the circle.
        other_error = GetLastError();
        ReleaseMutex(b);
        CloseHandle(b);
    });
    ASSERT_EQ(WaitForSingleObject(taken, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    HANDLE b = OpenMutexA(SYNCHRONIZE, FALSE, "b");
    EXPECT_EQ(WaitForSingleObject(b, INFINITE), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_POSSIBLE_DEADLOCK));
    // The failed wait gives control back to the other thread, which releases b and ends normally.
    // That is why the join succeeds after a deadlock.
    EXPECT_TRUE(other.join());
    EXPECT_EQ(other_result.load(), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_EQ(other_error.load(), static_cast<DWORD>(ERROR_POSSIBLE_DEADLOCK));
    // The deadlock is found from who waits for whom and not by a timeout, so no virtual time has
    // passed.
    EXPECT_EQ(GetTickCount(), 0u);

    // Taking the reports also clears them, which is why the hangs are empty at the end. Both
    // threads appear in one report, each with the mutex it wants and that mutex's owner.
    auto hangs = plat::win32::take_reports();
    ASSERT_EQ(hangs.size(), 1u);
    std::string me = std::to_string(GetCurrentThreadId()), them = std::to_string(other.id());
    EXPECT_TRUE(contains(hangs[0], "thread " + me + " waits for handle")) << hangs[0];
    EXPECT_TRUE(contains(hangs[0], "mutex \"b\" owned by thread " + them)) << hangs[0];
    EXPECT_TRUE(contains(hangs[0], "thread " + them + " waits for handle")) << hangs[0];
    EXPECT_TRUE(contains(hangs[0], "mutex \"a\" owned by thread " + me)) << hangs[0];
    EXPECT_TRUE(plat::win32::findings().hangs.empty());
    ReleaseMutex(a);
    for (HANDLE h : {a, b, taken}) CloseHandle(h);
}

TEST_F(ThreadTest, LoneWaitOnWhatNothingCanSignalFailsAtOnce) {
    HANDLE never = CreateEventA(nullptr, FALSE, FALSE, "never");
    EXPECT_EQ(WaitForSingleObject(never, INFINITE), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_POSSIBLE_DEADLOCK));
    auto f = plat::win32::findings();
    ASSERT_EQ(f.hangs.size(), 1u);
    EXPECT_TRUE(contains(f.hangs[0], "auto-reset event \"never\"")) << f.hangs[0];
    // Clears the expected hang, so that the last check sees only what the timed wait adds.
    plat::win32::take_reports();
    // A clock event still to come is something due: the wait runs the clock to it and times out.
    sim::clock().schedule_in(70 * sim::kTicksPerMs, [] {});
    // The wait's own deadline at 50 ms comes before the clock event at 70 ms, so the clock stops
    // at 50 and the event stays pending.
    EXPECT_EQ(WaitForSingleObject(never, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(GetTickCount(), 50u);
    CloseHandle(never);
    EXPECT_TRUE(plat::win32::findings().hangs.empty());
}

TEST_F(ThreadTest, TimedWaitSeesItsObjectWhileAnotherThreadRunsAndTimesOutAtItsDeadline) {
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The clock stands still while the other thread runs, however long that takes in real time.
    plat::win32::Thread busy([&] {
        // Each Sleep(0) only yields, so the waiter gets many turns with its event unset. It must
        // neither time out nor be reported as hung, since a thread that can still set the event is
        // running.
        for (int i = 0; i < 20000; ++i) Sleep(0);
        SetEvent(event);
    });
    EXPECT_EQ(WaitForSingleObject(event, 100), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(GetTickCount(), 0u);
    busy.join();

    plat::win32::Thread late([&] {
        Sleep(40);
        SetEvent(event);
    });
    // The event is set at 40 ms, well before the deadline at 100, and the clock stays where the
    // wait was satisfied.
    EXPECT_EQ(WaitForSingleObject(event, 100), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(GetTickCount(), 40u);
    // The previous wait used up the auto-reset signal, so this one runs its full time: 40 + 100 =
    // 140.
    EXPECT_EQ(WaitForSingleObject(event, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(GetTickCount(), 140u);
    late.join();
    CloseHandle(event);
}

// Shared between a test and its thread by pointer, so it must outlive the thread. The event holds
// the thread in place until the test lets it go, and the id is read only after the thread has
// ended.
struct Probe {
    HANDLE go;
    DWORD seen_id;
};

TEST_F(ThreadTest, ThreadsHaveIdsExitCodesAndWaitableHandles) {
    Probe probe{CreateEventA(nullptr, TRUE, FALSE, nullptr), 0};
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* probe = static_cast<Probe*>(p);
        probe->seen_id = GetCurrentThreadId();
        WaitForSingleObject(probe->go, INFINITE);
        return 42;
    }, &probe, 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    DWORD code = 0;
    // The short wait lets the new thread run until it blocks on its event, and then times out
    // because the thread has not ended. The exit code is therefore still STILL_ACTIVE.
    EXPECT_EQ(WaitForSingleObject(t, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(plat::win32::findings().live_threads, 1u);
    SetEvent(probe.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(probe.seen_id, id);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(plat::win32::findings().live_threads, 0u);
    // Started while the first thread's handle is still open: an ended thread no longer counts as
    // live, but its handle still counts as open and its id is not given out again.
    plat::win32::Thread second([] {});
    EXPECT_NE(second.id(), id);
    EXPECT_EQ(plat::win32::findings().open_handles, 3u);  // the event and both threads
    CloseHandle(t);
    CloseHandle(probe.go);
}

TEST_F(ThreadTest, FailedStartsFailWithTheirErrorAndLaterOnesStart) {
    // The next two starts fail with this error, and the third works again without any call to
    // switch the failure off.
    plat::win32::fail_thread_start(ERROR_NOT_ENOUGH_MEMORY, 2);
    auto body = [](LPVOID) -> DWORD { return 0; };
    for (int i = 0; i < 2; ++i) {
        SetLastError(0);
        EXPECT_EQ(CreateThread(nullptr, 0, body, nullptr, 0, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    }
    // A failed start must leave nothing behind that a later join would wait for.
    EXPECT_EQ(plat::win32::findings().live_threads, 0u);
    HANDLE t = CreateThread(nullptr, 0, body, nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(t);
}

TEST_F(ThreadTest, ResetJoinsThreadsBeforeItUnloads) {
    std::atomic<bool> ended{false};
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        Sleep(500);
        *static_cast<std::atomic<bool>*>(p) = true;
        return 0;
    }, &ended, 0, nullptr);
    ASSERT_NE(t, nullptr);
    // The thread is still in its sleep at this point, so reset has to run the clock to 500 ms for
    // it to finish. The clock is not set back, and the handle that the test never closes is gone
    // from the count afterwards.
    plat::win32::reset();
    EXPECT_TRUE(ended);
    EXPECT_EQ(GetTickCount(), 500u);
    auto f = plat::win32::findings();
    EXPECT_TRUE(f.stragglers.empty());
    EXPECT_EQ(f.live_threads, 0u);
    EXPECT_EQ(f.open_handles, 0u);
}

struct Poller {
    HANDLE event;
    DWORD poll_ms;  // INFINITE: blocked for good
};

TEST_F(ThreadTest, JoinReportsAndParksThreadsThatDoNotEnd) {
    struct Case {
        const char* name;
        DWORD poll_ms;
        DWORD clock_after;
    } cases[] = {
        {"blocked", INFINITE, 0},
        // A thread that keeps waking is given the join's limit of virtual time.
        {"polling", 300, plat::win32::kJoinLimitMs},
    };
    for (const Case& c : cases) {
        restart();
        // Static because join_threads can give up on a thread that still holds this pointer; a
        // local would end with the loop body while the parked thread might still refer to it.
        static Poller poller;
        poller = {CreateEventA(nullptr, TRUE, FALSE, "never"), c.poll_ms};
        HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
            auto* poller = static_cast<Poller*>(p);
            // Only a result other than a timeout ends the loop. With INFINITE the first wait
            // blocks for good, while with 300 ms the thread wakes again and again without ever
            // finishing.
            while (WaitForSingleObject(poller->event, poller->poll_ms) == WAIT_TIMEOUT) {
            }
            return 0;
        }, &poller, 0, nullptr);
        ASSERT_NE(t, nullptr);
        // The result is the number of threads that did not end. In the blocked case nothing is
        // due, so the join gives up with the clock at 0; the polling thread keeps moving time
        // forward until the limit is reached.
        EXPECT_EQ(plat::win32::join_threads(), 1u) << c.name;
        EXPECT_EQ(GetTickCount(), c.clock_after) << c.name;
        auto f = plat::win32::findings();
        ASSERT_EQ(f.stragglers.size(), 1u) << c.name;
        EXPECT_TRUE(contains(f.stragglers[0], "waits for handle")) << f.stragglers[0];
        EXPECT_TRUE(contains(f.stragglers[0], "manual-reset event \"never\"")) << f.stragglers[0];
        // A parked thread is listed as a straggler, not as live and not as a hang.
        EXPECT_EQ(f.live_threads, 0u) << c.name;
        EXPECT_TRUE(f.hangs.empty()) << c.name;
        // A parked thread takes no further part: a lone wait now hangs at once.
        EXPECT_EQ(WaitForSingleObject(poller.event, INFINITE), static_cast<DWORD>(WAIT_FAILED)) << c.name;
        EXPECT_EQ(plat::win32::take_reports().size(), 2u) << c.name;  // the hang and the straggler
        CloseHandle(t);
        CloseHandle(poller.event);
    }
}

}  // namespace
