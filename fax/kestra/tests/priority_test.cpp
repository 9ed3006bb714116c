// The process priority is set once, by the first channel opened; this runs in a process of its own.
#include "fixture.h"

using namespace kestra_test;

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
