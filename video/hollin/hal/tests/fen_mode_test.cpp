// The FEN layer's modes on Z510 boards: the output-mode index, pitch, origin and the checks of a
// mode; mode sets on both CRTCs with their clocks, records and priorities, the digital-video
// route, display start and origin, the port mode and the pixel-clock routing.
#include <memory>
#include <string>
#include <vector>

#include "fen_fixture.h"
#include "plat/nt.h"
#include "sim/hollin/tv_encoder.h"
#include "sim/i2c/devices.h"

using namespace hollin_test;

// Checks the FEN layer on a Z510 board booted anew for each test. The tests of this class call the
// routines that complete and check a mode record, while those of the derived class program modes
// and compare the kept records, clocks and registers. Both read the mode type as a bit mask of
// CRTC, output and path, and tables of cases run against one board. Because a refused case leaves
// its code in hb.ulStatus, the helpers clear it before they call the layer.
class HalFenMode : public FenTest {
protected:
    void SetUp() override {
        FenTest::SetUp();
        ASSERT_EQ(boot(), 0u);
    }
    // Takes the record by reference because the call completes flModeType in place, and the caller
    // checks the result.
    ULONG index_of(HALMODEINFO& m) {
        hb.ulStatus = 0;
        // 99 is no valid index, so a call that fails to write its result shows; a refused type has
        // to write 0.
        ULONG i = 99;
        HSLFENValidateOutputMode(&hb, &m, &i);
        return i;
    }
    // Works on a copy, so whatever the validation fills in does not reach the caller's record.
    ULONG check(HALMODEINFO m) {
        hb.ulStatus = 0;
        return HSLFENValidateMode(&hb, &m);
    }
    ULONG timing(HALMODEINFO m) {
        hb.ulStatus = 0;
        return HSLFENValidateVideoParameters(&hb, &m);
    }
};

TEST_F(HalFenMode, OutputModeIndex) {
    // In these rows the path bit 0x01000000 is added where 0x00200000 is set, even for a type that
    // is then refused: 0x02200000 becomes 0x03200000 with index 0. For an encoder output without
    // its kind, a digital monitor wins over TV, and TV over a monitor that is merely present.
    struct Case {
        ULONG type, monitor, index, completed;
    } const cases[] = {
        {0x00100000, 0, 1, 0x00100000},
        {0x00200000, 0, 2, 0x01200000},  // the DAC path bit is added
        {0x10600000, 0, 3, 0x11600000},
        {0x08600000, 0, 4, 0x09600000},
        {0x02600000, 0, 5, 0x03600000},
        {0x00180000, 0, 9, 0x00180000},
        {0x00280000, 0, 10, 0x01280000},
        {0x04680000, 0, 14, 0x05680000},
        {0x04C80000, 0, 18, 0x04C80000},
        {0x00880000, 0, 19, 0x00880000},
        // An encoder output without its kind takes it from the second monitor record.
        {0x00400000, HAL_MON_DIGITAL | HAL_MON_TV, 6, 0x10400000},
        {0x00400000, HAL_MON_TV | HAL_MON_PRESENT, 8, 0x02400000},
        {0x00480000, HAL_MON_PRESENT, 16, 0x08480000},
        {0x00400000, 0, 0, 0x00400000},
        {0x02200000, 0, 0, 0x03200000},  // TV without the encoder bit
    };
    for (const Case& c : cases) {
        hb.MonitorInfo[1].flMonitor = c.monitor;
        HALMODEINFO m = mode(640, 480, 8, c.type);
        EXPECT_EQ(index_of(m), c.index) << std::hex << c.type;
        EXPECT_EQ(m.flModeType, c.completed) << std::hex << c.type;
        // Index 0 goes together with an error; any other index leaves the status clear.
        EXPECT_EQ(hb.ulStatus, c.index ? 0u : 0xB0D191D0u);
    }
}

