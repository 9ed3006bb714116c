// WUD and HOP mode checks, pitch and origins, output routes and mode sets on Z610 and Z110 boards.
#include <cstring>
#include <vector>

#include "hop_fixture.h"
#include "hollin/hal/hop.h"
#include "hollin/hal/wud.h"

using namespace hollin_test;

namespace {

// Mode type bits, which the tests also combine: 0x03600000 is kMonitor with kTvAlone, and
// 0x11600000 is kMonitor with kSecond and bit 28.
constexpr ULONG kMonitor = 0x01200000, kSecond = 0x00400000, kTvAlone = 0x02400000;

HALMODEINFO mode(ULONG w, ULONG h, ULONG bpp, ULONG type = kMonitor) {
    return timed_mode(sized(k1024, w, h), bpp, type);
}

// Sets the desktop apart from the displayed size. The pitch counts pixels, not bytes; the mode set
// test multiplies it by the bytes per pixel to find the free memory.
HALMODEINFO desk(ULONG w, ULONG h, ULONG dw, ULONG dh, ULONG bpp, ULONG pitch) {
    HALMODEINFO m = mode(w, h, bpp);
    m.ulDeskWidth = dw;
    m.ulDeskHeight = dh;
    m.ulFBPitch = pitch;
    return m;
}

// Records the DAC-output switches the flat-panel routes make.
std::vector<std::pair<char, ULONG>> switched;
// Both recorders append to one list, so the list also shows the order between the two outputs.
// They return the board's standing status, which lets an error recorded earlier pass through.
ULONG record_digital(PHALBOARD b, ULONG on) {
    switched.push_back({'D', on});
    return b->ulStatus;
}
ULONG record_dac(PHALBOARD b, ULONG on) {
    switched.push_back({'A', on});
    return b->ulStatus;
}

}  // namespace

class HalHopMode : public HopTest {};

// The layers differ on a pitch that is already filled in: for a 1024-wide desktop handed in with
// 2048, WUD computes 1024 again while HOP keeps 2048.
TEST_F(HalHopMode, PitchByLayer) {
    ASSERT_EQ(boot_wud(), 0u);
    HALMODEINFO m = desk(1024, 768, 1024, 768, 8, 2048);
    ASSERT_EQ(HSLWUDComputePitch(&hb, &m), 0u);
    EXPECT_EQ(m.ulFBPitch, 1024u);  // a given pitch is not kept
    HALMODEINFO odd = desk(1000, 768, 1000, 768, 16, 0);
    ASSERT_EQ(HSLWUDComputePitch(&hb, &odd), 0u);
    EXPECT_EQ(odd.ulFBPitch, 1024u);
    HALMODEINFO bad = desk(1000, 768, 1000, 768, 12, 77);
    // A refused depth must leave the mode as it was, hence the odd pitch of 77 that has to come
    // back.
    EXPECT_EQ(HSLWUDComputePitch(&hb, &bad), 0xB140D100u);
    EXPECT_EQ(bad.ulFBPitch, 77u);
    // A refusal stays in ulStatus, so it is cleared before the next call whose own code is to be
    // compared.
    hb.ulStatus = 0;
    HALMODEINFO wide = desk(1024, 768, 8192, 768, 8, 0);
    EXPECT_EQ(HSLWUDComputePitch(&hb, &wide), 0xB140D140u);

    restart();
    ASSERT_EQ(boot_hop(), 0u);
    HALMODEINFO h = desk(1024, 768, 1024, 768, 8, 2048);
    ASSERT_EQ(HSLHOPComputePitch(&hb, &h), 0u);
    EXPECT_EQ(h.ulFBPitch, 2048u);
    HALMODEINFO tv = desk(800, 600, 800, 600, 16, 0);
    tv.flModeType = 0x03600000;
    ASSERT_EQ(HSLHOPComputePitch(&hb, &tv), 0u);
    EXPECT_EQ(tv.ulFBPitch, 832u);  // widened for the TV route
    HALMODEINFO hbad = desk(800, 600, 800, 600, 12, 0);
    EXPECT_EQ(HSLHOPComputePitch(&hb, &hbad), 0xB0A0D100u);
    hb.ulStatus = 0;
    HALMODEINFO hwide = desk(800, 600, 9000, 600, 8, 0);
    EXPECT_EQ(HSLHOPComputePitch(&hb, &hwide), 0xB0A0D140u);
}

