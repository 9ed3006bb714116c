// The WUD and HOP chip layers on Z610 and Z110 boards: binding by device and revision, board
// information, system clocks and their PLL, memory set-up, power states and output probing.
#include <cstring>
#include <memory>

#include "hop_fixture.h"
#include "hollin/hal/hop.h"
#include "hollin/hal/wud.h"
#include "hollin/hal/z7x0.h"
#include "sim/clock.h"
#include "sim/hollin/tv_encoder.h"
#include "sim/i2c/devices.h"

using namespace hollin_test;

namespace {

// The type is the one that the load sense leaves in ModeInfoCRTC[0].
HALMODEINFO probe_like_mode() { return timed_mode(k640, 8, 0x01200000, 0); }

}  // namespace

class HalHop : public HopTest {};

TEST_F(HalHop, BindsByDeviceAndRevision) {
    expect_layer_of_chip(HAL_LAYER_WUD, "Z610");
    expect_layer_of_chip(HAL_LAYER_HOP, "Z110");
    // HOP has a mode set of its own but binds HSLZ720InitAccess, so a change to that routine
    // reaches these chips as well.
    struct Case {
        uint16_t device;
        uint8_t revision;
        PHAL_MODE_FN set_mode;
        PHAL_BOARD_FN init_access;
        const char* layer;
    } const cases[] = {
        {0x7B06, 2, HSLWUDSetMode, HSLWUDInitAccess, "WUD"},
        {0x7B06, 3, HSLWUDSetMode, HSLWUDInitAccess, "WUD"},
        {0x7B55, 1, HSLHOPSetMode, HSLZ720InitAccess, "HOP"},
        {0x7B5B, 0x10, HSLHOPSetMode, HSLZ720InitAccess, "HOP"},
    };
    for (const Case& c : cases) {
        restart();
        if (c.device == 0x7B06) {
            ASSERT_EQ(boot_wud(sim::hollin::z610_pins(), c.revision), 0u);
        } else {
            // boot_hop takes no revision, hence the board is made and read by hand.
            make_board(sim::hollin::z110_board(sim::hollin::z110_pins(), c.device, c.revision));
            ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
        }
        HAL_LAYER layer = HALSelectChipLayer(c.device, c.revision);
        EXPECT_STREQ(HALChipLayers[layer].pszName, c.layer);
        EXPECT_EQ(HALChipLayers[layer].InitAccess, c.init_access);
        const HALCHIPJMPTBL& t = hb.ChipJmpTbl;
        EXPECT_EQ(t.SetMode, c.set_mode) << std::hex << c.device;
        EXPECT_EQ(t.I2CReadClock, HALVgaDacTbl.GpioReadClock);  // no revision test
        EXPECT_EQ(t.I2CReadData, HALVgaDacTbl.GpioReadData);
        EXPECT_EQ(t.HALSenseMonitorLoad, &HALSenseMonitorLoad);
        EXPECT_EQ(hb.pKrlTbl, nullptr);
        ULONG unused = 0;
        hb.ulStatus = 0;
        // An operation that the layer does not offer still has a callable slot, which answers
        // 0xB0303065. Status is cleared between the calls so that each answer is its own.
        EXPECT_EQ(t.ConfigOverride(&hb, 0, 0), 0xB0303065u);
        hb.ulStatus = 0;
        EXPECT_EQ(t.SetDisplayOrg(&hb, 0, 0), 0xB0303065u);
        hb.ulStatus = 0;
        EXPECT_EQ(t.ModifyVideoParameters(&hb, nullptr, 0, 0), 0xB0303065u);
        hb.ulStatus = 0;
        if (c.device == 0x7B06) {
            EXPECT_EQ(t.RoutePixelClock(&hb, 2), 0xB0303065u);
            hb.ulStatus = 0;
            EXPECT_EQ(t.CustomCall(&hb, 0, nullptr, nullptr), 0xB0303065u);
            hb.ulStatus = 0;
            EXPECT_EQ(t.SetTVStandard(&hb, 0), 0xB0303065u);
            hb.ulStatus = 0;
            // A pattern in all four bytes catches a callee that clears just the low one.
            unused = 0xA5A5A5A5;
            EXPECT_EQ(t.DetectTV(&hb, &unused), 0u);
            EXPECT_EQ(unused, 0u);  // no TV, and the whole word says so
            // make_board had linked this table, so the null shows that binding WUD takes it away
            // again.
            EXPECT_EQ(hb.pDacOutTbl, nullptr);
        } else {
            // HOP does fill this slot: code 2 is refused with an error of the layer's own, not
            // with the common 0xB0303065.
            EXPECT_EQ(t.CustomCall(&hb, 2, &unused, nullptr), 0xB0A15065u);
            EXPECT_EQ(t.ValidatePhysAddr, &HSLOldValidatePhysAddr);
            EXPECT_EQ(t.SetupTVEncoder, reinterpret_cast<PHAL_MODE_FN>(HALTVEncTbl.aEntry[12]));
            // The flat-panel routes and the add-on scan reach table 7.
            EXPECT_EQ(hb.pDacOutTbl, &HALDacOutTbl);
        }
    }
}

