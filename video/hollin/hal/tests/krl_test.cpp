// The KRL chip layer on Z560-class boards: binding by device and revision, board information,
// the PLL candidates and the lock sweep, system clocks and memory set-up, power and outputs.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fixture.h"
#include "hollin/hal/krl.h"
#include "hollin/hal/tables.h"
#include "sim/hollin/chips.h"
#include "sim/i2c/devices.h"

using namespace hollin_test;
using sim::hollin::PllSetting;

// Runs the KRL chip layer against a simulated Z560 board and checks status codes and the register
// state left behind. boot builds a board from a PInS image, device and revision, then has
// HALGetBoardInfo fill hb, which the later calls work on, so board information comes first. Tests
// that run several boards call restart between them. The PLL helpers share one word format, PLL
// number from bit 24 up, then M, N and the post-divider byte, so a word from the candidate search
// can be compared with one read back from the DAC registers.
class HalKrl : public HalTest {
protected:
    ULONG boot(std::vector<uint8_t> pins = sim::hollin::z560_pins(), uint16_t device = 0x7B47, uint8_t revision = 0x80) {
        make_board(sim::hollin::z560_board(pins, device, revision));
        return HALGetBoardInfo(&hb);
    }
    // Both calls share f: the first leaves the VCO frequency in kHz there and the second divides
    // it in place, so they cannot be swapped. With the 27 MHz reference the VCO is 54000 * (N + 2)
    // / (M + 1), and post-divider P divides by 2^(P + 1): M = 0, N = 13, P = 2 gives 810000 / 8 =
    // 101250.
    ULONG output_of(ULONG word) {
        ULONG f = 0;
        HSLKRLPllVcoFrequency(&hb, word, &f);
        HSLKRLPllOutputFromVco(&hb, word, &f);
        return f;
    }
    // Rebuilds the word from the DAC registers, listed per PLL in the order M, N, post-divider.
    // Row 0 is empty because PLL numbers start at 1, so pll has to be 1 to 3. The video PLL has
    // its post-divider at 0x8D, below its M and N.
    ULONG programmed(ULONG pll) {
        static const uint8_t kRegs[4][3] = {{}, {0x4C, 0x4D, 0x4E}, {0x2C, 0x2D, 0x2E}, {0x8E, 0x8F, 0x8D}};
        return pll << 24 | board->dac(kRegs[pll][0]) << 16 | board->dac(kRegs[pll][1]) << 8 | board->dac(kRegs[pll][2]);
    }
    // Walks the search's iterator, which advances w in place and ends with KRL_PLL_NONE. The loop
    // tests w before storing it, so a target that no setting can reach yields an empty vector.
    std::vector<ULONG> candidates(ULONG target, ULONG pll) {
        std::vector<ULONG> all;
        ULONG w = 0;
        HSLKRLPllFirstCandidate(&hb, target, &w, pll);
        for (; w != KRL_PLL_NONE; HSLKRLPllNextCandidate(&hb, target, &w)) {
            all.push_back(w);
        }
        return all;
    }
};

TEST_F(HalKrl, BindsByDeviceAndRevision) {
    expect_layer_of_chip(HAL_LAYER_KRL, "Z560");
    struct Case {
        uint16_t device;
        uint8_t revision;
    } const cases[] = {{0x7B47, 0x80}, {0x7B47, 0xC1}, {0x7B63, 0x00}, {0x7B63, 0x85}};
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(sim::hollin::z560_pins(), c.device, c.revision), 0u) << std::hex << c.device;
        EXPECT_EQ(hb.pKrlTbl, &HALKrlTbl);
        EXPECT_EQ(hb.pFenTbl, &HALFenTbl);
        EXPECT_EQ(hb.ChipJmpTbl.SetPowerState, &HSLKRLSetPowerState);
        EXPECT_EQ(hb.ChipJmpTbl.SwitchToVGA, &HSLKRLSwitchToVGA);
        EXPECT_EQ(hb.ChipJmpTbl.InitHardware, &HSLKRLInitHardware);
        EXPECT_EQ(hb.ChipJmpTbl.CustomCall, &HSLKRLCustomCall);
        // The DDC clock read and the load sensing are taken from HALVgaDacTbl, so a change to that
        // table reaches KRL boards too.
        EXPECT_EQ(hb.ChipJmpTbl.I2CReadClock, HALVgaDacTbl.GpioReadClock);
        EXPECT_EQ(hb.ChipJmpTbl.HALSenseMonitorLoad, HALVgaDacTbl.SenseMonitorLoad);
        // Slots the layer leaves alone keep the dispatch's error.
        EXPECT_EQ(hb.ChipJmpTbl.SetDisplayOrg(&hb, 0, 0), 0xB0303065u);
    }
}

