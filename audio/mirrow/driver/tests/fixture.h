// A machine with the accelerator and its chipset, the port class, and mirrow loaded on it: the
// driver's settings start from their load values, as in a fresh load.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "mirrow/driver/adptcomm.h"
#include "mirrow/driver/gamechild.h"
#include "mirrow/driver/hwchan.h"
#include "mirrow/driver/mixerprop.h"
#include "mirrow/driver/modemlink.h"
#include "mirrow/driver/mirrow.h"
#include "mirrow/driver/pmtimer.h"
#include "mirrow/driver/topoprop.h"
#include "mirrow/driver/wavemini.h"
#include "plat/iodevice.h"
#include "plat/nt.h"
#include "plat/portcls.h"
#include "plat/portcls_driver.h"
#include "plat/testing/machine.h"
#include "sim/mirrow.h"

// Builds a simulated PC around the driver for a test: the driver's globals go back to their load
// values, a chip model goes on the bus, and Start loads the driver, adds its device and starts it
// with resources read from that chip. Tests then act through the adapter, the power calls or the
// bus, and look at the chip's registers, the codec and the debug output. The driver keeps its
// state in globals that outlive a test, so the reset comes after the previous driver is unloaded
// and before the next load.
extern UCHAR gbMuteKeyPressed, gbVolumeDownPressed, gbVolumeUpPressed;