TEST_F(HalHop, WudAperturesFollowTheRevision) {
    struct Case {
        uint8_t revision;
        ULONG limit24, limit32;
    } const cases[] = {{2, 158000, 136000}, {3, 192000, 144000}};
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot_wud(sim::hollin::z610_pins(), c.revision), 0u);
        // Below revision 3 the registers decode through the first base register.
        EXPECT_EQ(board->pci().peek(c.revision < 3 ? 0x10 : 0x14) & ~0xFu, 0xD8000000u);
        // The two base registers trade places with the revision: revision 2 has the registers at
        // 0x10 and the frame buffer at 0x14, revision 3 the reverse. The resulting addresses must
        // be the same.
        EXPECT_EQ(hb.ulRegApertureAddr, 0xD8000000u) << int(c.revision);
        EXPECT_EQ(hb.ulFbApertureAddr, 0xD0000000u);
        // The limits are indexed by depth, with entry 3 for 24 bits and entry 4 for 32.
        EXPECT_EQ(hb.CrtcClockLimits[0][3], c.limit24);
        EXPECT_EQ(hb.CrtcClockLimits[0][4], c.limit32);
        EXPECT_EQ(hb.aulClockLimit[0], 200000u);
        // A zero base is ignored, and the frame buffer's flag bits are not part of its base.
        board->pci().poke(c.revision < 3 ? 0x14 : 0x10, 0xD0000008);
        // With revision 2 this zeroes 0x10, the register base, while 0x14 holds 0xD0000008. The
        // frame buffer address must drop the 8, and the register address must keep its earlier
        // value.
        board->pci().poke(c.revision < 3 ? 0x10 : 0x14, 0);
        EXPECT_EQ(HSLWUDValidatePhysAddr(&hb), 0u);
        EXPECT_EQ(hb.ulFbApertureAddr, 0xD0000000u);
        EXPECT_EQ(hb.ulRegApertureAddr, 0xD8000000u);
    }
}

TEST_F(HalHop, WudBoardInformationByMemoryFound) {
    // The clock byte is in MHz and the PLL runs at three times that, matching graphics code 0x13:
    // 45 gives 135000 kHz. 0xFF counts as not given and falls back to 40, or 120000.
    struct Case {
        uint32_t memory;
        UCHAR clock2B;
        ULONG freq;
    } const cases[] = {
        {8u << 20, 50, 180000},    // 8 MB: byte 0x2E
        {4u << 20, 50, 165000},    // 4 MB: byte 0x2D
        {2u << 20, 0xFF, 120000},  // 2 MB, no clock given: 40 MHz
        {2u << 20, 45, 135000},
    };
    for (const Case& c : cases) {
        restart();
        std::vector<uint8_t> p = sim::hollin::z610_pins();
        // The first two rows set this byte to 50, which would give 150000; their other results
        // show that it is not used with 4 or 8 MB.
        p[0x2B] = c.clock2B;
        ASSERT_EQ(boot_wud(p, 3, c.memory), 0u);
        EXPECT_EQ(hb.ulBaseMemory, c.memory);
        EXPECT_EQ(hb.ulAddonMemory, 0u);
        EXPECT_EQ(hb.ulMemoryType, 1u);
        for (const HALSCLKINFO* s : {&hb.SClkInfoSet1, &hb.SClkInfoVGA, &hb.SClkInfoSet2}) {
            EXPECT_EQ(s->ulSystemPllFreq, c.freq) << c.memory;
            EXPECT_EQ(s->ucGraphicClockDiv, 0x13);
            EXPECT_EQ(s->ucMemoryClockDiv, 0x12);
            EXPECT_EQ(s->ulMCTLWTST, 0x101u);  // memory option bits 0 and 8
        }
    }
    // These checks look at the last board of the loop, the one with 2 MB.
    EXPECT_EQ(hb.flEngineCaps1, 0x0101783Bu);
    EXPECT_EQ(hb.CrtcClockLimits[0][5], 0x8001u);
    // The chip was not powered up: the information read initialised the memory once.
    EXPECT_EQ(board->memory_resets(), 1u);
    EXPECT_EQ(option() & 0x5E00, 0x4E00u);
    // The same 0x101 that the clock records carry in ulMCTLWTST, now found in the chip.
    EXPECT_EQ(board->regs().peek(0x1C08), 0x101u);
    // A board probed up to 8 MB only, whatever it carries.
    restart();
    ASSERT_EQ(boot_wud(sim::hollin::z610_pins(), 3, 16u << 20), 0u);
    EXPECT_EQ(hb.ulBaseMemory, 8u << 20);
}

