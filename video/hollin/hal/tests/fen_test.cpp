// The FEN chip layer on Z510 boards: binding by device and revision and the slots bound from
// table 11, board information, the system clock and its PLL lock, memory set-up and sizing, the
// bus calibration of revision 1, power states, add-on outputs, private calls and monitor data.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fen_fixture.h"
#include "hollin/hal/tables.h"
#include "hollin/hal/tv.h"
#include "sim/hollin/tv_encoder.h"
#include "sim/i2c/devices.h"

using namespace hollin_test;
using sim::hollin::PllSetting;

class HalFen : public FenTest {};

TEST_F(HalFen, BindsByDeviceAndRevision) {
    expect_layer_of_chip(HAL_LAYER_FEN, "Z510");
    // Four revisions must all end with the same slots. Each pass starts with restart(), so a slot
    // bound for the previous revision cannot make the next pass succeed.
    for (uint8_t rev : {0, 1, 2, 0x7F}) {
        restart();
        ASSERT_EQ(boot(sim::hollin::z510_pins(), rev), 0u) << int(rev);
        const HALCHIPJMPTBL& t = hb.ChipJmpTbl;
        EXPECT_EQ(hb.pFenTbl, &HALFenTbl);
        EXPECT_EQ(hb.pKrlTbl, &HALKrlTbl);
        EXPECT_EQ(t.InitAccess, &HSLFENInitAccess);
        EXPECT_EQ(t.GetBoardInfo, &HSLFENGetBoardInfo);
        EXPECT_EQ(t.InitExtraJmpTbl, &HSLFENInitExtraJmpTbl);
        EXPECT_EQ(t.SetPowerState, &HSLFENSetPowerState);
        EXPECT_EQ(t.ValidateMode, &HSLFENValidateMode);
        EXPECT_EQ(t.ValidateVideoParameters, &HSLFENValidateVideoParameters);
        EXPECT_EQ(t.SwitchToVGA, &HSLFENSwitchToVGA);
        EXPECT_EQ(t.SetMode, &HSLFENSetMode);
        EXPECT_EQ(t.ProgramSystemClock, &HSLFENProgramSystemClock);
        EXPECT_EQ(t.SetDisplayOrg, &HSLFENSetDisplayOrg);
        EXPECT_EQ(t.SetDisplayStart, &HSLFENSetDisplayStart);
        EXPECT_EQ(t.GetMonitorEDID, &HSLFENGetMonitorEDID);
        EXPECT_EQ(t.GetAddOnInfo, &HSLFENGetAddOnInfo);
        EXPECT_EQ(t.ControlQAFCPort, &HSLFENControlQAFCPort);
        EXPECT_EQ(t.RoutePixelClock, &HSLFENRoutePixelClock);
        EXPECT_EQ(t.InitHardware, &HSLFENInitHardware);
        EXPECT_EQ(t.ValidatePhysAddr, &HSLFENValidatePhysAddr);
        EXPECT_EQ(t.ConfigOverride, &HSLFENConfigOverride);
        EXPECT_EQ(t.CustomCall, &HSLFENCustomCall);
        EXPECT_EQ(t.ValidateDualCRTCConfiguration, &HSLFENValidateDualCRTCConfiguration);
        // This slot comes from the DAC table and not from table 11, so the expected address is
        // read from HALVgaDacTbl itself and follows that table if its entry changes. The three I2C
        // slots at the end are compared in the same way.
        EXPECT_EQ(t.HALSenseMonitorLoad, HALVgaDacTbl.SenseMonitorLoad);
        // The TV slots in their order of table 6.
        const HALPFN* tv = HALTVEncTbl.aEntry;
        // The entries of table 6 share the general type HALPFN, so the typed slots are cast to it.
        // Only the addresses are compared, and nothing is called through the cast pointer.
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.GetTVOutputParameters), tv[0]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.ModifyVideoParameters), tv[2]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.GetTVProcAmp), tv[3]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.SetTVProcAmp), tv[4]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.SetTVStandard), tv[8]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.SetTVCableType), tv[9]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.DetectTV), tv[10]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.SetupTVEncoder), tv[12]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.SetTVColorBarMode), tv[15]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.SetTVPassThroughMode), tv[61]);
        EXPECT_EQ(reinterpret_cast<HALPFN>(t.SetTVDisableMode), tv[11]);
        // The plain readers are expected because the simulated bus lines do not answer like the
        // newer ones. BusLineProbeChoosesTheGpioReaders covers the other outcome.
        EXPECT_EQ(t.I2CReadClock, HALVgaDacTbl.GpioReadClock);
        EXPECT_EQ(t.I2CReadData, HALVgaDacTbl.GpioReadData);
        EXPECT_EQ(t.I2CGetMaxClockRate, HALVgaDacTbl.GpioGetMaxClockRate);
    }
}

// Has the signature of a mode function so that its address can go into table 11. The test only
// compares that address and does not call it.
ULONG patched_set_mode(PHALBOARD b, PHALMODEINFO) { return b->ulStatus; }

