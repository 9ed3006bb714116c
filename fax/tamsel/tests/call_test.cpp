// Lines and calls as the telephony service drives them: calls between two channels of the
// simulated board, rings raised on a channel, call progress, drops and closes in every state, and
// the hand-offs between the provider's threads.
#include <algorithm>
#include <cstring>

#include "sim/telephony.h"
#include "tamsel/tests/fixture.h"

namespace tamsel_test {
namespace {

using sim::telephony::Message;

constexpr uint8_t kRing = 12, kAnswerTone = 26, kCallProgress = 27;
constexpr uint8_t kDialString = 55;

class CallTest : public Tamsel {
protected:
    // Two fax channels; a number with "5551" in it rings channel 1, which answers as a fax.
    void start_lines(int open = 2) {
        auto callee = fax_channel(1);
        callee.answers_with_fax_tone = true;
        make_board({fax_channel(0), callee});
        board_->route("5551", 1);
        ASSERT_TRUE(service_.load("tamsel")) << service_.error();
        ASSERT_EQ(service_.start(7, 100), 0);
        ASSERT_EQ(service_.lines(), 2u);
        for (int i = 0; i < open; ++i) ASSERT_EQ(service_.open(i), 0);
    }
    void stop_lines(int open = 2) {
        for (int i = 0; i < open; ++i) EXPECT_EQ(service_.close(i), 0);
        EXPECT_EQ(service_.shutdown(), 0);
        service_.unload();
    }

    DWORD last_state(int line) const {
        auto s = service_.call_states(line);
        return s.empty() ? 0 : s.back();
    }
    // Every line's reports from now on count for reaches().
    void mark() {
        for (int line : {0, 1}) marks_[line] = service_.call_states(line).size();
    }
    // Waits until the line reported `state` since the last mark.
    bool reaches(int line, DWORD state, DWORD ms = 120000) {
        return service_.wait_for(
            [&] {
                auto s = service_.call_states(line);
                return std::find(s.begin() + static_cast<long>(std::min(marks_[line], s.size())), s.end(), state) !=
                       s.end();
            },
            ms);
    }
    bool completed(LONG request) const {
        for (auto& c : service_.completions())
            if (c.request == static_cast<DRV_REQUESTID>(request)) return c.result == 0;
        return false;
    }
    size_t count(int line, DWORD message, DWORD_PTR p1) const {
        auto m = service_.messages();
        return static_cast<size_t>(std::count_if(m.begin(), m.end(), [&](const Message& x) {
            return x.line == line && x.message == message && x.p1 == p1;
        }));
    }
    std::vector<DWORD_PTR> ring_counts(int line) const {
        std::vector<DWORD_PTR> out;
        for (auto& m : service_.messages())
            if (m.line == line && m.message == LINE_LINEDEVSTATE && m.p1 == LINEDEVSTATE_RINGING) out.push_back(m.p3);
        return out;
    }
    bool dialled(int unit) const {
        for (auto& c : board_->commands(unit))
            if (c.code == kDialString) return true;
        return false;
    }
    // Rings channel `unit` once now; the wait for the offer.
    bool ring_and_offer(int line) {
        mark();
        board_->raise(line, kRing, 1);
        return reaches(line, LINECALLSTATE_OFFERING);
    }
    LINECALLSTATUS status(int line) {
        LINECALLSTATUS s{};
        s.dwTotalSize = sizeof s;
        EXPECT_EQ(service_.tspi().GetCallStatus(service_.call(line), &s), 0);
        return s;
    }

