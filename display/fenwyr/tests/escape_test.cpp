// DrvEscape from a user process: the supported-escape query, the gamma ramp, colour adjustment,
// synchronisation flags, VGA register access and the requests forwarded to the miniport, each with
// the short, oversized and hostile buffers the driver must refuse.
#include <cstring>

#include "fixture.h"

namespace fenwyr::testing {
namespace {

// An escape has three kinds of answer: 1 for done, 0 for a request that is known but refused or
// failed, and this value for a code or sub-function the driver does not handle. The tests keep the
// last two apart.
constexpr ULONG kNotImplemented = 0xFFFFFFFF;

// A register access request: four unread bytes, the port, the value.
std::vector<uint8_t> port_request(uint16_t port, uint8_t value = 0, size_t size = 8) {
    // The full eight bytes are built first and cut or extended at the end, so a size of 7 loses
    // just the zero byte after the value, and a size of 6 loses the value too.
    std::vector<uint8_t> b(8);
    std::memcpy(b.data() + 4, &port, 2);
    b[6] = value;
    b.resize(size);
    return b;
}
// Makes 256 dwords with a clear top byte. A DAC entry has three colour bytes, so a set top byte
// would not survive the round trip that the ramp test compares.
std::vector<uint8_t> ramp_bytes(uint32_t seed) {
    std::vector<uint8_t> b(1024);
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t v = (i * seed) & 0xFFFFFF;
        std::memcpy(b.data() + 4 * i, &v, 4);
    }
    return b;
}

// The helpers set up the miniport's configuration before the device starts, send one escape, and
// read a DAC entry in the form the ramps use.
class Escapes : public DeviceFixture {
protected:
    bool start_at(ULONG bpp, uint32_t family = 0x7F05) {
        mp_.config().family_id = family;
        // The two tables differ so that a test can tell which depth's ramp was loaded. Entry 77 of
        // the 32-bit one is 0x4DB226, while the 16-bit one is a plain grey ramp.
        for (uint32_t i = 0; i < 256; ++i) mp_.config().gamma32[i] = i << 16 | (255 - i) << 8 | i / 2;
        for (uint32_t i = 0; i < 256; ++i) mp_.config().gamma16[i] = i * 0x010101;
        return start(bpp == 16 ? 1024 : 1024, 768, bpp);
    }
    ULONG esc(ULONG code, const std::vector<uint8_t>& in, ULONG cb_out = 0, std::vector<uint8_t>* out = nullptr) {
        auto r = device_->escape(code, in, cb_out);
        if (out) *out = r.out;
        return r.result;
    }
    // Packs the first colour into bits 16 to 23, as in the ramp dwords, so the two compare
    // directly.
    uint32_t dac_word(unsigned i) const {
        auto e = chip_.dac()[i];
        return uint32_t{e[0]} << 16 | uint32_t{e[1]} << 8 | e[2];
    }
};

TEST_F(Escapes, QuerySupportNamesOnlyTheAdvertisedEscapes) {
    ASSERT_TRUE(start_at(32));
    struct {
        uint32_t asked;
        ULONG expect;
    } cases[] = {{0x2884, 1}, {0x3000, 1}, {0x300C, 1}, {0x3004, 0}, {0x4FF0, 0}, {0x9000, 0}, {0x4000, 0}, {0xC05, 0}};
    // An answer of 0 does not mean that the escape is refused: 0x3004, 0x4FF0, 0x9000 and 0xC05
    // are all served in later tests without being advertised. 0x4000 depends on the family.
    for (auto c : cases) EXPECT_EQ(esc(QUERYESCSUPPORT, dwords({c.asked})), c.expect) << std::hex << c.asked;
    EXPECT_EQ(esc(QUERYESCSUPPORT, {1, 2, 3}), 0u);  // no whole dword to ask about
    // Asking about other escapes must not have the side effect that asking about 0x3002 has.
    EXPECT_FALSE(mp_.gamma_enabled());
}

TEST_F(Escapes, TheFamilyWithAnEncoderServiceAdvertisesAndForwardsIt) {
    ASSERT_TRUE(start_at(32, 0x7F03));
    EXPECT_EQ(esc(QUERYESCSUPPORT, dwords({0x4000})), 1u);
    // The escape travels as miniport request 0xB00, with input and output passed through byte for
    // byte.
    mp_.serve(0xB00, {1, 2, 3, 4, 5, 6, 7, 8});
    std::vector<uint8_t> out;
    EXPECT_EQ(esc(0x4000, dwords({9, 10}), 8, &out), 1u);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(mp_.last_input(0xB00), dwords({9, 10}));
}

TEST_F(Escapes, AskingForTheGammaEscapeSwitchesGammaOnOnce) {
    ASSERT_TRUE(start_at(32));
    // Starting the device may read the configuration as well, so the count is taken here and the
    // test looks at the difference.
    unsigned reads = mp_.count(IOCTL_CONFIG);
    std::vector<uint8_t> out;
    EXPECT_EQ(esc(QUERYESCSUPPORT, dwords({0x3002}), 4, &out), 1u);
    EXPECT_EQ(dword(out, 0), 1u);
    EXPECT_TRUE(mp_.gamma_enabled());
    EXPECT_TRUE(pdev()->flDriver & DRV_GAMMA);
    EXPECT_EQ(mp_.count(IOCTL_CONFIG), reads + 1);
    // Bits 0x18 of sequencer register 0x1B are on while the ramp is in use. The tests read them as
    // the chip's side of DRV_GAMMA.
    EXPECT_EQ(chip_.seq(0x1B) & 0x18, 0x18);
    for (unsigned i : {0u, 77u, 255u}) EXPECT_EQ(dac_word(i), mp_.config().gamma32[i]) << i;
    EXPECT_EQ(esc(QUERYESCSUPPORT, dwords({0x3002})), 1u);
    // The second query finds gamma already on and sends no further switch request.
    EXPECT_EQ(mp_.count(0x232024), 1u);

    // Switching away turns the ramp off; coming back loads it again.
    ASSERT_TRUE(device_->assert_mode(false));
    EXPECT_EQ(chip_.seq(0x1B) & 0x18, 0);
    // Wipes one entry so that the check after the mode is asserted again proves a real reload, not
    // leftover contents.
    chip_.set_dac(77, 0, 0, 0);
    ASSERT_TRUE(device_->assert_mode(true));
    EXPECT_EQ(chip_.seq(0x1B) & 0x18, 0x18);
    EXPECT_EQ(dac_word(77), mp_.config().gamma32[77]);
}

TEST_F(Escapes, ARefusedGammaSwitchLeavesGammaOff) {
    ASSERT_TRUE(start_at(32));
    // When the miniport refuses, neither the driver flag nor the chip bits may change, or the two
    // sides would disagree about gamma.
    mp_.fail(0x232024);
    EXPECT_EQ(esc(QUERYESCSUPPORT, dwords({0x3002}), 4), 0u);
    EXPECT_FALSE(pdev()->flDriver & DRV_GAMMA);
    EXPECT_EQ(chip_.seq(0x1B) & 0x18, 0);
}

TEST_F(Escapes, GammaRampReadAndWrite) {
    ASSERT_TRUE(start_at(16));
    std::vector<uint8_t> ramp = ramp_bytes(0x010305);
    // A write is sub-function 1, a save flag and 256 dwords, 8 + 1024 = 1032 bytes in all. A read
    // is sub-function 0 with exactly room for the 1024 bytes.
    std::vector<uint8_t> write = dwords({1, 0});
    write.insert(write.end(), ramp.begin(), ramp.end());
    EXPECT_EQ(esc(0x3002, write), 1u);
    EXPECT_EQ(mp_.count(0x232020), 0u);  // no save flag: the DAC only
    std::vector<uint8_t> out;
    EXPECT_EQ(esc(0x3002, dwords({0}), 1024, &out), 1u);
    EXPECT_EQ(out, ramp);

    // This is the low byte of the second dword, the save flag. With it set the ramp also goes to
    // the registry through request 0x232020.
    write[4] = 1;
    EXPECT_EQ(esc(0x3002, write), 1u);
    EXPECT_EQ(mp_.registry()[u"GammaFor16BppModes"], ramp);

    // One byte short of the 1032, then an output one byte short, then an unknown sub-function.
    EXPECT_EQ(esc(0x3002, std::vector<uint8_t>(write.begin(), write.end() - 1)), 0u);
    EXPECT_EQ(esc(0x3002, dwords({0}), 1023), 0u);
    EXPECT_EQ(esc(0x3002, dwords({2}), 1024), 0u);
    // A ramp that cannot be saved fails the escape, even though the same write without the flag
    // would not need this request.
    mp_.fail(0x232020);
    EXPECT_EQ(esc(0x3002, write), 0u);
}

TEST_F(Escapes, GammaRampNeedsSixteenOrThirtyTwoBits) {
    ASSERT_TRUE(start(640, 480, 8));
    EXPECT_EQ(esc(0x3002, dwords({0}), 1024), 0u);
    // Three tables of 256 words. The ramp is well formed, so it is the 8 bpp mode that gets it
    // refused.
    std::vector<uint16_t> ramp(768, 0x8000);
    EXPECT_FALSE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), IGRF_RGB_256WORDS, ramp.data()));
}

