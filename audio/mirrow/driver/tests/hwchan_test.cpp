// The channel engine against the accelerator model: allocation by type and usage, bank programming
// with the exact writes, rate steps, the legacy channel, pan and volume, routing, position on the
// virtual clock, and the S/PDIF input's rate detection.
#include <gmock/gmock.h>

#include "engine_fixture.h"

using namespace mirrow_test;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

using ChannelEngine = EngineMachine;

// Drives the channel engine's functions directly and checks what reaches the accelerator model,
// with no driver loaded. A test follows the order the engine expects: allocate a channel, set it
// up from a ChannelParams block, start it, then stop or free it. Playback fills that block with a
// common looping format, and a test changes the fields it cares about. Where the exact sequence
// matters, the bus log is cleared first and the window writes are compared in order; elsewhere the
// registers are read back from the model. The engine's state and the model carry on from step to
// step within a test, so the order of the calls is part of each case.
ChannelParams Playback(ULONG channel, ULONG rate, ULONG last = 4799) {
    ChannelParams p{};
    p.Channel = channel;
    p.BufferAddress = 0x00200000;
    p.LastSample = last;
    p.Control = 0x0F;  // loop, signed, stereo, 16-bit
    p.SampleRate = rate;
    return p;
}

TEST_F(ChannelEngine, AllocatesByTypeAndByFixedUsage) {
    EXPECT_EQ(HwAllocateChannel(ChannelTypeRecord, 0), kLegacyChannel);
    EXPECT_EQ(HwAllocateChannel(ChannelTypeRecord, 0), kRefused);
    EXPECT_EQ(HwAllocateChannel(ChannelTypePlayback, 0), 0u);
    EXPECT_EQ(HwAllocateChannel(ChannelTypePlayback, 0), 1u);
    EXPECT_EQ(HwAllocateChannel(ChannelTypePlayback, 35), kRefused);
    EXPECT_EQ(HwAllocateChannel(ChannelTypeModem, UsageModem2Receive), 19u);
    // The S/PDIF input is tied to channel 19, which the modem receive usage has just taken. A
    // fixed usage is refused when its channel is busy; it is not moved to another one.
    EXPECT_EQ(HwAllocateChannel(ChannelTypeRecord, UsageSpdifIn), kRefused);
    EXPECT_EQ(HwAllocateChannel(ChannelTypeRecord, UsageRecordLine), 29u);
    // The second record usage shares channel 29 with the record line, so it is refused here and
    // succeeds below once 29 is freed.
    EXPECT_EQ(HwAllocateChannel(ChannelTypeRecord, UsageSecondRecord), kRefused);
    // With this one the channels held are 0, 1, 19, 29 and 15, besides the legacy channel.
    EXPECT_EQ(HwAllocateChannel(ChannelTypePlayback, UsageSpdifOut), 15u);
    // The legacy channel does not count.
    EXPECT_EQ(gEngine.ActiveChannels, 5u);
    EXPECT_EQ(HwFreeChannel(29), 0u);
    EXPECT_EQ(HwAllocateChannel(ChannelTypeRecord, UsageSecondRecord), 29u);
    // A number outside the engine's channels is refused, whereas freeing an idle valid one, such
    // as 7 in the next test, returns 0.
    EXPECT_EQ(HwFreeChannel(33), kRefused);
}

TEST_F(ChannelEngine, FreeingAChannelNeverAllocatedTouchesNoRegister) {
    sim::bus().clear_log();
    EXPECT_EQ(HwFreeChannel(7), 0u);
    EXPECT_TRUE(Writes().empty());
}

TEST_F(ChannelEngine, PlaybackSetupStartAndStopWriteTheBankAndTheMasks) {
    ASSERT_EQ(HwAllocateChannel(ChannelTypePlayback, 0), 0u);
    ChannelParams p = Playback(0, 48000);
    sim::bus().clear_log();
    HwSetupChannel(&p);
    // Bank(0, 0xE0) is 0x720 + 0xE0 = 0x800, the start of channel 0's bank. The word at 0xE8 holds
    // the last sample in its upper half and the rate step in its lower half. ElementsAre fixes
    // both order and count, so the three equal writes to 0xF0 are part of what is checked.
    EXPECT_THAT(Writes(), ElementsAre(Pair(Bank(0, 0xF8), 0x30000000u), Pair(Bank(0, 0xF4), 0x30000000u),
                                      Pair(Bank(0, 0xE0), 0u), Pair(Bank(0, 0xE8), (4799u << 16) | 0x1000),
                                      Pair(Bank(0, 0xE4), 0x00200000u), Pair(Bank(0, 0xF0), 0x8000F000u),
                                      Pair(Bank(0, 0xF0), 0x8000F000u), Pair(Bank(0, 0xF0), 0x8000F000u)));
    chip->poke(0x800 + 4, 0x80200000);  // bit 31 of the address word left over
    sim::bus().clear_log();
    HwStartChannel(0);
    HwStartChannel(0);  // started already: nothing
    // The address is written again without bit 31 before the start bit goes to 0x80. Bit n of the
    // start word at 0x80 and of the stop word at 0x84 stands for channel n.
    EXPECT_THAT(Writes(), ElementsAre(Pair(Bank(0, 0xE4), 0x00200000u), Pair(0x80u, 1u)));
    EXPECT_EQ(chip->running_channels(), 1u);
    sim::bus().clear_log();
    HwStopChannel(0);
    HwStopChannel(0);
    EXPECT_THAT(Writes(), ElementsAre(Pair(0x84u, 1u)));
    EXPECT_EQ(chip->running_channels(), 0u);
}