TEST_F(HalHopMode, Origins) {
    ASSERT_EQ(boot_hop(), 0u);
    // `dst` is the display origin plus the centring offset. An 800x600 desktop in 1024x768 with
    // pitch 1024 starts (768 - 600) / 2 = 84 lines down and (1024 - 800) / 2 = 112 pixels in,
    // which is 84 * 1024 + 112 = 86128. With display origin 16 that gives 86144, and with 272 it
    // gives 86400. A 1280-wide desktop gets the vertical part alone: 34 * 1280 = 43520.
    struct Case {
        HALMODEINFO m;
        bool hop;
        ULONG display, dst;
    } const cases[] = {
        {desk(1024, 768, 1024, 768, 8, 1024), true, 256, 256},
        {desk(1024, 768, 1024, 768, 32, 1024), true, 256, 256},
        {desk(1024, 768, 800, 600, 8, 1024), true, 16, 86144},
        {desk(1024, 768, 800, 600, 16, 1024), true, 272, 86400},
        {desk(1024, 768, 800, 600, 15, 1024), true, 16, 86144},   // 15 bits: no quarter-kilobyte push
        {desk(1024, 768, 1280, 700, 8, 1280), true, 0, 43520},    // wider desktop: centred vertically only
        {desk(1024, 768, 992, 766, 32, 1024), false, 16, 1056},
        {desk(1024, 768, 992, 768, 32, 1024), false, 0, 0},        // full height: not moved
        {desk(1024, 768, 1024, 768, 8, 1024), false, 0, 0},
        {desk(1024, 768, 800, 600, 24, 1024), false, 16, 86144},
        {desk(1024, 768, 1280, 700, 16, 1280), false, 0, 43520},  // wider desktop: no wrap-around
    };
    for (const Case& c : cases) {
        HALMODEINFO m = c.m;
        // One HOP board serves both layers here; the flag just picks the function.
        ASSERT_EQ(c.hop ? HSLHOPComputeDSTORG(&hb, &m) : HSLWUDComputeDSTORG(&hb, &m), 0u);
        EXPECT_EQ(m.ulDisplayOrg, c.display) << m.ulDeskWidth << "x" << m.ulDeskHeight << "@" << m.ulBpp << " " << c.hop;
        EXPECT_EQ(m.ulDstOrg, c.dst) << m.ulDeskWidth << "x" << m.ulDeskHeight << "@" << m.ulBpp << " " << c.hop;
    }
}

TEST_F(HalHopMode, ModeChecksInTheirOrder) {
    struct Case {
        HALMODEINFO m;
        ULONG hop, wud;
    };
    // Each special mode spoils one property, so the code that comes back names the check that
    // refused it. The layers share the low half of their codes, as in 0xB0A02190 and 0xB1402190.
    // Of the plain modes, 2048x1536 at 32 bits needs 12 MB and exceeds the 8 MB board, while
    // 1600x1200 at 24 bits needs 5.76 million bytes and fits.
    HALMODEINFO wide = mode(1024, 768, 8);
    wide.ulDeskWidth = 8192;
    HALMODEINFO zoom3 = mode(640, 480, 8);
    zoom3.ulZoom = 3;
    HALMODEINFO zoom2 = mode(1280, 960, 8);
    zoom2.ulZoom = 2;
    zoom2.ulDeskWidth = 640;  // accepted whatever the desktop size
    zoom2.ulDeskHeight = 480;
    HALMODEINFO tv = mode(640, 480, 8, 0x03600000);
    const Case cases[] = {
        {wide, 0xB0A02190, 0xB1402190},
        {zoom3, 0xB0A020F0, 0xB14020F0},
        {zoom2, 0, 0},
        {tv, 0xB0A02110, 0},
        {mode(2048, 1536, 32), 0xB0A02020, 0xB1402020},
        {mode(1600, 1200, 24), 0, 0},
        {mode(1280, 1024, 12), 0xB0A0D100, 0xB140D100},
    };
    // Layer 0 is HOP and layer 1 is WUD, here and in the later loops of this kind.
    for (int layer = 0; layer < 2; ++layer) {
        restart();
        ASSERT_EQ(layer ? boot_wud() : boot_hop(), 0u);
        for (const Case& c : cases) {
            // A fresh copy for each layer, because mode checks may write to the mode: OutputRoutes
            // shows flModeType being changed.
            HALMODEINFO m = c.m;
            hb.ulStatus = 0;
            // Called through the jump table, so the same line reaches whichever layer the boot has
            // bound.
            EXPECT_EQ(hb.ChipJmpTbl.ValidateMode(&hb, &m), layer ? c.wud : c.hop) << m.ulDispWidth << " " << layer;
        }
    }
}

