/*
 * Tests the Win32 time calls in two ways: local time must advance by exactly what Sleep is given,
 * and dates must survive conversion to FILETIME and back.
 */
#include <gtest/gtest.h>

#include "plat/nt.h"
#include "plat/testing/machine.h"
#include "plat/win32.h"

namespace {
class TimeTest : public plat::testing::Machine {};

TEST_F(TimeTest, WallClockFollowsTheVirtualClock) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    EXPECT_EQ(t.wYear, 2001);
    EXPECT_EQ(t.wMonth, 6);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 5);  // a Friday
    EXPECT_EQ(t.wHour, 12);
    // From 12:00:00.000, 12 h reaches midnight and 61 s plus 250 ms more gives 00:01:01.250 on day
    // 2, so one sleep carries through every field from milliseconds to day.
    Sleep((12 * 3600 + 61) * 1000 + 250);
    GetLocalTime(&t);
    EXPECT_EQ(t.wDay, 2);
    EXPECT_EQ(t.wHour, 0);
    EXPECT_EQ(t.wMinute, 1);
    EXPECT_EQ(t.wSecond, 1);
    EXPECT_EQ(t.wMilliseconds, 250);
}

TEST_F(TimeTest, FileTimeRoundTripsAndRejectsBadDates) {
    // The third field is the day of week, which SystemTimeToFileTime ignores.
    SYSTEMTIME leap = {2004, 2, 0, 29, 23, 59, 58, 999};
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&leap, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 2004);
    EXPECT_EQ(back.wMonth, 2);
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wDayOfWeek, 0);  // a Sunday
    EXPECT_EQ(back.wMilliseconds, 999);
    // 1601-01-01 is the origin.
    SYSTEMTIME origin = {1601, 1, 0, 1, 0, 0, 0, 0};
    ASSERT_TRUE(SystemTimeToFileTime(&origin, &ft));
    EXPECT_EQ(ft.dwLowDateTime, 0u);
    EXPECT_EQ(ft.dwHighDateTime, 0u);
    SYSTEMTIME bad = {2001, 13, 0, 1, 0, 0, 0, 0};
    EXPECT_FALSE(SystemTimeToFileTime(&bad, &ft));
    // The low half comes first; the high half's top bit makes the 64-bit count negative when read
    // as signed.
    FILETIME negative{0, 0x80000000u};
    EXPECT_FALSE(FileTimeToSystemTime(&negative, &back));
}

}  // namespace
