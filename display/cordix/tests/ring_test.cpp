#include "fixture.h"

#include <algorithm>

#include "sim/clock.h"

namespace cordix::testing {
namespace {

class Ring : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        mp_.config().disable_flags[2] = 0x8;  // the display stays linear: the ring holds only what a test writes
        ASSERT_TRUE(start()) << debug();
        chip_.clear_packets(0);
        plat::nt::clear_debug_output();
        lDebugLevel = 0;  // failures and assertions only
    }
    // Commits n filler words.
    void fill(LONG n) {
        ULONG* p = PM4_RESERVE(hw(), n);
        for (LONG i = 0; i < n; ++i) *p++ = PM4_TYPE2;
        PM4_COMMIT(hw(), p, PM4_OWNER_DISP);
    }
    size_t count_type2() const {
        const auto& p = chip_.packets(0);
        return std::count_if(p.begin(), p.end(), [](const sim::cordix::Packet& k) { return k.type == 2; });
    }
    size_t write_index_writes() {
        uint64_t reg = chip_.registers(0).base() + REG_WRITE_INDEX;
        size_t n = 0;
        for (const sim::Access& a : sim::bus().log())
            n += a.write && a.address == reg;
        return n;
    }
};

TEST_F(Ring, CommitHandsTheQueuedIdleWordsAndThePacketsToTheChip) {
    HWCONTEXT* h = hw();
    EXPECT_EQ(h->dWriteIndex, 6u);  // the idle words, queued at start-up, not yet kicked
    EXPECT_TRUE(h->dPM4Flags & PM4_IDLE_QUEUED);
    EXPECT_EQ(chip_.write_index(0), 0u);
    ULONG* p = PM4_RESERVE(h, 5);
    EXPECT_EQ(p, h->pdwRingBase + 6);
    *p++ = 0x000005C5;  // type 0: one register
    *p++ = 0x1234;
    *p++ = PM4_NOP(3);
    *p++ = 0;
    *p++ = 0;
    PM4_COMMIT(h, p, PM4_OWNER_DISP);

    EXPECT_EQ(h->dWriteIndex, 11u);
    EXPECT_EQ(chip_.write_index(0), 11u);
    EXPECT_EQ(chip_.read_index(0), 11u);
    EXPECT_EQ(h->iFree, static_cast<LONG>(h->dRingSize) - 11);
    EXPECT_EQ(h->dRingOwner, 0x50534944u);
    EXPECT_FALSE(h->dPM4Flags & PM4_IDLE_QUEUED);
    const auto& k = chip_.packets(0);
    ASSERT_EQ(k.size(), 5u);
    EXPECT_EQ(k[0].first_register, 0x5C5u * 4);
    EXPECT_EQ(k[0].body, std::vector<uint32_t>{0xF});
    EXPECT_EQ(k[1].first_register, 0x57Du * 4);
    EXPECT_EQ(k[2].body, std::vector<uint32_t>{0x40000});
    EXPECT_EQ(k[4].opcode, 0x10u);
    EXPECT_EQ(chip_.registers(0).peek(0x5C5 * 4), 0x1234u);
    EXPECT_EQ(debug(), "");
}

TEST_F(Ring, WrapFillsTheTailWithARetirePacketAndANoOpAndSkipsTheStart) {
    for (ULONG skip : {2u, 0u}) {
        SCOPED_TRACE(skip);
        HWCONTEXT* h = hw();
        h->dRingSkip = skip;  // 2 on the accelerated families, 0 on others
        while (h->dWriteIndex + 0x7FF + PM4_MARGIN < h->dRingSize) fill(0x7FF);
        ULONG w = h->dWriteIndex;
        ULONGLONG t0 = pdev()->liTimeStamp;
        // The margin reaches the end: the ring wraps although most of it is free.
        ULONG* p = PM4_RESERVE(h, static_cast<LONG>(h->dRingSize - w - PM4_MARGIN));
        ULONG* ring = h->pdwRingBase;
        EXPECT_EQ(ring[w], 0xC0002600u);
        EXPECT_EQ(ring[w + 2], 0x00010578u);
        EXPECT_EQ(ring[w + 3], static_cast<ULONG>(t0 + 1));
        ULONG c = h->dRingSize - w - 7;
        EXPECT_EQ(ring[w + 5], 0xC0001000u | c << 16);
        EXPECT_EQ(w + 5 + c + 2, h->dRingSize);  // the no-op ends exactly at the last dword
        if (skip) {
            EXPECT_EQ(ring[0], 0xC0001000u);
        }
        EXPECT_EQ(p, ring + skip);
        EXPECT_EQ(h->liRetireStampSent, t0 + 1);
        EXPECT_EQ(pdev()->liTimeStamp, t0 + 2);
        for (int i = 0; i < 0x10; ++i) *p++ = PM4_TYPE2;
        PM4_COMMIT(h, p, PM4_OWNER_DISP);
        EXPECT_EQ(h->dWriteIndex, skip + 0x10);
        EXPECT_EQ(chip_.read_index(0), skip + 0x10);
        EXPECT_EQ(chip_.retired_stamp(0), t0 + 1);
        EXPECT_TRUE(chip_.faults().empty());
    }
}

TEST_F(Ring, ReservationsWaitForAHeldProcessorAndNeverOverwriteUnreadWords) {
    HWCONTEXT* h = hw();
    chip_.hold(0, 500);
    uint32_t polls = chip_.polls(0);
    for (int i = 0; i < 12; ++i) fill(0x7FF);  // about three times round the ring
    PM4_IDLE(h);
    EXPECT_GE(chip_.polls(0) - polls, 500u);
    EXPECT_FALSE(chip_.held(0));
    EXPECT_EQ(count_type2(), 12u * 0x7FF);  // every filler executed once, in a stream the chip could decode
    EXPECT_EQ(chip_.read_index(0), h->dWriteIndex - 6);  // all but the idle words just queued
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    EXPECT_EQ(debug(), "");
}

