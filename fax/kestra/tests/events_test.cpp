// The board event engine: fetching events, folding them into the line, alerts and board commands.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fixture.h"
#include "kestra/src/kestra.h"

using namespace kestra_test;
using namespace kestra;

namespace {

class EventTest : public KestraTest {
protected:
    VellLine* line(int line_type = 3) {
        board({channel(0, line_type), channel(1)});
        VellLine* l = attach(0);
        l->Line_state = LS_CONNECTED;
        return l;
    }
    // Queues an interrupt and fetches it.
    void event(VellLine* l, uint8_t code, uint8_t data, std::vector<uint8_t> bytes = {}) {
        board().raise(l->unit, code, data, std::move(bytes));
        ASSERT_EQ(VellLineCheckState(l, 0), 0);
    }
};

TEST_F(EventTest, PollWithoutEventChangesNothing) {
    VellLine* l = line();
    VellLine before;
    std::memcpy(&before, l, sizeof before);
    DWORD t = GetTickCount();
    EXPECT_EQ(VellLineCheckState(l, 0), -1);
    EXPECT_EQ(GetTickCount(), t);
    EXPECT_EQ(std::memcmp(&before, l, sizeof before), 0);
}

TEST_F(EventTest, TimedWaitEndsWhenTheTimeIsUsedUpByInterruptions) {
    VellLine* l = line();
    board().fail(0, WFAX_AWAIT_INTERRUPT_TIMEOUT, EINTR, 100000);
    DWORD t = GetTickCount();
    EXPECT_EQ(VellLineCheckStateTimeout(l, 500), -1);
    DWORD spent = GetTickCount() - t;
    EXPECT_GE(spent, 500u);
    EXPECT_LE(spent, 502u);
    EXPECT_EQ(+l->Disconnect, 0);  // EINTR is never a line failure
}

TEST_F(EventTest, TimedWaitReturnsTheEventThatComesInTime) {
    VellLine* l = line();
    board().raise(0, NINT_ILOW, 9, {}, 300);
    DWORD t = GetTickCount();
    EXPECT_EQ(VellLineCheckStateTimeout(l, 500), 0);
    EXPECT_EQ(GetTickCount() - t, 300u);
    EXPECT_EQ(l->Last_command, NINT_ILOW);
    EXPECT_EQ(+l->Last_timestamp, 300);
}

TEST_F(EventTest, AlertFromAnotherThreadEndsABlockingWait) {
    VellLine* l = line();
    auto waits = [this] {
        auto r = board().requests(0);
        return std::count(r.begin(), r.end(), WFAX_AWAIT_INTERRUPT) +
               std::count(r.begin(), r.end(), WFAX_AWAIT_INTERRUPT_TIMEOUT);
    };
    auto before = waits();
    plat::win32::Thread other([&] {
        // The board is free again only once the wait is blocked in it.
        while (waits() == before) Sleep(0);
        VellLineArgs a{};
        a.unit = 0;
        a.alert_value = 3;
        VellLineAlert(&a);
    });
    EXPECT_EQ(VellLineCheckState(l, 1), 0);
    other.join();
    EXPECT_EQ(l->Send_alert, 3);
    EXPECT_EQ(+l->Line_state, LS_IDLE);
    EXPECT_EQ(+l->Disconnect, HNG_ALERTED);
    EXPECT_EQ(l->Last_command, 255);
    VellResult r{};
    _wh_set_res_hangup(l, &r);
    EXPECT_EQ(r.status_class, WH_STATUS_ALERT);
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(+l->Line_state, LS_CONNECTED);  // the call can go on
    EXPECT_EQ(+l->Disconnect, 0);
    EXPECT_EQ(l->Send_alert, 0);
    EXPECT_EQ(l->Reset_status & 0x40000, 0x40000u);
    EXPECT_EQ(board().hung_waits(), 0u);
}

int g_alert_answer = 0;
std::vector<std::pair<int, int>> g_seen;
void alert_hook(VellLine* l, int32_t, uint8_t code, uint8_t data, char*) {
    g_seen.emplace_back(code, data);
    if (code == 255) l->Last_command = static_cast<uint8_t>(g_alert_answer);
}

TEST_F(EventTest, CallbackCanCancelOrTurnAnAlertIntoAnInterrupt) {
    VellLine* l = line();
    l->Intr_func = alert_hook;
    VellLineArgs a{};
    a.unit = 0;
    a.alert_value = 5;

    // Cancelled: the wait goes on to the next event.
    g_seen.clear();
    g_alert_answer = 254;
    VellLineAlert(&a);
    board().raise(0, NINT_IHI, 0x21, {}, 100);
    EXPECT_EQ(VellLineCheckState(l, 1), 0);
    EXPECT_EQ(l->Last_command, NINT_IHI);
    EXPECT_EQ(l->Send_alert, 0);
    EXPECT_TRUE(traced("Alert cancelled"));
    EXPECT_EQ(g_seen, (std::vector<std::pair<int, int>>{{255, 5}, {NINT_IHI, 0x21}}));

    // Modified: handled as a page-complete interrupt.
    g_alert_answer = NINT_PAGE_COMPLETE;
    VellLineAlert(&a);
    EXPECT_EQ(VellLineCheckState(l, 1), 0);
    EXPECT_EQ(l->Page_complete, 1);
    EXPECT_EQ(l->Send_alert, 0);
    EXPECT_TRUE(traced("Alert modified to interrupt"));
}

TEST_F(EventTest, AlertRequestFailures) {
    line();
    VellLineArgs a{};
    a.unit = 0;
    a.alert_value = 1;
    plat::win32::fail_open("faxctl", ERROR_FILE_NOT_FOUND);
    VellLineAlert(&a);
    EXPECT_EQ(a.result.code, APIERR_DRV_OPEN_ERR);
    EXPECT_TRUE(traced("/dev/faxctl: "));
    a = {};
    a.unit = 42;
    VellLineAlert(&a);
    EXPECT_EQ(a.result.code, APIERR_DRV_IOCTL_ERR);
    EXPECT_TRUE(traced("ioctl SEND_ALERT: "));
}

TEST_F(EventTest, TransferTimeOutsAreToleratedFourTimes) {
    VellLine* l = line();
    for (int i = 1; i <= 4; ++i) {
        event(l, NINT_IERROR, 4);
        EXPECT_EQ(l->Dma_timeout_ct, i);
        EXPECT_EQ(+l->Disconnect, 0);
        EXPECT_EQ(+l->Line_state, LS_CONNECTED);
    }
    event(l, NINT_IERROR, 4);
    EXPECT_EQ(+l->Disconnect, HNG_ERROR_INTERRUPT);
    EXPECT_EQ(+l->Line_state, LS_IDLE);
    EXPECT_EQ(l->Last_error, 4);
}

TEST_F(EventTest, BugCheckTextIsPrintedWithinItsBytes) {
    VellLine* l = line();
    VellDebugModeSet(0);
    event(l, NINT_IERROR, 255, std::vector<uint8_t>(128, 'Z'));  // no terminator anywhere
    std::string expected = "KT509 BUG CHECK: " + std::string(128, 'Z');
    ASSERT_FALSE(trace_lines().empty());
    const std::string& last = trace_lines().back();
    EXPECT_EQ(last.substr(last.size() - expected.size()), expected);
    EXPECT_EQ(+l->Disconnect, HNG_ERROR_INTERRUPT);
}

TEST_F(EventTest, DisconnectCodesAreTranslatedUnlessTheFirmwareGivesThemDirectly) {
    struct Case {
        bool direct;
        uint8_t board_code;
        int hangup;
    } cases[] = {{false, 143, 3}, {true, 143, 143}, {false, 255, 240}, {false, 0, 241}, {false, 99, 241},
                 {false, 112, 0}};
    for (auto& c : cases) {
        VellLine* l = line();
        if (c.direct) l->Capabilities[7] |= 0x10;
        event(l, NINT_IDISCN, c.board_code);
        EXPECT_EQ(+l->Disconnect, c.hangup) << int(c.board_code);
        EXPECT_EQ(+l->Line_state, LS_IDLE);
    }
}

TEST_F(EventTest, FirstHangupCauseWins) {
    VellLine* l = line();
    event(l, NINT_IDISCN, 143);
    event(l, NINT_IERROR, 1);
    EXPECT_EQ(+l->Disconnect, 3);
    // A failed request overrides it.
    board().fail(0, WFAX_AWAIT_INTERRUPT, EIO);
    EXPECT_EQ(VellLineCheckState(l, 0), -1);
    EXPECT_EQ(+l->Disconnect, HNG_IOCTL_ERROR);
    EXPECT_TRUE(traced("ioctl AWAIT_INTERRUPT: "));
}

TEST_F(EventTest, OverrunIsRecordedAndEndsTheCall) {
    VellLine* l = line();
    board().set_queue_capacity(2);
    for (int i = 0; i < 3; ++i) board().raise(0, NINT_ILOW, static_cast<uint8_t>(i));
    EXPECT_EQ(VellLineCheckState(l, 0), 0);
    EXPECT_EQ(+l->Interrupt_overrun, 1);
    EXPECT_EQ(+l->Disconnect, HNG_INTERRUPT_OVERRUN);
    EXPECT_TRUE(traced("Warning: INTERRUPT OVERRUN (1) detected"));
}

TEST_F(EventTest, UnexpectedResetCompleteHangsUp) {
    VellLine* l = line();
    event(l, NINT_IRSDONE, 1);
    EXPECT_EQ(+l->Disconnect, HNG_UNEXPECTED_IRSDONE);
    EXPECT_TRUE(traced("Unexpected IRSDONE (01): "));
}

TEST_F(EventTest, CallProgressQueueStaysSoundWhenFull) {
    VellLine* l = line();
    for (int i = 0; i < 64; ++i) board().raise(0, NINT_ILOW, static_cast<uint8_t>(i));
    while (VellLineCheckState(l, 0) == 0) {
    }
    EXPECT_TRUE(traced("call progress queue full"));
    VellCallArgs c{};
    for (int i = 0; i < 63; ++i) {
        ASSERT_EQ(VellDataCP(l, &c), 0) << i;
        EXPECT_EQ(c.cp_class, 0);
        EXPECT_EQ(c.cp_code, i);
    }
    EXPECT_EQ(VellDataCP(l, &c), 1);
}

TEST_F(EventTest, CallProgressReportsAreQueuedAndTraced) {
    VellLine* l = line();
    event(l, NINT_CALL_PROG, 8);
    EXPECT_TRUE(traced("call progress: RING1"));
    EXPECT_EQ(+l->Final_call_progress, 8);
    event(l, NINT_CALL_PROG, 48, {0, 5});  // ISDN progress with no result
    EXPECT_TRUE(traced("ISDN Call progress (CALL_ALERTING):"));
    event(l, NINT_CALL_PROG, 7);
    EXPECT_TRUE(traced("call progress: UNKNOWN (7)"));
    event(l, NINT_IANSWER, 0);
    EXPECT_EQ(+l->Final_call_progress, FCP_ANSWER_TONE_DETECT);
    EXPECT_EQ(+l->Line_state, LS_CONNECTED);
    VellCallArgs c{};
    std::vector<std::pair<int, int>> got;
    while (VellDataCP(l, &c) == 0) got.emplace_back(c.cp_class, c.cp_code);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{2, 8}, {2, 7}, {3, 0}}));
}