TEST_F(HalHopMode, TimingChecks) {
    // Clocks are in kHz, and most refused rows lie 1 kHz over a limit. 192001 at 24 bits is over
    // WUD's 192000 but under HOP's 200000; 144001 at 32 bits is over WUD's 144000 but under HOP's
    // 190000. At the low end, 5000 is too slow for HOP alone, and 0 for both.
    struct Case {
        ULONG bpp, clock, ovscan;
        ULONG hop, wud;
    } const cases[] = {
        {8, 0, 0, 0xB0A03031, 0xB1403031},      {8, 5000, 0, 0xB0A03031, 0},
        {8, 7000, 0, 0, 0},                     {8, 230001, 0, 0xB0A03030, 0xB1403030},
        {24, 192001, 0, 0, 0xB1403030},         {24, 200001, 0, 0xB0A03030, 0xB1403030},
        {32, 144001, 0, 0, 0xB1403030},         {32, 190001, 0, 0xB0A03030, 0xB1403030},
        {12, 65000, 0, 0xB0A03100, 0xB1403100}, {8, 65000, 1, 0xB0A03070, 0xB1403070},
    };
    for (int layer = 0; layer < 2; ++layer) {
        restart();
        ASSERT_EQ(layer ? boot_wud() : boot_hop(), 0u);
        // A Z610 boots with 200000 here. Raising it gives both layers the same ceiling, so that
        // 230001 is one over for either.
        hb.aulClockLimit[0] = 230000;
        for (const Case& c : cases) {
            HALMODEINFO m = mode(1024, 768, c.bpp);
            m.ulPixClock = c.clock;
            m.ulVOvscan = c.ovscan;
            hb.ulStatus = 0;
            EXPECT_EQ(hb.ChipJmpTbl.ValidateVideoParameters(&hb, &m), layer ? c.wud : c.hop)
                << c.bpp << " " << c.clock << " " << layer;
        }
    }
    // The capabilities: memory type 5 drops bits 0 and 2; 24 bits per pixel drops bit 0.
    restart();
    ASSERT_EQ(boot_hop(), 0u);
    // The horizontal pan step is eight bytes' worth of pixels: 8 at 8 bits, 4 at 16, 2 at 32. At
    // 24 bits, where eight bytes hold no whole number of pixels, it is 8 pixels, or 24 bytes.
    struct Caps {
        ULONG type, bpp, caps, pan;
    } const caps[] = {{3, 8, 0x15, 8}, {3, 24, 0x14, 8}, {5, 16, 0x10, 4}, {1, 32, 0x15, 2}};
    for (const Caps& c : caps) {
        hb.ulMemoryType = c.type;
        HALMODEINFO m = mode(800, 600, c.bpp);
        ASSERT_EQ(HSLHOPSetModeCaps(&hb, &m), 0u);
        EXPECT_EQ(m.flModeCaps1, c.caps) << c.type << " " << c.bpp;
        EXPECT_EQ(m.ulPanXGran, c.pan);
        EXPECT_EQ(m.ulPanYGran, 1u);
    }
}

