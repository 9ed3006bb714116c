// Escape 0x3000, the display-output services: the forwarding patterns and their sizes, the display
// switch and its refusal, TV position, identification strings and the encoders' own service.
#include <cstring>

#include "fixture.h"

namespace fenwyr::testing {
namespace {

// Drives one escape through the device and checks both ends of it. A request is an array of dwords
// whose first dword picks the sub-function and whose rest are its arguments; the simulated
// miniport mp_ is told beforehand what to answer or refuse, and afterwards shows which bytes
// reached it and how often. A result of 1 is success, 0 a refusal, and 0xFFFFFFFF a sub-function
// that is not served. Simulator configuration set before start() shapes the device; configuration
// changed after it counts only if the driver reads it again.
constexpr ULONG kOutputs = 0x3000;
// Lays the number out as CTL_CODE does, with the function from bit 2 and access and method left 0.
// The shift binds tighter than the OR: 0x901 << 2 is 0x2404, so ioctl(0x901) is 0x232404.
constexpr uint32_t ioctl(uint32_t function) { return 0x230000 | function << 2; }

// Reads little-endian 16-bit units from byte offset at (bytes, not characters) up to a zero unit
// or the end of the buffer. An odd last byte is ignored, and an offset past the end gives an empty
// string.
std::u16string wide_at(const std::vector<uint8_t>& b, size_t at) {
    std::u16string s;
    for (size_t i = at; i + 1 < b.size(); i += 2) {
        char16_t c = static_cast<char16_t>(b[i] | b[i + 1] << 8);
        if (!c) break;
        s.push_back(c);
    }
    return s;
}

class Outputs : public DeviceFixture {
protected:
    // The output is handed back whatever the result was, so a test can also check what a refused
    // request left in the buffer. It replaces the caller's vector whole, size included.
    ULONG sub(std::vector<uint8_t> in, ULONG cb_out = 0, std::vector<uint8_t>* out = nullptr) {
        auto r = device_->escape(kOutputs, in, cb_out);
        if (out) *out = r.out;
        return r.result;
    }
};

TEST_F(Outputs, GetsSetsAndBlocksCarryTheirSizes) {
    ASSERT_TRUE(start());
    // out is the size in bytes of the answer; exact marks the sub-functions that refuse a larger
    // output buffer as well as a smaller one.
    struct {
        uint32_t sub, function, out;
        bool exact;
    } gets[] = {{3, 0x935, 4, true},  {7, 0x903, 4, false},  {21, 0x90B, 4, true},  {69, 0x914, 4, false},
                {71, 0x916, 4, false}, {29, 0x904, 18, false}, {85, 0x92A, 20, false}, {88, 0x92D, 4, false},
                {91, 0x930, 8, false}, {82, 0x927, 8, false},  {106, 0x96B, 16, false}, {115, 0x97D, 4, true}};
    for (auto g : gets) {
        SCOPED_TRACE(g.sub);
        std::vector<uint8_t> answer(g.out);
        // Bytes 1, 2, 3 and so on: none is zero and no two are equal, so an untouched, shifted or
        // truncated output cannot match.
        for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(i + 1);
        mp_.serve(ioctl(g.function), answer);
        std::vector<uint8_t> out;
        EXPECT_EQ(sub(dwords({g.sub, 5}), g.out, &out), 1u);
        EXPECT_EQ(out, answer);
        // One byte less than the answer needs is refused outright, not filled in part.
        EXPECT_EQ(sub(dwords({g.sub, 5}), g.out - 1), 0u);
        if (g.exact) {
            EXPECT_EQ(sub(dwords({g.sub, 5}), g.out + 4), 0u);
        }
        mp_.serve(ioctl(g.function), std::vector<uint8_t>(answer.begin(), answer.end() - 1));
        EXPECT_EQ(sub(dwords({g.sub, 5}), g.out), 0u);  // answered short
    }
    struct {
        uint32_t sub, function;
    } sets[] = {{22, 0x90C}, {70, 0x915}, {89, 0x92E}, {116, 0x97E}};
    for (auto s : sets) {
        SCOPED_TRACE(s.sub);
        mp_.serve(ioctl(s.function), {});
        EXPECT_EQ(sub(dwords({s.sub, 0xABCD})), 1u);
        // The sub-function number is taken off before forwarding: {22, 0xABCD} reaches the
        // miniport as the single dword 0xABCD.
        EXPECT_EQ(mp_.last_input(ioctl(s.function)), dwords({0xABCD}));
        EXPECT_EQ(sub(dwords({s.sub})), 0u);
        // The last two arguments say how many calls still pass and how many then fail, so here
        // just the next one is refused.
        mp_.fail(ioctl(s.function), sim::fenwyr::kInvalidParameter, 0, 1);
        EXPECT_EQ(sub(dwords({s.sub, 1})), 0u);
    }
    // Sub-function 83 forwards two arguments, and with one of them missing it is refused.
    mp_.serve(ioctl(0x928), {});
    EXPECT_EQ(sub(dwords({83, 7, 8})), 1u);
    EXPECT_EQ(mp_.last_input(ioctl(0x928)), dwords({7, 8}));
    EXPECT_EQ(sub(dwords({83, 7})), 0u);
    EXPECT_EQ(sub(dwords({3})), 0u);  // a get that reaches nothing without an output
    // Three bytes do not even hold the sub-function number.
    EXPECT_EQ(sub({1, 2, 3}), 0u);
    mp_.serve(ioctl(0x934), {1, 0, 2, 0, 3, 0});
    std::vector<uint8_t> out;
    EXPECT_EQ(sub(dwords({0}), 6, &out), 1u);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 2, 0, 3, 0}));
    // Unlike the gets above, sub-function 0 cuts its answer to the caller's buffer: of six bytes
    // the first four arrive, and the result is still 1.
    EXPECT_EQ(sub(dwords({0}), 4, &out), 1u);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 0, 2, 0}));
    // The zeros would select sub-function 0, which has just succeeded with this output size, so
    // the length alone is the reason for the refusal.
    EXPECT_EQ(sub(std::vector<uint8_t>(100, 0), 6), 0u);  // longer than any request
}

