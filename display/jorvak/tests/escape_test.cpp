// DrvEscape as a display utility reaches it: sizes checked before the miniport is asked, answers
// copied out, failed controls answering FALSE.
#include <cstring>

#include "jorvak/tests/device.h"
#include "jorvak/tests/words.h"

namespace jorvak::testing {
namespace {

constexpr ULONG kUnsupported = 0xFFFFFFFF;

std::u16string wide(const std::vector<uint8_t>& v, size_t at) {
    std::u16string s;
    for (size_t i = at; i + 1 < v.size(); i += 2) {
        char16_t c = static_cast<char16_t>(v[i] | v[i + 1] << 8);
        if (!c) break;
        s += c;
    }
    return s;
}

class Escape : public DeviceFixture {
protected:
    Escape() { EXPECT_TRUE(start()); }
    plat::gdi::DisplayDevice::EscapeResult esc(ULONG code, const std::vector<uint8_t>& in, ULONG cb_out = 0) {
        return device_->escape(code, in, cb_out);
    }
};

TEST_F(Escape, QuerySupportNamesTheEscapesThisDeviceServes) {
    struct Case {
        uint32_t asked;
        ULONG expected;
    } cases[] = {{0x3000, 1}, {0xC05, 1}, {0x1101, 1}, {0x3004, 0}, {0x1100, 1}, {0x4444, 0}};
    for (const Case& c : cases) EXPECT_EQ(esc(8, dwords({c.asked})).result, c.expected) << std::hex << c.asked;
    EXPECT_EQ(esc(8, {1, 0}).result, 0u);  // too short to name an escape
}

TEST_F(Escape, GammaIsTurnedOnOnceWhenAskedAbout) {
    EXPECT_EQ(esc(8, dwords({0x3002})).result, 1u);
    EXPECT_TRUE(pdev()->flModeAttributes & MODE_GAMMA);
    EXPECT_EQ(esc(8, dwords({0x3002})).result, 1u);
    EXPECT_EQ(mp().count(0x232024), 1u);

    fresh();
    ASSERT_TRUE(start());
    mp().config().gamma = false;
    EXPECT_EQ(esc(8, dwords({0x3002})).result, 0u);
    EXPECT_FALSE(pdev()->flModeAttributes & MODE_GAMMA);
}

TEST_F(Escape, GammaRequestsGoThroughTheOutputOrTheInputBySubFunction) {
    struct Case {
        uint32_t sub;
        ULONG cb_out;
        ULONG expected;
        bool echoed;
    } cases[] = {{0, 12, 1, true}, {2, 16, 1, true}, {3, 8, 0, false}, {1, 0, 1, false}, {4, 0, 0, false},
                 {5, 12, 0, false}};
    for (const Case& c : cases) {
        auto r = esc(0x3002, dwords({c.sub, 0x11, 0x22}), c.cb_out);
        EXPECT_EQ(r.result, c.expected) << c.sub;
        if (c.echoed) {
            EXPECT_EQ(dword(r.out, 1), 0x11u) << c.sub;
        }
    }
    mp().fail(0x232060);
    EXPECT_EQ(esc(0x3002, dwords({1, 0}), 0).result, 0u);
}

TEST_F(Escape, VideoParametersNeedExactlyTheirBlockBothWays) {
    auto in = dwords({7, 8, 9}, 356);
    auto r = esc(0xC05, in, 356);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(r.out, in);
    unsigned asked = mp().count(0x230020);
    EXPECT_EQ(esc(0xC05, std::vector<uint8_t>(355), 356).result, 0u);
    EXPECT_EQ(esc(0xC05, in, 357).result, 0u);
    EXPECT_EQ(mp().count(0x230020), asked);
    mp().fail(0x230020);
    EXPECT_EQ(esc(0xC05, in, 356).result, 0u);
}

TEST_F(Escape, OpenGLInfoNamesTheClientDriver) {
    auto r = esc(0x1101, dwords({0}), 48);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(dword(r.out, 0), 2u);
    EXPECT_EQ(dword(r.out, 1), 1u);
    EXPECT_EQ(wide(r.out, 8), u"CorvidRk");
    EXPECT_EQ(esc(0x1101, dwords({1}), 48).result, 0u);
    EXPECT_EQ(esc(0x1101, dwords({0}), 47).result, 0u);
}

TEST_F(Escape, SyncEscapeKeepsTheValueAndTheFlags) {
    EXPECT_EQ(esc(0x3004, dwords({2, 0x1234})).result, 1u);
    EXPECT_EQ(esc(0x3004, dwords({3, ESCAPE_NO_SYNC})).result, 1u);
    EXPECT_EQ(pdev()->flEscape, ULONG{ESCAPE_NO_SYNC});
    EXPECT_EQ(dword(esc(0x3004, dwords({0, 0}), 4).out, 0), 0x1234u);
    EXPECT_EQ(dword(esc(0x3004, dwords({1, 0}), 4).out, 0), uint32_t{ESCAPE_NO_SYNC});
    auto dual = esc(0x3004, dwords({4, 0}), 4);
    EXPECT_EQ(dual.result, 1u);
    EXPECT_EQ(dword(dual.out, 0), 0u);
    EXPECT_EQ(esc(0x3004, dwords({0, 0}), 3).result, 0u);  // a getter without room for its answer
    EXPECT_EQ(esc(0x3004, dwords({5, 0}), 4).result, 0u);
    EXPECT_EQ(esc(0x3004, dwords({2}), 0).result, 0u);
}

TEST_F(Escape, TvPositionIsSetAndReadBackInTwelveBytes) {
    auto pos = dwords({10, 20, 30});
    EXPECT_EQ(esc(0x6000, pos).result, 1u);
    auto r = esc(0x6001, {}, 12);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(r.out, pos);
    EXPECT_EQ(esc(0x6000, dwords({1, 2, 3, 4})).result, 0u);
    EXPECT_EQ(esc(0x6001, {}, 16).result, 0u);
    mp().fail(0x23046C);
    EXPECT_EQ(esc(0x6000, pos).result, 0u);
}

TEST_F(Escape, UnknownEscapesAndSubFunctionsAnswerMinusOne) {
    EXPECT_EQ(esc(0x7777, dwords({0})).result, kUnsupported);
    EXPECT_EQ(esc(0x3000, dwords({200})).result, kUnsupported);
    EXPECT_EQ(esc(0x3000, {1, 2}).result, 0u);
}

TEST_F(Escape, PrivateQuestionsAnsweredFromTheDevice) {
    auto mem = esc(0x3000, dwords({36}), 4);
    EXPECT_EQ(mem.result, 1u);
    EXPECT_EQ(dword(mem.out, 0), mp().config().video_memory);
    EXPECT_EQ(esc(0x3000, dwords({36}), 3).result, 0u);
    EXPECT_EQ(esc(0x3000, dwords({61}), 24).result, 1u);
    EXPECT_EQ(esc(0x3000, dwords({61}), 28).result, 0u);
    EXPECT_EQ(dword(esc(0x3000, dwords({96, 0}), 4).out, 0), 0u);
    EXPECT_EQ(dword(esc(0x3000, dwords({102}), 8).out, 0), 0xFFFFFFFFu);
    auto names = esc(0x3000, dwords({103}), 224);
    EXPECT_EQ(wide(names.out, 0), u"jorvak.DLL");
    EXPECT_EQ(wide(names.out, 64), u"brisel.SYS");
    EXPECT_EQ(wide(names.out, 96), u"penwic.DLL");
    EXPECT_EQ(esc(0x3000, dwords({103}), 223).result, 0u);
    EXPECT_EQ(wide(esc(0x3000, dwords({105}), 32).out, 0), u"Drennick");
    EXPECT_EQ(dword(esc(0x3000, dwords({110}), 4).out, 0), 1u);
}

// Two views of one adapter: the questions about views tell them apart.
sim::jorvak::MiniportConfig dual_view() {
    sim::jorvak::MiniportConfig mc;
    mc.dual_view = 1;
    return mc;
}
class EscapeDualView : public DeviceFixture {
protected:
    EscapeDualView() : DeviceFixture(dual_view()) { EXPECT_TRUE(start()); }
    uint32_t ask(std::initializer_list<uint32_t> in, ULONG cb_out) {
        return dword(device_->escape(0x3000, dwords(in), cb_out).out, 0);
    }
};

TEST_F(EscapeDualView, ViewQuestionsTellTheTwoViewsApart) {
    EXPECT_EQ(ask({36}, 4), 2 * mc_.video_memory);
    EXPECT_EQ(ask({61}, 24), 2u);
    EXPECT_EQ(ask({96, 0}, 4), 2u);
    EXPECT_EQ(ask({96, 1}, 4), 1u);
    EXPECT_EQ(ask({110}, 4), 1u);
    pdev()->bSecondView = TRUE;
    EXPECT_EQ(ask({110}, 4), 2u);
}

TEST_F(EscapeDualView, TwoViewsRefuseTheDisplaySwitches) {
    for (uint32_t s : {2u, 41u, 43u}) EXPECT_EQ(device_->escape(0x3000, dwords({s, 1}), 16).result, 0u) << s;
    EXPECT_EQ(mp().count(0x230000 | 0x901 << 2) + mp().count(0x230000 | 0x95E << 2), 0u);
}

TEST_F(Escape, PrivateMiniportFunctionsSendTheirRequests) {
    EXPECT_EQ(esc(0x3000, dwords({37, 0x5})).result, 1u);
    EXPECT_EQ(pdev()->ulDisplayRequest, 5u);
    EXPECT_EQ(mp().last_request(0x232530), dwords({5}));
    EXPECT_EQ(esc(0x3000, dwords({37})).result, 0u);

    mp().config().answers[0x232594] = dwords({0xAB});
    auto r = esc(0x3000, dwords({48}), 4);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(dword(r.out, 0), 0xABu);
    EXPECT_EQ(esc(0x3000, dwords({48}), 3).result, 0u);

    EXPECT_EQ(esc(0x3000, dwords({50})).result, 1u);
    EXPECT_EQ(mp().mp_shared()[0], 1u);
    mp().fail(0x232524, sim::jorvak::kInvalidParameter, 0, 1);
    EXPECT_EQ(esc(0x3000, dwords({51})).result, 0u);
    EXPECT_EQ(mp().mp_shared()[0], 1u);  // still stopped: the utility did not finish
    EXPECT_EQ(esc(0x3000, dwords({51})).result, 1u);
    EXPECT_EQ(mp().mp_shared()[0], 0u);

    struct Case {
        uint32_t sub, code;
    } failing[] = {{37, 0x232530}, {42, 0x23257C}, {48, 0x232594}, {49, 0x232598}, {108, 0x2325A0}};
    for (const Case& c : failing) {
        mp().fail(c.code);
        EXPECT_EQ(esc(0x3000, dwords({c.sub, 1}), 4).result, 0u) << c.sub;
    }
}

// The TV, panel and display settings: each sub-function reaches its miniport function with the
// request its pattern takes, and a short buffer or a refused function answers FALSE.
TEST_F(Escape, SettingsSubFunctionsFollowTheirPatterns) {
    enum Kind { Get, GetBare, Set, Pair, Triple };  // get (exact) takes an out of exactly 4
    struct Case {
        uint32_t sub, function;
        Kind kind;
        ULONG cb_in, cb_out;  // the least each takes
    } cases[] = {
        {69, 0x914, Get, 4, 4},   {70, 0x915, Set, 8, 0},   {71, 0x916, GetBare, 4, 4}, {72, 0x917, Get, 4, 4},
        {73, 0x918, Set, 8, 0},   {74, 0x919, GetBare, 4, 4}, {75, 0x920, Get, 4, 4},   {76, 0x921, Set, 8, 0},
        {77, 0x922, GetBare, 4, 4}, {78, 0x923, Get, 4, 4}, {79, 0x924, Set, 8, 0},   {80, 0x925, GetBare, 4, 4},
        {81, 0x926, Get, 4, 8},   {82, 0x927, Get, 4, 8},   {83, 0x928, Pair, 12, 0}, {84, 0x929, Get, 4, 8},
        {85, 0x92A, Get, 4, 20},  {86, 0x92B, Pair, 24, 0}, {87, 0x92C, Get, 4, 20},  {88, 0x92D, Get, 4, 4},
        {89, 0x92E, Set, 8, 0},   {90, 0x92F, Get, 4, 4},   {91, 0x930, Get, 4, 8},   {92, 0x931, Triple, 16, 0},
        {93, 0x932, Get, 4, 8},   {94, 0x933, Get, 4, 8},
        {3, 0x935, Get, 4, 4},    {5, 0x935, Get, 4, 4},    {7, 0x903, Get, 4, 4},    {9, 0x937, Get, 4, 4},
        {10, 0x938, Set, 8, 0},   {17, 0x907, Get, 4, 8},   {21, 0x90B, Get, 4, 4},   {22, 0x90C, Set, 8, 0},
        {23, 0x95C, GetBare, 4, 16}, {34, 0x911, Get, 4, 4}, {98, 0x95A, GetBare, 4, 16}, {99, 0x95B, GetBare, 4, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        uint32_t code = 0x230000 | c.function << 2;
        std::vector<uint8_t> answer(c.cb_out);
        for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(0xA0 + i);
        mp().config().answers[code] = answer;
        auto in = dwords({c.sub, 0x11, 0x22, 0x33, 0x44, 0x55}, c.cb_in);
        in.resize(c.cb_in);
        auto r = esc(0x3000, in, c.cb_out);
        ASSERT_EQ(r.result, 1u);
        if (c.cb_out) {
            EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.begin() + c.cb_out), answer);
        }
        const auto& sent = mp().last_request(code);
        switch (c.kind) {
        case Get: EXPECT_EQ(sent, in); break;
        case GetBare: EXPECT_TRUE(sent.empty()); break;
        case Set: EXPECT_EQ(sent, dwords({0x11})); break;
        case Pair: EXPECT_EQ(sent, dwords({0x11, 0x22})); break;
        case Triple: EXPECT_EQ(sent, dwords({0x11, 0x22, 0x33})); break;
        }
        unsigned calls = mp().count(code);
        std::vector<uint8_t> short_in(in.begin(), in.end() - (c.cb_in > 4 ? 4 : 0));
        EXPECT_EQ(esc(0x3000, short_in, c.cb_out ? c.cb_out - 1 : 0).result, 0u);
        EXPECT_EQ(mp().count(code), calls);
        mp().fail(code, sim::jorvak::kInvalidParameter, 0, 1);
        EXPECT_EQ(esc(0x3000, in, c.cb_out).result, 0u);
    }
    // get (exact) wants an out of one dword; an answer shorter than the pattern's is a failure.
    EXPECT_EQ(esc(0x3000, dwords({3}), 8).result, 0u);
    EXPECT_EQ(esc(0x3000, dwords({7}), 8).result, 1u);
    mp().config().answers[0x230000 | 0x92A << 2] = std::vector<uint8_t>(12, 1);
    EXPECT_EQ(esc(0x3000, dwords({85}), 20).result, 0u);
}

// The display utility's other miniport functions: what each sends, how much of the answer comes back,
// and the least answer that counts.
TEST_F(Escape, UtilityFunctionsSendTheirRequestAndTakeTheirAnswer) {
    const auto in = dwords({kUnsupported, 0x11, 0x22, 0x33, 0x44});  // sub-function, then arguments 1 to 4
    const std::vector<uint8_t> tail(in.begin() + 4, in.end()), none;
    struct Case {
        uint32_t sub, function;
        size_t cb_in;
        ULONG cb_out;
        std::vector<uint8_t> sent;  // what reaches the miniport
        size_t answer, copied;      // bytes the miniport answers, bytes that reach the output
        size_t least_answer;        // a shorter answer fails
    } cases[] = {
        {0, 0x934, 4, 4, none, 6, 4, 6},     {0, 0x934, 4, 6, none, 6, 6, 6},
        {1, 0x900, 20, 8, in, 8, 8, 4},      {18, 0x908, 12, 0, dwords({0x11, 0x22}), 0, 0, 0},
        {24, 0x95D, 20, 0, tail, 0, 0, 0},   {27, 0x950, 8, 8, {in.begin() + 4, in.begin() + 8}, 8, 8, 0},
        {29, 0x904, 4, 12, none, 12, 12, 12}, {38, 0x95D, 4, 0, std::vector<uint8_t>(16), 0, 0, 0},
        {60, 0x905, 4, 4, none, 8, 4, 8},    {60, 0x905, 4, 8, none, 8, 8, 8},
        {65, 0x951, 20, 28, tail, 28, 28, 12}, {66, 0x952, 20, 24, tail, 0, 0, 0},
        {95, 0x902, 4, 8, {in.begin(), in.begin() + 4}, 8, 8, 8}, {106, 0x96B, 4, 16, none, 16, 16, 16},
        {109, 0x96C, 4, 4, {in.begin(), in.begin() + 4}, 4, 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sub << " out " << c.cb_out);
        uint32_t code = 0x230000 | c.function << 2;
        std::vector<uint8_t> answer(c.answer);
        for (size_t i = 0; i < answer.size(); ++i) answer[i] = static_cast<uint8_t>(0xA0 + i);
        mp().config().answers[code] = answer;
        std::vector<uint8_t> request(in.begin(), in.begin() + c.cb_in);
        std::memcpy(request.data(), &c.sub, 4);
        auto r = esc(0x3000, request, c.cb_out);
        ASSERT_EQ(r.result, 1u);
        std::vector<uint8_t> sent = c.sent;
        if (!sent.empty() && c.sent.size() >= 4 && std::equal(c.sent.begin(), c.sent.begin() + 4, in.begin()))
            std::memcpy(sent.data(), &c.sub, 4);
        EXPECT_EQ(mp().last_request(code), sent);
        EXPECT_EQ(std::vector<uint8_t>(r.out.begin(), r.out.begin() + c.copied),
                  std::vector<uint8_t>(answer.begin(), answer.begin() + c.copied));
        for (size_t i = c.copied; i < r.out.size(); ++i) EXPECT_EQ(r.out[i], 0) << i;
        if (c.least_answer) {
            mp().config().answers[code] = std::vector<uint8_t>(answer.begin(), answer.begin() + c.least_answer - 1);
            EXPECT_EQ(esc(0x3000, request, c.cb_out).result, 0u);
        }
        mp().fail(code, sim::jorvak::kInvalidParameter, 0, 1);
        EXPECT_EQ(esc(0x3000, request, c.cb_out).result, 0u);
    }
    // Buffers too short to hold the request or the answer never reach the miniport.
    struct Short {
        uint32_t sub;
        size_t cb_in;
        ULONG cb_out;
    } shorts[] = {{0, 4, 3}, {1, 4, 3}, {18, 8, 0}, {24, 16, 0}, {27, 4, 8}, {29, 4, 11}, {60, 4, 3},
                  {65, 20, 27}, {66, 20, 23}, {95, 4, 7}, {106, 4, 15}, {109, 4, 3}};
    for (const Short& c : shorts) {
        std::vector<uint8_t> request(in.begin(), in.begin() + c.cb_in);
        std::memcpy(request.data(), &c.sub, 4);
        EXPECT_EQ(esc(0x3000, request, c.cb_out).result, 0u) << c.sub;
    }
}

TEST_F(Escape, StreamsShownAreToldAsAMask) {
    const ULONG chip_class = pdev()->ulChipClass;
    struct Case {
        USHORT streams;
        ULONG high_bandwidth, chip_class, attributes;
        uint32_t mask;
    } cases[] = {
        {0, 0, 0, 0, 0},        {1, 0, 0, 0, 2},       {2, 0, 0, 0, 4},       {3, 1, 0, 0, 7},
        {1, 0, 5, 0, 3},        {0, 0, 5, 0, 0},       {0, 0, 0, 0x80000, 4},
    };
    for (const Case& c : cases) {
        pdev()->usStreamState = c.streams;
        pdev()->ulHighBandwidth = c.high_bandwidth;
        pdev()->ulChipClass = c.chip_class;
        pdev()->flModeAttributes = (pdev()->flModeAttributes & ~0x80000u) | c.attributes;
        auto r = esc(0x3000, dwords({107}), 4);
        EXPECT_EQ(r.result, 1u);
        EXPECT_EQ(dword(r.out, 0), c.mask) << c.streams << " " << c.chip_class;
    }
    EXPECT_EQ(esc(0x3000, dwords({107}), 3).result, 0u);
    pdev()->usStreamState = 0;
    pdev()->ulHighBandwidth = 0;
    pdev()->ulChipClass = chip_class;
}

// The application list: the executable name of the path, upper case, becomes the current application
// when it is listed, and stops being it when that application ends.
TEST_F(Escape, ApplicationListKeepsTheCurrentApplication) {
    auto app = [](uint32_t sub, const std::string& path, size_t size = 260) {
        std::vector<uint8_t> v = dwords({sub}, size);
        std::memcpy(v.data() + 4, path.data(), std::min(path.size(), size - 4));
        return v;
    };
    auto current = [this] { return std::string(pdev()->pShared->szAppName, strnlen(pdev()->pShared->szAppName, 256)); };
    struct Case {
        const char* what;
        uint32_t sub;
        std::string path;
        std::string after;
    } cases[] = {
        {"listed, lower case", 0, "C:\\Games\\Some\\app056.exe", "APP056.EXE"},
        {"another one ending is no matter", 1, "C:\\APP057.EXE", "APP056.EXE"},
        {"not listed leaves it", 0, "D:\\tools\\other.exe", "APP056.EXE"},
        {"it ends", 1, "app056.EXE", ""},
        {"no backslash", 0, "app113.icd", "APP113.ICD"},
        {"a listed name with more after it", 0, "\\APP048.EXE.OLD", "APP113.ICD"},
        {"a directory of a listed name", 0, "\\APP070.SCR\\", "APP113.ICD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(esc(0x3003, app(c.sub, c.path)).result, 1u) << c.what;
        EXPECT_EQ(current(), c.after) << c.what;
    }
    // A path filling its whole field with no end: read no further than the field.
    std::string full(256, 'a');
    full[0] = '\\';
    EXPECT_EQ(esc(0x3003, app(0, full)).result, 1u);
    EXPECT_EQ(std::string(pdev()->pShared->szAppScratch, 255), std::string(255, 'A'));
    EXPECT_EQ(current(), "APP113.ICD");
    EXPECT_EQ(esc(0x3003, app(0, "app056.exe", 259)).result, 0u);
    EXPECT_EQ(esc(0x3003, app(2, "app056.exe")).result, 0u);
    EXPECT_EQ(current(), "APP113.ICD");
}

}  // namespace
}  // namespace jorvak::testing