TEST_F(HalFenMode, PitchByFormatAndRoute) {
    // A given pitch of 0 asks for the smallest fitting one: 1000 pixels at 15 bits round up to 32
    // x 32 = 1024, and at 24 bits to 16 x 64 = 1024. On the first CRTC 4096 pixels of 32 bits make
    // 131072 bits a line, which is refused with the pitch left in the record. An unknown format
    // leaves the given pitch, here 77, untouched.
    struct Case {
        ULONG w, bpp, type, pitch_in, pitch, status;
    } const cases[] = {
        {1024, 8, 0x01200000, 0, 1024, 0},
        {1024, 8, 0x08400000, 0, 1088, 0},   // CRT behind the encoder: made wider
        {640, 8, 0x02400000, 0, 640, 0},     // TV at 640: not widened
        {800, 16, 0x02400000, 0, 832, 0},    // TV above 640
        {1000, 15, 0x01200000, 0, 1024, 0},  // multiples of 32
        {1000, 24, 0x01200000, 0, 1024, 0},  // multiples of 64
        {640, 8, 0x01200000, 1280, 1280, 0},  // a wider given pitch stays
        {4096, 32, 0x01200000, 0, 4096, 0xB0C0E140},  // 131072 bits a line
        {2048, 32, 0x01280000, 4096, 4096, 0},        // the second CRTC has no such limit
        {640, 12, 0x01200000, 77, 77, 0xB0C0E100},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(c.w, 480, c.bpp, c.type);
        m.ulFBPitch = c.pitch_in;
        hb.ulStatus = 0;
        EXPECT_EQ(HSLFENComputePitch(&hb, &m), c.status) << c.w << "x" << c.bpp;
        EXPECT_EQ(m.ulFBPitch, c.pitch) << c.w << "x" << c.bpp;
    }
}

TEST_F(HalFenMode, DrawingOriginAndCapabilities) {
    // The centred picture starts at 84 x 1024 + 112 = 86128 pixels. At 8 bits the next multiple of
    // 64 bytes is 86144. At 16 bits 172256 bytes go up to 172288, which is pixel 86144 again. The
    // drawing origin has then moved by 16 pixels, and the display origin follows by 16 to keep the
    // picture centred, except at 8 bits, where bit 4 is cleared and 0 remains.
    struct Case {
        ULONG bpp, pitch, disp_org, dst, org, gran;
    } const cases[] = {
        // 800 x 600 in the middle of 1024 x 768: x 112, y 84.
        {8, 1024, 0, 1024 * 84 + 128, 0, 16},   // 86128 up to the 64-byte unit; bit 4 of the origin cleared
        {16, 1024, 0, 1024 * 84 + 128, 16, 8},  // 256-byte unit: 2 x 86128 rounds up by 32 pixels
        {32, 1024, 0, 1024 * 84 + 128, 16, 4},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(1024, 768, c.bpp, 0x01200000);
        // A desktop smaller than the display leaves margins of (1024 - 800) / 2 = 112 and (768 -
        // 600) / 2 = 84.
        m.ulDeskWidth = 800;
        m.ulDeskHeight = 600;
        m.ulFBPitch = c.pitch;
        m.ulDisplayOrg = c.disp_org;
        hb.ulStatus = 0;
        ASSERT_EQ(HSLFENComputeDSTORG(&hb, &m), 0u);
        EXPECT_EQ(m.ulDstOrg, c.dst) << c.bpp;
        EXPECT_EQ(m.ulDisplayOrg, c.org) << c.bpp;
        EXPECT_EQ(m.ulPanXGran, c.gran);
        EXPECT_EQ(m.ulPanYGran, 1u);
        EXPECT_EQ(m.flModeCaps1, 0x35u);  // memory type 2, first CRTC
    }
    HALMODEINFO m = mode(640, 480, 24, 0x01280000);
    // The capabilities depend on the memory type as well as on the CRTC; type 5 with the second
    // CRTC leaves none of them.
    hb.ulMemoryType = 5;
    ASSERT_EQ(HSLFENSetModeCaps(&hb, &m), 0u);
    EXPECT_EQ(m.flModeCaps1, 0u);
    EXPECT_EQ(m.ulPanXGran, 32u);
}

