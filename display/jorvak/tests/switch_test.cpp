// Display switches through the private escape: the displays set by the utility, the refresh that
// re-reads the pipe records and aims panning viewports at the pointer, and the hot-key poll's events
// (resume, mode change, display switch) with the pointer suspension and the CRA1 report.
#include <cstring>

#include "jorvak/core/iga.h"
#include "jorvak/core/regs.h"
#include "jorvak/tests/device.h"
#include "jorvak/tests/words.h"

namespace jorvak::testing {
namespace {

constexpr ULONG kPrivate = 0x3000;
constexpr uint32_t fn(uint32_t f) { return 0x230000 | f << 2; }

// IGA1 drives a CRT and a panel that shows 640 x 480 of the 1024 x 768 desktop, panning.
sim::jorvak::MiniportConfig panning() {
    sim::jorvak::MiniportConfig mc;
    mc.pipes[0] = {1, 640, 480};
    mc.outputs[0].devices = 0x3;
    mc.outputs[0].active = 1;
    mc.outputs[1].active = 0;
    return mc;
}

class Switch : public DeviceFixture {
protected:
    Switch() : DeviceFixture(panning()) { EXPECT_TRUE(start()); }
    plat::gdi::DisplayDevice::EscapeResult sub(std::initializer_list<uint32_t> in, ULONG cb_out = 0) {
        return device_->escape(kPrivate, dwords(in), cb_out);
    }
    unsigned reads() { return mp().count(0x232018); }
    uint32_t reg(ULONG r) { return chip().registers().peek(r); }
    // The pointer somewhere the 640 x 480 view at the origin does not show.
    void pointer_at(LONG x, LONG y) {
        pdev()->xPointer = x;
        pdev()->yPointer = y;
    }
    BOOL pointer_shown(ULONG pipe) {
        LONG ox = lIga(pdev(), pipe, IGA_ORIGIN_X), oy = lIga(pdev(), pipe, IGA_ORIGIN_Y);
        return pdev()->xPointer >= ox && pdev()->xPointer < ox + 640 && pdev()->yPointer >= oy && pdev()->yPointer < oy + 480;
    }
};

TEST_F(Switch, SettingTheDisplaysRefreshesOnlyWhenTheyChanged) {
    pointer_at(900, 700);
    unsigned before = reads();
    auto r = sub({2, 0x2});
    EXPECT_EQ(r.result, 1u);  // the miniport's answer
    EXPECT_EQ(pdev()->ajIga1[IGA_DEVICES], 0x2);
    EXPECT_EQ(reads(), before + 1);
    EXPECT_TRUE(pointer_shown(0));
    EXPECT_EQ(reg(REG_IGA1_START) & 0x7FFFFF, static_cast<uint32_t>(lIga(pdev(), 0, IGA_START)) & ~3u);
    EXPECT_EQ(sub({2, 0x2}).result, 0u);  // no change: nothing to refresh
    EXPECT_EQ(reads(), before + 1);
    // The TV on a panning IGA1 shows from the start before a panel is set.
    pdev()->ajIga1[IGA_DEVICES] = 0x4;
    vWriteReg(pdev(), REG_IGA2_START, 0x1234);
    sub({2, 0x2});
    EXPECT_EQ(reg(REG_IGA2_START), 0u);
    EXPECT_EQ(sub({2}).result, 0u);  // no devices named
    mp().fail(fn(0x901), sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(sub({2, 0x1}).result, 0u);
    mp().fail(0x232018, sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(sub({2, 0x1}).result, 0u);  // changed, but the records could not be read
}

TEST_F(Switch, SettingsThatMoveDisplaysRefreshToo) {
    pointer_at(900, 700);
    mp().config().answers[fn(0x936)] = dwords({1});
    unsigned before = reads();
    EXPECT_EQ(sub({4, 7}).result, 1u);
    EXPECT_EQ(reads(), before + 1);
    EXPECT_TRUE(pointer_shown(0));
    EXPECT_EQ(mp().last_request(fn(0x936)), dwords({7}));
    mp().config().answers[fn(0x936)] = dwords({3});
    EXPECT_EQ(sub({6, 7}).result, 3u);
    EXPECT_EQ(reads(), before + 1);
    EXPECT_EQ(sub({35, 9}).result, 1u);
    EXPECT_EQ(reads(), before + 2);
    EXPECT_EQ(sub({4}).result, 0u);
    mp().fail(fn(0x912), sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(sub({35, 9}).result, 0u);
    EXPECT_EQ(reads(), before + 2);
}

TEST_F(Switch, HotKeyBitsAreSavedAndTheUtilityNamed) {
    chip().set_crtc(0, 0xA1, 0xFF);
    auto r = sub({41}, 10);
    ASSERT_EQ(r.result, 1u);
    EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "ORVALDINEX");
    EXPECT_EQ(pdev()->jSavedCra1, 0x6);
    EXPECT_EQ(sub({41}, 9).result, 0u);
    mp().fail(fn(0x95E), sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(sub({41}, 10).result, 0u);
}

TEST_F(Switch, WithoutAnEventThePollReportsCra1AndSuspendsThePointer) {
    pdev()->ulDisplayDevice = 0x3;
    pdev()->bPointerVisible = TRUE;
    chip().set_crtc(0, 0x52, 0);
    struct Step {
        uint8_t cra1;
        uint32_t reported;  // out[0]
        bool suspended;
        uint8_t cr45;
    } steps[] = {
        {0x2, 0x3, false, 0x00},  // bit 0x2 changed: reported
        {0x2, 0x0, false, 0x00},
        {0xA, 0x0, true, 0x00},   // the hot key suspends the pointer
        {0x8, 0x3, true, 0x00},
        {0x0, 0x0, false, 0x01},  // and gives it back
    };
    for (const Step& s : steps) {
        chip().set_crtc(0, 0x45, s.cr45 ^ 1);
        chip().set_crtc(1, 0x45, s.cr45 ^ 1);
        chip().set_crtc(0, 0xA1, s.cra1);
        auto r = sub({43}, 8);
        ASSERT_EQ(r.result, 1u);
        EXPECT_EQ(dword(r.out, 0), s.reported) << int(s.cra1);
        EXPECT_EQ(dword(r.out, 1), 0u);
        EXPECT_EQ(pdev()->bPointerSuspended, s.suspended) << int(s.cra1);
        EXPECT_EQ(mp().mp_shared()[2], s.suspended ? 1u : 0u);
        if (s.cra1 == 0xA || s.cra1 == 0x0) {
            EXPECT_EQ(chip().crtc(0, 0x45), s.cr45) << int(s.cra1);
            EXPECT_EQ(chip().crtc(1, 0x45), s.cr45) << int(s.cra1);
        }
    }
    // A saved bit 0x4 never reads through the mask: reported once.
    pdev()->jSavedCra1 = 0x4;
    EXPECT_EQ(dword(sub({43}, 8).out, 0), 0x3u);
    EXPECT_EQ(dword(sub({43}, 8).out, 0), 0u);
    EXPECT_EQ(sub({43}, 7).result, 0u);
}

TEST_F(Switch, AResumeRestoresTheSavedRegistersWhenTheMiniportAsks) {
    static constexpr uint8_t kSaved[5] = {0x74, 0x75, 0x76, 0x78, 0x80};
    for (int i = 0; i < 5; ++i) pdev()->ajSavedCrtc[i] = static_cast<BYTE>(0x10 + i);
    pdev()->ulDisplayDevice = 0x1;
    struct Case {
        ULONG chip_class;
        uint32_t answer;
        bool fails;
        ULONG result;
        uint32_t out1;
        bool restored;
    } cases[] = {
        {0, 1, false, 1, 1, true}, {4, 1, false, 1, 0, true}, {5, 1, false, 1, 1, false}, {0, 0, false, 1, 0, false},
        {0, 1, true, 0, 0, false},
    };
    const ULONG chip_class = pdev()->ulChipClass;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.chip_class << " " << c.answer << " " << c.fails);
        pdev()->ulChipClass = c.chip_class;
        mp().config().answers[fn(0x963)] = dwords({c.answer});
        if (c.fails) mp().fail(fn(0x963), sim::jorvak::kInvalidParameter, 0, 1);
        for (uint8_t r : kSaved) chip().set_crtc(0, r, 0);
        chip().set_crtc(0, 0x52, 0x20);
        mp().mp_shared()[0] = 1;
        auto r = sub({43}, 8);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(dword(r.out, 1), c.out1);
        // Only an answer other than 1 leaves the event for the next poll.
        EXPECT_EQ(chip().crtc(0, 0x52) & 0x20, c.answer == 1 || c.fails ? 0 : 0x20);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(chip().crtc(0, kSaved[i]), c.restored ? 0x10 + i : 0) << i;
        EXPECT_EQ(mp().mp_shared()[0], c.fails || c.chip_class == 5 ? 1u : 0u);
    }
    pdev()->ulChipClass = chip_class;
}

TEST_F(Switch, AModeChangeRereadsThePipesAndAimsThem) {
    pointer_at(900, 700);
    pdev()->ulDisplayDevice = 0;
    chip().set_crtc(0, 0x52, 0x08);
    unsigned before = reads();
    auto r = sub({43}, 8);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(dword(r.out, 0), 0x3u);  // the devices the miniport tells
    EXPECT_EQ(reads(), before + 1);
    EXPECT_TRUE(pointer_shown(0));
    EXPECT_EQ(chip().crtc(0, 0x52), 0);
    // A mode change the overlay asked for is not this poll's; a refused one is cleared.
    pdev()->ulCr52Request = 1;
    chip().set_crtc(0, 0x52, 0x08);
    EXPECT_EQ(sub({43}, 8).result, 1u);
    EXPECT_EQ(reads(), before + 1);
    pdev()->ulCr52Request = 0;
    mp().fail(fn(0x964), sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(sub({43}, 8).result, 0u);
    EXPECT_EQ(chip().crtc(0, 0x52), 0);
}

TEST_F(Switch, ADisplaySwitchCarriesTheViewportAcross) {
    // The panel keeps showing where it showed: its origin goes into the new record.
    vSetIga(pdev(), 0, IGA_ORIGIN_X, 160);
    vSetIga(pdev(), 0, IGA_ORIGIN_Y, 96);
    pointer_at(300, 200);
    mp().config().switched[0].devices = 0x2;
    chip().set_crtc(0, 0x52, 0x01);
    chip().set_crtc(0, 0x6B, 0x40);
    auto r = sub({43}, 8);
    ASSERT_EQ(r.result, 1u);
    EXPECT_EQ(dword(r.out, 0), 0x2u);
    EXPECT_EQ(pdev()->ajIga1[IGA_DEVICES], 0x2);
    EXPECT_EQ(lIga(pdev(), 0, IGA_ORIGIN_X), 160);
    EXPECT_EQ(lIga(pdev(), 0, IGA_ORIGIN_Y), 96);
    EXPECT_EQ(chip().crtc(0, 0x52), 0);
    EXPECT_EQ(chip().crtc(0, 0x6B), 0);
    // The overlay's own switch, and a refused one.
    pdev()->ulBandwidthRequest = 1;
    chip().set_crtc(0, 0x52, 0x01);
    unsigned switches = mp().count(fn(0x962));
    EXPECT_EQ(sub({43}, 8).result, 1u);
    EXPECT_EQ(mp().count(fn(0x962)), switches);
    pdev()->ulBandwidthRequest = 0;
    chip().set_crtc(0, 0x52, 0x01);
    mp().fail(fn(0x962), sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(sub({43}, 8).result, 0u);
    EXPECT_EQ(chip().crtc(0, 0x52), 0);
}

// Which origin each pipe shows after a switch, by the devices both pipes had before and have after:
// one it carries from an old pipe, the pointer's (aimed), or the new record's own.
TEST_F(Switch, ASwitchCarriesEachOriginByTheDevicesThePipesShare) {
    constexpr uint8_t kCrt = 1, kPanel = 2, kTv = 4;
    struct Pipe {
        uint8_t active, pans, devices;
    };
    enum Origin { kOld1, kOld2, kAimed, kOwn };
    struct Case {
        const char* why;
        Pipe old1, old2, new1, new2;
        Origin want1, want2;
        bool forced;  // IGA1's start is written although the pointer stays in view (an aim pans both)
    } cases[] = {
        {"the CRT stays on IGA1", {1, 1, kCrt}, {1, 1, kTv}, {1, 1, kCrt}, {1, 1, kPanel}, kOld1, kAimed, true},
        {"the CRT comes from IGA2", {1, 1, kPanel}, {1, 1, kCrt}, {1, 1, kCrt}, {1, 0, kTv}, kOld2, kOwn, false},
        {"the CRT goes to IGA2", {1, 1, kCrt}, {0, 0, 0}, {1, 1, kPanel}, {1, 1, kCrt}, kAimed, kOld1, false},
        {"the panel stays", {1, 1, kCrt | kPanel}, {0, 0, 0}, {1, 1, kPanel}, {0, 0, 0}, kOld1, kOwn, false},
        {"the TV comes from IGA2", {1, 1, kPanel}, {1, 1, kTv}, {1, 1, kTv}, {0, 0, kCrt}, kOld2, kOwn, true},
        {"the TV stays on IGA1", {1, 1, kTv}, {0, 0, 0}, {1, 1, kTv}, {0, 0, 0}, kOwn, kOwn, false},
        {"the TV goes to IGA2", {1, 1, kTv}, {0, 0, 0}, {1, 1, kCrt}, {1, 1, kTv}, kAimed, kOld1, false},
        {"nothing shared", {1, 1, kCrt}, {0, 0, 0}, {1, 1, kPanel}, {0, 0, 0}, kAimed, kOwn, false},
    };
    // Origins on whole tiles, each showing the pointer, so that only an aim or a forced pan moves them.
    const LONG old[2][2] = {{160, 96}, {320, 208}}, aimed[2] = {64, 48};
    constexpr uint32_t kUnwritten = 0xFEEDF00C;
    for (const Case& c : cases) {
        pointer_at(400, 300);
        const Pipe* olds[2] = {&c.old1, &c.old2};
        const Pipe* news[2] = {&c.new1, &c.new2};
        for (ULONG i = 0; i < 2; ++i) {
            BYTE* rec = pjIga(pdev(), i);
            rec[IGA_ACTIVE] = olds[i]->active;
            rec[IGA_PANNING] = olds[i]->pans;
            rec[IGA_DEVICES] = olds[i]->devices;
            vSetIga(pdev(), i, IGA_VIEW_CX, 640);
            vSetIga(pdev(), i, IGA_VIEW_CY, 480);
            vSetIga(pdev(), i, IGA_ORIGIN_X, old[i][0]);
            vSetIga(pdev(), i, IGA_ORIGIN_Y, old[i][1]);
            mp().config().pipes[i] = {news[i]->pans, 640, 480};
            mp().config().switched[i].active = news[i]->active;
            mp().config().switched[i].devices = news[i]->devices;
        }
        chip().registers().poke(REG_IGA1_START, kUnwritten);
        chip().set_crtc(0, 0x52, 0x01);
        ASSERT_EQ(sub({43}, 8).result, 1u) << c.why;
        Origin want[2] = {c.want1, c.want2};
        for (ULONG i = 0; i < 2; ++i) {
            const LONG* xy = want[i] == kOld1 ? old[0] : want[i] == kOld2 ? old[1] : want[i] == kAimed ? aimed : nullptr;
            EXPECT_EQ(lIga(pdev(), i, IGA_ORIGIN_X), xy ? xy[0] : 0) << c.why << ", pipe " << i;
            EXPECT_EQ(lIga(pdev(), i, IGA_ORIGIN_Y), xy ? xy[1] : 0) << c.why << ", pipe " << i;
        }
        if (c.want1 != kAimed) {
            EXPECT_EQ(reg(REG_IGA1_START) != kUnwritten, c.forced) << c.why;
        }
    }
}

}  // namespace
}  // namespace jorvak::testing