TEST_F(Ring, IdleQueuesItsWordsOnceUntilTheNextCommit) {
    HWCONTEXT* h = hw();
    ULONG w = h->dWriteIndex;
    PM4_IDLE(h);
    EXPECT_EQ(h->dWriteIndex, w);
    fill(4);
    PM4_IDLE(h);
    EXPECT_EQ(h->dWriteIndex, w + 4 + 6);
    EXPECT_EQ(h->pdwRingBase[w + 4], 0x000005C5u);
    PM4_IDLE(h);
    EXPECT_EQ(h->dWriteIndex, w + 4 + 6);
    EXPECT_EQ(h->iFree, static_cast<LONG>(h->dRingSize) - 6);
}

TEST_F(Ring, DiscardedCommitsNeverMoveTheWriteIndex) {
    pdev()->flDebug |= 0x1;
    size_t writes = write_index_writes();
    ULONG w = hw()->dWriteIndex;
    fill(8);
    fill(8);
    EXPECT_EQ(write_index_writes(), writes);
    EXPECT_EQ(hw()->dWriteIndex, w);
    EXPECT_EQ(count_type2(), 0u);
}

TEST_F(Ring, SynchronousCommitsReturnOnlyOnceTheEngineIsIdle) {
    pdev()->flCaps |= CAPS_SYNCHRONOUS;
    chip_.hold(0, 25);
    fill(8);
    EXPECT_EQ(chip_.read_index(0), hw()->dWriteIndex);
    EXPECT_EQ(hw()->iFree, static_cast<LONG>(hw()->dRingSize));
    EXPECT_EQ(count_type2(), 8u);
}

TEST_F(Ring, ReservationsUpToTheLimitAreAllowed) {
    HWCONTEXT* h = hw();
    EXPECT_EQ(h->iMaxAlloc, 0x7FF);
    fill(h->iMaxAlloc);
    EXPECT_EQ(debug(), "");
    PM4_RESERVE(h, h->iMaxAlloc + 1);  // reported, and never committed
    EXPECT_TRUE(printed("RING size to allocate exceeds max size"));
}

TEST_F(Ring, ReservationWithoutARunningProcessorIsReported) {
    device_->assert_mode(false);
    plat::nt::clear_debug_output();
    PM4_RESERVE(hw(), 4);
    EXPECT_TRUE(printed("PM4 not enabled!"));
}

// A processor that never answers: each wait gives up after a second of virtual time with its
// failed check and the driver goes on, whether the read index is written back or read.
TEST_F(Ring, WaitsOnAChipThatNeverGoesIdleEndWithAFailedCheck) {
    HWCONTEXT* h = hw();
    const ULONG flFlags = h->dPM4Flags;
    for (bool writeback : {true, false}) {
        SCOPED_TRACE(writeback ? "read index written back" : "read index from the register");
        h->dPM4Flags = writeback ? flFlags | PM4_RPTR_WRITEBACK : flFlags & ~PM4_RPTR_WRITEBACK;
        plat::nt::clear_debug_output();
        chip_.hang(0);
        fill(8);
        sim::Ticks start = sim::clock().now();
        PM4_IDLE(h);
        sim::Ticks waited = sim::clock().now() - start;
        EXPECT_TRUE(printed("vWaitForRingDrained - the ring did not drain")) << debug();
        EXPECT_TRUE(printed("vWaitForEngineIdle - the engine did not go idle")) << debug();
        EXPECT_GE(waited, 2 * sim::kTicksPerSecond);
        EXPECT_LT(waited, 3 * sim::kTicksPerSecond);
        EXPECT_TRUE(h->dPM4Flags & PM4_IDLE_QUEUED);

        // Once it answers again, the words queued meanwhile run and the waits end at once.
        h->dPM4Flags = (h->dPM4Flags & ~PM4_RPTR_WRITEBACK) | (flFlags & PM4_RPTR_WRITEBACK);
        chip_.release(0);
        fill(8);
        plat::nt::clear_debug_output();
        PM4_IDLE(h);
        EXPECT_EQ(debug(), "");
        EXPECT_EQ(chip_.read_index(0), h->dWriteIndex - 6);
    }
}

TEST_F(Ring, AWrapOnAChipThatNeverAnswersEndsWithAFailedCheck) {
    HWCONTEXT* h = hw();
    chip_.hang(0);
    while (h->dWriteIndex + 0x7FF + PM4_MARGIN < h->dRingSize) fill(0x7FF);
    fill(0x7FF);
    EXPECT_TRUE(printed("vPM4WaitForRingSpace - the chip did not wrap")) << debug();
    EXPECT_EQ(h->dWriteIndex, h->dRingSkip + 0x7FF);
}

using RingStart = DeviceFixture;

// Without microcode for the family the processor would never fetch: the ring is not started and
// the surface is refused.
TEST_F(RingStart, AFamilyWithoutMicrocodeIsNotStarted) {
    mp_.config().family = 0;
    EXPECT_FALSE(start());
    EXPECT_TRUE(printed("Not a valid asic for PM4 support support?"));
    EXPECT_TRUE(printed("DrvEnableSurface - failed to enable PM4"));
    EXPECT_EQ(chip_.microcode_loads(0), 0u);
    EXPECT_FALSE(chip_.fetching(0));
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
}

}  // namespace
}  // namespace cordix::testing