    sim::telephony::Service service_;
    size_t marks_[2] = {};
};

TEST_F(CallTest, CallBetweenTwoLinesFromDialToClose) {
    start_lines();
    LONG request = service_.make_call(0, "5551");
    ASSERT_GT(request, 0);
    EXPECT_TRUE(completed(request));
    ASSERT_TRUE(reaches(1, LINECALLSTATE_OFFERING));
    ASSERT_TRUE(service_.wait_for([&] { return !ring_counts(1).empty(); }));
    EXPECT_EQ(ring_counts(1), std::vector<DWORD_PTR>{1});
    EXPECT_EQ(status(1).dwCallFeatures, static_cast<DWORD>(LINECALLFEATURE_DROP | LINECALLFEATURE_ANSWER |
                                                           LINECALLFEATURE_ACCEPT));
    LONG answer = service_.answer(1);
    EXPECT_TRUE(completed(answer));
    ASSERT_TRUE(reaches(0, LINECALLSTATE_CONNECTED));
    EXPECT_EQ(status(0).dwCallFeatures, static_cast<DWORD>(LINECALLFEATURE_DROP));
    for (int line : {0, 1}) {
        LONG drop = service_.drop(line);
        EXPECT_TRUE(completed(drop));
        EXPECT_EQ(last_state(line), static_cast<DWORD>(LINECALLSTATE_IDLE));
        EXPECT_EQ(service_.close_call(line), 0);
    }
    auto out = service_.call_states(0);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], static_cast<DWORD>(LINECALLSTATE_DIALING));
    EXPECT_EQ(out[1], static_cast<DWORD>(LINECALLSTATE_PROCEEDING));
    EXPECT_EQ(out[out.size() - 2], static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(out.back(), static_cast<DWORD>(LINECALLSTATE_IDLE));
    for (size_t i = 2; i + 2 < out.size(); ++i) EXPECT_EQ(out[i], static_cast<DWORD>(LINECALLSTATE_RINGBACK));
    EXPECT_EQ(service_.call_states(1),
              (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED, LINECALLSTATE_IDLE}));
    // Make-call, offer and the two drops each told the service the number of calls changed.
    EXPECT_EQ(count(0, LINE_LINEDEVSTATE, LINEDEVSTATE_NUMCALLS), 2u);
    EXPECT_EQ(count(1, LINE_LINEDEVSTATE, LINEDEVSTATE_NUMCALLS), 2u);
    EXPECT_EQ(count(1, LINE_ADDRESSSTATE, 0), 2u);
    EXPECT_EQ(count(1, LINE_NEWCALL, reinterpret_cast<DWORD_PTR>(service_.handle(1))), 1u);
    stop_lines();
}

TEST_F(CallTest, RingsCountOnUntilTwelveSecondsPassWithoutOne) {
    start_lines(1);
    board_->raise(0, kRing, 1);
    board_->raise(0, kRing, 1, {}, 6500);
    board_->raise(0, kRing, 1, {}, 13000);
    ASSERT_TRUE(reaches(0, LINECALLSTATE_OFFERING));
    ASSERT_TRUE(reaches(0, LINECALLSTATE_IDLE, 60000));
    EXPECT_EQ(ring_counts(0), (std::vector<DWORD_PTR>{1, 2, 3}));
    EXPECT_EQ(service_.call_states(0), (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_IDLE}));
    EXPECT_EQ(service_.close_call(0), 0);
    // The next call is offered again from its first ring.
    ASSERT_TRUE(ring_and_offer(0));
    ASSERT_TRUE(service_.wait_for([&] { return ring_counts(0).size() == 4; }));
    EXPECT_EQ(ring_counts(0), (std::vector<DWORD_PTR>{1, 2, 3, 1}));
    stop_lines(1);
}