TEST_F(Escapes, EngineGammaRampTakesTheHighByteOfEachWord) {
    ASSERT_TRUE(start_at(32));
    std::vector<uint16_t> ramp(768);
    // The red words carry 0xFF in their low byte, which must be dropped and not rounded up. Entry
    // 100 becomes 0x649B12.
    for (unsigned i = 0; i < 256; ++i) ramp[i] = uint16_t(i << 8 | 0xFF), ramp[256 + i] = uint16_t((255 - i) << 8), ramp[512 + i] = 0x1200;
    EXPECT_FALSE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), 2, ramp.data()));
    EXPECT_FALSE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), IGRF_RGB_256WORDS, nullptr));
    chip_.stop_display(false);  // never blanks: the ramp still goes in, after the bounded wait
    EXPECT_TRUE(DrvIcmSetDeviceGammaRamp(device_->dhpdev(), IGRF_RGB_256WORDS, ramp.data()));
    for (unsigned i : {0u, 100u, 255u}) EXPECT_EQ(dac_word(i), i << 16 | (255 - i) << 8 | 0x12) << i;
    // The engine's call switches gamma on by itself; no escape query came before it.
    EXPECT_EQ(chip_.seq(0x1B) & 0x18, 0x18);
}

TEST_F(Escapes, ColourAdjustmentWordsAndTheirRequest) {
    ASSERT_TRUE(start_at(32));
    // The request needs an answer to succeed, and an empty one is enough.
    mp_.serve(0x2327F0, {});
    // Each half of the word stays zero while its two settings are at their defaults, and otherwise
    // carries a mark in its top bit. That is why brightness and contrast of 0 give 0x8000 and not
    // 0. The hue parts are five-bit signed numbers: at 180 degrees the cosine is -8, stored as
    // 0x18 in bits 16 to 20, and at -90 the sine is the same in bits 24 to 28.
    struct {
        int32_t b, c, h, s;
        uint32_t word;
    } cases[] = {
        {750, 10000, 0, 10000, 0},
        {750, 10000, 90, 20000, 0x8F000000},
        {10000, 20000, 0, 10000, 0x9FFF},
        {0, 0, 0, 10000, 0x8000},
        {750, 10000, 180, 10000, 0x80180000},
        {750, 10000, -90, 10000, 0x98000000},
        {-5, 99999, 0, 10000, 0x9F00},  // clamped
    };
    for (auto c : cases) {
        EXPECT_EQ(esc(0x2884, dwords({4, 0, uint32_t(c.b), uint32_t(c.c), uint32_t(c.h), uint32_t(c.s)})), 1u);
        EXPECT_EQ(pdev()->ulColorAdjust, c.word) << c.b << " " << c.c << " " << c.h << " " << c.s;
        std::vector<uint8_t> sent = mp_.last_input(0x2327F0);
        ASSERT_EQ(sent.size(), 24u);
        // The request carries the caller's brightness as it came, so for -5 the miniport sees -5
        // although the packed word uses 0.
        EXPECT_EQ(dword(sent, 0), uint32_t(c.b));
        // The two halves of the word are sent in separate dwords, and OR joins them again.
        EXPECT_EQ(dword(sent, 4) | dword(sent, 5), c.word);
    }
    EXPECT_EQ(esc(0x2884, dwords({4, 1, 750, 10000, 0, 10000})), kNotImplemented);
    EXPECT_EQ(esc(0x2884, dwords({4, 0, 750, 10000, 0})), 0u);
    // The word is stored even when the miniport refuses it: the escape reports 0, but the device
    // record already holds the new value.
    mp_.fail(0x2327F0);
    EXPECT_EQ(esc(0x2884, dwords({4, 0, 750, 10000, 90, 10000})), 0u);
    EXPECT_EQ(pdev()->ulColorAdjust, 0x80000000u | (ulHueSaturationWord(90, 10000) & 0x7FFF0000));
}

