/*
 * Sends numbered requests to the miniport model and checks the status, the words returned and the
 * state left behind. Each test gets its own chip and miniport, so changes to the configuration,
 * mappings and rings do not reach the next one. Most requests go through the fixture's call(),
 * which uses one buffer for both directions and cuts the output to the length the miniport
 * reports. The field flip tests add time to this: schedule() hands over a parameter block, the
 * virtual clock is advanced, and the overlay registers and status() show whether the flip took
 * place.
 */
#include "fixture.h"

namespace sim::cordix::testing {
namespace {

using MiniportTest = ChipFixture;

// Where another test makes the same request successfully, the size here is one dword less: 44
// bytes against 48 for 0x232000, 28 against 32 for 0x2320EC, 20 against 24 for 0x232078. Input
// that is too short gives kInvalidParameter, output that is too short kInsufficientBuffer.
TEST_F(MiniportTest, ShortBuffersAndUnknownCodesAreRefused) {
    struct Case {
        uint32_t code;
        uint32_t cb_in, cb_out, status;
    } cases[] = {
        {0x232000, 44, 48, kInvalidParameter},   // version block cut short
        {0x232000, 48, 44, kInsufficientBuffer},
        {0x232060, 0, 20, kInsufficientBuffer},
        {0x2320E0, 4, 48, kInsufficientBuffer},
        {0x2320EC, 28, 4, kInvalidParameter},
        {0x232078, 20, 0, kInvalidParameter},
        {0x232999, 0, 0, kInvalidFunction},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> buf(16, 0);
        // Word 1 of the version block is the interface version; 1 is accepted, so the size is the
        // only ground for refusing those cases.
        buf[1] = 1;
        // Starts nonzero so that the check below proves a refused request clears the returned
        // length.
        uint32_t ret = 7;
        EXPECT_EQ(mp_.request(c.code, buf.data(), c.cb_in, buf.data(), c.cb_out, &ret), c.status) << std::hex << c.code;
        EXPECT_EQ(ret, 0u);
    }
}

TEST_F(MiniportTest, VersionModesAndModeChecksAnswerFromTheConfiguration) {
    mp_.config().family = 22;
    mp_.config().rotation = 2;
    std::vector<uint32_t> out;
    std::vector<uint32_t> v(12, 0);
    v[1] = 1;
    ASSERT_EQ(call(0x232000, v, 48, &out), kNoError);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[1], 1u);
    EXPECT_EQ(out[2], 22u);
    EXPECT_EQ(out[10], 2u);
    v[1] = 2;
    EXPECT_EQ(call(0x232000, v, 48), kInvalidParameter);  // an interface version it does not speak

    ASSERT_EQ(call(0x2320E8, {}, 4, &out), kNoError);
    uint32_t n = out[0];
    ASSERT_EQ(n, mp_.config().modes.size());
    // A mode record is 20 bytes, five dwords. One byte too few is refused for its size, while
    // asking for n + 1 modes is refused even with room for them.
    EXPECT_EQ(call(0x2320E4, {n}, 20 * n - 1), kInsufficientBuffer);
    EXPECT_EQ(call(0x2320E4, {n + 1}, 20 * (n + 1)), kInvalidParameter);
    ASSERT_EQ(call(0x2320E4, {n}, 20 * n, &out), kNoError);
    // Second dword of the third record: 5 * 2 + 1 = 11.
    EXPECT_EQ(out[5 * 2 + 1], 1024u);