TEST_F(ChannelEngine, RateStepsOfPlaybackAndRecord) {
    struct Case {
        ULONG type, rate, step;
    };
    // The step is a fraction of 0x1000, rounded down. Playback uses rate / 48000: 44100 gives 4096
    // * 44100 / 48000 = 3763.2, so 0x0EB3. Record uses the inverse, 48000 / rate: 32000 gives 4096
    // * 1.5 = 0x1800.
    const Case cases[] = {{ChannelTypePlayback, 48000, 0x1000}, {ChannelTypePlayback, 44100, 0x0EB3},
                          {ChannelTypePlayback, 32000, 0x0AAA}, {ChannelTypePlayback, 8000, 0x02AA},
                          {ChannelTypePlayback, 7200, 0x0266},  {ChannelTypeRecord, 48000, 0x1000},
                          {ChannelTypeRecord, 32000, 0x1800},   {ChannelTypeRecord, 8000, 0x6000}};
    for (const Case& c : cases) {
        // Record needs a usage here, because usage 0 would give the legacy channel, whose
        // registers lie outside the banks.
        ULONG ch = HwAllocateChannel(c.type, c.type == ChannelTypeRecord ? (ULONG)UsagePcmRecord : 0u);
        ChannelParams p = Playback(ch, c.rate);
        HwSetupChannel(&p);
        EXPECT_EQ(chip->peek(Bank(ch, 0xE8)) & 0xFFFF, c.step) << c.rate;
        // The record cases ask for the same fixed usage, so the next one would be refused without
        // this.
        HwFreeChannel(ch);
    }
}

TEST_F(ChannelEngine, LegacyChannelCountsBytesOfItsFormat) {
    ASSERT_EQ(HwAllocateChannel(ChannelTypeRecord, 0), kLegacyChannel);
    ChannelParams p = Playback(kLegacyChannel, 48000, 4095);
    p.Control = 0x0D;  // loop, stereo, 16-bit
    HwSetupChannel(&p);
    // 4096 frames of 4 bytes make 16384 bytes, and the register at 0x04 is loaded with one less,
    // 0x3FFF.
    EXPECT_EQ(LegacyByteCount, 16384u);
    EXPECT_EQ(chip->peek(0x04) & 0xFFFF, 0x3FFFu);
    EXPECT_EQ(chip->peek(0xC0), 0x0FFF0FFFu);
    EXPECT_EQ(chip->peek(0xC4, 1), 0xF8u);
    HwStartChannel(kLegacyChannel);
    EXPECT_EQ(chip->peek(0xC4, 1), 0xF9u);
    chip->poke(0x04, 0x2000, 2);  // 8 KB to go: 2048 frames done
    EXPECT_EQ(HwGetChannelPosition(kLegacyChannel), 2048u);
}

TEST_F(ChannelEngine, PanAndVolumeFields) {
    ASSERT_EQ(HwAllocateChannel(ChannelTypePlayback, 0), 0u);
    struct Case {
        LONG pan;
        ULONG field;
    };
    // Bit 6 marks the negative side and the low six bits hold the distance in steps of 25: -100
    // gives 0x40 + 4 = 0x44. Beyond 1575, which is 63 steps, the value is held at the end of the
    // range.
    for (Case c : {Case{-1575, 0x7F}, Case{-5000, 0x7F}, Case{1575, 0x3F}, Case{4000, 0x3F}, Case{0, 0},
                   Case{-100, 0x44}}) {
        HwSetChannelPan(0, c.pan);
        EXPECT_EQ((chip->peek(Bank(0, 0xF0)) >> 24) & 0x7F, c.field) << c.pan;
    }
    // Volume scales by 4096 / 6400, so 100 gives 64. Full volume would come to 4096, one more than
    // the 12-bit field holds, and is kept at 4095.
    HwSetChannelVolume(0, 6400);
    EXPECT_EQ(chip->peek(Bank(0, 0xF0)) & 0xFFF, 4095u);
    HwSetChannelVolume(0, 100);
    EXPECT_EQ(chip->peek(Bank(0, 0xF0)) & 0xFFF, 64u);
    // A record channel has neither.
    ULONG rec = HwAllocateChannel(ChannelTypeRecord, UsagePcmRecord);
    uint32_t before = chip->peek(Bank(rec, 0xF0));
    HwSetChannelPan(rec, 1575);
    HwSetChannelVolume(rec, 6400);
    EXPECT_EQ(chip->peek(Bank(rec, 0xF0)), before);
}

