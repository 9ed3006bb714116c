// The adapter common object through IAdapterCommon on a started device: codec access through the
// ports and its time-out, the hip command, channel-select protocol, channel bookkeeping, the codec
// probe and mixer defaults, and the service timer's exact writes.
#include <gmock/gmock.h>

#include "fixture.h"

using namespace mirrow_test;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// Starts the device for each test and holds one reference to the adapter's common interface, which
// must be given back before the machine beneath it is torn down.
class AdapterCommon : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_EQ(Adapter()->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&common)), STATUS_SUCCESS);
    }
    void TearDown() override {
        // A failed assertion in SetUp leaves this pointer null, and TearDown still runs.
        if (common) common->Release();
        Machine::TearDown();
    }
    PADAPTERCOMMON common = nullptr;
};

TEST_F(AdapterCommon, AnswersItsInterfacesAndRefusesOthers) {
    PVOID object = nullptr;
    EXPECT_EQ(common->QueryInterface(IID_IAdapterPowerManagement, &object), STATUS_SUCCESS);
    // A successful query hands out a reference, so it is released at once to keep the count
    // balanced.
    static_cast<PUNKNOWN>(object)->Release();
    EXPECT_EQ(common->QueryInterface(IID_IPortWavePci, &object), STATUS_INVALID_PARAMETER);
    // The pointer still held the address from the first query, so null here proves that a refusal
    // clears it.
    EXPECT_EQ(object, nullptr);
    // The device number 0x7902 is in the high word and the vendor number in the low word.
    EXPECT_EQ(common->GetPciId(), 0x79027D16u);
    EXPECT_EQ(common->GetDeviceObject(), fdo);
    EXPECT_NE(*common->WavePortSlot(), nullptr);  // the start put the wave port there
    EXPECT_NE(common->GetInterruptSync(), nullptr);
}

TEST_F(AdapterCommon, CodecRegistersThroughThePortsAndTheirTimeOut) {
    common->WriteCodecReg(0x18, 0x0808);
    EXPECT_EQ(CodecRegister(0x18), 0x0808u);
    EXPECT_EQ(common->ReadCodecReg(0x18), 0x0808u);
    EXPECT_FALSE(Adapter()->TimedOut());
    EXPECT_EQ(common->HipExecute(), 1u);

    chip->set_codec_never_ready(true);
    uint64_t before = plat::nt::now_100ns();
    EXPECT_EQ(common->ReadCodecReg(0x18), 0xFFFFu);
    // Times are in units of 100 ns, so the failed read must have waited at least 0.1 s before
    // giving up with all ones.
    EXPECT_GE(plat::nt::now_100ns() - before, 1'000'000u);
    EXPECT_TRUE(Adapter()->TimedOut());
    // Sticky: a command that needs no answer still reports failure.
    EXPECT_EQ(common->HipExecute(), 0u);
    unsigned writes = chip->codec_writes();
    common->WriteCodecReg(0x18, 0x0000);
    // After the time-out a codec write is dropped before it reaches the chip, so the count does
    // not move.
    EXPECT_EQ(chip->codec_writes(), writes);
}

TEST_F(AdapterCommon, HipCommandReturnsTheWordsOnlyWhenItFinishes) {
    USHORT w1 = 0x1234, w2 = 2, w3 = 3;
    EXPECT_EQ(common->HipCommand(0x0007, 1, &w1, &w2, &w3), 1u);
    EXPECT_EQ(w1, 0x1234 ^ 0xFFFF);  // the model's reply
    chip->set_hip_stuck(true);
    // The first call replaced this word with its reply, so it is set again to show that the stuck
    // command leaves it alone.
    w1 = 0x1234;
    EXPECT_EQ(common->HipCommand(0x0007, 1, &w1, &w2, &w3), 0u);
    EXPECT_EQ(w1, 0x1234);
}

TEST_F(AdapterCommon, ChannelRegistersGoThroughTheSelectRegister) {
    // Sets two bits outside the channel number, so that losing them during a select would show at
    // the end of the test.
    chip->poke(0xA0, 0xC0, 1);
    common->WriteChannelReg32(5, 0xE4, 0x00123400);
    // Channel 5 has its 32-byte block at 0x800 + 160, so this register is at 0x8A4. The 16-bit
    // read at 0xE6 below returns the upper half of the same value.
    EXPECT_EQ(chip->peek(0x800 + 32 * 5 + 4), 0x00123400u);
    EXPECT_EQ(common->ReadChannelReg32(5, 0xE4), 0x00123400u);
    EXPECT_EQ(common->ReadChannelReg16(5, 0xE6), 0x0012u);
    // The other controls in the select register are kept, and the selection restored.
    EXPECT_EQ(chip->peek(0xA0, 1), 0xC0u);
}