// Binding copies the entries of table 11 into hb.ChipJmpTbl while the board information is read. A
// patch made earlier is therefore copied along, while a later one changes the table but not the
// slot already bound. The board and chip are built by hand because boot() would bind before the
// first patch could be made.
TEST_F(HalFen, PatchesBeforeBindingAreBoundAndLaterOnesAreNot) {
    make_board(sim::hollin::z510_board());
    chip = std::make_unique<sim::hollin::FenChip>(*board);
    HALPatchJumpTable(&hb, 11, FEN_SET_MODE, reinterpret_cast<HALPFN>(patched_set_mode));
    ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    EXPECT_EQ(hb.ChipJmpTbl.SetMode, &patched_set_mode);
    // The slot keeps HSLFENValidateMode, since it was filled before this patch.
    HALPatchJumpTable(&hb, 11, FEN_VALIDATE_MODE, reinterpret_cast<HALPFN>(patched_set_mode));
    EXPECT_EQ(hb.ChipJmpTbl.ValidateMode, &HSLFENValidateMode);
}

// A board whose bus lines read back on the newer bits: line 0 low with every line an input, or
// lines 1-0 low once line 1 is driven.
UCHAR (*gpio_answer)(UCHAR control) = nullptr;
// The reader that read_dac_newer_lines passes its reads to. It is null until the test stores the
// table's entry in it, so that must happen before the wrapper is installed.
ULONG (*plain_read_dac)(PHALBOARD, UCHAR, PUCHAR) = nullptr;
// Passes each read on and replaces only the value of index 0x2B, which it works out from the line
// directions currently in 0x2A. The returned status is that of the read that was asked for, not of
// the extra read of 0x2A.
ULONG read_dac_newer_lines(PHALBOARD b, UCHAR index, PUCHAR value) {
    ULONG s = plain_read_dac(b, index, value);
    if (index == 0x2B) {
        UCHAR control = 0;
        // Goes straight to the plain reader; reading through the table would enter this wrapper
        // again.
        plain_read_dac(b, 0x2A, &control);
        *value = gpio_answer(control);
    }
    return s;
}

TEST_F(HalFen, BusLineProbeChoosesTheGpioReaders) {
    struct Case {
        UCHAR (*answer)(UCHAR);
        bool newer;
    } const cases[] = {
        {nullptr, false},
        {[](UCHAR) -> UCHAR { return 0xFE; }, true},
        {[](UCHAR control) -> UCHAR { return control == 2 ? 0xFC : 0xFF; }, true},
        {[](UCHAR control) -> UCHAR { return control == 2 ? 0xFD : 0xFF; }, false},
    };
    plain_read_dac = HALVgaDacTbl.ReadDacReg;
    for (const Case& c : cases) {
        restart();
        // Each case starts from the plain reader, whatever the case before it put into the table,
        // so the board is built without the wrapper.
        HALVgaDacTbl.ReadDacReg = plain_read_dac;
        make_board(sim::hollin::z510_board());
        // A value other than zero makes it visible if the probe leaves its own line directions
        // behind.
        board->set_dac(0x2A, 0x11);
        if (c.answer) {
            gpio_answer = c.answer;
            HALVgaDacTbl.ReadDacReg = read_dac_newer_lines;
        }
        ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
        EXPECT_EQ(hb.ChipJmpTbl.I2CReadClock, c.newer ? HALVgaDacTbl.GpioReadClockRev3 : HALVgaDacTbl.GpioReadClock);
        EXPECT_EQ(hb.ChipJmpTbl.I2CReadData, c.newer ? HALVgaDacTbl.GpioReadDataRev3 : HALVgaDacTbl.GpioReadData);
        EXPECT_EQ(board->dac(0x2A), 0x11);  // the line directions are given back
    }
}

TEST_F(HalFen, BoardInformationOfAZ510Board) {
    struct Case {
        uint8_t revision, memory_byte;
        ULONG engine_caps;
    } const cases[] = {
        {1, 0x08, 0x1EFF79FB},  // memory type 2 adds bit 11
        {3, 0x08, 0x1EFF7BFB},  // later revisions bit 9
        {3, 0x18, 0x1EFF73FB},  // memory type 5
    };
    for (const Case& c : cases) {
        restart();
        auto p = sim::hollin::z510_pins();
        // The memory byte has to be changed before boot(), which reads the block while it collects
        // the board information.
        p[92] = c.memory_byte;
        ASSERT_EQ(boot(p, c.revision), 0u);
        EXPECT_EQ(hb.flEngineCaps1, c.engine_caps) << int(c.revision);
    }
    // From here on hb still holds the last case of the loop, so the limits, sizes and clocks below
    // are checked for revision 3 with memory byte 0x18 only.
    const ULONG first[7] = {220000, 220000, 220000, 180000, 160000, 0x8001, 0};
    const ULONG second[7] = {135000, 135000, 135000, 135000, 135000, 0x8001, 0};
    EXPECT_EQ(memcmp(hb.CrtcClockLimits[0], first, sizeof first), 0);
    EXPECT_EQ(memcmp(hb.CrtcClockLimits[1], second, sizeof second), 0);
    EXPECT_EQ(hb.ulBaseMemory, 16u << 20);
    EXPECT_EQ(hb.ulAddonMemory, 0u);
    EXPECT_EQ(hb.ulRefClock, 27000u);
    EXPECT_EQ(hb.ulMaxPixClock, 220000u);
    EXPECT_EQ(hb.ulMaxPixClock2, 240000u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType, 0x100000u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, 0x180000u);
    EXPECT_EQ(hb.flOutputCaps, 0x11u);
    EXPECT_EQ(hb.SClkInfoSet1.ulSystemPllFreq, 200000u);
    EXPECT_EQ(hb.SClkInfoSet1.ucMemoryClockDiv, 0x23);
    EXPECT_EQ(hb.SClkInfoVGA.ulSystemPllFreq, 150000u);
    // The memory was initialised once at start: status bit 31 was clear.
    EXPECT_EQ(board->memory_resets(), 1u);
}

