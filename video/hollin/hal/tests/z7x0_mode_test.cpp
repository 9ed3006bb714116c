// The older layers' mode side: pitch lists and interleave, origins at the 4 MB boundary, mode and
// timing checks, and mode sets through the chip table on every RAMDAC, with the clocks programmed.
#include <cstring>
#include <vector>

#include "z7x0_fixture.h"
#include "hollin/hal/z7x0.h"

using namespace hollin_test;

namespace {

constexpr ULONG kMonitor = 0x1200000, kNoOutput = 0x100000, kInterleaved = 1u << 17;

HALMODEINFO mode(const Timing& t, ULONG bpp, ULONG type = kMonitor) { return timed_mode(t, bpp, type); }

}  // namespace

class HalOldMode : public OldTest {
protected:
    ULONG boot(bool z720, uint8_t ramdac = kRdx3026, uint32_t memory = 4 * kMB) {
        return z720 ? boot720(ramdac, memory) : boot710(ramdac, memory);
    }
};

TEST_F(HalOldMode, PitchFromTheLists) {
    struct Case {
        bool z720;
        uint8_t ramdac;
        uint32_t memory;
        ULONG w, h, bpp;
        ULONG pitch;
        bool interleaved;
    } const cases[] = {
        {true, kRdx3026, 4 * kMB, 1024, 768, 8, 1024, true},    // list D, within memory
        {true, kRdx33, 4 * kMB, 1024, 768, 8, 1024, false},     // the 0x33 part drops it: list C
        {true, kRdx3026, 2 * kMB, 800, 600, 16, 800, false},    // list B
        {true, kRdx3026, 2 * kMB, 800, 600, 8, 832, false},     // list C
        {false, kRdx3026, 2 * kMB, 800, 600, 8, 960, false},    // the Z710's list C
        {true, kRdx3026, 4 * kMB, 800, 600, 24, 1024, true},    // list A
        {true, kRdx3026, 4 * kMB, 1152, 864, 32, 1152, true},   // list B interleaved
        {false, kRdx3026, 8 * kMB, 1664, 1200, 8, 1920, true},  // the Z710 has no 1664 in D
        {true, kRdx3026, 8 * kMB, 1664, 1200, 8, 1664, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(boot(c.z720, c.ramdac, c.memory), 0u);
        HALMODEINFO m = mode({c.w, c.h, 65000, 24, 136, 160, 3, 6, 29}, c.bpp);
        EXPECT_EQ(c.z720 ? HSLZ720ComputePitch(&hb, &m) : HSLZ710ComputePitch(&hb, &m), 0u) << c.w << "x" << c.bpp;
        EXPECT_EQ(m.ulFBPitch, c.pitch) << c.z720 << " " << c.w << " " << c.bpp;
        EXPECT_EQ((m.flModeType & (3u << 17)) == kInterleaved, c.interleaved) << c.w << " " << c.bpp;
    }
    // A depth no list serves, and a width past every list.
    ASSERT_EQ(boot(true), 0u);
    HALMODEINFO m = mode(k640, 12);
    EXPECT_EQ(HSLZ720ComputePitch(&hb, &m), 0xB150D100u);
    hb.ulStatus = 0;
    m = mode({2100, 400, 65000, 24, 136, 160, 3, 6, 29}, 8);
    EXPECT_EQ(HSLZ720ComputePitch(&hb, &m), 0xB150D140u);
}

TEST_F(HalOldMode, OriginsAtTheFourMegabyteBoundary) {
    ASSERT_EQ(boot(true, kRdx3026, 8 * kMB), 0u);
    struct Case {
        ULONG pitch, desk_height, bpp;
        ULONG origin, status;
    } const cases[] = {
        {1280, 1024, 32, 256, 0},           // 4,194,304 mod 5,120 = 1,024 bytes
        {1024, 768, 8, 0, 0},               // below 4 MB
        {1280, 1200, 24, 341, 0xB150E200},  // 1,024 bytes is no whole pixel step
        {1024, 768, 12, 0, 0xB150E100},
    };
    for (const Case& c : cases) {
        hb.ulStatus = 0;
        HALMODEINFO m = mode(k1280, c.bpp);
        m.ulFBPitch = c.pitch;
        m.ulDeskHeight = c.desk_height;
        EXPECT_EQ(HSLZ720ComputeDSTORG(&hb, &m), c.status) << c.pitch << " " << c.bpp;
        EXPECT_EQ(m.ulDstOrg, c.origin);
        EXPECT_EQ(m.ulDisplayOrg, c.origin);
    }
    hb.ulStatus = 0;
    HALMODEINFO m = mode(k1280, 24);
    m.ulFBPitch = 1280;
    m.ulDeskHeight = 1200;
    EXPECT_EQ(HSLZ710ComputeDSTORG(&hb, &m), 0xB170E200u);
}

TEST_F(HalOldMode, ModeAndTimingChecks) {
    struct Case {
        bool z720;
        uint8_t ramdac;
        HALMODEINFO m;
        ULONG mode_status, timing_status;
    };
    auto with = [](HALMODEINFO m, void (*edit)(HALMODEINFO&)) {
        edit(m);
        return m;
    };
    const Case cases[] = {
        {true, kRdx3026, mode(k1024, 8), 0, 0},
        {true, kRdx3026, with(mode(k1024, 8), [](HALMODEINFO& m) { m.ulDeskWidth = 2049; }), 0xB1502190, 0},
        {false, kRdx3026, with(mode(k1024, 8), [](HALMODEINFO& m) { m.ulDeskWidth = 4096; }), 0xB1702190, 0},
        {true, kRdx3026, with(mode(k1024, 8), [](HALMODEINFO& m) { m.ulZoom = 3; }), 0xB15020F0, 0},
        {false, kRdx3026, with(mode(k800, 8), [](HALMODEINFO& m) { m.ulZoom = 4; }), 0xB17020F0, 0},
        {false, kRdx3026, with(mode(k1024, 8), [](HALMODEINFO& m) { m.ulZoom = 4; }), 0, 0},
        {true, kRdx3026, with(mode(k800, 8), [](HALMODEINFO& m) { m.ulZoom = 4; }), 0, 0},
        {true, kRdx3026, mode(k1280, 32), 0xB1502020, 0},  // 5 MB on a 4 MB board
        {false, kRdx3030, mode(k640, 16), 0xB1702100, 0},  // that RAMDAC shows 8 bits only
        {false, kRdx3030, mode(k640, 8), 0, 0},
        {true, kRdx3026, with(mode(k640, 8), [](HALMODEINFO& m) { m.ulPixClock = 0; }), 0, 0xB1503031},
        {false, kRdx3026, with(mode(k640, 8), [](HALMODEINFO& m) { m.ulPixClock = 175001; }), 0, 0xB1703030},
        {true, kRdx3026, with(mode(k640, 24), [](HALMODEINFO& m) { m.ulPixClock = 180000; }), 0, 0},
        {true, kRdx3026, with(mode(k640, 24), [](HALMODEINFO& m) { m.ulPixClock = 192001; }), 0, 0xB1503030},
        {true, kRdx3026, with(mode(k640, 32), [](HALMODEINFO& m) { m.ulPixClock = 144001; }), 0, 0xB1503030},
        {true, kRdx3026, with(mode(k640, 8), [](HALMODEINFO& m) { m.ulVOvscan = 2; }), 0, 0xB1503070},
        {false, kRdx3026, mode(k640, 12), 0xB150D100, 0xB1703100},
        {true, kRdx3026, mode(k640, 8, 0x400000), 0xB15161D0, 0},  // a second output path
        {false, kRdx3026, mode(k640, 8, 0x200000), 0, 0},           // bit 21 brings bit 24
    };
    for (const Case& c : cases) {
        ASSERT_EQ(boot(c.z720, c.ramdac), 0u);
        HALMODEINFO m = c.m;
        EXPECT_EQ(HALValidateMode(&hb, &m), c.mode_status) << c.z720 << " " << c.m.ulDispWidth << " " << c.m.ulBpp;
        m = c.m;
        EXPECT_EQ(HALValidateVideoParameters(&hb, &m), c.timing_status) << c.m.ulPixClock << " " << c.m.ulBpp;
    }
    // Mode capabilities come with the timing check.
    ASSERT_EQ(boot(true), 0u);
    struct Caps {
        bool z720;
        ULONG bpp, caps, pan;
    } const caps[] = {{true, 8, 0x1F, 0x80}, {true, 24, 0x1C, 0x80}, {true, 16, 0x1F, 0x40},
                      {true, 32, 0x1F, 0x20}, {false, 16, 0x10, 0x40}, {false, 15, 0x10, 0x99}};
    for (const Caps& c : caps) {
        HALMODEINFO m = mode(k640, c.bpp);
        m.ulPanXGran = 0x99;
        EXPECT_EQ(c.z720 ? HSLZ720SetModeCaps(&hb, &m) : HSLZ710SetModeCaps(&hb, &m), 0u);
        EXPECT_EQ(m.flModeCaps1, c.caps);
        EXPECT_EQ(m.ulPanXGran, c.pan);
        EXPECT_EQ(m.ulPanYGran, 1u);
    }
}

TEST_F(HalOldMode, ModeSetsOnEveryRamdac) {
    struct Board {
        bool z720;
        uint8_t ramdac;
        uint32_t memory;
    } const boards[] = {
        {true, kRdx3026, 4 * kMB}, {true, kRdx3030, 2 * kMB}, {true, kRdx33, 4 * kMB},
        {false, kRdx3026, 4 * kMB}, {false, kRdx3030, 4 * kMB},
    };
    struct Mode {
        Timing t;
        ULONG bpp;
    } const modes[] = {{k640, 8}, {k800, 16}, {k1024, 8}, {k800, 24}, {k800, 32}, {k1024, 16}};
    for (const Board& bd : boards) {
        for (const Mode& md : modes) {
            bool only8 = !bd.z720 && bd.ramdac == kRdx3030;
            if (only8 && md.bpp != 8) {
                continue;
            }
            ASSERT_EQ(boot(bd.z720, bd.ramdac, bd.memory), 0u);
            // As the miniport does: the checked record (with its pitch and interleave) is set.
            HALMODEINFO checked = mode(md.t, md.bpp);
            if (HALValidateMode(&hb, &checked) != 0) {
                continue;  // does not fit this board's memory
            }
            HALMODEINFO m = checked;
            const HALMODEINFO given = m;
            ASSERT_EQ(HALSetMode(&hb, &m), 0u) << bd.z720 << " " << int(bd.ramdac) << " " << md.t.w << "x" << md.bpp;
            const HALMODEINFO& set = hb.ModeInfoCRTC[0];
            EXPECT_EQ(set.ulDispWidth, md.t.w);
            EXPECT_EQ(set.ulFBPitch, checked.ulFBPitch);
            EXPECT_EQ(board->seq(1) & 0x20, 0) << "screen on";
            EXPECT_EQ(board->crtcext(1) & 0x30, 0) << "syncs on";
            bool il = (set.flModeType & (3u << 17)) == kInterleaved;
            bool opt12 = board->pci().peek(0x40) & 1u << 12;
            EXPECT_EQ(opt12, il);
            if (!il) {
                ULONG depth = md.bpp == 16 ? 3 : md.bpp == 24 ? 5 : md.bpp == 32 ? 7 : 1;
                EXPECT_EQ(board->crtcext(3) & 7u, depth);
            }
            // Pixel and loop clocks locked; the pixel clock the mode's, the 0x33 part's at its ceiling.
            EXPECT_TRUE(ramdac().locked(RamdacPll::Pixel));
            EXPECT_TRUE(ramdac().locked(RamdacPll::Loop));
            bool fine = bd.z720 && bd.ramdac == kRdx33;
            ULONG want = set.ulPixClock;
            if (fine) {
                ULONG c = md.bpp == 8 ? 12 : md.bpp == 24 ? 4 : md.bpp == 32 ? 3 : 6;
                if (il) c *= 2;
                if (want * 3 / c > 80000) want = 80000 * c / 3;
            }
            EXPECT_TRUE(near(ramdac().output_khz(RamdacPll::Pixel), want, 10))
                << md.t.w << "x" << md.bpp << " got " << ramdac().output_khz(RamdacPll::Pixel) << " want " << want;
            EXPECT_EQ(board->misc() & 0x0C, fine ? 0x08 : 0x0C);
            if (!bd.z720) {
                EXPECT_EQ(memcmp(&m, &given, 23 * sizeof(ULONG)), 0) << "the Z710 gives the caller's record back";
            }
            // Back to VGA: the RAMDAC's VGA settings, the option bits cleared.
            ASSERT_EQ(HALSwitchToVGA(&hb), 0u);
            EXPECT_EQ(board->crtcext(1), 0);
            EXPECT_EQ(board->pci().peek(0x40) & (bd.z720 ? 3u << 12 : 1u << 12), 0u);
            if (fine) {
                EXPECT_TRUE(board->dac(0x10) & 0x80);
            } else {
                EXPECT_EQ(board->dac(0x1A), 0x70);
            }
        }
    }
}

TEST_F(HalOldMode, RamdacRegistersByDepth) {
    struct Case {
        uint8_t ramdac;
        uint32_t memory;
        ULONG bpp;
        UCHAR r18, r19, r0f;
    } const cases[] = {
        {kRdx3026, 2 * kMB, 8, 0x80, 0x4B, 0x06}, {kRdx3026, 4 * kMB, 8, 0x80, 0x4C, 0x06},
        {kRdx3030, 2 * kMB, 8, 0x07, 0x5D, 0x06}, {kRdx3026, 2 * kMB, 16, 0x45, 0x53, 0x07},
        {kRdx3026, 2 * kMB, 15, 0x44, 0x53, 0x07}, {kRdx3026, 4 * kMB, 32, 0x46, 0x5C, 0x07},
        {kRdx3026, 2 * kMB, 24, 0x56, 0x5B, 0x08},  // revision word 1
    };
    for (const Case& c : cases) {
        ASSERT_EQ(boot(true, c.ramdac, c.memory), 0u);
        HALMODEINFO m = mode(k640, c.bpp);
        ASSERT_EQ(HALSetMode(&hb, &m), 0u) << c.bpp;
        EXPECT_EQ(board->dac(0x18), c.r18) << int(c.ramdac) << " " << c.bpp;
        EXPECT_EQ(board->dac(0x19), c.r19) << c.bpp;
        EXPECT_EQ(board->dac(0x0F), c.r0f) << c.bpp;
        EXPECT_EQ(board->dac(0x1A), 0x75);
        EXPECT_EQ(board->palette()[3 * 200], c.bpp == 8 ? 0 : 200) << "grey ramp for direct colour";
    }
    // The 0x33 part: depth codes with the interleave bits, mirrored into 0x48/0x49; a small
    // frame drops the interleave, a large one keeps it.
    struct Fine {
        Timing t;
        ULONG bpp;
        bool il;
        UCHAR r18, r19;
    } const fine[] = {{k1024, 16, false, 0x04, 0x63}, {k1024, 32, true, 0x0D, 0x23}};
    for (const Fine& c : fine) {
        ASSERT_EQ(boot(true, kRdx33, 8 * kMB), 0u);
        HALMODEINFO m = mode(c.t, c.bpp);
        ASSERT_EQ(HALSetMode(&hb, &m), 0u) << c.bpp;
        EXPECT_EQ((hb.ModeInfoCRTC[0].flModeType & (3u << 17)) == kInterleaved, c.il);
        EXPECT_EQ(board->dac(0x18), c.r18);
        EXPECT_EQ(board->dac(0x19), c.r19);
        EXPECT_EQ(board->dac(0x48), c.r18);
        EXPECT_EQ(board->dac(0x49), c.r19);
        EXPECT_EQ(board->dac(0x10) & 0x43, 0x40 | (c.il ? 1 : 2));
        EXPECT_EQ(ramdac().aux(0x0E) & 1, c.il ? 0 : 1);
        EXPECT_EQ(ramdac().aux(0x0F), 1);
    }
}

TEST_F(HalOldMode, LoopClockValues) {
    // 8 bits per pixel, not interleaved: k = 16, N' = 0xF1, M' = 0x3D; the post-divider by z.
    struct Case {
        ULONG clock;
        UCHAR p, q;
    } const cases[] = {{25175, 0xF3, 1}, {40000, 0xF3, 0}, {65000, 0xF2, 0}, {135000, 0xF1, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(boot(true, kRdx3026, 2 * kMB), 0u);
        HALMODEINFO m = mode(k640, 8);
        m.ulPixClock = c.clock;
        ASSERT_EQ(HALSetMode(&hb, &m), 0u) << c.clock;
        auto loop = ramdac().pll(RamdacPll::Loop);
        EXPECT_EQ(loop[0], 0xF1);
        EXPECT_EQ(loop[1], 0x3D);
        EXPECT_EQ(loop[2], c.p) << c.clock;
        EXPECT_EQ(board->dac(0x39) & 0x07, c.q) << c.clock;
    }
}

TEST_F(HalOldMode, ClockFailuresAndRoutes) {
    struct Case {
        uint8_t ramdac;
        RamdacPll stuck;
        ULONG status;
    } const cases[] = {{kRdx3026, RamdacPll::Pixel, 0xB16081A1}, {kRdx3026, RamdacPll::Loop, 0xB16081A1},
                       {kRdx33, RamdacPll::Pixel, 0xB1608000}, {kRdx33, RamdacPll::Loop, 0xB1608000}};
    for (const Case& c : cases) {
        ASSERT_EQ(boot(true, c.ramdac), 0u);
        ramdac().set_stuck(c.stuck, true);
        HALMODEINFO m = mode(k640, 8);
        EXPECT_EQ(HALSetMode(&hb, &m), c.status);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, 0u) << "a failed set is not recorded";
    }
    // A pixel clock above the VCO limit is refused by the search.
    ASSERT_EQ(boot(true), 0u);
    HALMODEINFO m = mode(k640, 8);
    m.ulPixClock = 230000;
    EXPECT_EQ(HALSetMode(&hb, &m), 0xB160A1E0u);

    // No output: the RAMDAC is left alone and the mode is recorded as such.
    ASSERT_EQ(boot(false), 0u);
    m = mode(k640, 8, kNoOutput);
    ASSERT_EQ(HALSetMode(&hb, &m), 0u);
    EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType, kNoOutput);
    EXPECT_EQ(ramdac().pll(RamdacPll::Pixel)[2], 0);
    m = mode(k640, 8, 0x10400000);
    EXPECT_EQ(HALSetMode(&hb, &m), 0xB17161D0u);
}