TEST_F(Escapes, ColourAdjustmentQueries) {
    ASSERT_TRUE(start_at(32));
    std::vector<uint8_t> out;
    for (uint32_t sub : {0u, 1u}) {
        EXPECT_EQ(esc(0x2884, dwords({sub}), 4, &out), 1u);
        EXPECT_EQ(dword(out, 0), 1u);
        EXPECT_EQ(esc(0x2884, dwords({sub}), 3), 0u);
    }
    // The overlay's format decides whether it can be adjusted.
    struct {
        bool visible;
        uint32_t format;
        uint32_t expect;
    } overlays[] = {{false, 0, 0}, {true, 0, 1}, {true, 2, 1}, {true, 3, 0}, {true, 4, 1}, {true, 5, 0}};
    for (auto o : overlays) {
        // Changes the one status bit and keeps the rest, which the driver is still using.
        pdev()->flStatus = o.visible ? pdev()->flStatus | STAT_OVERLAY_VISIBLE : pdev()->flStatus & ~STAT_OVERLAY_VISIBLE;
        // The format sits in the top byte. The low 24 bits are all ones to show that they do not
        // affect the answer; format 4 gives 0x04FFFFFF.
        pdev()->ulOverlayControl = o.format << 24 | 0x00FFFFFF;
        EXPECT_EQ(esc(0x2884, dwords({2}), 4, &out), 1u);
        EXPECT_EQ(dword(out, 0), o.expect) << o.visible << " " << o.format;
    }
    // The last case leaves the overlay marked visible although none was shown, so the mark is
    // taken off again.
    pdev()->flStatus &= ~STAT_OVERLAY_VISIBLE;

    mp_.serve(0x2327EC, dwords({11, 22, 33, 44}));
    EXPECT_EQ(esc(0x2884, dwords({3, 0}), 16, &out), 1u);
    EXPECT_EQ(out, dwords({11, 22, 33, 44}));
    EXPECT_EQ(esc(0x2884, dwords({3, 7}), 16), kNotImplemented);
    EXPECT_EQ(esc(0x2884, dwords({3, 0}), 15), 0u);
    mp_.serve(0x2327EC, dwords({11, 22, 33}));  // answers short
    EXPECT_EQ(esc(0x2884, dwords({3, 0}), 16), 0u);

    EXPECT_EQ(esc(0x2884, dwords({5, 0x55})), 0u);  // nothing serves it yet
    mp_.serve(0x2327E8, {});
    // The miniport receives just the second dword; the sub-function number is stripped.
    EXPECT_EQ(esc(0x2884, dwords({5, 0x55})), 1u);
    EXPECT_EQ(mp_.last_input(0x2327E8), dwords({0x55}));
    EXPECT_EQ(esc(0x2884, dwords({5})), 0u);

    // The miniport's 0x40 comes back as 1, so the caller gets a yes or no and not the raw value.
    mp_.serve(0x2327F4, dwords({0x40}));
    EXPECT_EQ(esc(0x2884, dwords({6}), 4, &out), 1u);
    EXPECT_EQ(dword(out, 0), 1u);
    mp_.serve(0x2327F4, dwords({0}));
    EXPECT_EQ(esc(0x2884, dwords({6}), 4, &out), 1u);
    EXPECT_EQ(dword(out, 0), 0u);

    EXPECT_EQ(esc(0x2884, dwords({7}), 4), kNotImplemented);
    EXPECT_EQ(esc(0x2884, {}, 4), 0u);
}

