// The older layers with an external RAMDAC (Z720, Z710): binding by device, board information and
// memory sizing, the system clock on the RAMDAC's memory PLL, power states, outputs and DDC.
#include <cstring>
#include <vector>

#include "z7x0_fixture.h"
#include "hollin/hal/z7x0.h"
#include "sim/i2c/devices.h"

using namespace hollin_test;

class HalOld : public OldTest {};

TEST_F(HalOld, BindsByDevice) {
    expect_layer_of_chip(HAL_LAYER_Z720, "Z720");
    expect_layer_of_chip(HAL_LAYER_Z710, "Z710");
    struct Case {
        uint16_t device;
        uint8_t ramdac;
        bool lines33;
    } const cases[] = {{0x7B13, kRdx3026, false}, {0x7B27, kRdx3030, false}, {0x7B27, kRdx33, true},
                       {0x7B03, kRdx3026, false}, {0x7B03, kRdx33, false}};
    for (const Case& c : cases) {
        bool z720 = c.device != 0x7B03;
        ULONG status = z720 ? boot720(c.ramdac, 4 * kMB, c.device) : boot710(c.ramdac);
        ASSERT_EQ(status, 0u) << std::hex << c.device << " " << int(c.ramdac);
        const HALCHIPJMPTBL& t = hb.ChipJmpTbl;
        EXPECT_EQ(t.InitAccess, z720 ? &HSLZ720InitAccess : &HSLZ710InitAccess);
        EXPECT_EQ(t.SetPowerState, z720 ? &HSLZ720SetPowerState : &HSLZ710SetPowerState);
        EXPECT_EQ(t.SetMode, z720 ? &HSLZ720SetMode : &HSLZ710SetMode);
        EXPECT_EQ(t.SwitchToVGA, z720 ? &HALSwitchToVGAOld : &HALSwitchToVGAZ710);
        EXPECT_EQ(t.ValidatePhysAddr, z720 ? &HSLOldValidatePhysAddr : &HALInitAccessTwoBar);
        EXPECT_EQ(t.ProgramSystemClock, &HALSetSystemClockIfChanged);
        EXPECT_EQ(t.SetDisplayStart, &HALSetDisplayStartCrtc1);
        EXPECT_EQ(t.I2CSetClock, c.lines33 ? &HALRdx33I2CSetClock : &HALRdxI2CSetClock);
        EXPECT_EQ(t.I2CReadData, c.lines33 ? &HALRdx33I2CReadData : &HALRdxI2CReadData);
        EXPECT_EQ(t.I2CGetMaxClockRate, &HALRdxI2CGetMaxClockRate);
        // Neither layer has TV, a second CRTC, the feature connector or custom calls.
        EXPECT_EQ(t.SetDisplayOrg(&hb, 0, 0), 0xB0303065u);
        hb.ulStatus = 0;
        EXPECT_EQ(t.CustomCall(&hb, 0, nullptr, nullptr), 0xB0303065u);
        hb.ulStatus = 0;
        EXPECT_EQ(hb.pCrtc2Tbl, nullptr);
        // The Z710 takes its register aperture from BAR 0, the Z720 from BAR 1.
        EXPECT_EQ(hb.ulRegApertureAddr, board->config().reg_base);
        EXPECT_EQ(hb.ulFbApertureAddr, board->config().fb_base);
        EXPECT_EQ(hb.flOutputCaps, 1u);
    }
}