// Gives the clock tests direct views of the two option registers in the simulated configuration
// space. They read the simulator and not the HAL, so a wrong value kept by the HAL cannot hide a
// wrong register.
class HalFenClock : public FenTest {
protected:
    ULONG option() { return board->pci().peek(0x40); }
    ULONG option3() { return board->pci().peek(0x54); }
    // Takes the record by value, so the HAL gets the address of a copy even when a test passes one
    // of the records in hb. The status is cleared first, so that the result belongs to this call
    // and not to an earlier error.
    ULONG program(HALSCLKINFO r) {
        hb.ulStatus = 0;
        return HSLFENProgramSystemClock(&hb, &r);
    }
};

TEST_F(HalFenClock, DividersRefreshFieldAndSystemPll) {
    ASSERT_EQ(boot(), 0u);
    ASSERT_EQ(program(hb.SClkInfoSet1), 0u);
    // 200 MHz with a 2/3 memory ratio: 133333 kHz, refresh field (133333000 - 66667) / 4266688 = 31.
    EXPECT_EQ((option() >> 15) & 0x3F, 31u);
    EXPECT_EQ(option() & 4, 0u);
    // The three ratios are coded in separate fields: 0x12 becomes 3 at bit 3 for the graphic
    // clock, 0x23 becomes 4 at bit 13 for the memory clock, and 0x12 again becomes 3 at bit 23 for
    // the warp clock.
    EXPECT_EQ(option3(), 3u << 3 | 4u << 13 | 3u << 23);
    ULONG m = 0, n = 0, p = 0, s = 0;
    // The expected settings come from the same DAC routine, so this checks that they reach the
    // three PLL registers, with p in the low bits and s from bit 3, and not the calculation
    // itself.
    HALVgaDacTbl.CalcPixelPLL(&hb, 200000, 1, &m, &n, &p, &s);
    EXPECT_EQ(board->dac(0x2C), m);
    EXPECT_EQ(board->dac(0x2D), n);
    EXPECT_EQ(board->dac(0x2E), p | s << 3);
    EXPECT_EQ(memcmp(&hb.SClkInfo, &hb.SClkInfoSet1, 12), 0);

    // The record in the chip is not programmed again, until a D3 entry forgets it.
    board->set_dac(0x2C, 0x77);
    // The 0x77 just written is a marker. It survives only if this call finds the same record in
    // hb.SClkInfo and leaves the PLL alone.
    ASSERT_EQ(program(hb.SClkInfoSet1), 0u);
    EXPECT_EQ(board->dac(0x2C), 0x77);
    hb.ulStatus = 0;
    ASSERT_EQ(HSLFENSetPowerState(&hb, 0x80000008), 0u);
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);
    // Starts at 5 so that the zero checked below must have been stored by private call 3.
    ULONG freq = 5;
    ASSERT_EQ(HSLFENCustomCall(&hb, 3, &freq, nullptr), 0u);
    EXPECT_EQ(freq, 0u);
    ASSERT_EQ(program(hb.SClkInfoSet1), 0u);
    EXPECT_EQ(board->dac(0x2C), m);
}

// A ratio byte holds the numerator in its high digit and the denominator in its low one: 0x49 at
// 240000 kHz gives 240000 * 4 / 9 = 106666 kHz, and (106666000 - 66667) / 4266688 = 24 for the
// refresh field. The option3 column is compared only where the status is 0.
TEST_F(HalFenClock, RatioBytesAndTheRefreshLimit) {
    struct Case {
        ULONG freq;
        UCHAR graphic, memory, warp;
        ULONG status, refresh, option3;
    } const cases[] = {
        {200000, 0x12, 0x23, 0x12, 0, 31, 3u << 3 | 4u << 13 | 3u << 23},
        {240000, 0x13, 0x49, 0x25, 0, 24, 0u << 3 | 2u << 13 | 1u << 23},  // 106666 kHz
        {150000, 0x11, 0x12, 0x13, 0, 17, 5u << 3 | 3u << 13 | 0u << 23},  // 75000 kHz
        // An unknown ratio byte is an error: what follows it does nothing, and nothing is cached.
        {200000, 0x12, 0x34, 0x12, 0xB0C091C0, 0, 0},
        {200000, 0x77, 0x23, 0x12, 0xB0C091C0, 0, 0},
        // Below 66667 the subtraction wraps and the field is limited; no PLL setting reaches 50 kHz.
        {50, 0x11, 0x11, 0x11, 0x80208070, 63, 0},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(), 0u);
        HALSCLKINFO r{};
        r.ulSystemPllFreq = c.freq;
        r.ucGraphicClockDiv = c.graphic;
        r.ucMemoryClockDiv = c.memory;
        r.ucWarpClockDiv = c.warp;
        // Bits 5-4 of 0x25 are 2 and its bits 3-0 are 5, which is where the added 2u and 5u << 6
        // in the comparison below come from.
        r.ucGraphicClockDesc = 0x25;  // bits 5-4 to 1-0, bits 3-0 to 9-6
        EXPECT_EQ(program(r), c.status) << c.freq;
        // Checked for failures too, as it shows the order of the steps. An unknown ratio leaves
        // the field at 0, while the 50 kHz case already has its 63 in place when the PLL
        // calculation fails.
        EXPECT_EQ((option() >> 15) & 0x3F, c.refresh) << c.freq;
        if (c.status == 0) {
            EXPECT_EQ(option3(), c.option3 | 2u | 5u << 6) << c.freq;
            EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, c.freq);
        } else {
            EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);  // not cached
        }
    }
}