TEST_F(EventTest, FskFramesGoToTheFrameRing) {
    VellLine* l = line();
    event(l, NINT_IFXSTAT, 242, {3, 0xFF, 0x13, 0x80, 0});
    EXPECT_EQ(+l->Fsk_length, 5);
    EXPECT_EQ(l->Fsk_buffer[0], 3);
    EXPECT_EQ(l->Fsk_buffer[1], 1);  // sent by this station
    EXPECT_EQ(l->Fsk_buffer[4], 0x80);

    std::vector<uint8_t> runaway(128, 0x55);
    runaway[0] = 1;
    runaway[2] = 200;
    event(l, NINT_IFXSTAT, 241, runaway);
    EXPECT_TRUE(traced("Warning: Bad FSK count 200 at index 2"));
    EXPECT_EQ(+l->Fsk_length, 5 + 3 + 127);

    VellFaxArgs f{};
    char out[1025];
    f.data = out;
    EXPECT_EQ(VellDataFSK(l, &f), 0);
    EXPECT_EQ(out[5 + 3 + 127], '\0');
    EXPECT_EQ(VellDataFSK(l, &f), 1);
}

TEST_F(EventTest, RingsCarryTheirCallTypeAndDigits) {
    VellLine* l = line();
    std::vector<uint8_t> digits(128, '7');  // no terminator
    event(l, NINT_IRING, 0, digits);
    EXPECT_EQ(+l->Line_state, LS_RINGING);
    EXPECT_EQ(l->Call_type, 1);
    EXPECT_EQ(std::strlen(l->DID_digits), 127u);
    event(l, NINT_IRING, 2);
    EXPECT_EQ(l->Call_type, 3);
    event(l, NINT_IRING, 9);
    EXPECT_TRUE(traced("Unknown call type 9"));
}