TEST_F(HalFenMode, ModeChecks) {
    // The first CRTC takes a zoom of 2 but not 3, while the second refuses 2 already. The last row
    // needs 2048 x 1536 x 4 = 12582912 bytes.
    struct Case {
        ULONG w, h, bpp, type, zoom;
        ULONG status;
    } const cases[] = {
        {1024, 768, 8, 0x01200000, 2, 0},
        {1024, 768, 8, 0x01200000, 3, 0xB0D010F0},
        {1024, 768, 8, 0x10400000, 1, 0xB0D01060},  // no flat panel on this board
        {1024, 768, 8, 0x08400000, 1, 0xB0D01060},  // no TV encoder
        {640, 480, 8, 0x01280000, 1, 0xB0D01100},   // 8 bits on the second CRTC
        {640, 480, 24, 0x01280000, 1, 0xB0D01100},
        {640, 480, 0x20000, 0x01280000, 1, 0},
        {640, 480, 16, 0x01280000, 2, 0xB0D010F0},
        {700, 480, 16, 0x00880000, 1, 0xB0D01112},  // not a digital-video size
        {720, 486, 16, 0x00880000, 1, 0},
        {640, 480, 12, 0x01200000, 1, 0xB0D01100},  // the format check comes before the pitch
        {2048, 1536, 32, 0x01280000, 1, 0xB0D01020},  // 12 MB frame on 8 MB
    };
    // Lowered from what boot found, so that a frame can be too large for the memory while its size
    // and format are accepted.
    hb.ulBaseMemory = 8u << 20;
    for (const Case& c : cases) {
        HALMODEINFO m = mode(c.w, c.h, c.bpp, c.type);
        m.ulZoom = c.zoom;
        EXPECT_EQ(check(m), c.status) << c.w << "x" << c.h << "x" << c.bpp << " " << std::hex << c.type;
    }
    // With the encoder and panel features the size lists of the routes apply.
    hb.flFeatures = 0x6180;
    struct Sized {
        ULONG w, h, type, status;
    } const sized[] = {
        {800, 600, 0x02480000, 0}, {1280, 1024, 0x02480000, 0xB0D01112}, {1280, 1024, 0x08480000, 0},
        {1600, 1200, 0x08480000, 0xB0D01112}, {640, 350, 0x10480000, 0xB0D01112},
    };
    // At 16 bits, which the second CRTC accepts, the outcome depends on the size list of the
    // route: 1280 x 1024 is refused for TV but allowed for a CRT.
    for (const Sized& c : sized) {
        EXPECT_EQ(check(mode(c.w, c.h, 16, c.type)), c.status) << c.w << "x" << c.h;
    }
}

TEST_F(HalFenMode, TimingChecks) {
    // The clock rows lie just past a limit, such as 220001 kHz at 8 bits. The offset counts units
    // of 128 bits: 4096 pixels x 32 / 128 = 1024 is refused, and 2048 pixels give 512, which
    // passes until interlacing doubles it to 1024.
    struct Case {
        ULONG bpp, type, clock, signal, pitch, overscan, features;
        ULONG status;
    } const cases[] = {
        {8, 0x01200000, 25175, 0, 640, 0, 0, 0},
        {8, 0x01200000, 6999, 0, 640, 0, 0, 0xB0D02031},
        {8, 0x01200000, 220001, 0, 640, 0, 0, 0xB0D02030},    // the 8-bit limit
        {32, 0x01200000, 160001, 0, 640, 0, 0, 0xB0D02030},   // the 32-bit limit
        {0x20000, 0x01280000, 200000, 0, 640, 0, 0, 0},       // video formats: no format limit
        {0x20000, 0x01280000, 230000, 0, 640, 0, 0, 0xB0D02030},  // above the pixel VCO
        {12, 0x01200000, 25175, 0, 640, 0, 0, 0xB0D02100},
        {16, 0x10400000, 135001, 0, 640, 0, 0, 0xB0D02030},   // through the encoder
        {16, 0x10400000, 112001, 0, 640, 0, 0x6000, 0xB0D02030},
        {16, 0x01280000, 25175, 1, 640, 0, 0, 0xB0D021D0},    // interlaced second CRTC
        {16, 0x00880000, 25175, 1, 640, 0, 0, 0},
        {8, 0x01200000, 25175, 0, 640, 2, 0, 0xB0D02070},
        {32, 0x01200000, 100000, 0, 4096, 0, 0, 0xB0D02140},  // line offset of 1024 units
        {32, 0x01200000, 100000, 1, 2048, 0, 0, 0xB0D02140},  // doubled when interlaced
        {32, 0x01200000, 100000, 0, 2048, 0, 0, 0},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(640, 480, c.bpp, c.type, c.clock);
        m.flSignalMode = c.signal;
        m.ulFBPitch = c.pitch;
        m.ulVOvscan = c.overscan;
        // Set for every case, so that the lower encoder limit, 112000 instead of 135000 kHz, does
        // not carry over into the rows after it.
        hb.flFeatures = c.features;
        EXPECT_EQ(timing(m), c.status) << c.bpp << " " << c.clock;
    }
}