TEST_F(HalFenClock, SystemPllThatLocksOnlyAfterTheRestartOrNever) {
    for (bool ever : {true, false}) {
        restart();
        ASSERT_EQ(boot(), 0u);
        board->pci().poke(0x40, option() | 0x20);  // powered
        // Lock shows only once the whole wait has run out, that is after the restart.
        auto samples = std::make_shared<unsigned>(0);
        // Only PLL 2 is held back; the others report lock at once. The count is shared through a
        // pointer, so it goes on across the restart of the PLL: the first 10001 samples fail and
        // the next one succeeds. With ever false the samples are not counted and lock is not
        // reported at all.
        board->set_pll_lock([samples, ever](const PllSetting& s) { return s.pll != 2 || (ever && ++*samples > 10001); });
        EXPECT_EQ(program(hb.SClkInfoSet1), ever ? 0u : 0xB0C091A2u);
        EXPECT_EQ(option() & 0x20, 0x20u);
        // A PLL that did not lock leaves the frequency at 0, so a later request with the same
        // record is programmed and not skipped as already in the chip.
        EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, ever ? 200000u : 0u);
    }
}

// The code alone does not decide the result: 0x33 gives 0xD with a second limit of 240000 kHz but
// 0xF with 230000.
TEST_F(HalFenClock, CodecClockCodes) {
    struct Case {
        ULONG code, max2, bits;
    } const cases[] = {
        {0x13, 240000, 0xD}, {0x23, 240000, 0xF}, {0x33, 240000, 0xD}, {0x33, 230000, 0xF}, {0x02, 230000, 0x2},
    };
    ASSERT_EQ(boot(), 0u);
    for (const Case& c : cases) {
        // Bits 27-24 start clear and the rest set, so the comparison shows both the new code and
        // that its neighbours are kept. Code 0x13 must give 0xFDFFFFFF.
        board->pci().poke(0x50, 0xF0FFFFFF);
        hb.ulMaxPixClock2 = c.max2;
        ULONG code = c.code;
        ASSERT_EQ(HSLFENCustomCall(&hb, 1, &code, nullptr), 0u);
        EXPECT_EQ(board->pci().peek(0x50), 0xF0FFFFFFu | c.bits << 24) << std::hex << c.code;
    }
}

TEST_F(HalFenClock, MemoryControllerSetUp) {
    for (uint8_t memory : {0x08, 0x18}) {
        restart();
        auto p = sim::hollin::z510_pins();
        p[92] = memory;
        ASSERT_EQ(boot(p), 0u);
        // 0x001F8000 is bits 20-15 all set, a refresh field of 63.
        board->pci().poke(0x40, 0x001F8000);  // a refresh field that SGRAM set-up keeps
        // Booting may already have reset the memory, so the test counts from here and expects
        // exactly one more reset.
        unsigned resets = board->memory_resets();
        ASSERT_EQ(HSLFENSGRAMInit(&hb), 0u);
        ULONG o = option();
        EXPECT_EQ((o & 0x4000) != 0, memory == 0x08);
        EXPECT_EQ(o & 0x1F8000, 0x1F8000u);
        EXPECT_EQ(o & 0x1C00, 0x1C00u);  // the PInS option bits
        EXPECT_EQ(board->regs().peek(0x1C08), hb.SClkInfoSet1.ulMCTLWTST);
        EXPECT_EQ(board->regs().peek(0x1E44), HALBiosDword(&hb, HAL_OFS_MEMCTL));
        EXPECT_EQ(board->regs().peek(0x1C1C), 0xFFFFFFFFu);
        EXPECT_EQ(board->memory_resets(), resets + 1);
    }
}

// The parameter block and the board disagree on purpose. With 16 MB in the block and 8 MB fitted,
// a result of 8 MB can only come from the probe.
TEST_F(HalFenClock, MemoryIsSizedByProbingWhenTheBlockIsNotFromTheRom) {
    auto config = sim::hollin::z510_board();
    // The image is moved from rom to legacy_rom before the board is built. The block is then found
    // by the other route, which bit 3 of flStraps records.
    config.legacy_rom = config.rom;
    config.rom = {0, 0};
    config.memory = 8u << 20;  // the block says 16 MB
    make_board(config);
    chip = std::make_unique<sim::hollin::FenChip>(*board);
    host.bVgaEnabled = TRUE;
    ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    EXPECT_EQ(hb.flStraps & 0x8, 0x8u);
    EXPECT_EQ(hb.ulBaseMemory, 8u << 20);
    EXPECT_GE(board->memory_resets(), 1u);  // initialised before the probe
}