TEST_F(Escapes, StoredValueAndSynchronisationFlags) {
    ASSERT_TRUE(start_at(32));
    std::vector<uint8_t> out;
    // Sub-functions 2 and 3 store a value and the synchronisation flags; 0 and 1 read them back.
    // The two are kept apart, as the reads below show.
    EXPECT_EQ(esc(0x3004, dwords({2, 0x1234})), 1u);
    EXPECT_EQ(esc(0x3004, dwords({3, ESC_NO_SYNC})), 1u);
    EXPECT_EQ(esc(0x3004, dwords({0, 0}), 4, &out), 1u);
    EXPECT_EQ(dword(out, 0), 0x1234u);
    EXPECT_EQ(esc(0x3004, dwords({1, 0}), 4, &out), 1u);
    EXPECT_EQ(dword(out, 0), uint32_t{ESC_NO_SYNC});
    uint32_t polls = chip_.status_polls();
    // Ten occupied entries would make a draining call poll the status, so an unchanged poll count
    // proves that the flag is obeyed.
    chip_.set_occupied(10);
    DrvSynchronize(device_->dhpdev(), nullptr);
    EXPECT_EQ(chip_.status_polls(), polls);  // told not to drain

    EXPECT_EQ(esc(0x3004, dwords({4, 0}), 4, &out), 1u);
    EXPECT_EQ(dword(out, 0), 0u);
    EXPECT_EQ(esc(0x3004, dwords({0, 0}), 3), 0u);
    EXPECT_EQ(esc(0x3004, dwords({2})), 0u);
    // An unknown sub-function gets 0 here, where 0x2884 answers that it is not implemented.
    EXPECT_EQ(esc(0x3004, dwords({5, 0}), 4), 0u);
    // Clears the flag and the made-up occupancy, so that later synchronisation works as usual.
    esc(0x3004, dwords({3, 0}));
    chip_.set_occupied(0);
}