TEST_F(Outputs, ARefusedDisplaySwitchAnswersFalse) {
    ASSERT_TRUE(start());
    // Rebuilding the geometry reads the configuration again, so an unchanged count shows that a
    // refused switch stopped before that step.
    unsigned reads = mp_.count(IOCTL_CONFIG);
    mp_.fail(ioctl(0x901));
    EXPECT_EQ(sub(dwords({2, 0})), 0u);
    EXPECT_EQ(sub(dwords({2, 2, 0}), 4), 0u);
    EXPECT_EQ(mp_.count(IOCTL_CONFIG), reads);
    EXPECT_EQ(sub(dwords({2})), 0u);
}

TEST_F(Outputs, DisplaySwitchRebuildsTheGeometry) {
    ASSERT_TRUE(start());
    mp_.serve(ioctl(0x901), dwords({1}));
    // Changed after start(), so the new size can reach the PDEV only if the switch reads the
    // configuration again.
    mp_.config().outputs = 0x4;  // the TV is on after the switch
    mp_.config().tv_size[0] = 720, mp_.config().tv_size[1] = 576;
    vWriteSeq(pdev(), 0x8A, 0x50);
    // A stale value: the 10 expected below has to come from a fresh calculation.
    pdev()->lTvX = 99;
    std::vector<uint8_t> out;
    EXPECT_EQ(sub(dwords({2, 4, 0}), 4, &out), 1u);
    EXPECT_EQ(dword(out, 0), 1u);
    EXPECT_EQ(mp_.last_input(ioctl(0x901)), dwords({4, 0}));
    EXPECT_EQ(pdev()->usPanelWidth, 720);
    EXPECT_EQ(pdev()->ulTvBaseX, 0x50u);
    EXPECT_EQ(pdev()->lTvX, 10);
    EXPECT_EQ(sub(dwords({2, 4}), 4, &out), 1u);  // argument 2 left out: sent as 4 bytes
    EXPECT_EQ(mp_.last_input(ioctl(0x901)), dwords({4}));
}