TEST_F(HalHop, HopBoardInformationMemoryTypesAndClocks) {
    // Bit 0 of byte 0x36 adds 2 to the type and bit 2 adds 1, so 0x05 gives 1 + 2 + 1 = 4. Bit 4
    // of byte 0x34 makes it type 5, the one type here whose capabilities lack bit 11.
    struct Type {
        UCHAR b34, b36;
        ULONG type, caps;
    } const types[] = {
        {0x05, 0x00, 1, 0x1057ABB}, {0x05, 0x01, 3, 0x1057ABB}, {0x05, 0x04, 2, 0x1057ABB},
        {0x05, 0x05, 4, 0x1057ABB}, {0x15, 0x01, 5, 0x10572BB},
    };
    for (const Type& t : types) {
        restart();
        std::vector<uint8_t> p = sim::hollin::z110_pins();
        p[0x34] = t.b34;
        p[0x36] = t.b36;
        ASSERT_EQ(boot_hop(p), 0u);
        EXPECT_EQ(hb.ulMemoryType, t.type) << int(t.b36);
        EXPECT_EQ(hb.flEngineCaps1, t.caps);
    }

    // Clock bytes are in MHz and are multiplied by the graphics divider. Bit 0 of byte 0x34
    // selects a third, so 55 becomes 165000; without it the divider is a half, so 50 becomes
    // 100000 and 45 in byte 0x2B a VGA clock of 90000. Bit 2 moves the warp code from 0x11 to
    // 0x12. With 0x2B at 0xFF the VGA clock equals that of Set1.
    struct Clock {
        uint32_t memory;
        UCHAR b2B, b2C, b2E, b34;
        ULONG set1, vga;
        UCHAR graphics, warp;
    } const clocks[] = {
        // 4 MB add-on: byte 0x2E given, so the clock without add-on memory (0x2C) serves.
        {8u << 20, 0xFF, 60, 62, 0x05, 180000, 180000, 0x13, 0x12},
        {8u << 20, 0xFF, 60, 0xFF, 0x05, 180000, 180000, 0x13, 0x12},  // none for 4 MB: 60 MHz
        {8u << 20, 0xFF, 50, 0xFF, 0x05, 180000, 180000, 0x13, 0x12},
        {8u << 20, 45, 50, 62, 0x00, 100000, 90000, 0x12, 0x11},       // a half of the PLL
        {4u << 20, 0xFF, 55, 0xFF, 0x01, 165000, 165000, 0x13, 0x11},  // no add-on: byte 0x2C
    };
    for (const Clock& c : clocks) {
        restart();
        std::vector<uint8_t> p = sim::hollin::z110_pins();
        p[0x2B] = c.b2B;
        p[0x2C] = c.b2C;
        p[0x2E] = c.b2E;
        p[0x34] = c.b34;
        sim::hollin::BoardConfig config = sim::hollin::z110_board(p);
        config.memory = c.memory;
        make_board(config);
        ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
        EXPECT_EQ(hb.ulBaseMemory, 4u << 20);
        // The base stays at 4 MB and the rest counts as add-on: 8 MB splits into 4 and 4, and 4 MB
        // leaves 0.
        EXPECT_EQ(hb.ulAddonMemory, c.memory - (4u << 20));
        EXPECT_EQ(hb.SClkInfoSet1.ulSystemPllFreq, c.set1) << int(c.b2C) << " " << int(c.b2E);
        EXPECT_EQ(hb.SClkInfoVGA.ulSystemPllFreq, c.vga);
        for (const HALSCLKINFO* s : {&hb.SClkInfoSet1, &hb.SClkInfoVGA}) {
            EXPECT_EQ(s->ucGraphicClockDiv, c.graphics);
            EXPECT_EQ(s->ucMemoryClockDiv, 0x12);
            EXPECT_EQ(s->ucWarpClockDiv, c.warp);
            EXPECT_EQ(s->ulMCTLWTST, 0x01250A21u);
        }
        EXPECT_EQ(memcmp(&hb.SClkInfoSet2, &hb.SClkInfoSet1, sizeof(HALSCLKINFO)), 0);
    }
    // In kHz, the first five by depth: 8, 15, 16, 24 and 32 bits. The 24 and 32 bit entries are
    // the bounds that the timing checks exceed by 1.
    const ULONG limits[7] = {230000, 230000, 220000, 200000, 190000, 0x8001, 0};
    EXPECT_EQ(memcmp(hb.CrtcClockLimits[0], limits, sizeof limits), 0);
    EXPECT_EQ(hb.flOutputCaps, 1u);
}