TEST_F(Escapes, RegisterReadsStayInTheVgaBlock) {
    ASSERT_TRUE(start_at(32));
    std::vector<uint8_t> out;
    chip_.stop_display(true);
    EXPECT_EQ(esc(0x9000, port_request(0x3DA), 1, &out), 1u);
    // Bit 3 of the VGA status port reports vertical retrace, which the stopped display holds on or
    // off.
    EXPECT_EQ(out[0], 0x8);
    chip_.stop_display(false);
    EXPECT_EQ(esc(0x9000, port_request(0x3DA), 1, &out), 1u);
    EXPECT_EQ(out[0], 0);
    // The first two ports lie just outside the block from 0x3B0 to 0x3DF, one on either side.
    for (uint16_t port : {0x3AF, 0x3E0, 0x400, 0xFFFF, 0x0}) EXPECT_EQ(esc(0x9000, port_request(port), 1), 0u) << port;
    EXPECT_EQ(esc(0x9000, port_request(0x3DA, 0, 7), 1), 0u);
    EXPECT_EQ(esc(0x9000, port_request(0x3DA), 0), 0u);
}

TEST_F(Escapes, RegisterWritesReachOnlyTheDacAndTheIndexRegisters) {
    ASSERT_TRUE(start_at(32));
    // The index is written once and three data writes follow. The DAC takes them as the three
    // colours of entry 9, giving 0x112233.
    EXPECT_EQ(esc(0x9001, port_request(0x3C8, 9)), 1u);
    for (uint8_t v : {0x11, 0x22, 0x33}) EXPECT_EQ(esc(0x9001, port_request(0x3C9, v)), 1u);
    EXPECT_EQ(dac_word(9), 0x112233u);
    // Selecting register 0x1B is allowed. The refused write to 0x3C5 would have changed it, so its
    // value is compared afterwards.
    EXPECT_EQ(esc(0x9001, port_request(0x3C4, 0x1B)), 1u);
    uint8_t before = chip_.seq(0x1B);
    // The data ports hold the sequencer's and CRT controller's clocks and timings.
    for (uint16_t port : {0x3C5, 0x3D5, 0x3CF, 0x3C2, 0x3DA, 0x3B0, 0x400})
        EXPECT_EQ(esc(0x9001, port_request(port, 0xFF)), 0u) << port;
    EXPECT_EQ(chip_.seq(0x1B), before);
    // Six bytes end before the value to be written.
    EXPECT_EQ(esc(0x9001, port_request(0x3C8, 9, 6)), 0u);
}

