// Device power on the virtual clock: the register file and channel banks saved and written back,
// the deferred resume two seconds after D0, and the codec's idle power-down under its settings.
#include <gmock/gmock.h>

#include "fixture.h"

using namespace mirrow_test;

namespace {

class DevicePower : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        ASSERT_EQ(Start(), STATUS_SUCCESS);
    }
    static void Tick(uint64_t ms) { plat::nt::advance_us(ms * 1000); }
};

TEST_F(DevicePower, SuspendSavesAndResumeRestoresThenFinishesTwoSecondsLater) {
    chip->poke(0xA4, 0x00F00F00);
    chip->poke(0xB0, 0x00020000);  // timer interrupt enabled
    chip->poke(0x800 + 32 * 3 + 4, 0x00300000);  // channel 3's buffer address
    Power(PowerDeviceD3);
    EXPECT_EQ(Adapter()->GetPowerState(), PowerDeviceD3);
    EXPECT_EQ(chip->peek(0xB0) & 0xFFFF0000, 0u);
    EXPECT_EQ(chip->running_channels(), 0u);  // every channel stopped
    EXPECT_EQ(CodecRegister(0x26) & 0x1000, 0x1000u);  // link down (the soft modem shares it)
    // The chip loses its state.
    chip->poke(0xA4, 0);
    chip->poke(0x800 + 32 * 3 + 4, 0);

    Power(PowerDeviceD0);
    EXPECT_EQ(Adapter()->GetPowerState(), PowerDeviceD0);
    EXPECT_GE(chip->cold_resets(), 1u);
    EXPECT_EQ(chip->peek(0xA4), 0x00F00F00u);
    EXPECT_EQ(chip->peek(0x800 + 32 * 3 + 4), 0x00300000u);
    EXPECT_EQ(gbResumePending, 1);
    EXPECT_EQ(chip->peek(0xB0) & 0x00020000, 0u);  // still masked until the resume
    Tick(1990);
    EXPECT_EQ(gbResumePending, 1);
    Tick(20);
    EXPECT_EQ(gbResumePending, 0);
    EXPECT_EQ(chip->peek(0xB0) & 0x00020000, 0x00020000u);
    EXPECT_EQ(chip->running_channels(), 1u << 29);  // the record line runs again
    EXPECT_EQ(CodecRegister(0x18), wMixerSetting[12]);
    EXPECT_EQ(gAcPm.bTimerRunning, 1);  // no stream open: the idle timer is armed
}

TEST_F(DevicePower, PowerDownWithNoStreamOpenLeavesTheServiceTimerAlone) {
    sim::bus().clear_log();
    Power(PowerDeviceD3);
    for (const auto& [offset, value] : WindowWrites()) EXPECT_NE(offset, 0x11u) << value;
}

TEST_F(DevicePower, PowerDownWithAStreamOpenStopsTheServiceTimer) {
    lCountOfWaveStream = 1;
    PADAPTERCOMMON common = nullptr;
    Adapter()->QueryInterface(IID_IAdapterCommon, reinterpret_cast<PVOID*>(&common));
    common->StartServiceTimer();
    Power(PowerDeviceD2);
    EXPECT_FALSE(chip->timer_running());
    Power(PowerDeviceD0);
    Tick(2100);
    EXPECT_TRUE(chip->timer_running());  // a stream is open: the resume restarts it
    EXPECT_EQ(gAcPm.bTimerRunning, 0);
    common->StopServiceTimer();
    common->Release();
    lCountOfWaveStream = 0;
}

TEST_F(DevicePower, D0AfterD0RunsTheResumeAgain) {
    unsigned resets = chip->cold_resets();
    Power(PowerDeviceD0);
    EXPECT_GT(chip->cold_resets(), resets);
    EXPECT_EQ(gbResumePending, 1);
    Tick(2100);
    EXPECT_EQ(gbResumePending, 0);
}

TEST_F(DevicePower, QueriesAnswerD0ToD3) {
    PADAPTERPOWERMANAGEMENT power = plat::portcls::power_management(fdo);
    for (int s = 0; s <= 5; ++s) {
        POWER_STATE state;
        state.DeviceState = (DEVICE_POWER_STATE)s;
        EXPECT_EQ(power->QueryPowerChangeState(state), s >= 1 && s <= 4 ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL);
    }
    DEVICE_CAPABILITIES caps = {};
    EXPECT_EQ(power->QueryDeviceCapabilities(&caps), STATUS_SUCCESS);
}

}  // namespace
