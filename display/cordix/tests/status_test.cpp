// The status event poll takes every pending event of register 0x28, bit-1 events first, and reports
// them in the caller's block.
#include "cordix/core/status.h"
#include "fixture.h"

namespace cordix::testing {
namespace {

using sim::cordix::reg::kEventSource;
using sim::cordix::reg::kStatusEvents;

class StatusPoll : public DeviceFixture {
protected:
    std::array<ULONG, 5> poll() {
        std::array<ULONG, 5> out;
        out.fill(0xCDCDCDCD);
        EXPECT_EQ(vPollStatusEvents(pdev(), out.data()), 0u);
        return out;
    }
    sim::RegisterWindow& regs() { return chip_.registers(0); }
};

TEST_F(StatusPoll, OnlyFamiliesSixAndSevenOwningTheDisplayAreAsked) {
    for (ULONG family : {5u, 22u, 6u}) {
        mp_.config().family = family;
        ASSERT_TRUE(start());
        regs().poke(kStatusEvents, 0x13);
        if (family == 6) pdev()->flStatus &= ~STAT_OWNS_DISPLAY;
        EXPECT_EQ(poll(), (std::array<ULONG, 5>{20, 0, 0, 0, 0})) << family;
        EXPECT_EQ(regs().peek(kStatusEvents), 0x13u) << family;
        device_ = std::make_unique<plat::gdi::DisplayDevice>(driver_, kDriver);
    }
}

TEST_F(StatusPoll, EveryPendingEventIsTakenBitOneFirstUntilARegisterReadShowsNone) {
    mp_.config().family = 7;
    ASSERT_TRUE(start());
    regs().poke(kEventSource, 0x00050003);
    // Both pending with bit 9; then a second bit-1 event without its detail bits; then bit 0 alone;
    // then none, with the idle bit.
    std::vector<ULONG> writes;
    regs().on_write(kStatusEvents, [&](uint32_t, unsigned, uint32_t v) { writes.push_back(v); return true; });
    regs().script_reads(kStatusEvents, {0x203, 0x203, 0x003, 0x003, 0x001, 0x001, 0x010});
    auto out = poll();
    EXPECT_EQ(out[0], 20u);
    EXPECT_EQ(out[1], 0x10u | 0x4u);    // the later bit-1 event cleared the detail flag
    EXPECT_EQ(out[2], 0x5u);            // bits 16-19 of register 0x24
    EXPECT_EQ(out[3], 0x3u);
    EXPECT_EQ(out[4], 0x3u);            // bits 0-3 of register 0x24
    // Each acknowledgement writes back the value read with the event's bit cleared.
    EXPECT_EQ(writes, (std::vector<ULONG>{0x201, 0x001, 0x000}));
}

TEST_F(StatusPoll, ABitOneEventWithBitElevenSetsTheDetailFlag) {
    mp_.config().family = 6;
    ASSERT_TRUE(start());
    regs().poke(kStatusEvents, 0x802);
    auto out = poll();
    EXPECT_EQ(out, (std::array<ULONG, 5>{20, 0x12, 0, 0x2, 0}));
    EXPECT_EQ(regs().peek(kStatusEvents), 0x800u);
}

}  // namespace
}  // namespace cordix::testing