TEST_F(CallTest, AcceptThenAnswerAndTheirRefusals) {
    start_lines(1);
    ASSERT_TRUE(ring_and_offer(0));
    LONG accept = service_.accept(0);
    EXPECT_TRUE(completed(accept));
    EXPECT_EQ(last_state(0), static_cast<DWORD>(LINECALLSTATE_ACCEPTED));
    EXPECT_EQ(service_.accept(0), static_cast<LONG>(LINEERR_INUSE));
    EXPECT_TRUE(completed(service_.answer(0)));
    EXPECT_EQ(last_state(0), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_TRUE(board_->off_hook(0));
    EXPECT_EQ(service_.answer(0), static_cast<LONG>(LINEERR_INUSE));
    // Dialling belongs to outgoing calls in the dial-tone state.
    EXPECT_EQ(service_.dial(0, "1"), static_cast<LONG>(LINEERR_INUSE));
    EXPECT_EQ(service_.close_call(0), 0);
    EXPECT_FALSE(board_->off_hook(0));
    // No call any more.
    EXPECT_EQ(service_.tspi().Answer(1, reinterpret_cast<HDRVCALL>(service_.handle(0)), nullptr, 0),
              static_cast<LONG>(LINEERR_INVALCALLSTATE));
    EXPECT_EQ(service_.tspi().Answer(1, reinterpret_cast<HDRVCALL>(0x1234), nullptr, 0),
              static_cast<LONG>(LINEERR_INVALCALLHANDLE));
    stop_lines(1);
}

TEST_F(CallTest, DialledNumbersWithBillingPromptOrQuietFailBeforeTheBoard) {
    start_lines(1);
    struct Case {
        const char* number;
        LONG error;
    } cases[] = {{"12$34", static_cast<LONG>(LINEERR_DIALBILLING)},
                 {"1?2$", static_cast<LONG>(LINEERR_DIALPROMPT)},
                 {"@1?", static_cast<LONG>(LINEERR_DIALQUIET)}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(service_.make_call(0, c.number), c.error);
        EXPECT_EQ(service_.call(0), nullptr);
    }
    EXPECT_FALSE(dialled(0));
    EXPECT_TRUE(service_.call_states(0).empty());
    // The line is free again: the wait for calls goes on.
    ASSERT_TRUE(ring_and_offer(0));
    EXPECT_EQ(service_.close_call(0), 0);
    stop_lines(1);
}

TEST_F(CallTest, PartialDialWaitsInDialToneForTheRest) {
    start_lines();
    LONG request = service_.make_call(0, "9;");
    ASSERT_GT(request, 0);
    ASSERT_TRUE(reaches(0, LINECALLSTATE_DIALTONE));
    EXPECT_EQ(status(0).dwCallFeatures, static_cast<DWORD>(LINECALLFEATURE_DROP | LINECALLFEATURE_DIAL));
    EXPECT_EQ(service_.dial(0, "$5"), static_cast<LONG>(LINEERR_DIALBILLING));
    LONG dial = service_.dial(0, "5551");
    ASSERT_GT(dial, 0);
    EXPECT_TRUE(completed(dial));
    ASSERT_TRUE(reaches(1, LINECALLSTATE_OFFERING));
    // Dialling again while the dial runs: no longer in the dial-tone state.
    EXPECT_EQ(service_.dial(0, "1"), static_cast<LONG>(LINEERR_INVALCALLSTATE));
    service_.answer(1);
    ASSERT_TRUE(reaches(0, LINECALLSTATE_CONNECTED));
    EXPECT_EQ(service_.dial(0, "1"), static_cast<LONG>(LINEERR_INUSE));
    auto states = service_.call_states(0);
    EXPECT_EQ(std::vector<DWORD>(states.begin(), states.begin() + 4),
              (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING,
                                  LINECALLSTATE_PROCEEDING}));
    for (int line : {0, 1}) EXPECT_EQ(service_.close_call(line), 0);
    stop_lines();
}

TEST_F(CallTest, DialResultsBecomeCallStates) {
    start_lines(1);
    struct Case {
        uint8_t board_result;
        DWORD state, mode;
    } cases[] = {{1, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE},
                 {9, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE},
                 {4, LINECALLSTATE_BUSY, LINEBUSYMODE_TRUNK},
                 {3, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.board_result);
        board_->set_dial_result(0, c.board_result);
        size_t before = service_.call_states(0).size();
        mark();
        ASSERT_GT(service_.make_call(0, "123"), 0);
        ASSERT_TRUE(reaches(0, LINECALLSTATE_IDLE));
        auto states = service_.call_states(0);
        states.erase(states.begin(), states.begin() + static_cast<long>(before));
        EXPECT_EQ(states, (std::vector<DWORD>{LINECALLSTATE_DIALING, c.state, LINECALLSTATE_IDLE}));
        Message failed{};
        for (auto& m : service_.messages())
            if (m.message == LINE_CALLSTATE && m.p1 == c.state) failed = m;
        EXPECT_EQ(failed.p2, c.mode);
        EXPECT_EQ(service_.close_call(0), 0);
    }
    stop_lines(1);
}

TEST_F(CallTest, CallProgressReportsBecomeCallStates) {
    start_lines(1);
    struct Case {
        uint8_t code;  // 0: the answer tone
        DWORD state, mode;
    } cases[] = {
        {0, LINECALLSTATE_CONNECTED, 1},
        {1, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION},
        {3, LINECALLSTATE_BUSY, LINEBUSYMODE_TRUNK},
        {25, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER},
        {29, LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_CUSTIRREG},
        {30, LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_REORDER},
        {31, LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_NOCIRCUIT},
        {17, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL},  // a voice answer is no fax call
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.code);
        size_t before = service_.call_states(0).size();
        mark();
        // A number nobody answers: the exchange rings back until the report comes.
        ASSERT_GT(service_.make_call(0, "777"), 0);
        if (c.code)
            board_->raise(0, kCallProgress, c.code, {}, 300);
        else
            board_->raise(0, kAnswerTone, 0, {}, 300);
        ASSERT_TRUE(reaches(0, c.state));
        if (c.state != LINECALLSTATE_CONNECTED) {
            ASSERT_TRUE(reaches(0, LINECALLSTATE_IDLE));
        }
        auto states = service_.call_states(0);
        states.erase(states.begin(), states.begin() + static_cast<long>(before));
        std::vector<DWORD> expected{LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, c.state};
        if (c.state != LINECALLSTATE_CONNECTED) expected.push_back(LINECALLSTATE_IDLE);
        EXPECT_EQ(states, expected);
        EXPECT_EQ(service_.close_call(0), 0);
        EXPECT_FALSE(board_->off_hook(0));
    }
    stop_lines(1);
}