TEST_F(HalKrl, BoardInformationOfAZ560Board) {
    ASSERT_EQ(boot(), 0u);
    EXPECT_EQ(hb.ulRefClock, 27000u);
    // This value is also the ceiling for the VCO in the PLL search, hence 1.36 GHz beside CRTC
    // limits of at most 240 MHz.
    EXPECT_EQ(hb.ulMaxPixClock, 1360000u);
    EXPECT_EQ(hb.ulBaseMemory, 16u << 20);
    const ULONG first[7] = {240000, 240000, 240000, 200000, 200000, 0x8001, 0};
    const ULONG second[7] = {200000, 0, 200000, 0, 180000, 0x8001, 0};
    EXPECT_EQ(memcmp(hb.CrtcClockLimits[0], first, sizeof first), 0);
    EXPECT_EQ(memcmp(hb.CrtcClockLimits[1], second, sizeof second), 0);
    EXPECT_EQ(hb.flEngineCaps1, 0x1EFF7BFBu);  // option word bit 14 set
    EXPECT_EQ(hb.flOutputCaps, 0x3u);           // Dac and CRT
    EXPECT_EQ(hb.ModeInfoCRTC[0].flModeType, 0x100000u);
    EXPECT_EQ(hb.ModeInfoCRTC[1].flModeType, 0x180000u);
    EXPECT_EQ(hb.flStraps & 0x800, 0x800u);
    EXPECT_EQ(hb.ucDDC2Bus, 5);
    const KRLCLOCKSET* dual = KRLClockSet(&hb, KRL_OFS_CLOCKSET_DUAL);
    EXPECT_EQ(dual->ulSystemPllFreq, 320000u);
    // The divider field in bits 13 to 15 is 3 here: 0x01900019 | 0x400 | 3 << 13 is 0x01906419.
    EXPECT_EQ(dual->ulClockOption, 0x01906419u);
    EXPECT_EQ(KRLClockSet(&hb, KRL_OFS_CLOCKSET_SINGLE)->ulSystemPllFreq, 300000u);
    EXPECT_EQ(KRLClockSet(&hb, KRL_OFS_CLOCKSET_VGA)->ulSystemPllFreq, 200000u);
}

// The system clock byte counts in steps of 4 MHz: 75 stands for 300 MHz. Byte 145 with divider 3
// ends at 145 MHz, between the accepted 144 and 160, and still sets no strap, so the strap does
// not follow from a plain range of memory clocks.
TEST_F(HalKrl, MemoryClockStrapOfTheSingleHeadSet) {
    struct Case {
        uint8_t memory_config, system4;
        uint32_t divider;
        uint8_t version_low;
        bool strap;
    } const cases[] = {
        {0x21, 75, 5, 0x01, true},    // 300 MHz / 2, undivided: 150 MHz
        {0x21, 72, 5, 0x01, true},    // 144 MHz
        {0x21, 80, 5, 0x01, true},    // 160 MHz
        {0x21, 145, 3, 0x01, false},  // 580 MHz / 2 / 2 = 145 MHz
        {0x21, 75, 5, 0x02, false},   // a later layout
        {0x01, 75, 5, 0x01, false},   // another memory type
    };
    for (const Case& c : cases) {
        restart();
        auto p = sim::hollin::z560_pins();
        p[0x72] = c.memory_config;
        p[92] = c.system4;
        p[4] = c.version_low;
        uint32_t option = 0x01900019 | 0x400 | c.divider << 13;
        // The option word starts at offset 94, which is not a multiple of four, so it is copied
        // bytewise and not stored through a 32-bit pointer.
        std::memcpy(&p[94], &option, 4);
        ASSERT_EQ(boot(p), 0u);
        EXPECT_EQ((hb.flStraps & 0x4000) != 0, c.strap) << int(c.system4);
    }
}

// An empty flag byte still reports output 0x1, while 0x40 and 0x04 give capability words without
// that bit, so 0x1 stands in when nothing is flagged. Configurations 0x21 and 0x11 share the
// capabilities 0x30001 and differ in the swap alone.
TEST_F(HalKrl, OutputCapabilitiesAndConnectorSwap) {
    struct Case {
        uint8_t config, flags;
        ULONG caps;
        bool swapped;
    } const cases[] = {
        {0x01, 0x00, 0x1, false},     {0x01, 0x13, 0x7, false},    {0x01, 0x40, 0x18, false},
        {0x01, 0x04, 0x40000, false}, {0x21, 0x01, 0x30001, false}, {0x11, 0x01, 0x30001, true},
        {0x11, 0x09, 0x30001, false},  // bit 3 of the flags keeps the connectors as wired
    };
    for (const Case& c : cases) {
        restart();
        auto p = sim::hollin::z560_pins();
        p[0x74] = c.config;
        p[0x75] = c.flags;
        ASSERT_EQ(boot(p), 0u);
        EXPECT_EQ(hb.flOutputCaps, c.caps) << std::hex << int(c.flags);
        EXPECT_EQ((hb.flStraps & HAL_STRAP_SWAP_OUTPUTS) != 0, c.swapped) << std::hex << int(c.config);
    }
}