TEST_F(Escapes, ForwardedRequestsCarryExactlyTheirSizes) {
    ASSERT_TRUE(start_at(32));
    struct {
        ULONG esc;
        uint32_t ioctl;
        uint32_t in, out;
        uint32_t first;  // the first input dword (sub-function)
    } cases[] = {
        {0xC05, 0x230020, 356, 356, 0}, {0x300C, 0x232C08, 4, 4, 11}, {0x4FF2, 0x232610, 24, 24, 0},
        {0x6000, 0x23046C, 12, 0, 0},   {0x6001, 0x230470, 0, 12, 0}, {0x9002, 0x2327F8, 8, 8, 0},
        {0x9003, 0x2327FC, 8, 8, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.esc);
        std::vector<uint8_t> in(c.in, 0x5A), answer(c.out, 0xA5);
        // The sub-function overwrites the start of the filler, since 0x300C is forwarded for 11
        // but not for 3 or 14.
        if (c.in) std::memcpy(in.data(), &c.first, 4);
        mp_.serve(c.ioctl, answer);
        std::vector<uint8_t> out;
        EXPECT_EQ(esc(c.esc, in, c.out, &out), 1u);
        EXPECT_EQ(out, answer);
        if (c.in) {
            EXPECT_EQ(mp_.last_input(c.ioctl), in);
        }
        // Taken before the wrong sizes are tried. The same count afterwards shows that they were
        // turned away before the miniport was asked.
        unsigned calls = mp_.count(c.ioctl);
        // A byte more or less either way reaches nothing.
        std::vector<uint8_t> longer = in, shorter = in;
        longer.push_back(0);
        if (c.in) {
            // A request without input cannot be made shorter, so just the longer form is tried for
            // it.
            shorter.pop_back();
            EXPECT_EQ(esc(c.esc, shorter, c.out), 0u);
        }
        EXPECT_EQ(esc(c.esc, longer, c.out), 0u);
        EXPECT_EQ(esc(c.esc, in, c.out + 1), 0u);
        if (c.out) {
            EXPECT_EQ(esc(c.esc, in, c.out - 1), 0u);
        }
        EXPECT_EQ(mp_.count(c.ioctl), calls);
        // A failed or short answer is a failure.
        mp_.fail(c.ioctl, sim::fenwyr::kInvalidParameter, 0, 1);
        EXPECT_EQ(esc(c.esc, in, c.out), 0u);
        if (c.out) {
            // An answer one byte short must not be passed off as success, or the caller would read
            // a byte nobody filled in.
            mp_.serve(c.ioctl, std::vector<uint8_t>(c.out - 1));
            EXPECT_EQ(esc(c.esc, in, c.out), 0u);
        }
    }
    EXPECT_EQ(esc(0x300C, dwords({3}), 4), kNotImplemented);
    EXPECT_EQ(esc(0x300C, dwords({14}), 4), kNotImplemented);
    EXPECT_EQ(esc(0x4000, dwords({1, 2}), 8), kNotImplemented);  // not this family
}

TEST_F(Escapes, EscapeFlagWord) {
    ASSERT_TRUE(start_at(32));
    mp_.serve(0x23260C, {});
    std::vector<uint8_t> set(32, 0), clear(32, 0);
    set[0] = 1;
    // Asking for the state that already holds returns 0 and sends nothing, so 0 is not proof of a
    // miniport failure.
    EXPECT_EQ(esc(0x4FF1, clear), 0u);  // already clear
    EXPECT_EQ(mp_.count(0x23260C), 0u);
    EXPECT_EQ(esc(0x4FF1, set), 1u);
    EXPECT_EQ(pdev()->flEscape, 1u);
    EXPECT_EQ(esc(0x4FF1, clear), 1u);
    EXPECT_EQ(pdev()->flEscape, 0u);
    EXPECT_EQ(mp_.last_input(0x23260C), clear);
    EXPECT_EQ(esc(0x4FF1, set), 1u);
    // 0x4FF0 takes no input and clears the word, whatever was set before.
    EXPECT_EQ(esc(0x4FF0, {}), 1u);
    EXPECT_EQ(pdev()->flEscape, 0u);
    // Both requests would set the word if they were accepted; it has to stay 0.
    EXPECT_EQ(esc(0x4FF1, std::vector<uint8_t>(31, 1)), 0u);
    EXPECT_EQ(esc(0x4FF1, set, 4), 0u);
    EXPECT_EQ(pdev()->flEscape, 0u);
}