TEST_F(HalHop, HopMemoryInitialisation) {
    std::vector<uint8_t> p = sim::hollin::z110_pins();
    p[0x34] |= 0x10;  // memory type 5: the general-purpose line set-up first
    ASSERT_EQ(boot_hop(p), 0u);
    EXPECT_EQ(board->memory_resets(), 1u);
    EXPECT_EQ(board->dac(0x2A) & 0x0F, 0x01);
    EXPECT_EQ(board->dac(0x2B) & 0x01, 0x00);
    EXPECT_EQ(board->regs().peek(0x1C08), 0x01250A21u);
    EXPECT_EQ(board->regs().peek(0x1E44), HALBiosDword(&hb, 1452));
    EXPECT_EQ((option() >> 10) & 7, 1u);
    EXPECT_EQ((board->pci().peek(0x50) >> 12) & 3, 1u);
    // Bits 15 to 20 hold the refresh count. Memory set-up leaves 9; programming a system clock
    // writes a count that fits the memory clock.
    EXPECT_EQ((option() >> 15) & 0x3F, 9u);
    EXPECT_FALSE(option() & 0x4000);  // bit 14 left alone

    // An initialised chip (system PLL selected) is not reset again.
    restart();
    make_board(sim::hollin::z110_board());
    // The low two bits at 1 mean that the system clock comes from the PLL. This has to be in place
    // before the board information is read, so boot_hop, which does both at once, will not do.
    board->pci().poke(0x40, 0x21);
    ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    EXPECT_EQ(board->memory_resets(), 0u);
}

TEST_F(HalHop, HopSystemClockDividersAndRefresh) {
    ASSERT_EQ(boot_hop(), 0u);
    // Graphics code 0x13 sets bit 3, memory code 0x13 bit 4 and warp code 0x12 bit 7, so all three
    // together make 0x98. The refresh count follows the memory clock alone: 180000 by three and
    // 120000 by two are both 60 MHz and give 14, and 400000 by two is 200 MHz and gives 46.
    struct Case {
        HALSCLKINFO clock;
        ULONG bits, refresh;
    } const cases[] = {
        {clock(180000, 0x12, 0x12, 0x11), 0x00, 21},  // memory 90 MHz
        {clock(180000, 0x13, 0x13, 0x12), 0x98, 14},  // memory 60 MHz
        {clock(120000, 0x13, 0x12, 0x11), 0x08, 14},
        {clock(400000, 0x12, 0x12, 0x12), 0x80, 46},
    };
    for (const Case& c : cases) {
        HALSCLKINFO rec = c.clock;
        ASSERT_EQ(HSLHOPProgramSystemClock(&hb, &rec), 0u);
        EXPECT_EQ(option() & 0x98, c.bits) << rec.ulSystemPllFreq;
        EXPECT_EQ((option() >> 15) & 0x3F, c.refresh);
        EXPECT_EQ(option() & 7, 1u);  // system PLL, clock on
        // An accepted record becomes the current one, and the check for a repeated record further
        // down depends on that.
        EXPECT_EQ(memcmp(&hb.SClkInfo, &rec, sizeof rec), 0);
        ULONG got = pll(0x2C);  // the system PLL
        EXPECT_LT(got > rec.ulSystemPllFreq ? got - rec.ulSystemPllFreq : rec.ulSystemPllFreq - got,
                  rec.ulSystemPllFreq / 100);
    }
    // The same record again programs nothing.
    board->set_dac(0x2C, 0xEE);
    // The last row is the record that the loop left current, so programming it again is a true
    // repeat.
    HALSCLKINFO same = cases[3].clock;
    ASSERT_EQ(HSLHOPProgramSystemClock(&hb, &same), 0u);
    EXPECT_EQ(board->dac(0x2C), 0xEE);
    // The warp code counts on this chip.
    same.ucWarpClockDiv = 0x11;
    ASSERT_EQ(HSLHOPProgramSystemClock(&hb, &same), 0u);
    EXPECT_NE(board->dac(0x2C), 0xEE);

    // Each record has one code out of range: graphics 0x11, memory 0x11, warp 0x13. A refusal must
    // also leave the current record alone.
    const HALSCLKINFO refused[] = {clock(100000, 0x11, 0x12, 0x11), clock(100000, 0x12, 0x11, 0x11),
                                   clock(100000, 0x12, 0x12, 0x13)};
    for (HALSCLKINFO rec : refused) {
        HALSCLKINFO before = hb.SClkInfo;
        hb.ulStatus = 0;
        EXPECT_EQ(HSLHOPProgramSystemClock(&hb, &rec), 0xB0A071C0u);
        EXPECT_EQ(memcmp(&hb.SClkInfo, &before, sizeof before), 0);
    }
}