// Adds mode sets to the checks above; the booted board and the helpers are inherited.
class HalFenSet : public HalFenMode {
protected:
    ULONG set(HALMODEINFO& m) {
        // The layer completes types and pitches while it works, but the caller's record must come
        // back byte for byte. The completed values are found in hb.ModeInfoCRTC.
        HALMODEINFO asked = m;
        ULONG s = HALSetMode(&hb, &m);
        EXPECT_EQ(memcmp(&asked, &m, sizeof m), 0) << "the caller's record comes back as it went in";
        return s;
    }
    // Counts how often a routine's name occurs in the debug output. Tracing has to be switched on,
    // and older output cleared, before the calls that are to be counted.
    size_t traced(const std::string& name) {
        std::string out = debug();
        size_t n = 0;
        for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1)) ++n;
        return n;
    }
};

TEST_F(HalFenSet, FirstCrtcModesOnTheDac) {
    struct Case {
        ULONG w, h, bpp, clock;
        ULONG system;  // the clock record the mode runs with
    } const cases[] = {
        {640, 480, 8, 25175, 200000},   {800, 600, 16, 40000, 180000},  {1024, 768, 32, 65000, 180000},
        {1280, 1024, 32, 108000, 200000}, {1024, 768, 24, 65000, 200000}, {1152, 864, 15, 81600, 180000},
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(c.w, c.h, c.bpp, 0x01200000, c.clock);
        ASSERT_EQ(set(m), 0u) << c.w << "x" << c.bpp;
        const HALMODEINFO& r = hb.ModeInfoCRTC[0];
        EXPECT_EQ(r.flModeType, 0x01200000u);
        EXPECT_EQ(r.ulFBPitch % 32, 0u);
        EXPECT_GE(r.ulFBPitch, c.w);
        EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, c.system) << c.w << "x" << c.bpp;
        // Formats of 15 and 16 bits, the default here, take 2 bytes a pixel.
        ULONG bytes = c.bpp == 8 ? 1 : c.bpp == 24 ? 3 : c.bpp == 32 ? 4 : 2;
        // Free memory starts right after the frame. With a pitch of 1024, 1024 x 768 at 32 bits
        // uses 3145728 bytes and leaves 13631488 of the 16 MB.
        EXPECT_EQ(hb.ulFreeMemStart1, r.ulFBPitch * c.h * bytes);
        EXPECT_EQ(hb.ulFreeMemSize1, (16u << 20) - hb.ulFreeMemStart1);
        EXPECT_EQ(board->dac(0x20) & 0x0F, 0x04);         // revision 1 and up
        EXPECT_EQ(board->seq(1) & 0x20, 0);              // screen on
        EXPECT_EQ(board->crtcext(1) & 0x30, 0);          // unblanked
        EXPECT_EQ(board->dac(0x1E) & 1, 1);              // the DAC on
        EXPECT_EQ(board->regs().peek(0x1E14) & 0x80000000u, 0x80000000u);
    }
    EXPECT_EQ(hb.flStraps & 2, 2u);
}