TEST_F(EventTest, VoiceAndFaxFlags) {
    VellLine* l = line();
    event(l, NINT_SPEECH_DONE, 3, {0x01, 0x02, 7});
    EXPECT_EQ(l->Play_rec_stopped, 1);
    EXPECT_EQ(+l->last_pg_total, 0x0102);
    EXPECT_EQ(l->Need_eop, 7);
    event(l, NINT_SPEECH_DONE, 1);
    EXPECT_EQ(+l->last_pg_total, 0xFFFF);
    EXPECT_EQ(l->Need_eop, 255);
    event(l, NINT_LINE_PARAM, 12, std::vector<uint8_t>(20, 9));
    EXPECT_EQ(l->Line_param_vals[9], 9);
    event(l, NINT_LINE_PARAM, 2, {1, 2, 3});
    EXPECT_EQ(l->Line_param_vals[2], 0);
    event(l, NINT_VOICE_ALERT, 4, {44});
    EXPECT_EQ(l->Mode_switched, 1);
    EXPECT_EQ(+l->Disconnect, 44);
}

TEST_F(EventTest, VoiceSwitchRequestAsksTheCallback) {
    VellLine* l = line();
    l->Pri_req_func = [](VellLine*, int32_t arg) { return arg; };
    l->Pri_req_arg = 1;
    event(l, NINT_VOICE_ALERT, 1);
    auto cmds = board().commands(0);
    ASSERT_FALSE(cmds.empty());
    EXPECT_EQ(cmds.back().code, NCMD_VOICE_SWITCH);
    EXPECT_EQ(cmds.back().arg, 1);
}

