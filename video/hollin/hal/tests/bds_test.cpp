// The BDS chip layer on a Z310-class board: board information, clocks, power, the helpers bound
// to its slots, and waits on a chip that never answers.
#include <cstring>

#include "fixture.h"
#include "modes.h"
#include "hollin/hal/bds.h"
#include "nt/time.h"
#include "sim/clock.h"
#include "sim/i2c/devices.h"
#include "sim/hollin/z310.h"

using namespace hollin_test;

// Drives the chip layer against a simulated board and checks the returned status, the records kept
// in hb and the simulated registers. boot builds the board from a pins record and reads the board
// information into hb, which the layer routines then work from, so it comes first in the tests
// that use it. Tests that need another memory size or class code build the board themselves and
// call HALGetBoardInfo directly. After a provoked error hb.ulStatus is set back to 0 before the
// next call that has to succeed.
class HalBds : public HalTest {
protected:
    ULONG boot(std::vector<uint8_t> pins = sim::hollin::z310_pins()) {
        make_board(sim::hollin::z310_board(pins));
        return HALGetBoardInfo(&hb);
    }
    // PCI configuration dword 0x40, which the tests pick apart by field: bits 0 to 2 for the
    // system clock source, bits 3 and 4 for the memory divider, bits 15 to 20 for the refresh
    // count.
    ULONG option() { return board->pci().peek(0x40); }
    ULONG option2() { return board->pci().peek(0x50); }
};

TEST_F(HalBds, BoardInformationOfAZ310Board) {
    ASSERT_EQ(boot(), 0u);
    EXPECT_EQ(hb.ChipJmpTbl.SetMode, &HSLBDSSetMode);
    EXPECT_EQ(hb.ChipJmpTbl.ProgramSystemClock, &HSLBDSProgramSystemClock);
    EXPECT_EQ(hb.ChipJmpTbl.I2CReadClock, HALVgaDacTbl.GpioReadClockRev3);  // revision 3
    EXPECT_EQ(hb.ulRegApertureAddr, 0xD8000000u);
    EXPECT_EQ(hb.ulFbApertureAddr, 0xD0000000u);
    EXPECT_EQ(hb.ulMemoryType, 2u);
    EXPECT_EQ(hb.ulBaseMemory, 4u << 20);
    EXPECT_EQ(hb.ulAddonMemory, 4u << 20);
    // 4 MB add-on: 60 MHz graphics clock, 2/3 divider, so the PLL runs at 90 MHz; VGA takes the same.
    for (const HALSCLKINFO* s : {&hb.SClkInfoSet1, &hb.SClkInfoVGA, &hb.SClkInfoSet2}) {
        EXPECT_EQ(s->ulSystemPllFreq, 90000u);
        EXPECT_EQ(s->ucGraphicClockDiv, 0x23);
        EXPECT_EQ(s->ucMemoryClockDiv, 0x12);
        EXPECT_EQ(s->ucWarpClockDiv, 0x23);
        EXPECT_EQ(s->ulMCTLWTST, 0x01250A21u);
    }
    const ULONG limits[7] = {230000, 230000, 220000, 200000, 190000, 0x8001, 0};
    EXPECT_EQ(memcmp(hb.CrtcClockLimits[0], limits, sizeof limits), 0);
    EXPECT_EQ(hb.flEngineCaps1, 0x16F779FBu);
    EXPECT_EQ(hb.flOutputCaps, 1u);
    // The memory was not initialised yet: the information read ran the memory reset once.
    EXPECT_EQ(board->memory_resets(), 1u);
    EXPECT_EQ((option() >> 10) & 7, 2u);
    // A 90 MHz PLL with a memory divider of 0x12, one half, gives a 45 MHz memory clock and a
    // refresh count of 9; the 100 MHz memory clock of a later test gives 23.
    EXPECT_EQ((option() >> 15) & 0x3F, 9u);
    EXPECT_EQ((option2() >> 12) & 3, 1u);
}