    EXPECT_EQ(call(0x2320F4, {0, 1024, 768, 32, 60}), kNoError);
    EXPECT_EQ(call(0x2320F4, {0, 1024, 768, 32, 85}), kInvalidParameter);
    ASSERT_EQ(call(0x2320F0, {}, 20, &out), kNoError);
    EXPECT_EQ(out[1], 640u);
}

TEST_F(MiniportTest, InjectedFailuresSkipCountAndExpire) {
    // Lets one call through, then fails two: of the four calls below, the second and third return
    // the injected status. Failed calls are counted and logged too, so the count is 4 and
    // calls()[1] is the first failure.
    mp_.fail(0x232184, kInvalidFunction, 1, 2);
    std::vector<uint32_t> st;
    EXPECT_EQ(call(0x232184, {}, 4), kNoError);
    EXPECT_EQ(call(0x232184, {}, 4), kInvalidFunction);
    EXPECT_EQ(call(0x232184, {}, 4), kInvalidFunction);
    EXPECT_EQ(call(0x232184, {}, 4, &st), kNoError);
    EXPECT_EQ(st[0], 1u);
    EXPECT_EQ(mp_.count(0x232184), 4u);
    EXPECT_EQ(mp_.calls()[1].status, kInvalidFunction);
}

TEST_F(MiniportTest, AgpPagesAreCommittedAndReleasedByPageAndChecked) {
    std::vector<uint32_t> info;
    ASSERT_EQ(call(0x232074, {}, 24, &info), kNoError);
    uint32_t base = info[0], page = mp_.config().page_size;
    EXPECT_EQ(base % page, 0u);
    EXPECT_EQ(info[3] + info[4], mp_.config().agp_bytes);
    // Word 2 is the address and word 5 the length in bytes. Pages are numbered from the base, so
    // two pages starting at base + page are pages 1 and 2; releasing the one at base + 2 * page
    // leaves page 1.
    ASSERT_EQ(call(0x232078, {0, 0, base + page, 0, 0, 2 * page}), kNoError);
    EXPECT_EQ(mp_.committed_pages(), (std::set<uint32_t>{1, 2}));
    ASSERT_EQ(call(0x23207C, {0, 0, base + 2 * page, 0, 0, page}), kNoError);
    EXPECT_EQ(mp_.committed_pages(), (std::set<uint32_t>{1}));
    EXPECT_EQ(call(0x232078, {0, 0, base + 1, 0, 0, page}), kInvalidParameter);  // not on a page
    EXPECT_EQ(call(0x232078, {0, 0, base - page, 0, 0, page}), kInvalidParameter);
    // Starts on a valid page but runs one page past the end of the AGP range.
    EXPECT_EQ(call(0x232078, {0, 0, base, 0, 0, mp_.config().agp_bytes + page}), kInvalidParameter);
}

TEST_F(MiniportTest, UserMappingsMustBeUnmappedWithWhatTheyWereMappedAs) {
    std::vector<uint32_t> out;
    ASSERT_EQ(call(0x230474, {0x1234, 0xD0000000, 0x1000, 0}, 12, &out), kNoError);
    uint32_t user = out[2];
    EXPECT_NE(user, 0u);
    ASSERT_EQ(call(0x2320A0, {0x1234, 0, 0x2000, 0x5000000, 0}, 16, &out), kNoError);
    EXPECT_NE(out[3], 0u);  // AGP mappings carry a second word
    EXPECT_EQ(mp_.user_mappings(), 2u);
    // The wrong length must leave the mapping in place, or the correct request after it would
    // fail. The third attempt fails because the mapping is gone by then.
    EXPECT_EQ(call(0x230478, {0x1234, 0xD0000000, 0x2000, user}, 12), kInvalidParameter);
    EXPECT_EQ(call(0x230478, {0x1234, 0xD0000000, 0x1000, user}, 12), kNoError);
    EXPECT_EQ(call(0x230478, {0x1234, 0xD0000000, 0x1000, user}, 12), kInvalidParameter);
    EXPECT_EQ(mp_.user_mappings(), 1u);
}

TEST_F(MiniportTest, MapsRegistersVideoMemoryAndRingsPerController) {
    std::vector<uint32_t> out;
    ASSERT_EQ(call(0x230460, {}, 48, &out), kNoError);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(out[5], hostaddr(regs(0)));
    ASSERT_EQ(call(0x232150, {}, 48, &out), kNoError);
    EXPECT_EQ(out[5], hostaddr(regs(1)));
    ASSERT_EQ(call(0x232168, {0}, 16, &out), kNoError);
    EXPECT_EQ(out[0], hostaddr(chip_.video_memory().data()));
    EXPECT_EQ(out[1], chip_.video_memory().size());
    // Only the exact address that was handed out unmaps; one dword further is refused and the
    // mapping survives for the next line.
    EXPECT_EQ(call(0x23045C, {out[0] + 4}), kInvalidParameter);
    EXPECT_EQ(call(0x23045C, {out[0]}), kNoError);
    EXPECT_EQ(call(0x230464, {0, hostaddr(regs(1))}), kNoError);
    EXPECT_FALSE(mp_.registers_mapped(1));

    ASSERT_EQ(call(0x23204C, {}, 16, &out), kNoError);
    EXPECT_EQ(out[0], mp_.config().ring_bytes);
    EXPECT_EQ(chip_.ring_dwords(0), mp_.config().ring_bytes / 4);
    EXPECT_EQ(call(0x23204C, {}, 16), kInvalidParameter);  // one ring per controller
    EXPECT_EQ(call(0x232050, {}), kNoError);
    EXPECT_EQ(call(0x232050, {}), kInvalidParameter);

    // The configuration is consulted on each request, so the second controller can vanish midway.
    // Its own codes become invalid functions, whereas 0x2320D4 serves both controllers and refuses
    // only the register address.
    mp_.config().second_controller = false;
    EXPECT_EQ(call(0x232150, {}, 48), kInvalidFunction);
    EXPECT_EQ(call(0x23215C, {}, 16), kInvalidFunction);
    EXPECT_EQ(call(0x2320D4, {hostaddr(regs(1))}), kInvalidParameter);
}

TEST_F(MiniportTest, ModeSetAnswersTheControllersAndTheirViews) {
    mp_.config().controllers_shown = 0x3;
    mp_.config().views[1] = {1024, 0, 2048, 768};
    std::vector<uint32_t> out;
    EXPECT_EQ(call(0x2320EC, {0, 1000, 700, 16, 60, 0, 2048, 1}, 4), kInvalidParameter);
    ASSERT_EQ(call(0x2320EC, {0x200, 1280, 1024, 16, 60, 0, 2560, 1}, 4, &out), kNoError);  // the 15-bpp mode
    EXPECT_EQ(out[0], 0x3u);
    ASSERT_EQ(call(0x2320E0, {0}, 52, &out), kNoError);
    // Words 5 to 8 are the view's rectangle. The first controller takes the size of the mode just
    // set; the second answers with the view configured above, hence 1024 as its left edge.
    EXPECT_EQ(std::vector<uint32_t>(out.begin() + 5, out.begin() + 9), (std::vector<uint32_t>{0, 0, 1280, 1024}));
    ASSERT_EQ(call(0x2320E0, {1}, 52, &out), kNoError);
    EXPECT_EQ(out[5], 1024u);
    EXPECT_EQ(call(0x2320E0, {2}, 52), kInvalidParameter);
    EXPECT_EQ(call(0x230410, {3}), kNoError);
    EXPECT_FALSE(mp_.mode_set());
    std::vector<uint32_t> vga(5, 0);
    vga[1] = 3;
    EXPECT_EQ(call(0x2320C4, vga, 20), kNoError);
    EXPECT_EQ(mp_.vga_mode_sets(), 1u);
}

}  // namespace
}  // namespace sim::cordix::testing