TEST_F(HalFenSet, TheSameModeAgainOnlyBlanksTheCrtc) {
    HALMODEINFO m = mode(1024, 768, 16, 0x01200000, 65000);
    ASSERT_EQ(set(m), 0u);
    // Tracing starts after the first set, so its own disabling of the output is not counted.
    HALTraceMask = HAL_TRACE_HSL_ENTRY;
    plat::nt::clear_debug_output();
    ASSERT_EQ(set(m), 0u);
    EXPECT_EQ(traced("HSLFENDisableCRTC1Output"), 0u);
    HALMODEINFO other = mode(800, 600, 16, 0x01200000, 40000);
    // A different mode does take the output down, once; this also proves that the zero above was
    // not caused by missing trace output.
    ASSERT_EQ(set(other), 0u);
    EXPECT_EQ(traced("HSLFENDisableCRTC1Output"), 1u);
}

TEST_F(HalFenSet, BothCrtcsShareTheMemoryByPriority) {
    HALMODEINFO first = mode(1024, 768, 16, 0x01200000, 65000);
    ASSERT_EQ(set(first), 0u);
    HALMODEINFO second = mode(640, 480, 16, 0x01280000, 25175);
    ASSERT_EQ(set(second), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, 0x01280000u);
    ULONG c = board->regs().peek(0x3C10);
    EXPECT_EQ(c & 0x10000F, 0x100005u);
    UCHAR p1 = 0, p2 = 0;
    hb.ulStatus = 0;
    // The expected priorities are worked out from the records the layer kept, with the clock that
    // is now running, rather than written down as numbers.
    ASSERT_EQ(HSLFENHipriDualUnit(&hb, &hb.ModeInfoCRTC[0], &hb.ModeInfoCRTC[1], &p1, &p2), 0u);
    EXPECT_EQ(board->crtcext(6) & 0x77, p1);
    // The second CRTC's priority sits in its control register from bit 4 up, with bit 3 of the
    // computed value left out.
    EXPECT_EQ((c >> 4) & 0x7F, static_cast<ULONG>(p2 & 0xF7));
    // The second CRTC without output: the first runs alone again.
    HALMODEINFO off = mode(640, 480, 16, 0x00180000);
    ASSERT_EQ(set(off), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, 0x00180000u);
}

TEST_F(HalFenSet, PriorityArithmetic) {
    // The expected bytes carry the computed unit in the low digit, so u1 = 4 gives 0x24 and u2 = 5
    // gives 0x25. A pair that cannot be computed yields 0 for both priorities and still returns
    // success.
    struct Case {
        ULONG bpp1, clock1, bpp2, clock2, system;
        UCHAR memory, p1, p2;
    } const cases[] = {
        // 65 MHz and 25.175 MHz at 16 bits, a 133 MHz memory clock: u1 = 4, u2 = 5.
        {16, 65000, 16, 25175, 200000, 0x23, 0x24, 0x25},
        {8, 65000, 8, 25175, 200000, 0x23, 0, 0},  // 8 bits is no second-CRTC format
        {12, 65000, 16, 25175, 200000, 0x23, 0, 0},
        // No clock record programmed yet (after power-up or D3): the memory period counts as 1 ns.
        {16, 65000, 16, 25175, 0, 0x23, 0x25, 0x25},
        {16, 65000, 16, 25175, 200000, 0x00, 0x25, 0x25},
        // Pixel clocks of 0 or above 1 GHz leave no period to divide by.
        {16, 0, 16, 0, 200000, 0x23, 0, 0},
        {16, 2000000, 16, 2000000, 200000, 0x23, 0, 0},
    };
    for (const Case& c : cases) {
        HALMODEINFO a = mode(1024, 768, c.bpp1, 0x01200000, 0), b = mode(640, 480, c.bpp2, 0x01280000, 0);
        // The clocks are assigned after the records are made because mode() replaces a clock of 0
        // with one calculated from the size, and the rows with 0 would be lost.
        a.ulPixClock = c.clock1;
        b.ulPixClock = c.clock2;
        hb.SClkInfo.ulSystemPllFreq = c.system;
        hb.SClkInfo.ucMemoryClockDiv = c.memory;
        // The two bytes start at 0xEE, so an expected 0 has to be written by the call.
        UCHAR p1 = 0xEE, p2 = 0xEE;
        hb.ulStatus = 0;
        ASSERT_EQ(HSLFENHipriDualUnit(&hb, &a, &b, &p1, &p2), 0u);
        EXPECT_EQ(p1, c.p1) << c.bpp1 << " " << c.clock1 << " " << c.system;
        EXPECT_EQ(p2, c.p2) << c.bpp1 << " " << c.clock1 << " " << c.system;
    }
}