// For revision 1 the measured compensation goes into the bus configuration from bit 8: 0x2A gives
// 0x1FA02A08, and a measurement of 0 is replaced by 0x33, giving 0x1FA03308. While no calibration
// is reported the chip is reset and tried again; after eight resets the call ends with an error,
// yet the register still has its value.
TEST_F(HalFenClock, BusCalibrationOfRevisionOne) {
    struct Case {
        uint8_t revision, compensation;
        unsigned resets_needed;
        ULONG status, bus_config;
        unsigned resets;
    } const cases[] = {
        {1, 0x2A, 0, 0, 0x1FA00008 | 0x2A << 8, 0},
        {1, 0x00, 0, 0, 0x1FA00008 | 0x33 << 8, 0},  // nothing measured: the default
        {1, 0x2A, 2, 0, 0x1FA00008 | 0x2A << 8, 2},  // taken after two chip resets
        {1, 0x2A, sim::hollin::FenChip::kNever, 0xB0C171A3, 0x1FA00008 | 0x2A << 8, 8},
        {0, 0x2A, 0, 0, 1, 0},  // revision 0 only sets bit 0
        {2, 0x2A, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(sim::hollin::z510_pins(), c.revision), 0u);
        board->pci().poke(0xF4, 5);
        board->pci().poke(0xF8, 0x1F000104);
        chip->set_compensation(c.compensation);
        chip->set_resets_to_calibrate(c.resets_needed);
        // The header is noted before power-up because a chip reset loses it. The cases with resets
        // then prove that it was written back.
        ULONG bar0 = board->pci().peek(0x10), bar1 = board->pci().peek(0x14), subsys = board->pci().peek(0x2C);
        EXPECT_EQ(HSLFENPowerUp(&hb), c.status) << int(c.revision) << " " << c.resets_needed;
        EXPECT_EQ(chip->chip_resets(), c.resets);
        if (c.revision == 0) {
            EXPECT_EQ(board->regs().peek(0x1E4C), 1u);
        } else if (c.revision == 1) {
            EXPECT_EQ(chip->bus_config(), c.bus_config);
        }
        // Each reset gives the configuration header back, the subsystem id through its write alias.
        EXPECT_EQ(board->pci().peek(0x10), bar0);
        EXPECT_EQ(board->pci().peek(0x14), bar1);
        EXPECT_EQ(board->pci().peek(0x2C), subsys);
        EXPECT_EQ(board->pci().peek(0xF8), 0x1F000104u);
        // Bit 31 of 0x1E14 is set only on success, so it is still clear after the calibration that
        // fails.
        EXPECT_EQ((board->regs().peek(0x1E14) & 0x80000000u) != 0, c.status == 0);
    }
}

// The latency timer is raised to 0x40 but not lowered: 0x20 becomes 0x40 and 0x80 stays. The
// registers are first given values opposite to the expected ones, so that each check proves a
// write.
TEST_F(HalFenClock, PowerUpAndHardwareInitialisation) {
    for (uint8_t latency : {0x20, 0x80}) {
        restart();
        ASSERT_EQ(boot(), 0u);
        board->pci().poke(0x0D, latency, 1);
        board->regs().poke(0x2C3C, 7);
        board->regs().poke(0x3D6C, 7);
        board->regs().poke(0x1C1C, 0);
        ASSERT_EQ(HSLFENInitHardware(&hb), 0u);
        EXPECT_EQ(hb.flStraps & 2, 2u);
        EXPECT_EQ(board->pci().peek(0x0D, 1), std::max<uint8_t>(latency, 0x40));
        EXPECT_EQ(board->regs().peek(0x2C3C), 0u);
        EXPECT_EQ(board->regs().peek(0x3D6C), 0u);
        EXPECT_EQ(board->regs().peek(0x1C1C), 0xFFFFFFFFu);
        EXPECT_EQ(board->regs().peek(0x1E14) & 0x80000000u, 0x80000000u);
        EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 200000u);  // set 1
        EXPECT_EQ(board->dac(0x1E) & 0x11, 0x11);           // PLLs powered
    }
}

// The VGA switch and the D3 entry both wait for the engine and must pass its error on unchanged.
// The status is cleared between the calls so that each one has to raise the error itself.
TEST_F(HalFenClock, AStuckEngineEndsTheWaitInTheLayersError) {
    ASSERT_EQ(boot(), 0u);
    board->set_engine_stuck(true);
    EXPECT_EQ(HSLFENWaitEngineNotBusy(&hb), 0xB0C161A0u);
    hb.ulStatus = 0;
    EXPECT_EQ(HALSwitchToVGA(&hb), 0xB0C161A0u);
    hb.ulStatus = 0;
    EXPECT_EQ(HALSetPowerState(&hb, 0x80000008), 0xB0C161A0u);
}

class HalFenPower : public FenTest {};