namespace mirrow_test {

inline const char16_t kServiceKey[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\mirrow";
inline const char kParametersKey[] = "\\Registry\\Machine\\System\\CurrentControlSet\\Services\\mirrow\\Parameters";

// The mixer's tables as the module's image holds them, taken before any test changes them.
struct MixerAtLoad {
    MixerAtLoad() {
        std::memcpy(cache, ControlValueCache, sizeof cache);
        std::memcpy(limit, ControlLimit, sizeof limit);
    }
    void Restore() const {
        std::memcpy(ControlValueCache, cache, sizeof cache);
        std::memcpy(ControlLimit, limit, sizeof limit);
        // This gain is not part of the snapshot, so its starting value is written out here.
        gwMinChanGain = 0xFFF;
    }
    LONG cache[kTopologyNodeCount][2];
    ControlLimitEntry limit[kTopologyNodeCount];
};
inline const MixerAtLoad kMixerAtLoad;

// What a fresh load of the module starts with.
inline void ResetDriverGlobals() {
    kMixerAtLoad.Restore();
    gbMPU401 = gbGamePort = gbZVDisable = gbZVStrap = 0;
    ModelType = 0;
    gModemInfo = {};
    gbModemFunction = 0;
    gwFourSPK = 0;
    gdwSpeakerMask = 0;
    gbWaveTable = gbSWPos = gbNoMuteTog = gbSpdifOut = gbGPIOVol = gbSWSRC = gbChipRevision = 0;
    gwWdmVersion = 0;
    gExpectedModemId1 = gExpectedModemId2 = 0;
    gDriverObject = nullptr;
    PellatModemDevObj = nullptr;
    TimerDevObj = nullptr;
    gGamePortPdo = gModemPdo = nullptr;
    // All ones rather than zero, since 0 would name a real place: FindPciDevice gives the device
    // number shifted left by 11, so device 9 is 0x4800 and device 0 is 0.
    gSouthBridgeCfg = gPmFunctionCfg = gAudioCfg = 0xFFFFFFFF;
    gAcPm = {};
    lCountOfWaveStream = 0;
    gbResumePending = 0;
    gbMuteKeyPressed = gbVolumeDownPressed = gbVolumeUpPressed = 0;
    gbMasterLeft6Bit = gbMasterRight6Bit = gb3DSupported = gbMicSelect = gbSurroundDac = gbSurround6Bit = 0;
    gbPmModemBit = 0;
    gbAC3_Active = gbQuarrow = 0;
    gdwRecordChannelMask = 0;
    gwRecordSource = 0;
    gModemLinkActive = FALSE;
    // The pointers are dropped, not freed. What they named belonged to the previous load, so the
    // driver has to be unloaded before this runs.
    gModemStreams = nullptr;
    gTxStaging = nullptr;
    gRegQueue = nullptr;
    gRegQueueHead = gRegQueueTail = 0;
    gModemExtId = 0;
    gBlockSamples = 24;
    gBlockAligned = FALSE;
}

// A derived fixture picks its chip by overriding Options, and calls this SetUp before its own
// steps and this TearDown after them. SetUp does not load the driver, so a test can still change
// the chip or the globals before Start.
class Machine : public plat::testing::Machine {
protected:
    void SetUp() override {
        ResetDriverGlobals();
        chip = std::make_unique<sim::mirrow::Accelerator>(Options());
    }
    void TearDown() override {
        // The driver goes before the chip, so that its unload still finds the model on the bus.
        if (driver) plat::portcls::unload_driver(driver);
        driver = nullptr;
        chip.reset();
    }
    virtual sim::mirrow::Accelerator::Options Options() { return {}; }
    // Swaps the chip but leaves the driver and its globals alone, so it belongs before Load. Start
    // then takes its resources from the new chip.
    void NewChip(sim::mirrow::Accelerator::Options o) {
        chip.reset();
        sim::bus().reset();
        chip = std::make_unique<sim::mirrow::Accelerator>(o);
    }
    // A fresh machine for the next case of a table.
    void Again(sim::mirrow::Accelerator::Options o) {
        if (driver) plat::portcls::unload_driver(driver);
        driver = nullptr;
        // The device went with the unloaded driver; AddDevice fills this in again.
        fdo = nullptr;
        chip.reset();
        restart();
        ResetDriverGlobals();
        chip = std::make_unique<sim::mirrow::Accelerator>(o);
    }

    NTSTATUS Load() {
        // Starts as a failure, so that a load which sets no status does not pass for a success.
        NTSTATUS status = STATUS_UNSUCCESSFUL;
        driver = plat::portcls::load_driver(DriverEntry, kServiceKey, &status);
        return status;
    }
    void AddDevice() {
        ASSERT_EQ(Load(), STATUS_SUCCESS);
        ASSERT_EQ(plat::portcls::add_device(driver, &fdo), STATUS_SUCCESS);
        ASSERT_NE(fdo, nullptr);
    }
    plat::portcls::Resources Resources() const {
        // Reading the chip's own options keeps the resources right when a case moves the interrupt
        // or a base address.
        const auto& o = chip->options();
        plat::portcls::Resources r;
        r.port(o.io_base, 0x100).interrupt(o.irq).memory(o.window_base, 0x1000);
        return r;
    }
    NTSTATUS Start() {
        AddDevice();
        return plat::portcls::start_device(fdo, Resources());
    }
    // The adapter the port class holds for power management.
    CAdapterCommon* Adapter() {
        PADAPTERPOWERMANAGEMENT power = plat::portcls::power_management(fdo);
        return power ? static_cast<CAdapterCommon*>(power) : nullptr;
    }
    PDEVICE_OBJECT ControlDevice() { return plat::nt::device_named("\\Device\\UmoAUD"); }
    void Power(DEVICE_POWER_STATE state) {
        POWER_STATE s;
        s.DeviceState = state;
        plat::portcls::power_management(fdo)->PowerChangeState(s);
    }
    bool Printed(const std::string& text) const { return plat::nt::debug_output().find(text) != std::string::npos; }
    // Window writes since the log was cleared, as (offset, value) pairs.
    std::vector<std::pair<uint32_t, uint32_t>> WindowWrites() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& a : sim::bus().log_of(chip->window()))
            if (a.write) out.push_back({(uint32_t)(a.address - chip->options().window_base), a.value});
        return out;
    }
    // Codec registers are numbered by even byte offsets while the model counts words: 0x26 becomes
    // index 0x13.
    uint16_t CodecRegister(unsigned reg) { return chip->audio_codec()->peek(reg >> 1); }

    std::unique_ptr<sim::mirrow::Accelerator> chip;
    PDRIVER_OBJECT driver = nullptr;
    PDEVICE_OBJECT fdo = nullptr;
};

}  // namespace mirrow_test