TEST_F(HalBds, AlternateClockIsReducedByTheAddOnSize) {
    // Pins byte 0x3C holds a clock in MHz, and the high nibble of byte 0x3E its reduction for
    // add-on memory. With 80 and nibble 0 the graphics clock is 80 - 30 = 50 MHz and the PLL runs
    // at twice that, 100000 kHz. A clock of 20 stays at 20 MHz, PLL 40000, because the unsigned
    // subtraction would go below zero.
    struct Case {
        ULONG memory;
        UCHAR clock, reductions;
        ULONG freq;
    } const cases[] = {
        {8u << 20, 80, 0xF0, 80000 * 2},            // 4 MB add-on (>= 800,000 bytes): high nibble 15, unreduced
        {8u << 20, 80, 0x00, (80000 - 30000) * 2},  // high nibble 0: 30 MHz lower
        {4u << 20, 80, 0x00, 80000 * 2},            // no add-on: unreduced
        {8u << 20, 20, 0x00, 20000 * 2},            // a clock below its reduction does not wrap
    };
    for (const Case& c : cases) {
        restart();
        std::vector<uint8_t> p = sim::hollin::z310_pins();
        p[0x3C] = c.clock;
        p[0x3E] = c.reductions;
        // The memory size is set on the finished configuration; boot cannot do this because it
        // takes pins alone.
        sim::hollin::BoardConfig config = sim::hollin::z310_board(p);
        config.memory = c.memory;
        make_board(config);
        ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
        EXPECT_EQ(hb.SClkInfoSet2.ulSystemPllFreq, c.freq) << c.memory << " " << int(c.reductions);
        // A divider holds its numerator in the high nibble and its denominator in the low one, so
        // 0x12 is one half, hence the factor of two in the expected frequencies.
        EXPECT_EQ(hb.SClkInfoSet2.ucGraphicClockDiv, 0x12);
    }
}

TEST_F(HalBds, SystemClockDividersRefreshAndTheWarpLimit) {
    ASSERT_EQ(boot(), 0u);
    // The arguments are the PLL frequency in kHz and the graphics, memory and warp dividers. A
    // memory divider of 0x23 gives 150 x 2 / 3 = 100 MHz.
    HALSCLKINFO c = clock(150000, 0x12, 0x23, 0x11);
    ASSERT_EQ(HSLBDSProgramSystemClock(&hb, &c), 0u);
    EXPECT_EQ((option() >> 15) & 0x3F, 23u);  // memory clock 100 MHz
    EXPECT_EQ(option() & 7, 1u);               // system PLL, clock on
    EXPECT_EQ(option() & 0x18, 0x10u);         // memory 2/3
    EXPECT_EQ(option2() & 0x3C000, 0x10000u);  // warp undivided
    EXPECT_TRUE(hb.flEngineCaps1 & (1u << 29));
    // A record that was programmed is kept in hb.SClkInfo, and the next call compares against it
    // to decide whether there is anything to do.
    EXPECT_EQ(memcmp(&hb.SClkInfo, &c, sizeof c), 0);

    // The same record again programs nothing.
    board->set_dac(0x2C, 0xEE);
    ASSERT_EQ(HSLBDSProgramSystemClock(&hb, &c), 0u);
    EXPECT_EQ(board->dac(0x2C), 0xEE);

    HALSCLKINFO fast = clock(300000, 0x12, 0x11, 0x12);
    ASSERT_EQ(HSLBDSProgramSystemClock(&hb, &fast), 0u);
    // By proportion a 300 MHz memory clock would need three times 23, or 69, which six bits cannot
    // hold, so the count stops at 63.
    EXPECT_EQ((option() >> 15) & 0x3F, 63u);

    // The warp clock from which bit 29 of flEngineCaps1 is set depends on the strap bits under
    // 0xE0: 35000 kHz for 0x80 and 68000 kHz for 0. The cases sit on both sides of each limit, and
    // a false after a true shows that the bit is cleared again.
    struct Warp {
        ULONG straps, warp;
        bool set;
    } const warps[] = {{0x80, 35000, true}, {0x80, 34999, false}, {0, 67999, false}, {0, 68000, true}};
    for (const Warp& w : warps) {
        hb.flStraps = (hb.flStraps & ~0xE0u) | w.straps;
        // Undivided, the warp clock equals the PLL frequency. Each record differs from the one
        // before it, so none is skipped as already programmed.
        HALSCLKINFO rec = clock(w.warp, 0x11, 0x11, 0x11);
        ASSERT_EQ(HSLBDSProgramSystemClock(&hb, &rec), 0u);
        EXPECT_EQ((hb.flEngineCaps1 >> 29) & 1, w.set ? 1u : 0u) << w.warp;
    }

    HALSCLKINFO bad = clock(100000, 0x12, 0x34, 0x12);
    EXPECT_EQ(HSLBDSProgramSystemClock(&hb, &bad), 0xB09071C0u);
}