TEST_F(ChannelEngine, RecordLineRoutingIsAppliedAndReleased) {
    ASSERT_EQ(HwAllocateChannel(ChannelTypeRecord, UsageRecordLine), 29u);
    // A setting left from before: set-up replaces 0x2000 by 0x1000 and adds the channel's bit 29.
    // Freeing takes away bit 29 and leaves 0x1000.
    chip->poke(0xD4, 0x2000);
    ChannelParams p = Playback(29, 48000);
    HwSetupChannel(&p);
    EXPECT_EQ(chip->peek(0x48) & 0x80, 0x80u);
    EXPECT_EQ(chip->peek(0xD4), (1u << 29) | 0x1000);
    HwFreeChannel(29);
    EXPECT_EQ(chip->peek(0x48) & 0x80, 0u);
    EXPECT_EQ(chip->peek(0xD4), 0x1000u);
}

TEST_F(ChannelEngine, CurrentSampleAdvancesOnTheVirtualClockAndWraps) {
    ASSERT_EQ(HwAllocateChannel(ChannelTypePlayback, 0), 0u);
    ChannelParams p = Playback(0, 48000, 4799);
    // The channel plays from a ring the bus reaches.
    PHYSICAL_ADDRESS highest;
    // Keeps the ring below 4 GB, so that LowPart is the whole physical address.
    highest.QuadPart = 0xFFFFFFFF;
    PVOID ring = MmAllocateContiguousMemory(4800 * 4, highest);
    p.BufferAddress = MmGetPhysicalAddress(ring).LowPart;
    HwSetupChannel(&p);
    HwStartChannel(0);
    sim::clock().advance(10 * sim::kTicksPerMs);
    EXPECT_EQ(HwGetChannelPosition(0), 480u);
    sim::clock().advance(95 * sim::kTicksPerMs);  // 5040 frames into a 4800-frame ring
    EXPECT_EQ(HwGetChannelPosition(0), 240u);
    // One millisecond at 48 kHz is 48 frames, so the position goes from 100 to 148, and it stays
    // there once the channel is stopped.
    HwSetChannelPosition(0, 100);
    sim::clock().advance(1 * sim::kTicksPerMs);
    EXPECT_EQ(HwGetChannelPosition(0), 148u);
    HwStopChannel(0);
    sim::clock().advance(10 * sim::kTicksPerMs);
    EXPECT_EQ(HwGetChannelPosition(0), 148u);
    MmFreeContiguousMemory(ring);
}

TEST_F(ChannelEngine, SpdifInputTakesTheAgreedRateCode) {
    struct Case {
        int8_t code;
        ULONG rate;
        uint32_t rate_setting;
    };
    for (Case c : {Case{12, 44100, 0x905}, Case{18, 32000, 0xE08}}) {
        Again({});
        chip->set_spdif_in_code(c.code);
        ASSERT_EQ(HwAllocateChannel(ChannelTypeRecord, UsageSpdifIn), 19u);
        ChannelParams p = Playback(19, 48000);
        HwSetupChannel(&p);
        // Set-up writes the detected rate back into the caller's block, replacing the 48000 that
        // was asked for.
        EXPECT_EQ(p.SampleRate, c.rate);
        EXPECT_EQ(chip->peek(0x76, 2), c.rate_setting);
        HwFreeChannel(19);
        EXPECT_EQ(chip->peek(0x74) & 0x02, 0u);
    }
}

TEST_F(ChannelEngine, TimerAcknowledgeAndStop) {
    // Seen from offset 0xB2 this is the value 2, which the zero written there by the stop clears.
    chip->poke(0xB0, 0x00020000);
    sim::bus().clear_log();
    HwAckTimer();
    HwStopTimer();
    EXPECT_THAT(Writes(), ElementsAre(Pair(0x10u, 4u), Pair(0x11u, 0x81u), Pair(0xB2u, 0u), Pair(0x10u, 4u),
                                      Pair(0x11u, 0x80u)));
}

}  // namespace