TEST_F(Outputs, TheVortalFamilyReturnsAnUnexpectedSwitchAnswer) {
    mp_.config().family_id = 0x7F07;
    ASSERT_TRUE(start());
    unsigned reads = mp_.count(IOCTL_CONFIG);
    // The miniport answers 3 instead of the 1 that means success. This family hands the number
    // back as the result and leaves the geometry alone, as the unchanged count shows.
    mp_.serve(ioctl(0x901), dwords({3}));
    EXPECT_EQ(sub(dwords({2, 1, 0}), 4), 3u);
    EXPECT_EQ(mp_.count(IOCTL_CONFIG), reads);

    mp_.serve(ioctl(0x94C), {});
    // Entry 4 is refused and so is a missing one, while entry 2 is both stored in the PDEV and
    // forwarded.
    EXPECT_EQ(sub(dwords({37, 0x77, 4})), 0u);
    EXPECT_EQ(sub(dwords({37, 0x77})), 0u);  // the entry left out
    EXPECT_EQ(sub(dwords({37, 0x77, 2})), 1u);
    EXPECT_EQ(pdev()->aulDisplayDevice[2], 0x77u);
    EXPECT_EQ(mp_.last_input(ioctl(0x94C)), dwords({0x77, 2}));
    std::vector<uint8_t> out;
    EXPECT_EQ(sub(dwords({107}), 4, &out), 1u);
    EXPECT_EQ(sub(dwords({105}), 256, &out), 1u);
    EXPECT_EQ(wide_at(out, 0), u"Q7Vortal");
    EXPECT_EQ(sub(dwords({103}), 224, &out), 1u);
    // One 224-byte answer holds several strings at fixed byte offsets; 64 and 96 are characters 32
    // and 48. One byte less of output is refused.
    EXPECT_EQ(wide_at(out, 0), u"fenwyr.dll");
    EXPECT_EQ(wide_at(out, 64), u"quillet.sys");
    EXPECT_EQ(wide_at(out, 96), u"sorvash.dll");
    EXPECT_EQ(sub(dwords({103}), 223), 0u);
}

TEST_F(Outputs, OtherFamiliesKeepTheirBuffers) {
    ASSERT_TRUE(start());
    mp_.serve(ioctl(0x94C), {});
    EXPECT_EQ(sub(dwords({37, 0x66, 3})), 1u);  // the entry is always 0 here
    EXPECT_EQ(pdev()->aulDisplayDevice[0], 0x66u);
    EXPECT_EQ(mp_.last_input(ioctl(0x94C)), dwords({0x66, 0}));
    std::vector<uint8_t> out;
    // The request succeeds here too, but its strings stay empty: the whole buffer comes back as
    // zeros, for 103 as for 105.
    EXPECT_EQ(sub(dwords({105}), 256, &out), 1u);
    EXPECT_EQ(out, std::vector<uint8_t>(256, 0));
    EXPECT_EQ(sub(dwords({103}), 224, &out), 1u);
    EXPECT_EQ(out, std::vector<uint8_t>(224, 0));
    EXPECT_EQ(sub(dwords({107}), 4), 0u);
    // The output size is judged first: with 8 bytes the answer is 0xFFFFFFFF, with 7 it is the
    // plain refusal 0.
    EXPECT_EQ(sub(dwords({102}), 8), 0xFFFFFFFFu);
    EXPECT_EQ(sub(dwords({102}), 7), 0u);
    EXPECT_EQ(sub(dwords({36}), 4, &out), 1u);
    EXPECT_EQ(dword(out, 0), 8u << 20);  // the memory size
}

TEST_F(Outputs, IdentificationIsTenBytesWithoutTerminator) {
    ASSERT_TRUE(start());
    mp_.serve(ioctl(0x95E), {});
    std::vector<uint8_t> out;
    EXPECT_EQ(sub(dwords({41}), 12, &out), 1u);
    // The string is built from exactly ten bytes because no terminator belongs to the answer. Byte
    // 10 is checked separately and is still zero.
    EXPECT_EQ(std::string(out.begin(), out.begin() + 10), "ORVALDINEX");
    EXPECT_EQ(out[10], 0);
    EXPECT_EQ(sub(dwords({41}), 9), 0u);
    // The string depends on the miniport: when this request fails, the same 12-byte buffer gets a
    // refusal.
    mp_.fail(ioctl(0x95E));
    EXPECT_EQ(sub(dwords({41}), 12), 0u);
}