TEST_F(HalOld, BoardInformationAndMemory) {
    struct Case {
        bool z720;
        uint8_t ramdac;
        uint32_t fitted;
        ULONG memory;
        ULONG graphics_pll;
    } const cases[] = {
        {true, kRdx3026, 2 * kMB, 2 * kMB, 135000},  // base graphics clock 45 MHz
        {true, kRdx3026, 4 * kMB, 4 * kMB, 150000},  // the 4 MB clock
        {true, kRdx3026, 8 * kMB, 8 * kMB, 165000},  // the 8 MB clock
        {true, kRdx33, 4 * kMB, 4 * kMB, 150000},    // answers twice, halved
        {false, kRdx3030, 4 * kMB, 2 * kMB, 135000}, // taken as 2 MB whatever is fitted
        {false, kRdx3026, 4 * kMB, 4 * kMB, 150000}, // sized up to the repeat
        {false, kRdx3026, 8 * kMB, 8 * kMB, 165000},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.z720 ? boot720(c.ramdac, c.fitted) : boot710(c.ramdac, c.fitted), 0u);
        EXPECT_EQ(hb.ulBaseMemory, c.memory) << c.z720 << " " << int(c.ramdac) << " " << c.fitted;
        EXPECT_EQ(hb.ulAddonMemory, 0u);
        for (const HALSCLKINFO* s : {&hb.SClkInfoSet1, &hb.SClkInfoVGA, &hb.SClkInfoSet2}) {
            EXPECT_EQ(s->ulSystemPllFreq, c.graphics_pll);
            EXPECT_EQ(s->ucGraphicClockDiv, 0x13);
            EXPECT_EQ(s->ucMemoryClockDiv, 0x12);
            EXPECT_EQ(s->ulMCTLWTST, 1u);
        }
        const ULONG limits[7] = {175000, 175000, 175000, 192000, 144000, 0x3026, 1};
        EXPECT_EQ(memcmp(hb.CrtcClockLimits[0], limits, sizeof limits), 0);
        EXPECT_EQ(hb.aulClockLimit[2], 192000u);
        EXPECT_EQ(hb.aulClockLimit[3], 144000u);
        EXPECT_EQ(hb.flEngineCaps1, c.z720 ? 0x101683Bu : 0x16806u);
        EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType, 0x100000u);
        EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, 0x180000u);
        EXPECT_EQ(hb.ulRefClock, 14318u);
        // The board came up cold: the old power-up ran and left the chip marked powered.
        EXPECT_TRUE(board->pci().peek(0x40) & 1u << 21);
        EXPECT_TRUE(ramdac().locked(RamdacPll::Memory));
    }
}

TEST_F(HalOld, BoardInformationEdges) {
    // No graphics clock in the PInS: 40 MHz; an early RAMDAC revision: revision word 0.
    auto pins = sim::hollin::z7x0_pins();
    pins[0x2B] = pins[0x2D] = 0xFF;
    auto config = sim::hollin::z720_board(kRdx3026, 4 * kMB, 0x7B13, pins);
    config.ramdac_revision = 0x1F;
    ASSERT_EQ(boot(config), 0u);
    EXPECT_EQ(hb.SClkInfoSet1.ulSystemPllFreq, 120000u);
    EXPECT_EQ(hb.CrtcClockLimits[0][6], 0u);

    // A board already powered up is not powered up again.
    restart();
    config = sim::hollin::z710_board();
    make_board(config);
    board->pci().poke(0x40, 1u << 21);
    ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    EXPECT_EQ(ramdac().pll(RamdacPll::Memory)[2], 0);
}

TEST_F(HalOld, ProbeDoesNotSeeRepeats) {
    // The probe without the wrap check counts a repeating 4 MB as 16 MB; the sizing does not.
    auto config = sim::hollin::z720_board(kRdx3026, 4 * kMB);
    config.decoded = 0;
    make_board(config);
    ULONG probed = 0, sized = 0;
    EXPECT_EQ(HALProbeMemorySize(&hb, &probed), 0u);
    EXPECT_EQ(HALSizeMemory(&hb, 16 * kMB, &sized), 0u);
    EXPECT_EQ(probed, 16 * kMB);
    EXPECT_EQ(sized, 4 * kMB);
}