TEST_F(HalKrl, PllCandidates) {
    ASSERT_EQ(boot(), 0u);
    // Above half the maximum VCO only M = 0..9 without post-division are tried.
    auto high = candidates(700000, KRL_PLL_PIXEL);
    // Half of the 1360000 maximum is 680000; 700000 is above it, and even the smallest division,
    // by 2, would need a 1.4 GHz VCO.
    ASSERT_EQ(high.size(), 10u);
    for (ULONG i = 0; i < high.size(); ++i) {
        EXPECT_EQ(high[i] & 0x43, KRL_PLL_NO_DIVISION);
        EXPECT_EQ((high[i] >> 16) & 0xFF, i);
    }
    // 100 MHz: post-divider 3 would need 1.6 GHz, so 2 and then 1; at 0 the VCO is below 400 MHz.
    auto w = candidates(100000, KRL_PLL_PIXEL);
    // Ten values of M for each of two post-dividers: 100 MHz * 8 = 800 MHz and 100 MHz * 4 = 400
    // MHz are both within the VCO range. The larger divider comes first.
    ASSERT_EQ(w.size(), 20u);
    EXPECT_EQ(w.front() & 3, 2u);
    EXPECT_EQ(w[10] & 3, 1u);
    EXPECT_EQ(w.front() >> 24, KRL_PLL_PIXEL);
    // 800 MHz VCO gives loop-filter range 2; N from the 27 MHz reference rounded.
    EXPECT_EQ((w.front() >> 3) & 7, 2u);
    // Adding 27000, half a step, rounds to the nearest multiple of 54000: 827000 / 54000 = 15,
    // less 2 gives N = 13.
    EXPECT_EQ((w.front() >> 8) & 0xFF, (800000u + 27000) / 54000 - 2);
    EXPECT_TRUE(candidates(1400000, KRL_PLL_PIXEL).empty());

    // The minimum VCO from the PInS byte, or 230 MHz for a byte of 0xFF. A target above half the
    // maximum runs undivided, so it has candidates exactly when it reaches the minimum.
    struct MinCase {
        uint8_t byte;
        ULONG maximum, target;
        bool any;
    } const minimum[] = {{0xFF, 400000, 230000, true}, {0xFF, 400000, 229000, false},
                         {0xFE, 2040000, 2032000, true}, {0xFE, 2040000, 2031000, false}};
    for (const MinCase& c : minimum) {
        // The search reads both values from hb when it runs, so changing them after boot is
        // enough. The byte counts in steps of 8 MHz, so 0xFE is 254 * 8 = 2032 MHz and needs the
        // raised maximum of 2040000. In each row the target is above half the maximum, which rules
        // out a divided setting that could reach the minimum.
        hb.PInS[0x79] = c.byte;
        hb.ulMaxPixClock = c.maximum;
        EXPECT_EQ(!candidates(c.target, KRL_PLL_PIXEL).empty(), c.any) << int(c.byte) << " " << c.target;
    }
}

// A negative result prefers the first word, a positive one the second. Unequal pairs run in both
// orders, so a comparison that merely favours one argument would show. Deviations are whole
// thousandths: 1250 off 100000 is 12.5 and counts as 12.
TEST_F(HalKrl, CandidateComparisonPrefersSmallerMWhenBothAreClose) {
    ASSERT_EQ(boot(), 0u);
    auto word = [](ULONG m, ULONG n, ULONG p) { return 1u << 24 | m << 16 | n << 8 | p; };
    struct Case {
        ULONG target, a, b;
        LONG result;
    } const cases[] = {
        // 101.25 MHz (12 thousandths off) against 94.5 MHz (55 off): the closer wins.
        {100000, word(0, 13, 2), word(0, 12, 2), -1},
        {100000, word(0, 12, 2), word(0, 13, 2), 1},
        // Both within 6 thousandths: 1080 MHz with M = 0 (4 off) beats 1085.4 MHz with M = 9 (0 off).
        {1085000, word(0, 18, 0x40), word(9, 199, 0x40), -1},
        {1085000, word(9, 199, 0x40), word(0, 18, 0x40), 1},
        {1085000, word(9, 199, 0x40), word(9, 199, 0x40), 0},
    };
    for (const Case& c : cases) {
        // 5 is none of the three possible results, so a call that leaves r unwritten fails.
        LONG r = 5;
        HSLKRLPllCompareCandidates(&hb, c.target, c.a, c.b, &r);
        EXPECT_EQ(r, c.result) << output_of(c.a) << " vs " << output_of(c.b);
    }
}