TEST_F(Outputs, TvPositionIsReportedAndStoredUnderTheStandardsNames) {
    struct {
        // The standard and the width together choose the value names: standard 2 gives Pal8 at 800
        // and Pal6 at 640.
        uint32_t standard, width;
        std::u16string x, y;
    } cases[] = {{0, 640, u"NtscTvPositionX", u"NtscTvPositionY"},
                 {2, 800, u"Pal8TvPositionX", u"Pal8TvPositionY"},
                 {2, 640, u"Pal6TvPositionX", u"Pal6TvPositionY"}};
    for (auto c : cases) {
        mp_.config().tv_standard = c.standard, mp_.config().tv_width = c.width;
        ASSERT_TRUE(start());
        // Emptied so that the values found below were written by this round's request.
        mp_.registry().clear();
        // The positions are the third and fifth dwords, x = 12 and y = 6. Sub-function 23 returns
        // them as its second and fourth, and a request without the last dword is refused.
        EXPECT_EQ(sub(dwords({24, 0, 12, 0, 6})), 1u);
        EXPECT_EQ(mp_.registry()[c.x], dwords({12}));
        EXPECT_EQ(mp_.registry()[c.y], dwords({6}));
        std::vector<uint8_t> out;
        EXPECT_EQ(sub(dwords({23}), 16, &out), 1u);
        EXPECT_EQ(out, dwords({21, 12, 7, 6}));
        EXPECT_EQ(sub(dwords({121}), 8, &out), 1u);
        EXPECT_EQ(dword(out, 0), c.width);
        EXPECT_EQ(sub(dwords({24, 0, 12, 0})), 0u);
        expect_clean();
    }
}

TEST_F(Outputs, DdcSettingAndOutputCapabilities) {
    mp_.config().output_caps = 0x2D, mp_.config().output_caps_next = 0x1234;
    ASSERT_TRUE(start());
    EXPECT_EQ(sub(dwords({44, 1})), 1u);
    EXPECT_EQ(mp_.registry()[u"UseDDCInfo"], dwords({1}));
    // 1 is accepted and stored; 2 is out of range.
    EXPECT_EQ(sub(dwords({44, 2})), 0u);
    std::vector<uint8_t> out;
    EXPECT_EQ(sub(dwords({60}), 8, &out), 1u);
    // The first dword is translated, not copied: capabilities 0x2D come out as 0x15. The second
    // passes through unchanged.
    EXPECT_EQ(out, dwords({0x1 | 0x10 | 0x4, 0x1234}));
}

TEST_F(Outputs, EncodersServeTheirOwnSubFunctions) {
    mp_.config().encoder = 0xB869;
    mp_.config().output_caps = 0x2;
    ASSERT_TRUE(start());
    mp_.serve(0x232C00, dwords({0x4, 0x55}));
    std::vector<uint8_t> out;
    EXPECT_EQ(sub(dwords({17, 9}), 8, &out), 1u);
    EXPECT_EQ(out, dwords({0x4, 0x55}));
    // The encoder gets the request whole, with the sub-function number still in front, unlike the
    // forwarded requests above.
    EXPECT_EQ(mp_.last_input(0x232C00), dwords({17, 9}));
    // Sub-function 60 asks the encoder, then the table adds the capabilities.
    EXPECT_EQ(sub(dwords({60}), 8, &out), 1u);
    EXPECT_EQ(out, dwords({0x4 | 0x2, 0x55}));
    // 121 is the table's for this encoder.
    unsigned calls = mp_.count(0x232C00);
    EXPECT_EQ(sub(dwords({121}), 8, &out), 1u);
    EXPECT_EQ(mp_.count(0x232C00), calls);
    // Grows from 4 to 65 bytes with zeros behind the 17, so it still names a sub-function that was
    // answered above.
    std::vector<uint8_t> longer = dwords({17});
    longer.resize(65);
    EXPECT_EQ(sub(longer, 8), 0u);  // longer than any request
}