TEST_F(HalOld, SystemClockOnTheMemoryPll) {
    struct Case {
        uint8_t ramdac;
        ULONG freq;
    } const cases[] = {{kRdx3026, 150000}, {kRdx3026, 40000}, {kRdx33, 165000}, {kRdx33, 40000}};
    for (const Case& c : cases) {
        ASSERT_EQ(boot720(c.ramdac), 0u);
        HALSCLKINFO clock = hb.SClkInfoSet1;
        clock.ulSystemPllFreq = c.freq;
        hb.SClkInfo.ulSystemPllFreq = 0;
        EXPECT_EQ(HALSetSystemClockIfChanged(&hb, &clock), 0u);
        EXPECT_TRUE(ramdac().locked(RamdacPll::Memory));
        EXPECT_TRUE(near(ramdac().output_khz(RamdacPll::Memory), c.freq, 10))
            << int(c.ramdac) << " " << c.freq << " got " << ramdac().output_khz(RamdacPll::Memory);
        EXPECT_EQ(memcmp(&hb.SClkInfo, &clock, sizeof clock), 0);
        // The same clock again leaves the PLL alone.
        board->set_dac(0x2C, 0xFF);
        auto before = ramdac().pll(RamdacPll::Memory);
        EXPECT_EQ(HALSetSystemClockIfChanged(&hb, &clock), 0u);
        EXPECT_EQ(ramdac().pll(RamdacPll::Memory), before);
    }
    // A PLL that never locks: the error, and SClkInfo keeps the old record.
    for (uint8_t id : {kRdx3026, kRdx33}) {
        ASSERT_EQ(boot720(id), 0u);
        ramdac().set_stuck(RamdacPll::Memory, true);
        HALSCLKINFO clock = hb.SClkInfoSet1;
        EXPECT_EQ(HALSetSystemClockIfChanged(&hb, &clock), 0xB16091A2u);
        EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);
    }
}

TEST_F(HalOld, Rdx33ClockScaling) {
    struct Case {
        ULONG f, max, scaled, shift;
    } const cases[] = {
        {50000, 4, 200000, 2}, {20000, 4, 160000, 3}, {5000, 4, 160000, 0x24}, {230000, 4, 220000, 0}, {110000, 7, 110000, 0},
    };
    for (const Case& c : cases) {
        ULONG scaled = 0, shift = 0;
        HALRdx33ScaleClock(c.f, c.max, &scaled, &shift);
        EXPECT_EQ(scaled, c.scaled) << c.f;
        EXPECT_EQ(shift, c.shift) << c.f;
    }
    // The search keeps the smallest reference divider among equally good candidates.
    make_board(sim::hollin::z720_board(kRdx33));
    ULONG d = 0, k = 0, result = 0;
    EXPECT_EQ(HALRdx33PLLSearch(&hb, 130000, 1, &d, &k, &result), 0u);
    EXPECT_TRUE(near(result, 65000, 5)) << result;
    EXPECT_LE(d, 14u);
    EXPECT_GE(d, 2u);
    // Nothing in the VCO range: the search fails.
    EXPECT_EQ(HALRdx33PLLSearch(&hb, 20000, 0, &d, &k, &result), 0xB1608000u);
}

TEST_F(HalOld, PowerStates) {
    for (bool z720 : {true, false}) {
        ASSERT_EQ(z720 ? boot720() : boot710(), 0u);
        hb.flStraps |= 2;
        board->regs().poke(0x1E58, 0x1234);
        board->regs().poke(0x1E50, 0x5678);
        hb.SClkInfo = hb.SClkInfoSet1;
        EXPECT_EQ(hb.ChipJmpTbl.SetPowerState(&hb, 0x80000008), 0u);
        EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);
        EXPECT_EQ(hb.flStraps & 2, 0u);
        EXPECT_EQ(HALBiosDword(&hb, 1484), z720 ? 0x1234u : 0u);
        EXPECT_EQ(HALBiosDword(&hb, 1596), z720 ? 0x5678u : 0u);
        board->regs().poke(0x1E58, 0);
        board->regs().poke(0x1E50, 0);
        board->set_dac(0x2C, 0xFF);
        board->pci().poke(0x0D, 0x20, 1);
        EXPECT_EQ(hb.ChipJmpTbl.SetPowerState(&hb, 0x80000000), 0u);
        EXPECT_EQ(board->regs().peek(0x1E58), z720 ? 0x1234u : 0u);
        EXPECT_EQ(board->regs().peek(0x1E50), z720 ? 0x5678u : 0u);
        EXPECT_EQ(board->pci().peek(0x0D, 1), z720 ? 0x40u : 0x20u);
        // Back at full power the system clock was programmed again.
        EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, hb.SClkInfoSet1.ulSystemPllFreq);
        EXPECT_TRUE(ramdac().locked(RamdacPll::Memory));
        // Full power again without a power-down first: the power-up's own clock is not kept.
        EXPECT_EQ(hb.ChipJmpTbl.SetPowerState(&hb, 0x80000000), 0u);
        EXPECT_TRUE(near(ramdac().output_khz(RamdacPll::Memory), hb.SClkInfoSet1.ulSystemPllFreq, 10));
        // Other states do nothing.
        HALSCLKINFO before = hb.SClkInfo;
        EXPECT_EQ(hb.ChipJmpTbl.SetPowerState(&hb, 0x30000001), 0u);
        EXPECT_EQ(memcmp(&before, &hb.SClkInfo, sizeof before), 0);
    }
}