TEST_F(HalKrl, LockTestCountsNinetyOfAHundredSamples) {
    ASSERT_EQ(boot(), 0u);
    struct Case {
        unsigned percent;
        UCHAR locked;
    } const cases[] = {{100, 1}, {90, 1}, {89, 0}, {0, 0}};
    board->set_dac(0x1A, 0x08);  // pixel PLL powered
    for (const Case& c : cases) {
        // The simulated PLL reports lock in the given share of samples, so 90 and 89 sit on either
        // side of the threshold.
        board->set_pll_lock(sim::hollin::lock_in_fraction(c.percent));
        UCHAR locked = 7;
        HSLKRLIsPllLocked(&hb, KRL_PLL_PIXEL, &locked);
        EXPECT_EQ(locked, c.locked) << c.percent;
    }
}

TEST_F(HalKrl, LockSweepAcceptsOnlyASettingWithMargin) {
    ASSERT_EQ(boot(), 0u);
    const ULONG target = 108000;
    std::vector<ULONG> order;
    ULONG best = 0;
    // For 108 MHz the first candidate is already exact: 864 MHz / 8 with M = 0 needs N + 2 = 16,
    // so N = 14. The word is kept as the expected value for the last block, where nothing locks.
    HSLKRLPllFirstCandidate(&hb, target, &best, KRL_PLL_PIXEL);

    // Every setting locks: the best candidate is swept N-3, N+3, N-2, N+2, N-1, N+1, N and kept.
    board->set_pll_lock([&](const PllSetting& s) {
        // One lock test samples the same N many times, so only a change of N is recorded. The
        // empty check has to come first because back() on an empty vector is undefined.
        if (order.empty() || order.back() != s.n) order.push_back(s.n);
        return true;
    });
    ASSERT_EQ(HSLKRLSetPllFrequency(&hb, target, KRL_PLL_PIXEL), 0u);
    ULONG n = (programmed(KRL_PLL_PIXEL) >> 8) & 0xFF;
    // The sweep goes from the outside in and ends on N itself, so the last setting tested is the
    // one that stays programmed. Around N = 14 that is 11, 17, 12, 16, 13, 15, 14.
    const std::vector<ULONG> sweep = {n - 3, n + 3, n - 2, n + 2, n - 1, n + 1, n};
    EXPECT_EQ(order, sweep);
    EXPECT_EQ(output_of(programmed(KRL_PLL_PIXEL)), target);
    // Programming the pixel PLL also leaves both clock select bits of the misc register set.
    EXPECT_EQ(board->misc() & 0x0C, 0x0C);

    // A PLL that locks only in a narrow band around one N: no candidate passes the sweep, the
    // first one that locked once is kept.
    const uint8_t narrow_m = 1, narrow_n = static_cast<uint8_t>((2 * target * 8 + 27000) / 54000 - 2);
    board->set_pll_lock(sim::hollin::lock_when([&](const PllSetting& s) {
        return s.m == narrow_m && s.n >= narrow_n - 1 && s.n <= narrow_n + 1;
    }));
    ASSERT_EQ(HSLKRLSetPllFrequency(&hb, target, KRL_PLL_PIXEL), 0u);
    EXPECT_EQ((programmed(KRL_PLL_PIXEL) >> 16) & 0xFF, narrow_m);
    EXPECT_EQ((programmed(KRL_PLL_PIXEL) >> 8) & 0xFF, narrow_n);

    // Nothing ever locks: the best candidate is left programmed.
    board->set_pll_lock(sim::hollin::lock_in_fraction(0));
    // The status is 0 although no candidate locked, so the return value does not tell a caller
    // whether the PLL is stable.
    ASSERT_EQ(HSLKRLSetPllFrequency(&hb, target, KRL_PLL_PIXEL), 0u);
    EXPECT_EQ(programmed(KRL_PLL_PIXEL), best);
}

TEST_F(HalKrl, VideoPllNeverBeatsThePixelPll) {
    ASSERT_EQ(boot(), 0u);
    board->set_pll_lock([](const PllSetting&) { return true; });
    // Pixel PLL at 810 MHz VCO; a video target of 101.25 MHz would like exactly that VCO / 8.
    board->set_dac(0x4C, 0);
    board->set_dac(0x4D, 13);
    ASSERT_EQ(HSLKRLSetPllFrequency(&hb, 101250, KRL_PLL_VIDEO), 0u);
    ULONG vco = 0, pixel = 0;
    HSLKRLPllVcoFrequency(&hb, programmed(KRL_PLL_VIDEO), &vco);
    HSLKRLPllVcoFrequency(&hb, 13u << 8, &pixel);
    ASSERT_EQ(pixel, 810000u);
    // Halving the larger VCO until it is no longer above the smaller one ends in equality when one
    // is a power of two times the other, as 1620000 and 810000 would. larger is a reference, so
    // the loop overwrites vco or pixel, while smaller is a copy.
    ULONG& larger = vco > pixel ? vco : pixel;
    ULONG smaller = vco > pixel ? pixel : vco;
    while (larger > smaller) larger /= 2;
    EXPECT_NE(larger, smaller);
    EXPECT_EQ(board->dac(0xA0) & 2, 2);  // powered
}

