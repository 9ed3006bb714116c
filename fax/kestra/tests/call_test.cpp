// Call control: waiting for calls, answering, dialling, originating, hanging up, call progress.
#include <cerrno>
#include <climits>
#include <cstring>

#include "fixture.h"
#include "kestra/src/kestra.h"

using namespace kestra_test;
using namespace kestra;

namespace {

// Drives the call control entry points against a simulated board and checks the commands sent, the
// result blocks and the line states. The fixture sets up two lines, with the number 555 routed to
// the callee on unit 1, so one test can dial on one line and see the ring on the other. Tests put
// board events in with raise, run an entry point and read the command log back. Loops that need a
// new pair of lines for each case drop the old pair at the end of the pass.
class CallTest : public KestraTest {
protected:
    VellLine* caller = nullptr;
    VellLine* callee = nullptr;
    void two_lines(int line_type = 3, std::vector<std::string> config = {}) {
        auto a = channel(0, line_type), b = channel(1, line_type);
        a.firmware_present = b.firmware_present = true;
        board({a, b});
        board().route("555", 1);
        caller = ready(0, config);
        callee = ready(1, config);
        ASSERT_NE(caller, nullptr);
        ASSERT_NE(callee, nullptr);
        // The logs are emptied after both lines are ready, so index 0 in a test's command list is
        // the first command of the test itself.
        board().clear_log(0);
        board().clear_log(1);
    }
    // Gives the argument of the first logged command with this code, or -1 if none was sent.
    int arg_of(int unit, int code) {
        for (auto& c : board().commands(unit))
            if (c.code == code) return c.arg;
        return -1;
    }
};

// The configured ring count is held between 1 and 9: 0 is sent as 1, 4 as it is and 12 as 9. The
// two log positions also check that the count goes out before ring detection is enabled.
TEST_F(CallTest, WaitForCallClampsTheRingCount) {
    struct Case {
        const char* line;
        int rings;
    } cases[] = {{"nrings 0", 1}, {"nrings 4", 4}, {"nrings 12", 9}};
    for (auto& c : cases) {
        two_lines(3, {c.line});
        VellCallArgs a{};
        a.timeout = 100;
        VellLineWaitForCall(callee, &a);
        auto cmds = board().commands(1);
        ASSERT_GE(cmds.size(), 2u) << c.line;
        EXPECT_EQ(cmds[0].code, NCMD_NUM_RINGS) << c.line;
        EXPECT_EQ(cmds[0].arg, c.rings) << c.line;
        EXPECT_EQ(cmds[1].code, NCMD_ENA_RING_DET) << c.line;
        for (VellLine* l : {caller, callee}) {
            drop(l);
        }
    }
}

TEST_F(CallTest, CallerAndCalleeOnThreadsOfTheirOwn) {
    two_lines(3, {"v_timeout 0"});  // the caller waits for the answer however long it takes
    VellCallArgs detect{};
    detect.timeout = -1;  // ring detection stays on: a ring before the callee waits is kept
    VellLineWaitForCall(callee, &detect);
    VellCallArgs wait{};
    // The callee waits and answers on its own thread because VellLineOriginateCall keeps the main
    // one busy until the call is decided. The wait result is read after join, so the two threads
    // don't race on it.
    plat::win32::Thread callee_thread([&] {
        VellLineWaitForCall(callee, &wait);
        VellCallArgs answer{};
        if (wait.result.code == WAIT_FOR_CALL_OK) VellLineAnswer(callee, &answer);
    });
    VellCallArgs call{};
    call.dial_string = const_cast<char*>("555");
    call.cp_mode = 2;
    VellLineOriginateCall(caller, &call);
    callee_thread.join();
    EXPECT_EQ(wait.result.code, WAIT_FOR_CALL_OK);
    EXPECT_EQ(call.result.status_class, WH_STATUS_OK);
    EXPECT_EQ(call.result.code, FCP_ANSWER);
    EXPECT_EQ(+caller->Line_state, LS_CONNECTED);
    EXPECT_EQ(board().hung_waits(), 0u);
}

// Both waits end in WAIT_FOR_CALL_TIMEOUT; the sign of the time-out decides what is left behind.
// With 5000 the last command turns ring detection off, with -5000 the enable command stays the
// last one.
TEST_F(CallTest, WaitForCallTimesOutAndKeepsRingDetectionOnlyForNegativeTimeOuts) {
    two_lines();
    VellCallArgs a{};
    a.timeout = 5000;
    DWORD t = GetTickCount();
    VellLineWaitForCall(callee, &a);
    // An exact match is possible because the tick count here moves with the waits and not with
    // real time; ExtremeApplicationValues spends INT_MAX ticks, almost 25 days, the same way.
    EXPECT_EQ(GetTickCount() - t, 5000u);
    EXPECT_EQ(a.result.status_class, WH_STATUS_OK);
    EXPECT_EQ(a.result.code, WAIT_FOR_CALL_TIMEOUT);
    EXPECT_EQ(board().commands(1).back().code, NCMD_DIS_RING_DET);

    board().clear_log(1);
    a = {};
    a.timeout = -5000;
    VellLineWaitForCall(callee, &a);
    EXPECT_EQ(a.result.code, WAIT_FOR_CALL_TIMEOUT);
    EXPECT_EQ(board().commands(1).back().code, NCMD_ENA_RING_DET);
}

TEST_F(CallTest, DialledChannelRingsAndAnswers) {
    two_lines();
    VellCallArgs cp{};
    cp.cp_mode = 2;
    ASSERT_EQ(VellLineCallProgressEnable(caller, &cp), 0);
    VellCallArgs dial{};
    dial.dial_string = const_cast<char*>("555");
    ASSERT_EQ(VellLineDialString(caller, &dial), 0);
    EXPECT_EQ(board().commands(0).back().data, (std::vector<uint8_t>{'5', '5', '5', 0}));

    VellCallArgs wait{};
    VellLineWaitForCall(callee, &wait);
    EXPECT_EQ(wait.result.code, WAIT_FOR_CALL_OK);
    EXPECT_EQ(wait.call_type, 2);
    EXPECT_EQ(board().commands(1).back().code, NCMD_DIS_RING_DET);
    VellCallArgs answer{};
    VellLineAnswer(callee, &answer);
    EXPECT_EQ(+callee->Line_state, LS_CONNECTED);
    EXPECT_TRUE(board().off_hook(1));

    VellCallArgs data{};
    std::vector<std::pair<int, int>> progress;
    while (VellDataCP(caller, &data) == 0) progress.emplace_back(data.cp_class, data.cp_code);
    // Code 17 is the one OriginateOutcomes maps to FCP_ANSWER, and 8 has to come ahead of it.
    // Reading until VellDataCP returns nonzero shows that nothing else was queued.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{2, 8}, {2, 17}}));

    // The caller hangs up: the callee loses its loop current.
    VellCallArgs end{};
    VellLineTerminateCall(caller, &end);
    EXPECT_EQ(end.result.status_class, 0);
    EXPECT_EQ(+caller->Line_state, LS_IDLE);
    EXPECT_FALSE(board().off_hook(0));
    // The callee learns of the hangup when its state is checked; the cause is kept in Disconnect,
    // and _wh_set_res_hangup turns it into a result.
    EXPECT_EQ(VellLineCheckState(callee, 0), 0);
    EXPECT_EQ(+callee->Disconnect, HNG_NO_LOOP_CURRENT);
    VellResult r{};
    _wh_set_res_hangup(callee, &r);
    EXPECT_EQ(r.status_class, WH_STATUS_ERROR_HANGUP);
    EXPECT_EQ(r.code, HNG_NO_LOOP_CURRENT);
}

TEST_F(CallTest, DidAndIsdnCallInformation) {
    two_lines();
    board().raise(1, NINT_IRING, 0, {'4', '2', '1', 0});
    VellCallArgs a{};
    VellLineWaitForCall(callee, &a);
    EXPECT_EQ(a.call_type, 1);
    EXPECT_STREQ(a.called_number, "421");

    // Each element is an identifier, a length and its contents. In the calling number 0x01 has its
    // top bit clear, so 0x80 is still a header byte and the digits are 55; in the redirecting
    // number the low bits of 0x83 give reason 3. The last element claims 200 bytes with two
    // present, and the copied text must still stay below 128 characters.
    std::vector<uint8_t> ie = {
        0x70, 4, 0x81, '1', '2', '3',        // called party number
        0x6C, 4, 0x01, 0x80, '5', '5',       // calling party number with octet 3a
        0x74, 5, 0x01, 0x02, 0x83, '9', '9', // redirecting number with reason 3
        0x71, 200, 0x80, 'x',                // runs past the end: cut
    };
    board().raise(1, NINT_IRING, 4, ie);
    a = {};
    VellLineWaitForCall(callee, &a);
    EXPECT_EQ(a.call_type, 4);
    EXPECT_STREQ(a.called_number, "123");
    EXPECT_STREQ(a.calling_number, "55");
    EXPECT_STREQ(a.redirecting_number, "99");
    EXPECT_EQ(a.redirect_reason, 3);
    EXPECT_LT(std::strlen(a.called_subaddress), 128u);
    EXPECT_TRUE(traced("ISDN Call:"));
}

TEST_F(CallTest, BlindDialPrefixesPauses) {
    two_lines();
    caller->country.Blind_dial = 7;
    VellCallArgs a{};
    a.dial_string = const_cast<char*>("wW123");
    EXPECT_EQ(VellLineDialString(caller, &a), 0);
    auto data = board().commands(0).back().data;
    // The w and W are gone from the front and three pause characters stand ahead of the digits;
    // the zero byte that ends the string is sent too.
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string(";,,123") + '\0');
    EXPECT_TRUE(traced("dialing ;,,123"));
}