TEST_F(HalFenSet, ModesOnTheSecondCrtcAfterD3UseTheGuardedPriorities) {
    HALMODEINFO first = mode(1024, 768, 16, 0x01200000, 65000);
    ASSERT_EQ(set(first), 0u);
    ASSERT_EQ(HALSetPowerState(&hb, 0x80000008), 0u);
    // A frequency of 0 is the case that PriorityArithmetic covers with its system value of 0; the
    // mode set below has to get through the same calculation.
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 0u);
    // Straight after the D3 entry, before anything programmed a clock record again.
    HALMODEINFO second = mode(640, 480, 32, 0x01280000, 25175);
    EXPECT_EQ(set(second), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].ulBpp, 32u);
}

TEST_F(HalFenSet, UnsupportedRoutes) {
    struct Case {
        ULONG type, features, status;
    } const cases[] = {
        {0x08400000, 0x80, 0xB0D080E0}, {0x02400000, 0x80, 0xB0D090E0}, {0x11680000, 0x80, 0xB0D130E0},
        {0x09680000, 0x80, 0xB0D140E0}, {0x03680000, 0x80, 0xB0D150E0}, {0x05680000, 0x80, 0xB0D160E0},
        {0x10480000, 0, 0xB0D0F0E0},  // revision 1 without the encoder
        {0x00400000, 0x80, 0xB0D191D0},
    };
    auto encoder = std::make_shared<sim::hollin::TvEncoder>(0x36);
    board->i2c(1).add(encoder);
    // The encoder joined the bus after the board information was read, so its address and
    // identification are entered by hand.
    hb.ucTVEncoderAddr = 0x36;
    hb.ucTVEncoderIdByte = 20;
    for (const Case& c : cases) {
        hb.flFeatures = c.features;
        HALMODEINFO m = mode(640, 480, 16, c.type);
        // Besides the status, set checks that a refused mode leaves the caller's record unchanged.
        EXPECT_EQ(set(m), c.status) << std::hex << c.type;
    }
}

TEST_F(HalFenSet, DigitalVideoOnThe480LineStandard) {
    hb.aucTVState[0] = 1;
    HALMODEINFO m = mode(640, 480, 0x20000, 0x00880000);
    ASSERT_EQ(set(m), 0u);
    const HALMODEINFO& r = hb.ModeInfoCRTC[1];
    // The kept record carries the timing of the video standard and not the request: 640 x 480 was
    // asked for, 720 x 480 at 60 Hz is what runs.
    EXPECT_EQ(r.ulDispWidth, 720u);
    EXPECT_EQ(r.ulDispHeight, 480u);
    EXPECT_EQ(r.ulHFPorch, 1376u);
    EXPECT_EQ(r.ulPixClock, 66000u);
    EXPECT_EQ(r.ulRefreshRate, 60u);
    EXPECT_EQ(r.flSignalMode, 0x11u);
    EXPECT_EQ(board->regs().peek(0x3C10) & 0xD200000F, 0xD2000001u);
    EXPECT_EQ(board->regs().peek(0x3C4C) & 0x10, 0x10u);
    EXPECT_EQ(board->regs().peek(0x3C24), 0u);
}

TEST_F(HalFenSet, ALineCounterThatStandsStillEndsInTheLayersError) {
    chip->set_crtc2_stalled(true);
    HALMODEINFO m = mode(720, 576, 0x20000, 0x00880000);
    // The wait for the second CRTC's line counter must give up with an error instead of looping;
    // the change of pixel-clock route below waits on the same counter and reports the same code.
    EXPECT_EQ(set(m), 0xB0C181A0u);
    hb.ulStatus = 0;
    EXPECT_EQ(HSLFENRoutePixelClock(&hb, 4), 0xB0C181A0u);
}