TEST_F(HalKrl, PatchedLockTestServesTheSearch) {
    ASSERT_EQ(boot(), 0u);
    // A static can be used by the lambda without a capture; with a capture it would not convert to
    // the plain function pointer that the unary plus asks for. It keeps its value if the test is
    // repeated, hence the reset.
    static unsigned calls;
    calls = 0;
    auto never = +[](PHALBOARD b, ULONG, PUCHAR locked) -> ULONG {
        ++calls;
        *locked = 0;
        return b->ulStatus;
    };
    // The search has to take its lock test from this jump table slot, otherwise the counter stays
    // at 0. The replacement hands back ulStatus unchanged, so it reports "not locked" without
    // raising an error and the search goes on to further settings.
    HALPatchJumpTable(&hb, 10, KRL_IS_PLL_LOCKED, reinterpret_cast<HALPFN>(never));
    ASSERT_EQ(HSLKRLSetPllFrequency(&hb, 65000, KRL_PLL_PIXEL), 0u);
    EXPECT_GT(calls, 10u);
}

TEST_F(HalKrl, SystemClockFromAClockSet) {
    ASSERT_EQ(boot(), 0u);
    unsigned system_samples = 0;
    board->set_pll_lock([&](const PllSetting& s) {
        // Adds 1 for each lock sample taken on the system PLL, so a count of 0 means that no lock
        // search ran for it.
        system_samples += s.pll == KRL_PLL_SYSTEM;
        return true;
    });
    PKRLCLOCKSET dual = KRLClockSet(&hb, KRL_OFS_CLOCKSET_DUAL);
    ASSERT_EQ(HSLKRLInitSystemClock(&hb, dual), 0u);
    EXPECT_EQ(board->pci().peek(0x54), dual->ulClockOption);
    EXPECT_EQ(board->pci().peek(0x40) & 4, 0u);
    EXPECT_EQ(memcmp(KRLClockSet(&hb, KRL_OFS_CLOCKSET_CURRENT), dual, sizeof *dual), 0);
    EXPECT_EQ(hb.SClkInfo.ulSystemPllFreq, 160000u);
    // ulReserved holds the undivided frequency of the PLL that feeds the clocks, here the system
    // PLL and 216000 once the video PLL takes over below. ulSystemPllFreq is the divided clock,
    // 320000 / 2.
    EXPECT_EQ(hb.SClkInfo.ulReserved, 320000u);
    EXPECT_EQ(hb.SClkInfo.ucGraphicClockDiv, 0x12);
    EXPECT_EQ(hb.SClkInfo.ucMemoryClockDiv, 0x12);
    EXPECT_EQ(hb.SClkInfo.ucMemoryClockDesc, 0x10);
    // No M from 0 to 9 hits 320 MHz exactly: 1280000 * (M + 1) / 54000 is whole only if M + 1 is a
    // multiple of 27. M = 0 gives 324 MHz at best, already outside the tolerance.
    EXPECT_NEAR(output_of(programmed(KRL_PLL_SYSTEM)), 320000.0, 3200.0);  // within 1%
    EXPECT_GT(system_samples, 0u);
    // The same frequency again leaves the system PLL alone.
    system_samples = 0;
    ASSERT_EQ(HSLKRLInitSystemClock(&hb, dual), 0u);
    EXPECT_EQ(system_samples, 0u);
    // A set that runs a clock from the video PLL programs that one first.
    KRLCLOCKSET video = *dual;
    // The option word already has bit 20 set, so this takes bits 20 and 21 from 1 to 3. The change
    // is made on a copy, which leaves the dual set in hb intact.
    video.ulClockOption |= 3u << 20;
    video.ulVideoPllFreq = 216000;
    ASSERT_EQ(HSLKRLInitSystemClock(&hb, &video), 0u);
    EXPECT_EQ(output_of(programmed(KRL_PLL_VIDEO)), 216000u);
    EXPECT_EQ(hb.SClkInfo.ulReserved, 216000u);
}