TEST_F(HalHop, WudSystemClockDividersIgnoreTheWarpCode) {
    ASSERT_EQ(boot_wud(), 0u);
    // On WUD the option bits work the other way round: codes 0x11 set bits 3 and 4, while graphics
    // 0x13 with memory 0x12 clears them. HOP sets bit 3 for graphics 0x13.
    HALSCLKINFO c = clock(150000, 0x11, 0x11, 0x11);
    ASSERT_EQ(HSLWUDProgramSystemClock(&hb, &c), 0u);
    EXPECT_EQ(option() & 0x18, 0x18u);
    EXPECT_EQ(option() & 0x1F0007, 0x90001u);  // bits 16 and 19 set, 17, 18 and 2 clear, PLL selected
    HALSCLKINFO other = clock(150000, 0x13, 0x12, 0x11);
    ASSERT_EQ(HSLWUDProgramSystemClock(&hb, &other), 0u);
    EXPECT_EQ(option() & 0x18, 0u);

    // A record that differs only in the warp code does nothing.
    board->set_dac(0x2C, 0xEE);
    HALSCLKINFO warp = other;
    // No record above uses 0x55 as a warp code, yet it is accepted, since WUD neither compares nor
    // checks this field.
    warp.ucWarpClockDiv = 0x55;
    ASSERT_EQ(HSLWUDProgramSystemClock(&hb, &warp), 0u);
    EXPECT_EQ(board->dac(0x2C), 0xEE);

    // WUD takes graphics 0x12 and memory 0x13 for errors, although HOP accepts both. The two bad
    // codes are tried apart, with status cleared in between.
    HALSCLKINFO bad = clock(150000, 0x12, 0x12, 0x11);
    EXPECT_EQ(HSLWUDProgramSystemClock(&hb, &bad), 0xB14071C0u);
    hb.ulStatus = 0;
    HALSCLKINFO bad_memory = clock(150000, 0x13, 0x13, 0x11);
    EXPECT_EQ(HSLWUDProgramSystemClock(&hb, &bad_memory), 0xB14071C0u);
}

TEST_F(HalHop, SystemPllLockIsWaitedForOnTheVirtualClock) {
    struct Case {
        bool hop;
        ULONG error;
    } const cases[] = {{true, 0xB0A071A2}, {false, 0xB14071A2}};
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(c.hop ? boot_hop() : boot_wud(), 0u);
        auto program = c.hop ? HSLHOPProgramSystemClock : HSLWUDProgramSystemClock;
        // Never locks: the layer's error after the restart, in bounded virtual time.
        board->set_pll_lock(sim::hollin::lock_in_fraction(0));
        ULONGLONG before = sim::clock().now();
        HALSCLKINFO rec = clock(130000, 0x13, 0x12, 0x11);
        EXPECT_EQ(program(&hb, &rec), c.error);
        // A record that failed must not become the current one, or the second call below would
        // take the same record for a repeat and program nothing.
        EXPECT_NE(memcmp(&hb.SClkInfo, &rec, sizeof rec), 0);
        EXPECT_LT(sim::clock().now() - before, 2 * sim::kTicksPerSecond);

        // Locks only after the first wait gave up and the PLL was restarted: accepted.
        ULONGLONG start = sim::clock().now();
        // No lock is reported in the first 105 ms of virtual time, nor for a PLL other than number
        // 2. The start time is captured by value because the board keeps the callback after this
        // block has ended.
        board->set_pll_lock([start](const sim::hollin::PllSetting& s) {
            return s.pll == 2 && sim::clock().now() - start > 105 * sim::kTicksPerMs;
        });
        hb.ulStatus = 0;
        EXPECT_EQ(program(&hb, &rec), 0u);
        EXPECT_EQ(memcmp(&hb.SClkInfo, &rec, sizeof rec), 0);
    }
}