namespace sim::cordix::testing {
namespace {

// The video library's flip at a field: the overlay's buffer set moves to the other field once the
// time asked for has passed (or the scaler's bob is told which field), and the status says so.
class FieldFlipTest : public ChipFixture {
protected:
    // U and V have bit 0 set, so the checks also show that moving by a pitch keeps it: 0x20001 +
    // 256 = 0x20101.
    static constexpr uint32_t kPitch = 256, kY = 0x10000, kU = 0x20001, kV = 0x30001;
    void SetUp() override {
        ChipFixture::SetUp();
        lay_planes();
    }
    void lay_planes() {
        // The two buffer sets lie 12 bytes apart, three registers each: the second starts at
        // 0x44C.
        for (uint32_t set : {0u, 1u}) wr(0x440 + 12 * set, kY), wr(0x444 + 12 * set, kU), wr(0x448 + 12 * set, kV);
    }
    // Returns the answer word: 1 when the flip was accepted, 0 when it was not; the request itself
    // succeeds either way. The block is a member, so its address stays valid while a flip is
    // pending.
    uint32_t schedule(uint32_t ms, uint32_t flags) {
        block_ = {flags, kPitch, 0, 0, 0, 0, 0, 0xBBB0BBBB};
        std::vector<uint32_t> out;
        EXPECT_EQ(call(0x232174, {ms, 0x1234, hostaddr(block_.data())}, 4, &out), kNoError);
        return out.at(0);
    }
    uint32_t status() {
        std::vector<uint32_t> out;
        EXPECT_EQ(call(0x232190, {}, 4, &out), kNoError);
        return out.at(0);
    }
    std::array<uint32_t, 8> block_{};
};

TEST_F(FieldFlipTest, AFlipIsCarriedOutWhenItsTimeHasPassed) {
    struct Case {
        const char* name;
        // A scale of 0x1000 turns on the bob: the planes then stay and the field goes into the
        // flip control, 0x40000 for bottom and 0x50000 for top, with 0x40 added. Without it,
        // bottom adds a pitch to each plane and top subtracts one.
        uint32_t flags, scale, flip;
        uint32_t y, u, v, flip_after;  // the shown set's planes and the flip control afterwards
    } cases[] = {
        {"bottom field", 0x20000000, 0, 0, kY + kPitch, kU + kPitch, kV + kPitch, 0x40},
        {"top field after a bottom one", 0x10000000, 0, 0, kY - kPitch, kU - kPitch, kV - kPitch, 0x40},
        {"bottom field in the second set", 0x20000000, 0, 3, kY + kPitch, kU + kPitch, kV + kPitch, 0x43},
        {"bottom field with the scaler's bob", 0x20000000, 0x1000, 0x10000, kY, kU, kV, 0x40040},
        {"top field with the scaler's bob", 0x10000000, 0x1000, 0x40000, kY, kU, kV, 0x50040},
        {"a frame stays", 0x40000000, 0, 0, kY, kU, kV, 0},
        {"a probe shows nothing", 0x02000000, 0, 0, kY, kU, kV, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay_planes();
        wr(0x420, c.scale);
        wr(0x470, c.flip);
        // The count runs on across the cases, so each compares with its own start. Frames and
        // probes count as carried out too.
        const unsigned before = mp_.flips_carried_out();
        // A field or frame waits for the vertical interrupt after the time asked for; a probe does not.
        const Ticks field = kTicksPerSecond / 60, asked = clock().now() + 5 * kTicksPerMs;
        // Rounds up to a whole multiple of the field time: with a field of 100, 250 becomes 300
        // and 300 stays 300.
        const Ticks due = c.flags == 0x02000000 ? asked : (asked + field - 1) / field * field;
        ASSERT_EQ(schedule(5, c.flags), 1u);
        EXPECT_EQ(status() & 0x3000000, 1u << 25);  // pending
        // One tick early nothing may have moved, which pins the flip to the exact tick.
        clock().advance_to(due - 1);
        EXPECT_EQ(rd(0x440), kY);
        EXPECT_EQ(mp_.flips_carried_out(), before);
        clock().advance_to(due);
        const uint32_t set = (c.flip & 7) == 3 ? 12 : 0;
        EXPECT_EQ(rd(0x440 + set), c.y);
        EXPECT_EQ(rd(0x444 + set), c.u);
        EXPECT_EQ(rd(0x448 + set), c.v);
        EXPECT_EQ(rd(0x470), c.flip_after);
        EXPECT_EQ(rd(0x410) & 1, 0u);  // the update lock is given back
        EXPECT_EQ(status() & 0x3000000, 1u << 24);  // carried out
        // The low 21 bits of the status repeat those of register 0x214.
        EXPECT_EQ(status() & 0x1FFFFF, rd(0x214) & 0x1FFFFF);
        EXPECT_EQ(mp_.flips_carried_out(), before + 1);
    }
}

TEST_F(FieldFlipTest, ACancelledFlipIsNotCarriedOut) {
    ASSERT_EQ(schedule(2, 0x20000000), 1u);
    EXPECT_EQ(call(0x232178, {}), kNoError);
    EXPECT_EQ(mp_.scheduled_flip()[0], 0u);
    // Two field times, about 33 ms, outlast the 2 ms delay plus the wait for the next vertical
    // interrupt, so a flip still pending would have shown.
    clock().advance(kTicksPerSecond / 30);
    EXPECT_EQ(rd(0x440), kY);
    EXPECT_EQ(status() & 0x3000000, 0u);
    EXPECT_EQ(mp_.flips_carried_out(), 0u);
    // A new flip replaces one still pending.
    ASSERT_EQ(schedule(2, 0x20000000), 1u);
    ASSERT_EQ(schedule(3, 0x10000000), 1u);
    clock().advance(kTicksPerSecond / 30);
    // Had both flips run, the pitch added and then subtracted would have put the plane back at kY.
    EXPECT_EQ(rd(0x440), kY - kPitch);
    EXPECT_EQ(mp_.flips_carried_out(), 1u);
}

TEST_F(FieldFlipTest, FlipsOfNoKnownFieldAndMissingBlocksAreRefused) {
    // No field bit, both field bits at once, and an unrelated bit: each is answered with 0 in the
    // output word, while a null block address fails the request itself.
    for (uint32_t flags : {0u, 0x30000000u, 0x00000010u}) EXPECT_EQ(schedule(1, flags), 0u) << std::hex << flags;
    EXPECT_EQ(call(0x232174, {1, 0x1234, 0}, 4), kInvalidParameter);
    clock().advance(kTicksPerSecond / 30);
    EXPECT_EQ(mp_.flips_carried_out(), 0u);
    EXPECT_EQ(status() & 0x3000000, 0u);
}

}  // namespace
}  // namespace sim::cordix::testing