TEST_F(HalBds, PllsThatNeverLockFailWithinBoundedVirtualTime) {
    ASSERT_EQ(boot(), 0u);
    board->set_system_pll_stuck(true);
    // The waits run on the simulated clock, so the bound is in virtual ticks: the two failing
    // system PLL calls together must take less than two simulated seconds.
    ULONGLONG before = sim::clock().now();
    HALSCLKINFO c = clock(120000, 0x12, 0x12, 0x12);
    EXPECT_EQ(HSLBDSProgramSystemClock(&hb, &c), 0xB09071A2u);
    // A clock that failed must not be recorded as current, or a retry with the same record would
    // be skipped as already programmed.
    EXPECT_NE(memcmp(&hb.SClkInfo, &c, sizeof c), 0);
    hb.ulStatus = 0;
    EXPECT_EQ(HALVgaDacTbl.ProgramSystemPLL(&hb, 120000), 0xB08091A2u);
    EXPECT_LT(sim::clock().now() - before, 2 * sim::kTicksPerSecond);

    // The system PLL is released first so that the next failure comes from the pixel PLL.
    board->set_system_pll_stuck(false);
    board->set_pixel_pll_stuck(true);
    hb.ulStatus = 0;
    HALMODEINFO m{};
    m.ulPixClock = 25175;
    EXPECT_EQ(HALVgaDacTbl.ProgramPixelPLL(&hb, &m), 0xB08081A1u);
}

TEST_F(HalBds, EngineThatNeverGoesIdleEndsTheReturnToVga) {
    ASSERT_EQ(boot(), 0u);
    board->set_engine_stuck(true);
    EXPECT_EQ(HSLBDSSwitchToVGA(&hb), 0xB09161A0u);
    board->set_engine_stuck(false);
    hb.ulStatus = 0;
    // Once the engine goes idle the same call succeeds, with the text-mode sequencer value in
    // place and the VGA clock record as the current one.
    EXPECT_EQ(HSLBDSSwitchToVGA(&hb), 0u);
    EXPECT_EQ(board->crtcext(3), 0);
    EXPECT_EQ(board->seq(4), HALVgaTextState[3]);
    EXPECT_EQ(memcmp(&hb.SClkInfo, &hb.SClkInfoVGA, sizeof hb.SClkInfo), 0);
}

TEST_F(HalBds, PowerDownAndBackRestoreThePixelPllsAndRegisters) {
    ASSERT_EQ(boot(), 0u);
    // Six distinct values, 0x10 to 0x12 and 0x20 to 0x22, make a swapped or dropped register
    // visible after the restore.
    for (UCHAR i = 0; i < 3; ++i) {
        board->set_dac(0x44 + i, 0x10 + i);
        board->set_dac(0x48 + i, 0x20 + i);
    }
    board->regs().poke(0x1E1C, 0x1234);
    board->regs().poke(0x1E70, 0x40);
    ASSERT_EQ(HSLBDSSetPowerState(&hb, 0x80000008), 0u);
    // Power-down zeroes the current frequency, so a clock record programmed later is not mistaken
    // for one that is already running.
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);
    // Three register bytes are saved packed in one dword, the lowest register in the highest byte:
    // 0x10, 0x11 and 0x12 become 0x101112.
    EXPECT_EQ(HALBiosDword(&hb, 1476), 0x101112u);
    // The registers are wiped to imitate the power loss; otherwise the checks after power-up would
    // pass on values that had simply stayed.
    for (UCHAR i = 0; i < 3; ++i) {
        board->set_dac(0x44 + i, 0);
        board->set_dac(0x48 + i, 0);
    }
    board->regs().poke(0x1E1C, 0);
    board->regs().poke(0x1E14, 0);  // the memory lost its contents
    // Reading the board information already ran one reset, so power-up is judged by the increase.
    unsigned resets = board->memory_resets();
    ASSERT_EQ(HSLBDSSetPowerState(&hb, 0x80000000), 0u);
    EXPECT_EQ(board->dac(0x46), 0x12);
    EXPECT_EQ(board->dac(0x4A), 0x22);
    EXPECT_EQ(board->regs().peek(0x1E1C), 0x1234u);
    // The saved 0x40 comes back with bit 3 set in addition.
    EXPECT_EQ(board->regs().peek(0x1E70), 0x48u);
    EXPECT_EQ(board->memory_resets(), resets + 1);
    EXPECT_TRUE(board->regs().peek(0x1E14) & 0x80000000u);

    // Bit 0 of DAC register 0x1E switches the DAC: 0x30000001 clears it, 0x40000001 sets it again,
    // and a plain 1 leaves it alone.
    board->set_dac(0x1E, 0x11);
    EXPECT_EQ(HSLBDSSetPowerState(&hb, 0x30000001), 0u);
    EXPECT_EQ(board->dac(0x1E), 0x10);
    EXPECT_EQ(HSLBDSSetPowerState(&hb, 0x40000001), 0u);
    EXPECT_EQ(board->dac(0x1E), 0x11);
    EXPECT_EQ(HSLBDSSetPowerState(&hb, 1), 0u);
    EXPECT_EQ(board->dac(0x1E), 0x11);
}