TEST_F(HalHop, PowerStates) {
    ASSERT_EQ(boot_hop(), 0u);
    // Six different values, so that a register saved or restored in the wrong place is noticed.
    for (UCHAR i = 0; i < 3; ++i) {
        board->set_dac(0x44 + i, 0x10 + i);
        board->set_dac(0x48 + i, 0x20 + i);
    }
    board->regs().poke(0x1E1C, 0x1234);
    board->regs().poke(0x1E58, 0x5858);
    board->pci().poke(0xF8, 0xF8F8);
    ASSERT_EQ(HSLHOPSetPowerState(&hb, 0x80000008), 0u);
    // A frequency of 0 matches no real record, so the next clock set-up cannot be skipped as a
    // repeat.
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);
    // The three registers are packed into the BIOS copy with the first in the highest byte: 0x10,
    // 0x11 and 0x12 become 0x101112.
    EXPECT_EQ(HALBiosDword(&hb, 1476), 0x101112u);
    EXPECT_EQ(HALBiosDword(&hb, 1480), 0x202122u);
    EXPECT_EQ(hb.flStraps & 2, 0u);  // unchanged: no mode set yet
    // The registers are wiped here so that the values read after power-up can only come from the
    // saved copies.
    for (UCHAR i = 0; i < 3; ++i) {
        board->set_dac(0x44 + i, 0);
        board->set_dac(0x48 + i, 0);
    }
    board->regs().poke(0x1E1C, 0);
    board->regs().poke(0x1E58, 0);
    board->regs().poke(0x1E14, 0);  // the memory lost its contents
    unsigned resets = board->memory_resets();
    ASSERT_EQ(HSLHOPSetPowerState(&hb, 0x80000000), 0u);
    EXPECT_EQ(board->dac(0x46), 0x12);
    EXPECT_EQ(board->dac(0x4A), 0x22);
    EXPECT_EQ(board->dac(0x1A) & 4, 0);
    EXPECT_EQ(board->regs().peek(0x1E1C), 0x1234u);
    EXPECT_EQ(board->regs().peek(0x1E58), 0x5858u);
    EXPECT_EQ(board->pci().peek(0x4C), board->pci().peek(0x2C));
    EXPECT_EQ(board->memory_resets(), resets + 1);
    EXPECT_TRUE(board->regs().peek(0x1E14) & 0x80000000u);
    // HOP comes back with the VGA clock record; WUD, in the next test, comes back with Set1.
    EXPECT_EQ(memcmp(&hb.SClkInfo, &hb.SClkInfoVGA, sizeof hb.SClkInfo), 0);
    EXPECT_EQ(board->pci().peek(0x0D, 1), 0xF8u);

    // The DAC on/off states of the BDS layer mean nothing here.
    board->set_dac(0x1E, 0x11);
    EXPECT_EQ(HSLHOPSetPowerState(&hb, 0x30000001), 0u);
    EXPECT_EQ(HSLHOPSetPowerState(&hb, 0x40000001), 0u);
    EXPECT_EQ(board->dac(0x1E), 0x11);

    // The drawing engine that never idles ends the power-down in the layer's error.
    board->set_engine_stuck(true);
    EXPECT_EQ(HSLHOPSetPowerState(&hb, 0x80000008), 0xB0A161A0u);
}

TEST_F(HalHop, WudPowerDownMakesTheNextModeSetInitialiseAgain) {
    ASSERT_EQ(boot_wud(), 0u);
    // This bit records that the hardware has been initialised. It is set by hand because no mode
    // has been set, and power-down must clear it so that the next mode set does the work again.
    hb.flStraps |= 2;
    board->regs().poke(0x1E58, 0x5858);
    board->regs().poke(0x1E50, 0x5050);
    board->regs().poke(0x1E5C, 0x5C5C);
    ASSERT_EQ(HSLWUDSetPowerState(&hb, 0x80000008), 0u);
    EXPECT_EQ(hb.flStraps & 2, 0u);
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);
    EXPECT_EQ(HALBiosDword(&hb, 1488), 0x5C5Cu);
    board->regs().poke(0x1E58, 0);
    board->regs().poke(0x1E50, 0);
    // One byte, the PCI latency timer; 0x20 is below the 0x40 that the power-up must bring it to.
    board->pci().poke(0x0D, 0x20, 1);
    unsigned resets = board->memory_resets();
    ASSERT_EQ(HSLWUDSetPowerState(&hb, 0x80000000), 0u);
    EXPECT_EQ(board->regs().peek(0x1E58), 0x5858u);
    EXPECT_EQ(board->regs().peek(0x1E50), 0x5050u);
    EXPECT_EQ(board->memory_resets(), resets + 1);  // the power-up always resets the memory
    EXPECT_EQ(board->pci().peek(0x0D, 1), 0x40u);  // latency raised
    EXPECT_EQ(memcmp(&hb.SClkInfo, &hb.SClkInfoSet1, sizeof hb.SClkInfo), 0);
    EXPECT_EQ(HSLWUDSetPowerState(&hb, 0x30000001), 0u);

    board->set_engine_stuck(true);
    // The error begins with B081 and not with WUD's own B14, so a caller cannot tell the layer
    // from the code alone.
    EXPECT_EQ(HSLWUDSwitchToVGA(&hb), 0xB08161A0u);
    board->set_engine_stuck(false);
    // Once the engine idles, the same call must succeed, which shows that the failure left nothing
    // behind that blocks a retry.
    hb.ulStatus = 0;
    EXPECT_EQ(HSLWUDSwitchToVGA(&hb), 0u);
    EXPECT_EQ(board->crtcext(3), 0);
    EXPECT_EQ(board->seq(4), HALVgaTextState[3]);
    EXPECT_EQ(memcmp(&hb.SClkInfo, &hb.SClkInfoVGA, sizeof hb.SClkInfo), 0);
}