TEST_F(HalKrl, MemoryControllerSetUp) {
    struct Case {
        uint8_t memory_config, options;
        ULONG control_bit12, access;
    } const cases[] = {
        {0x01, 0x01, 0x1000, 0xC000},
        {0x21, 0x00, 0, 0x8000},  // the special memory type without option bit 0: access 0, no bit 12
        {0x21, 0x01, 0, 0xC000},  // option bit 1 clear: no bit 12
        {0x21, 0x03, 0x1000, 0xC000},
        {0x01, 0x05, 0x1000, 0xC000},  // option bit 2 keeps the timing as given
    };
    for (const Case& c : cases) {
        restart();
        auto p = sim::hollin::z560_pins();
        p[0x72] = c.memory_config;
        p[0x73] = c.options;
        // Bit 12 is set in this word (0x5028 contains 0x1000), so a 0 in control_bit12 means that
        // the layer held the bit back.
        uint32_t control = 0x5028;
        std::memcpy(&p[88], &control, 4);
        ASSERT_EQ(boot(p), 0u);
        std::vector<ULONG> access;
        // The final register value cannot show the order of the steps, so each write is recorded
        // as it happens.
        board->regs().on_write(0x1C04, [&access](uint32_t, unsigned, uint32_t v) {
            access.push_back(v);
            return true;
        });
        PKRLCLOCKSET dual = KRLClockSet(&hb, KRL_OFS_CLOCKSET_DUAL);
        ASSERT_EQ(HSLKRLSGRAMInit(&hb, dual), 0u);
        ASSERT_FALSE(access.empty());
        // Option bit 0 moves to bit 14: with it set the writes begin with 0x4000 and end at 0x4000
        // | 0x8000 = 0xC000, without it they begin with 0 and end at 0x8000. The reset bit 0x8000
        // may appear in one write only.
        EXPECT_EQ(access.front(), (c.options & 1u) << 14);  // refresh set-up, then the reset
        EXPECT_EQ(std::count_if(access.begin(), access.end(), [](ULONG v) { return v & 0x8000; }), 1);
        EXPECT_EQ(board->regs().peek(0x1E44) & 0x1000, c.control_bit12) << int(c.options);
        EXPECT_EQ(board->regs().peek(0x1C04), c.access) << int(c.options);
        EXPECT_EQ(board->regs().peek(0x1C08) & 7, (c.options & 4) ? 4u : 7u);  // timing 4 maps to 7
        EXPECT_EQ(board->pci().peek(0x58), 0x80000123u);
        EXPECT_EQ(board->regs().peek(0x1C1C), 0xFFFFFFFFu);
    }
}

TEST_F(HalKrl, InitHardwarePowersUp) {
    ASSERT_EQ(boot(), 0u);
    // A non-zero start value makes the later 0 proof that initialisation wrote this register.
    board->regs().poke(0x3D04, 0x55);
    ASSERT_EQ(HALInitHardware(&hb), 0u);
    EXPECT_TRUE(hb.flStraps & 2);
    EXPECT_TRUE(board->regs().peek(0x1E14) & 0x80000000u);
    EXPECT_EQ(board->regs().peek(0x3D04), 0u);
    EXPECT_EQ(board->pci().peek(0x54), KRLClockSet(&hb, KRL_OFS_CLOCKSET_DUAL)->ulClockOption);
    EXPECT_EQ(board->dac(0x1E) & 0x11, 0x11);
    // Byte 1 of this PCI configuration dword is the latency timer. The shift binds tighter than
    // the mask, so the byte is isolated without parentheses.
    EXPECT_GE(board->pci().peek(0x0C) >> 8 & 0xFF, 0x40u);
}

TEST_F(HalKrl, SuspendAndResumeKeepTheChipState) {
    ASSERT_EQ(boot(), 0u);
    ASSERT_EQ(HALInitHardware(&hb), 0u);
    board->regs().poke(0x1E1C, 0x12345678);
    board->regs().poke(0x1E58, 0xCAFE);
    board->set_dac(0x44, 0x11);
    board->set_dac(0x45, 0x22);
    board->set_dac(0x46, 0x33);
    board->pci().poke(0xF4, 0x1F000005);
    ASSERT_EQ(HALSetPowerState(&hb, 0x80000008), 0u);
    // The registers are wiped between suspend and resume; otherwise the old values would still be
    // there and a resume that restores nothing would pass.
    board->regs().poke(0x1E1C, 0);
    board->regs().poke(0x1E58, 0);
    board->set_dac(0x45, 0);
    ASSERT_EQ(HALSetPowerState(&hb, 0x80000000), 0u);
    EXPECT_EQ(board->regs().peek(0x1E1C), 0x12345678u);
    EXPECT_EQ(board->regs().peek(0x1E58), 0xCAFEu);
    EXPECT_EQ(board->dac(0x45), 0x22);
    EXPECT_EQ(hb.flStraps & 2, 0u);  // the next mode set initialises the hardware again
    EXPECT_EQ(hb.ulConfigOverride2 & 0x1FE00000, 0x1FE00000u);
    // The AGP command is folded into bits 21 to 28: 0x1F000000 stays in place and the low three
    // bits, here 5, move up to bit 21.
    EXPECT_EQ(board->regs().peek(0x1E4C) & 0x1FE00000, 0x1F000000u | 5u << 21);
}

