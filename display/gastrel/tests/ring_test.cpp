// The PM4 ring: reservation and submission, the wrap, the wait for space, synchronisation, the switch
// between ring and register mode, the microcode and the engine reset.
#include "fixture.h"
#include "gastrel/ring/qs.h"

#include <algorithm>
#include <iterator>

namespace gastrel::testing {
namespace {

// Drives the driver's PM4 ring on a simulated chip and compares the driver's write index and flags
// with the chip's registers, decoded packets and read pointer. RingTest starts the device first
// and then forgets the packets of start-up, so its tests see only what they cause; RingSetupTest
// leaves starting to each test, because those vary the ring or the mode. Work goes in by reserving
// dwords, filling them and submitting the address just past the last one. The indices count dwords
// from the ring's start.
class RingTest : public DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        ASSERT_TRUE(start());
        chip_.clear_packets(0);
    }
    uint32_t reg(uint32_t offset, unsigned c = 0) { return chip_.registers(c).peek(offset); }
    // A no-op packet of n dwords, submitted.
    void nop(LONG n) {
        // Only the header is written. The other n - 1 dwords keep what the ring held, which is
        // harmless because the header's count makes the processor skip them.
        ULONG* p = pulPM4Reserve(hw(), n);
        *p = PM4_NOP(n);
        vPM4Submit(hw(), p + n);
    }
};