TEST_F(HalHop, FeatureConnectorAndPixelClockRoute) {
    struct Case {
        bool hop;
        ULONG error;
    } const cases[] = {{true, 0xB0A13130}, {false, 0xB1413130}};
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(c.hop ? boot_hop() : boot_wud(), 0u);
        const UCHAR expect[] = {0x06 | 0x19, 0x42 | 0x19, 0x02 | 0x19};
        for (ULONG mode = 0; mode < 3; ++mode) {
            // Starting from all ones shows which bits each mode clears: mode 0 leaves 0x1F, mode 1
            // leaves 0x5B and mode 2 leaves 0x1B.
            board->set_dac(0x1E, 0xFF);
            ASSERT_EQ(hb.ChipJmpTbl.ControlQAFCPort(&hb, mode), 0u);
            EXPECT_EQ(board->dac(0x1E), expect[mode]);
        }
        // Mode 3 is one past the last valid mode. It must be refused before the register is
        // written, so 0xA5 has to survive.
        board->set_dac(0x1E, 0xA5);
        EXPECT_EQ(hb.ChipJmpTbl.ControlQAFCPort(&hb, 3), c.error);
        EXPECT_EQ(board->dac(0x1E), 0xA5);
    }
    restart();
    ASSERT_EQ(boot_hop(), 0u);
    // HOP alone is tried, since the WUD slot answers that it has no such operation. The route
    // number goes into the low two bits of DAC register 0x1A, and route 2 also sets bits 7 and 3
    // of the CRTC extension register, which route 1 clears.
    ASSERT_EQ(HSLHOPRoutePixelClock(&hb, 2), 0u);
    EXPECT_EQ(board->dac(0x1A) & 3, 2);
    EXPECT_EQ(board->crtcext(1) & 0x88, 0x88);
    ASSERT_EQ(HSLHOPRoutePixelClock(&hb, 1), 0u);
    EXPECT_EQ(board->dac(0x1A) & 3, 1);
    EXPECT_EQ(board->crtcext(1) & 0x88, 0);
}

TEST_F(HalHop, MonitorEdidAndItsTrace) {
    struct Case {
        bool hop;
        const char* name;
    } const cases[] = {{true, "HSLHOPGetPrimaryMonitorEDID"}, {false, "HSLWUDGetPrimaryMonitorEDID"}};
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(c.hop ? boot_hop() : boot_wud(), 0u);
        // Nobody answers: the CRTC was lit for the second try and is dark again; no error.
        HALTraceMask = HAL_TRACE_HSL_ENTRY | HAL_TRACE_HSL_LEAVE;
        EXPECT_EQ(hb.ChipJmpTbl.GetMonitorEDID(&hb, 0), 0u);
        // Switched off at once so that the log holds the trace of this one call.
        HALTraceMask = 0;
        EXPECT_FALSE(hb.MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID);
        EXPECT_EQ(board->crtcext(1) & 0x30, 0x30);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 640u);
        std::string log = debug();
        EXPECT_NE(log.find(c.name), std::string::npos) << log;
        // Leave tracing was enabled in the mask as well, so its absence is the routine's doing and
        // not the mask's.
        EXPECT_EQ(log.find("HSL Leave"), std::string::npos);

        board->i2c(0).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid13()));
        EXPECT_EQ(hb.ChipJmpTbl.GetMonitorEDID(&hb, c.hop ? 0 : 5), 0u);  // WUD: the index is not looked at
        EXPECT_TRUE(hb.MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID);
    }
    // The loop ended on a WUD board, so this call still has the right chip under it. HOP, below,
    // does look at the index: 1 is an error, while 2 passes without one.
    EXPECT_EQ(HSLWUDGetPrimaryMonitorEDID(&hb, 1), 0u);
    restart();
    ASSERT_EQ(boot_hop(), 0u);
    EXPECT_EQ(HSLHOPGetMonitorEDID(&hb, 1), 0xB0A16130u);
    hb.ulStatus = 0;
    EXPECT_EQ(HSLHOPGetMonitorEDID(&hb, 2), 0u);
}

TEST_F(HalHop, HopAddOnScan) {
    // A TV encoder on bus 1.
    make_board(sim::hollin::z110_board());
    // The encoder has to be on the bus before the board information is read, because the add-on
    // scan runs as part of it.
    board->i2c(1).add(std::make_shared<sim::hollin::TvEncoder>(0x36));
    ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    EXPECT_TRUE(hb.flFeatures & 0x180);
    // Without add-ons a Z110 reports just 1; the encoder adds 0x10008.
    EXPECT_EQ(hb.flOutputCaps, 0x10009u);

    // The sub-class byte's bit 7 says there are none: nothing is probed, the caps stay.
    restart();
    sim::hollin::BoardConfig c = sim::hollin::z110_board();
    // Base class 0x03 is a display controller; the sub-class byte 0x80 has bit 7 set. An encoder
    // is attached all the same, so the empty result comes from that bit and not from an empty bus.
    c.class_code = 0x038000;
    make_board(c);
    board->i2c(1).add(std::make_shared<sim::hollin::TvEncoder>(0x36));
    ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
    EXPECT_EQ(hb.flFeatures & 0x180, 0u);
    hb.flOutputCaps = 0x77;
    EXPECT_EQ(HSLHOPGetAddOnInfo(&hb), 0u);
    EXPECT_EQ(hb.flOutputCaps, 0x77u);
}

