/*
 * Runs the Win32 wait, mutex, event and sleep calls against a virtual clock, so long timeouts cost
 * no real time and elapsed ticks can be compared exactly. Named objects are reached through
 * separate handles, often from a second thread, to show that a name leads to one shared object.
 * Results from a thread come back through its argument pointer, its exit code or the event it
 * sets, and are read after a wait.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "sim/clock.h"

namespace {

class SyncTest : public plat::testing::Machine {};

TEST_F(SyncTest, SleepAndTickCountRunOnTheVirtualClock) {
    DWORD start = GetTickCount();
    Sleep(2500);
    EXPECT_EQ(GetTickCount() - start, 2500u);
    bool fired = false;
    sim::clock().schedule_in(100 * sim::kTicksPerMs, [&] { fired = true; });
    // The callback is due at 100 ms: 99 ms must leave it pending, and the one further millisecond
    // must run it before Sleep returns.
    Sleep(99);
    EXPECT_FALSE(fired);
    Sleep(1);
    EXPECT_TRUE(fired);
}

TEST_F(SyncTest, NamedMutexIsSharedAndRecursive) {
    HANDLE a = CreateMutexA(nullptr, FALSE, "proc_1_mute");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Creating an existing name still succeeds and yields a usable handle. Only the last error
    // says that the mutex was there before.
    HANDLE b = CreateMutexA(nullptr, FALSE, "proc_1_mute");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(WaitForSingleObject(a, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    // The wait through b succeeds at once because ownership belongs to the thread, not the handle.
    // The mutex is now held twice and needs two releases, through either handle; a third release
    // fails.
    EXPECT_EQ(WaitForSingleObject(b, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));

    // Another thread cannot take it while this one owns it twice.
    std::atomic<DWORD> other{0};
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, "proc_1_mute");
        DWORD r = WaitForSingleObject(m, 10);
        CloseHandle(m);
        *static_cast<std::atomic<DWORD>*>(p) = r;
        return 7;
    }, &other, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(other.load(), static_cast<DWORD>(WAIT_TIMEOUT));
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);

    EXPECT_TRUE(ReleaseMutex(a));
    EXPECT_TRUE(ReleaseMutex(b));
    EXPECT_FALSE(ReleaseMutex(a));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    CloseHandle(t);
    CloseHandle(a);
    CloseHandle(b);
    // The name lives as long as some handle to the mutex is open. The thread closed its own, so
    // closing a and b removes it.
    EXPECT_EQ(OpenMutexA(SYNCHRONIZE, FALSE, "proc_1_mute"), nullptr);
}

TEST_F(SyncTest, EventsWakeWaitersAndTimeOutOnTheVirtualClock) {
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, "line0");
    // Created already set and auto-reset: the first wait with no timeout takes the signal and the
    // second finds nothing.
    HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    DWORD before = GetTickCount();
    EXPECT_EQ(WaitForSingleObject(manual, 30000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(GetTickCount() - before, 30000u);

    EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // The thread reaches the event by its name alone, without being handed the handle.
    HANDLE t = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        HANDLE e = OpenEventA(EVENT_ALL_ACCESS, FALSE, "line0");
        SetEvent(e);
        CloseHandle(e);
        return 0;
    }, nullptr, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));  // manual stays set
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // The thread is waited for before its handle is closed.
    WaitForSingleObject(t, INFINITE);
    // A name belongs to one kind of object.
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "line0"), nullptr);
    for (HANDLE h : {t, manual, automatic}) CloseHandle(h);
    // A closed handle makes the wait fail at once, which differs from a timeout on an object that
    // is merely unset.
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_FAILED));
}

}  // namespace