// Sub-function 43: the hot keys' events in CR52, the suppression key in CRA1.
TEST_F(Outputs, HotKeyPoll) {
    ASSERT_TRUE(start());
    std::vector<uint8_t> out;
    EXPECT_EQ(sub(dwords({43}), 4), 0u);  // too short an answer
    mp_.fail(ioctl(0x987));
    EXPECT_EQ(sub(dwords({43}), 8), 0u);
    mp_.clear_failures();
    // With an answer of 1 the driver stays out of it: the event bit 0x20 remains in CR52 and
    // nothing is reported. An answer of 0, further down, leaves the event to the driver.
    mp_.serve(ioctl(0x987), dwords({1}));  // the miniport handled the keys itself
    chip_.set_crtc(0x52, 0x20);
    EXPECT_EQ(sub(dwords({43}), 8, &out), 1u);
    EXPECT_EQ(out, dwords({0, 0}));
    EXPECT_EQ(chip_.crtc(0x52), 0x20);

    mp_.serve(ioctl(0x987), dwords({0}));
    // Each row raises event bits in CR52 and names the one request they must cause. CR52 ends at 0
    // even after a refusal, so an event is not taken twice. In the second row 0x20 and 0x01 are
    // set together, and 0x963 is the request counted.
    struct {
        const char* name;
        uint8_t cr52;
        uint32_t function;
        bool fails;
        ULONG result;
        std::vector<uint8_t> out;
        uint8_t cr52_after, cr6b_after;
    } events[] = {
        {"display toggle", 0x20, 0x963, false, 1, dwords({1, 1}), 0x00, 0x40},
        {"toggle refused", 0x21, 0x963, true, 0, dwords({0, 0}), 0x00, 0x00},
        {"viewport", 0x08, 0x964, false, 1, dwords({1, 0}), 0x00, 0x40},
        {"viewport refused", 0x08, 0x964, true, 0, dwords({0, 0}), 0x00, 0x40},
        {"display switch", 0x01, 0x962, false, 1, dwords({1, 0}), 0x00, 0x00},
        {"switch refused", 0x01, 0x962, true, 0, dwords({0, 0}), 0x00, 0x00},
    };
    for (auto& c : events) {
        SCOPED_TRACE(c.name);
        // A refusal set for one row would otherwise last into the next. The answers are then
        // served anew, and the row's own failure comes last.
        mp_.clear_failures();
        mp_.serve(ioctl(0x963), dwords({1}));
        mp_.serve(ioctl(0x94B), dwords({1}));
        mp_.serve(ioctl(0x962), {});
        mp_.serve(ioctl(0x964), {});
        if (c.fails) mp_.fail(ioctl(c.function));
        chip_.set_crtc(0x52, c.cr52);
        // Starts with bit 0x40 set, so that the rows expecting 0x00 prove it was cleared.
        chip_.set_crtc(0x6B, 0x40);
        unsigned calls = mp_.count(ioctl(c.function));
        EXPECT_EQ(sub(dwords({43}), 8, &out), c.result);
        EXPECT_EQ(mp_.count(ioctl(c.function)), calls + 1);
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(chip_.crtc(0x52), c.cr52_after);
        EXPECT_EQ(chip_.crtc(0x6B), c.cr6b_after);
    }
    mp_.clear_failures();

    // No event: CRA1 bit 0x8 hides a visible pointer until it clears, and the miniport is told.
    chip_.set_crtc(0x52, 0);
    // The pointer has to be visible first, or the check that the key hides it would prove nothing.
    ASSERT_TRUE(chip_.crtc(0x45) & 1);
    chip_.set_crtc(0xA1, 0x8);
    EXPECT_EQ(sub(dwords({43}), 8, &out), 1u);
    EXPECT_FALSE(chip_.crtc(0x45) & 1);
    EXPECT_EQ(mp_.miniport_words()[2], 1u);
    EXPECT_EQ(sub(dwords({43}), 8, &out), 1u);  // still pressed: nothing changes
    EXPECT_FALSE(chip_.crtc(0x45) & 1);
    chip_.set_crtc(0xA1, 0x0);
    EXPECT_EQ(sub(dwords({43}), 8, &out), 1u);
    EXPECT_TRUE(chip_.crtc(0x45) & 1);
    EXPECT_EQ(mp_.miniport_words()[2], 0u);
    // Bit 0x2 of CRA1 reports a change once.
    chip_.set_crtc(0xA1, 0x2);
    EXPECT_EQ(sub(dwords({43}), 8, &out), 1u);
    EXPECT_EQ(out, dwords({1, 0}));
    // CRA1 still holds 0x2, so the poll reports a difference from the state it last saw, not the
    // level of the bit.
    EXPECT_EQ(sub(dwords({43}), 8, &out), 1u);
    EXPECT_EQ(out, dwords({0, 0}));
}

TEST_F(Outputs, NotServedHere) {
    ASSERT_TRUE(start());
    // 0xFFFFFFFF is kept apart from 0, which means that a known sub-function refused the request.
    for (uint32_t s : {108u, 200u, 0xFFFFFFFFu}) EXPECT_EQ(sub(dwords({s}), 8), 0xFFFFFFFFu) << s;
}

}  // namespace
}  // namespace fenwyr::testing