TEST_F(HalHopMode, OutputRoutes) {
    ASSERT_EQ(boot_wud(), 0u);
    struct Case {
        ULONG type, route, after;
    } const wud[] = {{0x00100000, 1, 0x00100000}, {0x00200000, 2, 0x01200000}, {kMonitor, 2, kMonitor},
                     {kSecond, 0, kSecond},       {0x01300000, 0, 0x01300000},
                     {0x11600000, 2, 0x11600000}};  // the second path's bits are not looked at
    for (const Case& c : wud) {
        HALMODEINFO m = mode(640, 480, 8, c.type);
        // No row expects 99, so a route that the function fails to write shows up.
        ULONG route = 99;
        hb.ulStatus = 0;
        HSLWUDValidateOutputMode(&hb, &m, &route);
        EXPECT_EQ(route, c.route) << std::hex << c.type;
        EXPECT_EQ(m.flModeType, c.after);
        // Route 0 and the error go together: a type without a route is refused and its mode type
        // stays as it was.
        EXPECT_EQ(hb.ulStatus, c.route ? 0u : 0xB14161D0u);
    }
    hb.ulStatus = 0;
    HALMODEINFO second = mode(640, 480, 8, kSecond);
    EXPECT_EQ(HSLWUDSetMode(&hb, &second), 0xB14161D0u);

    restart();
    ASSERT_EQ(boot_hop(), 0u);
    // On HOP the second path counts as a flat panel when the second monitor is digital. The type
    // then gains bit 28, from 0x00400000 to 0x10400000; without a digital monitor the same type is
    // refused.
    hb.MonitorInfo[1].flMonitor = HAL_MON_DIGITAL;
    HALMODEINFO panel = mode(640, 480, 8, kSecond);
    ULONG route = 0;
    ASSERT_EQ(HSLHOPValidateOutputMode(&hb, &panel, &route), 0u);
    EXPECT_EQ(route, 5u);
    EXPECT_EQ(panel.flModeType, 0x10400000u);
    hb.MonitorInfo[1].flMonitor = 0;
    HALMODEINFO none = mode(640, 480, 8, kSecond);
    EXPECT_EQ(HSLHOPValidateOutputMode(&hb, &none, &route), 0xB13011D0u);
    hb.ulStatus = 0;
    HALMODEINFO alone = mode(640, 480, 8, kTvAlone);
    EXPECT_EQ(HSLHOPSetMode(&hb, &alone), 0xB13040E0u);
}

TEST_F(HalHopMode, FlatPanelRoutesSwitchTheDacOutputs) {
    ASSERT_EQ(boot_hop(), 0u);
    // The fixture does not save this table. The checks from here to the restore are EXPECTs, which
    // do not leave the test early; an ASSERT among them could skip the restore and leak the
    // recorders into later tests.
    const HALDACOUTTBL saved = HALDacOutTbl;
    HALDacOutTbl.SetDigitalOutput = record_digital;
    HALDacOutTbl.SetDacOutput = record_dac;
    struct Case {
        ULONG type;
        bool dac_on;
    } const cases[] = {{0x11600000, true}, {0x10400000, false}};
    // The order of the rows matters: the second runs while the first row's panel mode is still
    // set, and that is why it expects both outputs to go off first.
    for (const Case& c : cases) {
        switched.clear();
        // 0xEE is no depth code, so the register reads 2, the code for 16 bits, just when the mode
        // set has programmed the DAC.
        board->set_dac(0x19, 0xEE);
        HALMODEINFO m = mode(800, 600, 16, c.type);
        EXPECT_EQ(HSLHOPSetMode(&hb, &m), 0u) << std::hex << c.type;
        // Off first when the mode before drove the panel, then both on.
        std::vector<std::pair<char, ULONG>> expect = {{'A', 1}, {'D', 1}};
        if (c.type == 0x10400000) {
            expect.insert(expect.begin(), {{'D', 0}, {'A', 0}});
        }
        EXPECT_EQ(switched, expect);
        EXPECT_EQ(board->dac(0x19) == 2, c.dac_on);  // the DAC is set up only with the monitor
    }
    // Leaving a flat-panel mode switches both off again (the mode's own bit, not the board's).
    switched.clear();
    hb.flFeatures = 0;
    HALMODEINFO monitor = mode(640, 480, 8);
    EXPECT_EQ(HSLHOPSetMode(&hb, &monitor), 0u);
    const std::vector<std::pair<char, ULONG>> off = {{'D', 0}, {'A', 0}};
    EXPECT_EQ(switched, off);
    HALDacOutTbl = saved;
}