TEST_F(HalKrl, DpmsLevelsPerOutput) {
    struct Case {
        ULONG level;
        uint8_t sync;
        bool on;
    } const cases[] = {{1, 1, false}, {4, 2, false}, {8, 3, false}, {0, 0, true}, {2, 0, true}, {0xFF, 0, true}};
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(), 0u);
        // The modes are written straight into hb, so the layer sees an active Dac and CRT without
        // a mode set.
        hb.ModeInfoCRTC[0].flModeType = 0x1000000;  // Dac
        hb.ModeInfoCRTC[1].flModeType = 0x8080000;  // CRT on the second CRTC
        // 0x20000000 addresses the Dac, with its sync code in bits 0 and 1 of 0x8B, and 0x10000000
        // the CRT, with bits 4 and 5. Levels 1, 4 and 8 become codes 1, 2 and 3. 0xFF contains all
        // three bits and still means on, so the level is compared as a whole, not bit by bit.
        ASSERT_EQ(HALSetPowerState(&hb, 0x20000000 | c.level), 0u);
        EXPECT_EQ(board->dac(0x8B) & 3, c.sync) << c.level;
        EXPECT_EQ((board->dac(0x1E) & 1) != 0, c.on) << c.level;
        ASSERT_EQ(HALSetPowerState(&hb, 0x10000000 | c.level), 0u);
        EXPECT_EQ((board->dac(0x8B) >> 4) & 3, c.sync) << c.level;
        EXPECT_EQ((board->dac(0xA0) & 1) != 0, c.on) << c.level;
    }
}

TEST_F(HalKrl, SwitchToVgaStopsBothCrtcs) {
    ASSERT_EQ(boot(), 0u);
    ASSERT_EQ(HALInitHardware(&hb), 0u);
    hb.ModeInfoCRTC[0].flModeType = 0x1000000;
    hb.ModeInfoCRTC[0].ulPixClock = 65000;
    // Marks the second CRTC as running, so the 0 read back afterwards is the work of the switch.
    board->regs().poke(0x3C10, 0x100009);
    ASSERT_EQ(HALSwitchToVGA(&hb), 0u);
    EXPECT_EQ(board->regs().peek(0x3C10), 0u);
    EXPECT_EQ(board->pci().peek(0x54), KRLClockSet(&hb, KRL_OFS_CLOCKSET_VGA)->ulClockOption);
    EXPECT_EQ(board->dac(0x8B), 0);
    EXPECT_EQ(board->dac(0x1E) & 9, 1);
    for (const HALMODEINFO& m : hb.ModeInfoCRTC) {
        // The second CRTC ends with the same type as the first, without the 0x80000 bit that board
        // information gives it.
        EXPECT_EQ(m.flModeType, 0x100000u);
        EXPECT_EQ(m.ulPixClock, 0u);
    }
}

TEST_F(HalKrl, AnEngineThatNeverIdlesEndsInTheLayersError) {
    ASSERT_EQ(boot(), 0u);
    // The wait for the engine has to give up by itself; an endless one would hang here instead of
    // returning a status.
    board->set_engine_stuck(true);
    EXPECT_EQ(HALSwitchToVGA(&hb), 0xB18161A0u);
}

TEST_F(HalKrl, PrivateCalls) {
    ASSERT_EQ(boot(), 0u);
    ASSERT_EQ(HALInitHardware(&hb), 0u);
    ULONG freq = 0;
    EXPECT_EQ(HALCustomCall(&hb, 3, &freq, nullptr), 0u);
    // This is the dual set's 320 MHz halved. It is available because HALInitHardware has set the
    // system clock before.
    EXPECT_EQ(freq, 160000u);
    ULONG user = 123000;
    EXPECT_EQ(HALCustomCall(&hb, 4, &user, nullptr), 0u);
    EXPECT_EQ(hb.SClkInfoUser.ulSystemPllFreq, 123000u);
    // The caller supplies a frequency only; the memory divider is the one already in SClkInfo.
    EXPECT_EQ(hb.SClkInfoUser.ucMemoryClockDiv, hb.SClkInfo.ucMemoryClockDiv);
    EXPECT_TRUE(hb.flStraps & 4);
    EXPECT_EQ(HALCustomCall(&hb, 1, nullptr, nullptr), 0u);
    EXPECT_EQ(HALCustomCall(&hb, 0x99, nullptr, nullptr), 0xB1825065u);
}