TEST_F(Escapes, WhatTheDeviceDoesNotServe) {
    ASSERT_TRUE(start_at(32));
    // This code is known, so it gets 0, unlike the unknown codes on the next line.
    EXPECT_EQ(esc(0x9005, {}), 0u);  // no decoded video
    for (ULONG code : {0x0u, 0x1234u, 0x3001u, 0x9004u, 0xFFFFFFFFu}) EXPECT_EQ(esc(code, {}, 4), kNotImplemented);
}

TEST_F(Escapes, DisplayGeometryFollowsTheActiveDisplay) {
    struct {
        uint32_t mask;
        uint16_t w, h;
    } cases[] = {{0, 1024, 768}, {0x2, 1280, 1024}, {0x10, 1280, 1024}, {0x4, 720, 576}, {0x6, 1280, 1024}};
    // With no output bits the geometry is the mode's own. Masks 0x2 and 0x10 take the panel's size
    // and 0x4 the TV's, and when 0x2 and 0x4 are both set the panel wins. The mode size stays
    // 1024x768 throughout.
    for (auto c : cases) {
        mp_.config().outputs = c.mask;
        mp_.config().panel_size[0] = 1280, mp_.config().panel_size[1] = 1024;
        mp_.config().tv_size[0] = 720, mp_.config().tv_size[1] = 576;
        ASSERT_TRUE(start_at(32));
        EXPECT_EQ(pdev()->usPanelWidth, c.w) << c.mask;
        EXPECT_EQ(pdev()->usPanelHeight, c.h) << c.mask;
        EXPECT_EQ(pdev()->usModeWidth, 1024);
        EXPECT_EQ(pdev()->usModeHeight, 768);
        expect_clean();
    }
}

TEST_F(Escapes, TvPositionMovesFromTheBasesTheMiniportLeft) {
    ASSERT_TRUE(start_at(32));
    PDEV* p = pdev();
    // The registers get their values before the position is read, because those values become the
    // bases. 0xD4 loses its top two bits and gives 0x14.
    vWriteSeq(p, 0x8A, 0x60);
    vWriteSeq(p, 0x89, 0xD4);
    vInitTvPosition(p);
    EXPECT_EQ(p->ulTvBaseX, 0x60u);
    EXPECT_EQ(p->ulTvBaseY, 0x14u);
    EXPECT_EQ(p->lTvX, 10);
    EXPECT_EQ(p->lTvY, 3);
    EXPECT_EQ(chip_.seq(0x08), 0x06);  // the extended sequencer unlocked
    // The bases belong to position 10, 3. Moving to 14 adds 4 * 4 to X and gives 0x70, while
    // moving to 5 lowers the Y register by 2 to 0x12.
    vSetTvPosition(p, 14, 5);
    EXPECT_EQ(chip_.seq(0x8A), 0x60 + 4 * 14 - 40);
    EXPECT_EQ(chip_.seq(0x89), 0x14 - 5 + 3);
    EXPECT_EQ(p->lTvX, 14);
    EXPECT_EQ(p->lTvY, 5);
}

TEST(ColourWords, InterpolationAndItsEnds) {
    // The arguments are the value, its range and the target range: 375 is halfway through 0 to
    // 750, so it lands on 64. With both ends equal there would be a division by zero.
    EXPECT_EQ(lLerp(375, 0, 750, 0, 128), 64);
    EXPECT_EQ(lLerp(-90, -180, 0, -180, 0), -90);
    EXPECT_EQ(lLerp(5, 5, 5, 7, 9), 7);  // an empty range answers its start
    // Contrast 16 sits above brightness 128. The defaults pack to a nonzero word, so the zero in
    // the device record comes from leaving an unchanged half out.
    EXPECT_EQ(usBrightnessContrastWord(750, 10000), 0x1080);
    EXPECT_EQ(usBrightnessContrastWord(10000, 20000), 0x1FFF);
    EXPECT_EQ(ulHueSaturationWord(90, 20000), 0x0F000000u);
    EXPECT_EQ(ulHueSaturationWord(0, 10000), 0x00080000u);
    EXPECT_EQ(ulHueSaturationWord(450, 20000), 0x0F000000u);  // a whole turn further
    // Hostile values stay defined.
    (void)ulHueSaturationWord(0x7FFFFFFF, 0x7FFFFFFF);
    (void)ulHueSaturationWord(-0x7FFFFFFF - 1, -0x7FFFFFFF - 1);
}

}  // namespace
}  // namespace fenwyr::testing