TEST_F(HalBds, FeatureConnectorPixelClockRouteAndCustomCall) {
    ASSERT_EQ(boot(), 0u);
    // The call replaces the bits under 0xE6 and keeps those under 0x19, so from 0xFF mode 0 gives
    // 0x06 | 0x19 = 0x1F.
    const UCHAR expect[] = {0x06 | 0x19, 0x42 | 0x19, 0x02 | 0x19};
    for (ULONG mode = 0; mode < 3; ++mode) {
        board->set_dac(0x1E, 0xFF);
        ASSERT_EQ(HSLBDSControlQAFCPort(&hb, mode), 0u);
        EXPECT_EQ(board->dac(0x1E), expect[mode]);
    }
    // Mode 3 is refused before the register is touched, so the planted value survives.
    board->set_dac(0x1E, 0xA5);
    EXPECT_EQ(HSLBDSControlQAFCPort(&hb, 3), 0xB0912130u);
    EXPECT_EQ(board->dac(0x1E), 0xA5);

    hb.ulStatus = 0;
    ASSERT_EQ(HSLBDSRoutePixelClock(&hb, 2), 0u);
    EXPECT_EQ(board->dac(0x1A) & 3, 2);
    EXPECT_EQ(board->crtcext(1) & 0x88, 0x88);
    ASSERT_EQ(HSLBDSRoutePixelClock(&hb, 7), 0u);
    EXPECT_EQ(board->dac(0x1A) & 3, 1);
    EXPECT_EQ(board->crtcext(1) & 0x88, 0);

    ULONG word = 5;
    EXPECT_EQ(HSLBDSCustomCall(&hb, 2, &word, nullptr), 0u);  // no TV encoder: nothing to do
    EXPECT_EQ(HSLBDSCustomCall(&hb, 3, &word, nullptr), 0xB0C15065u);
}

TEST_F(HalBds, MonitorEdidOfThePrimaryOutput) {
    ASSERT_EQ(boot(), 0u);
    EXPECT_EQ(HSLBDSGetMonitorEDID(&hb, 0), 0u);  // nobody answers: no error
    // Success does not mean that data was read; the valid flag tells.
    EXPECT_FALSE(hb.MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID);
    EXPECT_EQ(HSLBDSGetMonitorEDID(&hb, 1), 0xB0911130u);

    hb.ulStatus = 0;
    board->i2c(0).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid13()));
    EXPECT_EQ(HSLBDSGetMonitorEDID(&hb, 0), 0u);
    EXPECT_TRUE(hb.MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID);
}

TEST_F(HalBds, ApertureRecheckFollowsAMovedBaseAndIgnoresZero) {
    ASSERT_EQ(boot(), 0u);
    // A base register that reads 0 must not replace the address already known.
    board->pci().poke(0x14, 0);
    EXPECT_EQ(HSLBDSValidatePhysAddr(&hb), 0u);
    EXPECT_EQ(hb.ulRegApertureAddr, 0xD8000000u);
    board->pci().poke(0x14, 0xD8000000);
    board->pci().poke(0x10, 0xD0000008);  // prefetchable flag bits are not part of the base
    EXPECT_EQ(HSLBDSValidatePhysAddr(&hb), 0u);
    EXPECT_EQ(hb.ulFbApertureAddr, 0xD0000000u);
}

TEST_F(HalBds, FirstModeSetInitialisesTheHardwareOnceAndANonVgaBoardGetsItsEngineDefaults) {
    sim::hollin::BoardConfig c = sim::hollin::z310_board();
    c.class_code = 0x038000;  // not VGA-compatible
    make_board(c);
    ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    // The strap bit of value 2 marks initialised hardware: it is clear after the information read,
    // raised by the first mode set, and makes later sets skip the initialisation.
    EXPECT_EQ(hb.flStraps & (HAL_STRAP_VGA | 2), 0u);
    HALMODEINFO m = timed_mode(k800, 8, 0x01200000, 0);
    ASSERT_EQ(HALSetMode(&hb, &m), 0u);
    EXPECT_TRUE(hb.flStraps & 2);
    EXPECT_EQ(board->regs().peek(0x1C8C), 0x280u);
    EXPECT_EQ(board->regs().peek(0x1D00), 0x800C7804u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 800u);

    // The next set finds the hardware initialised and leaves the engine registers alone.
    board->regs().poke(0x1D00, 0);
    ASSERT_EQ(HALSetMode(&hb, &m), 0u);
    EXPECT_EQ(board->regs().peek(0x1D00), 0u);
}
