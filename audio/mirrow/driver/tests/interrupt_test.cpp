// Interrupt service on the virtual clock: the service timer's interrupt acknowledged and each
// flagged stream's service group notified, the volume keys, and interrupts that are not claimed.
#include <gmock/gmock.h>

#include "fixture.h"

using namespace mirrow_test;

namespace {

// Runs the started driver's interrupt routine by advancing the virtual clock, pressing keys on the
// chip model or raising the line by hand, then counts claimed interrupts and notified service
// groups. SetUp starts the device, takes the adapter's common interface and creates three stream
// groups and a key group. Each test hands over the groups it needs, since some cases check an
// interrupt that finds no group. TearDown stops the timer and lets go of the interface and groups
// before the driver is unloaded.
class Interrupts : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(Start(), STATUS_SUCCESS);
        ASSERT_EQ(Adapter()->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&common)), STATUS_SUCCESS);
        for (auto& g : groups) ASSERT_EQ(PcNewServiceGroup(&g, nullptr), STATUS_SUCCESS);
        ASSERT_EQ(PcNewServiceGroup(&keys, nullptr), STATUS_SUCCESS);
    }
    void TearDown() override {
        // These pointers start as null, so the checks also cover a SetUp that stopped half way.
        if (common) {
            // Stopped first, so that no timer interrupt can notify a group that is being released.
            common->StopServiceTimer();
            common->Release();
        }
        for (auto g : groups)
            if (g) g->Release();
        if (keys) keys->Release();
        Machine::TearDown();
    }
    PADAPTERCOMMON common = nullptr;
    PSERVICEGROUP groups[3] = {};
    PSERVICEGROUP keys = nullptr;
};

TEST_F(Interrupts, TimerInterruptNotifiesEveryFlaggedStream) {
    common->SetWaveServiceGroup(groups);
    common->EnableStreamNotify(0);
    common->EnableStreamNotify(2);
    common->StartServiceTimer();
    sim::clock().advance(10 * sim::kTicksPerMs);  // 2.08 ms a period: four interrupts
    auto& line = sim::bus().irq(chip->options().irq);
    EXPECT_EQ(line.claimed(), 4u);
    EXPECT_EQ(plat::portcls::notifications(groups[0]), 4u);
    EXPECT_EQ(plat::portcls::notifications(groups[1]), 0u);
    EXPECT_EQ(plat::portcls::notifications(groups[2]), 4u);
    EXPECT_EQ(chip->peek(0xB0) & 0x10, 0u);  // acknowledged
    common->DisableStreamNotify(0);
    sim::clock().advance(3 * sim::kTicksPerMs);  // two more, at 10.4 and 12.48 ms
    // Stream 0 stays at its earlier count while stream 2 goes on to six, since 13 ms hold six
    // whole periods of 2.08 ms.
    EXPECT_EQ(plat::portcls::notifications(groups[0]), 4u);
    EXPECT_EQ(plat::portcls::notifications(groups[2]), 6u);
}

TEST_F(Interrupts, TimerInterruptWithoutServiceGroupsIsClaimedAndNotifiesNothing) {
    common->EnableStreamNotify(0);
    common->StartServiceTimer();
    // Long enough for one period of 2.08 ms but not for a second.
    sim::clock().advance(3 * sim::kTicksPerMs);
    EXPECT_EQ(sim::bus().irq(chip->options().irq).claimed(), 1u);
}

TEST_F(Interrupts, VolumeKeysSetTheirFlagsAndNotifyTheKeyGroup) {
    common->SetSecondServiceGroup(&keys);
    // Bit 0 is mute, bit 1 down and bit 2 up. Down wins over up, but mute does not shut out up, as
    // 0x05 shows below.
    chip->press_key(0x06);  // down and up together: only down
    EXPECT_EQ(gbVolumeDownPressed, 1);
    EXPECT_EQ(gbVolumeUpPressed, 0);
    EXPECT_EQ(gbMuteKeyPressed, 0);
    EXPECT_EQ(plat::portcls::notifications(keys), 1u);
    chip->press_key(0x05);
    EXPECT_EQ(gbMuteKeyPressed, 1);
    EXPECT_EQ(gbVolumeUpPressed, 1);
    // The cause register is only read (and the read hands the event over).
    for (const auto& [offset, value] : WindowWrites()) EXPECT_NE(offset & ~3u, 0x7Cu);
    EXPECT_EQ(chip->peek(0x7C), 0u);
}

TEST_F(Interrupts, KeyEventWithoutAKeyGroupIsClaimedWithoutFlags) {
    chip->press_key(0x01);
    EXPECT_EQ(sim::bus().irq(chip->options().irq).claimed(), 1u);
    // The flag stays clear because there is no group to tell about the key; the interrupt is
    // claimed all the same.
    EXPECT_EQ(gbMuteKeyPressed, 0);
}

TEST_F(Interrupts, AGoneDeviceOrOnePoweredDownClaimsNothing) {
    common->SetWaveServiceGroup(groups);
    common->EnableStreamNotify(0);
    // All ones is what a read from an absent device gives. The timer's bit 0x10 is set in it too,
    // so the routine has to test for the whole value before it looks at single bits.
    chip->poke(0xB0, 0xFFFFFFFF);
    sim::bus().irq(chip->options().irq).raise();
    EXPECT_EQ(sim::bus().irq(chip->options().irq).claimed(), 0u);
    EXPECT_EQ(plat::portcls::notifications(groups[0]), 0u);
    // Now the timer bit alone, which would be claimed at full power, so that the refusal below
    // comes from the power state.
    chip->poke(0xB0, 0x10);
    Power(PowerDeviceD3);
    sim::bus().irq(chip->options().irq).raise();
    EXPECT_EQ(sim::bus().irq(chip->options().irq).claimed(), 0u);
    plat::testing::take_reports();  // the bus reports the unclaimed interrupts
}

}  // namespace