TEST_F(RingTest, SubmitMovesTheWritePointerAndTheChipRunsThePackets) {
    HWCONTEXT* pHw = hw();
    ULONG ulStart = pHw->ulWriteIndex;
    // A type 0 header holds the register's byte offset divided by four: 0x5C7 * 4 = 0x171C. Its
    // count field of 0 means that one value follows.
    ULONG* p = pulPM4Reserve(pHw, 3);
    *p++ = 0x000005C7;  // register 0x171C
    *p++ = 0x1234;
    *p++ = PM4_TYPE2;
    vPM4Submit(pHw, p);
    EXPECT_EQ(pHw->ulWriteIndex, ulStart + 3);
    EXPECT_EQ(reg(sim::gastrel::reg::kWritePtr), ulStart + 3);
    // Submitting also records the display driver as the ring's owner and drops the synchronised
    // flag, so that the next synchronisation really waits.
    EXPECT_EQ(pHw->ulOwner, static_cast<ULONG>(PM4_OWNER_DISP));
    EXPECT_FALSE(pHw->flHw & HW_SYNCHRONISED);
    EXPECT_EQ(reg(0x171C), 0x1234u);
    EXPECT_EQ(chip_.read_ptr(0), ulStart + 3);
    // The message indexes the fault list only when the expectation fails, so an empty list is
    // never indexed.
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(RingTest, WrapRestartsAtSixtyFourBehindAStampAndAFiller) {
    HWCONTEXT* pHw = hw();
    const ULONG ulSize = pHw->ulRingSize;
    while (pHw->ulWriteIndex + 2000 + 70 < ulSize) nop(2000);
    // The loop stops at the first index where 2000 dwords and the 70 of tail room no longer fit
    // below the ring's size, so the next packet has to wrap.
    ULONG ulBefore = pHw->ulWriteIndex;
    ULONGLONG liBefore = pdev()->liLastTimeStamp;
    chip_.clear_packets(0);
    nop(2000);
    EXPECT_EQ(pHw->ulWriteIndex, 64u + 2000);
    const auto& k = chip_.packets(0);
    ASSERT_GE(k.size(), 3u);
    // The stamp is a type 1 packet at the old write index, and its first body dword carries the
    // low 32 bits of the new stamp.
    EXPECT_EQ(k[0].type, 1u);
    EXPECT_EQ(k[0].header, PM4_TIMESTAMP);
    EXPECT_EQ(k[0].at, ulBefore);
    EXPECT_EQ(k[0].body[0], static_cast<uint32_t>(liBefore + 1));
    EXPECT_EQ(chip_.stamp(0), liBefore + 1);
    // A type 3 packet spans its count plus 2 dwords. The stamp takes 3, so the filler starts at
    // ulBefore + 3 and ends before ulBefore + 3 + (ulSize - ulBefore + 58) + 2 = ulSize + 63,
    // which is dword 63 of the next lap.
    EXPECT_EQ(k[1].header, 0xC0001000u | (ulSize - ulBefore + 58) << 16);  // to the tail and on to dword 62
    EXPECT_EQ(k[2].at, 63u);                                                 // dword 63 keeps its filler
    EXPECT_EQ(k[2].type, 2u);
    EXPECT_EQ(k[3].at, 64u);
    EXPECT_EQ(pdev()->liLastTimeStamp, liBefore + 2);  // one more stamp taken and written nowhere
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
}

TEST_F(RingTest, ReservationWithinSeventyOfTheEndWraps) {
    HWCONTEXT* pHw = hw();
    while (pHw->ulWriteIndex + 2000 + 70 < pHw->ulRingSize) nop(2000);
    // This gives index + n + 70 == ulRingSize exactly. The packet would fit in the ring itself,
    // yet equality already wraps; one dword less would not. The loop above leaves n between 1 and
    // 2000.
    LONG n = static_cast<LONG>(pHw->ulRingSize - pHw->ulWriteIndex) - 70;  // fits but for the tail room
    nop(n);
    EXPECT_EQ(pHw->ulWriteIndex, 64u + static_cast<ULONG>(n));
}

TEST_F(RingTest, WaitForSpaceOutlastsAHeldProcessor) {
    HWCONTEXT* pHw = hw();
    // With the processor held the read pointer stands still at first, so the reservations below
    // must wait for room instead of overwriting packets that have not run.
    chip_.hold(0, 500);
    for (int i = 0; i < 12; ++i) nop(2000);  // more than the ring holds at once
    EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    EXPECT_FALSE(printed("vPM4WaitForRingSpace - no room came free"));
    vPM4Synchronize(pHw);
    // Synchronising itself leaves four dwords behind the submitted write pointer, hence the
    // difference of 4 on an otherwise drained ring.
    EXPECT_EQ(chip_.read_ptr(0) + 4, pHw->ulWriteIndex);  // all but the queued register writes ran
}

TEST_F(RingTest, SynchronizeWaitsOnceAndQueuesItsRegisterWrites) {
    HWCONTEXT* pHw = hw();
    nop(8);
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_TRUE(pHw->flHw & HW_SYNCHRONISED);
    ULONG ulQueued = pHw->ulWriteIndex;
    // The driver's index runs ahead of the chip's write pointer here: two header and value pairs
    // are in the ring but not yet announced.
    EXPECT_EQ(reg(sim::gastrel::reg::kWritePtr), ulQueued - 4);  // the four dwords wait for the next submit
    // With HW_SYNCHRONISED still set, a second call adds nothing. The flag would be lost if the
    // queued writes went out as a submission.
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_EQ(pHw->ulWriteIndex, ulQueued);
    // Any later submission moves the write pointer past the queued dwords too, so both register
    // values arrive together with this no-op.
    nop(2);
    EXPECT_EQ(reg(0x1748), 0x100u);
    EXPECT_EQ(reg(0x171C), 0u);
}

TEST_F(RingTest, MicrocodeLoadsOnEverySwitchToRingMode) {
    EXPECT_EQ(chip_.microcode_loads(0), 1u);
    EXPECT_EQ(chip_.microcode_loads(1), 1u);
    // Each of the 256 instructions is a pair of dwords, compared with the driver's own table.
    for (unsigned i = 0; i < 256; ++i) {
        EXPECT_EQ(chip_.microcode(0)[i][0], gaulPM4MicroCode[i][0]) << i;
        EXPECT_EQ(chip_.microcode(0)[i][1], gaulPM4MicroCode[i][1]) << i;
    }
    ASSERT_TRUE(device_->assert_mode(false));
    // Outside ring mode the processor must not fetch from the ring, so bus mastering is off until
    // the mode is entered again, and that entry loads the microcode a second time.
    EXPECT_FALSE(chip_.bus_master(0));
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_EQ(chip_.microcode_loads(0), 2u);
    EXPECT_TRUE(chip_.bus_master(0));
}

TEST_F(RingTest, LeavingRingModeSubmitsTheLongNoOpFirst) {
    ASSERT_LT(hw()->ulWriteIndex, 1024u);
    ASSERT_TRUE(device_->assert_mode(false));
    bool seen = false;
    // 0xC3FE1000 is a type 3 no-op whose count is 0x3FE = 1022, so it spans 1024 dwords with its
    // header.
    for (const auto& k : chip_.packets(0)) seen |= k.header == 0xC3FE1000;
    EXPECT_TRUE(seen);
    EXPECT_FALSE(hw()->flHw & HW_PM4);
}

// The queue server switches bus-master mode by entering ring mode again while the processor fetches:
// it must come back at the ring's start, without running what the ring held past the write pointer.
TEST_F(RingTest, SwitchOfBusMasterModeRunsNothingStale) {
    // The order of the cases matters: the second one leaves the indirect mode that the first has
    // entered.
    const struct {
        const char* name;
        bool bIndirect;
    } kCases[] = {{"into indirect mode", true}, {"back to direct mode", false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        HWCONTEXT* pHw = hw();
        nop(2000);
        nop(2000);
        // An earlier lap's packets, past what the switch's own synchronisation puts in the ring.
        ULONG* pulStale = pHw->pulRing + pHw->ulWriteIndex + 256;
        // 0x5BA * 4 = 0x16E8 would receive 0xBADBAD. The header 0x000101CE has a count of 1, so it
        // would load two registers from 0x1CE * 4 = 0x738 with the values 0 and 4.
        const ULONG aulStale[] = {0x000005BA, 0xBADBAD, 0x000101CE, 0, 4, PM4_TYPE2};  // 0x16E8, the list
        std::copy(std::begin(aulStale), std::end(aulStale), pulStale);
        if (c.bIndirect)
            pdev()->flQS |= QS_RUNNING;
        else
            pdev()->flQS &= ~QS_RUNNING;
        // Ring mode is already on, so this enters it a second time; the QS_RUNNING flag set above
        // selects which bus-master mode comes out.
        vAssertPM4(pHw, TRUE);
        EXPECT_TRUE(pHw->flHw & HW_PM4);
        EXPECT_EQ(chip_.indirect(0), c.bIndirect);
        // Equal pointers mean that the processor has caught up and nothing is left to fetch.
        // Register 0x16E8 still holding its drawing default shows that the stale write never ran.
        EXPECT_EQ(chip_.read_ptr(0), pHw->ulWriteIndex);
        EXPECT_EQ(reg(0x16E8), 0x1FFF1FFFu);
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults()[0];
    }
    pdev()->flQS &= ~QS_RUNNING;
}

TEST_F(RingTest, EngineResetProgramsTheDrawingDefaults) {
    CH* pch = pdev()->pdsurfScreen->pch;
    EXPECT_GE(chip_.engine_resets(), 2u);
    // The chip takes offsets from the start of video memory, while the block records a full
    // address, so the base is subtracted.
    EXPECT_EQ(reg(0x16E0), pch->ulAddress - ulAddress(hw()->pjVideoMemory));
    // The pitch counts units of 8 pixels, and bit 16 marks a tiled surface.
    EXPECT_EQ(reg(0x16E4), pch->lPitchPels / 8 | ((pch->flCH & CH_TILED) ? 0x10000u : 0u));
    EXPECT_EQ(reg(0x16E8), 0x1FFF1FFFu);
    EXPECT_EQ(reg(0x218), 768u << 16);
    EXPECT_TRUE(reg(0x16C0) & 0x100);
    // This bit stays clear at the default depth; the 24-bit test below expects it set.
    EXPECT_FALSE(reg(0x16A0) & 0x2);
    EXPECT_EQ(reg(0x148) & 0x300000, 0x300000u);
    // The stamp register must resume from the last stamp consumed, or waits that compare stamps
    // would read a stale value after the reset.
    EXPECT_EQ(reg(sim::gastrel::reg::kStampLow), static_cast<uint32_t>(hw()->liLastReadConsumed));
    EXPECT_FALSE(pdev()->flStatus & STAT_FLIP_AT_ONCE);
}

class RingSetupTest : public DeviceFixture {};

TEST_F(RingSetupTest, AlignmentOfTheRing) {
    struct Case {
        uint32_t alignment;
        bool enables;
        // An accepted alignment gives the mask alignment - 1, so 16 gives 15. 48 is no power of
        // two, and 128 is refused although it is one.
        ULONG mask;
    } cases[] = {{0, true, 0}, {16, true, 15}, {64, true, 63}, {48, false, 0}, {128, false, 0}};
    for (const Case& k : cases) {
        sim::gastrel::MiniportConfig c;
        c.ring_alignment = k.alignment;
        fresh(c);
        ASSERT_EQ(start(), k.enables) << k.alignment;
        if (!k.enables) continue;
        EXPECT_EQ(hw()->ulAlignMask, k.mask);
        chip_.clear_packets(0);
        ULONG* p = pulPM4Reserve(hw(), 3);
        *p = PM4_NOP(3);
        vPM4Submit(hw(), p + 3);
        // Three dwords are 12 bytes, so under the larger masks the submission has to pad until the
        // next write address is a multiple of the alignment.
        EXPECT_EQ(ulAddress(hw()->pulWrite) & k.mask, 0u) << k.alignment;
        EXPECT_TRUE(chip_.faults().empty());
        device_.reset();
    }
}

// A ring that cannot take the no-operation packet that ends ring mode fails the enable; the smallest
// that can switches away and back without a write past its end.
TEST_F(RingSetupTest, RingTooSmallForItsReservationsFailsTheEnable) {
    struct Case {
        uint32_t dwords, alignment;
        bool enables;
    } cases[] = {{64, 0, false}, {1024, 0, false}, {1158, 0, false}, {1159, 0, true},
                 {1168, 16, false}, {1169, 16, true}, {2048, 0, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.dwords << " dwords aligned to " << k.alignment);
        sim::gastrel::MiniportConfig c;
        c.ring_bytes = 4 * k.dwords;
        c.ring_alignment = k.alignment;
        fresh(c);
        plat::nt::clear_debug_output();
        ASSERT_EQ(start(), k.enables);
        if (k.enables) {
            EXPECT_TRUE(device_->assert_mode(false));
            EXPECT_TRUE(device_->assert_mode(true));
            device_->disable_surface();
        } else {
            EXPECT_TRUE(printed("Ring buffer is too small, deadly failure!"));
        }
        expect_clean();
        EXPECT_TRUE(chip_.faults().empty()) << chip_.faults().front();
    }
}

TEST_F(RingSetupTest, TwentyFourBitsSendsItsModePacketOnEverySwitch) {
    ASSERT_TRUE(start(1024, 768, 24));
    // Counts the mode packet by header and by its single body dword of 1. No packets were cleared
    // after the start, so the one sent while enabling is included.
    auto count = [this] {
        unsigned n = 0;
        for (const auto& k : chip_.packets(0)) n += k.header == 0xC0001F00 && k.body == std::vector<uint32_t>{1};
        return n;
    };
    EXPECT_EQ(count(), 1u);
    EXPECT_TRUE(pdev()->flDisable2 & DIS2_ENGINE_RESET);
    EXPECT_TRUE(chip_.registers(0).peek(0x16A0) & 0x2);
    ASSERT_TRUE(device_->assert_mode(false));
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_EQ(count(), 2u);
}

}  // namespace
}  // namespace gastrel::testing