// Fields outside the mask are filled in by the layer: bits 21 to 28 from the AGP command, the low
// bits with 3 and the top bits with 0x60000000. In the first row the AGP rate 2 lands at bit 21.
// In the third the mask covers the low and top bits, so 0xE0000007 stands and 1 << 21 is added.
TEST_F(HalKrl, BusConfigurationOverride) {
    struct Case {
        ULONG revision, value, mask, agp, expect;
    } const cases[] = {
        {0x80, 0x00000FF0, 0x00000FF0, 0x1F000002, 0x1F000FF0u | 2u << 21 | 3 | 0x60000000},
        {0x80, 0x00E00000, 0x00E00000, 0x1F000007, 0x00E00000u | 0x1F000000 | 3 | 0x60000000},
        {0x80, 0xE0000007, 0xE0000007, 0x00000001, 0xE0000007u | 1u << 21},
    };
    for (const Case& c : cases) {
        restart();
        ASSERT_EQ(boot(sim::hollin::z560_pins(), 0x7B47, static_cast<uint8_t>(c.revision)), 0u);
        board->pci().poke(0xF4, c.agp);
        board->regs().poke(0x1E4C, 0);
        ASSERT_EQ(HALConfigOverride(&hb, c.value, c.mask), 0u);
        EXPECT_EQ(board->regs().peek(0x1E4C), c.expect) << std::hex << c.mask;
    }
}

TEST_F(HalKrl, MonitorProbing) {
    struct Case {
        bool edid, load;
        ULONG output;
        ULONG flags;
    } const cases[] = {
        {true, true, 0, HAL_MON_PRESENT | HAL_MON_EDID_VALID},
        {false, true, 0, HAL_MON_PRESENT},  // a monitor without DDC: the load is sensed
        {false, false, 0, 0},
        {true, true, 1, HAL_MON_PRESENT | HAL_MON_EDID_VALID},  // the CRT connector's DDC on bus 5
        {false, true, 1, HAL_MON_PRESENT},
    };
    for (const Case& c : cases) {
        restart();
        // boot is not used because it would run HALGetBoardInfo before the EDID EEPROM is on the
        // bus.
        make_board(sim::hollin::z560_board());
        if (c.edid) board->i2c(c.output == 0 ? 0 : 5).add(std::make_shared<sim::i2c::EdidEeprom>(0xA0, edid13()));
        board->set_monitor_load(c.load);
        ASSERT_EQ(HALGetBoardInfo(&hb), 0u);
        // Finding no monitor is not an error: the status is 0 in each row and the flags carry the
        // result. An output number such as 3 does give an error.
        ASSERT_EQ(hb.ChipJmpTbl.GetMonitorEDID(&hb, c.output), 0u);
        EXPECT_EQ(hb.MonitorInfo[c.output].flMonitor & 3, c.flags) << c.edid << c.load << c.output;
    }
    restart();
    ASSERT_EQ(boot(), 0u);
    EXPECT_EQ(hb.ChipJmpTbl.GetMonitorEDID(&hb, 3), 0xB181F130u);
}

TEST_F(HalKrl, LoadSensingOnEachDac) {
    for (bool load : {true, false}) {
        for (UCHAR d : {0, 1}) {
            restart();
            ASSERT_EQ(boot(), 0u);
            board->set_monitor_load(load);
            // A marker value shows whether sensing leaves its own setting behind in 0x8A.
            board->set_dac(0x8A, 0x5A);
            UCHAR sensed = 7;
            ASSERT_EQ(HSLKRLSenceLoadOnDAC(&hb, d, &sensed), 0u);
            EXPECT_EQ(sensed, load ? 1 : 0) << int(d);
            EXPECT_EQ(board->dac(0x8A), 0x5A);  // restored
        }
    }
}

TEST_F(HalKrl, TvDetectionAndCable) {
    auto p = sim::hollin::z560_pins();
    p[0x75] = 0x41;  // Dac and TV, no CRT connector
    ASSERT_EQ(boot(p, 0x7B47, 0x81), 0u);
    board->set_monitor_load(true);
    ULONG connected = 0;
    ASSERT_EQ(HALDetectTV(&hb, &connected), 0u);
    EXPECT_EQ(connected, 1u);
    EXPECT_EQ(HALSetTVCableType(&hb, 1), 0u);
    EXPECT_EQ(hb.aucTVState[1], 1);
    // Type 2 is refused here with the same code that type 1 gets on revision 0x80, so the code
    // does not tell an unknown type from one the revision lacks.
    EXPECT_EQ(HALSetTVCableType(&hb, 2), 0xB1A01130u);
    restart();
    ASSERT_EQ(boot(p, 0x7B47, 0x80), 0u);
    EXPECT_EQ(HALSetTVCableType(&hb, 1), 0xB1A01130u);  // not on the first revision
    EXPECT_EQ(HALSetTVCableType(&hb, 0), 0u);
    EXPECT_EQ(HALSetTVStandard(&hb, 1), 0u);
    EXPECT_EQ(HALSetTVStandard(&hb, 2), 0xB1A02130u);
}