TEST_F(HalFenSet, SecondHeadDisabled) {
    ULONG none = 0;
    // Custom call 0xC9 with a word of 0 switches the second head off.
    ASSERT_EQ(HALCustomCall(&hb, 0xC9, &none, nullptr), 0u);
    board->regs().poke(0x3C10, 0x1234);
    HALMODEINFO m = mode(640, 480, 16, 0x01280000);
    // The set reports success but leaves the planted control value alone, and the record shows the
    // second CRTC without output.
    EXPECT_EQ(HSLFENSetMode(&hb, &m), 0u);
    EXPECT_EQ(board->regs().peek(0x3C10), 0x1234u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, 0x180000u);
}

TEST_F(HalFenSet, DisplayStartAndOrigin) {
    HALMODEINFO m = mode(1024, 768, 8, 0x01200000, 65000);
    ASSERT_EQ(set(m), 0u);
    hb.ulStatus = 0;
    // The start address counts units of 8 bytes, so 16 pixels at 8 bits give 16 / 8 = 2.
    ASSERT_EQ(HSLFENSetDisplayStart(&hb, 16, 0, 0), 0u);
    EXPECT_EQ(board->crtc(0x0D), 2);
    EXPECT_EQ(board->crtc(0x0C), 0);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulDisplayStartX, 16u);
    ASSERT_EQ(HSLFENSetDisplayStart(&hb, 0, 1, 0), 0u);
    // One line down is 1024 / 8 = 128 units, which still fits in the low byte.
    EXPECT_EQ(board->crtc(0x0D), 1024 / 8 % 256);
    // A new origin is checked as a mode and then scanned out from.
    hb.ulStatus = 0;
    ASSERT_EQ(hb.ChipJmpTbl.SetDisplayOrg(&hb, 1024 * 768, 0), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulDisplayOrg, 1024u * 768);
    // 786432 / 8 = 98304, or 0x18000, spreads over three registers: 0x00 in the low byte, 0x80 in
    // the next and 1 in the extension.
    ULONG start = 1024 * 768 / 8;
    EXPECT_EQ(board->crtc(0x0D), start & 0xFF);
    EXPECT_EQ(board->crtc(0x0C), (start >> 8) & 0xFF);
    EXPECT_EQ(board->crtcext(0) & 0x0F, (start >> 16) & 0x0F);
    // One that does not fit in memory is refused and changes nothing.
    EXPECT_EQ(hb.ChipJmpTbl.SetDisplayOrg(&hb, 16u << 20, 0), 0xB0D01020u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].ulDisplayOrg, 1024u * 768);
}

TEST_F(HalFenSet, PortModeAndPixelClockRouting) {
    // Starting from 0xFF, the bits under 0x19 survive and the rest are replaced. Mode 7 is
    // refused, yet the port bits are cleared by then and the register reads 0x19; the BDS layer
    // leaves the register alone in that case.
    struct Port {
        ULONG mode;
        UCHAR bits;
        ULONG status;
    } const ports[] = {
        {0, 0x06, 0}, {1, 0x42, 0}, {2, 0x02, 0}, {3, 0x82, 0}, {4, 0xC2, 0}, {5, 0x04, 0}, {6, 0x84, 0},
        {7, 0x00, 0xB0C14130},
    };
    for (const Port& p : ports) {
        board->set_dac(0x1E, 0xFF);
        hb.ulStatus = 0;
        EXPECT_EQ(HSLFENControlQAFCPort(&hb, p.mode), p.status);
        EXPECT_EQ(board->dac(0x1E), 0x19 | p.bits) << p.mode;
    }
    struct Route {
        ULONG route;
        UCHAR clock, ext1;
        ULONG crtc2;
    } const routes[] = {
        {0, 1, 0, 0x0000000C}, {2, 2, 0x88, 0x0000000C}, {5, 2, 0, 0x0000000C},
        {3, 1, 0, 0xD0000003}, {4, 1, 0, 0xD2000003}, {6, 1, 0, 0x00000003},
    };
    for (const Route& r : routes) {
        // The control register and the extension bit start out set, so a route that has to clear
        // or keep them can be told from one that does nothing.
        board->regs().poke(0x3C10, 0xC000000C);
        board->set_crtcext(1, 0x08);
        hb.ulStatus = 0;
        ASSERT_EQ(HSLFENRoutePixelClock(&hb, r.route), 0u);
        EXPECT_EQ(board->dac(0x1A) & 3, r.clock) << r.route;
        EXPECT_EQ(board->crtcext(1) & 0x88, r.ext1) << r.route;
        // Routes 3, 4 and 6 rewrite the second CRTC's control register; the others must leave it
        // at the value planted above.
        ULONG expect = r.route == 3 || r.route == 4 || r.route == 6 ? r.crtc2 : 0xC000000C;
        EXPECT_EQ(board->regs().peek(0x3C10), expect) << r.route;
    }
}

