// The command FIFO over the status shadow and over the polled status register: reservations below
// and across the limits, the miniport's wait routine, idle waits with their tags, a stalled chip,
// the busy query, the 2D destination state, and two views counting in one shared block.
#include <gtest/gtest.h>

#include <thread>

#include "fixture.h"
#include "jorvak/core/debug.h"
#include "jorvak/fifo/fifo.h"

namespace jorvak::testing {
namespace {

using sim::jorvak::kIdleBits;

// Plays the driver's reservation, idle-wait and busy calls against a simulated chip and compares
// three records: the shared count in ulFifoUsed, the words the chip received, and the waits
// offered to the miniport. Chip class 8 takes the polled path and class 0 the shadow path, so
// several tests run both. A test presets the count, queues words or stalls the chip, makes the
// call, then checks the records. References from view() die at fresh(), which deletes the device
// records, so a loop has to fetch its view again.
class FifoTest : public ChipFixture {
protected:
    // Fills the chip's FIFO with `n` no-operation words while the driver counts them.
    void queue(PDEV& p, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) vFifoWrite(&p, 0xC0000000);
        // vFifoWrite leaves the count alone, so the words are added by hand; otherwise the driver
        // would take the FIFO for empty.
        p.pShared->ulFifoUsed += n;
    }
    std::vector<sim::Access> chip_reads() {
        std::vector<sim::Access> r;
        for (auto& a : sim::bus().log_of(sim::Space::Memory))
            if (!a.write) r.push_back(a);
        return r;
    }
};

TEST_F(FifoTest, AReservationBelowTheLimitOnlyAdds) {
    for (ULONG chip_class : {0u, 8u}) {
        PDEV& p = view(chip_class);
        ULONG limit = chip_class ? FIFO_POLLED_LIMIT : FIFO_SHADOW_LIMIT;
        // limit - 11 plus 10 gives limit - 1, one short of the total that makes the driver look at
        // the chip.
        p.pShared->ulFifoUsed = limit - 11;
        sim::bus().clear_log();
        vFifoReserve(&p, 10);
        EXPECT_EQ(p.pShared->ulFifoUsed, limit - 1) << chip_class;
        EXPECT_TRUE(chip_reads().empty()) << chip_class;
        EXPECT_TRUE(mp().waits().empty());
        fresh();
    }
}

TEST_F(FifoTest, PolledReservationRefreshesTheCountFromTheStatusRegister) {
    PDEV& p = view(CHIP_CLASS_NO_SHADOW);
    chip().stall(true);
    queue(p, 1000);
    // The limit less 5, plus the 5 reserved, reaches the limit exactly, and that is enough to
    // force a refresh. The chip runs again by then, so fewer than the 1,000 queued words remain
    // and the new total stays under 1,005.
    p.pShared->ulFifoUsed = FIFO_POLLED_LIMIT - 5;  // the driver's count runs ahead of the chip's
    chip().stall(false);
    vFifoReserve(&p, 5);
    EXPECT_LT(p.pShared->ulFifoUsed, 1005u);
    EXPECT_GE(p.pShared->ulFifoUsed, 5u);
    EXPECT_TRUE(mp().waits().empty());  // short reservations only spin
}

TEST_F(FifoTest, LongReservationsOfferTheWaitWithTheirArguments) {
    // The polled path waits for room for the whole reservation, so its value is the limit less
    // 10,000. The shadow path offers its bare limit whatever the size.
    struct Case {
        ULONG chip_class, n;
        uint32_t value, mode;
    } cases[] = {
        {8, 10000, FIFO_POLLED_LIMIT - 10000, 3},
        {0, 10000, FIFO_SHADOW_LIMIT, 3},
        {8, 8192, 0, 0},  // not more than 8,192: no offer
    };
    for (auto c : cases) {
        for (uint32_t answer : {0u, 1u}) {
            mp().config().wait_answer = answer;
            PDEV& p = view(c.chip_class);
            queue(p, 30000);
            vFifoReserve(&p, c.n);
            if (c.n > FIFO_EVENT_WAIT) {
                ASSERT_EQ(mp().waits().size(), 1u);
                auto w = mp().waits()[0];
                EXPECT_EQ(w.watch, c.chip_class ? (const void*)p.pulStatus : (const void*)p.pulShadowStatus);
                EXPECT_EQ(w.value, c.value);
                EXPECT_EQ(w.mask, 0xFFFFu);
                EXPECT_EQ(w.mode, c.mode);
            } else {
                EXPECT_TRUE(mp().waits().empty());
            }
            // Whatever the routine answered, the driver saw the condition itself.
            ULONG limit = c.chip_class ? FIFO_POLLED_LIMIT - c.n : FIFO_SHADOW_LIMIT + 1;
            // Taking n off again gives the count the driver accepted before it added the
            // reservation. The arithmetic is unsigned, so a total smaller than n would wrap to a
            // huge value and fail too. The + 1 lets the shadow path stop at the limit itself; the
            // polled path must end below its bound.
            EXPECT_LT(p.pShared->ulFifoUsed - c.n, limit) << c.chip_class << " " << answer;
            fresh();
        }
    }
}

TEST_F(FifoTest, ShadowDrainWaitsForTheLimitAndLeavesTheCountAbove) {
    PDEV& p = view();
    queue(p, 31000);
    vFifoReserve(&p, FIFO_DRAIN);
    EXPECT_LE(chip().entries(), uint32_t{FIFO_SHADOW_LIMIT});
    EXPECT_GT(chip().entries(), 0u);  // the shadow path does not wait for an empty FIFO
    // The whole FIFO_DRAIN stays in the shared count, which is why even the one-word reservation
    // below cannot pass without a refresh.
    EXPECT_GE(p.pShared->ulFifoUsed, uint32_t{FIFO_DRAIN});
    sim::bus().clear_log();
    vFifoReserve(&p, 1);  // the next one refreshes again
    EXPECT_FALSE(chip_reads().empty());
}

TEST_F(FifoTest, PolledDrainReturnsOnlyWithAnEmptyFifo) {
    PDEV& p = view(CHIP_CLASS_NO_SHADOW);
    queue(p, 20000);
    vFifoReserve(&p, FIFO_DRAIN);
    EXPECT_EQ(chip().entries(), 0u);
    // The refreshed count was zero, so just the reservation itself remains.
    EXPECT_EQ(p.pShared->ulFifoUsed, uint32_t{FIFO_DRAIN});
}

TEST_F(FifoTest, ShadowIdleWaitPostsTagsAndTheTagWraps) {
    for (uint32_t answer : {0u, 1u}) {
        mp().config().wait_answer = answer;
        PDEV& p = view();
        // The tag is posted first and stepped afterwards: 0xFFFF goes out, the 16-bit field wraps
        // to 0, and the second wait posts 0 and leaves 1.
        p.pShared->usEventTag = 0xFFFF;
        p.cPendingBlts = 3;
        queue(p, 500);
        // Drops the 500 queued words from the chip's record, so the comparison sees just what the
        // wait sent.
        words();
        vWaitForIdle(&p);
        EXPECT_EQ(words(), (std::vector<uint32_t>{FIFO_CMD_WAIT_IDLE, 0x9800FFFF, 0x9800FFFF}));
        EXPECT_EQ(chip().entries(), 0u);
        EXPECT_EQ(p.pShared->ulFifoUsed, 0u);
        EXPECT_EQ(p.pShared->usEventTag, 0u);
        EXPECT_EQ(p.cPendingBlts, 0u);
        ASSERT_EQ(mp().waits().size(), 2u);  // the drain's offer, then the tag's
        EXPECT_EQ(mp().waits()[1].watch, (const void*)(p.pulShadowStatus + 1));
        EXPECT_EQ(mp().waits()[1].value, 0xFFFFu);
        EXPECT_EQ(mp().waits()[1].mode, 0u);
        vWaitForIdle(&p);
        EXPECT_EQ(words(), (std::vector<uint32_t>{FIFO_CMD_WAIT_IDLE, 0x98000000, 0x98000000}));
        EXPECT_EQ(p.pShared->usEventTag, 1u);
        fresh();
    }
}

TEST_F(FifoTest, EveryReasonToPollWaitsOnTheStatusRegisterWithoutTags) {
    enum { NoShadowChip, ShadowNotProgrammed, MiniportHoldsShadow };
    for (int reason : {NoShadowChip, ShadowNotProgrammed, MiniportHoldsShadow}) {
        // The last two cases use a chip that has a shadow, so the polling can come from the
        // cleared flag or the miniport's word alone. view() sets bShadowStatus, so the flag has to
        // be cleared after it.
        PDEV& p = view(reason == NoShadowChip ? CHIP_CLASS_NO_SHADOW : 0);
        if (reason == ShadowNotProgrammed) p.pShared->bShadowStatus = 0;
        if (reason == MiniportHoldsShadow) p.pulMpShared[0] = 1;
        queue(p, 700);
        words();
        vWaitForIdle(&p);
        EXPECT_TRUE(words().empty()) << reason;
        EXPECT_EQ(chip().entries(), 0u);
        EXPECT_EQ(p.pShared->ulFifoUsed, 0u);
        ASSERT_FALSE(mp().waits().empty());
        // The last offer is the one checked; how many came before it is left open.
        auto w = mp().waits().back();
        EXPECT_EQ(w.watch, (const void*)p.pulStatus);
        EXPECT_EQ(w.value, kIdleBits);
        EXPECT_EQ(w.mode, 0u);
        fresh();
    }
}

TEST_F(FifoTest, BusyQueryOnBothPaths) {
    PDEV& polled = view(CHIP_CLASS_NO_SHADOW);
    chip().stall(true);
    queue(polled, 3);
    EXPECT_TRUE(bEngineBusy(&polled));
    EXPECT_EQ(polled.pShared->ulFifoUsed, 3u);  // the count is left alone
    chip().stall(false);
    chip().drain();
    EXPECT_FALSE(bEngineBusy(&polled));
    fresh();

    PDEV& p = view();
    p.pShared->usEventTag = 9;
    queue(p, 100);
    words();
    EXPECT_FALSE(bEngineBusy(&p));  // it returns once the engine reached the tag, so idle
    // The query posts the tag pair without the FIFO_CMD_WAIT_IDLE that vWaitForIdle sends ahead of
    // it.
    EXPECT_EQ(words(), (std::vector<uint32_t>{0x98000009, 0x98000009}));
    EXPECT_EQ(p.pShared->usEventTag, 10u);
    EXPECT_EQ(p.pShared->ulFifoUsed, 0u);
}

TEST_F(FifoTest, AStalledChipEndsEveryWaitOnTheVirtualClock) {
    for (ULONG chip_class : {0u, 8u}) {
        PDEV& p = view(chip_class);
        queue(p, 10);
        chip().stall(true);
        sim::Ticks start = sim::clock().now();
        vWaitForIdle(&p);
        vFifoReserve(&p, FIFO_DRAIN);
        // The call stands to the left of || so that it runs for both classes: the words it posts
        // on the shadow path are part of the total below. For class 0 either answer passes.
        EXPECT_TRUE(bEngineBusy(&p) || chip_class == 0);
        sim::Ticks spent = sim::clock().now() - start;
        EXPECT_GE(spent, sim::Ticks(kChipAnswerMs) * sim::kTicksPerMs) << chip_class;
        EXPECT_LT(spent, sim::Ticks(10 * kChipAnswerMs) * sim::kTicksPerMs) << chip_class;
        // 15 is the 10 queued words, 3 from the idle wait and 2 from the busy query; the polled
        // path adds none.
        EXPECT_EQ(chip().entries(), chip_class ? 10u : 15u);
        fresh();
    }
}

TEST_F(FifoTest, TwoCallsOnOneScreenLoadTheDestinationOnceUntilTheCacheIsCleared) {
    PDEV& p = view();
    p.ulScreenOffset = 0x200000;
    p.ulScreenDesc = 0x12100400;
    p.bDstLoaded = TRUE;
    words();
    vRestore2DState(&p);
    auto w = words();
    // The descriptor goes out with 9 in its low bits, while the shared cache keeps the plain
    // ulScreenDesc, 0x12100400.
    std::vector<uint32_t> load{FIFO_CMD_WAIT_2D, 0x960200E0, 0x200000, 0x12100409};
    // Three words of idle wait, four of load and three of idle wait make ten. Stopping here on a
    // shorter list also keeps the iterators below inside the vector.
    ASSERT_GE(w.size(), 4u + 6u);
    EXPECT_EQ(std::vector<uint32_t>(w.begin() + 3, w.begin() + 7), load);  // between two idle waits
    EXPECT_EQ(chip().engine_register(0xE0), 0x200000u);
    EXPECT_EQ(chip().engine_register(0xE1), 0x12100409u);
    EXPECT_EQ(p.pShared->ulLastDstDesc, 0x12100400u);
    EXPECT_FALSE(p.bDstLoaded);
    // Offset and descriptor now match the cache, so no word is sent, yet the flag must still be
    // cleared.
    p.bDstLoaded = TRUE;
    vRestore2DState(&p);
    EXPECT_TRUE(words().empty());
    EXPECT_FALSE(p.bDstLoaded);
    p.pShared->ulLastDstDesc = p.pShared->ulLastDstOffset = 0;  // as a mode set leaves it
    vRestore2DState(&p);
    EXPECT_FALSE(words().empty());
}

TEST_F(FifoTest, TwoViewsRacingOnTheSharedCountLoseNoUpdate) {
    PDEV& a = view(CHIP_CLASS_NO_SHADOW);
    PDEV& b = view(CHIP_CLASS_NO_SHADOW);
    // With separate blocks each thread would count alone, and the sum would prove nothing about
    // racing.
    ASSERT_EQ(a.pShared, b.pShared);
    constexpr ULONG kEach = 15000;  // together below the limit: no chip reads
    auto run = [](PDEV* p) {
        for (ULONG i = 0; i < kEach; ++i) vFifoReserve(p, 1);
    };
    for (int round = 0; round < 20; ++round) {
        // Starting each round at zero keeps the 30,000 additions under the limit. A single lost
        // update would leave 29,999.
        a.pShared->ulFifoUsed = 0;
        std::thread t1(run, &a), t2(run, &b);
        t1.join();
        t2.join();
        ASSERT_EQ(a.pShared->ulFifoUsed, 2 * kEach) << round;
    }
}

}  // namespace
}  // namespace jorvak::testing