TEST_F(AdapterCommon, ChannelBitsOfBothBanks) {
    // Channels 32 to 63 use the second bank, so channel 40 is bit 8 at 0xDC, while channel 3 is
    // bit 3 at 0xA4.
    common->SetChannelBit(40, 1);
    EXPECT_EQ(chip->peek(0xDC), 1u << 8);
    common->SetChannelBit(3, 1);
    EXPECT_EQ(chip->peek(0xA4), 1u << 3);
    common->SetChannelBit(3, 0);
    EXPECT_EQ(chip->peek(0xA4), 0u);
    sim::bus().clear_log();
    // Channel 64 is one past the last, and the call must return without touching the bus.
    common->SetChannelBit(64, 1);
    EXPECT_TRUE(sim::bus().log().empty());
}

TEST_F(AdapterCommon, ChannelBookkeepingByKind) {
    EXPECT_EQ(common->AllocateChannel(0), 63);
    EXPECT_EQ(common->AllocateChannel(0), 62);
    EXPECT_EQ(common->AllocateChannel(1), 61);
    // Bits 31, 30 and 29 of the upper bank stand for channels 63, 62 and 61, which kinds 0 and 1
    // took from the top down.
    EXPECT_EQ(common->GetChannelMask(1), 0xE0000000u);
    EXPECT_EQ(common->AllocateChannel(4), 0xFFFF);
    // Kind 2: a held channel stays held only while its stop bit reads 1.
    EXPECT_EQ(common->AllocateChannel(2), 0);
    chip->poke(0x84, 0x1);
    EXPECT_EQ(common->AllocateChannel(2), 1);
    chip->poke(0x84, 0x0);
    EXPECT_EQ(common->AllocateChannel(2), 0);
    EXPECT_EQ(common->AllocateChannel(3), 32);  // high half first, from bit 0 up
    common->FreeChannel(63, 0);
    EXPECT_EQ(common->GetChannelMask(1), 0x60000000u);
    common->FreeChannel(0, 1);
    chip->poke(0x84, 0xFFFFFFFF);
    // All stop bits read 1, so channel 0 could not have been reclaimed through them; the
    // FreeChannel call itself must have ended its hold.
    EXPECT_EQ(common->AllocateChannel(2), 0);
}

TEST_F(AdapterCommon, FreeingOneHeldChannelKeepsItHeld) {
    chip->poke(0x84, 0xFFFFFFFF);
    for (int i = 0; i < 5; ++i) common->AllocateChannel(2);
    EXPECT_EQ(common->AllocateChannel(2), 5);
    common->FreeChannel(5, 0);
    EXPECT_EQ(common->AllocateChannel(2), 6);
}

TEST_F(AdapterCommon, ServiceTimerStartWritesThePresetAndRuns) {
    sim::bus().clear_log();
    common->StartServiceTimer();
    EXPECT_TRUE(chip->timer_running());
    auto writes = WindowWrites();
    // ElementsAre checks the order as well as the values: each value sent to 0x11 must follow the
    // write to 0x10 that belongs to it.
    EXPECT_THAT(writes, ElementsAre(Pair(0xB2u, 0x02u), Pair(0x10u, 2u), Pair(0x11u, 0xD0u), Pair(0x10u, 4u),
                                    Pair(0x11u, 0x81u)));
    common->StopServiceTimer();
    EXPECT_FALSE(chip->timer_running());
}

TEST_F(AdapterCommon, CodecProbeAndMixerDefaults) {
    EXPECT_EQ(gb3DSupported, 1);
    EXPECT_EQ(gbMicSelect, 1);
    EXPECT_EQ(gbSurroundDac, 0);  // two speakers: not probed
    EXPECT_EQ(CodecRegister(0x04), 0x0404u);
    // Only the bits in 0x801E are compared; the rest of the register may hold anything.
    EXPECT_EQ(CodecRegister(0x0A) & 0x801E, 0x8004u & 0x801E);
    EXPECT_EQ(CodecRegister(0x18), 0x0101u);
    EXPECT_EQ(CodecRegister(0x26) & 0xFF00, 0u);  // powered up
    EXPECT_EQ(chip->peek(0xAA, 2), 0u);
    EXPECT_EQ(wMixerSetting[15], 0x0404);
}

// Leaves the start to the test, because the chip has to be replaced before the driver probes its
// codec.
class CodecProbe : public Machine {};

TEST_F(CodecProbe, ACodecWithoutMicSelectIsSeenSo) {
    sim::mirrow::Accelerator::Options o;
    o.audio_codec_config.mic2 = false;
    NewChip(o);
    ASSERT_EQ(Start(), STATUS_SUCCESS);
    EXPECT_EQ(gbMicSelect, 0);
}

}  // namespace