// A board result of 3 comes back as the return value with its own dial code, while 13 and 1 give
// codes 500 and 258. Result 6 isn't known: it returns -1 with code 0 and leaves a trace. The line
// must be idle again after each one, as the next pass dials on the same line.
TEST_F(CallTest, DialResults) {
    struct Case {
        uint8_t board_result;
        int rc;
        int cls, code;
    } cases[] = {{3, 3, WH_STATUS_ERROR_DIAL, DIAL_LOCAL_IN_USE}, {13, 13, WH_STATUS_ERROR_DIAL, 500},
                 {6, -1, WH_STATUS_ERROR_DIAL, 0}, {1, 1, WH_STATUS_ERROR_DIAL, 258}};
    two_lines();
    for (auto& c : cases) {
        board().set_dial_result(0, c.board_result);
        VellCallArgs a{};
        a.dial_string = const_cast<char*>("1");
        EXPECT_EQ(VellLineDialString(caller, &a), c.rc) << int(c.board_result);
        EXPECT_EQ(a.result.status_class, c.cls) << int(c.board_result);
        EXPECT_EQ(a.result.code, c.code) << int(c.board_result);
        EXPECT_EQ(+caller->Line_state, LS_IDLE);
    }
    EXPECT_TRUE(traced("Error - Unknown result from dialing = 6"));
}

