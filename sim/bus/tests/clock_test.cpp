/*
 * Pins down the virtual clock's contract by letting callbacks append to a string or counter and
 * comparing the result after each advance.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/clock.h"

namespace {
TEST(ClockTest, EventsFireInTimeOrderThenSchedulingOrderWithTheClockAtTheirTime) {
    sim::Clock c;
    std::string trace;
    // `what` is copied because the parameter is gone when the event fires; the time is read at
    // firing.
    auto note = [&](char what) { return [&, what] { trace += what + std::to_string(c.now()) + " "; }; };
    c.schedule_at(30, note('c'));
    c.schedule_at(10, note('a'));
    c.schedule_at(10, note('b'));
    auto gone = c.schedule_at(20, note('x'));
    EXPECT_TRUE(c.cancel(gone));
    EXPECT_FALSE(c.cancel(gone));
    c.advance(25);
    EXPECT_EQ(trace, "a10 b10 ");
    EXPECT_EQ(c.now(), 25u);
    // Advances are relative: 25 + 100 ends at 125, past the last event at 30.
    c.advance(100);
    EXPECT_EQ(trace, "a10 b10 c30 ");
    EXPECT_EQ(c.now(), 125u);
}

TEST(ClockTest, AnEventMayScheduleAnotherThatFallsInTheSameAdvance) {
    sim::Clock c;
    int fired = 0;
    // The inner delay counts from 5, so it lands on 10, the advance's inclusive end.
    c.schedule_at(5, [&] { ++fired; c.schedule_in(5, [&] { ++fired; }); });
    c.advance(10);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(c.next_event());
}

TEST(ClockTest, EveryAfterEventHookRunsInTheOrderAddedUntilRemoved) {
    sim::Clock c;
    std::string trace;
    auto first = c.add_after_event([&] { trace += "1"; });
    c.add_after_event([&] { trace += "2"; });
    c.schedule_at(5, [&] { trace += "e"; });
    c.advance(5);
    EXPECT_EQ(trace, "e12");
    EXPECT_TRUE(c.remove_after_event(first));
    EXPECT_FALSE(c.remove_after_event(first));
    c.reset();  // hooks stay: they belong to whoever added them
    c.schedule_in(1, [&] { trace += "e"; });
    c.run_next();
    EXPECT_EQ(trace, "e12e2");
}
}  // namespace