TEST_F(EventTest, HoldupCallbackRunsInStateNineAndTheBoardContinues) {
    VellLine* l = line();
    static int state_seen;
    l->Holdup_func = [](VellLine* line, int32_t, int) {
        state_seen = line->Line_state;
        return 0;
    };
    event(l, NINT_T30_HOLDUP, 3);
    EXPECT_EQ(state_seen, 9);
    EXPECT_EQ(+l->Line_state, LS_CONNECTED);
    EXPECT_EQ(board().commands(0).back().code, NCMD_T30_CONTINUE);
    event(l, NINT_T30_HOLDUP, 7);
    EXPECT_EQ(l->Holdup_mode & 0x80, 0x80);
}

TEST_F(EventTest, OlderFamilyInterrupts) {
    VellLine* l = line(2);
    event(l, 5, 0);  // GOT_TT_5
    EXPECT_EQ(l->Tone_buffer[0], '5');
    event(l, OINT_RING_DETECT, 2);
    EXPECT_EQ(l->Call_type, 3);
    EXPECT_EQ(board().commands(0).back().code, OCMD_WRITE_ANALOG);
    EXPECT_EQ(board().commands(0).back().arg, 24);
    l->Line_state = LS_CONNECTED;
    event(l, OINT_NO_LOOP_CURRENT, 0);
    EXPECT_EQ(board().commands(0).back().code, OCMD_HANGUP);
    EXPECT_EQ(+l->Disconnect, HNG_NO_LOOP_CURRENT);
    EXPECT_TRUE(traced("intr: 0x32 NO_LOOP_CURRENT 0x0"));
}

TEST_F(EventTest, SynchronousCommandsAskUntilTheBoardAccepts) {
    VellLine* l = line();
    board().set_sync_refusals(0, 2);
    EXPECT_EQ(VellLineSendCmdSync(l, NCMD_ROMID, 0, 0, nullptr), 0);
    int syncs = 0;
    for (int r : board().requests(0)) syncs += r == WFAX_SEND_CMD_SYNC;
    EXPECT_EQ(syncs, 3);
    l->Line_state = LS_IDLE;
    board().clear_log(0);
    EXPECT_EQ(VellLineSendCmdSync(l, NCMD_ROMID, 0, 0, nullptr), -1);
    EXPECT_TRUE(board().requests(0).empty());
    l->Line_state = LS_CONNECTED;
    board().fail(0, WFAX_SEND_CMD_SYNC, EIO);
    EXPECT_EQ(VellLineSendCmdSync(l, NCMD_ROMID, 0, 0, nullptr), -1);
    EXPECT_TRUE(traced("ioctl SEND_CMD_SYNC: "));
    board().fail(0, WFAX_SEND_CMD, EIO);
    EXPECT_LT(VellLineSendCmd(l, NCMD_ROMID, 0, 0, nullptr), 0);
    EXPECT_TRUE(traced("ioctl SEND_CMD: "));
}

TEST_F(EventTest, InterruptLimit) {
    VellLine* l = line();
    VellLineArgs a{};
    a.unit = 50;
    VellLineInterruptLimit(l, &a);
    EXPECT_EQ(board().requests(0).back(), WFAX_MAX_INT);
    board().fail(0, WFAX_MAX_INT, EIO);
    VellLineInterruptLimit(l, &a);
    EXPECT_TRUE(traced("Error: Interrupt limit not set."));
}

}  // namespace