TEST_F(HalFenPower, D3AndBackRestoreTheChip) {
    ASSERT_EQ(boot(), 0u);
    // Marks the hardware as initialised, so that the cleared bit after the return from D3 shows a
    // real change.
    hb.flStraps |= 2;
    auto& pci = board->pci();
    pci.poke(0x2C, 0x5A5A7D14);
    pci.poke(0xF8, 0x1F000104);
    // The low three bits of 0x1E are 6 and move to bits 23-21, while the high byte 0x03 stays in
    // place: 0x00C00000 | 0x03000000 = 0x03C00000. That value is kept on the way into D3 and must
    // be found in register 0x1E4C after the return.
    pci.poke(0xF4, 0x0300001E);
    board->set_dac(0x44, 0x12);
    board->set_dac(0x4A, 0x34);
    board->regs().poke(0x1E70, 0x40);
    board->regs().poke(0x1E5C, 0x77);
    // The values poked above have to be saved during this call, since the registers are zeroed
    // right after it.
    ASSERT_EQ(HALSetPowerState(&hb, 0x80000008), 0u);
    EXPECT_EQ(hb.ulConfigOverride2 & 0x1FE00000, 0x1FE00000u);
    EXPECT_EQ(hb.ulConfigOverride1, 6u << 21 | 0x03000000u);
    // Power is lost: the chip's registers read back as after a reset.
    pci.poke(0x2C, 0);
    pci.poke(0xF8, 0);
    board->set_dac(0x44, 0);
    board->set_dac(0x4A, 0);
    board->regs().poke(0x1E70, 0);
    board->regs().poke(0x1E5C, 0);
    board->regs().poke(0x1E14, 0);
    ASSERT_EQ(HALSetPowerState(&hb, 0x80000000), 0u);
    EXPECT_EQ(pci.peek(0x2C), 0x5A5A7D14u);  // written through its alias 0x4C
    EXPECT_EQ(pci.peek(0xF8), 0x1F000104u);
    EXPECT_EQ(board->dac(0x44), 0x12);
    EXPECT_EQ(board->dac(0x4A), 0x34);
    EXPECT_EQ(board->dac(0x1A) & 4, 0);
    // The saved 0x40 comes back with bit 3 added.
    EXPECT_EQ(board->regs().peek(0x1E70), 0x48u);
    EXPECT_EQ(board->regs().peek(0x1E5C), 0u);  // saved, not written back
    EXPECT_EQ(hb.flStraps & 2, 0u);             // the next mode set initialises again
    EXPECT_EQ(board->regs().peek(0x1E14) & 0x80000000u, 0x80000000u);
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 150000u);  // the VGA record
    EXPECT_EQ(board->regs().peek(0x1E4C) & 0x1FE00000u, 6u << 21 | 0x03000000u);
}

// Stopping the clocks also forgets the record in the chip. Without that, the restart would take
// the old frequency for current and leave the system PLL unprogrammed.
TEST_F(HalFenPower, ClockStopAndRestart) {
    ASSERT_EQ(boot(), 0u);
    HALMODEINFO m = mode(640, 480, 8, 0x01200000);
    ASSERT_EQ(HALSetMode(&hb, &m), 0u);
    board->regs().poke(0x3C10, 0x101);
    ASSERT_EQ(HALSetPowerState(&hb, 0x50000008), 0u);
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);
    EXPECT_EQ(board->dac(0x1E) & 0x11, 0);
    EXPECT_EQ(board->dac(0x1A) & 0x0C, 0x04);
    // From 0x101 the stop clears bit 0, sets bit 3 and keeps bit 8. After the restart bit 0 is
    // back and bit 3 stays, so the low byte reads 0x09.
    EXPECT_EQ(board->regs().peek(0x3C10), 0x108u);
    // The inverted mask is 0x00300C03, the two-bit fields at bits 0, 10 and 20 that select the
    // clock sources. All three must be zero while the clocks are stopped.
    EXPECT_EQ(board->pci().peek(0x54) & ~0xFFCFF3FCu, 0u);
    ASSERT_EQ(HALSetPowerState(&hb, 0x50000000), 0u);
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 200000u);  // the VGA record, then the mode's again
    EXPECT_EQ(board->dac(0x1E) & 0x11, 0x11);
    EXPECT_EQ(board->dac(0x1A) & 0x0C, 0x08);
    EXPECT_EQ(board->regs().peek(0x3C10) & 0xFF, 0x09u);
}

// The cases run on one board without a restart, so their order matters: the first clears bit 0 of
// DAC register 0x1E, the second sets it again, and the others must leave 0x19 as it is.
TEST_F(HalFenPower, BlankingAndOtherClasses) {
    ASSERT_EQ(boot(), 0u);
    hb.ModeInfoCRTC[0].flModeType = 0x01200000;  // first CRTC on the DAC
    board->set_dac(0x1E, 0x19);
    board->regs().poke(0x3C10, 0x1234);
    struct Case {
        ULONG state;
        UCHAR dac1e;
    } const cases[] = {
        {0x30000001, 0x18}, {0x40000001, 0x19}, {0x30000002, 0x19},  // second CRTC has no output
        {0x20000000, 0x19}, {0x10000008, 0x19},                     // no CRTC on the encoder
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HALSetPowerState(&hb, c.state), 0u) << std::hex << c.state;
        EXPECT_EQ(board->dac(0x1E), c.dac1e) << std::hex << c.state;
    }
    // The second CRTC's control register still holds its marker, so none of these calls wrote
    // another value to it.
    EXPECT_EQ(board->regs().peek(0x3C10), 0x1234u);
}