TEST_F(CallTest, RingDuringDiallingAndTooLongDialStrings) {
    two_lines();
    // The ring is queued before dialling, so the call must stop with APIERR_RINGING and send no
    // dial command.
    board().raise(0, NINT_IRING, 1);
    VellCallArgs a{};
    a.dial_string = const_cast<char*>("1");
    EXPECT_EQ(VellLineDialString(caller, &a), -1);
    EXPECT_EQ(a.result.code, APIERR_RINGING);
    EXPECT_FALSE(board().sent(0, NCMD_DIAL_STRING));

    std::string huge(200, '1');
    a = {};
    a.dial_string = huge.data();
    EXPECT_EQ(VellLineDialString(caller, &a), -1);
    EXPECT_EQ(a.result.code, APIERR_BADPARAMETER);
}

// A dial command the driver refused never reached the board: its completion is not waited for.
TEST_F(CallTest, ARefusedDialCommandFailsWithoutWaiting) {
    // EIO is reported as a hangup and EINTR as a plain driver error. On type 2 a dial takes two
    // commands, so `after` 0 fails the first one, and 1 lets it through and fails the dial string.
    struct Case {
        int line_type;
        unsigned after;  // commands that go through first
        int err;
        int cls, code;
    } cases[] = {
        {3, 0, EIO, WH_STATUS_ERROR_HANGUP, HNG_IOCTL_ERROR},
        {3, 0, EINTR, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR},
        {2, 0, EIO, WH_STATUS_ERROR_HANGUP, HNG_IOCTL_ERROR},  // WRITE_ANALOG ahead of the string
        {2, 1, EINTR, WH_STATUS_ERROR, APIERR_DRV_IOCTL_ERR},
    };
    for (auto& c : cases) {
        two_lines(c.line_type);
        board().fail(0, WFAX_SEND_CMD, c.err, 1, c.after);
        VellCallArgs a{};
        a.dial_string = const_cast<char*>("555");
        EXPECT_EQ(VellLineDialString(caller, &a), -1) << c.line_type << " " << c.after;
        EXPECT_EQ(a.result.status_class, c.cls) << c.line_type << " " << c.after;
        EXPECT_EQ(a.result.code, c.code) << c.line_type << " " << c.after;
        EXPECT_FALSE(board().sent(0, c.line_type == 2 ? OCMD_DIAL_STRING : NCMD_DIAL_STRING));
        EXPECT_EQ(board().hung_waits(), 0u) << c.line_type << " " << c.after;
        EXPECT_TRUE(traced("ioctl SEND_CMD: "));
        for (VellLine* l : {caller, callee}) drop(l);
    }
}