TEST_F(HalHop, ChipsThatNeverAnswerEndInTheLayersErrorWithinBoundedVirtualTime) {
    enum Action { kModeSet, kResume, kVga };
    // `stick` is the board switch that freezes one part, and `action` the call that then waits for
    // it. WUD meets the system PLL on resume because its mode sets leave the system clock alone. A
    // retrace that never comes is no error: the wait ends and the mode set returns 0.
    struct Case {
        const char* what;
        bool hop;
        void (sim::hollin::Board::*stick)(bool);
        Action action;
        ULONG status;
    } const cases[] = {
        {"system PLL", true, &sim::hollin::Board::set_system_pll_stuck, kModeSet, 0xB0A071A2},
        {"system PLL", false, &sim::hollin::Board::set_system_pll_stuck, kResume, 0xB14071A2},
        {"pixel PLL", true, &sim::hollin::Board::set_pixel_pll_stuck, kModeSet, 0xB08081A1},
        {"pixel PLL", false, &sim::hollin::Board::set_pixel_pll_stuck, kModeSet, 0xB08081A1},
        {"drawing engine", true, &sim::hollin::Board::set_engine_stuck, kVga, 0xB0A161A0},
        {"drawing engine", false, &sim::hollin::Board::set_engine_stuck, kVga, 0xB08161A0},
        {"retrace", true, &sim::hollin::Board::set_retrace_stuck, kModeSet, 0},
        {"retrace", false, &sim::hollin::Board::set_retrace_stuck, kModeSet, 0},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(c.hop ? boot_hop() : boot_wud(), 0u);
        HALMODEINFO m = probe_like_mode();
        // Done while the chip still answers, so the hardware is initialised and there is an
        // earlier mode to compare with.
        ASSERT_EQ(HALSetMode(&hb, &m), 0u);
        HALMODEINFO kept = hb.ModeInfoCRTC[0];
        ((*board).*c.stick)(true);
        hb.SClkInfo.ulSystemPllFreq = 0;  // the next clock set-up programs the PLL
        ULONGLONG before = sim::clock().now();
        HALMODEINFO next = probe_like_mode();
        // The size and clock differ from the mode already set, so a failed mode set that stored
        // its mode anyway would show in the comparison.
        next.ulDispWidth = next.ulDeskWidth = 800;
        next.ulPixClock = 40000;
        ULONG status = c.action == kModeSet ? HALSetMode(&hb, &next)
                       : c.action == kResume ? HALSetPowerState(&hb, 0x80000000)
                                             : HALSwitchToVGA(&hb);
        EXPECT_EQ(status, c.status) << c.what << " " << c.hop;
        // The bound is virtual time read from the simulation clock, so it does not depend on how
        // fast the host runs.
        EXPECT_LT(sim::clock().now() - before, 5 * sim::kTicksPerSecond) << c.what;
        if (c.action == kModeSet && c.status != 0) {  // a failed mode set keeps the mode before
            EXPECT_EQ(memcmp(&hb.ModeInfoCRTC[0], &kept, sizeof kept), 0) << c.what;
        }
    }
}

// The load sense lights the CRTC with the hardware set-up's mode, monitor route included.
TEST_F(HalHop, LoadSenseOnTheDac) {
    for (int layer = 0; layer < 2; ++layer) {
        for (bool load : {false, true}) {
            restart();
            ASSERT_EQ(layer ? boot_wud() : boot_hop(), 0u);
            board->set_monitor_load(load);
            // Neither 0 nor 1, so a sense routine that returns success without writing its result
            // fails both cases.
            UCHAR sensed = 0xEE;
            EXPECT_EQ(hb.ChipJmpTbl.HALSenseMonitorLoad(&hb, &sensed), 0u) << layer;
            EXPECT_EQ(sensed, load ? 1 : 0);
            // The load is reported twice, through the caller's byte and in the board's monitor
            // record, and the two must agree.
            EXPECT_EQ((hb.MonitorInfo[0].flMonitor & HAL_MON_PRESENT) != 0, load);
            EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType, 0x01200000u);
            EXPECT_EQ(board->dac(0x3A), 0);  // sense off again
        }
    }
}