// Every state a call can be in, ended by drop and close-call, by close-call alone or by closing
// the line; afterwards the line takes the next call.
TEST_F(CallTest, DropsAndClosesInEveryState) {
    enum class Reach { offering, accepted, answered, dialling, dial_tone, connected };
    enum class End { drop_then_close, close_call, close_line };
    struct Case {
        const char* what;
        Reach reach;
        DWORD state;
    } reaches_[] = {{"offering", Reach::offering, LINECALLSTATE_OFFERING},
                    {"accepted", Reach::accepted, LINECALLSTATE_ACCEPTED},
                    {"answered", Reach::answered, LINECALLSTATE_CONNECTED},
                    {"dialling", Reach::dialling, LINECALLSTATE_PROCEEDING},
                    {"dial tone", Reach::dial_tone, LINECALLSTATE_DIALTONE},
                    {"connected", Reach::connected, LINECALLSTATE_CONNECTED}};
    start_lines();
    for (End end : {End::drop_then_close, End::close_call, End::close_line}) {
        for (auto& c : reaches_) {
            SCOPED_TRACE(std::string(c.what) + " ended by " +
                         (end == End::drop_then_close ? "drop" : end == End::close_call ? "close-call" : "close"));
            mark();
            switch (c.reach) {
            case Reach::offering: ASSERT_TRUE(ring_and_offer(0)); break;
            case Reach::accepted:
                ASSERT_TRUE(ring_and_offer(0));
                service_.accept(0);
                break;
            case Reach::answered:
                ASSERT_TRUE(ring_and_offer(0));
                service_.answer(0);
                break;
            case Reach::dialling: ASSERT_GT(service_.make_call(0, "777"), 0); break;
            case Reach::dial_tone: ASSERT_GT(service_.make_call(0, "9;"), 0); break;
            case Reach::connected:
                ASSERT_GT(service_.make_call(0, "5551"), 0);
                ASSERT_TRUE(reaches(1, LINECALLSTATE_OFFERING));
                service_.answer(1);
                break;
            }
            ASSERT_TRUE(reaches(0, c.state));
            mark();
            if (end == End::drop_then_close) {
                LONG drop = service_.drop(0);
                ASSERT_GT(drop, 0);
                EXPECT_TRUE(completed(drop));
                EXPECT_EQ(last_state(0), static_cast<DWORD>(LINECALLSTATE_IDLE));
            }
            if (end == End::close_line) {
                EXPECT_EQ(service_.close(0), 0);
                ASSERT_EQ(service_.open(0), 0);
            } else {
                EXPECT_EQ(service_.close_call(0), 0);
                EXPECT_EQ(service_.drop(0), static_cast<LONG>(LINEERR_INVALCALLHANDLE));
            }
            EXPECT_EQ(last_state(0), static_cast<DWORD>(LINECALLSTATE_IDLE));
            EXPECT_FALSE(board_->off_hook(0));
            if (service_.call(1)) {
                EXPECT_EQ(service_.close_call(1), 0);
            }
            // The line waits for calls again.
            ASSERT_TRUE(ring_and_offer(0));
            EXPECT_EQ(service_.close_call(0), 0);
        }
    }
    stop_lines();
}

// A make-call that comes while a ring is being offered, before the service gave its handle,
// leaves the offer alone.
TEST_F(CallTest, MakeCallDuringAnOfferGivesWay) {
    start_lines(1);
    LONG during = 0;
    service_.on_message = [&](const Message& m) {
        if (m.message == LINE_NEWCALL && !during) during = service_.make_call(0, "5551");
    };
    ASSERT_TRUE(ring_and_offer(0));
    service_.on_message = nullptr;
    EXPECT_EQ(during, static_cast<LONG>(LINEERR_CALLUNAVAIL));
    EXPECT_FALSE(dialled(0));
    EXPECT_EQ(service_.make_call(0, "5551"), static_cast<LONG>(LINEERR_INUSE));
    EXPECT_EQ(service_.close_call(0), 0);
    stop_lines(1);
}