TEST_F(HalFenPower, MonitorStatesThroughTheEncoder) {
    ASSERT_EQ(boot(), 0u);
    auto encoder = std::make_shared<sim::hollin::TvEncoder>(0xEA);
    board->i2c(1).add(encoder);
    // The encoder joins the bus only after boot() has read the board information, so its address
    // is entered by hand. It must match the one given to the simulated device.
    hb.ucTVEncoderAddr = 0xEA;
    HALMODEINFO& m = hb.ModeInfoCRTC[1];
    m = mode(800, 600, 16, 0x08480000);  // the second CRT behind the encoder
    // With the timing of this mode, 961 >> 3 = 120, and 120 * 8 - 2 = 958. Words 0xA0 and 0x96
    // hold this value while their signal runs and 0 while it is stopped.
    ULONG t = ((800 + 16 + 96 + 48 + 1) >> 3) * 8 - 2;
    auto word = [&](uint8_t reg) { return encoder->regs()[reg] | encoder->regs()[reg + 1] << 8; };
    ASSERT_EQ(HALSetPowerState(&hb, 0x10000008), 0u);
    EXPECT_EQ(word(0xA0), 0u);
    EXPECT_EQ(word(0x96), 0u);
    EXPECT_EQ(encoder->regs()[0xD4] & 0x10, 0x10);
    EXPECT_EQ(encoder->regs()[0xBF] & 0x40, 0x40);
    // An intermediate state: only word 0xA0 gets its value back. Word 0x96 and the two control
    // bits follow in the next call, so the three states have to be taken in this order.
    ASSERT_EQ(HALSetPowerState(&hb, 0x10000004), 0u);
    EXPECT_EQ(word(0xA0), t);
    ASSERT_EQ(HALSetPowerState(&hb, 0x10000000), 0u);
    EXPECT_EQ(word(0x96), t);
    EXPECT_EQ(encoder->regs()[0xD4] & 0x10, 0);
    EXPECT_EQ(encoder->regs()[0xBF] & 0x40, 0);
}

TEST_F(HalFenPower, SwitchToVgaLeavesADisabledSecondHeadAlone) {
    for (bool second_head : {true, false}) {
        restart();
        ASSERT_EQ(boot(), 0u);
        ASSERT_EQ(HSLFENInitHardware(&hb), 0u);
        if (!second_head) {
            ULONG none = 0;
            // Private call 0xC9 turns the second head off, which the VGA switch must then respect.
            ASSERT_EQ(HALCustomCall(&hb, 0xC9, &none, nullptr), 0u);
        }
        board->regs().poke(0x3C10, 0x101);
        hb.ModeInfoCRTC[0].ulDispWidth = 1024;
        ASSERT_EQ(HALSwitchToVGA(&hb), 0u);
        // The marker 0x101 must be overwritten with the second head enabled and must survive with
        // it disabled.
        EXPECT_EQ(board->regs().peek(0x3C10) == 0x101u, !second_head);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 0u);
        EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 150000u);
        EXPECT_EQ(board->crtcext(1), 0);
        EXPECT_EQ(board->crtcext(3), 0);
        EXPECT_EQ(board->dac(0x1E) & 0x08, 0);
    }
}

// The mask chooses which bits come from the value; the rest come from the defaults and from the
// bus command at 0xF4. There 0x0A000005 gives 5 << 21 | 0x0A000000 = 0x0AA00000, so the first case
// ends as 0x0AA00FF0. With a full mask the value alone is written.
TEST_F(HalFenPower, BusConfigurationOverride) {
    struct Case {
        uint8_t revision;
        ULONG value, mask, expected;
    } const cases[] = {
        {1, 0x00000FF0, 0x00000FF0, 0x00000FF0 | 5u << 21 | 0x0A000000},
        {5, 0, 0, 0x60000003 | 5u << 21 | 0x0A000000},
        {5, 0x1FE00000, 0xFFFFFFFF, 0x1FE00000},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(sim::hollin::z510_pins(), c.revision), 0u);
        board->pci().poke(0xF4, 0x0A000005);
        board->regs().poke(0x1E4C, 0);
        EXPECT_EQ(HALConfigOverride(&hb, c.value, c.mask), 0u);
        EXPECT_EQ(board->regs().peek(0x1E4C), c.expected) << std::hex << c.value;
    }
}

class HalFenCalls : public FenTest {};

// The outputs of the two add-ons combine by OR: 0xB001B | 0x70015 = 0xF001F. With the second head
// off, the mask 0xFFF0FFE1 reduces that to 1, the first output alone. A panel also lowers the
// second CRTC's limit from 135000 to 110000 kHz.
TEST_F(HalFenCalls, AddOnProbeGivesTheOutputs) {
    struct Case {
        bool encoder, panel, second_head;
        ULONG caps;
        UCHAR panel_port;
    } const cases[] = {
        {false, false, true, 0x11, 0},
        {true, false, true, 0xB001B, 0},  // the CRT too: no port expander on a later revision
        {false, true, true, 0x70015, 6},
        {true, true, true, 0xF001F, 6},
        {true, true, false, 0xF001F & 0xFFF0FFE1, 6},
    };
    for (const Case& c : cases) {
        restart();
        auto p = sim::hollin::z510_pins();
        p[0x5D] = 0x20;  // add-on bus
        // Board and devices are put together by hand, because the probe runs inside
        // HALGetBoardInfo and finds only what is already on the bus.
        make_board(sim::hollin::z510_board(p));
        chip = std::make_unique<sim::hollin::FenChip>(*board);
        if (c.encoder) {
            auto encoder = std::make_shared<sim::hollin::TvEncoder>(0x36);
            board->i2c(1).add(encoder);
        }
        if (c.panel) {
            // For the probe a panel is simply a device that answers at 0x4C on bus 1.
            board->i2c(1).add(std::make_shared<sim::i2c::RegisterDevice>(0x4C));
        }
        ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
        if (!c.second_head) {
            ULONG none = 0;
            // Comes after the probe, so the outputs already found have to be reduced by the call
            // itself.
            ASSERT_EQ(HALCustomCall(&hb, 0xC9, &none, nullptr), 0u);
        }
        EXPECT_EQ(hb.flOutputCaps, c.caps) << c.encoder << c.panel << c.second_head;
        EXPECT_EQ(hb.ucFlatPanelDDCBus, c.panel_port);
        EXPECT_EQ(hb.CrtcClockLimits[1][1], c.panel ? 110000u : 135000u);
    }
}

