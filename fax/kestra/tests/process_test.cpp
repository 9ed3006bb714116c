// Process-wide state that is set once: the priority class and the trace clock. This runs in a
// process of its own, so nothing before it has set either.
#include "fixture.h"

using namespace kestra_test;

// Runs first: no trace may come before it.

TEST_F(KestraTest, TraceClockStartsAtTheNextSecond) {
    Sleep(250);
    trace_lines().clear();
    _wh_debug(nullptr, 4, "first");
    Sleep(1500);
    _wh_debug(nullptr, 4, "later");
    ASSERT_EQ(trace_lines().size(), 2u);
    EXPECT_EQ(trace_lines()[0], "06/01 12:00:01.00 -1 first");
    EXPECT_EQ(trace_lines()[1], "06/01 12:00:01.75 -1 later");
}

TEST_F(KestraTest, FirstChannelOpenSetsThePriorityClassOnce) {
    board({channel(0), channel(7)});
    int ctl = wfax_open("/dev/faxctl", 0);
    ASSERT_GE(ctl, 0);
    wfax_close(ctl);
    EXPECT_EQ(plat::win32::priority_changes(), 0u);
    ASSERT_NE(attach(7), nullptr);
    EXPECT_EQ(plat::win32::priority_class(), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    ASSERT_NE(attach(0), nullptr);
    EXPECT_EQ(plat::win32::priority_changes(), 1u);
}