TEST_F(HalOld, OutputsAndMonitor) {
    ASSERT_EQ(boot720(), 0u);
    UCHAR load = 0;
    EXPECT_EQ(hb.ChipJmpTbl.HALSenseMonitorLoad(&hb, &load), 0u);
    EXPECT_EQ(load, 1);
    ULONG tv = 7;
    EXPECT_EQ(hb.ChipJmpTbl.DetectTV(&hb, &tv), 0u);
    EXPECT_EQ(tv, 0u);
    ULONG rate = 0;
    EXPECT_EQ(hb.ChipJmpTbl.I2CGetMaxClockRate(&hb, 0, &rate), 0u);
    EXPECT_EQ(rate, 100000u);
    EXPECT_EQ(hb.ChipJmpTbl.I2CGetMaxClockRate(&hb, 1, &rate), 0xB1611120u);
    EXPECT_EQ(rate, 0u);
    struct Bad {
        ULONG status;
        ULONG (*call)(PHALBOARD);
    } const bad[] = {
        {0xB160B120, [](PHALBOARD b) { return HALRdxI2CSetClock(b, 2, 1); }},
        {0xB160C120, [](PHALBOARD b) { UCHAR v; return HALRdx33I2CReadClock(b, 1, &v); }},
        {0xB160E120, [](PHALBOARD b) { return HALRdx33I2CSetData(b, 5, 0); }},
        {0xB160F120, [](PHALBOARD b) { UCHAR v; return HALRdxI2CReadData(b, 1, &v); }},
    };
    for (const Bad& c : bad) {
        hb.ulStatus = 0;
        EXPECT_EQ(c.call(&hb), c.status);
    }
    hb.ulStatus = 0;
}

TEST_F(HalOld, MonitorEdidOnEachRamdac) {
    struct Case {
        bool z720;
        uint8_t ramdac;
        bool good_sum;
        bool valid;
    } const cases[] = {
        {true, kRdx3026, true, true},   // general-purpose pins
        {true, kRdx33, true, true},     // the part's own lines
        {false, kRdx3026, true, true},
        {false, kRdx3030, true, false}, // the bus is not read
        {true, kRdx3026, false, false}, // 16 attempts, none sums to 0
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.z720 ? boot720(c.ramdac) : boot710(c.ramdac), 0u);
        auto edid = edid13();
        if (!c.good_sum) {
            edid[127] ^= 1;
        }
        auto eeprom = std::make_shared<sim::i2c::RegisterDevice>(0xA0, edid);
        board->i2c(0).add(eeprom);
        hb.MonitorInfo[0].flMonitor = HAL_MON_EDID_VALID;
        EXPECT_EQ(hb.ChipJmpTbl.GetMonitorEDID(&hb, 0), 0u);
        const HALMONITORINFO& mon = hb.MonitorInfo[0];
        EXPECT_EQ(mon.flMonitor & 3, c.valid ? 3u : 1u) << c.z720 << " " << int(c.ramdac);
        EXPECT_EQ(mon.ulEdidVersion, c.valid ? 0x13u : 0u);
        if (c.valid) {
            EXPECT_EQ(memcmp(mon.aucEdid, edid.data(), 128), 0);
        }
        EXPECT_EQ(eeprom->reads() > 0, c.z720 || c.ramdac != kRdx3030);
    }
    // Only the first monitor has a bus.
    hb.MonitorInfo[1].flMonitor = HAL_MON_EDID_VALID;
    EXPECT_EQ(hb.ChipJmpTbl.GetMonitorEDID(&hb, 1), 0u);
    EXPECT_EQ(hb.MonitorInfo[1].flMonitor & 3, 1u);
}