// Make-calls and rings arriving together, again and again: each ends as a call of one kind, and
// closing it always hands the channel back to the wait for calls.
TEST_F(CallTest, MakeCallsRacingRings) {
    start_lines(1);
    for (uint32_t delay : {0u, 1u, 5u, 10u, 20u}) {
        SCOPED_TRACE(delay);
        mark();
        board_->raise(0, kRing, 1, {}, delay);
        LONG r = service_.make_call(0, "777");
        if (r > 0) {
            // The dial goes on, or gives up on the ring the board reports first.
            ASSERT_TRUE(service_.wait_for([&] {
                DWORD s = last_state(0);
                return s == LINECALLSTATE_PROCEEDING || s == LINECALLSTATE_RINGBACK || s == LINECALLSTATE_IDLE;
            }));
            EXPECT_GT(service_.drop(0), 0);
        } else {
            // The ring came first: offered and not yet handed to the service, or already the
            // service's call.
            EXPECT_TRUE(r == static_cast<LONG>(LINEERR_CALLUNAVAIL) || r == static_cast<LONG>(LINEERR_INUSE)) << r;
            ASSERT_TRUE(reaches(0, LINECALLSTATE_OFFERING));
        }
        EXPECT_EQ(service_.close_call(0), 0);
        ASSERT_TRUE(ring_and_offer(0));
        EXPECT_EQ(service_.close_call(0), 0);
    }
    stop_lines(1);
}

TEST_F(CallTest, DidDigitsFillTheirFieldAndAreReportedWhole) {
    start_lines(1);
    struct Case {
        std::string digits;  // what the board sends, up to its 128 bytes
        std::string reported;
    } cases[] = {{std::string(128, '7'), std::string(127, '7')}, {"4455", "4455"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.digits.size());
        mark();
        board_->raise(0, kRing, 0, std::vector<uint8_t>(c.digits.begin(), c.digits.end()));
        ASSERT_TRUE(reaches(0, LINECALLSTATE_OFFERING));
        EXPECT_EQ(count(0, LINE_CALLINFO, LINECALLINFOSTATE_CALLEDID), &c == cases ? 1u : 2u);
        alignas(4) uint8_t buffer[sizeof(LINECALLINFO) + 300] = {};
        auto* info = reinterpret_cast<LPLINECALLINFO>(buffer);
        info->dwTotalSize = sizeof buffer;
        ASSERT_EQ(service_.tspi().GetCallInfo(service_.call(0), info), 0);
        EXPECT_EQ(info->dwCalledIDFlags, static_cast<DWORD>(LINECALLPARTYID_PARTIAL));
        ASSERT_EQ(info->dwCalledIDSize, 2 * (c.reported.size() + 1));
        std::string got;
        for (DWORD i = 0; i + 2 < info->dwCalledIDSize; i += 2) got += static_cast<char>(buffer[info->dwCalledIDOffset + i]);
        EXPECT_EQ(got, c.reported);
        EXPECT_EQ(service_.close_call(0), 0);
    }
    // A call without digits after them reports none.
    ASSERT_TRUE(ring_and_offer(0));
    LINECALLINFO info{};
    info.dwTotalSize = sizeof info;
    ASSERT_EQ(service_.tspi().GetCallInfo(service_.call(0), &info), 0);
    EXPECT_EQ(info.dwCalledIDFlags, static_cast<DWORD>(LINECALLPARTYID_UNAVAIL));
    EXPECT_EQ(service_.close_call(0), 0);
    stop_lines(1);
}

TEST_F(CallTest, OpenRefusesUnusableLines) {
    auto unfit = fax_channel(1);
    unfit.answers_reset = false;
    make_board({fax_channel(0), unfit});
    ASSERT_TRUE(service_.load("tamsel"));
    // The second channel's start-up fails (its reset never completes): the line stays shut.
    EXPECT_EQ(service_.start(7, 100), 0);
    HDRVLINE line = nullptr;
    EXPECT_EQ(service_.tspi().Open(101, nullptr, &line, 0x20000, nullptr), static_cast<LONG>(LINEERR_RESOURCEUNAVAIL));
    EXPECT_EQ(service_.tspi().Open(102, nullptr, &line, 0x20000, nullptr), static_cast<LONG>(LINEERR_RESOURCEUNAVAIL));
    EXPECT_EQ(service_.tspi().Close(reinterpret_cast<HDRVLINE>(0x99)), static_cast<LONG>(LINEERR_OPERATIONFAILED));
    EXPECT_EQ(service_.shutdown(), 0);
}

}  // namespace
}  // namespace tamsel_test