// No route is set for 999, so the call runs into the 60 second limit; the upper bound of 67000
// leaves 7 seconds for dialling and the steps around the wait.
TEST_F(CallTest, OriginateEndsWithRingNoAnswerAfterTheVoiceTimeOut) {
    two_lines(3, {"v_timeout 60"});
    VellCallArgs a{};
    a.dial_string = const_cast<char*>("999");
    a.cp_mode = 2;
    DWORD t = GetTickCount();
    VellLineOriginateCall(caller, &a);
    EXPECT_EQ(a.result.status_class, WH_STATUS_OK);
    EXPECT_EQ(a.result.code, FCP_RNGNOANS);
    DWORD spent = GetTickCount() - t;
    EXPECT_GE(spent, 60000u);
    EXPECT_LT(spent, 67000u);
    EXPECT_EQ(board().commands(0).back().code, NCMD_DIS_CALL_PROG);
    // 0x23 is the 3 that CallProgressModes expects for mode 2 on type 1, with 0x20 added on this
    // type 3 line.
    EXPECT_EQ(arg_of(0, NCMD_ENA_CALL_PROG), 0x23);
}

TEST_F(CallTest, OriginateAbsorbsRepeatedBusyReports) {
    two_lines(3, {"busy_dt_ct 3"});
    board().set_dial_result(0, 0);
    for (int i = 0; i < 3; ++i) board().raise(0, NINT_CALL_PROG, 1, {}, 100 + 10 * i);
    VellCallArgs a{};
    a.dial_string = const_cast<char*>("999");
    a.cp_mode = 2;
    VellLineOriginateCall(caller, &a);
    EXPECT_EQ(a.result.code, FCP_BUSY1);
    EXPECT_EQ(VellDataCP(caller, &a), 0);  // all three are in the queue
}

// An answer moves the line to LS_CONNECTED under mode 2 but leaves it dialling under mode 1.
// Progress code 27 comes back as 327, that is 300 plus the code, while 40 isn't recognised and
// gives FCP_UNKNOWN.
TEST_F(CallTest, OriginateOutcomes) {
    struct Case {
        uint8_t progress;
        int mode;
        int code;
        int line_state;
    } cases[] = {{17, 2, FCP_ANSWER, LS_CONNECTED}, {17, 1, FCP_ANSWER, LS_DIALLING}, {27, 2, 327, LS_DIALLING},
                 {40, 2, FCP_UNKNOWN, LS_DIALLING}};
    for (auto& c : cases) {
        two_lines();
        board().raise(0, NINT_CALL_PROG, c.progress, {}, 500);
        VellCallArgs a{};
        a.dial_string = const_cast<char*>("999");
        a.cp_mode = c.mode;
        VellLineOriginateCall(caller, &a);
        EXPECT_EQ(a.result.code, c.code) << int(c.progress);
        EXPECT_EQ(+caller->Line_state, c.line_state) << int(c.progress);
        for (VellLine* l : {caller, callee}) {
            drop(l);
        }
    }
}

int g_polls = 0;
// Asks for the abort once the count passes arg: with 2, the first two polls return 0 and the third
// returns 1.
int abort_after_two(VellLine*, int arg) { return ++g_polls > arg; }

TEST_F(CallTest, OriginateCanBeAbortedAndEndsWhenTheLineDrops) {
    two_lines();
    VellCallArgs a{};
    a.dial_string = const_cast<char*>("999");
    a.cp_mode = 2;
    a.abort_func = abort_after_two;
    a.abort_arg = 2;
    VellLineOriginateCall(caller, &a);
    EXPECT_EQ(a.result.status_class, WH_STATUS_USER_TERMINATED);

    // The disconnect arrives while the call is in progress, and its argument 23 must come back
    // unchanged as the hangup code.
    board().raise(0, NINT_IDISCN, 23, {}, 2000);
    a = {};
    a.dial_string = const_cast<char*>("999");
    a.cp_mode = 2;
    VellLineOriginateCall(caller, &a);
    EXPECT_EQ(a.result.status_class, WH_STATUS_ERROR_HANGUP);
    EXPECT_EQ(a.result.code, 23);

    a = {};
    VellLineOriginateCall(caller, &a);  // no number: a pause is dialled
    EXPECT_EQ(a.result.code, DIAL_OK);
    EXPECT_EQ(board().commands(0).back().data, (std::vector<uint8_t>{',', 0}));
}