TEST_F(HalFenSet, EncoderRoutesOfTheSecondCrtc) {
    auto encoder = std::make_shared<sim::hollin::TvEncoder>(0x36);
    board->i2c(1).add(encoder);
    hb.ucTVEncoderAddr = 0x36;
    hb.ucTVEncoderIdByte = 20;
    hb.flFeatures = 0x80;
    // The preload packs a line number in the high half and a pixel position in the low half: 610
    // and 800 + 39 = 839 give 0x02620347 for the CRT, 492 and 679 give 0x01EC02A7 for TV.
    struct Case {
        ULONG w, h, type, preload;
    } const cases[] = {
        {800, 600, 0x08480000, (610u << 16) + 800 + 23 + 16},  // second CRT
        {640, 480, 0x02480000, (492u << 16) + 640 + 23 + 16},  // TV
    };
    for (const Case& c : cases) {
        HALMODEINFO m = mode(c.w, c.h, 16, c.type, c.w == 800 ? 40000 : 25175);
        EXPECT_EQ(set(m), 0u) << std::hex << c.type;
        EXPECT_EQ(board->regs().peek(0x3C24), c.preload) << std::hex << c.type;
        // The type is kept as given: without 0x00200000 no DAC path bit is added.
        EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, c.type);
    }
}

// The way the miniport starts a board: monitor data, then modes validated, set and scanned from,
// then back to VGA, all through the layer's entry points.
TEST_F(HalFenSet, StartPathThroughTheEntryPoints) {
    board->i2c(0).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid13()));
    ASSERT_EQ(HALGetMonitorInfo(&hb, 0), 0u);
    ASSERT_EQ(HALGetMonitorInfo(&hb, 1), 0u);
    EXPECT_EQ(hb.MonitorInfo[0].flMonitor & HAL_MON_EDID_VALID, HAL_MON_EDID_VALID);
    struct Case {
        ULONG w, h, bpp, clock;
    } const cases[] = {{640, 480, 8, 25175}, {800, 600, 16, 40000}, {1024, 768, 16, 65000}, {1280, 1024, 32, 108000}};
    for (const Case& c : cases) {
        // The DAC path bit is left out of the type, so the layer has to complete it. The same
        // record then passes through both validations into the set.
        HALMODEINFO m = mode(c.w, c.h, c.bpp, 0x00200000, c.clock);
        ASSERT_EQ(HALValidateMode(&hb, &m), 0u) << c.w;
        ASSERT_EQ(HALValidateVideoParameters(&hb, &m), 0u) << c.w;
        ASSERT_EQ(HALSetMode(&hb, &m), 0u) << c.w;
        ASSERT_EQ(HALSetDisplayStart(&hb, 0, 0, 0), 0u);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, c.w);
        // HALSetMode leaves the caller's record as it was, so equality means the pitch m held
        // before the set is the one in use.
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulFBPitch, m.ulFBPitch);
    }
    EXPECT_EQ(HALSwitchToVGA(&hb), 0u);
    // The clock record of the last mode must give way to the VGA one, whose PLL runs at 150 MHz on
    // this board.
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 150000u);
}