TEST_F(HalHopMode, ModeSetsForATableOfModesPerChip) {
    struct Board {
        const char* name;
        sim::hollin::BoardConfig config;
    };
    const Board boards[] = {
        {"Z610 rev 2", sim::hollin::z610_board(sim::hollin::z610_pins(), 2)},
        {"Z610 rev 3", sim::hollin::z610_board()},
        {"Z110 7B55", sim::hollin::z110_board()},
        {"Z110 7B5B", sim::hollin::z110_board(sim::hollin::z110_pins(), 0x7B5B, 2)},
    };
    // `depth` is the value expected in DAC register 0x19 and `engine` the one in register 0x1C04.
    // 15 and 16 bits share the engine value 0x8001 but have the depth codes 1 and 2.
    struct Mode {
        ULONG w, h, bpp, clock;
        UCHAR depth;
        ULONG engine;
    } const modes[] = {
        {640, 480, 8, 25175, 0, 0x8000},    {800, 600, 16, 40000, 2, 0x8001},  {1024, 768, 32, 65000, 7, 0x8002},
        {1152, 864, 24, 108000, 3, 0x8003}, {1280, 1024, 8, 135000, 0, 0x8000}, {1024, 768, 15, 78750, 1, 0x8001},
    };
    for (const Board& bd : boards) {
        restart();
        make_board(bd.config);
        ASSERT_EQ(HALGetBoardInfo(&hb), 0u) << bd.name;
        bool hop = bd.config.device_id != 0x7B06;
        for (const Mode& md : modes) {
            HALMODEINFO m = mode(md.w, md.h, md.bpp);
            m.ulPixClock = md.clock;
            ASSERT_EQ(HALValidateMode(&hb, &m), 0u) << bd.name << " " << md.w << "x" << md.bpp;
            ASSERT_EQ(HALValidateVideoParameters(&hb, &m), 0u) << bd.name << " " << md.w << "x" << md.bpp;
            ASSERT_EQ(HALSetMode(&hb, &m), 0u) << bd.name << " " << md.w << "x" << md.bpp;
            const HALMODEINFO& set = hb.ModeInfoCRTC[0];
            EXPECT_EQ(set.ulDispWidth, md.w);
            EXPECT_EQ(set.ulDispHeight, md.h);
            EXPECT_EQ(set.ulBpp, md.bpp);
            // The register holds the width in characters of eight pixels, less one: 1024 / 8 - 1 =
            // 127.
            EXPECT_EQ((board->crtc(1) + 1u) * 8, md.w) << bd.name;
            EXPECT_TRUE(board->crtcext(3) & 0x80);      // extended mode
            EXPECT_EQ(board->seq(1) & 0x20, 0);         // screen on
            EXPECT_EQ(board->dac(0x19), md.depth);
            ULONG got = pll(0x4C);
            // The values are unsigned, so the smaller is taken from the larger. The tolerance is 2
            // percent, or 503 kHz at 25175.
            EXPECT_LT(got > md.clock ? got - md.clock : md.clock - got, md.clock / 50) << bd.name << " " << md.w;
            // Adding 1 before the division rounds 15 bits up to 2 bytes and leaves the other
            // depths right: 25 / 8 is still 3. The display origin counts too, since HOP may move
            // the picture by 256 pixels.
            EXPECT_EQ(hb.ulFreeMemStart1, (set.ulFBPitch * md.h + set.ulDisplayOrg) * ((md.bpp + 1) / 8));
            EXPECT_EQ(hb.ulFreeMemStart1 + hb.ulFreeMemSize1, 8u << 20);
            EXPECT_EQ(option() & 3, 1u);                // system clock from the PLL
            if (hop) {
                EXPECT_EQ(board->regs().peek(0x1C04), md.engine);
                EXPECT_EQ(board->regs().peek(0x1E4C), 1u);
            }
        }
        // Resets: the board information's, then the first mode set's power-up (WUD: and its
        // hardware set-up's; HOP: only the power-up marks the memory initialised), and on HOP the
        // pixel-width write of each mode set, which carries the reset bit.
        EXPECT_EQ(board->memory_resets(), hop ? 2u + std::size(modes) : 3u) << bd.name;
    }
}