TEST_F(CallTest, CallProgressModes) {
    struct Case {
        int mode, param, line_type;
        int byte;
    } cases[] = {{1, 0, 1, 15}, {2, 0, 1, 3}, {3, 90, 1, 0x12}, {4, 0, 3, 0x2D}, {5, 0, 1, 1}, {9, 0, 1, 0}};
    for (auto& c : cases) {
        // The line type belongs to the board's channel, so each pass builds a new board and
        // attaches to it.
        board({channel(0, c.line_type)});
        VellLine* l = attach(0);
        VellCallArgs a{};
        a.cp_mode = c.mode;
        a.cp_param = c.param;
        EXPECT_EQ(VellLineCallProgressEnable(l, &a), 0);
        EXPECT_EQ(board().commands(0).back().code, NCMD_ENA_CALL_PROG);
        EXPECT_EQ(board().commands(0).back().arg, c.byte) << c.mode;
        drop(l);
    }
    board({channel(0, 2)});
    VellLine* older = attach(0);
    VellCallArgs a{};
    a.cp_mode = 1;
    EXPECT_EQ(VellLineCallProgressEnable(older, &a), -1);
    EXPECT_EQ(a.result.code, APIERR_BOARDCAPABILITY);
    a = {};
    a.cp_mode = 2;
    EXPECT_EQ(VellLineCallProgressEnable(older, &a), 0);
    EXPECT_EQ(board().commands(0).back().code, OCMD_ENABLE_CALL_PROGRESS);
}

TEST_F(CallTest, OlderFamilyCallCommands) {
    two_lines(2, {"v_loop_break 200"});
    VellCallArgs a{};
    a.timeout = 50;
    VellLineWaitForCall(callee, &a);
    EXPECT_EQ(board().commands(1)[0].code, OCMD_NRINGS_1);
    EXPECT_EQ(board().commands(1)[1].code, OCMD_ENABLE_RING_DETECT);
    EXPECT_EQ(board().commands(1).back().code, OCMD_DISABLE_RING_DETECT);
    DWORD t = GetTickCount();
    VellLineAnswer(callee, &a);
    EXPECT_EQ(GetTickCount() - t, 2000u);
    EXPECT_EQ(board().commands(1).back().code, OCMD_ANSWER);
    VellLoopCurrentDetectEnable(callee, &a);
    EXPECT_EQ(board().commands(1).back().code, OCMD_ENABLE_LOOP_DETECT);
    // The loop time is cut to seven bits: 200 is 0xC8, and masked with 0x7F it becomes 72.
    EXPECT_EQ(board().commands(1).back().arg, 200 & 0x7F);
    a.dial_string = const_cast<char*>("12");
    EXPECT_EQ(VellLineDialString(caller, &a), 0);
    auto cmds = board().commands(0);
    EXPECT_EQ(cmds[cmds.size() - 2].code, OCMD_WRITE_ANALOG);
    EXPECT_EQ(cmds.back().code, OCMD_DIAL_STRING);
    VellLineTerminateCall(caller, &a);
    EXPECT_EQ(board().commands(0).back().code, OCMD_HANGUP);
}

TEST_F(CallTest, CallProgressDataEndsWhenTheLineDrops) {
    two_lines();
    board().raise(0, NINT_IDISCN, 2);
    VellCallArgs a{};
    EXPECT_EQ(VellDataCP(caller, &a), -1);
    EXPECT_EQ(a.result.code, 2);
}

