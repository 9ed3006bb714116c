// The board's frames during a transfer: pages counted after multi-page signals, and the rate of the DCS.
#include <gtest/gtest.h>

#include <vector>

#include "plat/testing/machine.h"
#include "plat/win32.h"
#include "tamsel/src/tamsel.h"

namespace {

// Feeds frames and page-complete events straight into tamsel::frame_event, with a hand-built line
// and channel instead of a loaded module. The callback records what the line reports in
// g_messages, while the page count and rate are read from the line itself. frame_event finds the
// line through the provider's table, so the fixture enters it there and takes it out again at the
// end.
std::vector<DWORD_PTR> g_messages;  // message, first parameter
void CALLBACK event(HTAPILINE, HTAPICALL, DWORD message, DWORD_PTR p1, DWORD_PTR, DWORD_PTR) {
    // One call adds two entries, so a single expected event is a list of two values. The handles
    // and the last two parameters are not kept.
    g_messages.push_back(message);
    g_messages.push_back(p1);
}

constexpr uint8_t kReceived = 37, kSent = 38, kPageComplete = 42;

class FramesTest : public plat::testing::Machine {
protected:
    FramesTest() {
        // The message list and the provider are globals that outlive a test, so both start afresh
        // here.
        g_messages.clear();
        tamsel::provider() = tamsel::Provider{};
        line_.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        line_.channel = &channel_;
        line_.event_proc = event;
        // The DCS test relies on this differing from its first rate, 14400, to see a change
        // reported.
        line_.rate = 9600;
        channel_.unit = 5;
        // The slot number must equal channel_.unit, since the channel is what frame_event is
        // given.
        tamsel::provider().line_table[5] = &line_;
    }
    ~FramesTest() override {
        // line_ is about to be destroyed, and the global table must not keep its address.
        tamsel::provider().line_table[5] = nullptr;
        CloseHandle(line_.mutex);
    }
    // Taking the vector by value gives a writable copy for the char pointer that frame_event
    // expects.
    void frame(uint8_t code, std::vector<uint8_t> bytes) {
        tamsel::frame_event(&channel_, 0, code, static_cast<uint8_t>(bytes.size()), reinterpret_cast<char*>(bytes.data()));
    }
    void page() { tamsel::frame_event(&channel_, 0, kPageComplete, 0, nullptr); }
    tamsel::TspLine line_{};
    VellLine channel_{};
};

// The signal is in the third byte, and 0x4E and 0x4F both count as MPS. After PPS or EOR the
// fourth byte decides, so a PPS without one counts nothing. In the last case 0x4E is in the second
// byte and is not taken for a signal.
TEST_F(FramesTest, PagesCountOnlyAfterAMultiPageSignal) {
    struct Case {
        const char* what;
        uint8_t code;
        std::vector<uint8_t> frame;
        int pages;
    } cases[] = {
        {"MPS received", kReceived, {0xFF, 0x13, 0x4F}, 1},
        {"MPS sent", kSent, {0xFF, 0x13, 0x4E}, 1},
        {"PPS-MPS", kSent, {0xFF, 0x13, 0xBE, 0x4F, 0, 0}, 1},
        {"EOR-MPS", kSent, {0xFF, 0x13, 0xCF, 0x4E}, 1},
        {"EOP", kSent, {0xFF, 0x13, 0x2F}, 0},
        {"PPS-EOP", kSent, {0xFF, 0x13, 0xBE, 0x2E}, 0},
        {"PPS cut short", kSent, {0xFF, 0x13, 0xBE}, 0},
        {"too short", kSent, {0xFF, 0x4E}, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        line_.call_status.pages = 0;
        // Clears any signal left by the case before, which would otherwise count this case's page.
        line_.pending_mps = 0;
        g_messages.clear();
        frame(c.code, c.frame);
        page();
        EXPECT_EQ(line_.call_status.pages, c.pages);
        std::vector<DWORD_PTR> expected;
        if (c.pages) expected = {LINE_CALLDEVSPECIFIC, 3};
        EXPECT_EQ(g_messages, expected);
        // The page used the signal up.
        page();
        EXPECT_EQ(line_.call_status.pages, c.pages);
    }
}

TEST_F(FramesTest, FramesOfTheOtherDirectionLeaveThePendingSignal) {
    frame(kSent, {0xFF, 0x13, 0x4F});
    frame(kReceived, {0xFF, 0x13, 0x8C});  // the answer
    page();
    EXPECT_EQ(line_.call_status.pages, 1);
    frame(kSent, {0xFF, 0x13, 0x4F});
    frame(kSent, {0xFF, 0x13, 0x2F});  // a later frame the same way ends it
    page();
    EXPECT_EQ(line_.call_status.pages, 1);
}

// The cases build on each other: 9600 becomes 14400 and is told, 14400 again is silent, index 2
// gives 7200 and is told, index 10 gives the same 7200 and is silent, and index 0 gives 2400.
TEST_F(FramesTest, DcsGivesTheCallItsRate) {
    struct Case {
        uint8_t index;
        int32_t rate;
        bool told;
    } cases[] = {{7, 14400, true}, {7, 14400, false}, {2, 7200, true}, {10, 7200, false}, {0, 2400, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.index);
        g_messages.clear();
        // The rate comes from the channel's Dcs field; the frame's bytes are the same in all the
        // cases and serve as the trigger.
        channel_.Dcs[1] = c.index;
        frame(kSent, {0xFF, 0x13, 0x83, 0x00});
        EXPECT_EQ(line_.rate, c.rate);
        std::vector<DWORD_PTR> expected;
        if (c.told) expected = {LINE_CALLINFO, LINECALLINFOSTATE_RATE};
        EXPECT_EQ(g_messages, expected);
    }
    // A channel whose line is not open is not followed.
    tamsel::provider().line_table[5] = nullptr;
    channel_.Dcs[1] = 3;
    frame(kSent, {0xFF, 0x13, 0x83});
    EXPECT_EQ(line_.rate, 2400);
}

}  // namespace