TEST_F(HalFenCalls, PrivateCalls) {
    ASSERT_EQ(boot(), 0u);
    ASSERT_EQ(HALInitHardware(&hb), 0u);  // a record in the chip to take the ratios from
    ULONG freq = 190000;
    // Call 4 takes only a frequency. It completes the user record with the ratios of the record in
    // the chip, which is why the hardware had to be initialised first, and then programs it.
    ASSERT_EQ(HALCustomCall(&hb, 4, &freq, nullptr), 0u);
    EXPECT_EQ(hb.flStraps & 4, 4u);
    EXPECT_EQ(hb.SClkInfoUser.ulSystemPllFreq, 190000u);
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 190000u);  // programmed
    ULONG read = 0;
    ASSERT_EQ(HALCustomCall(&hb, 3, &read, nullptr), 0u);
    EXPECT_EQ(read, 190000u);
    UCHAR standard = 1;  // reaches the encoder layer, which finds no encoder on this board
    EXPECT_EQ(HALCustomCall(&hb, 100, &standard, nullptr), 0xB0706060u);
    HALMODEINFO m = mode(640, 480, 8, 0x01200000);
    ASSERT_EQ(HALCustomCall(&hb, 0x66, &m, nullptr), 0u);
    EXPECT_EQ(m.ulFBPitch, 640u);
    ULONG none = 0;
    ASSERT_EQ(HALCustomCall(&hb, 0xC9, &none, nullptr), 0u);
    EXPECT_EQ(hb.flStraps & 0x400, 0x400u);
    ASSERT_EQ(HALCustomCall(&hb, 0xCA, &none, nullptr), 0u);
    EXPECT_EQ(hb.flStraps & 0x400, 0u);
    // The copy shows that an unknown call number returns its error without changing the user clock
    // record.
    HALSCLKINFO before = hb.SClkInfoUser;
    EXPECT_EQ(HALCustomCall(&hb, 0x99, &none, nullptr), 0xB0C15065u);
    EXPECT_EQ(memcmp(&before, &hb.SClkInfoUser, sizeof before), 0);
    // The layer is entered directly here, so the error of the call before is cleared first.
    // Outputs 0 to 2 exist, and 3 is refused.
    hb.ulStatus = 0;
    EXPECT_EQ(HSLFENGetMonitorEDID(&hb, 3), 0xB0C13130u);
}

TEST_F(HalFenCalls, MonitorDataOfTheThreeOutputs) {
    // The panel answers at its first address: the others are never tried.
    ASSERT_EQ(boot(), 0u);
    auto panel = std::make_shared<sim::i2c::EdidEeprom>(0xA6, edid13());
    board->i2c(0).add(panel);
    // Register 0x1E1C gets a recognisable value because reading the panel uses it for a time and
    // must give it back.
    board->regs().poke(0x1E1C, 0x47);
    // The data of output 2 goes into MonitorInfo[1], so the output number is not the index of the
    // record.
    ASSERT_EQ(HSLFENGetMonitorEDID(&hb, 2), 0u);
    EXPECT_EQ(hb.MonitorInfo[1].flMonitor & HAL_MON_EDID_VALID, HAL_MON_EDID_VALID);
    // The simulated bus logs the addresses it was asked for. The panel sits at 0xA6, so neither
    // 0xA2 nor 0xA0 may appear in the log.
    const auto& asked = board->i2c(0).addresses();
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 0xA2), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), 0xA0), 0);
    EXPECT_EQ(board->regs().peek(0x1E1C), 0x47u);
    EXPECT_EQ(hb.ucI2CExpanderShadow & 0x20, 0x20);

    // No EDID on the DAC: a load found by sensing marks a monitor present, and a missing monitor
    // is no error.
    for (bool load : {true, false}) {
        // Starts with a new board, so the panel's EDID from the first half cannot answer for the
        // DAC.
        restart();
        ASSERT_EQ(boot(), 0u);
        board->set_monitor_load(load);
        EXPECT_EQ(HSLFENGetMonitorEDID(&hb, 0), 0u);
        EXPECT_EQ(hb.MonitorInfo[0].flMonitor & HAL_MON_PRESENT, load ? HAL_MON_PRESENT : 0u);
        // Both bits are expected whether or not a load was found.
        EXPECT_EQ(board->crtcext(1) & 0x30, 0x30);
    }
}
