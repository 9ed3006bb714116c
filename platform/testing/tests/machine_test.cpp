/*
 * Checks that the machine fixture turns leftover misuse into test failures and hands each test a
 * clean machine. A table of provocations runs one by one inside a nested fixture, whose
 * destruction raises the failure the outer test expects. The other cases take reports, put state
 * right or restart by hand, then check that no problem remains. The simulated machine is shared by
 * the whole process, so a nested fixture must end before its cleanup can be observed.
 */
#include "plat/testing/machine.h"

#include <gtest/gtest-spi.h>

#include "gdi/ddi.h"
#include "nt/kernel.h"
#include "plat/nt.h"
#include "plat/win32.h"
#include "sim/bus.h"
#include "sim/clock.h"
#include "videoport/video.h"
#include "win32/windows.h"

namespace {

// A fixture of its own inside each case, so its end can be watched from outside.
struct Probe : plat::testing::Machine {
    // The test base class leaves this pure virtual; the body stays empty because the cases only
    // construct and destroy the fixture.
    void TestBody() override {}
    using Machine::restart;
};

// The failure text is matched as a substring, so an entry may give just the stable part of a
// message.
struct Misuse {
    const char* what;
    void (*provoke)();
    const char* failure;
};

const Misuse kMisuse[] = {
    {"an access to nothing on the bus", [] { sim::bus().io_read(0x1234, 1); }, "bus: port read/1 at 0x1234"},
    {"a breakpoint", [] { DbgBreakPoint(); }, "kernel: breakpoint"},
    {"a wait nothing can end",
     [] {
         // Nothing else can reach this local event and the wait has no timeout, so no signal can
         // ever end it.
         KEVENT e;
         KeInitializeEvent(&e, NotificationEvent, FALSE);
         KeWaitForSingleObject(&e, Executive, KernelMode, FALSE, nullptr);
     },
     "kernel: wait that nothing can satisfy"},
    {"a free the pool never handed out", [] { ExFreePool(reinterpret_cast<PVOID>(0x1230)); },
     "which the pool did not hand out"},
    {"an engine call with a foreign object", [] { BRUSHOBJ_pvGetRbrush(nullptr); }, "engine: BRUSHOBJ_pvGetRbrush"},
    {"a video port call with a foreign extension",
     [] {
         int not_an_extension = 0;
         VideoPortSynchronizeExecution(&not_an_extension, VpHighPriority, [](PVOID) -> BOOLEAN { return TRUE; }, nullptr);
     },
     "video port: VideoPortSynchronizeExecution: not a device extension"},
    {"a handle left open", [] { CreateEventA(nullptr, TRUE, FALSE, nullptr); }, "win32: 1 handles left open"},
    {"a user-mode wait nothing can end",
     [] {
         HANDLE never = CreateEventA(nullptr, FALSE, FALSE, "never");
         WaitForSingleObject(never, INFINITE);
         // Closing the handle leaves the hang as the sole problem; an open handle would add a
         // second failure.
         CloseHandle(never);
     },
     "threads: hang: "},
    {"a thread still running",
     [] { CloseHandle(CreateThread(nullptr, 0, [](LPVOID) -> DWORD { Sleep(500); return 0; }, nullptr, 0, nullptr)); },
     "win32: 1 threads still running"},
};

TEST(MachineTest, EachKindOfMisuseFailsTheTestAtItsEnd) {
    for (const Misuse& m : kMisuse) {
        SCOPED_TRACE(m.what);
        // The macro demands exactly one nonfatal failure, so each entry must cause a single
        // report. The inner block destroys the fixture while failures are still being intercepted.
        EXPECT_NONFATAL_FAILURE(
            {
                Probe test;
                m.provoke();
            },
            m.failure);
    }
}

TEST(MachineTest, AReportTheTestTakesNoLongerFailsIt) {
    Probe test;
    sim::bus().io_write(0x1234, 0, 1);
    DbgBreakPoint();
    // Reports come in the order of the check table, bus before kernel, whatever order they were
    // provoked in.
    auto taken = plat::testing::take_reports();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0], "bus: port write/1 of 0x0 at 0x1234 reaches no device");
    EXPECT_EQ(taken[1], "kernel: breakpoint");
    EXPECT_TRUE(plat::testing::machine_problems().empty());
}

TEST(MachineTest, AHandleClosedBeforeTheEndIsNoProblem) {
    Probe test;
    HANDLE h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(plat::testing::machine_problems(), std::vector<std::string>{"win32: 1 handles left open"});
    CloseHandle(h);
    EXPECT_TRUE(plat::testing::machine_problems().empty());
}

TEST(MachineTest, ARestartFailsOnWhatWentWrongBeforeIt) {
    Probe test;
    DbgBreakPoint();
    // The restart also clears the report, so the fixture's own end does not fail on it again.
    EXPECT_NONFATAL_FAILURE(Probe::restart(), "kernel: breakpoint");
    EXPECT_TRUE(plat::testing::machine_problems().empty());
}

TEST(MachineTest, EachTestStartsFromTheSameMachine) {
    {
        // This scope ends before the second fixture begins, so the changes to bus, clock, registry
        // and debug output must be gone by then.
        Probe first;
        sim::bus().add_window("regs", 0xD0000000, 0x100);
        sim::clock().advance(1000);
        plat::nt::registry_set_dword("\\Registry\\Machine\\X", "v", 1);
        DbgPrint("said\n");
    }
    Probe second;
    EXPECT_EQ(sim::bus().window_at(0xD0000000), nullptr);
    EXPECT_EQ(sim::clock().now(), 0u);
    EXPECT_FALSE(plat::nt::registry_key_exists("\\Registry\\Machine\\X"));
    EXPECT_EQ(plat::nt::debug_output(), "");
}

}  // namespace