TEST_F(HalOldMode, ZoomAndTwentyFourBitTotals) {
    for (bool z720 : {true, false}) {
        ASSERT_EQ(boot(z720), 0u);
        HALMODEINFO m = mode(k1024, 8);
        m.ulZoom = 2;
        const HALMODEINFO given = m;
        ASSERT_EQ(HALSetMode(&hb, &m), 0u);
        // The CRTC runs half the width at half the clock; the Z720 leaves the adjusted record
        // with the caller (and so records it), the Z710 gives the caller's back.
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulDispWidth, z720 ? 512u : 1024u);
        EXPECT_EQ(m.ulDispWidth, z720 ? 512u : given.ulDispWidth);
        EXPECT_EQ(m.ulHSync, z720 ? 72u : given.ulHSync);
        EXPECT_TRUE(near(ramdac().output_khz(RamdacPll::Pixel), 32500, 10)) << ramdac().output_khz(RamdacPll::Pixel);
    }
    // 24 bits per pixel: totals of 1056 (132 characters) and 1128 (141) are kept; 1064 (133, and
    // 133 - 5 a multiple of 16) gets 8 more back porch and a clock faster by the same share.
    struct Case {
        ULONG hbp, added;
    } const cases[] = {{88, 0}, {96, 8}, {160, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(boot(true, kRdx3026, 4 * kMB), 0u);
        HALMODEINFO m = mode(k800, 24);
        m.ulHBPorch = c.hbp;
        ULONG total = 800 + 40 + 128 + c.hbp;
        ASSERT_EQ(HALSetMode(&hb, &m), 0u);
        EXPECT_EQ(hb.ModeInfoCRTC[0].ulHBPorch, c.hbp + c.added) << c.hbp;
        if (c.added) {
            EXPECT_EQ(hb.ModeInfoCRTC[0].ulPixClock, (total + 8) * 40000 / total);
        }
    }
}