TEST_F(HalHopMode, SystemClockSetByDepthAndWidth) {
    ASSERT_EQ(boot_hop(), 0u);
    // Set2 gets a frequency of its own so that the result shows which record the mode set took.
    // The rows place the switch: 32 bits takes Set2 at width 1024 but not at 1152, and 24 bits
    // does not take it even at 800.
    hb.SClkInfoSet2.ulSystemPllFreq = 150000;
    struct Case {
        ULONG w, bpp, freq;
    } const cases[] = {{800, 16, 150000}, {800, 8, 180000}, {1024, 32, 150000}, {1152, 32, 180000}, {800, 24, 180000}};
    for (const Case& c : cases) {
        HALMODEINFO m = mode(c.w, 600, c.bpp);
        ASSERT_EQ(HSLHOPSetMode(&hb, &m), 0u);
        EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, c.freq) << c.w << "x" << c.bpp;
    }

    // The WUD layer leaves the system clock alone in a mode set.
    restart();
    ASSERT_EQ(boot_wud(), 0u);
    HALMODEINFO first = mode(640, 480, 8);
    ASSERT_EQ(HSLWUDSetMode(&hb, &first), 0u);
    // Changed after the first mode set, which initialises the hardware. From here a mode set that
    // touched the system clock would overwrite the 0xEE planted in the PLL register.
    hb.SClkInfoSet1.ulSystemPllFreq = 100000;
    board->set_dac(0x2C, 0xEE);
    HALMODEINFO next = mode(800, 600, 16);
    ASSERT_EQ(HSLWUDSetMode(&hb, &next), 0u);
    EXPECT_EQ(board->dac(0x2C), 0xEE);
}

// A board that asks for the other memory divider: every mode set used to fail on the refused code.
TEST_F(HalHopMode, MemoryDividerFromThePinsIsOneTheClockAccepts) {
    std::vector<uint8_t> p = sim::hollin::z110_pins();
    p[0x34] |= 0x02;
    ASSERT_EQ(boot_hop(p), 0u);
    for (const HALSCLKINFO* s : {&hb.SClkInfoVGA, &hb.SClkInfoSet1, &hb.SClkInfoSet2}) {
        EXPECT_EQ(s->ucMemoryClockDiv, 0x13);
    }
    HALMODEINFO m = mode(1024, 768, 16);
    ASSERT_EQ(HALSetMode(&hb, &m), 0u);
    EXPECT_EQ(option() & 0x10, 0x10u);  // memory clock a third of the PLL
    EXPECT_EQ(hb.SClkInfo.ucMemoryClockDiv, 0x13);
    // Makes the current record differ from Set1; a record equal to the current one is skipped and
    // the refresh count would go unwritten.
    hb.SClkInfo.ulSystemPllFreq = 0;
    ASSERT_EQ(HSLHOPProgramSystemClock(&hb, &hb.SClkInfoSet1), 0u);
    EXPECT_EQ((option() >> 15) & 0x3F, 14u);  // 60 MHz of the 180 MHz PLL
}

TEST_F(HalHopMode, RepeatedModeAndReturnToVga) {
    for (int layer = 0; layer < 2; ++layer) {
        restart();
        ASSERT_EQ(layer ? boot_wud() : boot_hop(), 0u);
        HALMODEINFO m = mode(1024, 768, 8);
        ASSERT_EQ(hb.ChipJmpTbl.SetMode(&hb, &m), 0u);
        unsigned resets = board->memory_resets();
        HALMODEINFO again = mode(1024, 768, 8);
        ASSERT_EQ(hb.ChipJmpTbl.SetMode(&hb, &again), 0u);
        // The hardware is initialised once (HOP's pixel-width write carries the reset bit).
        EXPECT_EQ(board->memory_resets(), resets + (layer ? 0 : 1));
        EXPECT_EQ(board->seq(1) & 0x20, 0);

        // A mode that fails keeps the last mode programmed.
        HALMODEINFO bad = mode(800, 600, 8, kSecond);
        // Both layers refuse this type, HOP because no digital monitor is recorded for the second
        // path.
        EXPECT_NE(hb.ChipJmpTbl.SetMode(&hb, &bad), 0u);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 1024u);

        hb.ulStatus = 0;
        ASSERT_EQ(hb.ChipJmpTbl.SwitchToVGA(&hb), 0u);
        // A width of 0 marks that no mode is set, so the mode is set again before the display
        // start is tried.
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 0u);
        EXPECT_EQ(board->crtcext(3), 0);
        EXPECT_EQ(board->seq(4), HALVgaTextState[3]);
        EXPECT_EQ(memcmp(&hb.SClkInfo, &hb.SClkInfoVGA, sizeof hb.SClkInfo), 0);

        // The display start goes to the first CRTC.
        ASSERT_EQ(hb.ChipJmpTbl.SetMode(&hb, &m), 0u);
        ASSERT_EQ(HALSetDisplayStart(&hb, 64, 10, 0), 0u);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDisplayStartY, 10u);
    }
}