TEST_F(CallTest, CallProgressToneGeneration) {
    two_lines();
    VellToneArgs t{};
    t.cp_gen = 2;
    EXPECT_EQ(VellCPGen(caller, &t), 0);
    auto cmds = board().commands(0);
    EXPECT_EQ(cmds[cmds.size() - 2].code, NCMD_PHONE_PARAM);
    EXPECT_EQ(cmds[cmds.size() - 2].data, (std::vector<uint8_t>{100, 0, 40, 80, 10, 10}));
    EXPECT_EQ(cmds.back().code, NCMD_CP_GENERATION);
    EXPECT_EQ(cmds.back().arg, 2);
    t.cp_gen = 7;
    EXPECT_EQ(VellCPGen(caller, &t), -1);
    EXPECT_EQ(t.result.code, APIERR_BADPARAMETER);

    int32_t pairs[] = {0x0102, 0x0304, 0, 0};
    VellCPGenSegment table[] = {{0x10, pairs}, {0, nullptr}};
    t = {};
    t.cp_gen_adv1 = 3;
    // The table's address travels in a 32-bit integer field, which works because pointers are 32
    // bits wide in this build.
    t.cp_gen_adv2 = static_cast<int32_t>(reinterpret_cast<uintptr_t>(table));
    EXPECT_EQ(VellCPGenAdv(caller, &t), 0);
    EXPECT_EQ(board().commands(0).back().arg, 2 | 0x40);
    // Values go out as 16-bit words, high byte first: 0x10, 0x0102, 0x0304, a closing 0, then the
    // count less one, 3 giving 2, and a final 0.
    EXPECT_EQ(board().commands(0).back().data,
              (std::vector<uint8_t>{0, 0x10, 0x01, 0x02, 0x03, 0x04, 0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(caller->Play_rec_stopped, 2);

    // Eighty values are too many for one command, so the call is refused.
    std::vector<int32_t> many(80, 1);
    many.push_back(0);
    many.push_back(0);
    VellCPGenSegment big[] = {{1, many.data()}, {0, nullptr}};
    t.cp_gen_adv2 = static_cast<int32_t>(reinterpret_cast<uintptr_t>(big));
    EXPECT_EQ(VellCPGenAdv(caller, &t), -1);
    EXPECT_EQ(t.result.code, APIERR_BADPARAMETER);

    board({channel(3, 1)});
    VellLine* basic = attach(3);
    t = {};
    EXPECT_EQ(VellCPGen(basic, &t), -1);
    EXPECT_EQ(t.result.code, APIERR_BOARDCAPABILITY);
    EXPECT_EQ(VellCPGenAdv(basic, &t), -1);
}

// Application values at the ends of their types are refused or clamped before any arithmetic.
TEST_F(CallTest, ExtremeApplicationValues) {
    two_lines();
    int32_t pairs[] = {0x0102, 0x0304, 0, 0};
    VellCPGenSegment table[] = {{0x10, pairs}, {0, nullptr}};
    // The count is sent less one in 16 bits, so 0x10000 still fits as 0xFFFF and 0x10001 doesn't.
    // The unchanged log size shows that a refused count sends nothing.
    for (int32_t count : {INT_MIN, -1, 0x10001, INT_MAX}) {
        SCOPED_TRACE(count);
        VellToneArgs t{};
        t.cp_gen_adv1 = count;
        t.cp_gen_adv2 = static_cast<int32_t>(reinterpret_cast<uintptr_t>(table));
        size_t sent = board().commands(0).size();
        EXPECT_EQ(VellCPGenAdv(caller, &t), -1);
        EXPECT_EQ(t.result.code, APIERR_BADPARAMETER);
        EXPECT_EQ(board().commands(0).size(), sent);
    }
    VellToneArgs t{};
    t.cp_gen_adv1 = 0x10000;
    t.cp_gen_adv2 = static_cast<int32_t>(reinterpret_cast<uintptr_t>(table));
    EXPECT_EQ(VellCPGenAdv(caller, &t), 0);
    std::vector<uint8_t> data = board().commands(0).back().data;
    EXPECT_EQ(std::vector<uint8_t>(data.end() - 4, data.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0, 0}));

    // The most negative time-outs: the longest wait for a call, no wait for a tone.
    VellCallArgs a{};
    // INT_MIN has no positive counterpart in 32 bits, so the wait is held to INT_MAX.
    a.timeout = INT_MIN;
    DWORD start = GetTickCount();
    VellLineWaitForCall(callee, &a);
    EXPECT_EQ(GetTickCount() - start, static_cast<DWORD>(INT_MAX));
    EXPECT_EQ(a.result.code, WAIT_FOR_CALL_TIMEOUT);
    VellToneArgs tone{};
    tone.timeout = INT_MIN;
    EXPECT_EQ(VellToneGet(callee, &tone), -1);
    EXPECT_EQ(tone.result.status_class, WH_STATUS_TIMEOUT);
}

}  // namespace
